# Set-up shared by the LV2 Ardour checks (run-ardour-check.sh, run-ardour-editor-check.sh in
# tests/lv2); sourced by them, not run.

# Copies the bundle $1 (a Zorvelt.lv2 folder) to $2/lv2/Zorvelt.lv2 and points Ardour there
# (the system's folder after it, for LV2's own descriptions).
ardour_lv2_install_bundle() {
    mkdir -p "$2/lv2"
    cp -r "$1" "$2/lv2/Zorvelt.lv2"
    export LV2_PATH=$2/lv2:/usr/lib/lv2
}

# Writes to $1/make.lua the ardour7-lua script that makes the session $1/sess with one MIDI
# track holding the plug-in and saves it; the Lua lines $2 run before the save, with the
# plug-in's info in `info` and the plug-in in `plugin`.
ardour_lv2_write_session_script() {
    cat >"$1/make.lua" <<LUA
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session("$1/sess", "sess", 48000), "no session")
local info = ARDOUR.LuaAPI.new_plugin_info("urn:zorvelt:plugin", ARDOUR.PluginType.LV2)
assert(not info:isnil(), "Ardour did not find urn:zorvelt:plugin")
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, info, nil, nil, 1, "Zorvelt",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
assert(tracks:size() == 1, "no track")
local plugin = tracks:front():nth_plugin(0):to_insert():plugin(0)
assert(not plugin:isnil(), "the track holds no plug-in")
${2:-}
Session:save_state("", false, false, false, false, false)
close_session()
LUA
}

# Writes $1/zorvelt_state.py, Python helpers for the plug-in's saved state in an Ardour
# session: state_file(session folder) is the state.ttl Ardour wrote for it; read_program and
# write_program read and replace the program chunk in that text, read_file_key and set_file
# the file key; values, path and with_state take a program chunk apart and put it together.
ardour_lv2_python_helpers() {
    cat >"$1/zorvelt_state.py" <<'PY'
import base64, glob, os, re, struct

PROGRAM = '<urn:zorvelt:plugin#program>'
FILE = '<urn:zorvelt:plugin#file>'

def state_file(session_dir):
    text = open(os.path.join(session_dir, 'sess.ardour')).read()
    processor = re.search(r'<Processor id="(\d+)" name="Zorvelt"[^>]*type="lv2"', text).group(1)
    folder = re.search(r'state-dir="([^"]*)"', text[text.index('<Processor id="%s"' % processor):]).group(1)
    return os.path.join(session_dir, 'plugins', processor, folder, 'state.ttl')

def read_program(text):
    match = re.search(re.escape(PROGRAM) + r'\s*"""([^"]*)"""|' + re.escape(PROGRAM) + r'\s*"([^"]*)"', text)
    return base64.b64decode(''.join((match.group(1) or match.group(2)).split()))

def write_program(text, chunk):
    encoded = base64.b64encode(chunk).decode()
    pattern = re.escape(PROGRAM) + r'\s*("""[^"]*"""|"[^"]*")'
    return re.sub(pattern, lambda m: PROGRAM + ' "%s"' % encoded, text, count=1)

def read_file_key(text):
    match = re.search(re.escape(FILE) + r'\s*<([^>]*)>', text)
    return match.group(1) if match else None

def set_file(text, uri):
    if FILE in text:
        return re.sub(re.escape(FILE) + r'\s*<[^>]*>', FILE + ' <%s>' % uri, text, count=1)
    return text.replace(PROGRAM, FILE + ' <%s> ;\n\t\t%s' % (uri, PROGRAM), 1)

def values(chunk):
    return list(struct.unpack('<71d', chunk[8:8 + 568]))

def path(chunk):
    n = struct.unpack('<i', chunk[576:580])[0]
    return chunk[580:580 + n].decode()

def with_state(chunk, values_, path_):
    n = struct.unpack('<i', chunk[576:580])[0]
    envelope = chunk[580 + n:]
    encoded = path_.encode()
    return chunk[:8] + struct.pack('<71d', *values_) + struct.pack('<i', len(encoded)) + encoded + envelope
PY
}
