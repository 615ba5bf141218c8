"""Curve resampling, peak hold, the pixel axis and octave smoothing against numpy.

usage: curve_reference.py PROBE WORKDIR
Resampling must equal numpy.interp (held ends) to 1e-12 relative: both evaluate the same
straight line between the same two neighbours, only in another order of operations. Peak hold,
of a curve and of a diagram window's peak slot over successive hand-overs, must equal the
running numpy.maximum exactly (a comparison, no arithmetic). The pixel axis must
equal numpy.geomspace / numpy.linspace to 1e-12 relative (exp/log against numpy's power).
"""
import os
import subprocess
import sys

import numpy as np

probe, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
rng = np.random.default_rng(11)
failures = []


def close(name, got, want, rel):
    err = np.abs(got - want) / np.maximum(1.0, np.abs(want))
    worst = float(err.max()) if err.size else 0.0
    print(f"{name}: {got.size} values, worst relative error {worst:.3g}")
    if got.shape != want.shape or worst > rel:
        failures.append(name)


# Resampling: ascending irregular source axis, targets inside and beyond both ends.
for n, m in ((2, 50), (137, 1000), (5000, 777)):
    xs = np.sort(rng.uniform(10, 20000, n))
    xs = np.unique(xs)
    n = xs.size
    ys = rng.normal(-40, 15, n)
    ph = rng.uniform(-np.pi, np.pi, n)
    xt = np.sort(rng.uniform(1, 25000, m))
    src = os.path.join(work, f"interp_{n}.txt")
    dst = src + ".out"
    with open(src, "w") as f:
        f.write(f"{n} {m}\n")
        for a, b, c in zip(xs, ys, ph):
            f.write(f"{a!r} {b!r} {c!r}\n")
        for a in xt:
            f.write(f"{a!r}\n")
    subprocess.run([probe, "interp", src, dst], check=True)
    out = np.loadtxt(dst, ndmin=2)
    close(f"adj2curves y n={n}", out[:, 0], np.interp(xt, xs, ys), 1e-12)
    close(f"adj2curves phase n={n}", out[:, 1], np.interp(xt, xs, ph), 1e-12)

# Peak hold over successive measurements.
k, n = 7, 300
rows = rng.normal(-50, 20, (k, n))
src = os.path.join(work, "peak.txt")
with open(src, "w") as f:
    f.write(f"{k} {n}\n")
    for r in rows:
        f.write(" ".join(repr(v) for v in r) + "\n")
want = np.maximum.accumulate(np.vstack([np.full(n, -1000.0), rows]), axis=0)[1:]
# The curve operation itself, then a diagram window whose peak slot follows its measured slot.
for mode in ("peak", "windowpeak"):
    subprocess.run([probe, mode, src, src + "." + mode], check=True)
    got = np.loadtxt(src + "." + mode, ndmin=2)
    if not np.array_equal(got, want):
        failures.append(mode)
    print(f"{mode}: {k} x {n} values, identical: {np.array_equal(got, want)}")

# Pixel axes.
for lo, hi, pts, log in ((20, 20000, 1117, 1), (0.5, 96000, 3, 1), (0, 100, 600, 0),
                         (-3, 7.5, 2, 0)):
    dst = os.path.join(work, f"axis_{pts}_{log}.txt")
    subprocess.run([probe, "axis", str(lo), str(hi), str(pts), str(log), dst], check=True)
    got = np.loadtxt(dst, ndmin=1)
    want = np.geomspace(lo, hi, pts) if log else np.linspace(lo, hi, pts)
    close(f"constructXaxis {lo}..{hi} {pts} {'log' if log else 'lin'}", got, want, 1e-12)

# Fractional-octave smoothing of a comb-filtered room response (a reflection 1 ms late at 0.7):
# the power average over f * 2^(+-1/(2N)) must match within 0.05 dB (the same sums in another
# order; the tolerance leaves room for the band edges' rounding).
f = np.geomspace(20, 20000, 3000)
comb = 20 * np.log10(np.abs(1 + 0.7 * np.exp(-2j * np.pi * f * 1e-3)))
for N in (1, 3, 6, 48):
    src = os.path.join(work, f"smooth_{N}.txt")
    with open(src, "w") as fh:
        fh.write(f"{f.size} {N}\n")
        for a, b in zip(f, comb):
            fh.write(f"{a!r} {b!r}\n")
    subprocess.run([probe, "smooth", src, src + ".out"], check=True)
    got = np.loadtxt(src + ".out", ndmin=1)
    half = 2.0 ** (1.0 / (2 * N))
    power = 10 ** (comb / 10)
    want = np.array([10 * np.log10(power[(f >= x / half) & (f <= x * half)].mean()) for x in f])
    worst = float(np.abs(got - want).max())
    print(f"1/{N}-octave smoothing: {f.size} points, worst difference {worst:.3g} dB")
    if worst > 0.05:
        failures.append(f"smoothing 1/{N}")

if failures:
    print("FAILED:", ", ".join(failures))
    sys.exit(1)
print("all curve references match")
