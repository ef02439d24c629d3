#!/usr/bin/env bash
# The Debian package as a user meets it: its fields, its dependencies
# resolved by apt, and the program run from the unpacked files alone:
# --version, phones without a usbmux daemon, and serve answering on
# loopback at the address it prints.
# Usage: install_check.sh PACKAGE.deb SOURCE_DIR WITH_WINDOW(0|1) VERSION_CPP
# (VERSION_CPP: the build's generated/version.cpp, which records whether
# the program calls itself dev)
set -euo pipefail
deb=$(realpath "$1")
source=$2
with_window=$3
version_cpp=$4

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d)
server=
cleanup() {
  if [[ -n $server ]]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# The fields dpkg and apt read.
version=$(dpkg-deb -f "$deb" Version)
project=$(sed -n 's/^project(corvane VERSION \([^ )]*\).*/\1/p' "$source/CMakeLists.txt")
[[ $version == "$project" ]] || fail "the package's version is '$version', the project's '$project'"
[[ $version =~ ^[0-9] ]] || fail "the version '$version' does not start with a digit"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
[[ $maintainer == "Corvane developers <corvane@corvane.localhost>" ]] || fail "Maintainer: $maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
wanted=(usbmuxd libimobiledevice6 libplist3 libcurl4 libpng16-16 libstdc++6)
if [[ $with_window == 1 ]]; then wanted+=(libgtk-3-0 libwebkit2gtk-4.1-0); fi
for package in "${wanted[@]}"; do
  [[ ", $depends," == *", $package "* || ", $depends," == *", $package,"* ]] ||
    fail "Depends lacks $package: $depends"
done

# apt resolves the dependencies from what is installed or known, without
# installing anything.
if ! simulated=$(apt-get install --simulate "$deb" 2>&1); then
  fail "apt-get cannot install the package: $simulated"
fi
grep -q -e "^Inst corvane " -e "^corvane is already the newest version" <<<"$simulated" ||
  fail "apt-get would not install corvane: $simulated"
grep "^Inst " <<<"$simulated" | sed 's/^/apt-get would: /'

# Unpacked into an empty tree.
root=$work/root
mkdir "$root"
dpkg-deb -x "$deb" "$root"
files=(usr/bin/corvane usr/share/man/man1/corvane.1.gz usr/share/bash-completion/completions/corvane
       usr/share/doc/corvane/README.md usr/share/doc/corvane/copyright usr/share/doc/corvane/changelog.gz)
if [[ $with_window == 1 ]]; then
  files+=(usr/share/applications/corvane.desktop usr/share/icons/hicolor/scalable/apps/corvane.svg)
fi
for file in "${files[@]}"; do
  [[ -f $root/$file ]] || fail "the package lacks /$file"
done
[[ ! -e $root/usr/bin/corvane-simphone ]] || fail "the simulated iPhone is in the package"
if [[ $with_window == 1 ]]; then
  grep -qx "Exec=/usr/bin/corvane gui" "$root/usr/share/applications/corvane.desktop" ||
    fail "the desktop entry does not start /usr/bin/corvane gui"
fi

program=$root/usr/bin/corvane
export CORVANE_HOME=$work/home
unset DISPLAY WAYLAND_DISPLAY

# A build from a checkout with local changes calls itself dev, as
# cmake/version.cmake decided when it was built; a clean one its version.
expected="corvane $version"
if grep -q 'return "dev"' "$version_cpp"; then
  expected="corvane dev"
  echo "This build calls itself dev (a checkout with local changes)"
fi
said=$("$program" --version) || fail "--version ended with status $?"
[[ $said == "$expected" ]] || fail "--version said '$said', not '$expected'"

# No usbmux daemon at that path: the one sentence, status 1.
status=0
USBMUXD_SOCKET_ADDRESS=$work/no-such-daemon "$program" phones >"$work/phones.out" 2>"$work/phones.err" || status=$?
[[ $status == 1 ]] || fail "phones without a daemon ended with status $status"
[[ ! -s $work/phones.out ]] || fail "phones without a daemon printed: $(cat "$work/phones.out")"
sentence=$'\nCorvane could not reach the Apple service that talks to iPhones. Try unplugging your iPhone and plugging it back in.'
[[ $(cat "$work/phones.err") == "$sentence" ]] || fail "phones without a daemon said: $(cat "$work/phones.err")"

# serve from a layout file, reached through the address it prints.
USBMUXD_SOCKET_ADDRESS=$work/no-such-daemon "$program" serve -fixture "$source/examples/demo.plist" -no-browser \
  >"$work/serve.out" 2>"$work/serve.err" &
server=$!
address=
for _ in $(seq 100); do
  address=$(grep -o 'http://127\.0\.0\.1:[0-9]*/#token=[0-9A-Za-z_-]*' "$work/serve.out" || true)
  [[ -n $address ]] && break
  kill -0 "$server" 2>/dev/null || fail "serve ended early: $(cat "$work/serve.err")"
  sleep 0.1
done
[[ -n $address ]] || fail "serve printed no address: $(cat "$work/serve.out")"
base=${address%%#*}
token=${address#*#token=}
page=$(curl -sS --max-time 10 "$base") || fail "the page at $base did not answer"
[[ $page == *"<title>Corvane"* ]] || fail "the page at $base is not the editor: ${page:0:200}"
state=$(curl -sS --max-time 10 -H "x-corvane-session: $token" "${base}api/state") || fail "${base}api/state did not answer"
[[ $state == *'"offline":true'* ]] || fail "the state is not the offline layout: ${state:0:200}"
refused=$(curl -s -o /dev/null -w '%{http_code}' --max-time 10 "${base}api/state")
[[ $refused == 403 ]] || fail "the state without the token answered $refused"

kill "$server"
status=0
wait "$server" || status=$?
server=
[[ $status == 0 ]] || fail "serve ended with status $status after SIGTERM"
echo "The package $(basename "$deb") installs and runs: $said"
