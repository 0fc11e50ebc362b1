#!/usr/bin/env bash
# Ctrl-C on a Windows console, each program run under wine on a tmux terminal (which wine makes
# its console). The repacker, broken off in the middle of its archive copy, shows "^C", ends with
# 255 and leaves the old archive as it was. The unpacker, broken off among its members, ends as a
# console program ended by Ctrl-C (wine passes on the low byte of that status, 58), says what it
# kept, writes no list, and every member it wrote is whole. Exit code 77 (skipped) without tmux.
#   break_windows_test.sh WINE_RUN REPACKER_EXE UNPACKER_EXE
set -euo pipefail
wine_run=$1 repacker=$2 unpacker=$3
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
work=$(mktemp -d)
socket="kavlen-windows-break-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT

# Runs a program in the tmux terminal of `work`/$1, output in .out and .err, exit code in .code.
start() {
  tmux -L "$socket" new-session -d -x 100 -y 30 -s "$1" \
    "cd '$work/$1' && TERM=dumb '$wine_run' '$2' > .out 2> .err; echo \$? > .code"
}
# Waits up to a minute for a file to be there (true) or for the run's end (false).
wait_for() {
  for _ in $(seq 600); do
    [ -e "$1" ] && return 0
    [ -f .code ] && return 1
    sleep 0.1
  done
  return 1
}
end_with_break() {
  tmux -L "$socket" send-keys -t "$1" C-c
  for _ in $(seq 600); do [ -f .code ] && break; sleep 0.1; done
  cat .code 2>/dev/null || echo none
}

mkdir "$work/repack" && cd "$work/repack"
truncate -s 2000000000 BIG.SHP  # sparse: a copy long enough to be broken off
printf 'BIG.SHP\r\n' > filelst.txt
printf 'the old archive' > Kavlen2.dat
start repack "$repacker"
# The copy has begun when the new archive grows.
for _ in $(seq 600); do
  [ -s '$Kavlen2.dat.new' ] && break
  [ -f .code ] && break
  sleep 0.1
done
[ -f .code ] && { echo "the repack ended before the break:"; cat .out; exit 1; }
code=$(end_with_break repack)
[ "$code" = 255 ] || { echo "repacker: exit code $code, not 255"; cat .out 2>/dev/null; exit 1; }
grep -q $'^\^C\r$' .out || { echo "repacker: no ^C line:"; cat -A .out; exit 1; }
[ "$(cat Kavlen2.dat)" = "the old archive" ] || { echo "repacker: the old archive changed"; exit 1; }
[ ! -e '$Kavlen2.dat.new' ] || { echo "repacker: the new archive begun was left behind"; exit 1; }
echo "Ctrl-C ended the repacker's copy with 255, the old archive stayed and the new one went"

# An archive of 20,000 members "M00000.SHP" ... each holding its own name, made here.
mkdir "$work/unpack" && cd "$work/unpack"
python3 - <<'PY'
import struct
count = 20000
names = [b"M%05d.SHP" % i for i in range(count)]
first = 4 + 17 * (count + 1)
out, offset = [struct.pack("<I", count + 1)], first
for name in names:
    out.append(struct.pack("<I", offset) + name.ljust(13, b"\0"))
    offset += len(name)
out.append(struct.pack("<I", offset) + b"\0" * 13)
open("Kavlen2.dat", "wb").write(b"".join(out) + b"".join(names))
PY
sum_before=$(cksum < Kavlen2.dat)
start unpack "$unpacker"
wait_for M00200.SHP || { echo "the unpack ended before the break:"; cat .err; exit 1; }
code=$(end_with_break unpack)
[ "$code" = 58 ] || { echo "unpacker: exit code $code, not 58"; cat .err; exit 1; }
grep -v '^[0-9a-f]*:\(fixme\|err\|warn\):' .err | grep -v '^wine: ' | tr -d '\r' > .said || true
rest='unpacker: filelst.txt was not written, so no short archive can be built from it
unpacker: run the unpacker again for all members and the list'
{ head -n 1 .said | grep -Eq '^unpacker: broken off by Ctrl-C after [0-9]+ of 20000 members, kept whole$' &&
  [ "$(sed 1d .said)" = "$rest" ]; } ||
  { echo "unpacker: not the break's words:"; cat .said; exit 1; }
kept=$(sed -nE '1s/.* after ([0-9]+) of .*/\1/p' .said)
written=$(ls M*.SHP | wc -l)
[ "$written" = "$kept" ] || { echo "unpacker: said $kept members kept, $written are there"; exit 1; }
[ "$kept" -lt 20000 ] || { echo "unpacker: the break came after the last member"; exit 1; }
for f in M*.SHP; do
  [ "$(cat "$f")" = "$f" ] || { echo "unpacker: $f is not whole"; exit 1; }
done
[ ! -e filelst.txt ] && [ ! -e '$filelst.txt.new' ] || { echo "unpacker: a list was written"; ls; exit 1; }
[ "$(cksum < Kavlen2.dat)" = "$sum_before" ] || { echo "unpacker: the archive changed"; exit 1; }
echo "Ctrl-C ended the unpacker after $kept whole members, with no list"
