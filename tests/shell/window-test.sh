#!/usr/bin/env bash
# The game in a real window on a virtual X display: xdotool clicks through the how-to
# screen, the home (Relax), the Tutorial, the first group and puzzle 1, drags the target
# block out through the exit with the mouse, and the result screen must show, both in the
# game's log and on a captured screenshot. Then Enter presses Next and puzzle 1 is played
# again from the keyboard: an arrow chooses the target, the right arrow slides it out.
#
# Usage: window-test.sh SLIDEOUT_BINARY WORK_DIR
set -euo pipefail
game=$1
work=$2
rm -rf "$work"
mkdir -p "$work"
log="$work/log.jsonl"
export XDG_RUNTIME_DIR="$work/xdg"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
export SDL_AUDIODRIVER=dummy

xvfb_pid="" game_pid=""
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
}
trap cleanup EXIT

fail() {
  echo "window test: $*" >&2
  echo "--- last log lines:" >&2
  tail -n 15 "$log" >&2 2>/dev/null || true
  exit 1
}

# A free display: Xvfb writes the number it took once it is ready.
Xvfb -displayfd 3 -screen 0 640x960x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.out" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"

# A fresh install, no advertising network answering and the maker's hosts refusing at once,
# so that nothing but the game's own screens comes up. The advertising draws are seeded: left
# to chance, the middle ad on leaving the result is at times the rate reminder, which waits
# over the list for an answer the test does not give.
"$game" --backend=window --storage "$work/storage" --log "$log" --size 640x960 \
  --ad-sim mopub.fail=1,bead.fail=1 --ad-seed 1 --connect-to '*.maker.test=127.0.0.1:9' >"$work/game.out" 2>&1 &
game_pid=$!

# Waits until the log has a state record of that screen (up to $2 seconds).
wait_screen() {
  local want=$1 secs=${2:-20}
  for _ in $(seq $((secs * 10))); do
    grep -q "\"field\":\"screenSt\",\"value\":\"$want\"" "$log" 2>/dev/null && return 0
    kill -0 "$game_pid" 2>/dev/null || fail "the game exited before \"$want\""
    sleep 0.1
  done
  fail "no \"$want\" screen within ${secs}s"
}

# Up to 30 s: on a machine busy with the rest of the suite the window can be slow to map.
window=""
for _ in $(seq 300); do
  window=$(xdotool search --name '^Slide Out$' 2>/dev/null | head -n1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { kill -0 "$game_pid" 2>/dev/null || fail "the game exited: $(cat "$work/game.out")"; fail "no game window"; }

# Design units (320 x 480) to the window's pixels (640 x 960).
click() {
  xdotool mousemove --window "$window" $(($1 * 2)) $(($2 * 2)) click 1
}
drag() {
  local x1=$1 y1=$2 x2=$3 y2=$4 steps=8
  xdotool mousemove --window "$window" $((x1 * 2)) $((y1 * 2)) mousedown 1
  sleep 0.2
  for i in $(seq $steps); do
    xdotool mousemove --window "$window" $(((x1 + (x2 - x1) * i / steps) * 2)) $(((y1 + (y2 - y1) * i / steps) * 2))
    sleep 0.1
  done
  xdotool mouseup 1
}

wait_screen how_to 60
sleep 0.5
click 160 448            # playBtn
wait_screen home
sleep 0.8
click 160 288            # relaxButton
wait_screen selectEasy
sleep 0.8
click 160 89             # Tutorial, the first entry of the level list
wait_screen selectSubdiv
sleep 0.8
click 160 86             # the first group
wait_screen selectQ
sleep 0.8
click 160 100            # puzzle 1
wait_screen game
# The board refuses presses for 1.5 s; the tutorial's guide points at the target.
sleep 3.5
drag 110 250 270 250     # the target, from its cells in row 2 out through the exit
wait_screen result 15
sleep 1

import -window root "$work/result.png"
# The result panel is white where the board was navy.
pixel=$(convert "$work/result.png" -crop 1x1+40+600 -format '%[fx:int(255*r)],%[fx:int(255*g)],%[fx:int(255*b)]' info:)
[ "$pixel" = "255,255,255" ] || fail "the screenshot shows no result panel at (40, 600): $pixel"
echo "window test: the result screen shows ($work/result.png)"

# Waits until the log holds N lines matching a pattern (up to $3 seconds).
wait_lines() {
  local pattern=$1 want=$2 secs=${3:-20}
  for _ in $(seq $((secs * 10))); do
    [ "$(grep -c "$pattern" "$log" 2>/dev/null || true)" -ge "$want" ] && return 0
    kill -0 "$game_pid" 2>/dev/null || fail "the game exited before $want lines of $pattern"
    sleep 0.1
  done
  fail "fewer than $want lines of $pattern within ${secs}s"
}
screen_line='"field":"screenSt","value":'
# The keys go to the window under the pointer.
xdotool mousemove --window "$window" 320 480
xdotool key Return
wait_lines "${screen_line}\"selectQ\"" 2
sleep 0.8
click 160 100            # puzzle 1 again
wait_lines "${screen_line}\"game\"" 2
sleep 3.5
xdotool key Right        # chooses the target
sleep 0.2
for _ in 1 2 3 4; do xdotool key Right; sleep 0.2; done
wait_lines "${screen_line}\"result\"" 2 15
wait_lines '"kind":"clear"' 2 5
moves=$(grep '"kind":"clear"' "$log" | tail -n1 | sed -n 's/.*"moves":\([0-9]*\).*/\1/p')
[ "$moves" = "1" ] || fail "the keyboard's clear took $moves moves, not 1"
echo "window test: the keyboard cleared puzzle 1 in one move"
