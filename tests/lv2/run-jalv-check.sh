#!/bin/bash
# Optional check in a real LV2 host: jalv (console) runs the bundle headlessly on JACK's
# dummy driver, on a JACK server of the check's own:
#   1. jalv loads a saved state (as `jalv -l` reads one jalv saved): the program chunk and
#      the clip's path as the state's file, a path relative to the state's folder;
#   2. jack_midiseq plays a loop of notes into the plug-in's event input;
#   3. once the clip is loaded, Play is pressed through jalv's console ("Play = 1");
#   4. jack_rec records three seconds of the plug-in's outputs: not silent, and every
#      sample a number below full scale.
# Exits 77 (skipped) when jackd, jalv or the JACK example clients are missing
# (apt-get install jackd2 jalv). Everything lives in a temporary folder.
#
# Usage: tests/lv2/run-jalv-check.sh [folder holding Zorvelt.lv2]   (default: build/release/lv2)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
lv2_dir=$(realpath "${1:-$here/../../build/release/lv2}")
for tool in jackd jalv jack_midiseq jack_rec jack_connect jack_lsp python3; do
    command -v "$tool" >/dev/null || { echo "run-jalv-check: $tool is missing (apt-get install jackd2 jalv)"; exit 77; }
done
[ -f "$lv2_dir/Zorvelt.lv2/Zorvelt.so" ] || { echo "run-jalv-check: no bundle in $lv2_dir"; exit 1; }
# A sanitizer build's plug-in needs its run-time loaded first, which jalv does not do.
if LC_ALL=C readelf -d "$lv2_dir/Zorvelt.lv2/Zorvelt.so" 2>/dev/null | grep -q -E 'lib(asan|tsan|ubsan)\.so'; then
    echo "run-jalv-check: a sanitizer build's bundle loads only into an instrumented host"
    exit 77
fi

work=$(mktemp -d /tmp/zorvelt-jalv.XXXXXX)
pids=()
cleanup() {
    exec 3>&- 2>/dev/null || true
    # The clients first, the server last: a server that loses its clients to it quits at once.
    local i
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill "${pids[i]}" 2>/dev/null || true
        wait "${pids[i]}" 2>/dev/null || true
    done
    rm -rf "$work"
}
trap cleanup EXIT

# A server of our own: other checks and users on the machine keep theirs.
export JACK_DEFAULT_SERVER=zorvelt-jalv-$$ JACK_NO_START_SERVER=1 LV2_PATH=$lv2_dir
jackd --no-realtime -n "$JACK_DEFAULT_SERVER" -d dummy -r 44100 -p 1024 >"$work/jackd.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
jack_lsp >/dev/null 2>&1 || { cat "$work/jackd.log"; echo "run-jalv-check: jackd did not start"; exit 1; }

echo "== state with a clip"
mkdir -p "$work/state"
python3 - "$lv2_dir/Zorvelt.lv2/presets.ttl" "$work/state" <<'EOF'
import base64, math, re, struct, sys, wave
presets, state = sys.argv[1], sys.argv[2]
# The default program, as the bundle's first preset holds it.
text = open(presets).read()
chunk = bytearray(base64.b64decode(re.search(r'plugin#program> "([^"]*)"', text).group(1)))
assert chunk[:4] == b'tffp', 'the preset holds no program chunk'
values = list(struct.unpack('<71d', chunk[8:8 + 568]))
values[11], values[12] = 0.0, 1.0  # the whole clip as the region
length = struct.unpack('<i', chunk[576:580])[0]
envelope = chunk[580 + length:]
# The chunk names a file that is not there: the state's file key must replace it.
path = b'/nonexistent/zorvelt-jalv-check.wav'
chunk = chunk[:8] + struct.pack('<71d', *values) + struct.pack('<i', len(path)) + path + envelope
# Two seconds of a 440 Hz tone at half scale.
with wave.open(state + '/clip.wav', 'wb') as out:
    out.setnchannels(2)
    out.setsampwidth(2)
    out.setframerate(44100)
    frames = bytearray()
    for n in range(88200):
        s = int(16383 * math.sin(2 * math.pi * 440 * n / 44100))
        frames += struct.pack('<hh', s, s)
    out.writeframes(bytes(frames))
prefixes = '''@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
'''
open(state + '/manifest.ttl', 'w').write(prefixes + '''
<state.ttl> a pset:Preset ; lv2:appliesTo <urn:zorvelt:plugin> ; rdfs:seeAlso <state.ttl> .
''')
open(state + '/state.ttl', 'w').write(prefixes + '''
<> a pset:Preset ;
    lv2:appliesTo <urn:zorvelt:plugin> ;
    state:state [
        <urn:zorvelt:plugin#program> "%s"^^xsd:base64Binary ;
        <urn:zorvelt:plugin#file> <clip.wav>
    ] .
''' % base64.b64encode(bytes(chunk)).decode())
EOF

echo "== jalv"
mkfifo "$work/commands"
jalv -n zorvelt -x -l "$work/state" urn:zorvelt:plugin <"$work/commands" >"$work/jalv.log" 2>&1 &
pids+=($!)
exec 3>"$work/commands"
for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -q '^zorvelt:out_l$' && break; sleep 0.1; done
jack_lsp 2>/dev/null | grep -q '^zorvelt:out_l$' || { cat "$work/jalv.log"; echo "run-jalv-check: jalv did not start"; exit 1; }
jack_lsp | grep '^zorvelt:'

echo "== MIDI from jack_midiseq"
jack_midiseq seq 44100 0 60 22050 22050 64 11025 >"$work/midiseq.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do jack_lsp 2>/dev/null | grep -q '^seq:' && break; sleep 0.1; done
seq_out=$(jack_lsp 2>/dev/null | grep '^seq:' | head -1)
jack_connect "$seq_out" zorvelt:events_in
jack_lsp -c zorvelt:events_in | sed 's/^/  /'

# The two-second clip loads and is analysed in about 60 process calls of 1024 samples.
sleep 2
echo "Play = 1" >&3

echo "== recording"
jack_rec -f "$work/out.wav" -d 3 zorvelt:out_l zorvelt:out_r >"$work/rec.log" 2>&1 ||
    { cat "$work/rec.log"; echo "run-jalv-check: jack_rec failed"; exit 1; }
exec 3>&-
python3 - "$work/out.wav" <<'EOF'
import math, struct, sys, wave
with wave.open(sys.argv[1], 'rb') as f:
    channels, width, rate, frames = f.getnchannels(), f.getsampwidth(), f.getframerate(), f.getnframes()
    data = f.readframes(frames)
assert channels == 2 and rate == 44100, 'recorded %d channels at %d Hz' % (channels, rate)
formats = {2: 'h', 4: 'i'}
assert width in formats, 'sample width %d' % width
samples = struct.unpack('<%d%s' % (len(data) // width, formats[width]), data)
scale = float(1 << (8 * width - 1))
values = [s / scale for s in samples]
peak = max(abs(v) for v in values)
rms = math.sqrt(sum(v * v for v in values) / len(values))
print('recorded %.2f s: peak %.3f, rms %.3f' % (frames / rate, peak, rms))
assert frames >= 2 * rate, 'less than two seconds recorded'
assert all(math.isfinite(v) for v in values)
assert 0.05 < peak < 1.0, 'peak %g: silent or at full scale' % peak
print('run-jalv-check: passed')
EOF
