#!/bin/bash
# Optional check of the Windows editor's "Load" button in LMMS, not part of the default test
# run: LMMS (Debian's i386 `lmms` with `lmms-vst-server`, whose remote VST host runs the
# 32-bit DLL under wine in a process of its own and embeds its window) on an X server of the
# check's own (Xvfb, with the openbox window manager), with LMMS's dummy audio device.
#   1. a project with one VeSTige track holding Zorvelt.dll, saved with the plug-in's editor
#      shown, opens: the editor (720 x 650) must show inside LMMS's window;
#   2. the pointer clicks "Load" through the X server: the open-file dialog ("Open") must
#      appear in `xwininfo -root -tree`, and the pointer must still move;
#   3. Escape closes the dialog; the pointer moves, and "Load" opens the dialog once more
#      (the editor still takes clicks), which Escape closes again;
#   4. LMMS is ended.
# LMMS_EMBED chooses LMMS's embedding of the remote window: qt (the default), xembed or none.
# With xembed, LMMS 1.2.2's container holds a synchronous button grab on itself that it
# does not release for a wine window: the first click into the editor, on any control, leaves
# the pointer frozen; the check then says so and names the client holding the grab.
# Everything lives in a temporary folder (HOME and the wine prefix included); LMMS runs in
# an IPC namespace of its own (its remote host's transport segment goes with it).
# Screenshots go to SHOTS when given. Needs: lmms (i386) and lmms-vst-server, wine, xvfb,
# openbox, xdotool, x11-utils (xwininfo), imagemagick (import), util-linux (unshare).
#
# Usage: tests/binary/run-lmms-check.sh [path/to/Zorvelt.dll [SHOTS]]
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
plugin=$(realpath -m "${1:-$here/../../build/win32/vst/Zorvelt.dll}")
shots=${2:-}
embed=${LMMS_EMBED:-qt}
skip() {
    echo "run-lmms-check: skipped: $*"
    exit 77
}
for tool in lmms wine wineserver wineboot Xvfb openbox xdotool xwininfo import unshare; do
    command -v "$tool" >/dev/null || skip "$tool is missing"
done
# Debian builds LMMS's VST support (VeSTige and the remote host) for i386 only.
vestige=$(ls /usr/lib/*/lmms/libvestige.so 2>/dev/null | head -1 || true)
[ -n "$vestige" ] || skip "LMMS has no VST support here (apt-get install lmms:i386 lmms-vst-server)"
[ -x "$(dirname "$vestige")/RemoteVstPlugin" ] || skip "LMMS's remote VST host is missing (lmms-vst-server)"
case $embed in qt | xembed | none) ;; *) echo "run-lmms-check: LMMS_EMBED is qt, xembed or none"; exit 2 ;; esac
[ -f "$plugin" ] || { echo "run-lmms-check: no plug-in at $plugin"; exit 1; }

work=$(mktemp -d /tmp/zorvelt-lmms.XXXXXX)
[ -n "$shots" ] || shots=$work/shots
mkdir -p "$shots" "$work/home/lmms/projects" "$work/vst"
shots=$(realpath "$shots")
cp "$plugin" "$work/vst/Zorvelt.dll"
export HOME=$work/home WINEPREFIX=$work/home/.wine WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wineserver -k 2>/dev/null || true
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

cat >"$HOME/.lmmsrc.xml" <<EOF
<?xml version="1.0"?>
<!DOCTYPE lmms-config-file>
<lmms version="1.2.2">
  <mixer audiodev="Dummy (no sound output)" mididev="Dummy (no MIDI support)" hqaudio="0" framesperaudiobuffer="256"/>
  <paths workingdir="$HOME/lmms/" vstdir="$work/vst/" artwork="" backgroundartwork="" fldir="" gigdir="" ladspadir="" laddir="" sf2dir="" stkdir="" defaultsf2=""/>
  <ui vstembedmethod="$embed" enableautosave="0" displaydbfs="0" smoothscroll="0" oneinstrumenttrackwindow="0" compacttrackbuttons="0" syncvstplugins="1" disableautoquit="1"/>
  <app nommpz="1" nomsgaftersetup="1" configured="1" disablebackup="1" openlastproject="0"/>
</lmms>
EOF
cat >"$work/zorvelt.mmp" <<'EOF'
<?xml version="1.0"?>
<!DOCTYPE lmms-project>
<lmms-project version="1.0" creator="LMMS" creatorversion="1.2.2" type="song">
  <head timesig_numerator="4" mastervol="100" timesig_denominator="4" bpm="120" masterpitch="0"/>
  <song>
    <trackcontainer width="600" x="5" y="5" maximized="0" height="300" visible="1" type="song" minimized="0">
      <track muted="0" type="0" name="Zorvelt" solo="0">
        <instrumenttrack pan="0" fxch="0" usemasterpitch="1" pitchrange="1" pitch="0" basenote="57" vol="100">
          <instrument name="vestige">
            <vestige plugin="Zorvelt.dll" guivisible="1"/>
          </instrument>
          <eldata fres="0.5" ftype="0" fcut="14000" fwet="0"/>
          <chordcreator chord="0" chordrange="1" chord-enabled="0"/>
          <arpeggiator arprange="1" arptime="100" arpgate="100" arpdir="0" arp="0" arpmode="0" arp-enabled="0"/>
          <midiport inputcontroller="0" outputcontroller="0" fixedinputvelocity="-1" fixedoutputvelocity="-1" outputprogram="1" basevelocity="63" fixedoutputnote="-1" readable="0" writable="0" inputchannel="0" outputchannel="1"/>
          <fxchain numofeffects="0" enabled="0"/>
        </instrumenttrack>
      </track>
    </trackcontainer>
    <fxmixer><fxchannel num="0" muted="0" volume="1" name="Master"><fxchain numofeffects="0" enabled="0"/></fxchannel></fxmixer>
    <timeline lp1pos="192" lpstate="0" lp0pos="0"/>
    <controllers/>
  </song>
</lmms-project>
EOF

echo "== X server, wine prefix and LMMS (embedding: $embed)"
. "$here/gui-session.sh"
check=run-lmms-check
start_x_display "$work"
timeout 300 wineboot -i >"$work/wineboot.log" 2>&1 || { tail -5 "$work/wineboot.log"; echo "run-lmms-check: no wine prefix"; exit 1; }
wineserver -w
unshare --ipc lmms --allowroot "$work/zorvelt.mmp" >"$work/lmms.log" 2>&1 &
lmms_pid=$!
pids+=($lmms_pid)

shot() { import -window root "$shots/$1.png" 2>/dev/null || true; }
fail() {
    shot "failed"
    echo "run-lmms-check: $* (see $shots/failed.png)"
    exit 1
}
tree() { xwininfo -root -tree 2>/dev/null || true; }
# The remote host's windows: "NAME": ("remotevstplugin.exe" ...) WxH+x+y +X+Y.
remote_window() { tree | grep -F "\"$1\": (\"remotevstplugin.exe\"" | head -1 || true; }
# The pointer moves where it is sent (a frozen pointer stays put).
pointer_moves() {
    xdotool mousemove "$1" "$2"
    sleep 0.3
    [ "$(xdotool getmouselocation | awk '{print $1, $2}')" = "x:$1 y:$2" ]
}
# Who holds the pointer: the X server logs its grabs on the XF86LogGrabInfo key.
grab_holder() {
    xdotool key XF86LogGrabInfo 2>/dev/null || true
    sleep 0.3
    awk '/^Active grab/ {getline; sub(/^[ \t]*/, ""); print; exit}' "$work/xvfb.log"
}

editor=""
for _ in $(seq 90); do
    kill -0 $lmms_pid 2>/dev/null || { tail -20 "$work/lmms.log"; fail "LMMS ended"; }
    editor=$(remote_window Zorvelt)
    [ -n "$editor" ] && break
    sleep 1
done
[ -n "$editor" ] || fail "the plug-in's editor did not show"
read -r editor_x editor_y <<<"$(awk '{split($NF, at, "+"); print at[2], at[3]}' <<<"$editor")"
echo "editor window at ($editor_x, $editor_y): $(awk '{print $(NF-1)}' <<<"$editor")"
sleep 2
shot lmms-editor
pointer_moves 300 300 || fail "the pointer does not move before any click"

# "Load" is at (20, 50) in the editor; the dialog is the remote host's window "Open".
load_and_escape() {
    local round=$1 dialog=""
    xdotool mousemove $((editor_x + 20)) $((editor_y + 50))
    sleep 0.3
    xdotool click 1
    for _ in $(seq 30); do
        dialog=$(remote_window Open)
        [ -n "$dialog" ] && break
        sleep 0.5
    done
    shot "lmms-load-$round"
    if [ -z "$dialog" ]; then
        if pointer_moves 300 300; then
            fail "click $round on Load: no dialog window; the pointer moves"
        fi
        fail "click $round on Load: no dialog window, and the pointer is frozen (held by: $(grab_holder))"
    fi
    echo "click $round on Load: dialog $(awk '{print $1, $(NF-1), $NF}' <<<"$dialog")"
    pointer_moves 320 320 || fail "the pointer is frozen while the dialog is open (held by: $(grab_holder))"
    xdotool key Escape
    for _ in $(seq 20); do
        [ -z "$(remote_window Open)" ] && break
        sleep 0.5
    done
    [ -z "$(remote_window Open)" ] || fail "Escape did not close the dialog"
    pointer_moves 200 200 || fail "the pointer is frozen after the dialog (held by: $(grab_holder))"
    pointer_moves 900 600 || fail "the pointer is frozen after the dialog (held by: $(grab_holder))"
    echo "click $round on Load: Escape closed the dialog; the pointer moves"
}
echo "== Load"
load_and_escape 1
load_and_escape 2
shot lmms-after
kill -0 $lmms_pid 2>/dev/null || fail "LMMS ended"
echo "screenshots in $shots"
echo 'run-lmms-check: passed'
