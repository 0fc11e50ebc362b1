#!/usr/bin/env bash
# The Windows release ZIP holds unpacker.exe, repacker.exe, the Windows README and the licence
# (both with CR LF line ends), and nothing else; the programs import no DLL beyond the system's; the unpacked
# unpacker.exe runs.
#   package_zip_windows_test.sh BUILD_DIRECTORY OBJDUMP WINE_RUN
set -euo pipefail
build=$1 objdump=$2 wine_run=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$build" && cpack -G ZIP -B "$work" >/dev/null)
zip=$(ls "$work"/*.zip)
top=$(basename "$zip" .zip)
expected=$(printf '%s\n' "$top/LICENSE.txt" "$top/README.txt" "$top/repacker.exe" "$top/unpacker.exe")
listed=$(unzip -Z1 "$zip" | grep -v '/$' | sort)
if [ "$listed" != "$expected" ]; then
  echo "the ZIP holds:"; echo "$listed"; echo "expected:"; echo "$expected"; exit 1
fi
unzip -q "$zip" -d "$work/unzipped"
readme="$work/unzipped/$top/README.txt"
lines=$(wc -l < "$readme")
crlf=$(grep -c $'\r$' "$readme" || true)
[ "$lines" -gt 0 ] && [ "$crlf" -eq "$lines" ] || { echo "README.txt: $crlf of $lines lines end in CR LF"; exit 1; }
grep -q 'repacker --help' "$readme" || { echo "README.txt is not the Windows README"; exit 1; }
licence="$work/unzipped/$top/LICENSE.txt"
grep -q $'^MIT License\r$' "$licence" || { echo "LICENSE.txt is not the licence with CR LF line ends"; exit 1; }
for program in unpacker repacker; do
  dlls=$("$objdump" -p "$work/unzipped/$top/$program.exe" | sed -n 's/^[[:space:]]*DLL Name: //p' | sort -u)
  for dll in $dlls; do
    case "${dll,,}" in
      kernel32.dll|msvcrt.dll|advapi32.dll|user32.dll|ntdll.dll|api-ms-win-*) ;;
      *) echo "$program.exe needs $dll"; exit 1 ;;
    esac
  done
done
# No archive in the current directory: the usage text, CR LF line ends, exit code 1.
cd "$work"
code=0
out=$("$wine_run" "$work/unzipped/$top/unpacker.exe") || code=$?
[ "$code" -eq 1 ] || { echo "unpacker.exe from the ZIP exited $code"; exit 1; }
printf '%s' "$out" | grep -q $'Kavlen II Unpack Utility\r$' || { echo "no usage text with CR LF: $out"; exit 1; }
echo "the ZIP holds $(echo "$expected" | tr '\n' ' ')and its programs run"
