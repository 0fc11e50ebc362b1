#!/usr/bin/env bash
# A small disk (a tmpfs of 64 KiB) for the Windows build's tests, which cannot mount under wine.
# Where this run may not mount, nothing is mounted and the test that needs the disk skips.
#   small_disk.sh mount DIR | unmount DIR
set -uo pipefail
action=${1:-} dir=${2:-}
case $action in
  mount)
    mkdir -p "$dir"
    mount -t tmpfs -o size=64k tmpfs "$dir" 2>/dev/null && : > "$dir/.mounted"
    exit 0 ;;
  unmount)
    mountpoint -q "$dir" && umount -l "$dir"
    rm -rf "$dir"
    exit 0 ;;
esac
echo "usage: small_disk.sh mount DIR | unmount DIR" >&2
exit 2
