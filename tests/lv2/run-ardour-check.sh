#!/bin/bash
# Optional check of the LV2 bundle in a real third-party host, not part of the default test
# run: Ardour 7 (Debian's `ardour` package) headlessly, with its dummy audio backend, in a
# session made for the check:
#   1. ardour7-lua finds urn:zorvelt:plugin, lists its six presets, adds it to a MIDI track
#      and saves the session (Ardour keeps the plug-in's state in the session's plugins/
#      folder, beside its own port values);
#   2. the saved state is replaced by one whose program names no file that exists, whose
#      file key names a test clip, with the whole clip as the region and "HostSync" on
#      (a restored state never presses Play by itself; Ardour's transport starts playback);
#   3. ardour7-lua reopens the session, rolls the transport for two seconds in real time
#      with the plug-in on Ardour's process threads, and saves it again: the state must be
#      kept (the same program, now naming the clip, and the file key);
#   4. ardour7-export renders four seconds offline (freewheeling); the file must hold the
#      clip's 440 Hz tone, finite and below full scale.
# Everything lives in a temporary folder (HOME included, so Ardour's caches and settings are
# the check's own). Needs: ardour (apt-get install ardour), sox, python3.
#
# Usage: tests/lv2/run-ardour-check.sh [path/to/Zorvelt.lv2]   (default: build/release/lv2/Zorvelt.lv2)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bundle=$(realpath "${1:-$here/../../build/release/lv2/Zorvelt.lv2}")
ardour_lib=/usr/lib/ardour7
for tool in ardour7-lua ardour7-export sox python3; do
    command -v "$tool" >/dev/null || { echo "run-ardour-check: $tool is missing (apt-get install ardour sox python3)"; exit 77; }
done
[ -f "$bundle/manifest.ttl" ] || { echo "run-ardour-check: no bundle at $bundle"; exit 1; }

work=$(mktemp -d /tmp/zorvelt-ardour-lv2.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
. "$here/ardour-lv2-session.sh"
. "$here/../binary/ardour-session.sh"
ardour_lv2_install_bundle "$bundle" "$work"
ardour_lv2_python_helpers "$work"
export HOME=$work/home LD_LIBRARY_PATH=$ardour_lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} PYTHONPATH=$work
sox -D -n -r 48000 -c 2 -b 16 "$work/clip.wav" synth 2 sine 440 vol 0.5

echo "== new session"
ardour_lv2_write_session_script "$work" 'print("found", info.name, info.unique_id, "category", info.category)
local names = {}
for preset in info:get_presets(false):iter() do names[#names + 1] = preset.label end
table.sort(names)
print("presets: " .. table.concat(names, ", "))
assert(#names == 6, "expected 6 presets, found " .. #names)
for i = 1, 6 do assert(names[i] == "user preset " .. i, "preset " .. i .. " is " .. names[i]) end
print("loaded", plugin:name(), "parameters", plugin:parameter_count())'
timeout 120 ardour7-lua "$work/make.lua"

echo "== state with the clip"
python3 - "$work/sess" "$work/clip.wav" <<'EOF'
import re, sys
from zorvelt_state import *
session, clip = sys.argv[1], sys.argv[2]
path = state_file(session)
text = open(path).read()
chunk = read_program(text)
assert chunk[:4] == b'tffp', 'the saved program has no header'
v = values(chunk)
v[11], v[12], v[37] = 0.0, 1.0, 1.0  # the whole clip as the region, HostSync on
chunk = with_state(chunk, v, '/nonexistent/zorvelt-ardour-check.wav')
text = set_file(write_program(text, chunk), 'file://' + clip)
open(path, 'w').write(text)
open(session + '/../expected.bin', 'wb').write(with_state(chunk, v, clip))
# Ardour's own port value follows the state, as a session saved with the editor open holds it.
xml = open(session + '/sess.ardour').read()
xml = xml.replace('<Port symbol="HostSync" value="0"/>', '<Port symbol="HostSync" value="1"/>')
xml = re.sub(r'(<Controllable name="HostSync" id="\d+" flags="[^"]*" value=")0(")', r'\g<1>1\2', xml)
# A session range of four seconds for the export (positions in superclock ticks, 282240000 a second).
xml = xml.replace('<Locations/>', '<Locations><Location id="90000" name="session" start="a0" end="a%d" '
                  'flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>' % (4 * 282240000))
open(session + '/sess.ardour', 'w').write(xml)
EOF

echo "== real-time roll, saved again"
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
Session:save_state("", false, false, false, false, false)
close_session()
EOF
timeout 120 ardour7-lua "$work/roll.lua"
python3 - "$work/sess" "$work/expected.bin" "$work/clip.wav" <<'EOF'
import os, sys
from zorvelt_state import *
session, expected, clip = sys.argv[1], open(sys.argv[2], 'rb').read(), sys.argv[3]
text = open(state_file(session)).read()
chunk = read_program(text)
file_key = read_file_key(text)
print('kept: program of %d bytes naming %s; file key %s' % (len(chunk), path(chunk), file_key))
assert path(chunk) == clip, 'the program names %s, not the clip' % path(chunk)
assert file_key is not None, 'the state lost its file key'
assert chunk == expected, 'the kept program differs from the one restored (parameters %s)' % [
    i for i, (a, b) in enumerate(zip(values(chunk), values(expected))) if a != b]
EOF

echo "== offline export"
ardour_export "$work" run-ardour-check
ardour_check_clip_tone "$work/out.wav"
echo 'run-ardour-check: passed'
