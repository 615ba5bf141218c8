#!/usr/bin/python3
"""Checks the biquads printed by `tonalyx filter` against independent scipy designs.

Low-pass and high-pass designs are compared with scipy's butter, bessel and cheby1 (the
critically damped and free-damping prototypes, which scipy does not offer, are built as analog
pole sets and mapped with scipy's lp2lp/lp2hp and bilinear transforms); band-pass and band-stop
with scipy's analog band transforms followed by the bilinear transform; the direct types with
their analog closed forms evaluated at the pre-warped frequency, which is exactly what the
bilinear transform gives. Responses are compared with sosfreqz on a log grid.

Tolerance: 1e-9 relative to the reference response. Both sides compute the same poles in
double precision by different routes (pole formulas vs. scipy's zpk arithmetic), so the
coefficients agree to a few ulps; a high-order section magnifies that near its poles by its
sensitivity, which stays far below 1e6 for the corners used here.

The responses are evaluated twice. sosfreqz evaluates b0 + b1/z + b2/z^2 directly; next to a
zero on the unit circle (a high-pass at 10 Hz, a low-pass near half the rate) that sum is a
difference of nearly equal terms and carries a rounding error of about 1e-16 / w^2 relative,
on either side alike, which says nothing about the designs. So the 1e-9 check uses sosfreqz
where its own rounding bound (1e-16 times the sum of coefficient magnitudes over the value, per
polynomial) stays below 1e-11, and over the whole grid an evaluation that expands each
section around the nearer of z = 1 and z = -1 (sums of coefficients first, then powers of the
small distance), which keeps the relative accuracy near such zeros.
"""
import json
import subprocess
import sys

import numpy as np
from scipy import signal

TONALYX = sys.argv[1]
RATES = [44100, 48000, 96000, 192000]
TOL = 1e-9
failures = []
checked = 0


def run(*args):
    out = subprocess.run([TONALYX, "filter", *map(str, args)], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(f"tonalyx filter {' '.join(map(str, args))}: {out.stderr}")
    return out.stdout


def design(*args):
    rows = [list(map(float, line.split())) for line in run(*args).splitlines() if line.strip()]
    return np.array([[r[0], r[1], r[2], 1.0, r[3], r[4]] for r in rows])


def grid(fs):
    return np.geomspace(10.0, 0.49 * fs, 300)


def freqz_expanded(sos, f, fs, bound=False):
    """Response of a cascade, each section expanded around the nearer of z = 1 and z = -1;
    with bound=True the rounding bound of a direct evaluation instead."""
    w = 2 * np.pi * f / fs
    near_dc = w < np.pi / 2
    # 1/z = c + d with c = +-1 and d small: d = e^(-iw) - 1 or e^(-iw) + 1, formed without
    # cancellation.
    d_dc = -2 * np.sin(w / 2) ** 2 - 1j * np.sin(w)
    d_ny = 2 * np.cos(w / 2) ** 2 - 1j * np.sin(w)
    h = np.ones_like(f, dtype=complex)
    err = np.zeros_like(f)
    for b0, b1, b2, a0, a1, a2 in sos:
        for c, d, sel in ((1.0, d_dc, near_dc), (-1.0, d_ny, ~near_dc)):
            # p(c + d) = (p0 + p1 c + p2 c^2) + (p1 + 2 p2 c) d + p2 d^2
            num = (b0 + b1 * c + b2) + (b1 + 2 * b2 * c) * d + b2 * d * d
            den = (a0 + a1 * c + a2) + (a1 + 2 * a2 * c) * d + a2 * d * d
            h[sel] *= (num / den)[sel]
            e = 1e-16 * ((abs(b0) + abs(b1) + abs(b2)) / np.abs(num) +
                         (abs(a0) + abs(a1) + abs(a2)) / np.abs(den))
            err[sel] += e[sel]
    return err if bound else h


def compare(label, sos, ref_sos, fs):
    global checked
    f = grid(fs)
    _, h = signal.sosfreqz(sos, worN=f, fs=fs)
    _, r = signal.sosfreqz(ref_sos, worN=f, fs=fs)
    keep = np.maximum(freqz_expanded(sos, f, fs, True), freqz_expanded(ref_sos, f, fs, True)) < 1e-11
    err = np.max(np.abs(h[keep] - r[keep]) / np.abs(r[keep]))
    he = freqz_expanded(sos, f, fs)
    re = freqz_expanded(ref_sos, f, fs)
    err2 = np.max(np.abs(he - re) / np.abs(re))
    checked += 1
    if not (err <= TOL and err2 <= TOL):
        failures.append(f"{label}: relative error {err:.3g} (sosfreqz), {err2:.3g} (expanded)")


def warp(f, fs):
    return 2 * fs * np.tan(np.pi * f / fs)


def prototype(char, n, ripple, att):
    """Analog low-pass prototype (z, p, k) with unit corner, as the design defines it."""
    if char == 0:
        return signal.buttap(n)
    if char == 1:
        return signal.besselap(n, norm="delay")
    if char == 2:
        return signal.besselap(n, norm="mag")
    if char == 3:
        return signal.cheb1ap(n, ripple)
    if char == 4:
        p = -np.ones(n)
    elif char == 5:
        p = -np.ones(n) / np.sqrt(2 ** (1 / n) - 1)
    else:
        c = att / np.sqrt(2) if n % 2 else att
        if n > 3:
            c = c ** (1 / (n // 2))
        im = np.sqrt(abs(c * c / 4 - 1))
        p = [complex(-c / 2, s * im) for _ in range(n // 2) for s in (1, -1)]
        if n % 2:
            p.append(-1.0)
        p = np.array(p)
    return np.array([]), p.astype(complex), float(np.real(np.prod(-p)))


def reference_lp_hp(btype, char, n, f, fs, ripple=3.1, att=1.0):
    if char == 0:
        return signal.butter(n, f, btype, output="sos", fs=fs)
    if char in (1, 2):
        return signal.bessel(n, f, btype, output="sos", fs=fs,
                             norm="delay" if char == 1 else "mag")
    if char == 3:
        return signal.cheby1(n, ripple, f, btype, output="sos", fs=fs)
    z, p, k = prototype(char, n, ripple, att)
    w = warp(f, fs)
    z, p, k = (signal.lp2lp_zpk if btype == "low" else signal.lp2hp_zpk)(z, p, k, w)
    return signal.zpk2sos(*signal.bilinear_zpk(z, p, k, fs))


def reference_band(btype, char, order, f, q, fs, ripple=3.1, att=1.0):
    z, p, k = prototype(char, order // 2, ripple, att)
    w = warp(f, fs)
    half = f / (2 * q)
    e = np.sqrt(half * half + f * f)
    F = warp(f, fs) / (2 * np.pi)
    FL = warp(e - half, fs) / (2 * np.pi)
    bw = (F * F / FL - FL) / F * w
    z, p, k = (signal.lp2bp_zpk if btype == "bandpass" else signal.lp2bs_zpk)(z, p, k, w, bw)
    return signal.zpk2sos(*signal.bilinear_zpk(z, p, k, fs))


# Low-pass and high-pass: every characteristic and order at every rate.
for fs in RATES:
    for char in range(7):
        for n in range(1, 11 if char in (1, 2) else 13):
            for btype, typ in (("low", "lowpass"), ("high", "highpass")):
                for f in (1000.0, fs / 5):
                    sos = design("--type", typ, "--char", char, "--order", n, "--freq", f,
                                 "--rate", fs)
                    compare(f"{typ} char {char} n {n} f {f} fs {fs}", sos,
                            reference_lp_hp(btype, char, n, f, fs), fs)

# Chebyshev with other ripples, free damping with other dampings.
for fs in (48000, 192000):
    for ripple in (0.01, 0.5, 6.0):
        for n in (2, 5, 12):
            sos = design("--type", 4, "--char", 3, "--order", n, "--freq", 3000, "--ripple",
                         ripple, "--rate", fs)
            compare(f"chebyshev ripple {ripple} n {n}", sos,
                    reference_lp_hp("low", 3, n, 3000, fs, ripple=ripple), fs)
    for att in (0.1, 0.7, 1.9):
        for n in (2, 3, 4, 7):
            sos = design("--type", 5, "--char", 6, "--order", n, "--freq", 500, "--damping",
                         att, "--rate", fs)
            compare(f"free damping {att} n {n}", sos,
                    reference_lp_hp("high", 6, n, 500, fs, att=att), fs)

# Band-pass and band-stop.
for fs in (44100, 48000, 192000):
    for char in range(7):
        for order in range(2, 11 if char in (1, 2) else 13, 2):
            for typ in ("bandpass", "bandstop"):
                for f, q in ((1000.0, 0.7), (fs / 8, 5.0)):
                    sos = design("--type", typ, "--char", char, "--order", order, "--freq", f,
                                 "--q", q, "--rate", fs)
                    compare(f"{typ} char {char} n {order} f {f} q {q} fs {fs}", sos,
                            reference_band(typ, char, order, f, q, fs), fs)

# Direct types: analog closed forms at the pre-warped frequency.
def closed_form(typ, order, f0, gain, q, ratio, fs, freqs):
    s = 1j * warp(freqs, fs)
    W = warp(min(f0, 0.499 * fs), fs)
    G = 10 ** (abs(gain) / 20)
    Gs = 10 ** (abs(gain) / 20 / np.sqrt(2))
    Wr = warp(min(ratio * f0, 0.499 * fs), fs)
    if typ == 1:  # shelving low
        if order == 1:
            h = (G * W + s) / (W + s)
        else:
            h = (G * W * W + 2 * np.sqrt(G) * W * s + s * s) / (W * W + (G + 1) * W / Gs * s + s * s)
        return h if gain >= 0 else 1 / h
    if typ == 2:  # shelving high
        if order == 1:
            h = (W + G * s) / (W + s)
        else:
            h = (W * W + 2 * np.sqrt(G) * W * s + G * s * s) / (W * W + (G + 1) * W / Gs * s + s * s)
        return h if gain >= 0 else 1 / h
    if typ == 3:  # peak: bandwidth from Q, pre-warped band edges
        half = f0 / (2 * q)
        e = np.sqrt(half * half + f0 * f0)
        F = warp(f0, fs)
        FL = warp(e - half, fs)
        B = (F * F / FL - FL) / F
        c = np.sqrt((Gs * Gs - 1) / (G * G - Gs * Gs)) if gain != 0 else np.sqrt(2)
        h = (W * W + G * c * B * W * s + s * s) / (W * W + c * B * W * s + s * s)
        return h if gain > 0 else 1 / h
    if typ == 8:
        return (W - s) / (W + s) if order == 1 else (W * W - 2 * W * s + s * s) / (W * W + 2 * W * s + s * s)
    if typ == 9:
        return (Wr + s) / (W + s)
    if typ == 10:
        return (W + s) / (Wr + s)
    if typ == 11:
        return (1 + s / W) / (1 + s / Wr)
    if typ == 12:
        return (1 + s / Wr) / (1 + s / W)
    raise ValueError(typ)


for fs in (44100, 96000):
    f = grid(fs)
    cases = []
    for order in (1, 2):
        for gain in (-12.0, -0.5, 0.0, 6.0, 15.0):
            cases += [(1, order, 800.0, gain, 1.0, 1.0), (2, order, 5000.0, gain, 1.0, 1.0)]
        cases.append((8, order, 2000.0, 0.0, 1.0, 1.0))
    for gain in (-20.0, -3.0, 0.0, 3.0, 12.0):
        for q in (0.3, 2.0, 20.0):
            cases.append((3, 2, 1500.0, gain, q, 1.0))
    for typ in (9, 10, 11, 12):
        for ratio in (1.0, 1.5, 10.0):
            cases.append((typ, 1, 300.0, 0.0, 1.0, ratio))
    for typ, order, f0, gain, q, ratio in cases:
        sos = design("--type", typ, "--order", order, "--freq", f0, "--gain", gain, "--q", q,
                     "--ratio", ratio, "--rate", fs)
        _, h = signal.sosfreqz(sos, worN=f, fs=fs)
        r = closed_form(typ, order, f0, gain, q, ratio, fs, f)
        err = np.max(np.abs(h - r) / np.abs(r))
        checked += 1
        if not err <= TOL:
            failures.append(f"type {typ} order {order} f {f0} gain {gain} q {q} ratio {ratio} "
                            f"fs {fs}: relative error {err:.3g}")

# All-pass from a low-pass: unit magnitude and the phase of D(-s)/D(s) of the low-pass poles.
for char in range(7):
    for n in range(1, 11 if char in (1, 2) else 13):
        fs = 48000
        sos = design("--type", 13, "--char", char, "--order", n, "--freq", 1000, "--rate", fs)
        z, p, k = prototype(char, n, 3.1, 1.0)
        p = p * warp(1000, fs)
        # D(-s)/D(s) is 1 at s = 0.
        zd, pd, kd = signal.bilinear_zpk(-p, p, (-1.0) ** n, fs)
        kd = np.real(kd)
        ref = signal.zpk2sos(zd, pd, kd)
        compare(f"lowpass-allpass char {char} n {n}", sos, ref, fs)

# Response lines agree with the sections they describe.
fs = 96000
sos = design("--type", 5, "--char", 3, "--order", 6, "--freq", 2000, "--rate", fs)
resp = json.loads(run("--type", 5, "--char", 3, "--order", 6, "--freq", 2000, "--rate", fs,
                      "--response", 64, "--from", 20, "--to", 40000, "--json"))["response"]
freqs = np.array([r["frequency"] for r in resp])
_, h = signal.sosfreqz(sos, worN=freqs, fs=fs)
gd_ref = sum(signal.group_delay((s[:3], s[3:]), w=freqs, fs=fs)[1] for s in sos)
mag = np.array([r["magnitude_db"] for r in resp])
ph = np.array([r["phase_deg"] for r in resp])
gd = np.array([r["group_delay_s"] for r in resp])
if abs(freqs[0] - 20) > 1e-9 or abs(freqs[-1] - 40000) > 1e-6:
    failures.append("response grid does not span --from .. --to")
if np.max(np.abs(mag - 20 * np.log10(np.abs(h)))) > 1e-9:
    failures.append("response magnitude differs from the sections")
dphi = np.angle(np.exp(1j * (np.deg2rad(ph) - np.angle(h))))
if np.max(np.abs(dphi)) > 1e-9:
    failures.append("response phase differs from the sections")
# scipy's per-section group delay is a ratio of polynomial sums as well: 1e-7 relative.
if np.max(np.abs(gd * fs - gd_ref)) > 1e-7 * np.max(np.abs(gd_ref)):
    failures.append(f"response group delay differs: {np.max(np.abs(gd * fs - gd_ref))}")
checked += 1

# Out-of-range parameters are refused with status 2 and a message naming the option.
for args, word in (
    (("--type", 4, "--order", 13, "--freq", 1000, "--rate", 48000), "--order"),
    (("--type", 6, "--order", 3, "--freq", 1000, "--rate", 48000), "--order"),
    (("--type", 4, "--char", 1, "--order", 11, "--freq", 1000, "--rate", 48000), "--order"),
    (("--type", 4, "--order", 2, "--freq", 0, "--rate", 48000), "--freq"),
    (("--type", 3, "--order", 2, "--freq", 1000, "--gain", 41, "--rate", 48000), "--gain"),
    (("--type", 3, "--order", 2, "--freq", 1000, "--q", 0.01, "--rate", 48000), "--q"),
    (("--type", 4, "--char", 3, "--order", 2, "--freq", 1000, "--ripple", 20, "--rate", 48000),
     "--ripple"),
    (("--type", 9, "--order", 1, "--freq", 1000, "--ratio", 0.5, "--rate", 48000), "--ratio"),
    (("--type", 4, "--char", 6, "--freq", 1000, "--damping", 5, "--rate", 48000), "--damping"),
    (("--type", 14, "--freq", 1000, "--rate", 48000), "--type"),
    (("--type", "wobble", "--freq", 1000, "--rate", 48000), "type"),
    (("--type", 4, "--char", 7, "--freq", 1000, "--rate", 48000), "--char"),
    (("--type", 4, "--freq", "abc", "--rate", 48000), "--freq"),
    (("--type", 4, "--freq", 1000), "--rate"),
    (("--type", 4, "--freq", 1000, "--rate", 48000, "--response", 0), "--response"),
):
    out = subprocess.run([TONALYX, "filter", *map(str, args)], capture_output=True, text=True)
    checked += 1
    if out.returncode != 2 or word not in out.stderr or out.stdout:
        failures.append(f"{args}: status {out.returncode}, stderr {out.stderr!r}")

# The note about the design limit comes exactly when a frequency the type uses lies above
# 0.499 fs (the ratio's frequency only for lead and lag types); lead and lag types design
# without --order.
for args, noted in (
    (("--type", 4, "--freq", 23990, "--rate", 48000), True),   # 0.4998 fs: moved
    (("--type", 4, "--freq", 23900, "--rate", 48000), False),  # ratio 1.4142 not used
    (("--type", 4, "--freq", 24000, "--rate", 48000), True),
    (("--type", 9, "--freq", 17000, "--rate", 48000), True),   # 1.4142 x 17 kHz > 0.499 fs
    (("--type", 12, "--freq", 17000, "--ratio", 1.2, "--rate", 48000), False),
    (("--type", 10, "--freq", 1000, "--rate", 48000), False),
):
    out = subprocess.run([TONALYX, "filter", *map(str, args)], capture_output=True, text=True)
    checked += 1
    if out.returncode != 0 or ("0.499" in out.stderr) != noted:
        failures.append(f"{args}: status {out.returncode}, note expected {noted}, "
                        f"stderr {out.stderr!r}")

# A corner at or above half the rate is designed just below it and stays stable.
sos = design("--type", 4, "--order", 8, "--freq", 30000, "--rate", 48000)
if np.max(np.abs(np.roots([1, sos[0][4], sos[0][5]]))) >= 1:
    failures.append("corner above half the rate gave an unstable design")
checked += 1

print(f"{checked} comparisons, {len(failures)} failures")
for f in failures[:40]:
    print("FAIL", f)
sys.exit(1 if failures else 0)
