# Set-up shared by the Ardour checks (run-ardour-check.sh, run-ardour-editor-check.sh,
# run-ardour-vst3-check.sh; the export steps also tests/lv2/run-ardour-check.sh);
# sourced by them, not run. Expects `ardour_lib` (Ardour's library folder) to be set.

# Copies the plug-in binary $1 to $2/plug/Zorvelt.so, dated a minute back: the scanner's
# cache records whole seconds, and a binary from the same second as its cache would look
# newer than the cache, so Ardour would not use it.
ardour_install_plugin() {
    mkdir -p "$2/plug"
    cp "$1" "$2/plug/Zorvelt.so"
    touch -d '1 minute ago' "$2/plug/Zorvelt.so"
}

# Ardour's scanner indexes $1/plug/Zorvelt.so into $HOME's cache, and the scan log lists it:
# a headless session only reads the cache, for the files its scan log lists as scanned. The
# cache is keyed by the path as given, so it is the absolute one Ardour finds.
ardour_scan() {
    LD_LIBRARY_PATH=$ardour_lib timeout 60 "$ardour_lib/ardour-vst-scanner" -q "$1/plug/Zorvelt.so"
    mkdir -p "$HOME/.config/ardour7/plugin_metadata"
    cat >"$HOME/.config/ardour7/plugin_metadata/scan_log" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PluginScanLog version="1">
  <PluginScanLogEntry type="LXVST" path="$1/plug/Zorvelt.so" scan-log="" scan-result="0"/>
</PluginScanLog>
EOF
}

# Copies the VST 3 bundle $1 to $2/plug/Zorvelt.vst3, dated a minute back as above.
ardour_install_vst3() {
    mkdir -p "$2/plug"
    rm -rf "$2/plug/Zorvelt.vst3"
    cp -r "$1" "$2/plug/Zorvelt.vst3"
    find "$2/plug/Zorvelt.vst3" -exec touch -d '1 minute ago' {} +
}

# Ardour's VST 3 scanner indexes $1/plug/Zorvelt.vst3 (its report on standard output), and
# the scan log lists it, as for VST 2.
ardour_scan_vst3() {
    LD_LIBRARY_PATH=$ardour_lib timeout 60 "$ardour_lib/ardour-vst3-scanner" -v -f "$1/plug/Zorvelt.vst3"
    mkdir -p "$HOME/.config/ardour7/plugin_metadata"
    cat >"$HOME/.config/ardour7/plugin_metadata/scan_log" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<PluginScanLog version="1">
  <PluginScanLogEntry type="VST3" path="$1/plug/Zorvelt.vst3" scan-log="" scan-result="0"/>
</PluginScanLog>
EOF
}

# Writes to $1/make.lua the ardour7-lua script that makes the session $1/sess with one MIDI
# track holding the plug-in (plug-in type $3: LXVST unless VST3) and saves it; the Lua lines
# $2 run before the save, with the track list in `tracks`.
ardour_write_session_script() {
    cat >"$1/make.lua" <<EOF
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session("$1/sess", "sess", 48000), "no session")
local info = ARDOUR.LuaAPI.new_plugin_info("Zorvelt", ARDOUR.PluginType.${3:-LXVST})
assert(not info:isnil(), "Ardour did not find Zorvelt")
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "Zorvelt",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
assert(tracks:size() == 1, "no track")
${2:-}
Session:save_state("", false, false, false, false, false)
close_session()
EOF
}

# Writes $1/vst3preset.py: Ardour keeps a VST 3 plug-in's state in a session as the format's
# preset file (base64 in the <vst3> node's <chunk>): "VST3", a version, the class id as 32
# hex digits, the offset of the chunk list; the list "List", a count, then each chunk's id
# (4 bytes), offset and size (int64). The component's state is the chunk "Comp".
ardour_write_vst3_preset_py() {
    cat >"$1/vst3preset.py" <<'EOF'
import base64, re, struct

def read(blob):
    """The chunks of a preset in their order: [(id, bytes)]."""
    assert blob[:4] == b'VST3', 'no VST 3 preset header'
    list_at = struct.unpack('<q', blob[40:48])[0]
    assert blob[list_at:list_at + 4] == b'List', 'no chunk list'
    chunks = []
    for i in range(struct.unpack('<i', blob[list_at + 4:list_at + 8])[0]):
        at = list_at + 8 + 20 * i
        offset, size = struct.unpack('<qq', blob[at + 4:at + 20])
        chunks.append((blob[at:at + 4], blob[offset:offset + size]))
    return blob[:40], chunks

def write(head, chunks):
    body, entries = bytearray(head + b'\0' * 8), []
    for cid, data in chunks:
        entries.append((cid, len(body), len(data)))
        body += data
    body[40:48] = struct.pack('<q', len(body))
    body += b'List' + struct.pack('<i', len(entries))
    for cid, offset, size in entries:
        body += cid + struct.pack('<qq', offset, size)
    return bytes(body)

def component_state(session_text):
    """The component state of the session's (first) VST 3 plug-in."""
    node = re.search(r'<vst3 [^>]*>.*?</vst3>', session_text, re.S).group(0)
    _, chunks = read(base64.b64decode(re.search(r'<chunk>([^<]*)</chunk>', node).group(1)))
    return dict(chunks)[b'Comp']

def with_component_state(session_text, state, ports):
    """The session with the plug-in's component state replaced and the <Port> values
    (Ardour sets them after the state) of the parameters in `ports` {index: value}."""
    node = re.search(r'<vst3 [^>]*>.*?</vst3>', session_text, re.S).group(0)
    old = re.search(r'<chunk>([^<]*)</chunk>', node)
    head, chunks = read(base64.b64decode(old.group(1)))
    chunks = [(cid, state if cid == b'Comp' else data) for cid, data in chunks]
    new = node.replace(old.group(0), '<chunk>' + base64.b64encode(write(head, chunks)).decode() + '</chunk>')
    for index, value in ports.items():
        new = re.sub(r'(<Port id="%d" value=")[^"]*(")' % index, r'\g<1>%s\2' % repr(value), new)
    return session_text.replace(node, new)
EOF
}

# ardour7-export renders the session $1/sess into $1/out.wav (32-bit float), its output in
# $1/export.log. ardour7-export 7.3 now and then aborts as it tears down its export graph
# ("double free or corruption", in Ardour's own threads, with any plug-in): such a run is
# made again, three times at most. $2: the calling check's name, for the messages.
ardour_export() {
    local attempt status=0
    for attempt in 1 2 3; do
        status=0
        timeout 120 ardour7-export -b float -o "$1/out.wav" "$1/sess" sess >"$1/export.log" 2>&1 || status=$?
        cat "$1/export.log"
        [ $status -eq 0 ] && return 0
        grep -q "double free or corruption" "$1/export.log" || exit $status
        echo "$2: ardour7-export aborted in its own clean-up (attempt $attempt), running it again"
    done
    exit $status
}

# The export $1 holds the clip's 440 Hz tone two seconds in, finite and below full scale.
ardour_check_clip_tone() {
    local stats peak tone
    stats=$(sox "$1" -n trim 2 2 stat 2>&1)
    echo "$stats" | grep -E "Maximum amplitude|RMS +amplitude"
    peak=$(echo "$stats" | awk '/Maximum amplitude/ {print $3}')
    tone=$(sox "$1" -n trim 2 2 remix 1 stat -freq 2>&1 |
        awk 'NF == 2 && $1 + 0 > 50 && $2 + 0 > best {best = $2 + 0; at = $1} END {print at}')
    echo "strongest frequency: $tone Hz"
    python3 - "$peak" "$tone" <<'PY'
import math, sys
peak, tone = float(sys.argv[1]), float(sys.argv[2])
# The start-up ramp advances once per sample and is at full level 50 ms in, at any
# export block size; the clip's 0.5 sine lies well above a tenth of full scale.
assert math.isfinite(peak) and 0.02 < peak < 1.0, 'level %g outside (0.02, 1)' % peak
# sox's spectrum has bins of about 5.9 Hz at 48 kHz.
assert abs(tone - 440.0) < 12.0, 'strongest frequency %g Hz, not the clip tone' % tone
PY
}
