#!/usr/bin/env bash
# Browser test: serve the demo layout, load the editor page in headless
# Chromium, and check that the page reached the API with its session token
# (the page prints the loading status it was answered).
# Usage: page_loads.sh CORVANE_BINARY SOURCE_DIR [SCREENSHOT]
set -euo pipefail
corvane=$1
source_dir=$2
screenshot=${3:-}
work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

HOME="$work/home" "$corvane" serve -no-browser -fixture "$source_dir/examples/demo.plist" >"$work/out" 2>"$work/err" &
server_pid=$!
address=
for _ in $(seq 1 100); do
  address=$(grep -o 'http://127\.0\.0\.1:[0-9]*/' "$work/out" || true)
  [ -n "$address" ] && break
  sleep 0.1
done
if [ -z "$address" ]; then
  echo "the server printed no address"; cat "$work/out" "$work/err"; exit 1
fi

flags=(--headless --no-sandbox --disable-gpu --disable-quic --no-first-run --disable-background-networking
       --disable-component-update --disable-sync --user-data-dir="$work/chrome" --virtual-time-budget=5000)
dom=$(timeout 60 chromium "${flags[@]}" --dump-dom "$address" 2>/dev/null)
if ! grep -q 'Status: ready\.' <<<"$dom"; then
  echo "the page did not show the loading status; DOM was:"; echo "$dom"; exit 1
fi
if grep -q '__SESSION__' <<<"$dom"; then
  echo "the page still holds the token placeholder"; exit 1
fi
if [ -n "$screenshot" ]; then
  timeout 60 chromium "${flags[@]}" --window-size=900,600 --screenshot="$screenshot" "$address" >/dev/null 2>&1
fi
echo "1 passed, 0 failed"
