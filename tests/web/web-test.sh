#!/usr/bin/env bash
# The browser test: finds the browser version in build-web/ (or SLIDEOUT_WEB_BUILD), building it
# with `make web` only when it is missing, then plays it on a phone-sized page (phone-play.mjs).
# usage: web-test.sh SOURCE_DIR MAKER_SERVICES OUT_DIR
set -euo pipefail
src=$1 server=$2 out=$3
web=${SLIDEOUT_WEB_BUILD:-$src/build-web}
if [ ! -f "$web/index.html" ] || [ ! -f "$web/slideout.wasm" ]; then
  echo "web test: no browser version in $web; building it (make web)"
  make -C "$src" web WEB_BUILD="$web"
fi
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-/tmp/slideout-xdg-$(id -u)}
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cd "$(dirname "$0")"
exec node phone-play.mjs --web "$web" --server "$server" --out "$out"
