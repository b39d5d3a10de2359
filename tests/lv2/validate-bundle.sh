#!/bin/bash
# The bundle's Turtle against LV2's own schemas (lv2_validate, Debian's
# lv2-dev): no error; and a copy with one planted error must be reported, so the check
# can fail.
#
#   validate-bundle.sh <Zorvelt.lv2 folder> <scratch folder>
set -euo pipefail
bundle=$1
scratch=$2
command -v lv2_validate >/dev/null || { echo "validate-bundle: lv2_validate is missing (apt-get install lv2-dev sordi)"; exit 1; }

count_errors() {
    local out
    out=$(lv2_validate "$1/manifest.ttl" "$1/Zorvelt.ttl" "$1/presets.ttl" 2>&1) || true
    echo "$out" | grep -E '^error' >&2 || true
    echo "$out" | sed -n 's/^Found \([0-9]*\) errors.*/\1/p'
}

errors=$(count_errors "$bundle")
echo "bundle: ${errors:-?} errors"
[ "$errors" = 0 ] || { echo "validate-bundle: the bundle's Turtle has errors"; exit 1; }

rm -rf "$scratch" && mkdir -p "$scratch"
cp "$bundle"/*.ttl "$scratch/"
# A port index that is not an integer.
sed -i '0,/lv2:index 5 ;/s//lv2:index "five" ;/' "$scratch/Zorvelt.ttl"
grep -q 'lv2:index "five"' "$scratch/Zorvelt.ttl" || { echo "validate-bundle: could not plant the error"; exit 1; }
planted=$(count_errors "$scratch" 2>/dev/null)
echo "copy with a planted error: ${planted:-?} errors"
[ -n "$planted" ] && [ "$planted" -gt 0 ] || { echo "validate-bundle: the planted error was not reported"; exit 1; }
echo "validate-bundle: passed"
