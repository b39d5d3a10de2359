#!/usr/bin/env bash
# Checks what a Linux host sees of the plug-in: a shared object that needs no
# library but the C library's own (libc, libm, libpthread, libdl, the dynamic
# loader) and, for the editor window, libX11 and libXext, and whose dynamic
# symbol table defines exactly the entry points (the VST 2 ones unless --exports names
# others).
#
#   check-linux-so.sh [--exports "NAME ..."] <readelf> <Zorvelt.so> [<extra allowed NEEDED regex>]
#
# The extra pattern admits the sanitizer run-times of a sanitizer build.
set -euo pipefail
exports="VSTPluginMain main"
if [ "${1:-}" = --exports ]; then
  exports=$2
  shift 2
fi
readelf=$1
so=$2
extra=${3:-}

fail=0
report() { echo "FAIL: $*"; fail=1; }

type=$("$readelf" -h "$so" | sed -n 's/^ *Type: *\([A-Z]*\).*/\1/p')
[ "$type" = DYN ] || report "ELF type is '$type', expected DYN (a shared object)"

allowed='^(libc\.so\.6|libm\.so\.6|libpthread\.so\.0|libdl\.so\.2|ld-linux[-a-z0-9_]*\.so\.[0-9]+|libX11\.so\.6|libXext\.so\.6)$'
needed=$("$readelf" -d "$so" | sed -n 's/.*(NEEDED).*\[\(.*\)\].*/\1/p')
while read -r name; do
  [ -n "$name" ] || continue
  if [[ $name =~ $allowed ]] || { [ -n "$extra" ] && [[ $name =~ $extra ]]; }; then continue; fi
  report "needs $name, which a host's machine need not have"
done <<<"$needed"

# Defined entries of the dynamic symbol table (columns: Num Value Size Type
# Bind Vis Ndx Name), without version suffixes, sorted.
defined=$("$readelf" --dyn-syms -W "$so" |
  awk '$1 ~ /^[0-9]+:$/ && $7 != "UND" && $8 != "" { sub(/@.*/, "", $8); print $8 }' | sort)
want=$(tr ' ' '\n' <<<"$exports" | sort)
if [ "$defined" != "$want" ]; then
  report "defines [$(tr '\n' ' ' <<<"$defined")], expected [$(tr '\n' ' ' <<<"$want")]"
fi

echo "$so: needs $(tr '\n' ' ' <<<"$needed"); defines $(tr '\n' ' ' <<<"$defined")"
exit $fail
