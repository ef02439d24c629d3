#!/bin/sh
# Runs fault_check.cpp against corvane-simphone with each fault flag and
# prints what the client saw. Usage: fault_check.sh BUILD_DIR
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
g++ -std=c++20 -O0 -o "$work/fault" "$here/fault_check.cpp" \
  $(pkg-config --cflags --libs libimobiledevice-1.0 libplist-2.0) || exit 1

SB=com.apple.springboardservices
IP=com.apple.mobile.installation_proxy
GET='<dict><key>command</key><string>getIconState</string><key>formatVersion</key><string>2</string></dict>'
SET='<dict><key>command</key><string>setIconState</string><key>iconState</key><array><array/><array><string>gap</string><dict><key>bundleIdentifier</key><string>com.example.brightnotes</string><key>displayIdentifier</key><string>com.example.brightnotes</string></dict></array><array/></array></dict>'
METRICS='<dict><key>command</key><string>getHomeScreenIconMetrics</string></dict>'
BROWSE='<dict><key>Command</key><string>Browse</string><key>ClientOptions</key><dict><key>ApplicationType</key><string>Any</string></dict></dict>'

start() {
  [ -n "$pid" ] && { kill "$pid"; wait "$pid" 2>/dev/null; }
  : >"$work/out"
  "$build/corvane-simphone" -socket "$work/mux" "$@" >"$work/out" &
  pid=$!
  i=0
  until grep -q ready "$work/out" 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "simulator did not start"; exit 1; }
    sleep 0.05
  done
}
run() { USBMUXD_SOCKET_ADDRESS="UNIX:$work/mux" "$work/fault" "$@"; }

echo "== -slow 300 (metrics)"; start -generate 8 -slow 300; run $SB 2000 "$METRICS"
echo "== -drop-after 2 (three requests, then a new connection)"; start -generate 8 -drop-after 2
run $SB 2000 "$METRICS" "$METRICS" "$METRICS"; run $SB 2000 "$METRICS"
for mode in dict empty none error; do
  echo "== -set-reply $mode, then getIconState on a new connection"; start -generate 8 -set-reply $mode
  run $SB 500 "$SET"; run $SB 500 "$GET"
done
echo "== -ignore-writes"; start -generate 8 -ignore-writes; run $SB 500 "$SET"; run $SB 500 "$GET"
echo "== -rearrange-writes"; start -generate 8 -rearrange-writes; run $SB 500 "$SET"; run $SB 500 "$GET"
echo "== -dict-layout"; start -generate 8 -dict-layout; run $SB 500 "$GET"
echo "== -batch 3 (8 apps)"; start -generate 8 -batch 3; run $IP 500 "$BROWSE"
echo "== -browse-error"; start -generate 8 -browse-error; run $IP 500 "$BROWSE"
mkdir -p "$work/profile"
echo "== -keep-writes"; start -profile "$work/profile" -generate 8 -keep-writes; run $SB 500 "$SET"
start -profile "$work/profile" -generate 8; run $SB 500 "$GET"
