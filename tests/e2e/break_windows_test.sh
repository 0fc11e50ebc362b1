#!/usr/bin/env bash
# Ctrl-C on a Windows console: the repacker, run under wine on a tmux terminal (which wine makes
# its console), gets Ctrl-C in the middle of its archive copy; it shows "^C", ends with 255 and
# leaves the old archive as it was. Exit code 77 (skipped) without tmux.
#   break_windows_test.sh WINE_RUN REPACKER_EXE
set -euo pipefail
wine_run=$1 repacker=$2
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
work=$(mktemp -d)
socket="kavlen-windows-break-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
truncate -s 2000000000 BIG.SHP  # sparse: a copy long enough to be broken off
printf 'BIG.SHP\r\n' > filelst.txt
printf 'the old archive' > Kavlen2.dat
tmux -L "$socket" new-session -d -x 100 -y 30 -s run \
  "TERM=dumb '$wine_run' '$repacker' > '$work/.out'; echo \$? > '$work/.code'"
# The copy has begun when the new archive grows.
for _ in $(seq 600); do
  [ -s '$Kavlen2.dat.new' ] && break
  [ -f .code ] && break
  sleep 0.1
done
[ -f .code ] && { echo "the run ended before the break:"; cat .out; exit 1; }
tmux -L "$socket" send-keys -t run C-c
for _ in $(seq 600); do [ -f .code ] && break; sleep 0.1; done
code=$(cat .code 2>/dev/null || echo none)
[ "$code" = 255 ] || { echo "exit code $code, not 255"; cat .out 2>/dev/null; exit 1; }
grep -q $'^\^C\r$' .out || { echo "no ^C line:"; cat -A .out; exit 1; }
[ "$(cat Kavlen2.dat)" = "the old archive" ] || { echo "the old archive changed"; exit 1; }
echo "Ctrl-C ended the copy with 255 and the old archive stayed"
