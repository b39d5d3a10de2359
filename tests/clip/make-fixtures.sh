#!/usr/bin/env bash
# Writes the audio fixtures of the clip tests with sox into the folder given,
# and next to each one the samples sox itself decodes from it (<name>.f64:
# raw doubles in the machine's byte order, frames interleaved). The reader is
# checked against these, so every expected value comes from sox, not from us.
set -euo pipefail
out=${1:?usage: make-fixtures.sh <folder>}
mkdir -p "$out"

# fixture <name> <seconds> <rate> <channels> <sox output options...>: channel 0
# white noise over the whole range, channel 1 a sine, channel 2 a square wave
# at full scale. The rate goes on the generator, so sox does not resample.
fixture() {
  local name=$1 seconds=$2 rate=$3 channels=$4
  shift 4
  sox -R -D -V1 -r "$rate" -c "$channels" -n "$@" "$out/$name" synth "$seconds" whitenoise sine 1000 square 300
  sox -D -V1 "$out/$name" -t f64 "$out/$name.f64"
}

# One of every encoding the reader accepts, in the headers sox writes:
# "-t wav" writes WAVE_FORMAT_EXTENSIBLE for 24/32-bit integers and for more
# than two channels, "-t wavpcm" the plain PCM format; floats always get tag 3.
fixture wav-u8-mono.wav 0.05 44100 1 -t wav -e unsigned -b 8
fixture wav-u8-stereo.wav 0.05 22050 2 -t wav -e unsigned -b 8
fixture wav-s16-mono.wav 0.05 44100 1 -t wav -e signed -b 16
fixture wav-s16-stereo.wav 0.05 48000 2 -t wav -e signed -b 16
fixture wav-s16-3ch.wav 0.05 48000 3 -t wav -e signed -b 16
fixture wav-s16-3ch-plain.wav 0.05 44100 3 -t wavpcm -e signed -b 16
fixture wav-s24-mono.wav 0.05 96000 1 -t wav -e signed -b 24
fixture wav-s24-stereo-plain.wav 0.05 44100 2 -t wavpcm -e signed -b 24
fixture wav-s32-stereo.wav 0.05 48000 2 -t wav -e signed -b 32
fixture wav-s32-mono-plain.wav 0.05 44100 1 -t wavpcm -e signed -b 32
fixture wav-f32-mono.wav 0.05 44100 1 -t wav -e floating-point -b 32
fixture wav-f32-3ch.wav 0.05 48000 3 -t wav -e floating-point -b 32
fixture wav-f64-stereo.wav 0.05 44100 2 -t wav -e floating-point -b 64
fixture wav-f64-3ch.wav 0.05 88200 3 -t wav -e floating-point -b 64
# An even sample count: for an odd one sox writes a pad byte that its FORM size
# leaves out, and such files fail the exact FORM size rule.
fixture aiff-s8-mono.aiff 0.1 44100 1 -t aiff -e signed -b 8
fixture aiff-s16-stereo.aiff 0.05 48000 2 -t aiff -e signed -b 16
fixture aiff-s24-3ch.aiff 0.05 44100 3 -t aiff -e signed -b 24
fixture aiff-s32-mono.aiff 0.05 22050 1 -t aiff -e signed -b 32

# Whole seconds for the import: 48000 frames at 48 kHz, 44100 at 44.1 kHz.
fixture load-s16-stereo-48k.wav 1 48000 2 -t wav -e signed -b 16
fixture load-s16-stereo-44k.wav 1 44100 2 -t wav -e signed -b 16
fixture load-s16-mono-44k.wav 0.5 44100 1 -t wav -e signed -b 16
fixture load-s24-3ch-48k.wav 0.5 48000 3 -t wav -e signed -b 24
fixture load-s24-3ch-44k.aiff 0.5 44100 3 -t aiff -e signed -b 24
touch "$out/complete"
