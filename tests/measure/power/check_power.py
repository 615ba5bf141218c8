#!/usr/bin/python3
"""'tonalyx measure power' on the virtual bench (48 kHz, real time) against the closed forms of
the bench's devices under test: a cubic, a hard clip, a gain that overdrives the input, a muted
amplifier and a 100 W amplifier with rails and a divider before the input.

The calibration makes a full-scale sine read 1000 mV (or what --cal says), so a device's output
of peak amplitude a reads a * 1000 mV and its power is that squared over the load.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

failures = []


def check(cond, text):
    print(("ok   " if cond else "FAIL ") + text)
    if not cond:
        failures.append(text)


def run(tonalyx, bench_text, args):
    with tempfile.NamedTemporaryFile("w", suffix=".ini", delete=False) as f:
        f.write(bench_text)
        path = f.name
    env = dict(os.environ, TONALYX_AUDIO="bench", TONALYX_BENCH=path)
    p = subprocess.run([tonalyx, "measure", "power", "--json"] + args, env=env,
                       capture_output=True, text=True, timeout=200)
    os.unlink(path)
    return p


def both(key):
    return f"[Left]\n{key}\n[Right]\n{key}\n"


def truth(dut, a):
    """THD (H2..H9 against all, dB) and the peak amplitude of everything, of dut(a sin)."""
    n = 1 << 14
    y = dut(a * np.sin(2 * np.pi * np.arange(n) / n))
    c = np.abs(np.fft.rfft(y))[1:11] * 2 / n
    return 10 * np.log10(np.sum(c[1:9] ** 2) / np.sum(c ** 2)), np.sqrt(np.sum(c ** 2))


def main(tonalyx):
    # A cubic: 0.5 (x + 0.01 x^3), gain check at -30 dBFS, 0.001 .. 0.02 W in 6 steps.
    cubic = lambda x: 0.5 * (x + 0.01 * x ** 3)
    p = run(tonalyx, both("Poly=0.5,0,0.005"),
            ["--gain-check", "-30", "--from", "0.001", "--to", "0.02", "--steps", "6"])
    check(p.returncode == 0, f"cubic: exit {p.returncode} {p.stderr.strip()}")
    if p.returncode == 0:
        r = json.loads(p.stdout)
        pts = r["points"]
        p_test = truth(cubic, 10 ** (-30 / 20))[1] ** 2 / 8
        check(abs(pts[0]["out_dbfs"] - (-30 - 10 * np.log10(p_test / 0.001))) < 0.05,
              f"cubic: range begins at {pts[0]['out_dbfs']:.2f} dBFS")
        worst_p = worst_thd = 0
        for q in pts:
            thd, peak = truth(cubic, 10 ** (q["out_dbfs"] / 20))
            worst_p = max(worst_p, abs(q["watt"] / (peak ** 2 / 8) - 1))
            worst_thd = max(worst_thd, abs(q["thd_db"] - thd), abs(q["thd_db_right"] - thd))
        check(worst_p < 0.015, f"cubic: powers within {worst_p * 100:.3f} % of the closed form")
        check(worst_thd < 0.1, f"cubic: THD within {worst_thd:.3f} dB of the closed form "
              f"({pts[0]['thd_db']:.2f} .. {pts[-1]['thd_db']:.2f} dB)")
        check(abs(pts[0]["watt"] - 0.001) < 1.5e-5 and abs(pts[-1]["watt"] - 0.0202) < 3e-4,
              f"cubic: {pts[0]['watt']:.6f} .. {pts[-1]['watt']:.5f} W")
        check(r["at_1_percent"] is None, "cubic: never reaches 1 % THD+N")

    # A hard clip at +-0.5, voltage mode, 11 steps from -20 to 0 dBFS.
    clip = lambda x: np.clip(x, -0.5, 0.5)
    p = run(tonalyx, both("ClipAt=0.5"),
            ["--mode", "voltage", "--from", "100", "--to", "1000", "--steps", "11"])
    check(p.returncode == 0, f"clip: exit {p.returncode} {p.stderr.strip()}")
    if p.returncode == 0:
        r = json.loads(p.stdout)
        pts = {round(q["out_dbfs"]): q for q in r["points"]}
        check(all(pts[l]["thd_db"] < -90 for l in range(-20, -7, 2)),
              "clip: THD below -90 dB under the knee")
        for l in (-4, -2, 0):
            thd, peak = truth(clip, 10 ** (l / 20))
            check(abs(pts[l]["thd_db"] - thd) < 0.2,
                  f"clip: {pts[l]['thd_db']:.2f} dB at {l} dBFS (closed form {thd:.2f})")
        _, peak = truth(clip, 1.0)
        check(abs(pts[0]["mv"] / (peak * 1000) - 1) < 0.01,
              f"clip: {pts[0]['mv']:.1f} mV at 0 dBFS (closed form {peak * 1000:.1f})")
        lo, hi = 0.5, 0.6
        for _ in range(50):
            mid = (lo + hi) / 2
            lo, hi = (mid, hi) if truth(clip, mid)[0] < -40 else (lo, mid)
        at1 = truth(clip, lo)[1] * 1000
        found = r["at_1_percent"]
        check(found is not None and abs(np.log10(found / at1)) < 1 / 20,
              f"clip: 1 % THD+N at {found} mV (closed form {at1:.1f} mV, half a step 1 dB)")

    # y = 4x: -12 dBFS is the first step beyond the input's full scale.
    for updown in (False, True):
        args = ["--mode", "voltage", "--from", "100", "--to", "1000", "--steps", "11"]
        p = run(tonalyx, both("GainDb=12.0412"), args + (["--up-down"] if updown else []))
        check(p.returncode == 0, f"overdrive: exit {p.returncode} {p.stderr.strip()}")
        if p.returncode != 0:
            continue
        r = json.loads(p.stdout)
        levels = [round(q["out_dbfs"]) for q in r["points"]]
        log = "\n".join(r["log"])
        if not updown:
            check(levels == [-20, -18, -16, -14, -12] and
                  " Stop, sound card input is overdriven" in log,
                  f"overdrive, up only: stops at -12 dBFS ({levels})")
        else:
            check(levels == [-20, -18, -16, -14, -12, -14, -16, -18, -20] and
                  " Reverse, because Input overdriven" in log,
                  f"overdrive, up and down: turns below -12 dBFS ({levels})")

    # A muted amplifier with a gain check: the run stops before any step.
    p = run(tonalyx, both("GainDb=-400"), ["--gain-check", "-30", "--steps", "4"])
    check(p.returncode == 1 and "no signal" in p.stderr,
          f"muted: exit {p.returncode}, {p.stderr.strip()}")

    # 100 W into 8 ohm, bridged: each side gives half the voltage. +29.03 dB, rails at 40 units,
    # a -40 dB divider; 1 unit at the amplifier reads 100000 mV / 100 = 1000 mV.
    p = run(tonalyx, both("GainDb=29.03\nClipAt=40\nDividerDb=-40"),
            ["--gain-check", "-40", "--bridged", "--from", "1", "--to", "100", "--steps", "5",
             "--cal", "100000"])
    check(p.returncode == 0, f"100 W: exit {p.returncode} {p.stderr.strip()}")
    if p.returncode == 0:
        pts = json.loads(p.stdout)["points"]
        check(abs(pts[-1]["watt"] / 100 - 1) < 0.01 and abs(pts[-1]["mv_left"] / 14142 - 1) < 0.01,
              f"100 W: top step {pts[-1]['watt']:.2f} W from {pts[-1]['mv_left']:.0f} mV a side")

    for args, what in ((["--mode", "watts"], "bad mode"), (["--from", "1", "--to", "0.5"],
                       "reversed range"), (["--steps", "3"], "3 steps"), (["--load", "0"], "no load")):
        p = run(tonalyx, "", args)
        check(p.returncode == 2, f"refused: {what} (exit {p.returncode})")

    if failures:
        print(f"{len(failures)} check(s) failed")
        sys.exit(1)


if __name__ == "__main__":
    main(sys.argv[1])
