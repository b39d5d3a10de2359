#!/usr/bin/env bash
# Writes the starting seeds for fuzz_audio_file: a few frames of every encoding
# the reader accepts, in the headers sox writes, each behind the byte that picks
# the engine rate (0: 8 kHz, the files' own rate; 1: 44.1 kHz; 5: 384 kHz, a
# ratio whose steps bound their output). The committed corpus in tests/fuzz/corpus
# grew from these; see README.md.
set -euo pipefail
out=${1:?usage: make-seeds.sh <folder>}
mkdir -p "$out"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
seed() {
  local name=$1 channels=$2
  shift 2
  sox -R -D -V1 -r 8000 -c "$channels" -n "$@" "$scratch/$name" synth 0.001 whitenoise sine 1000 square 300
  for rate in 0 1 5; do
    { printf "\\x0$rate"; cat "$scratch/$name"; } > "$out/rate$rate-$name"
  done
}
seed wav-u8.wav 1 -t wav -e unsigned -b 8
seed wav-s16.wav 2 -t wav -e signed -b 16
seed wav-s16-ext.wav 3 -t wav -e signed -b 16
seed wav-s24-ext.wav 1 -t wav -e signed -b 24
seed wav-s24.wav 2 -t wavpcm -e signed -b 24
seed wav-s32-ext.wav 2 -t wav -e signed -b 32
seed wav-f32.wav 1 -t wav -e floating-point -b 32
seed wav-f64.wav 2 -t wav -e floating-point -b 64
seed aiff-s8.aiff 2 -t aiff -e signed -b 8
seed aiff-s16.aiff 1 -t aiff -e signed -b 16
seed aiff-s24.aiff 3 -t aiff -e signed -b 24
seed aiff-s32.aiff 2 -t aiff -e signed -b 32
