# Steps shared by the checks that drive a host's GUI on a virtual X display
# (run-ardour-editor-check.sh, run-ardour-time-to-sound.sh, run-lmms-check.sh,
# run-level-probe.sh, tests/lv2/run-ardour-editor-check.sh); sourced by them, not run.
# The callers keep their background processes in the array `pids`, their screenshots in
# the folder `shots`, and name themselves in `check` for the messages.

gui_tools=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/gui_tools.py

# Xvfb (1600 x 1000, 24 bits) with the openbox window manager, their logs in folder $1;
# exports DISPLAY.
start_x_display() {
    Xvfb -displayfd 5 -screen 0 1600x1000x24 -nolisten tcp 5>"$1/display" >"$1/xvfb.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do [ -s "$1/display" ] && break; sleep 0.1; done
    [ -s "$1/display" ] || { cat "$1/xvfb.log"; echo "$check: Xvfb did not start"; exit 1; }
    export DISPLAY=:$(cat "$1/display")
    openbox --sm-disable >"$1/openbox.log" 2>&1 &
    pids+=($!)
}

# Ardour's settings in $HOME: past the first-run wizard, the dummy backend offered and
# started at once, at 48 kHz and a buffer of 1024.
ardour_gui_settings() {
    mkdir -p "$HOME/.config/ardour7"
    touch "$HOME/.config/ardour7/.a7"
    cat >"$HOME/.config/ardour7/config" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
XML
}

# The whole screen as $shots/$1.png.
shot() { xwd -root -silent | convert xwd:- "$shots/$1.png"; }

# The editor's 720 x 650 at (editor_x, editor_y) of the screen as file $1.
editor_shot() { xwd -root -silent | convert xwd:- -crop "720x650+$editor_x+$editor_y" +repage "$1"; }

# Waits until two pictures of the editor a second apart are the same (the clip has loaded
# and been analysed), at most 30 s; the picture goes to $shots/ardour-editor.png. $1: a
# folder for the pictures in between.
settle_editor_picture() {
    local previous="" sum
    for _ in $(seq 30); do
        sleep 1
        editor_shot "$1/now.png"
        sum=$(convert "$1/now.png" rgb:- | md5sum)
        [ "$sum" = "$previous" ] && break
        previous=$sum
    done
    cp "$1/now.png" "$shots/ardour-editor.png"
}

# The host's picture of the editor against the offscreen one ($shots/snapshot.png), pixel
# by pixel; $1: a folder for the converted pictures; further arguments: the box the
# differences must lie in (left top right bottom).
compare_with_snapshot() {
    convert "$shots/ardour-editor.png" -depth 8 "$1/host.ppm"
    convert "$shots/snapshot.png" -background black -flatten -depth 8 "$1/snap.ppm"
    python3 "$gui_tools" compare "$1/host.ppm" "$1/snap.ppm" "${@:2}"
}

# A click on "Extreme" and a drag of "Level" 40 pixels down, then a picture of the editor
# as $shots/ardour-editor-clicked.png.
click_extreme_and_drag_level() {
    xdotool mousemove $((editor_x + 533)) $((editor_y + 143)) click 1
    sleep 0.5
    xdotool mousemove $((editor_x + 672)) $((editor_y + 67)) mousedown 1
    for step in $(seq 10); do xdotool mousemove $((editor_x + 672)) $((editor_y + 67 + step * 4)); sleep 0.05; done
    xdotool mouseup 1
    sleep 1
    editor_shot "$shots/ardour-editor-clicked.png"
}

# Ardour's main window $1 saves the session file $2 (Ctrl+S), waited for at most 10 s.
save_ardour_session() {
    local before
    xdotool windowactivate --sync "$1"
    sleep 0.5
    before=$(stat -c %Y "$2")
    sleep 1 # a save within the same second would keep the file's date
    xdotool key ctrl+s
    for _ in $(seq 20); do [ "$(stat -c %Y "$2")" != "$before" ] && break; sleep 0.5; done
    sleep 1
}

# The tooltip of "Level": a small window of the root right below the pointer, which must
# show its light picture; $1: a folder for the picture.
check_tooltip() {
    local tooltip=""
    xdotool mousemove $((editor_x + 400)) $((editor_y + 300))
    sleep 0.5
    xdotool mousemove $((editor_x + 672)) $((editor_y + 67))
    for _ in $(seq 30); do
        sleep 0.2
        tooltip=$(xwininfo -root -children | awk -v x=$((editor_x + 684)) -v y=$((editor_y + 87)) \
            '$0 ~ /x20\+/ {split($(NF-1), g, "[x+]"); if (g[3] == x && g[4] == y) {print $1; exit}}' || true)
        [ -n "$tooltip" ] && break
    done
    [ -n "$tooltip" ] || { shot ardour-no-tooltip; echo "$check: no tooltip window"; exit 1; }
    sleep 0.5
    shot ardour-tooltip
    xwd -id "$tooltip" -silent | convert xwd:- -depth 8 "$1/tooltip.ppm"
    python3 "$gui_tools" light "$1/tooltip.ppm"
}

# Ardour's main window $1 quits (Ctrl+Q); the process $2 must end within 30 s, with status 0
# (else the end of its log $3 is shown).
quit_ardour() {
    local status=0
    xdotool windowactivate --sync "$1"
    xdotool key ctrl+q
    for _ in $(seq 30); do kill -0 "$2" 2>/dev/null || break; sleep 1; done
    if kill -0 "$2" 2>/dev/null; then
        shot ardour-quit
        echo "$check: Ardour did not quit (see $shots/ardour-quit.png)"
        exit 1
    fi
    wait "$2" || status=$?
    [ $status -eq 0 ] || { tail -20 "$3"; echo "$check: Ardour ended with $status"; exit 1; }
}
