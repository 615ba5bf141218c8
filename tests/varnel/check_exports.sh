#!/bin/sh
# Compares the dynamic symbols a library defines with the expected list, one name a line.
set -eu
lib="$1"
expected="$2"
actual=$(mktemp)
trap 'rm -f "$actual"' EXIT
nm -D --defined-only "$lib" | awk '{print $NF}' | sort > "$actual"
if ! sort "$expected" | diff - "$actual"; then
    echo "exported symbols of $lib differ from $expected (< missing, > extra)"
    exit 1
fi
echo "$(wc -l < "$actual") entry points, as expected"
