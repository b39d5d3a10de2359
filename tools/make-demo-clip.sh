#!/usr/bin/env bash
# Writes resources/demo.wav: a short stereo phrase of plucked notes over a soft
# pad, with a few percussive noise hits as transients. Deterministic: sox's
# synth effects with fixed seeds, so the file is the same on every run.
set -euo pipefail
cd "$(dirname "$0")/.."
out=resources/demo.wav
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rate=44100

# Arpeggio: A minor to F major, each note 0.375 s apart, ringing for 1.5 s.
notes=(A3 C4 E4 A4 F3 A3 C4 F4)
i=0
for n in "${notes[@]}"; do
  start=$(echo "$i * 0.375" | bc -l)
  sox -R -n -r $rate -c 1 "$tmp/note$i.wav" synth 1.5 pluck "$n" fade 0 1.5 1.2 \
      pad "$start" gain -9
  i=$((i + 1))
done
# Pad: a low-passed saw, fading in and out.
sox -R -n -r $rate -c 1 "$tmp/pad.wav" synth 4.5 sawtooth A2 \
    lowpass 900 fade 0.8 4.5 1.2 gain -22
# Noise hits on the beats (transients for the contour).
for k in 0 1 2 3; do
  start=$(echo "$k * 0.75 + 0.01" | bc -l)
  sox -R -n -r $rate -c 1 "$tmp/hit$k.wav" synth 0.09 noise gain -12 highpass 2500 fade 0 0.09 0.08 \
      pad "$start" gain -4
done
sox -R -m "$tmp"/note*.wav "$tmp/pad.wav" "$tmp"/hit*.wav "$tmp/mono.wav"
# Stereo: the left channel as it is, the right slightly delayed and tilted.
sox -R "$tmp/mono.wav" "$tmp/right.wav" delay 0.012 treble -3
sox -R -M "$tmp/mono.wav" "$tmp/right.wav" -b 16 "$tmp/stereo.wav" trim 0 4.5 norm -3
sox -R "$tmp/stereo.wav" -t wavpcm -b 16 "$out"
echo "wrote $out"
