#!/usr/bin/env bash
# Checks what a Windows host sees of the plug-in DLL: its format, exactly the
# entry points under undecorated names (the VST 2 ones unless --exports names others), and
# imports from system DLLs only (the compiler run-time and the libraries are linked in
# statically).
#
#   check-windows-dll.sh [--exports "NAME ..."] <objdump> <Zorvelt.dll> <pei-i386|pei-x86-64>
set -euo pipefail
want_names="VSTPluginMain main"
if [ "${1:-}" = --exports ]; then
  want_names=$2
  shift 2
fi
objdump=$1
dll=$2
want_format=$3

fail=0
report() { echo "FAIL: $*"; fail=1; }

dump=$("$objdump" -p "$dll")

format=$(sed -n 's/.*file format \([^ ]*\).*/\1/p' <<<"$dump" | head -n 1)
[ "$format" = "$want_format" ] || report "file format is '$format', expected '$want_format'"
sed -n '/^Characteristics/,/^$/p' <<<"$dump" | grep -qw DLL || report "the image is not marked as a DLL"

# Names of the export name table, sorted.
exports=$(awk '/^\[Ordinal\/Name Pointer\] Table/ { on = 1; next }
               on && /^[ \t]*\[ *[0-9]+\]/ { sub(/^[ \t]*\[ *[0-9]+\][ \t]*/, ""); print; next }
               on { on = 0 }' <<<"$dump" | sort)
want_exports=$(tr ' ' '\n' <<<"$want_names" | sort)
if [ "$exports" != "$want_exports" ]; then
  report "exports are [$(tr '\n' ' ' <<<"$exports")], expected [$(tr '\n' ' ' <<<"$want_exports")]"
fi

# System DLLs a plug-in may import; anything else would have to ship beside it.
allowed='^(kernel32|user32|gdi32|advapi32|shell32|comdlg32|comctl32|ole32|oleaut32|shlwapi|winmm|msimg32|uxtheme|imm32|version|msvcrt|ucrtbase|api-ms-win-[a-z0-9-]+)\.dll$'
imports=$(sed -n 's/^[ \t]*DLL Name: *//p' <<<"$dump")
if [ -z "$imports" ]; then
  report "no import table"
fi
while read -r name; do
  [ -n "$name" ] || continue
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
  [[ $lower =~ $allowed ]] || report "imports $name, which is not a system DLL"
done <<<"$imports"

echo "$dll: $format; exports: $(tr '\n' ' ' <<<"$exports"); imports: $(tr '\n' ' ' <<<"$imports")"
exit $fail
