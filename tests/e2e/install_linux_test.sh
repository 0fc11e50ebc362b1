#!/usr/bin/env bash
# cmake --install into a scratch prefix gives both programs and both manual pages, compressed.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for program in unpacker repacker; do
  test -x "$prefix/bin/$program" || { echo "missing bin/$program"; exit 1; }
  page="$prefix/share/man/man1/$program.1.gz"
  test -f "$page" || { echo "missing share/man/man1/$program.1.gz"; exit 1; }
  gzip -t "$page" || { echo "$page is no gzip file"; exit 1; }
  if command -v man >/dev/null && command -v nroff >/dev/null; then
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "EXIT STATUS" || { echo "man -l $page shows no EXIT STATUS"; exit 1; }
  fi
done
# The installed unpacker runs: no archive gives the usage text and exit code 1.
cd "$prefix"
code=0
"$prefix/bin/unpacker" >/dev/null || code=$?
test "$code" -eq 1 || { echo "installed unpacker exited $code"; exit 1; }
echo "installed both programs and both manual pages"
