#!/usr/bin/python3
"""End-to-end checks of 'tonalyx measure ir' on the virtual bench (TONALYX_AUDIO=bench).

The device under test is an RBJ peaking filter (+6 dB, 1 kHz, Q 1) on the left input, the right
input a plain wire. The bench's path is exact up to 24-bit quantisation, so:
  - a Dirac reads the filter within 0.02 dB (the spectrum is a direct transform of the whole
    response, nothing is interpolated);
  - an MLS of order 14 divided by the sequence of 2^N values the generator played 2^N - 1 of
    is off by up to 0.5 dB; divided by the recorded right input it reads within 0.05 dB;
  - a log sweep reads within 0.05 dB; at -20 dBFS with y = x + 0.03 x^2 + 0.01 x^3 behind the
    filter, H2 and
    H3 are 0.015 A |H|^2 and 0.0025 A^2 |H|^3 re the excitation A, within 0.5 dB from 100 Hz to
    5 kHz (the bench's polynomial aliases above half the rate: the linear check stops at 16 kHz).
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy.io import wavfile
from scipy.signal import freqz

failures = []
RATE = 48000


def check(cond, text):
    print(("ok   " if cond else "FAIL ") + text)
    if not cond:
        failures.append(text)


def peaking(f0=1000.0, gain=6.0, q=1.0, fs=RATE):
    a_ = 10 ** (gain / 40)
    w = 2 * np.pi * f0 / fs
    al = np.sin(w) / (2 * q)
    b = np.array([1 + al * a_, -2 * np.cos(w), 1 - al * a_])
    a = np.array([1 + al / a_, -2 * np.cos(w), 1 - al / a_])
    return b / a[0], a / a[0]


def bench_file(folder, name, extra=""):
    b, a = peaking()
    bq = ",".join("%.17g" % v for v in [b[0], b[1], b[2], a[1], a[2]])
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(f"[Bench]\nSeed=1\n[Left]\nSource=L\nBiquads={bq}\n{extra}\n[Right]\nSource=R\n")
    return path


def run(tonalyx, args, env):
    p = subprocess.run([tonalyx, "measure", "ir"] + args, env=env, capture_output=True,
                       text=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def measure(tonalyx, args, env, label):
    rc, out, err = run(tonalyx, args + ["--json"], env)
    check(rc == 0, f"{label}: exit 0 (got {rc}: {err.strip()})")
    return json.loads(out) if rc == 0 else None


def arrays(d):
    f = np.array([p["f"] for p in d["points"]])
    lv = np.array([np.nan if p["level_db"] is None else p["level_db"] for p in d["points"]])
    ph = np.array([np.nan if p["phase_deg"] is None else p["phase_deg"] for p in d["points"]])
    return f, lv, ph


def level_error(d, lo=50, hi=20000):
    f, lv, ph = arrays(d)
    b, a = peaking()
    _, h = freqz(b, a, worN=f, fs=RATE)
    m = (f >= lo) & (f <= hi)
    err = lv[m] - 20 * np.log10(np.abs(h[m]))
    perr = (ph[m] - np.degrees(np.angle(h[m])) + 180) % 360 - 180
    return np.nanmax(np.abs(err)), np.nanmax(np.abs(perr))


def main():
    tonalyx = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, TONALYX_AUDIO="bench", XDG_CONFIG_HOME=os.path.join(tmp, "cfg"),
                   TONALYX_BENCH=bench_file(tmp, "eq.ini"))

        wav = os.path.join(tmp, "ir.wav")
        frd = os.path.join(tmp, "eq.frd")
        d = measure(tonalyx, ["--method", "dirac", "--ir", wav, "--frd", frd], env, "dirac")
        if d:
            e, p = level_error(d)
            check(e <= 0.02, f"dirac: level within 0.02 dB of freqz 50 Hz..20 kHz ({e:.5f})")
            check(p <= 0.1, f"dirac: phase arg H within 0.1 deg ({p:.4f})")
            check(d["method"] == "dirac" and d["rate"] == RATE and "harmonics" not in d,
                  "dirac: method, rate, no harmonics")
            # The exported response: the same samples give the same spectrum.
            rate, x = wavfile.read(wav)
            check(rate == RATE and x.dtype == np.float32 and x.shape[1] == 2,
                  f"ir.wav: 32-bit float, two channels at {rate} Hz")
            left = x[:, 0].astype(float)
            start = 480  # 10 ms ahead of the impulse
            f, lv, _ = arrays(d)
            seg = left[start:start + 4096]
            k = np.arange(len(seg))
            for fi, li in list(zip(f, lv))[::40]:
                h = np.sum(seg * np.exp(-2j * np.pi * fi * k / RATE)) / 10 ** (-6 / 20)
                check(abs(20 * np.log10(abs(h)) - li) < 1e-3,
                      f"ir.wav at {fi:.0f} Hz reads {20 * np.log10(abs(h)):.4f} dB as measured")
            rows = [ln.split() for ln in open(frd) if not ln.startswith("*")]
            ok = all(len(r) == 3 for r in rows)
            vals = np.array([[float(v) for v in r] for r in rows]) if ok else None
            check(ok and len(rows) > 100 and np.all(np.diff(vals[:, 0]) > 0),
                  f"frd: {len(rows)} rows of three numbers, ascending frequency")

        d = measure(tonalyx, ["--method", "mls", "--mls-order", "14"], env, "mls 14")
        if d:
            e, _ = level_error(d)
            check(e <= 0.5, f"mls 14 at -9 dB: level within 0.5 dB ({e:.4f})")
        d = measure(tonalyx, ["--method", "mls", "--mls-order", "14", "--ref", "right"], env,
                    "mls 14, right reference")
        if d:
            e, _ = level_error(d)
            check(e <= 0.05, f"mls 14, right input as reference: within 0.05 dB ({e:.4f})")

        d = measure(tonalyx, ["--method", "logsweep"], env, "log sweep")
        if d:
            e, p = level_error(d)
            check(e <= 0.05, f"log sweep: level within 0.05 dB of freqz ({e:.5f})")
            check(len(d["harmonics"]) == 4, "log sweep: harmonics 2..5")

        env["TONALYX_BENCH"] = bench_file(tmp, "poly.ini", "Poly=1,0.03,0.01")
        level = -20
        A = 10 ** (level / 20)
        d = measure(tonalyx, ["--method", "logsweep", "--level", str(level)], env,
                    "log sweep, polynomial")
        if d:
            e, _ = level_error(d, 50, 16000)
            check(e <= 0.05, f"log sweep with polynomial: linear within 0.05 dB ({e:.4f})")
            f, _, _ = arrays(d)
            b, a = peaking()
            _, h = freqz(b, a, worN=f, fs=RATE)
            H = np.abs(h)
            m = (f >= 100) & (f <= 5000)
            for hh in d["harmonics"]:
                n = hh["n"]
                if n not in (2, 3):
                    continue
                lv = np.array([np.nan if p["level_db"] is None else p["level_db"]
                               for p in hh["points"]])
                ref = 0.015 * A * H ** 2 if n == 2 else 0.0025 * A * A * H ** 3
                err = np.nanmax(np.abs(lv[m] - 20 * np.log10(ref[m])))
                check(err <= 0.5, f"H{n}: within 0.5 dB of its closed form ({err:.3f})")
            thd = [p["percent"] for p in d["thd"] if p["f"] >= 900 and p["f"] <= 1100]
            want = 100 * 0.015 * A * 2 ** 2 / 2  # H2 dominates near 1 kHz (|H| = 2)
            check(len(thd) > 0 and abs(thd[0] / want - 1) < 0.1,
                  f"THD near 1 kHz {thd[0] if thd else None} % (H2 alone: {want:.3f} %)")

        # An external Dirac of -6 dBFS every 3 s, captured without the own generator.
        ext = os.path.join(tmp, "ext.ini")
        with open(ext, "w") as f:
            f.write("[Bench]\nSeed=1\n[External]\nDiracMs=3000\nLevelDbfs=-6\n")
        env_ext = dict(env, TONALYX_BENCH=ext)
        d = measure(tonalyx, ["--async"], env_ext, "external Dirac")
        if d:
            lv = np.array([p["level_db"] for p in d["points"]], dtype=float)
            check(np.nanmax(np.abs(lv + 6)) < 0.01, f"external Dirac reads -6 dB ({np.nanmean(lv):.4f})")
        silent = os.path.join(tmp, "silent.ini")
        with open(silent, "w") as f:
            f.write("[Bench]\nSeed=1\n")
        rc, _, err = run(tonalyx, ["--async"], dict(env, TONALYX_BENCH=silent))
        check(rc == 1 and "Break, no trigger ips" in err,
              f"silence ends with 'Break, no trigger ips' (exit {rc}: {err.strip()})")

        # The sweep's exports: an impedance as ZMA, a response as FRD.
        imp = os.path.join(tmp, "imp.ini")
        with open(imp, "w") as f:
            f.write("[Bench]\nSeed=1\n[Impedance]\nRs=8\nNetwork=speaker\n")
        for mode, extra, name, bench in (("impedance", [], "z.zma", imp),
                                         ("response", ["--ref", "right"], "r.frd", env["TONALYX_BENCH"])):
            out = os.path.join(tmp, name)
            flag = "--zma" if name.endswith("zma") else "--frd"
            p = subprocess.run([tonalyx, "measure", "sweep", "--mode", mode, "--steps", "8",
                                flag, out] + extra, env=dict(env, TONALYX_BENCH=bench),
                               capture_output=True, text=True, timeout=200)
            rows = [ln.split() for ln in open(out) if not ln.startswith("*")] \
                if p.returncode == 0 else []
            ok = len(rows) == 8 and all(len(r) == 3 for r in rows)
            vals = np.array([[float(v) for v in r] for r in rows]) if ok else None
            check(ok and np.all(np.diff(vals[:, 0]) > 0),
                  f"sweep {mode}: {name} holds 8 rows of three numbers, ascending")

        rc, _, err = run(tonalyx, ["--method", "chirp"], env)
        check(rc == 2 and "--method" in err, "an unknown method is refused with exit 2")
        rc, _, err = run(tonalyx, ["--mls-order", "13"], env)
        check(rc == 2, "MLS order 13 is refused")
        rc, _, err = run(tonalyx, ["--window-ms", "5,1"], env)
        check(rc == 2, "a window ending before it starts is refused")

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
