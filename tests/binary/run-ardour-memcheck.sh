#!/bin/bash
# Optional check, not part of the default test run: can the plug-in corrupt the memory of a
# host? Ardour 7 (Debian's `ardour`) runs headless sessions with the plug-in under a memory
# checker, and every error the checker reports is counted as the plug-in's (a frame of its
# stack lies in Zorvelt.so) or the host's.
#   MODE asan:     the plug-in built with AddressSanitizer (cmake --preset asan), Ardour with
#                  the sanitizer runtime preloaded: each write of the plug-in into a buffer
#                  the host allocated is checked against that buffer's bounds.
#   MODE valgrind: the release plug-in, Ardour under valgrind's memcheck: every heap access of
#                  host and plug-in alike.
# The sequences: Ardour's scanner indexes the binary; ardour7-lua makes a session with a MIDI
# track holding the plug-in; its state names a clip (a load at every session load) and turns
# Host Sync on. One ardour7-lua run exports four seconds, switches Host Sync off, exports
# again, rolls the transport in real time switching Host Sync on, off and on, and exports a
# third time; a second run does the same with another clip (mono, 44.1 kHz) starting with
# Host Sync off; then ardour7-export renders the session twice, Host Sync and the clip
# switched in the state between the two.
# Everything lives in a temporary folder (HOME included). Needs: ardour, sox, python3, gcc and
# (MODE valgrind) valgrind.
#
# Usage: tests/binary/run-ardour-memcheck.sh asan|valgrind [path/to/Zorvelt.so [KEEP]]
#   default plug-in: build/asan/vst/Zorvelt.so (asan), build/release/vst/Zorvelt.so (valgrind);
#   KEEP: a folder that keeps the checker's logs and the exports.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
mode=${1:-}
case $mode in
    asan) default=$here/../../build/asan/vst/Zorvelt.so ;;
    valgrind) default=$here/../../build/release/vst/Zorvelt.so ;;
    *) echo "usage: $0 asan|valgrind [path/to/Zorvelt.so [KEEP]]"; exit 2 ;;
esac
plugin=$(realpath -m "${2:-$default}")
keep=${3:-}
ardour_lib=/usr/lib/ardour7
skip() {
    echo "run-ardour-memcheck: skipped: $*"
    exit 77
}
for tool in ardour7-lua ardour7-export sox python3 gcc; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done
[ "$mode" = valgrind ] && { command -v valgrind >/dev/null || skip "valgrind is missing"; }
[ -x "$ardour_lib/ardour-vst-scanner" ] || skip "$ardour_lib/ardour-vst-scanner is missing"
[ -f "$plugin" ] || { echo "run-ardour-memcheck: no plug-in at $plugin"; exit 1; }
if [ "$mode" = asan ] && ! nm -D "$plugin" 2>/dev/null | grep " U __asan_init" >/dev/null; then
    echo "run-ardour-memcheck: $plugin is not built with AddressSanitizer (cmake --preset asan)"
    exit 1
fi

work=$(mktemp -d /tmp/zorvelt-memcheck.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/logs" "$work/out"
. "$here/ardour-session.sh"
ardour_install_plugin "$plugin" "$work"
export HOME=$work/home LXVST_PATH=$work/plug LD_LIBRARY_PATH=$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
sox -D -n -r 48000 -c 2 -b 16 "$work/clipA.wav" synth 3 sine 440 vol 0.5
sox -D -n -r 44100 -c 1 -b 24 "$work/clipB.wav" synth 5 sine 660 vol 0.4

if [ "$mode" = asan ]; then
    # The runtime starts at the first allocation. Its start looks up a Swift demangler and,
    # when the lookup fails, formats the error through gettext; a library constructor of
    # Ardour's (libgpg-error's bindtextdomain) makes that first allocation while it holds
    # gettext's lock, and every later gettext call in the process then hangs. A demangler
    # that is found (and demangles nothing) keeps the start away from gettext.
    cat >"$work/demangler.c" <<'EOF'
#include <stddef.h>
#include <stdint.h>
char* swift_demangle(const char* name, size_t length, char* out, size_t* outLength, uint32_t flags)
{
    (void)name;
    (void)length;
    (void)out;
    (void)outLength;
    (void)flags;
    return NULL;
}
EOF
    gcc -shared -fPIC -O1 "$work/demangler.c" -o "$work/demangler.so"
    wrap=(env "LD_PRELOAD=$(gcc -print-file-name=libasan.so) $work/demangler.so"
        "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:log_path=$work/logs/asan"
        "UBSAN_OPTIONS=print_stacktrace=1:log_path=$work/logs/ubsan")
    wait_s=10
    limit=600
else
    wrap=(valgrind --tool=memcheck --trace-children=yes --error-limit=no --num-callers=40
        "--log-file=$work/logs/valgrind.%p")
    limit=3600
    wait_s=120 # the clip loads and is analysed on the engine's process calls: slowly here
fi

echo "== scan and session ($mode)"
"${wrap[@]}" bash -c "ardour_lib=$ardour_lib; . '$here/ardour-session.sh'; ardour_scan '$work'"
ardour_write_session_script "$work"
run() { # name, command...
    local name=$1 status=0
    shift
    timeout $limit "${wrap[@]}" "$@" >"$work/$name.log" 2>&1 || status=$?
    if [ $status -eq 124 ]; then echo "$name: still running after $limit s, ended (the host hung)"; else echo "$name: exit $status"; fi
}
# Under valgrind Ardour sometimes fails to register the new track's ports ("Port already
# exists") and aborts; a second try makes the session.
for try in 1 2; do
    rm -rf "$work/sess"
    run make ardour7-lua "$work/make.lua"
    grep -q 'type="lxvst"' "$work/sess/sess.ardour" 2>/dev/null && break
    tail -5 "$work/make.log"
done
grep -q 'type="lxvst"' "$work/sess/sess.ardour" 2>/dev/null ||
    { echo "run-ardour-memcheck: Ardour made no session with the plug-in (make.log above)"; exit 1; }

# The stored state: the clip $1, Host Sync $2; a session range of four seconds.
set_state() {
    python3 - "$work/sess/sess.ardour" "$1" "$2" <<'EOF'
import base64, re, struct, sys
path, clip, sync = sys.argv[1], sys.argv[2].encode(), float(sys.argv[3])
text = open(path).read()
match = re.search(r'<chunk program="0">([^<]*)</chunk>', text)
stored = base64.b64decode(match.group(1))
if stored[:4] == b'tffp':  # the bank Ardour made: preset 0's state follows its name
    at = 12 + struct.unpack('<i', stored[8:12])[0] + 1
    stored = stored[at:]
params = list(struct.unpack('<71d', stored[:568]))
path_length = struct.unpack('<i', stored[568:572])[0]
envelope = stored[572 + path_length:636 + path_length]
params[37] = sync  # HostSync
state = struct.pack('<71d', *params) + struct.pack('<i', len(clip)) + clip + envelope
text = text.replace(match.group(0), '<chunk program="0">' + base64.b64encode(state).decode() + '</chunk>')
text = re.sub(r'(<Controllable name="HostSync" id="\d+" flags="" value=")[^"]*(")', r'\g<1>%g\2' % sync, text)
if 'IsSessionRange' not in text:
    text = text.replace('<Locations/>', '<Locations><Location id="90000" name="session" start="a0" end="a%d" '
                        'flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>' % (4 * 282240000))
open(path, 'w').write(text)
EOF
}

# Three exports in one process, Host Sync switched between them and during a real-time roll.
write_sequence() { # name prefix
    cat >"$work/$1.lua" <<EOF
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(load_session("$work/sess", "sess"), "the session did not load")
local proc = Session:route_by_name("Zorvelt"):nth_plugin(0)
assert(not proc:isnil(), "the plug-in is missing from the track")
ARDOUR.LuaAPI.usleep($wait_s * 1000000)
local plugin = proc:to_insert():plugin(0)
local sync_index = -1
for i = 0, plugin:parameter_count() - 1 do
  if plugin:parameter_label(i) == "HostSync" then sync_index = i end
end
assert(sync_index >= 0, "no HostSync parameter")
local function sync(on) ARDOUR.LuaAPI.set_processor_param(proc, sync_index, on and 1 or 0) end
local function export(name)
  local e = Session:simple_export()
  e:set_folder("$work/out")
  e:set_name(name)
  e:set_range(0, 4 * 48000)
  assert(e:run_export(), "export " .. name .. " failed")
  print("exported", name)
end
export("$2-1")
sync(false)
export("$2-2")
sync(true)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1500000)
sync(false)
ARDOUR.LuaAPI.usleep(1000000)
sync(true)
ARDOUR.LuaAPI.usleep(500000)
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
export("$2-3")
Session:save_state("", false, false, false, false, false)
close_session()
EOF
}

echo "== exports"
set_state "$work/clipA.wav" 1
write_sequence sequence-a a
run sequence-a ardour7-lua "$work/sequence-a.lua"
set_state "$work/clipB.wav" 0
write_sequence sequence-b b
run sequence-b ardour7-lua "$work/sequence-b.lua"
set_state "$work/clipA.wav" 0
run export-1 ardour7-export -b float -o "$work/out/cli-1.wav" "$work/sess" sess
set_state "$work/clipB.wav" 1
run export-2 ardour7-export -b float -o "$work/out/cli-2.wav" "$work/sess" sess
for f in "$work"/out/*.wav; do
    echo "$(basename "$f"): peak $(sox "$f" -n stat 2>&1 | awk '/Maximum amplitude/ {print $3}')"
done

echo "== errors the checker reported"
status=0
python3 - "$mode" "$work/logs" <<'EOF' || status=$?
import os, re, sys
mode, logs = sys.argv[1], sys.argv[2]
ours = host = 0
for name in sorted(os.listdir(logs)):
    text = open(os.path.join(logs, name), errors='replace').read()
    if mode == 'valgrind':
        command = re.search(r'Command: (.*)', text)
        # One error: its headline and the stack lines up to the next blank line.
        blocks = re.findall(r'^==\d+== (?:Invalid|Conditional|Use of|Syscall|Mismatched|Source and|'
                            r'Argument|Jump to|Process terminating)[^\n]*\n(?:==\d+== +\S[^\n]*\n)*', text, re.M)
    else:
        command = None
        blocks = re.split(r'\n(?==+\d+==+ERROR)', text) if 'ERROR' in text or 'runtime error' in text else []
    for block in blocks:
        if 'Zorvelt.so' in block:
            ours += 1
            print('--- Zorvelt.so in', name)
            print(block[:3000])
        else:
            host += 1
    summary = re.search(r'ERROR SUMMARY: (.*)', text)
    if blocks:
        print('%s (%s): %s' % (name, command.group(1)[:80] if command else mode,
                                summary.group(1) if summary else '%d reports' % len(blocks)))
print('error reports (valgrind: contexts) with a frame in Zorvelt.so: %d; in the host only: %d' % (ours, host))
sys.exit(1 if ours else 0)
EOF
[ -z "$keep" ] || { mkdir -p "$keep"; cp -r "$work/logs" "$work/out" "$work/sess" "$work"/*.log "$work"/*.lua "$keep/"; }
[ $status -eq 0 ] && echo "run-ardour-memcheck: passed" || echo "run-ardour-memcheck: errors in the plug-in"
exit $status
