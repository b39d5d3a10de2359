#!/bin/bash
# Optional check of the LV2 editor in a real third-party host, not part of the default test
# run: Ardour 7's GUI (Debian's `ardour` package) on an X server of the check's own (Xvfb,
# with the openbox window manager), with Ardour's dummy audio backend.
#   1. ardour7-lua makes a session with a MIDI track that holds the LV2 plug-in; its saved
#      state is replaced by the one `zorvelt snapshot` uses for a test clip (the program
#      chunk, and the clip as the file key; Ardour's port values stay at the defaults, so
#      the state's values stand), and the session asks Ardour to show the plug-in's own
#      editor when it opens;
#   2. Ardour's GUI opens the session: the editor (the X11 UI, embedded by Ardour) must show,
#      720 x 650;
#   3. its picture (after the clip is loaded) is compared pixel by pixel with the VST 2
#      binary's offscreen picture of the same state (`zorvelt snapshot --play 0`, which
#      presses Play): they may differ only in the buttons that show the play state; the
#      count of differing pixels and where they lie is printed;
#   4. a click on the "Extreme" switch and a drag of the "Level" knob, through the X server;
#      Ardour saves the session: its port values (written by the editor through the host)
#      must hold the new values and the state's region, which the editor passed on when it
#      opened, and the plug-in's saved state the same;
#   5. the pointer rests on the knob: the tooltip must show its own picture;
#   6. Ardour quits with the editor open and must end cleanly.
# Everything lives in a temporary folder (HOME included); screenshots go to SHOTS when
# given. Needs: ardour, xvfb, openbox, xdotool, x11-apps (xwd), x11-utils (xwininfo),
# imagemagick, sox, python3, and the zorvelt tool and the VST 2 binary of the same build
# (build/release/bin/zorvelt, build/release/vst/Zorvelt.so).
#
# Usage: tests/lv2/run-ardour-editor-check.sh [path/to/Zorvelt.lv2 [SHOTS]]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bundle=$(realpath "${1:-$here/../../build/release/lv2/Zorvelt.lv2}")
shots=${2:-}
build=$(dirname "$(dirname "$bundle")")
zorvelt=$build/bin/zorvelt
vst=$build/vst/Zorvelt.so
ardour_gui=$(command -v ardour || command -v ardour7 || true)
for tool in ardour7-lua Xvfb openbox xdotool xwd xwininfo convert sox python3; do
    command -v "$tool" >/dev/null || { echo "run-ardour-editor-check: $tool is missing"; exit 77; }
done
[ -n "$ardour_gui" ] || { echo "run-ardour-editor-check: Ardour's GUI is missing (apt-get install ardour)"; exit 77; }
[ -f "$bundle/manifest.ttl" ] || { echo "run-ardour-editor-check: no bundle at $bundle"; exit 1; }
[ -x "$zorvelt" ] && [ -f "$vst" ] || { echo "run-ardour-editor-check: no zorvelt tool or VST 2 binary in $build"; exit 1; }

work=$(mktemp -d /tmp/zorvelt-ardour-lv2-editor.XXXXXX)
[ -n "$shots" ] || shots=$work/shots
mkdir -p "$shots" "$work/home"
shots=$(realpath "$shots")
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

. "$here/ardour-lv2-session.sh"
. "$here/../binary/gui-session.sh"
check=run-ardour-editor-check
ardour_lv2_install_bundle "$bundle" "$work"
ardour_lv2_python_helpers "$work"
export HOME=$work/home PYTHONPATH=$work
sox -D -n -r 48000 -c 2 -b 16 "$work/clip.wav" synth 2 sine 440 fade 0.2 2 0.8 vol 0.5

echo "== session"
ardour_lv2_write_session_script "$work"
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 ardour7-lua "$work/make.lua" >"$work/make.log" 2>&1 ||
    { cat "$work/make.log"; exit 1; }

# The offscreen picture, and the state it was drawn from.
"$zorvelt" snapshot "$work/clip.wav" -o "$shots/snapshot.png" --play 0 --plugin "$vst" \
    --save-state "$work/state.fxp" -q

python3 - "$work/sess" "$work/state.fxp" "$work/clip.wav" <<'PY'
import re, sys
from zorvelt_state import *
session, state_path, clip = sys.argv[1:4]
program = open(state_path, 'rb').read()
assert program[:4] == b'tffp', 'the saved state is not a program chunk with its header'
path = state_file(session)
text = set_file(write_program(open(path).read(), program), 'file://' + clip)
open(path, 'w').write(text)
print('state: region %.3f - %.3f' % (values(program)[11], values(program)[12]))
xml = open(session + '/sess.ardour').read()
# The plug-in's own editor opens with the session.
route = re.search(r'<Route version="\d+" id="(\d+)" name="Zorvelt"', xml).group(1)
processor = re.search(r'<Processor id="(\d+)" name="Zorvelt"[^>]*type="lv2"', xml).group(1)
window = ('<Window name="P-%s-%s" visible="1" x-off="0" y-off="0" x-size="720" y-size="690" custom-ui="1"/>'
          % (route, processor))
assert '<Extra>' not in xml
xml = xml.replace('</Session>', '  <Extra><UI>' + window + '</UI></Extra>\n</Session>')
open(session + '/sess.ardour', 'w').write(xml)
PY

ardour_gui_settings

echo "== X server and Ardour"
start_x_display "$work"
sleep 1
"$ardour_gui" -n -a "$work/sess/sess.ardour" >"$work/ardour.log" 2>&1 &
ardour_pid=$!
pids+=($ardour_pid)

# The editor: the window of 720 x 650 in the tree, "ID X Y" (root position).
editor_window() {
    xwininfo -root -tree | awk '$0 ~ / 720x650\+/ {split($NF, at, "+"); print $1, at[2], at[3]; exit}' || true
}
editor=""
for second in $(seq 90); do
    kill -0 $ardour_pid 2>/dev/null || { tail -20 "$work/ardour.log"; echo "run-ardour-editor-check: Ardour ended"; exit 1; }
    editor=$(editor_window)
    [ -n "$editor" ] && break
    # A notice about the session's audio device: answered with its default button.
    [ $((second % 10)) -eq 0 ] && xdotool key Return
    sleep 1
done
shot ardour-open
[ -n "$editor" ] || {
    xwininfo -root -tree | grep -E ' [0-9]{3}x[0-9]{3}\+' | head -20
    echo "run-ardour-editor-check: no editor window of 720 x 650 (see $shots/ardour-open.png)"
    exit 1
}
read -r editor_id editor_x editor_y <<<"$editor"
echo "editor window $editor_id at ($editor_x, $editor_y), 720 x 650"
xwininfo -id "$editor_id" | grep -q "IsViewable" || { echo "run-ardour-editor-check: the editor is not shown"; exit 1; }

# The clip loads and is analysed while Ardour runs the plug-in: the picture settles.
settle_editor_picture "$work"
shot ardour-with-editor

# The snapshot pressed Play (and played for no time); in Ardour nothing pressed it. Only
# the buttons that show the play state may differ: "Play" and "Pause" at (104, 278) and
# (134, 278), 30 x 30 each; everything else is the same editor of the same state.
echo "== the host's picture against the offscreen one"
compare_with_snapshot "$work" 104 278 164 312

echo "== clicks and drags"
click_extreme_and_drag_level
main=$(xdotool search --name "sess - Ardour" | head -1 || true)
save_ardour_session "$main" "$work/sess/sess.ardour"
python3 - "$work/sess" "$work/state.fxp" <<'PY'
import re, sys
from zorvelt_state import *
session, state_path = sys.argv[1], sys.argv[2]
xml = open(session + '/sess.ardour').read()
def port(symbol):
    return float(re.search(r'<Port symbol="%s" value="([^"]*)"/>' % symbol, xml).group(1))
program = values(open(state_path, 'rb').read())
saved = values(read_program(open(state_file(session)).read()))
print('saved ports: RateXtrm %g, Level %g, region %g - %g (the state: %g - %g)' %
      (port('RateXtrm'), port('Level'), port('region_start'), port('region_end'), program[11], program[12]))
print('saved state: RateXtrm %g, Level %g' % (saved[6], saved[0]))
assert abs(port('region_end') - program[12]) < 1e-6, "the editor did not pass the state's values to the host"
assert port('RateXtrm') == 1, 'the click on "Extreme" did not reach the host'
assert port('Level') < 0.70, 'the drag of "Level" did not reach the host'
assert saved[6] == 1 and abs(saved[0] - port('Level')) < 1e-6, "the plug-in's state does not hold them"
PY

echo "== tooltip"
check_tooltip "$work"

echo "== quit"
quit_ardour "$main" $ardour_pid "$work/ardour.log"
echo "screenshots in $shots"
echo 'run-ardour-editor-check: passed'
