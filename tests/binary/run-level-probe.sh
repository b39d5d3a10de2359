#!/bin/bash
# Optional check, not part of the default test run: what real hosts answer to the VST 2
# host opcode getCurrentProcessLevel (23) while playing live and while exporting. The
# plug-in waits for its analysis job in a process call only when the answer is 4 (offline),
# so a host that answered 4 while playing live would stall its audio during a load.
# The probe (ZorveltLevelProbe, built with the tests: build/<preset>/probe/) logs every
# distinct answer to the file ZORVELT_PROBE_LOG names, and a tally of the frames per answer
# once a second; this script marks each phase in that log and prints a table.
#   Ardour 7 (Debian's), VST 2 through LXVST_PATH, dummy backend at 48 kHz, buffer 1024:
#     live:   ardour7-lua rolls a session holding the probe for two seconds;
#     export: ardour7-export renders four seconds (freewheeling).
#   LMMS (Debian's i386 build with lmms-vst-server: the 32-bit DLL in its remote VST host
#   under wine), dummy audio device at 44.1 kHz, on an X server of the script's own:
#     live:   the GUI opens a project with the probe on a VeSTige track, stopped, then
#             plays for three seconds (the song editor's Play);
#     export: the GUI's File > Export to WAV;
#     render: `lmms -r` renders the project headless (it runs the plug-in only with an
#             X display: without one LMMS's remote host never comes to process).
# The check fails when a live phase saw the offline answer. A host whose tools are missing
# is skipped, saying why; with both missing the script exits 77.
# Needs: ardour (ardour7-lua, ardour7-export); lmms:i386 and lmms-vst-server, wine, xvfb,
# openbox, xdotool, imagemagick (import), util-linux (unshare), python3.
#
# Usage: tests/binary/run-level-probe.sh [path/to/ZorveltLevelProbe.so [path/to/ZorveltLevelProbe.dll]]
#        (defaults: build/release/probe/ZorveltLevelProbe.so, build/win32/probe/ZorveltLevelProbe.dll)
# KEEP_WORK=1 keeps the work folder (the log is printed either way).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
probe_so=$(realpath -m "${1:-$here/../../build/release/probe/ZorveltLevelProbe.so}")
probe_dll=$(realpath -m "${2:-$here/../../build/win32/probe/ZorveltLevelProbe.dll}")
ardour_lib=/usr/lib/ardour7
command -v python3 >/dev/null || { echo "run-level-probe: python3 is missing"; exit 77; }

work=$(mktemp -d /tmp/zorvelt-level-probe.XXXXXX)
log=$work/levels.log
: >"$log"
pids=()
wine_started=""
cleanup() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    [ -n "$wine_started" ] && WINEPREFIX=$work/lmms/home/.wine wineserver -k 2>/dev/null || true
    wait 2>/dev/null || true
    if [ -n "${KEEP_WORK:-}" ]; then echo "work folder kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
phase() { echo "== $1" >>"$log"; }
. "$here/gui-session.sh"
check=run-level-probe
ran=()

# ---- Ardour ----
ardour_missing=""
for tool in ardour7-lua ardour7-export; do
    command -v "$tool" >/dev/null || ardour_missing="$tool is missing (apt-get install ardour)"
done
[ -x "$ardour_lib/ardour-vst-scanner" ] || ardour_missing="$ardour_lib/ardour-vst-scanner is missing"
[ -f "$probe_so" ] || ardour_missing="no probe at $probe_so (build the tests)"
if [ -n "$ardour_missing" ]; then
    echo "run-level-probe: Ardour skipped: $ardour_missing"
else
    echo "== Ardour"
    a=$work/ardour
    mkdir -p "$a/home/.config/ardour7/plugin_metadata" "$a/plug"
    cp "$probe_so" "$a/plug/"
    # Dated back: the scanner's cache keeps whole seconds, and a binary as new as its
    # cache would be taken for a changed one.
    touch -d '1 minute ago' "$a/plug/ZorveltLevelProbe.so"
    (
        export HOME=$a/home LXVST_PATH=$a/plug LD_LIBRARY_PATH=$ardour_lib ZORVELT_PROBE_LOG=$log
        phase "ardour scan"
        timeout 60 "$ardour_lib/ardour-vst-scanner" -q "$a/plug/ZorveltLevelProbe.so"
        cat >"$HOME/.config/ardour7/plugin_metadata/scan_log" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PluginScanLog version="1">
  <PluginScanLogEntry type="LXVST" path="$a/plug/ZorveltLevelProbe.so" scan-log="" scan-result="0"/>
</PluginScanLog>
EOF
        cat >"$a/make.lua" <<EOF
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session("$a/sess", "sess", 48000), "no session")
local info = ARDOUR.LuaAPI.new_plugin_info("ZorveltLevelProbe", ARDOUR.PluginType.LXVST)
assert(not info:isnil(), "Ardour did not find the probe")
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "Probe",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
assert(tracks:size() == 1, "no track")
Session:save_state("", false, false, false, false, false)
close_session()
EOF
        cat >"$a/roll.lua" <<EOF
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(load_session("$a/sess", "sess"), "the session did not load")
ARDOUR.LuaAPI.usleep(1500000)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(2500000)
print("rolled to sample", Session:transport_sample())
Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(300000)
close_session()
EOF
        phase "ardour make"
        timeout 120 ardour7-lua "$a/make.lua" >"$a/make.log" 2>&1 || { cat "$a/make.log"; exit 1; }
        # Four seconds of session range for the export (superclock ticks, 282240000 a second).
        sed -i 's|<Locations/>|<Locations><Location id="90000" name="session" start="a0" end="a1128960000" flags="IsSessionRange" locked="0" timestamp="0" cue="0"/></Locations>|' \
            "$a/sess/sess.ardour"
        phase "ardour live"
        timeout 120 ardour7-lua "$a/roll.lua" >"$a/roll.log" 2>&1 || { cat "$a/roll.log"; exit 1; }
        grep "rolled to sample" "$a/roll.log"
        phase "ardour export"
        timeout 120 ardour7-export -b float -o "$a/out.wav" "$a/sess" sess >"$a/export.log" 2>&1 ||
            { cat "$a/export.log"; exit 1; }
        phase "ardour end"
    )
    ran+=("Ardour 7|VST 2 (LXVST_PATH)|ardour live|ardour export|")
fi

# ---- LMMS ----
lmms_missing=""
for tool in lmms wine wineserver wineboot Xvfb openbox xdotool import unshare; do
    command -v "$tool" >/dev/null || lmms_missing="$tool is missing"
done
vestige=$(ls /usr/lib/*/lmms/libvestige.so 2>/dev/null | head -1 || true)
[ -n "$lmms_missing" ] || [ -n "$vestige" ] ||
    lmms_missing="LMMS has no VST support here (apt-get install lmms:i386 lmms-vst-server)"
[ -n "$lmms_missing" ] || [ -x "$(dirname "$vestige")/RemoteVstPlugin" ] || lmms_missing="LMMS's remote VST host is missing"
[ -n "$lmms_missing" ] || [ -f "$probe_dll" ] || lmms_missing="no probe at $probe_dll (build the win32 preset)"
if [ -n "$lmms_missing" ]; then
    echo "run-level-probe: LMMS skipped: $lmms_missing"
else
    echo "== LMMS"
    l=$work/lmms
    mkdir -p "$l/home/lmms/projects" "$l/vst"
    cp "$probe_dll" "$l/vst/"
    export HOME=$l/home WINEPREFIX=$l/home/.wine WINEARCH=win32 WINEDEBUG=-all
    export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
    # The DLL opens the log through wine's drive for the root folder.
    export ZORVELT_PROBE_LOG="Z:$log"
    cat >"$HOME/.lmmsrc.xml" <<EOF
<?xml version="1.0"?>
<!DOCTYPE lmms-config-file>
<lmms version="1.2.2">
  <mixer audiodev="Dummy (no sound output)" mididev="Dummy (no MIDI support)" hqaudio="0" framesperaudiobuffer="256"/>
  <paths workingdir="$HOME/lmms/" vstdir="$l/vst/" artwork="" backgroundartwork="" fldir="" gigdir="" ladspadir="" laddir="" sf2dir="" stkdir="" defaultsf2=""/>
  <ui vstembedmethod="qt" enableautosave="0" displaydbfs="0" smoothscroll="0" oneinstrumenttrackwindow="0" compacttrackbuttons="0" syncvstplugins="1" disableautoquit="1"/>
  <app nommpz="1" nomsgaftersetup="1" configured="1" disablebackup="1" openlastproject="0"/>
</lmms>
EOF
    # One track with the probe and one note of four bars (8 s at 120 BPM).
    cat >"$l/probe.mmp" <<'EOF'
<?xml version="1.0"?>
<!DOCTYPE lmms-project>
<lmms-project version="1.0" creator="LMMS" creatorversion="1.2.2" type="song">
  <head timesig_numerator="4" mastervol="100" timesig_denominator="4" bpm="120" masterpitch="0"/>
  <song>
    <trackcontainer width="600" x="5" y="5" maximized="0" height="300" visible="1" type="song" minimized="0">
      <track muted="0" type="0" name="Probe" solo="0">
        <instrumenttrack pan="0" fxch="0" usemasterpitch="1" pitchrange="1" pitch="0" basenote="57" vol="100">
          <instrument name="vestige">
            <vestige plugin="ZorveltLevelProbe.dll" guivisible="0"/>
          </instrument>
          <eldata fres="0.5" ftype="0" fcut="14000" fwet="0"/>
          <chordcreator chord="0" chordrange="1" chord-enabled="0"/>
          <arpeggiator arprange="1" arptime="100" arpgate="100" arpdir="0" arp="0" arpmode="0" arp-enabled="0"/>
          <midiport inputcontroller="0" outputcontroller="0" fixedinputvelocity="-1" fixedoutputvelocity="-1" outputprogram="1" basevelocity="63" fixedoutputnote="-1" readable="0" writable="0" inputchannel="0" outputchannel="1"/>
          <fxchain numofeffects="0" enabled="0"/>
        </instrumenttrack>
        <pattern steps="16" muted="0" type="1" name="" pos="0" len="768">
          <note pan="0" key="57" vol="100" pos="0" len="768"/>
        </pattern>
      </track>
    </trackcontainer>
    <fxmixer><fxchannel num="0" muted="0" volume="1" name="Master"><fxchain numofeffects="0" enabled="0"/></fxchannel></fxmixer>
    <timeline lp1pos="192" lpstate="0" lp0pos="0"/>
    <controllers/>
  </song>
</lmms-project>
EOF
    start_x_display "$l"
    wine_started=1
    timeout 300 wineboot -i >"$l/wineboot.log" 2>&1 || { tail -5 "$l/wineboot.log"; echo "run-level-probe: no wine prefix"; exit 1; }
    wineserver -w

    phase "lmms live"
    # In an IPC namespace of its own: the remote host's transport segment goes with it.
    unshare --ipc lmms --allowroot "$l/probe.mmp" >"$l/gui.log" 2>&1 &
    lmms_pid=$!
    pids+=($lmms_pid)
    main=""
    for _ in $(seq 60); do
        main=$(xdotool search --name "probe - LMMS" 2>/dev/null | head -1 || true)
        [ -n "$main" ] && grep -q "process level" <(sed -n '/== lmms live/,$p' "$log") && break
        sleep 1
    done
    [ -n "$main" ] || { import -window root "$l/failed.png"; echo "run-level-probe: LMMS did not open the project"; exit 1; }
    sleep 2
    xdotool windowactivate --sync "$main"
    # Play, and after three seconds Stop (the song editor's space key toggles both).
    xdotool key space
    sleep 3
    xdotool key space
    sleep 1
    phase "lmms export"
    xdotool windowactivate --sync "$main"
    xdotool key ctrl+e # File > Export: the file dialog, then the export settings
    dialog=""
    for _ in $(seq 20); do
        dialog=$(xdotool search --name "Select file for project-export" 2>/dev/null | head -1 || true)
        [ -n "$dialog" ] && break
        sleep 0.5
    done
    [ -n "$dialog" ] || { import -window root "$l/failed.png"; echo "run-level-probe: no export file dialog"; exit 1; }
    xdotool windowactivate --sync "$dialog" type --delay 20 "$l/export.wav"
    xdotool key Return
    settings=""
    for _ in $(seq 20); do
        settings=$(xdotool search --name "Export project to" 2>/dev/null | head -1 || true)
        [ -n "$settings" ] && break
        sleep 0.5
    done
    [ -n "$settings" ] || { import -window root "$l/failed.png"; echo "run-level-probe: no export settings dialog"; exit 1; }
    # "Start" sits at the settings dialog's lower right, left of "Cancel".
    eval "$(xdotool getwindowgeometry --shell "$settings")"
    xdotool mousemove --window "$settings" $((WIDTH - 140)) $((HEIGHT - 55)) click 1
    for _ in $(seq 60); do
        [ -s "$l/export.wav" ] && [ -z "$(xdotool search --name "Export project to" 2>/dev/null || true)" ] && break
        sleep 0.5
    done
    [ -s "$l/export.wav" ] || { import -window root "$l/failed.png"; echo "run-level-probe: LMMS wrote no export"; exit 1; }
    sleep 1
    phase "lmms quit"
    kill $lmms_pid 2>/dev/null || true
    wait $lmms_pid 2>/dev/null || true
    # The remote host outlives a killed LMMS: ended with the prefix's server.
    wineserver -k 2>/dev/null || true
    sleep 1

    phase "lmms render"
    timeout 120 unshare --ipc lmms --allowroot -r "$l/probe.mmp" -o "$l/render.wav" -f wav >"$l/render.log" 2>&1 ||
        echo "run-level-probe: lmms -r ended with $?"
    phase "lmms end"
    wineserver -k 2>/dev/null || true
    ran+=("LMMS 1.2.2|VST 2 (32-bit DLL, remote host under wine)|lmms live|lmms export|lmms render")
fi

[ ${#ran[@]} -gt 0 ] || { echo "run-level-probe: skipped: neither Ardour nor LMMS can run here"; exit 77; }
echo "== the probe's log"
cat "$log"
echo "== answers"
printf '%s\n' "${ran[@]}" >"$work/rows"
python3 - "$log" "$work/rows" <<'EOF'
import re, sys
# Phase -> {'process': {(level, playing)}, 'tally': [(seconds, frames, {level: frames})]}
phases, current = {}, None
for line in open(sys.argv[1]):
    line = line.strip()
    if line.startswith('== '):
        current = line[3:]
        phases.setdefault(current, {'process': set(), 'tally': []})
        continue
    if current is None:
        continue
    m = re.search(r' process level=(-?\d+) playing=(\S+)', line)
    if m:
        phases[current]['process'].add((int(m.group(1)), m.group(2)))
    m = re.search(r' tally seconds=(\S+) frames=(\d+) (.*)', line)
    if m:
        levels = {int(k[5:]) if k[5:].isdigit() else k[5:]: int(v)
                  for k, v in (f.split('=') for f in m.group(3).split())}
        phases[current]['tally'].append((float(m.group(1)), int(m.group(2)), levels))

def describe(name):
    p = phases.get(name)
    if p is None or not p['process']:
        return 'no process calls'
    answers = sorted({level for level, _ in p['process']}
                     | {k for _, _, t in p['tally'] for k, v in t.items() if v})
    seconds = sum(s for s, _, _ in p['tally'])
    frames = sum(f for _, f, _ in p['tally'])
    speed = ' (%.0f frames/s)' % (frames / seconds) if seconds > 0 else ''
    states = sorted({s for _, s in p['process']})
    return '%s, transport %s%s' % ('/'.join(map(str, answers)), '/'.join(states), speed)

failed = []
print('| host | format | live | export | headless render |')
print('|---|---|---|---|---|')
for row in open(sys.argv[2]):
    host, fmt, live, export, render = row.rstrip('\n').split('|')
    print('| %s | %s | %s | %s | %s |' % (host, fmt, describe(live), describe(export),
                                          describe(render) if render else 'n/a'))
    p = phases.get(live)
    if p and any(level == 4 for level, _ in p['process']):
        failed.append(host)
print('(answers to opcode 23: 0 not supported, 1 user, 2 realtime, 3 prefetch, 4 offline)')
if failed:
    print('run-level-probe: %s answers offline while playing live: its process calls would '
          'wait for a load' % ', '.join(failed))
    sys.exit(1)
print('run-level-probe: passed (no host answers offline while playing live)')
EOF
