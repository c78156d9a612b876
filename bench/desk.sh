#!/usr/bin/env bash
# corvana-desk beside Chromium's app mode (bench/desk-vs-chromium.mjs) in a private X server, D-Bus
# session and openbox, against a fresh corvana-server with the demo tenant on a free loopback port.
# Usage: bench/desk.sh BUILD_DIR
set -euo pipefail
if [ -z "${CORVANA_BENCH_SESSION:-}" ]; then
  export CORVANA_BENCH_SESSION=1
  exec xvfb-run -a -s "-screen 0 1600x1000x24" dbus-run-session -- "$0" "$@"
fi
build=$(realpath "$1")
cd "$(dirname "$0")/.."

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export NO_AT_BRIDGE=1
export CORVANA_DEMO_PASSWORD=bench-$RANDOM$RANDOM

openbox >/dev/null 2>&1 &
pids+=($!)
"$build/server/corvana-server" --listen 127.0.0.1:0 --data-dir "$work/data" --demo >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  base=$(grep -o 'http://[0-9.:]*' "$work/server.log" || true)
  [ -n "$base" ] && break
  sleep 0.1
done
[ -n "$base" ] || { echo "bench: corvana-server did not start" >&2; cat "$work/server.log" >&2; exit 1; }

node --experimental-websocket --no-warnings bench/desk-vs-chromium.mjs "$base" "$build/shell/corvana-desk-testing"
