#!/usr/bin/env bash
# Guards the Windows plug-in binary: a stripped x86-64 DLL that imports only DLLs every Windows
# has (no MinGW runtime DLLs), exports exactly the given names (by default the VST3 module's
# GetPluginFactory, InitDll and ExitDll), and carries the editor's seven bitmaps (each as a
# packed strip and its half-size frames) and its TTF font as resources under the names it
# looks up.
# Usage: check-module-binary.sh OBJDUMP MODULE [EXPORT...]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 OBJDUMP MODULE [EXPORT...]" >&2; exit 2; }
objdump=$1 module=$2
shift 2

system_dlls=" kernel32.dll msvcrt.dll user32.dll gdi32.dll advapi32.dll shell32.dll ole32.dll
  oleaut32.dll comdlg32.dll opengl32.dll winmm.dll dwmapi.dll shlwapi.dll imm32.dll uxtheme.dll
  version.dll "
wanted_exports="ExitDll GetPluginFactory InitDll"
[ $# -gt 0 ] && wanted_exports=$(printf '%s\n' "$@" | sort | tr '\n' ' ' | sed 's/ $//')

headers=$("$objdump" -p "$module")
failed=0
fail() { echo "FAIL: $*"; failed=1; }

grep -q 'file format pei-x86-64' <<<"$headers" || fail "not a 64-bit PE image"
sed -n '/^Characteristics/,/^$/p' <<<"$headers" | grep -qx $'\tDLL' || fail "not marked as a DLL"

imports=$(sed -n 's/^\tDLL Name: //p' <<<"$headers" | sort -u)
echo "imports: $(echo $imports)"
for dll in $imports; do
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$dll")
  [[ "$system_dlls" == *[[:space:]]"$lower"[[:space:]]* ]] || fail "imports $dll, not a Windows system DLL"
done

exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/s/^\t\[ *[0-9]*\] //p' <<<"$headers" | sort)
echo "exports: $(echo $exports)"
[ "$(echo $exports)" = "$wanted_exports" ] || fail "exports must be exactly: $wanted_exports"

"$objdump" -t "$module" | grep -q '^no symbols' || fail "symbol table not stripped"

# The resource directory as objdump prints it: type entries indented three spaces, their names
# five; each listed as TYPE/NAME.
wanted_resources=$(for strip in BG KNOB NEEDLE OFF OVER SCREW SWITCH; do
  echo "PIX/$strip@2X.PIX"
  echo "PIX/$strip@2X.HALF.PIX"
done | cat - <(echo TTF/ROBOTO-REGULAR.TTF) | sort)
resources=$(awk '
  /^[0-9a-f]+   Entry: name: /   { sub(/, Value.*/, ""); sub(/.*\]: /, ""); type = $0 }
  /^[0-9a-f]+     Entry: name: / { sub(/, Value.*/, ""); sub(/.*\]: /, ""); print type "/" $0 }
' <<<"$headers" | sort)
echo "resources: $(echo $resources)"
[ "$(echo $resources)" = "$(echo $wanted_resources)" ] || fail "resources must be exactly: $(echo $wanted_resources)"

exit $failed
