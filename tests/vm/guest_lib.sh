# Shell functions for the jobs and scenarios that run in the VM (busybox sh).

# mark K: a read of marker block K, which the host's disk logs in order with the writes.
mark() {
  dd if="$MARKER" of=/dev/null bs=4096 count=1 skip=$(( $1 * 64 )) 2>/dev/null
}

# manifest TAG: every file of the current directory as "@@ TAG file SIZE SHA256 NAME".
manifest() {
  tag=$1
  for f in * .[!.]*; do
    [ -f "$f" ] || continue
    echo "@@ $tag file $(wc -c < "$f") $(sha256sum < "$f" | cut -d' ' -f1) $f"
  done
}

# check DESCRIPTION COMMAND...: "@@ pass DESCRIPTION" or "@@ fail DESCRIPTION" as the command
# succeeds; the host fails the scenario on any "fail".
check() {
  description=$1
  shift
  if "$@"; then echo "@@ pass $description"; else echo "@@ fail $description"; fi
}

# run TAG PROGRAM: the program in the current directory, its exit code as "@@ TAG exit N" and
# its standard error as "@@ TAG err LINE".
run() {
  "$2" > /tmp/out 2> /tmp/err < /dev/null
  echo "@@ $1 exit $?"
  while IFS= read -r line; do echo "@@ $1 err $line"; done < /tmp/err
}

# le32 N: N as four bytes, little-endian.
le32() {
  printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 & 255)) $(($1 >> 8 & 255)) \
    $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"
}

# make_archive NAME CONTENT...: an archive as the repacker builds it, on standard output. Each
# NAME is a printf format (octal escapes for the code page's bytes: '\345.SHP'), each CONTENT
# plain ASCII.
make_archive() {
  count=$(($# / 2 + 1))
  offset=$((4 + 17 * count))
  : > /tmp/archive.dir
  : > /tmp/archive.data
  while [ $# -ge 2 ]; do
    le32 $offset >> /tmp/archive.dir
    printf "$1" > /tmp/archive.name
    cat /tmp/archive.name >> /tmp/archive.dir
    head -c $((13 - $(wc -c < /tmp/archive.name))) /dev/zero >> /tmp/archive.dir
    printf '%s' "$2" >> /tmp/archive.data
    offset=$((offset + ${#2}))
    shift 2
  done
  le32 $offset >> /tmp/archive.dir
  head -c 13 /dev/zero >> /tmp/archive.dir
  le32 $count
  cat /tmp/archive.dir /tmp/archive.data
}
