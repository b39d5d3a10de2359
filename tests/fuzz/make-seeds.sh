#!/usr/bin/env bash
# Writes a small seed corpus for fuzz_audio_file: a few frames of every
# encoding the reader accepts, in the headers sox writes.
set -euo pipefail
out=${1:?usage: make-seeds.sh <folder>}
mkdir -p "$out"
seed() {
  local name=$1 channels=$2
  shift 2
  sox -R -D -V1 -r 8000 -c "$channels" -n "$@" "$out/$name" synth 0.001 whitenoise sine 1000 square 300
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
