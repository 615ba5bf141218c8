#!/usr/bin/env bash
# Installs what is missing, builds and runs every test:
#   build-asan  the suite under AddressSanitizer + UndefinedBehaviorSanitizer (GUI tests offscreen)
#   build-tsan  the threaded engine tests under ThreadSanitizer
#   build-fuzz  every libFuzzer target for a bounded time (clang)
#   build       the normal warnings-as-errors build and the whole suite; its CTest summary
#               is the last line printed.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps

start=$(date +%s)
jobs=$(nproc)
# ccache makes a second run on the same machine rebuild only what changed.
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
configure() {
  local dir=$1
  shift
  cmake -S . -B "$dir" -G Ninja -DTONALYX_WERROR=ON "${launcher[@]}" "$@" >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; exit 1; }
}

echo "== ASan + UBSan build"
configure build-asan -DCMAKE_BUILD_TYPE=Debug -DTONALYX_SANITIZE=address -DTONALYX_BUILD_BENCH=OFF
cmake --build build-asan -j "$jobs"
# The GUI tests run here too, offscreen; the suppressions name only leaks inside system
# libraries (see the file).
asan_stage=$(date +%s)
QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan -j "$jobs" --output-on-failure -LE 'python|realaudio|bench|format'
echo "test.sh: ASan tests took $(($(date +%s) - asan_stage)) s"

echo "== ThreadSanitizer build (engine tests)"
configure build-tsan -DCMAKE_BUILD_TYPE=Debug -DTONALYX_SANITIZE=thread -DTONALYX_BUILD_BENCH=OFF
cmake --build build-tsan -j "$jobs" --target engine_tests
TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
  ctest --test-dir build-tsan -j "$jobs" --output-on-failure -L engine

echo "== libFuzzer targets"
configure build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTONALYX_FUZZ=ON -DTONALYX_BUILD_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target fuzzers
ctest --test-dir build-fuzz --output-on-failure -L fuzz

echo "== Main build"
configure build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
echo "test.sh: builds done after $(($(date +%s) - start)) s"
ctest --test-dir build -j "$jobs" --output-on-failure
