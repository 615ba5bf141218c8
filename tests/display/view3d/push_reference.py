"""The waterfall's frequency axis after PushDatas against numpy.arange(n) * fs / N.

usage: push_reference.py PROBE
Bin i must be i * fs / N to 1e-15 relative: the probe multiplies and divides in the same order
as numpy, so any difference beyond rounding of the printed digits is a wrong axis.
"""
import subprocess
import sys

import numpy as np

probe = sys.argv[1]
failures = []
for n, fs in ((1024, 51200), (4096, 44100), (65536, 48000), (256, 96000)):
    out = subprocess.run([probe, str(n), str(fs)], capture_output=True, text=True, check=True)
    got = np.array([float(v) for v in out.stdout.split()])
    want = np.arange(n // 2) * float(fs) / n
    err = np.abs(got - want) / np.maximum(1.0, np.abs(want))
    worst = float(err.max()) if got.shape == want.shape else float("inf")
    print(f"N={n} fs={fs}: {got.size} bins, worst relative error {worst:.3g}")
    if worst > 1e-15:
        failures.append(f"N={n} fs={fs}")
if failures:
    print("FAILED:", ", ".join(failures))
    sys.exit(1)
