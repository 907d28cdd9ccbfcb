#!/usr/bin/env bash
# The PostgreSQL cluster of the server tests: `start STATE` runs PostgreSQL 15 in a folder of
# its own under /tmp, on a Unix socket only, and writes "host=DIR" to STATE; `stop STATE` ends
# it and removes the folder. Where PostgreSQL cannot start, STATE says "unavailable: WHY" and
# the tests that need it skip with that reason.
set -u
action=$1
state=$2
bin=/usr/lib/postgresql/15/bin

# initdb and postgres refuse to run as root: they run as the package's user.
as_postgres() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

unavailable() {
  echo "unavailable: $*" >"$state"
  echo "PostgreSQL tests will be skipped: $*"
  exit 0
}

stop() {
  [ -f "$state" ] || return 0
  local line dir
  line=$(cat "$state")
  rm -f "$state"
  case $line in
    host=/tmp/slideout-pg-*)
      dir=${line#host=}
      as_postgres "$bin/pg_ctl" -D "$dir/data" -m immediate -w -t 20 stop >/dev/null 2>&1
      rm -rf "$dir"
      ;;
  esac
}

case $action in
  start)
    mkdir -p "$(dirname "$state")"
    stop  # a cluster left over by a run that was killed
    [ -x "$bin/initdb" ] || unavailable "$bin/initdb not found (scripts/install-deps installs postgresql)"
    if [ "$(id -u)" -eq 0 ]; then
      id postgres >/dev/null 2>&1 || unavailable "no postgres user to run the server as"
      command -v runuser >/dev/null || unavailable "runuser not found"
    fi
    dir=$(mktemp -d /tmp/slideout-pg-XXXXXX) || unavailable "mktemp failed"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
    chmod 700 "$dir"
    if ! as_postgres "$bin/initdb" -D "$dir/data" -U postgres --auth=trust -E UTF8 --no-sync >"$dir/initdb.log" 2>&1; then
      why=$(tail -n 3 "$dir/initdb.log" | tr '\n' ' ')
      rm -rf "$dir"
      unavailable "initdb failed: $why"
    fi
    # Tests start many server processes side by side, each with a few connections.
    if ! as_postgres "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
        -o "-k $dir -c listen_addresses= -c fsync=off -c max_connections=400 -c shared_buffers=32MB" start >/dev/null 2>&1; then
      why=$(tail -n 3 "$dir/server.log" 2>/dev/null | tr '\n' ' ')
      rm -rf "$dir"
      unavailable "the server did not start: $why"
    fi
    echo "host=$dir" >"$state"
    echo "PostgreSQL on $dir"
    ;;
  stop)
    stop
    ;;
  *)
    echo "usage: $0 start|stop STATE" >&2
    exit 2
    ;;
esac
