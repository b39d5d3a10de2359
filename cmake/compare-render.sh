#!/usr/bin/env bash
# Renders one scenario with the Linux build (zorvelt + Zorvelt.so) and with the
# Windows build under wine (zorvelt.exe + Zorvelt.dll), both at the plug-in's
# full double precision, and checks that the two outputs agree sample by
# sample within a tolerance.
#
#   compare-render.sh <linux zorvelt> <work dir> <tolerance> <wine runner...> -- <zorvelt.exe> -- <render options...>
#
# Exits 77 (a skipped test) when the Linux build is not there.
set -euo pipefail

linux_zorvelt=$1
work=$2
tolerance=$3
shift 3
runner=()
while [ "$1" != -- ]; do runner+=("$1"); shift; done
shift
windows_zorvelt=$1
shift
[ "$1" = -- ] && shift

if [ ! -x "$linux_zorvelt" ]; then
  echo "no Linux build of zorvelt at $linux_zorvelt (cmake --workflow --preset release): nothing to compare with"
  exit 77
fi

mkdir -p "$work"
linux_out=$work/linux.wav
windows_out=$work/windows.wav
rm -f "$linux_out" "$windows_out"

"$linux_zorvelt" render "$@" --double -o "$linux_out" </dev/null >"$work/linux.log" 2>&1 ||
  { cat "$work/linux.log"; echo "FAIL: the Linux render failed"; exit 1; }
"${runner[@]}" "$windows_zorvelt" render "$@" --double -o "$windows_out" </dev/null >"$work/windows.log" 2>&1 ||
  { cat "$work/windows.log"; echo "FAIL: the Windows render failed"; exit 1; }

# Offset and length of the samples: the "data" chunk of the RIFF file.
data_chunk() {
  local file=$1 pos=12 total id size
  total=$(stat -c %s "$file")
  while [ $((pos + 8)) -le "$total" ]; do
    id=$(dd if="$file" bs=1 skip=$pos count=4 2>/dev/null)
    size=$(od -A n -t u4 -j $((pos + 4)) -N 4 "$file" | tr -d ' ')
    if [ "$id" = data ]; then
      echo "$((pos + 8)) $size"
      return
    fi
    pos=$((pos + 8 + size + (size & 1)))
  done
  echo "FAIL: $file has no data chunk" >&2
  return 1
}

samples() {
  local offset size
  read -r offset size < <(data_chunk "$1")
  od -A n -v -t f8 -j "$offset" -N "$size" "$1" | tr -s ' \t' '\n\n' | sed '/^$/d'
}

samples "$linux_out" >"$work/linux.txt"
samples "$windows_out" >"$work/windows.txt"

awk -v tolerance="$tolerance" '
  function abs(x) { return x < 0 ? -x : x }
  NR == FNR { a[FNR] = $1; n = FNR; next }
  {
    m = FNR
    if (FNR > n) next
    d = abs($1 - a[FNR])
    if (d > worst) { worst = d; at = FNR }
    if (abs(a[FNR]) > peak) peak = abs(a[FNR])
  }
  END {
    if (m != n) { printf "FAIL: %d samples on Linux, %d on Windows\n", n, m; exit 1 }
    # Two silent renders would agree without showing anything.
    if (peak < 1e-3) { printf "FAIL: the render is silent (peak %g)\n", peak; exit 1 }
    printf "%d samples, peak %.6f, largest difference %.3g (sample %d)\n", n, peak, worst, at
    if (worst > tolerance) { printf "FAIL: difference above %g\n", tolerance; exit 1 }
  }' "$work/linux.txt" "$work/windows.txt"
