"""Checks the spectral routines against numpy's FFT and scipy's windows.

Runs the dump program (argument 1) into a data folder (argument 2) and compares:
- FFTcalc at 2^10, 2^16, 2^20 with numpy.fft.fft: max|X - X_ref| / max|X_ref| <= 1e-12. A
  double-precision FFT with accurate twiddles stays near 1e-16 * log2(n); 1e-12 leaves room
  for any sound algorithm and catches every wrong twiddle or permutation (errors of order 1).
- every window kind against scipy (periodic forms) times its level correction, within 1e-15
  on the window's own scale (before the correction, which multiplies every rounding by up to
  2.6). After the correction scipy's own Flat Top values are up to 1.4e-15 away from the true
  ones, so each window is also held within 1e-15 absolute of an evaluation with numpy's
  extended precision (64-bit mantissa, exact angle reduction).
- FFTbetrag (magnitudes, phases in (-pi, pi] as numpy.angle gives them, sum) against numpy.fft.rfft of the windowed block.
"""
import math
import os
import subprocess
import sys

import numpy as np
import scipy.signal

CORR_DB = [0.0, -0.8, 0.0, 1.5, 2.7, 8.3, 2.2, 4.0, 5.0]
SCIPY_NAMES = {1: "hamming", 2: "hann", 3: "blackman", 4: "blackmanharris"}
COSINE_SUMS = {
    5: [0.1881, 0.36923, 0.28702, 0.13077, 0.02488],
    6: [0.375, 0.5, 0.125],
    7: [0.3125, 0.46875, 0.1875, 0.03125],
    8: [0.2734375, 0.4375, 0.21875, 0.0625, 0.0078125],
}

failures = []


def check(name, error, limit):
    ok = error <= limit
    print(f"{'ok  ' if ok else 'FAIL'} {name}: {error:.3e} (limit {limit:.0e})")
    if not ok:
        failures.append(name)


def load(path):
    return np.fromfile(path, dtype="<f8")


def reference_window(kind, n):
    if kind == 0:
        return np.full(n, 0.5)
    if kind in SCIPY_NAMES:
        w = scipy.signal.get_window(SCIPY_NAMES[kind], n, fftbins=True)
    else:
        w = scipy.signal.windows.general_cosine(n, COSINE_SUMS[kind], sym=False)
    return w * 10.0 ** (CORR_DB[kind] / 20.0)


def exact_window(kind, n):
    """The cosine sum in extended precision with the angle reduced exactly: k i mod n."""
    if kind == 0:
        return np.full(n, 0.5, dtype=np.longdouble)
    coeff = [0.54, 0.46] if kind == 1 else [0.5, 0.5] if kind == 2 else None
    coeff = coeff or {3: [0.42, 0.5, 0.08], 4: [0.35875, 0.48829, 0.14128, 0.01168]}.get(kind)
    coeff = coeff or COSINE_SUMS[kind]
    pi = np.longdouble("3.14159265358979323846264338327950288")
    i = np.arange(n, dtype=np.int64)
    w = np.zeros(n, dtype=np.longdouble)
    for k, a in enumerate(coeff):
        angle = ((k * i) % n).astype(np.longdouble) * (2 * pi / n)
        w += np.longdouble(a) * (-1) ** k * np.cos(angle)
    return w * np.longdouble(10.0 ** (CORR_DB[kind] / 20.0))


def main():
    dump, folder = sys.argv[1], sys.argv[2]
    os.makedirs(folder, exist_ok=True)
    subprocess.run([dump, folder], check=True)

    for n in (1 << 10, 1 << 16, 1 << 20):
        base = os.path.join(folder, f"fftcalc_{n}")
        x = load(base + ".in")
        y = load(base + ".out")
        ref = np.fft.fft(x[:n] + 1j * x[n:])
        got = y[:n] + 1j * y[n:]
        check(f"FFTcalc n={n}", np.max(np.abs(got - ref)) / np.max(np.abs(ref)), 1e-12)

    for n in (8, 64, 1 << 12, 1 << 16):
        for kind in range(9):
            w = load(os.path.join(folder, f"window_{kind}_{n}"))
            corr = 10.0 ** (CORR_DB[kind] / 20.0) if kind else 1.0
            check(f"window {kind} n={n} vs scipy (window scale)",
                  np.max(np.abs(w - reference_window(kind, n))) / corr, 1e-15)
            check(f"window {kind} n={n} vs extended precision",
                  float(np.max(np.abs(w - exact_window(kind, n)))), 1e-15)

    for n in (1 << 12, 1 << 20):
        base = os.path.join(folder, f"betrag_{n}")
        x = load(base + ".in")
        out = load(base + ".out")
        mag, phase, total = out[: n // 2], out[n // 2 : n], out[n]
        spectrum = np.fft.rfft(x * reference_window(4, n))[: n // 2] / n
        ref_mag = np.abs(spectrum)
        check(f"FFTbetrag magnitudes n={n}", np.max(np.abs(mag - ref_mag)) / np.max(ref_mag), 1e-12)
        check(f"FFTbetrag sum n={n}", abs(total - ref_mag.sum()) / ref_mag.sum(), 1e-12)
        ref_phase = np.angle(spectrum)
        delta = np.angle(np.exp(1j * (phase - ref_phase)))  # -pi and pi are the same angle
        strong = ref_mag > 1e-6 * ref_mag.max()
        check(f"FFTbetrag phases n={n}", np.max(np.abs(delta[strong])), 1e-9)
        in_range = np.all((phase > -math.pi) & (phase <= math.pi))
        check(f"FFTbetrag phase range n={n}", 0.0 if in_range else 1.0, 0.0)

    if failures:
        print("failed:", ", ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
