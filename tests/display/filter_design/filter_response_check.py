#!/usr/bin/python3
"""The filter design window's response curves against scipy's sosfreqz.

The dump tool prints the sections each chain applies and the four curves the window's diagram
holds (magnitude and phase of the left and right chain). sosfreqz of those sections at the
curve's frequencies must give the same magnitude within 0.01 dB and the same phase within
0.01 degree (modulo 360; skipped where the magnitude is below -120 dB, where the phase of a
near-zero is meaningless). Both evaluate the same rational function in double precision, so the
tolerance leaves room only for the rounding of deep stop bands.
"""
import subprocess
import sys

import numpy as np
from scipy import signal

DUMP = sys.argv[1]
failures = []


def parse(text):
    fs, sos, curves, current = None, {}, {}, None
    for line in text.splitlines():
        if line.startswith("fs "):
            fs = float(line.split()[1])
        elif line.startswith("sos "):
            current = sos.setdefault(line[4:], [])
        elif line.startswith("curve "):
            current = curves.setdefault(line[6:], [])
        elif line.strip():
            current.append([float(v) for v in line.split()])
    return fs, sos, curves


cases = [(48000, 0), (44100, 1), (48000, 2), (96000, 3), (192000, 4), (44100, 5), (48000, 6)]
for fs_arg, seed in cases:
    out = subprocess.run([DUMP, str(fs_arg), str(seed)], capture_output=True, text=True,
                         check=True).stdout
    fs, sos, curves = parse(out)
    for side in ("left", "right"):
        pts = np.array(curves["mag " + side])
        ph = np.array(curves["phase " + side])[:, 1]
        f, mag = pts[:, 0], pts[:, 1]
        if len(sos[side]):
            _, h = signal.sosfreqz(np.array(sos[side]), worN=f, fs=fs)
        else:
            h = np.ones_like(f, dtype=complex)
        ref_db = 20 * np.log10(np.abs(h))
        err = np.max(np.abs(mag - ref_db))
        dph = np.degrees(np.angle(h))
        live = ref_db > -120
        perr = np.max(np.abs((ph - dph + 180) % 360 - 180)[live]) if live.any() else 0.0
        label = f"fs {fs:g} seed {seed} {side}: {len(sos[side])} sections"
        print(f"{label}: magnitude {err:.2e} dB, phase {perr:.2e} deg over {len(f)} points")
        if not err <= 0.01:
            failures.append(f"{label}: magnitude off by {err} dB")
        if not perr <= 0.01:
            failures.append(f"{label}: phase off by {perr} deg")
        if len(f) < 100 or f[0] > 20 or f[-1] < 0.49 * fs:
            failures.append(f"{label}: the curve covers {f[0]} .. {f[-1]} Hz only")

for msg in failures:
    print("FAIL", msg)
sys.exit(1 if failures else 0)
