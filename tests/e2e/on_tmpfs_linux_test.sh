#!/usr/bin/env bash
# A test program's unpacker tests once more in a directory on a tmpfs, where the unpacker writes
# members on a thread of its own while it makes the next files: every message, exit code and
# kept file must be the same there. Skips (77) where /dev/shm is no tmpfs.
#   on_tmpfs_linux_test.sh TEST_PROGRAM
set -uo pipefail
[ "$(stat -f -c %T /dev/shm 2>/dev/null)" = tmpfs ] || { echo "no tmpfs at /dev/shm"; exit 77; }
dir=$(mktemp -d /dev/shm/kavlen-tmpfs-XXXXXX) || exit 1
trap 'rm -rf "$dir"' EXIT
TMPDIR=$dir "$1" --gtest_filter='*Unpack*'
