#!/usr/bin/env bash
# Installs what is missing, builds, and starts Quarvel. Without a sound card the programs run on
# the virtual bench; without a display the same live measurement runs headless for a few
# seconds and a picture of the main window, rendered offscreen, is written to a file.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >build.configure.log 2>&1 ||
  { cat build.configure.log; exit 1; }
cmake --build build -j "$(nproc)"

# No sound card: the virtual bench stands in (a wire from each output to its input).
if [ -z "${TONALYX_AUDIO:-}" ] && ! ls /dev/snd/pcm* >/dev/null 2>&1; then
  echo "No sound card found: using the virtual bench."
  export TONALYX_AUDIO=bench
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec build/bin/quarvel "$@"
fi

echo "No display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the live 2D FFT headless."
echo "== tonalyx measure fft --seconds 4"
build/bin/tonalyx measure fft --seconds 4
picture="$PWD/build/screens/quarvel-main-window.png"
mkdir -p "$(dirname "$picture")"
echo "== Quarvel offscreen, 4 s of live measurement"
QT_QPA_PLATFORM=offscreen build/bin/quarvel --screenshot "$picture" --seconds 4 2>/dev/null
echo "Picture of the main window: $picture"
