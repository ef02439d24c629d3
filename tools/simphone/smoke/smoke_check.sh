#!/bin/sh
# Builds the smoke check and runs it against a fresh corvane-simphone.
# Usage: smoke_check.sh BUILD_DIR [simphone flags...]
set -eu
build=$1; shift
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT
g++ -std=c++20 -O0 -o "$work/smoke" "$here/smoke_check.cpp" \
  $(pkg-config --cflags --libs libimobiledevice-1.0 libusbmuxd-2.0 libplist-2.0)
"$build/corvane-simphone" -socket "$work/mux" "$@" >"$work/out" &
pid=$!
i=0
until grep -q ready "$work/out" 2>/dev/null; do
  i=$((i + 1)); [ $i -lt 100 ] || { echo "simulator did not start"; exit 1; }
  sleep 0.05
done
USBMUXD_SOCKET_ADDRESS="UNIX:$work/mux" "$work/smoke" ${SMOKE_UDID:-}
