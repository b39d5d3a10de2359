#!/bin/bash
# Optional check of the editor in a real third-party host, not part of the default test
# run: Ardour 7's GUI (Debian's `ardour` package) on an X server of the check's own (Xvfb,
# with the openbox window manager), with Ardour's dummy audio backend. The plug-in is the
# VST 2 binary, or the VST 3 bundle when a Zorvelt.vst3 folder is given.
#   1. Ardour's scanner indexes the binary; ardour7-lua makes a session with a MIDI track
#      that holds the plug-in; the stored state is replaced by the one `zorvelt snapshot`
#      uses for a test clip, and the session asks Ardour to show the plug-in's own editor
#      when it opens (as a session saved with the editor open does);
#   2. Ardour's GUI opens the session: the editor must show, 720 x 650;
#   3. its picture (after the clip is loaded) is compared pixel by pixel with the plug-in's
#      offscreen picture of the same state (`zorvelt snapshot --play 0`); the count of
#      differing pixels and where they lie is printed;
#   4. a click on the "Extreme" switch and a drag of the "Level" knob, through the X server;
#      Ardour saves the session, which must hold the new values;
#   5. the pointer rests on the knob: the tooltip must show its own picture;
#   6. Ardour quits with the editor open and must end cleanly.
# Everything lives in a temporary folder (HOME included, so Ardour's caches and settings
# are the check's own); screenshots go to SHOTS when given. Needs: ardour, xvfb, openbox,
# xdotool, x11-apps (xwd), x11-utils (xwininfo), imagemagick, sox, python3 and the zorvelt
# tool of the same build (build/release/bin/zorvelt; for a bundle also the VST 2 binary
# beside it, build/release/vst/Zorvelt.so, which draws the offscreen picture).
#
# Usage: tests/binary/run-ardour-editor-check.sh [path/to/Zorvelt.so|path/to/Zorvelt.vst3 [SHOTS]]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
plugin=$(realpath "${1:-$here/../../build/release/vst/Zorvelt.so}")
shots=${2:-}
zorvelt=$(dirname "$plugin")/../bin/zorvelt
format=vst2
snapshot_plugin=$plugin
if [ -d "$plugin" ]; then
    format=vst3
    snapshot_plugin=$(dirname "$plugin")/../vst/Zorvelt.so
fi
ardour_lib=/usr/lib/ardour7
ardour_gui=$(command -v ardour || command -v ardour7 || true)
for tool in ardour7-lua Xvfb openbox xdotool xwd xwininfo convert sox python3; do
    command -v "$tool" >/dev/null || { echo "run-ardour-editor-check: $tool is missing"; exit 77; }
done
[ -n "$ardour_gui" ] || { echo "run-ardour-editor-check: Ardour's GUI is missing (apt-get install ardour)"; exit 77; }
scanner=$ardour_lib/ardour-vst-scanner
[ $format = vst3 ] && scanner=$ardour_lib/ardour-vst3-scanner
[ -x "$scanner" ] || { echo "run-ardour-editor-check: $scanner is missing"; exit 77; }
[ -e "$plugin" ] || { echo "run-ardour-editor-check: no plug-in at $plugin"; exit 1; }
[ -f "$snapshot_plugin" ] || { echo "run-ardour-editor-check: no VST 2 binary at $snapshot_plugin"; exit 1; }
[ -x "$zorvelt" ] || { echo "run-ardour-editor-check: no zorvelt tool at $zorvelt"; exit 1; }

work=$(mktemp -d /tmp/zorvelt-ardour-editor.XXXXXX)
[ -n "$shots" ] || shots=$work/shots
mkdir -p "$shots" "$work/home" "$work/plug"
shots=$(realpath "$shots")
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

. "$here/ardour-session.sh"
. "$here/gui-session.sh"
check=run-ardour-editor-check
if [ $format = vst3 ]; then
    ardour_install_vst3 "$plugin" "$work"
    ardour_write_vst3_preset_py "$work"
    export HOME=$work/home VST3_PATH=$work/plug
else
    ardour_install_plugin "$plugin" "$work"
    export HOME=$work/home LXVST_PATH=$work/plug
fi
sox -D -n -r 48000 -c 2 -b 16 "$work/clip.wav" synth 2 sine 440 fade 0.2 2 0.8 vol 0.5

echo "== scan and session"
if [ $format = vst3 ]; then
    ardour_scan_vst3 "$work" >"$work/scan.log"
    ardour_write_session_script "$work" "" VST3
else
    ardour_scan "$work"
    ardour_write_session_script "$work"
fi
LD_LIBRARY_PATH=$ardour_lib timeout 120 ardour7-lua "$work/make.lua" >"$work/make.log" 2>&1 ||
    { cat "$work/make.log"; exit 1; }

# The offscreen picture, and the state it was drawn from.
"$zorvelt" snapshot "$work/clip.wav" -o "$shots/snapshot.png" --play 0 --plugin "$snapshot_plugin" \
    --save-state "$work/state.fxp" -q

PYTHONPATH=$work python3 - "$work/sess/sess.ardour" "$work/state.fxp" $format <<'EOF'
import base64, re, struct, sys
path, state_path, format = sys.argv[1], sys.argv[2], sys.argv[3]
text = open(path).read()
if format == 'vst3':
    # The component state is the program chunk itself; Ardour sets its parameters after it.
    import vst3preset
    program = open(state_path, 'rb').read()
    stored = struct.unpack('<71d', vst3preset.component_state(text)[8:576])
    wanted = struct.unpack('<71d', program[8:576])
    changed = {i: new for i, (old, new) in enumerate(zip(stored, wanted)) if old != new}
    text = vst3preset.with_component_state(text, program, changed)
    for index, value in changed.items():
        text = re.sub(r'(<Controllable name="[^"]*" id="\d+" flags="[^"]*" value=")[^"]*(" parameter="%d"/>)' % index,
                      r'\g<1>%s\2' % repr(value), text)
    route = re.search(r'<Route version="\d+" id="(\d+)" name="Zorvelt"', text).group(1)
    processor = re.search(r'<Processor id="(\d+)" name="Zorvelt"[^>]*type="vst3"', text).group(1)
    window = ('<Window name="P-%s-%s" visible="1" x-off="0" y-off="0" x-size="720" y-size="690" custom-ui="1"/>'
              % (route, processor))
    assert '<Extra>' not in text
    text = text.replace('</Session>', '  <Extra><UI>' + window + '</UI></Extra>\n</Session>')
    open(path, 'w').write(text)
    sys.exit(0)
match = re.search(r'<chunk program="0">([^<]*)</chunk>', text)
bank = base64.b64decode(match.group(1))
assert bank[:4] == b'tffp', 'the stored chunk has no header'
at = 8 + 4 + struct.unpack('<i', bank[8:12])[0] + 1
stored = struct.unpack('<71d', bank[at:at + 568])
program = open(state_path, 'rb').read()
assert program[:4] == b'tffp', 'the saved state has no header'
state = program[8:]  # Ardour hands a bank chunk back as a bank request; without the header it is one state
wanted = struct.unpack('<71d', state[:568])
# Ardour sets its controls after the chunk: those of the parameters the snapshot changed follow it.
for index, (old, new) in enumerate(zip(stored, wanted)):
    if old == new:
        continue
    control = re.search(r'(<Controllable name="[^"]*" id="\d+" flags="[^"]*" value=")([^"]*)(" parameter="%d"/>)' % index, text)
    if not control:
        continue  # not a host parameter
    assert float(control.group(2)) == old, 'parameter %d: the control is not the stored value' % index
    text = text.replace(control.group(0), control.group(1) + repr(new) + control.group(3))
text = text.replace(match.group(0), '<chunk program="0">' + base64.b64encode(state).decode() + '</chunk>')
# The plug-in's own editor opens with the session.
route = re.search(r'<Route version="\d+" id="(\d+)" name="Zorvelt"', text).group(1)
processor = re.search(r'<Processor id="(\d+)" name="Zorvelt"[^>]*type="lxvst"', text).group(1)
window = ('<Window name="P-%s-%s" visible="1" x-off="0" y-off="0" x-size="720" y-size="690" custom-ui="1"/>'
          % (route, processor))
assert '<Extra>' not in text
text = text.replace('</Session>', '  <Extra><UI>' + window + '</UI></Extra>\n</Session>')
open(path, 'w').write(text)
EOF

ardour_gui_settings

echo "== X server and Ardour"
start_x_display "$work"
sleep 1
"$ardour_gui" -n -a "$work/sess/sess.ardour" >"$work/ardour.log" 2>&1 &
ardour_pid=$!
pids+=($ardour_pid)

# The editor: Ardour opens a VST 2 editor in a window of its own X connection, first a
# top-level of 1 x 1 at (0, 0), and only then moves that window into the plug-in window
# (whose title begins with the plug-in's name): the editor is looked for there, and taken
# once two looks a second apart find it at the same place.
editor_window() { python3 "$gui_tools" editor-window || true; }
editor=""
seen=""
for second in $(seq 90); do
    kill -0 $ardour_pid 2>/dev/null || { tail -20 "$work/ardour.log"; echo "run-ardour-editor-check: Ardour ended"; exit 1; }
    editor=$(editor_window)
    [ -n "$editor" ] && [ "$editor" = "$seen" ] && break
    seen=$editor
    editor=""
    # A notice about the session's audio device: answered with its default button.
    [ $((second % 10)) -eq 0 ] && xdotool key Return
    sleep 1
done
shot ardour-open
[ -n "$editor" ] || { echo "run-ardour-editor-check: no editor window of 720 x 650 in the plug-in window (see $shots/ardour-open.png)"; exit 1; }
read -r editor_id editor_x editor_y <<<"$editor"
echo "editor window $editor_id at ($editor_x, $editor_y), 720 x 650"
xwininfo -id "$editor_id" | grep -q "IsViewable" || { echo "run-ardour-editor-check: the editor is not shown"; exit 1; }

# The clip loads and is analysed while Ardour runs the plug-in: the picture settles.
settle_editor_picture "$work"
shot ardour-with-editor

echo "== the host's picture against the offscreen one"
compare_with_snapshot "$work"

echo "== clicks and drags"
click_extreme_and_drag_level
main=$(xdotool search --name "sess - Ardour" | head -1 || true)
save_ardour_session "$main" "$work/sess/sess.ardour"
python3 - "$work/sess/sess.ardour" <<'EOF'
import re, sys
text = open(sys.argv[1]).read()
def value(name):
    return float(re.search(r'<Controllable name="%s" id="\d+" flags="[^"]*" value="([^"]*)"' % name, text).group(1))
print('saved: RateXtrm %g, Level %g' % (value('RateXtrm'), value('Level')))
assert value('RateXtrm') == 1, 'the click on "Extreme" did not reach the host'
assert value('Level') < 0.70, 'the drag of "Level" did not reach the host'
EOF

echo "== tooltip"
check_tooltip "$work"

echo "== quit"
quit_ardour "$main" $ardour_pid "$work/ardour.log"
echo "screenshots in $shots"
echo 'run-ardour-editor-check: passed'
