#!/usr/bin/env bash
# scripts/check-format in a small tree of its own: it names the tracked and the new files that do
# not follow .clang-format and ends with 1, passes over what git ignores and over a file removed
# from the disk, and ends with 0 once every file is laid out.
#   check_format_linux_test.sh SOURCE_DIRECTORY
set -euo pipefail
source=$1
format=
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" >/dev/null &&
     "$candidate" --version | grep -q 'version 14\.'; then
    format=$candidate
    break
  fi
done
if [ -z "$format" ] || ! command -v git >/dev/null; then
  echo "needs clang-format 14 and git (scripts/install-deps)"
  exit 77
fi
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/scripts" "$tree/lib" "$tree/build"
cp "$source/scripts/check-format" "$tree/scripts/"
cp "$source/.clang-format" "$tree/"
echo '/build*/' >"$tree/.gitignore"
printf 'int Twice(int x) { return 2 * x; }\n' >"$tree/lib/good.cc"
printf 'int  Twice( int x ) {return 2*x;}\n' >"$tree/lib/bad.h"
cp "$tree/lib/bad.h" "$tree/lib/gone.cc"
cp "$tree/lib/bad.h" "$tree/build/made.cc"
cd "$tree"
git init -q .
git add .gitignore scripts lib
# Not yet added: new files of the tree all the same.
cp lib/bad.h lib/new.cc
rm lib/gone.cc

status=0
scripts/check-format >out 2>err || status=$?
[ "$status" -eq 1 ] || { echo "unlaid files: ended with $status, not 1"; cat out err; exit 1; }
for file in lib/bad.h lib/new.cc; do
  grep -qx "  $file" err || { echo "$file not named:"; cat err; exit 1; }
done
for file in lib/good.cc build/made.cc lib/gone.cc; do
  if grep -q "$file" err; then echo "$file named:"; cat err; exit 1; fi
done
grep -q '^check-format: 2 of 3 C++ files do not follow .clang-format:$' err ||
  { echo "no count of the files:"; cat err; exit 1; }
awk 'length > 80 { bad = 1 } END { exit bad }' err || { echo "lines past 80 columns:"; cat err; exit 1; }

"$format" -i lib/bad.h lib/new.cc
scripts/check-format >out 2>err || { echo "laid-out files: ended with $?"; cat out err; exit 1; }
grep -qx 'check-format: 3 C++ files follow .clang-format' out || { echo "said:"; cat out err; exit 1; }
