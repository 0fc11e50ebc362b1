#!/usr/bin/env bash
# The Windows console's screen: the repacker, run under wine in an 80 x 25 tmux pane (which wine
# makes its console), ends with the rows it drew equal to its picture (what Linux shows too),
# and the next command's output comes below them. Exit code 77 (skipped) without tmux.
#   screen_windows_test.sh WINE_RUN REPACKER_EXE
set -euo pipefail
wine_run=$1 repacker=$2
command -v tmux >/dev/null || { echo "tmux is not installed"; exit 77; }
work=$(mktemp -d)
socket="kavlen-windows-screen-$$"
trap 'tmux -L "$socket" kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
printf 'A.SHP\r\nB.SHP\r\n' > filelst.txt
head -c 100 /dev/zero | tr '\0' a > A.SHP
head -c 50 /dev/zero | tr '\0' b > B.SHP
"$wine_run" "$repacker" | tr -d '\r' > picture.txt
rm Kavlen2.dat
rows=$(wc -l < picture.txt)
[ "$rows" = 11 ] || { echo "the picture has $rows rows, not 11:"; cat picture.txt; exit 1; }
tmux -L "$socket" -f /dev/null new-session -d -x 80 -y 25 -s run \
  "'$wine_run' '$repacker'; code=\$?; echo \$code; echo \$code > '$work/.code'; sleep 600"
for _ in $(seq 600); do [ -f .code ] && break; sleep 0.1; done
[ "$(cat .code 2>/dev/null)" = 0 ] || { echo "exit code $(cat .code 2>/dev/null || echo none)"; exit 1; }
sleep 0.5
tmux -L "$socket" capture-pane -p -t run > shown.txt
if ! diff <(head -n 11 shown.txt) picture.txt; then
  echo "the pane's rows 1-11 differ from the picture:"; cat shown.txt; exit 1
fi
[ "$(sed -n 12p shown.txt)" = 0 ] || { echo "the exit code is not on row 12:"; cat shown.txt; exit 1; }
echo "the pane shows the picture's rows, and the next output below them"
