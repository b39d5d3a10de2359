#!/bin/bash
# Optional check in a real third-party host, not part of the default test run: Ardour 7
# (Debian's `ardour` package, built with its VST 3 support) loads the VST 3 bundle
# headlessly, with its dummy audio backend, in a session made for the check:
#   1. Ardour's VST 3 scanner indexes the bundle: the instrument and its category;
#   2. ardour7-lua creates a session with a MIDI track that holds the plug-in (plug-in type
#      VST3), sets parameters through Ardour and saves it (Ardour stores the component's
#      state, our program chunk, in the session file);
#   3. the stored state is replaced by one that names a test clip and turns on "HostSync"
#      (a restored state never presses Play by itself; Ardour's transport starts playback);
#   4. ardour7-lua reopens the session, checks the parameters it set, rolls the transport in
#      real time and saves it again: the state must come back byte for byte;
#   5. ardour7-export renders four seconds offline, which must equal what our own VST 3
#      host renders from the same state (tools/vst3render), sample for sample within float
#      rounding.
# Everything lives in a temporary folder (HOME included, so Ardour's caches and settings
# are the check's own), removed afterwards unless KEEP_WORK is set. Needs: ardour, sox,
# python3.
#
# Usage: tests/binary/run-ardour-vst3-check.sh [path/to/Zorvelt.vst3 [path/to/zorvelt-vst3-render]]
#        (default: build/release/vst3/Zorvelt.vst3 and build/release/bin/zorvelt-vst3-render)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bundle=${1:-$here/../../build/release/vst3/Zorvelt.vst3}
render=${2:-$here/../../build/release/bin/zorvelt-vst3-render}
ardour_lib=/usr/lib/ardour7
for tool in ardour7-lua ardour7-export sox python3; do
    command -v "$tool" >/dev/null || { echo "run-ardour-vst3-check: $tool is missing (apt-get install ardour sox python3)"; exit 77; }
done
[ -x "$ardour_lib/ardour-vst3-scanner" ] || { echo "run-ardour-vst3-check: $ardour_lib/ardour-vst3-scanner is missing"; exit 77; }
[ -d "$bundle" ] || { echo "run-ardour-vst3-check: no bundle at $bundle"; exit 1; }
[ -x "$render" ] || { echo "run-ardour-vst3-check: no $render (build the release preset)"; exit 1; }

work=$(mktemp -d /tmp/zorvelt-ardour-vst3.XXXXXX)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
mkdir -p "$work/home"
. "$here/ardour-session.sh"
ardour_install_vst3 "$bundle" "$work"
export HOME=$work/home VST3_PATH=$work/plug LD_LIBRARY_PATH=$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
sox -D -n -r 48000 -c 2 -b 16 "$work/clip.wav" synth 2 sine 440 vol 0.5

echo "== scan"
ardour_scan_vst3 "$work" | tee "$work/scan.txt"
grep -q "Found Plugin: Zorvelt" "$work/scan.txt" || { echo "run-ardour-vst3-check: the scanner did not list Zorvelt"; exit 1; }
grep -q 'category="Instrument|Sampler"' "$work/scan.txt" || { echo "run-ardour-vst3-check: not listed as an instrument"; exit 1; }

echo "== new session, parameters set through Ardour"
ardour_write_session_script "$work" 'local proc = tracks:front():nth_plugin(0)
local plugin = proc:to_insert():plugin(0)
print("loaded", plugin:name(), "parameters", plugin:parameter_count())
assert(plugin:parameter_count() == 52, "expected 52 parameters")
assert(ARDOUR.LuaAPI.set_processor_param(proc, 4, 0.25), "RateNom")
assert(ARDOUR.LuaAPI.set_processor_param(proc, 16, 0.5), "Pitch")
assert(ARDOUR.LuaAPI.set_processor_param(proc, 24, 1), "H.Enab3")
ARDOUR.LuaAPI.usleep(300000)' VST3
timeout 120 ardour7-lua "$work/make.lua"

echo "== state with the clip"
ardour_write_vst3_preset_py "$work"
PYTHONPATH=$work python3 - "$work/sess/sess.ardour" "$work/clip.wav" "$work/state.bin" <<'PYEOF'
import re, struct, sys
import vst3preset
path, clip, out = sys.argv[1], sys.argv[2].encode(), sys.argv[3]
text = open(path).read()
state = vst3preset.component_state(text)
assert state[:4] == b'tffp', 'the component state is not our program chunk'
params = list(struct.unpack('<71d', state[8:576]))
assert abs(params[4] - 0.25) < 1e-6 and abs(params[16] - 0.5) < 1e-6 and params[24] == 1.0, \
    'the parameters Ardour set are not in the state: %r' % [params[4], params[16], params[24]]
path_length = struct.unpack('<i', state[576:580])[0]
envelope = state[580 + path_length:]
params[11], params[12] = 0.0, 1.0  # the whole clip
params[37] = 1.0  # HostSync
state = state[:8] + struct.pack('<71d', *params) + struct.pack('<i', len(clip)) + clip + envelope
open(out, 'wb').write(state)
text = vst3preset.with_component_state(text, state, {37: 1})
text = re.sub(r'(<Controllable name="HostSync" id="\d+" flags="[^"]*" value=")0(")', r'\g<1>1\2', text)
# A session range of four seconds for the export (positions in superclock ticks, 282240000 a second).
text = text.replace('<Locations/>', '<Locations><Location id="90000" name="session" start="a0" end="a%d" '
                    'flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>' % (4 * 282240000))
open(path, 'w').write(text)
PYEOF

echo "== reopened, rolled in real time, saved again"
cat >"$work/roll.lua" <<LUAEOF
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(load_session("$work/sess", "sess"), "the session did not load")
local route = Session:route_by_name("Zorvelt")
assert(not route:isnil() and not route:nth_plugin(0):isnil(), "the plug-in is missing from the track")
local proc = route:nth_plugin(0)
for _, p in ipairs({{4, 0.25}, {16, 0.5}, {24, 1}, {37, 1}}) do
  local value = ARDOUR.LuaAPI.get_processor_param(proc, p[1])
  print("parameter", p[1], value)
  assert(math.abs(value - p[2]) < 1e-6, "parameter " .. p[1] .. " was not kept")
end
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(2000000)
print("rolled to sample", Session:transport_sample())
assert(Session:transport_sample() > 48000, "the transport did not roll")
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(200000)
Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(200000)
Session:save_state("", false, false, false, false, false)
close_session()
LUAEOF
timeout 120 ardour7-lua "$work/roll.lua"
PYTHONPATH=$work python3 - "$work/sess/sess.ardour" "$work/state.bin" <<'PYEOF'
import sys
import vst3preset
saved = vst3preset.component_state(open(sys.argv[1]).read())
assert saved == open(sys.argv[2], 'rb').read(), 'the state Ardour saved again differs from the one it loaded'
print('state kept:', len(saved), 'bytes')
PYEOF

echo "== offline export against our host's render"
ardour_export "$work" run-ardour-vst3-check
"$render" --bundle "$bundle" --state "$work/state.bin" --rate 48000 --seconds 4 -o "$work/ours.wav"
python3 - "$work/out.wav" "$work/ours.wav" <<'PYEOF'
import struct, sys
def floats(path):
    data = open(path, 'rb').read()
    assert data[:4] == b'RIFF' and data[8:12] == b'WAVE'
    at, fmt, samples = 12, None, None
    while at + 8 <= len(data):
        cid, size = data[at:at + 4], struct.unpack('<I', data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + size]
        if cid == b'fmt ':
            fmt = struct.unpack('<HHIIHH', body[:16])
        elif cid == b'data':
            samples = body
        at += 8 + size + (size & 1)
    tag, channels, rate, _, _, bits = fmt
    assert bits == 32 and channels == 2 and rate == 48000, 'expected stereo 32-bit float at 48 kHz: %r' % (fmt,)
    values = struct.unpack('<%df' % (len(samples) // 4), samples)
    return values[0::2], values[1::2]
theirs, ours = floats(sys.argv[1]), floats(sys.argv[2])
n = min(len(theirs[0]), len(ours[0]))
assert n >= 4 * 48000 - 1024, 'the export is %d samples long' % n
# Ardour's export starts writing a little after the block in which the plug-in first sees
# its transport play; our render writes from that block. The offset is where a probe of
# the export, two seconds in, matches our render exactly (searched within a second).
probe = range(96000, 96000 + 512, 8)
def mismatch(d, limit):
    worst = 0.0
    for i in probe:
        worst = max(worst, abs(theirs[0][i] - ours[0][i + d]))
        if worst > limit:
            break
    return worst
best = min(range(-48000, 48001), key=lambda d: mismatch(d, 1e-3))
start, end = max(0, -best), min(n, n - best)
assert end - start >= 3 * 48000, 'the export and our render overlap only %d samples' % (end - start)
worst = max(max(abs(t[i] - o[i + best]) for i in range(start, end)) for t, o in zip(theirs, ours))
peak = max(max(abs(x) for x in o[:n]) for o in ours)
print('export: %d samples, peak %.4f; our render %d samples later; largest difference %.3g over %d samples'
      % (n, peak, best, worst, end - start))
assert 0.02 < peak < 1.0, 'level %g outside (0.02, 1)' % peak
# Both are the plug-in's float output, at unity gain through Ardour's track and master.
assert worst <= 1e-6, 'the export differs from our render by %g' % worst
print('run-ardour-vst3-check: passed')
PYEOF
