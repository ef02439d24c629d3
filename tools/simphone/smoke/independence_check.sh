#!/bin/sh
# Checks that the simulated iPhone holds none of the product's code beyond
# its error type, and needs no library beyond libplist and libpng (and the
# C and C++ runtimes): a phone that shared the product's reader, writer or
# item rules would agree with the product's faults instead of exposing them.
# Usage: independence_check.sh PATH_TO_corvane-simphone
# Last line: "N passed, N failed"; exit status 1 when any failed.
set -u
binary=$1
passed=0
failed=0

# Every corvane:: name the binary defines or uses, by its first component.
names=$(nm -C "$binary" | grep -o 'corvane::[A-Za-z_][A-Za-z0-9_]*' | sort -u)
[ -n "$names" ] || { echo "FAIL no corvane symbols read from $binary"; echo "0 passed, 1 failed"; exit 1; }
foreign=$(printf '%s\n' "$names" | grep -Ev '^corvane::(simphone|Error|ErrorKind|Result|Expected|detail|unexpect)$')
if [ -z "$foreign" ]; then
  passed=$((passed + 1)); echo "ok   only the error type of the product's code"
else
  failed=$((failed + 1)); echo "FAIL product code in the simulated iPhone:"; printf '  %s\n' $foreign
fi

# The shared libraries it asks for by name.
needed=$(readelf -d "$binary" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
extra=$(printf '%s\n' "$needed" | grep -Ev '^(libplist-2\.0\.so|libpng16\.so|libstdc\+\+\.so|libm\.so|libgcc_s\.so|libc\.so)')
if [ -n "$needed" ] && [ -z "$extra" ]; then
  passed=$((passed + 1)); echo "ok   links only libplist and libpng"
else
  failed=$((failed + 1)); echo "FAIL libraries beyond libplist and libpng:"; printf '  %s\n' $extra
fi

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
