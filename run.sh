#!/usr/bin/env bash
# Installs what is missing, builds, and starts the main job: the loopback demo of the
# command-line front end (play a sine, record it, report level and frequency).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >build.configure.log 2>&1 ||
  { cat build.configure.log; exit 1; }
cmake --build build -j "$(nproc)"
if [ -x build/bin/quarvel ]; then
  exec build/bin/quarvel "$@"
fi
echo "== tonalyx devices"
build/bin/tonalyx devices || true
echo "== tonalyx loopback"
exec build/bin/tonalyx loopback "$@"
