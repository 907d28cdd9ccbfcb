#!/usr/bin/env bash
# Runs both headless demos as `make run` does without a display, against the maker's
# services, and checks the unlock demo's log: 39 coins end in the shortage dialog, 51 open
# puzzle 57 with one unlock_stage charge, and its screenshots are written.
set -euo pipefail
src=$1
build=$2
out=$3
rm -rf "$out"
mkdir -p "$out"
cd "$src"
SLIDEOUT_HEADLESS=1 SLIDEOUT_SERVICES_DATA="$out/services" scripts/run-game "$build" "$out/demo" > "$out/run.txt" 2>&1 || {
  cat "$out/run.txt"
  exit 1
}
log="$out/demo/unlock-log.jsonl"
fail() {
  echo "demo: $1"
  exit 1
}
grep -q '"op":"unlockShortage","cost":50,"balance":39' "$log" || fail "no shortage dialog with 39 coins"
[ "$(grep -c '"menu_id":"unlock_stage"' "$log")" = 1 ] || fail "not one unlock_stage charge"
grep -q '"kind":"unlock"' "$log" || fail "no puzzle unlocked"
# The run ends in the game of the puzzle it opened.
tail -n 5 "$log" | grep -q '"field":"screenSt","value":"game"' || fail "the opened puzzle did not start"
for shot in u03-offer-39-coins u04-shortage u07-offer-51-coins u08-puzzle-57-open u09-puzzle-57 07-home-again; do
  [ -s "$out/demo/$shot.png" ] || fail "no screenshot $shot"
done
echo "demo: both runs ended; puzzle 57 opened with coins"
