#!/bin/bash
# Optional check of how soon a loaded song sounds in a real host, not part of the default
# test run: Ardour 7's GUI (Debian's `ardour`) on an X server of the check's own (Xvfb with
# openbox), its dummy backend at 48 kHz and buffer size 1024, the VST 2 plug-in on a MIDI
# track with Host Sync on, and after it on the same track the sound probe
# (ZorveltSoundProbe, built with the tests), which passes the audio on and logs the wall
# time at which its input turns non-silent.
#   1. the session opens with the plug-in's editor shown; the transport rolls (Space);
#   2. the editor's Load button is clicked: the file chooser is a `zenity` of the check's
#      own on PATH (the desktop portal kept out of reach), which notes the time and answers
#      with a 150-second stereo song (44.1 kHz, so the import resamples it);
#      measured: from the chooser's answer to the first sound after the plug-in;
#   3. Ardour saves the session and quits; Ardour opens it again and the transport rolls
#      as soon as Ardour's window is there; measured: from the session being loaded (the
#      probe's first process call of the reopened session) to the first sound, and from
#      Ardour's start and from the roll to the first sound;
#   4. for the record, not checked: where the first sound lies in ardour7-export's render of
#      the first 10 s of the saved session (Ardour's VST 2 export does not say it is offline).
# "Sound" is the first block whose peak reaches -60 dBFS; the first non-zero block is
# printed too. Each figure must stay within LIMIT seconds (default 2).
# Everything lives in a temporary folder (HOME included). Needs: ardour, xvfb, openbox,
# xdotool, x11-utils (xwininfo), imagemagick (import), sox, python3.
#
# Usage: tests/binary/run-ardour-time-to-sound.sh [path/to/Zorvelt.so [path/to/ZorveltSoundProbe.so]]
# LIMIT=seconds, SONG_SECONDS (default 150), KEEP_WORK=1 keeps the work folder.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
plugin=$(realpath -m "${1:-$here/../../build/release/vst/Zorvelt.so}")
probe=$(realpath -m "${2:-$(dirname "$plugin")/../probe/ZorveltSoundProbe.so}")
limit=${LIMIT:-2}
song_seconds=${SONG_SECONDS:-150}
ardour_lib=/usr/lib/ardour7
ardour_gui=$(command -v ardour || command -v ardour7 || true)
skip() {
    echo "run-ardour-time-to-sound: skipped: $*"
    exit 77
}
for tool in ardour7-lua Xvfb openbox xdotool xwininfo import sox python3; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done
[ -n "$ardour_gui" ] || skip "Ardour's GUI is missing (apt-get install ardour)"
[ -x "$ardour_lib/ardour-vst-scanner" ] || skip "$ardour_lib/ardour-vst-scanner is missing"
[ -f "$plugin" ] || { echo "run-ardour-time-to-sound: no plug-in at $plugin"; exit 1; }
[ -f "$probe" ] || { echo "run-ardour-time-to-sound: no sound probe at $probe (build the tests)"; exit 1; }

work=$(mktemp -d /tmp/zorvelt-ardour-sound.XXXXXX)
shots=$work/shots
mkdir -p "$shots" "$work/home/.config/ardour7/plugin_metadata" "$work/plug" "$work/bin"
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    if [ -n "${KEEP_WORK:-}" ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
fail() {
    import -window root "$shots/failed.png" 2>/dev/null || true
    [ -f "$work/sound.log" ] && cat "$work/sound.log"
    echo "run-ardour-time-to-sound: $*"
    [ -n "${KEEP_WORK:-}" ] || echo "(KEEP_WORK=1 keeps $work with the screenshots)"
    exit 1
}
now() { date +%s.%N; }

. "$here/gui-session.sh"
check=run-ardour-time-to-sound

cp "$plugin" "$work/plug/Zorvelt.so"
cp "$probe" "$work/plug/ZorveltSoundProbe.so"
# Dated back: the scanner's cache keeps whole seconds, and a binary as new as its cache
# would be taken for a changed one.
touch -d '1 minute ago' "$work/plug/Zorvelt.so" "$work/plug/ZorveltSoundProbe.so"
export HOME=$work/home LXVST_PATH=$work/plug ZORVELT_PROBE_LOG=$work/sound.log
# No desktop portal: the editor's chooser is the program on PATH.
export DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus
unset XDG_RUNTIME_DIR

echo "== song, scan and session"
sox -D -n -r 44100 -c 2 -b 16 "$work/song.wav" synth "$song_seconds" sine 220-440 sine 330-660 tremolo 3 40 vol 0.5
for binary in Zorvelt ZorveltSoundProbe; do
    LD_LIBRARY_PATH=$ardour_lib timeout 60 "$ardour_lib/ardour-vst-scanner" -q "$work/plug/$binary.so"
done
cat >"$HOME/.config/ardour7/plugin_metadata/scan_log" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PluginScanLog version="1">
  <PluginScanLogEntry type="LXVST" path="$work/plug/Zorvelt.so" scan-log="" scan-result="0"/>
  <PluginScanLogEntry type="LXVST" path="$work/plug/ZorveltSoundProbe.so" scan-log="" scan-result="0"/>
</PluginScanLog>
EOF
cat >"$work/make.lua" <<EOF
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session("$work/sess", "sess", 48000), "no session")
local info = ARDOUR.LuaAPI.new_plugin_info("Zorvelt", ARDOUR.PluginType.LXVST)
assert(not info:isnil(), "Ardour did not find Zorvelt")
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "Zorvelt",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
assert(tracks:size() == 1, "no track")
local route = tracks:front()
local zorvelt = route:nth_plugin(0)
assert(ARDOUR.LuaAPI.set_processor_param(zorvelt, 37, 1), "Host Sync not set")
local probe = ARDOUR.LuaAPI.new_plugin(Session, "ZorveltSoundProbe", ARDOUR.PluginType.LXVST, "")
assert(not probe:isnil(), "Ardour did not find the sound probe")
assert(route:add_processor_by_index(probe, 1, nil, true) == 0, "the probe was not added")
Session:save_state("", false, false, false, false, false)
close_session()
EOF
LD_LIBRARY_PATH=$ardour_lib timeout 120 ardour7-lua "$work/make.lua" >"$work/make.log" 2>&1 || { cat "$work/make.log"; exit 1; }

python3 - "$work/sess/sess.ardour" <<'EOF'
import re, sys
path = sys.argv[1]
text = open(path).read()
names = re.findall(r'<Processor id="\d+" name="([^"]*)"', text)
zorvelt, probe = names.index('Zorvelt'), names.index('ZorveltSoundProbe')
assert zorvelt < probe, 'the probe is not after the plug-in: %s' % names
assert re.search(r'<Controllable name="HostSync" id="\d+" flags="[^"]*" value="1"', text), 'Host Sync is off'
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

# The chooser: notes when it answers, then answers with the song.
cat >"$work/bin/zenity" <<EOF
#!/bin/sh
date +%s.%N >"$work/chooser-answer"
echo "$work/song.wav"
EOF
chmod +x "$work/bin/zenity"
export PATH=$work/bin:$PATH

echo "== X server"
start_x_display "$work"
sleep 1

# Log lines of the run marked $1 (each run starts with a "== NAME" line).
run_lines() { sed -n "/^== $1\$/,/^== /p" "$work/sound.log"; }
# The timestamp of the first line of run $1 matching the pattern $2 after the time $3.
first_after() {
    run_lines "$1" | awk -v pattern="$2" -v after="${3:-0}" '$0 ~ pattern && $1 + 0 >= after + 0 {print $1; exit}'
}
wait_for_line() { # run, pattern, after, seconds
    local at=""
    for _ in $(seq $(($4 * 10))); do
        at=$(first_after "$1" "$2" "$3")
        [ -n "$at" ] && break
        sleep 0.1
    done
    echo "$at"
}
start_ardour() {
    "$ardour_gui" -n -a "$work/sess/sess.ardour" >"$work/ardour-$1.log" 2>&1 &
    ardour_pid=$!
    pids+=($ardour_pid)
}
main_window() { xdotool search --name "sess - Ardour" 2>/dev/null | head -1 || true; }
roll() {
    xdotool windowactivate --sync "$1"
    xdotool key space
}
elapsed() { python3 -c "import sys; print('%.2f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$1" "$2"; }

echo "== Ardour opens the session; the transport rolls"
echo "== first" >>"$work/sound.log"
start_ardour first
editor=""
seen=""
for second in $(seq 90); do
    kill -0 $ardour_pid 2>/dev/null || { tail -20 "$work/ardour-first.log"; fail "Ardour ended"; }
    editor=$(python3 "$gui_tools" editor-window || true)
    [ -n "$editor" ] && [ "$editor" = "$seen" ] && break
    seen=$editor
    editor=""
    # A notice about the session's audio device: answered with its default button.
    [ $((second % 10)) -eq 0 ] && xdotool key Return
    sleep 1
done
[ -n "$editor" ] || fail "no editor window"
read -r _ editor_x editor_y <<<"$editor"
main=$(main_window)
[ -n "$main" ] || fail "no Ardour window"
roll "$main"
rolled=$(wait_for_line first "process .*playing=1" 0 10)
[ -n "$rolled" ] || fail "the transport did not roll"
echo "rolling"

echo "== Load: the chooser answers with a ${song_seconds}-second stereo song"
xdotool mousemove $((editor_x + 27)) $((editor_y + 50)) click 1
for _ in $(seq 100); do [ -s "$work/chooser-answer" ] && break; sleep 0.1; done
[ -s "$work/chooser-answer" ] || fail "the chooser was not started"
answer=$(cat "$work/chooser-answer")
sound=$(wait_for_line first "input state=sound" "$answer" 60)
[ -n "$sound" ] || fail "no sound within a minute of the chooser's answer"
nonzero=$(run_lines first | awk -v after="$answer" '$1 + 0 >= after + 0 && /input state=(quiet|sound)/ {print $1; exit}')
load_time=$(elapsed "$answer" "$sound")
echo "chooser's answer to first sound: $load_time s (to the first non-zero block: $(elapsed "$answer" "$nonzero") s)"
import -window root "$shots/first-playing.png" 2>/dev/null || true

echo "== save, quit"
before=$(stat -c %Y "$work/sess/sess.ardour")
xdotool windowactivate --sync "$main"
sleep 0.5
xdotool key ctrl+s
for _ in $(seq 40); do [ "$(stat -c %Y "$work/sess/sess.ardour")" != "$before" ] && break; sleep 0.5; done
[ "$(stat -c %Y "$work/sess/sess.ardour")" != "$before" ] || fail "Ardour did not save"
grep -q "song.wav" "$work/sess/sess.ardour" || base64 -d <<<"$(sed -n 's|.*<chunk program="0">\([^<]*\)</chunk>.*|\1|p' "$work/sess/sess.ardour")" |
    grep -q -a "song.wav" || fail "the saved session does not name the song"
xdotool key ctrl+q
for _ in $(seq 30); do kill -0 $ardour_pid 2>/dev/null || break; sleep 1; done
kill -0 $ardour_pid 2>/dev/null && fail "Ardour did not quit"
wait $ardour_pid 2>/dev/null || true

echo "== Ardour reopens the session; the transport rolls as soon as its window is there"
echo "== second" >>"$work/sound.log"
started=$(now)
start_ardour second
main=""
for second in $(seq 900); do
    kill -0 $ardour_pid 2>/dev/null || { tail -20 "$work/ardour-second.log"; fail "Ardour ended"; }
    main=$(main_window)
    [ -n "$main" ] && break
    [ $((second % 100)) -eq 0 ] && xdotool key Return
    sleep 0.1
done
[ -n "$main" ] || fail "no Ardour window"
shown=$(now)
roll "$main"
loaded=$(first_after second "process level=" 0)
sound=$(wait_for_line second "input state=sound" 0 60)
[ -n "$sound" ] || fail "no sound within a minute of the reopened session"
rolled=$(first_after second "process .*playing=1" 0)
nonzero=$(run_lines second | awk '/input state=(quiet|sound)/ {print $1; exit}')
reopen_time=$(elapsed "$loaded" "$sound")
echo "session loaded (first process call) to first sound: $reopen_time s" \
    "(to the first non-zero block: $(elapsed "$loaded" "$nonzero") s)"
echo "Ardour started to first sound: $(elapsed "$started" "$sound") s;" \
    "window shown: $(elapsed "$started" "$shown") s after the start; roll to first sound: $(elapsed "$rolled" "$sound") s"
import -window root "$shots/second-playing.png" 2>/dev/null || true
xdotool windowactivate --sync "$main"
xdotool key ctrl+q
for _ in $(seq 30); do kill -0 $ardour_pid 2>/dev/null || break; sleep 1; done

wait $ardour_pid 2>/dev/null || true

# For the record, not checked: ardour7-export renders the first 10 s of the saved session
# right after loading it. Ardour answers the VST 2 process level with 0 while exporting, so
# the plug-in does not wait for the analysis there, and the export starts with silence.
if command -v ardour7-export >/dev/null; then
    cp -r "$work/sess" "$work/sess-export"
    sed -i 's|<Locations/>|<Locations><Location id="90000" name="session" start="a0" end="a2822400000" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>|' \
        "$work/sess-export/sess.ardour"
    echo "== export" >>"$work/sound.log"
    if LD_LIBRARY_PATH=$ardour_lib timeout 120 ardour7-export -b float -o "$work/export.wav" "$work/sess-export" sess \
        >"$work/export.log" 2>&1; then
        sox -V1 "$work/export.wav" -t f32 -c 1 "$work/export.f32"
        python3 - "$work/export.f32" <<'EOF'
import array, sys
samples = array.array('f', open(sys.argv[1], 'rb').read())
first = next((i for i, v in enumerate(samples) if abs(v) >= 0.001), None)
where = 'none in %.1f s' % (len(samples) / 48000) if first is None else 'at %.2f s' % (first / 48000)
print('ardour7-export of the saved session, right after loading it: first sound %s' % where)
EOF
    else
        echo "ardour7-export failed (see $work/export.log)"
    fi
fi

python3 - "$load_time" "$reopen_time" "$limit" <<'EOF'
import sys
load, reopen, limit = map(float, sys.argv[1:])
assert load <= limit, 'the loaded song sounded %.2f s after the chooser answered (limit %g s)' % (load, limit)
assert reopen <= limit, 'the reopened session sounded %.2f s after it loaded (limit %g s)' % (reopen, limit)
print('run-ardour-time-to-sound: passed (%.2f s and %.2f s, limit %g s)' % (load, reopen, limit))
EOF
