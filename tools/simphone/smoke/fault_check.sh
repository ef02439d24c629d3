#!/bin/sh
# Checks the simulated iPhone's flags and profile handling through the real
# client library (fault_check.cpp speaks our framing over libimobiledevice's
# service connection). Each case starts a fresh simulator and looks for the
# reply the flag promises. Usage: fault_check.sh BUILD_DIR
# Last line: "N passed, N failed"; exit status 1 when any failed.
set -u
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
pid=
trap '[ -n "$pid" ] && kill "$pid" 2>/dev/null; rm -rf "$work"' EXIT
g++ -std=c++20 -O0 -o "$work/fault" "$here/fault_check.cpp" \
  $(pkg-config --cflags --libs libimobiledevice-1.0 libplist-2.0) || exit 1
g++ -std=c++20 -O0 -o "$work/smoke" "$here/smoke_check.cpp" \
  $(pkg-config --cflags --libs libimobiledevice-1.0 libplist-2.0) || exit 1

SB=com.apple.springboardservices
IP=com.apple.mobile.installation_proxy
GET='<dict><key>command</key><string>getIconState</string><key>formatVersion</key><string>2</string></dict>'
SET='<dict><key>command</key><string>setIconState</string><key>iconState</key><array><array/><array><string>gap</string><dict><key>bundleIdentifier</key><string>com.example.brightnotes</string><key>displayIdentifier</key><string>com.example.brightnotes</string></dict></array><array/></array></dict>'
METRICS='<dict><key>command</key><string>getHomeScreenIconMetrics</string></dict>'
BROWSE='<dict><key>Command</key><string>Browse</string><key>ClientOptions</key><dict><key>ApplicationType</key><string>Any</string></dict></dict>'
icon() { echo "<dict><key>command</key><string>getIconPNGData</string><key>bundleId</key><string>$1</string></dict>"; }

passed=0
failed=0
start() {
  [ -n "$pid" ] && { kill "$pid"; wait "$pid" 2>/dev/null; }
  : >"$work/out"
  "$build/corvane-simphone" -socket "$work/mux" "$@" >"$work/out" 2>"$work/err" &
  pid=$!
  i=0
  until grep -q ready "$work/out" 2>/dev/null; do
    i=$((i + 1)); [ $i -lt 100 ] || { echo "simulator did not start: $*"; cat "$work/err"; exit 1; }
    sleep 0.05
  done
}
run() { USBMUXD_SOCKET_ADDRESS="UNIX:$work/mux" "$work/fault" "$@" 2>&1; }
smoke() { USBMUXD_SOCKET_ADDRESS="UNIX:$work/mux" "$work/smoke" "$@" 2>&1; }
# expect LABEL OUTPUT PATTERN...: every extended regex must match the output.
expect() {
  label=$1 out=$2; shift 2
  for pattern in "$@"; do
    if ! printf '%s\n' "$out" | grep -Eq -- "$pattern"; then
      failed=$((failed + 1)); echo "FAIL $label: no match for $pattern"; printf '%s\n' "$out" | head -c 1500; echo
      return
    fi
  done
  passed=$((passed + 1)); echo "ok   $label"
}

# expect_not LABEL OUTPUT PATTERN...: no extended regex may match.
expect_not() {
  label=$1 out=$2; shift 2
  for pattern in "$@"; do
    if printf '%s\n' "$out" | grep -Eq -- "$pattern"; then
      failed=$((failed + 1)); echo "FAIL $label: matched $pattern"; return
    fi
  done
  passed=$((passed + 1)); echo "ok   $label"
}

start -generate 8
expect "ready line" "$(cat "$work/out")" "^corvane-simphone ready on UNIX:$work/mux\$"
expect "round trip" "$(smoke)" "getIconState: 2 lists" "browse: 8 apps" "^OK$"

start -generate 8 -locked
expect "-locked" "$(smoke)" "FAIL handshake \(-17\)"
start -generate 8 -not-paired
expect "-not-paired" "$(smoke)" "FAIL handshake \(-19\)"
start -generate 8 -device usb:00008030-00000000000000AA -device usb:00008030-00000000000000BB:locked -device network:00008030-00000000000000CC
expect "devices in order" "$(smoke 00008030-00000000000000AA)" \
  "device 00008030-00000000000000AA conn_type=1" "device 00008030-00000000000000BB conn_type=1" \
  "device 00008030-00000000000000CC conn_type=2" "UniqueDeviceID = 00008030-00000000000000AA" "^OK$"
expect "one entry locked" "$(smoke 00008030-00000000000000BB)" "FAIL handshake \(-17\)"
expect "network entry answers directly" "$(SMOKE_NETWORK=1 smoke 00008030-00000000000000CC)" \
  "UniqueDeviceID = 00008030-00000000000000CC" "browse: 8 apps" "^OK$"

start -no-devices
expect "-no-devices" "$(smoke)" "FAIL no device"

# Requests come in either form; SpringBoard answers in the binary form, the
# installation proxy in XML.
start -generate 8
expect "SpringBoard answers in binary" "$(run $SB 500 "$METRICS")" "<key>homeScreenIconColumns</key><integer>4</integer>.* \[binary\]$"
expect "the installation proxy answers in XML" "$(run $IP 500 "$BROWSE")" "<string>Complete</string></dict></plist> \[xml\]$"

start -generate 8 -slow 300
expect "-slow 300" "$(run $SB 2000 "$METRICS")" "request 1: [0-9]+ bytes after ([3-9][0-9][0-9]|[0-9]{4}) ms"
start -generate 8 -drop-after 2
expect "-drop-after 2" "$(run $SB 2000 "$METRICS" "$METRICS" "$METRICS")" \
  "request 2: [0-9]+ bytes" "request 3: error"
expect "-drop-after drops later connections" "$(run $SB 2000 "$METRICS")" "request 1: error"

start -generate 8 -set-reply dict
expect "-set-reply dict" "$(run $SB 500 "$SET")" "<plist version=\"1.0\"><dict></dict></plist>"
expect "a taken write reads back" "$(run $SB 500 "$GET")" "<string>gap</string>"
start -generate 8 -set-reply empty
expect "-set-reply empty" "$(run $SB 500 "$SET")" "request 1: empty frame"
start -generate 8 -set-reply none
expect "-set-reply none" "$(run $SB 500 "$SET" "$GET")" "request 1: error -7" "request 2: [0-9]+ bytes"
start -generate 8 -set-reply error
expect "-set-reply error" "$(run $SB 500 "$SET")" "<key>Error</key><string>ImportFailed</string><key>ErrorDescription</key><string>The layout could not be imported.</string>"
expect "a refused write is not taken" "$(run $SB 500 "$GET")" "Bright Notes"
start -generate 8 -ignore-writes
expect "-ignore-writes answers" "$(run $SB 500 "$SET")" "<dict></dict>"
expect "-ignore-writes keeps the old layout" "$(run $SB 500 "$GET")" "Bright Notes"
start -generate 8 -rearrange-writes
expect "-rearrange-writes" "$(run $SB 500 "$SET" "$GET")" \
  "request 2: [0-9]+ bytes after [0-9]+ ms: <plist version=\"1.0\"><array><array></array><array><dict><key>bundleIdentifier</key><string>com.example.brightnotes</string><key>displayIdentifier</key><string>com.example.brightnotes</string></dict></array><array><dict><key>bundleIdentifier</key><string>com.example.trailscanner</string>"
# The same write to a phone that keeps left-out apps in the App Library:
# gaps and empty pages go, and no page of left-out apps is appended.
start -generate 8 -rearrange-leave-out
out=$(run $SB 500 "$SET" "$GET")
expect "-rearrange-leave-out" "$out" \
  "request 2: [0-9]+ bytes after [0-9]+ ms: <plist version=\"1.0\"><array><array></array><array><dict><key>bundleIdentifier</key><string>com.example.brightnotes</string><key>displayIdentifier</key><string>com.example.brightnotes</string></dict></array></array></plist>"
expect_not "-rearrange-leave-out appends nothing" "$out" "com.example.trailscanner" "<string>gap</string>"
# Seventeen pages, the first holding a folder with a gap: the phone keeps
# fifteen pages and closes the folder's gap.
pages=""
for n in $(seq 1 17); do
  item="<dict><key>bundleIdentifier</key><string>com.x.p$n</string></dict>"
  [ $n -eq 1 ] && item="$item<dict><key>displayName</key><string>F</string><key>listType</key><string>folder</string><key>iconLists</key><array><array><string>gap</string><dict><key>bundleIdentifier</key><string>com.x.inner</string></dict></array></array></dict>"
  pages="$pages<array>$item</array>"
done
SET17="<dict><key>command</key><string>setIconState</string><key>iconState</key><array><array/>$pages</array></dict>"
start -generate 8 -rearrange-writes
out=$(run $SB 500 "$SET17" "$GET")
expect "-rearrange-writes keeps 15 pages" "$out" "com.x.p15<" "<array><array><dict><key>bundleIdentifier</key><string>com.x.inner</string>"
expect_not "-rearrange-writes drops page 16 and the folder gap" "$out" "com.x.p16<" "<string>gap</string>"

start -generate 8 -dict-layout
expect "-dict-layout" "$(run $SB 500 "$GET")" "<dict><key>Error</key><string>Locked</string></dict>"
start -generate 8 -batch 3
expect "-batch 3" "$(run $IP 500 "$BROWSE")" "CurrentAmount</key><integer>3</integer><key>CurrentIndex</key><integer>0<" \
  "CurrentAmount</key><integer>2</integer><key>CurrentIndex</key><integer>6<" "Status</key><string>Complete"
start -generate 8 -browse-error
expect "-browse-error" "$(run $IP 500 "$BROWSE")" "<dict><key>Error</key><string>BrowseFailed</string><key>Status</key><string>Error</string></dict>"

# A profile with the awkward cases: metrics as text and real, an app
# without a bundle, one without an icon, a store id that is not a number.
mkdir -p "$work/profile"
cat >"$work/profile/phone.json" <<'JSON'
{"name": "Test Phone", "ios": "17.5", "model": "iPhone15,2", "udid": "00008030-0000000000000ABC",
 "metrics": {"homeScreenIconColumns": 5, "homeScreenIconRows": "six", "homeScreenIconWidth": 60.5},
 "apps": [{"bundle": "com.example.mail", "name": "Mail", "bundle_name": "Mail", "type": "User", "store_id": "1108187390", "version": "2.1"},
          {"bundle": "", "name": "Nameless"},
          {"bundle": "com.example.plain", "icon": false, "store_id": "beta"},
          {"bundle": "com.example.photoEditor.2"}]}
JSON
start -profile "$work/profile"
expect "profile metrics" "$(run $SB 500 "$METRICS")" "<key>homeScreenIconColumns</key><integer>5</integer>" \
  "<key>homeScreenIconRows</key><string>six</string>" "<key>homeScreenIconWidth</key><real>60.5</real>"
expect "profile apps" "$(run $IP 500 "$BROWSE")" \
  "<key>AppStoreItemIdentifier</key><integer>1108187390</integer>" \
  "<dict><key>CFBundleDisplayName</key><string>Nameless</string></dict>" \
  "<key>AppStoreItemIdentifier</key><string>beta</string><key>CFBundleIdentifier</key><string>com.example.plain</string></dict>"
expect "icon false" "$(run $SB 500 "$(icon com.example.plain)")" "<dict><key>pngData</key><data></data></dict>"
expect "generated icon" "$(run $SB 500 "$(icon com.example.mail)")" "<key>pngData</key><data>iVBORw0KGgo"
expect "profile identity" "$(smoke)" "DeviceName = Test Phone" "UniqueDeviceID = 00008030-0000000000000ABC"
# Without layout.plist the apps fill the dock in order; an app with no name
# of its own is named after its bundle identifier.
expect "-dump-layout names unnamed apps" "$("$build/corvane-simphone" -dump-layout -profile "$work/profile")" \
  '^dock: 3 items$' '^dock.2 app com.example.plain \{.*displayName: "Plain"' \
  '^dock.3 app com.example.photoEditor.2 \{.*displayName: "Photo Editor"'

start -profile "$work/profile" -keep-writes
run $SB 500 "$SET" >/dev/null
start -profile "$work/profile"
expect "-keep-writes survives a restart" "$(run $SB 500 "$GET")" "<string>gap</string>"

kill "$pid"; wait "$pid"; rc=$?; pid=
if [ $rc -eq 0 ] && [ ! -e "$work/mux" ]; then passed=$((passed + 1)); echo "ok   SIGTERM exits 0 and removes the socket"
else failed=$((failed + 1)); echo "FAIL SIGTERM: status $rc"; fi
"$build/corvane-simphone" -socket "$work/mux" -set-reply maybe 2>/dev/null; rc=$?
if [ $rc -eq 2 ]; then passed=$((passed + 1)); echo "ok   bad flag exits 2"
else failed=$((failed + 1)); echo "FAIL bad flag: status $rc"; fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
