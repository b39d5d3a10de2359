# Set-up shared by the Ardour checks (run-ardour-check.sh, run-ardour-editor-check.sh);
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

# Writes to $1/make.lua the ardour7-lua script that makes the session $1/sess with one MIDI
# track holding the plug-in and saves it; the Lua lines $2 run before the save, with the
# track list in `tracks`.
ardour_write_session_script() {
    cat >"$1/make.lua" <<EOF
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session("$1/sess", "sess", 48000), "no session")
local info = ARDOUR.LuaAPI.new_plugin_info("Zorvelt", ARDOUR.PluginType.LXVST)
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
