#!/usr/bin/env bash
# Progress moving to another device, headless against the maker's services: the old phone
# solves the first two tutorial puzzles and backs up; the new phone, which has solved the
# first one itself, restores with the code and ends with both puzzles and both phones' coins
# (moved, not copied); a third phone, offline, is told so, and online is refused the spent code.
set -euo pipefail
src=$1
build=$2
out=$3
rm -rf "$out"
mkdir -p "$out/services"
cd "$src"
bin="$build/bin/slideout"
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/slideout-xdg-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
fail() {
  echo "transfer: $1"
  exit 1
}

echo '{"boot": {"data1": false}}' > "$out/services/content.json"
coproc SERVICES { exec "$build/bin/maker-services" --port 0 --data "$out/services"; }
trap 'kill "$SERVICES_PID" 2>/dev/null || true' EXIT
read -r _ _ address _ token <&"${SERVICES[0]}" || fail "maker-services did not start"
[[ $address == "127.0.0.1:"* ]] || fail "maker-services did not start"
port=${address##*:}
connect=(--connect-to "*.maker.test=127.0.0.1:$port" --connect-to "maker.jp=127.0.0.1:$port")

# Home, Challenge, and the tutorial puzzles up to $1 solved through their stored solutions.
solve_tutorial() {
  cat <<'SCRIPT'
wait 5000
tap @playBtn
frames 4
tap 282 106
frames 2
tap @challengeButton
frames 6
tap @button0
frames 2
tap @button0
frames 2
SCRIPT
  local i
  for ((i = 0; i < $1; i++)); do
    printf 'tap @button%d\nwait 1000\nsolve\nframes 12\ntap @nextButton\nwait 600\n' "$i"
  done
  printf 'tap @stageGoTopBtn\nframes 6\n'
}
play() {
  local name=$1 script=$2
  timeout 120 "$bin" --headless --profile ios --script "$script" --screenshots "$out" --log "$out/$name.jsonl" \
    --storage "$out/$name-storage" "${connect[@]}" > "$out/$name.txt" 2>&1 || {
    cat "$out/$name.txt"
    fail "the $name run failed"
  }
}
# Types the code on the restore dialog's keypad and presses Restore.
restore_script() {
  printf 'tap @restoreButton\nframes 4\n'
  local c
  for ((c = 0; c < ${#1}; c++)); do printf 'tap @key_%s\nframes 1\n' "${1:c:1}"; done
  printf 'tap @okBtn\nwait 1500\nframes 4\nshot %s\ndump\n' "$2"
}

{ solve_tutorial 2; printf 'tap @backupButton\nwait 1500\nframes 4\nshot transfer-01-backup\ndump\n'; } > "$out/old.script"
play old "$out/old.script"
code=$(sed -n 's/.*text "transferCode".* text="\([A-Z0-9-]*\)".*/\1/p' "$out/old.txt" | tr -d '-')
[ ${#code} = 12 ] || fail "no transfer code on the old phone's screen"

{ solve_tutorial 1; restore_script "$code" transfer-02-restored; } > "$out/new.script"
play new "$out/new.script"
grep -q '"kind":"progressRestore","ok":true' "$out/new.jsonl" || fail "the new phone did not restore"
grep -q '"betterRecords":1,"solved":2,' "$out/new.jsonl" || fail "the merge did not end with both puzzles solved"
# 30 granted to each phone and three coins a puzzle: the old phone's 36 arrive once.
grep -q '"movedCoins":36' "$out/new.jsonl" || fail "the old phone's coins did not move"
grep -q 'text "coinState".* text="Coins moved: 36"' "$out/new.txt" || fail "the dialog does not show the moved coins"

# The third phone first tries a backup offline.
{
  printf 'wait 5000\ntap @playBtn\nframes 4\ntap 282 106\nframes 2\n'
  printf 'net off\nframes 2\ntap @backupButton\nframes 4\nshot transfer-03-offline\ndump\ntap @cancelBtn\nframes 4\nnet on\nwait 500\n'
  restore_script "$code" transfer-04-spent
} > "$out/third.script"
play third "$out/third.script"
grep -q '"kind":"progressRestore","ok":false,"failure":5' "$out/third.jsonl" || fail "the spent code was not refused"
grep -q 'text "message".* text="This code has already been used."' "$out/third.txt" || fail "the refusal is not shown"
grep -q '"kind":"progressBackup","ok":false,"failure":1}' "$out/third.jsonl" || fail "the offline backup was tried"
grep -q 'text "message".* text="You are offline. Connect to the internet and try again."' "$out/third.txt" ||
  fail "the backup dialog does not say the phone is offline"

# The ledger: the old phone holds nothing now, and no coin was counted twice.
old_uid=$(grep -o '"op":"deviceKey","uid":"[^"]*"' "$out/old.jsonl" | tail -1 | sed 's/.*"uid":"\([^"]*\)"/\1/')
ledger=$(curl -sf -H "X-Admin-Token: $token" "http://127.0.0.1:$port/_admin/ledger?uid=$old_uid") || fail "no ledger"
echo "$ledger" | grep -q '"point":0,' || fail "the old phone kept its coins: $ledger"
echo "transfer: restored on another storage folder with a merge; the spent code was refused"
