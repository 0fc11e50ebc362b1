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
