#!/bin/bash
# Optional check in a real third-party host, not part of the default test run: Ardour 7
# (Debian's `ardour` package) loads the plug-in binary headlessly, with its dummy audio
# backend, in a session made for the check:
#   1. Ardour's own scanner indexes the binary;
#   2. ardour7-lua creates a session with a MIDI track that holds the plug-in and saves it
#      (Ardour stores the plug-in's state as a chunk in the session file);
#   3. the stored chunk is replaced by a state that names a test clip and turns on
#      "HostSync" (a restored state never presses Play by itself; following Ardour's
#      transport starts playback);
#   4. ardour7-lua reopens the session and rolls the transport for two seconds in real time,
#      with the plug-in on Ardour's process threads, then closes it;
#   5. ardour7-export reopens it again and renders four seconds offline; the file must hold
#      the clip's 440 Hz tone, finite and below full scale.
# Everything lives in a temporary folder (HOME included, so Ardour's caches and settings
# are the check's own). Needs: ardour (apt-get install ardour), sox, python3.
#
# Usage: tests/binary/run-ardour-check.sh [path/to/Zorvelt.so]   (default: build/release/vst/Zorvelt.so)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
plugin=${1:-$here/../../build/release/vst/Zorvelt.so}
ardour_lib=/usr/lib/ardour7
for tool in ardour7-lua ardour7-export sox python3; do
    command -v "$tool" >/dev/null || { echo "run-ardour-check: $tool is missing (apt-get install ardour sox python3)"; exit 77; }
done
[ -x "$ardour_lib/ardour-vst-scanner" ] || { echo "run-ardour-check: $ardour_lib/ardour-vst-scanner is missing"; exit 77; }
[ -f "$plugin" ] || { echo "run-ardour-check: no plug-in at $plugin"; exit 1; }

work=$(mktemp -d /tmp/zorvelt-ardour.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
. "$here/ardour-session.sh"
ardour_install_plugin "$plugin" "$work"
export HOME=$work/home LXVST_PATH=$work/plug LD_LIBRARY_PATH=$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
sox -D -n -r 48000 -c 2 -b 16 "$work/clip.wav" synth 2 sine 440 vol 0.5

echo "== scan"
ardour_scan "$work"

echo "== new session"
ardour_write_session_script "$work" 'local plugin = tracks:front():nth_plugin(0):to_insert():plugin(0)
print("loaded", plugin:name(), "parameters", plugin:parameter_count())
assert(plugin:parameter_count() == 52, "expected 52 parameters")'
timeout 120 ardour7-lua "$work/make.lua"

echo "== state with the clip"
python3 - "$work/sess/sess.ardour" "$work/clip.wav" <<'EOF'
import base64, re, struct, sys
path, clip = sys.argv[1], sys.argv[2].encode()
text = open(path).read()
match = re.search(r'<chunk program="0">([^<]*)</chunk>', text)
bank = base64.b64decode(match.group(1))
assert bank[:4] == b'tffp', 'the stored chunk has no header'
at = 8
name_length = struct.unpack('<i', bank[at:at + 4])[0]
at += 4 + name_length
assert bank[at] == 1, 'preset 0 holds no state'
at += 1
params = list(struct.unpack('<71d', bank[at:at + 568]))
path_length = struct.unpack('<i', bank[at + 568:at + 572])[0]
envelope = bank[at + 572 + path_length:at + 636 + path_length]
params[37] = 1.0  # HostSync
# Ardour hands a bank chunk back as a bank request; without the header it is read as one state.
state = struct.pack('<71d', *params) + struct.pack('<i', len(clip)) + clip + envelope
text = text.replace(match.group(0), '<chunk program="0">' + base64.b64encode(state).decode() + '</chunk>')
text = re.sub(r'(<Controllable name="HostSync" id="\d+" flags="" value=")0(")', r'\g<1>1\2', text)
# A session range of four seconds for the export (positions in superclock ticks, 282240000 a second).
text = text.replace('<Locations/>', '<Locations><Location id="90000" name="session" start="a0" end="a%d" '
                    'flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>' % (4 * 282240000))
open(path, 'w').write(text)
EOF

echo "== real-time roll"
cat >"$work/roll.lua" <<EOF
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(load_session("$work/sess", "sess"), "the session did not load")
local route = Session:route_by_name("Zorvelt")
assert(not route:isnil() and not route:nth_plugin(0):isnil(), "the plug-in is missing from the track")
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(2000000)
print("rolled to sample", Session:transport_sample())
assert(Session:transport_sample() > 48000, "the transport did not roll")
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(200000)
close_session()
EOF
timeout 120 ardour7-lua "$work/roll.lua"

echo "== offline export"
ardour_export "$work" run-ardour-check
ardour_check_clip_tone "$work/out.wav"
echo 'run-ardour-check: passed'
