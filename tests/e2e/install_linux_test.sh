#!/usr/bin/env bash
# cmake --install into a scratch prefix gives both programs, both manual pages (compressed), the
# licence as Debian's machine-readable copyright file and the changelog. With "lint" (a hardened,
# optimised build) and where lintian is there, the .deb of the same build shows it no error and
# no warning.
#   install_linux_test.sh BUILD_DIRECTORY [lint]
set -euo pipefail
build=$1 lint=${2:-}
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
doc="$prefix/share/doc/kavlen-tools"
grep -q '^License: Expat$' "$doc/copyright" || { echo "no licence in $doc/copyright"; exit 1; }
grep -q '^MIT License$' "$doc/LICENSE" || { echo "no LICENSE in $doc"; exit 1; }
gzip -dc "$doc/changelog.gz" | grep -q '^kavlen-tools (' || { echo "no changelog in $doc"; exit 1; }
if [ "$lint" != lint ]; then
  echo "a build for tests under a sanitizer or without optimisation: the .deb was not linted"
else
  # Hardened as a distribution builds: symbols bound at start, the stack guarded, the formatted
  # writes fortified.
  for program in unpacker repacker; do
    dynamic=$(readelf -d "$prefix/bin/$program"; readelf -W --dyn-syms "$prefix/bin/$program")
    grep -q BIND_NOW <<<"$dynamic" || { echo "$program is not linked with -z now"; exit 1; }
    grep -q '__stack_chk_fail' <<<"$dynamic" || { echo "$program has no stack guard"; exit 1; }
    grep -q 'printf_chk' <<<"$dynamic" || { echo "$program has no fortified calls"; exit 1; }
  done
fi
if [ "$lint" != lint ]; then
  :
elif command -v lintian >/dev/null; then
  packages=$(mktemp -d)
  (cd "$build" && cpack -G DEB -B "$packages" >/dev/null)
  tags=$(lintian --tag-display-limit 0 "$packages"/*.deb 2>/dev/null | grep -E '^[EW]: ' || true)
  rm -rf "$packages"
  [ -z "$tags" ] || { echo "lintian on the .deb:"; echo "$tags"; exit 1; }
else
  echo "lintian is not installed: the .deb was not checked (scripts/install-deps installs it)"
fi
# The installed unpacker runs: no archive gives the usage text and exit code 1.
cd "$prefix"
code=0
"$prefix/bin/unpacker" >/dev/null || code=$?
test "$code" -eq 1 || { echo "installed unpacker exited $code"; exit 1; }
echo "installed both programs and both manual pages"
