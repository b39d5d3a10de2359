#!/usr/bin/env bash
# Renders the same 30-second stereo file 8 times slower with `zorvelt render`, with
# Rubber Band (its default R2 engine and its R3 engine, -3) and with sox's tempo
# effect, and prints the CPU time (user + system, all threads) each one takes per
# second of output, and each one's ratio to zorvelt's.
#
#   bash bench/compare-tools.sh            # after: cmake --workflow --preset release
#   ZORVELT=path/to/zorvelt RUNS=3 bash bench/compare-tools.sh
#
# RUNS (default 1) repeats every render and keeps its fastest run. rubberband-cli is
# installed with apt when missing; nothing else needs it, so install-deps.sh leaves it out.
set -euo pipefail
cd "$(dirname "$0")/.."

zorvelt=${ZORVELT:-build/release/bin/zorvelt}
runs=${RUNS:-1}
factor=8
if [ ! -x "$zorvelt" ]; then
  echo "compare-tools: $zorvelt not found; build it first: cmake --workflow --preset release" >&2
  exit 1
fi
if ! command -v rubberband >/dev/null 2>&1; then
  SUDO=""
  if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
  echo "compare-tools: installing rubberband-cli" >&2
  $SUDO apt-get install -y -qq --no-install-recommends rubberband-cli >/dev/null
fi
for tool in sox soxi /usr/bin/time; do
  command -v "$tool" >/dev/null 2>&1 || { echo "compare-tools: $tool is missing" >&2; exit 1; }
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The input: the demo clip (plucked notes, a pad and noise hits, stereo) repeated to 30 s.
sox -R resources/demo.wav -b 16 "$tmp/input.wav" repeat 6 trim 0 30
input_seconds=$(soxi -D "$tmp/input.wav")

# cpu_seconds NAME COMMAND...: the fastest of $runs runs, user + system seconds.
cpu_seconds() {
  local name=$1 best="" t
  shift
  for ((i = 0; i < runs; i++)); do
    /usr/bin/time -f "%U %S" -o "$tmp/time" "$@" >/dev/null 2>"$tmp/stderr" ||
      { echo "compare-tools: $name failed:" >&2; cat "$tmp/stderr" >&2; exit 1; }
    t=$(awk '{printf "%.3f", $1 + $2}' "$tmp/time")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN{exit !(a < b)}'; then best=$t; fi
  done
  echo "$best"
}

names=("zorvelt render" "rubberband R2 (default)" "rubberband R3 (-3)" "sox tempo")
outputs=("$tmp/zorvelt.wav" "$tmp/rb2.wav" "$tmp/rb3.wav" "$tmp/sox.wav")
cpu=()
cpu+=("$(cpu_seconds "${names[0]}" "$zorvelt" render "$tmp/input.wav" --slowdown $factor -o "${outputs[0]}")")
cpu+=("$(cpu_seconds "${names[1]}" rubberband -t $factor "$tmp/input.wav" "${outputs[1]}")")
cpu+=("$(cpu_seconds "${names[2]}" rubberband -3 -t $factor "$tmp/input.wav" "${outputs[2]}")")
cpu+=("$(cpu_seconds "${names[3]}" sox "$tmp/input.wav" "${outputs[3]}" tempo "$(awk -v f=$factor 'BEGIN{print 1 / f}')")")

echo
printf "Input: %.1f s stereo 44.1 kHz, rendered %dx slower; CPU = user + system, all threads%s\n" \
  "$input_seconds" "$factor" "$([ "$runs" -gt 1 ] && echo ", fastest of $runs runs")"
echo
printf "| %-24s | %12s | %12s | %20s | %12s |\n" "tool" "CPU s" "output s" "CPU s per output s" "vs zorvelt"
printf "|%s|%s|%s|%s|%s|\n" "--------------------------" "--------------" "--------------" "----------------------" "--------------"
zorvelt_rate=""
for k in 0 1 2 3; do
  out_seconds=$(soxi -D "${outputs[$k]}")
  rate=$(awk -v c="${cpu[$k]}" -v o="$out_seconds" 'BEGIN{printf "%.5f", c / o}')
  [ -z "$zorvelt_rate" ] && zorvelt_rate=$rate
  ratio=$(awk -v r="$rate" -v z="$zorvelt_rate" 'BEGIN{ if (z > 0) printf "%.2fx", r / z; else print "-" }')
  printf "| %-24s | %12.3f | %12.1f | %20.5f | %12s |\n" "${names[$k]}" "${cpu[$k]}" "$out_seconds" "$rate" "$ratio"
done
