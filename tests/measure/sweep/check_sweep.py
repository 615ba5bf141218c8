#!/usr/bin/python3
"""'tonalyx measure sweep' on the virtual bench (48 kHz, real time), against independent truth:
scipy.signal.freqz for a Butterworth low-pass (clean and in noise, where doubtful points must
say so), clipping, overload and silence, the closed-form impedance of R, R-L, series R-L-C
and a loudspeaker's electrical model, the harmonic content of a polynomial, and the tones of an
external sequence.

The bench's impedance divider follows the analogue network to 20 kHz (within 0.02 %), so the
truth of an impedance at f is the network at f.
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np
import scipy.signal

RATE = 48000
failures = []


def check(cond, text):
    print(("ok   " if cond else "FAIL ") + text)
    if not cond:
        failures.append(text)


def run_sweep(tonalyx, bench_text, args):
    with tempfile.NamedTemporaryFile("w", suffix=".ini", delete=False) as f:
        f.write(bench_text)
        path = f.name
    env = dict(os.environ, TONALYX_AUDIO="bench", TONALYX_BENCH=path)
    p = subprocess.run([tonalyx, "measure", "sweep", "--json"] + args, env=env,
                       capture_output=True, text=True, timeout=150)
    os.unlink(path)
    return p


def sweep(tonalyx, bench_text, args):
    p = run_sweep(tonalyx, bench_text, args)
    if p.returncode != 0:
        check(False, f"{' '.join(args)}: exit {p.returncode}: {p.stderr.strip()}")
        return None
    return json.loads(p.stdout)["points"]


def lowpass_errors(pts, b, a):
    """Level (dB) and phase (deg) error of every point against freqz, and its S/N with the tone
    at -20 dBFS in noise of -60 dBFS RMS."""
    _, h = scipy.signal.freqz(b, a, worN=[p["f"] for p in pts], fs=RATE)
    dl = np.array([p["level_db"] - 20 * np.log10(abs(x)) for p, x in zip(pts, h)])
    dp = np.array([(p["phase_deg"] - np.degrees(np.angle(x)) + 180) % 360 - 180
                   for p, x in zip(pts, h)])
    snr = 20 * np.log10(0.1 * abs(h) / np.sqrt(2) / 0.001)
    return dl, dp, snr


def z_series(f, r=0.0, l=0.0, c=0.0):
    s = 2j * np.pi * f
    z = r + s * l
    return z + (1 / (s * c) if c else 0)


def z_speaker(f, re, le, fs, qms, qes):
    s = 2j * np.pi * f
    ws = 2 * np.pi * fs
    res = re * qms / qes
    cmes = qes / (re * ws)
    lces = 1 / (ws * ws * cmes)
    return re + s * le + 1 / (1 / res + 1 / (s * lces) + s * cmes)


def peak(points, key, sign=1):
    """Extremum by a parabola through the three points round the largest sign*value, over ln f."""
    f = np.array([p["f"] for p in points])
    v = sign * np.array([p[key] for p in points])
    k = int(np.argmax(v))
    k = min(max(k, 1), len(f) - 2)
    x = np.log(f[k - 1:k + 2])
    a, b, c = np.polyfit(x, v[k - 1:k + 2], 2)
    xm = -b / (2 * a)
    return float(np.exp(xm)), float(sign * (a * xm * xm + b * xm + c))


def main():
    tonalyx = sys.argv[1]

    # Frequency response: 2nd-order Butterworth low-pass at 1 kHz on the left, right direct.
    b, a = scipy.signal.butter(2, 1000, fs=RATE)
    bench = f"[Left]\nBiquads={b[0]!r},{b[1]!r},{b[2]!r},{a[1]!r},{a[2]!r}\n"
    pts = sweep(tonalyx, bench, ["--mode", "response", "--ref", "right", "--steps", "31"])
    if pts:
        check(len(pts) == 31, f"response: 31 points (got {len(pts)})")
        _, h = scipy.signal.freqz(b, a, worN=[p["f"] for p in pts], fs=RATE)
        dl = max(abs(p["level_db"] - 20 * np.log10(abs(x))) for p, x in zip(pts, h))
        dp = max(abs(p["phase_deg"] - np.degrees(np.angle(x))) for p, x in zip(pts, h))
        check(dl <= 0.05, f"response: level within 0.05 dB of freqz (worst {dl:.4f})")
        check(dp <= 5, f"response: phase within 5 deg of arg H (worst {dp:.3f})")
        check(all(p["phase_deg"] < 0 for p in pts if p["f"] > 1000),
              "response: a low-pass lags (negative phase above the corner)")

    # A noisy device: the tone at -20 dBFS, white noise at -60 dBFS on both inputs. Every step is
    # measured; where the noise leaves a point doubtful it says so.
    worst = {}
    for extra in (["--no-track-filter"], []):
        pts = sweep(tonalyx, f"[Bench]\nNoiseDbfs=-60\n{bench}",
                    ["--mode", "response", "--ref", "right", "--steps", "31", "--level", "-20"] +
                    extra)
        name = "noisy, tracking filter " + ("off" if extra else "on")
        if not pts:
            continue
        check(len(pts) == 31, f"{name}: 31 points (got {len(pts)})")
        dl, dp, snr = lowpass_errors(pts, b, a)
        good = snr > 30
        worst[bool(extra)] = abs(dl[good]).max()
        check(abs(dl[good]).max() <= 0.1 and abs(dp[good]).max() <= 1,
              f"{name}: points above 30 dB S/N within 0.1 dB and 1 deg "
              f"(worst {abs(dl[good]).max():.4f} dB, {abs(dp[good]).max():.4f} deg)")
        off = [p["f"] for p, x, y in zip(pts, dl, dp)
               if (abs(x) > 0.1 or abs(y) > 1) and "noisy" not in p["flags"]]
        check(not off, f"{name}: every point off by more carries 'noisy' ({off})")
        check(all(p["flags"] == [] for p, s in zip(pts, snr) if s > 40),
              f"{name}: no flags above 40 dB S/N")
    if len(worst) == 2:
        print(f"     noisy: worst error above 30 dB S/N {worst[True]:.4f} dB without the "
              f"tracking filter, {worst[False]:.4f} dB with it")

    # A device that clips before the input, and one that drives the input to full scale.
    for bench_text, flag in (("[Left]\nClipAt=0.3\n[Right]\nClipAt=0.3\n", "distorted"),
                             ("[Left]\nGainDb=8\n", "overload")):
        pts = sweep(tonalyx, bench_text,
                    ["--mode", "response", "--ref", "right", "--steps", "8", "--level", "-6"])
        if pts:
            check(len(pts) == 8 and all(flag in p["flags"] for p in pts),
                  f"{flag}: every point of 8 carries it ({[p['flags'] for p in pts]})")

    # Silence: the sweep ends at its first step with the input device named, exit status 1.
    p = run_sweep(tonalyx, "[Left]\nSource=none\n[Right]\nSource=none\n",
                  ["--mode", "response", "--steps", "8"])
    check(p.returncode == 1 and "Virtual Bench" in p.stderr and "silent" in p.stderr,
          f"silent input: exit 1 naming the device ({p.returncode}: {p.stderr.strip()})")

    # Impedance on Rs = 8: pure resistors over a 4-step log sweep (20, 200, 2000, 20000 Hz).
    export = os.path.join(tempfile.gettempdir(), f"tonalyx-sweep-{os.getpid()}.txt")
    # Terminals left open and a wire across them: no ratio to take, every step says which, its
    # phase has no value, and the command line says why.
    for network, flag, ohm in (("open", "open", None), ("short", "short", 0.0)):
        p = run_sweep(tonalyx, f"[Impedance]\nRs=8\nNetwork={network}\n",
                      ["--mode", "impedance", "--steps", "4", "--level", "-6"])
        pts = json.loads(p.stdout)["points"] if p.returncode == 0 else []
        check(len(pts) == 4 and all(q["flags"] == [flag] and q["phase_deg"] is None and
                                    q["ohm"] == ohm for q in pts),
              f"impedance, {network}: every step '{flag}', no phase ({[q['flags'] for q in pts]})")
        check(f"steps {flag}:" in p.stderr, f"impedance, {network}: the reason on stderr")

    for r in (8.0, 4.0):
        pts = sweep(tonalyx, f"[Impedance]\nRs=8\nR={r}\n",
                    ["--mode", "impedance", "--from", "20", "--to", "20000", "--steps", "4",
                     "--out-file", export])
        if pts:
            fs = [p["f"] for p in pts]
            check(np.allclose(fs, [20, 200, 2000, 20000], rtol=1e-6),
                  f"impedance {r} ohm: steps at 20, 200, 2000, 20000 Hz (got {fs})")
            worst = max(abs(p["ohm"] / r - 1) for p in pts)
            check(worst <= 0.005, f"impedance {r} ohm: within 0.5 % (worst {worst * 100:.3f} %)")
            # The diagram's text export: rows from 20 to 20000 Hz, |Z| and phase per row.
            rows = [line.split(";") for line in open(export).read().splitlines() if line]
            check(len(rows) > 10 and float(rows[0][0]) == 20 and float(rows[-1][0]) == 20000 and
                  all(abs(float(x[1]) - r) <= 0.01 for x in rows),
                  f"impedance {r} ohm: text export of the curves")
    if os.path.exists(export):
        os.unlink(export)

    # 8 + 8j ohm at 1 kHz (R-L).
    l8 = 8 / (2 * np.pi * 1000)
    pts = sweep(tonalyx, f"[Impedance]\nRs=8\nR=8\nL={l8!r}\n",
                ["--mode", "impedance", "--from", "500", "--to", "2000", "--steps", "3"])
    if pts:
        p = [q for q in pts if abs(q["f"] - 1000) < 1e-6]
        check(len(p) == 1, "R-L: a step at 1000 Hz")
        if p:
            check(abs(p[0]["ohm"] / 11.3137 - 1) <= 0.01, f"R-L: |Z| {p[0]['ohm']:.4f} ~ 11.31 ohm")
            check(abs(p[0]["phase_deg"] - 45) <= 2, f"R-L: phase {p[0]['phase_deg']:.3f} ~ +45 deg")

    # Series R-L-C: the impedance minimum (R at 1 / (2 pi sqrt(LC)) = 159.15 Hz).
    rr, ll, cc = 2.0, 0.01, 1e-4
    pts = sweep(tonalyx, f"[Impedance]\nRs=8\nR={rr}\nL={ll}\nC={cc}\n",
                ["--mode", "impedance", "--from", "100", "--to", "250", "--steps", "15"])
    if pts:
        f0 = 1 / (2 * np.pi * np.sqrt(ll * cc))
        fm, zm = peak(pts, "ohm", sign=-1)
        check(abs(fm / f0 - 1) <= 0.02, f"series RLC: resonance {fm:.2f} Hz ~ {f0:.2f} Hz")
        check(abs(zm / rr - 1) <= 0.02, f"series RLC: |Z| at resonance {zm:.4f} ~ {rr} ohm")
        worst = max(abs(p["ohm"] / abs(z_series(p["f"], rr, ll, cc)) - 1) for p in pts)
        check(worst <= 0.02, f"series RLC: every step within 2 % (worst {worst * 100:.2f} %)")

    # Loudspeaker: fs and the peak |Z| (Re (1 + Qms / Qes) for a small Le).
    re, le, fs, qms, qes = 6.0, 0.0005, 45.0, 4.0, 0.5
    pts = sweep(tonalyx,
                f"[Impedance]\nRs=8\nNetwork=speaker\nRe={re}\nLe={le}\nFs={fs}\nQms={qms}\n"
                f"Qes={qes}\n",
                ["--mode", "impedance", "--from", "30", "--to", "70", "--steps", "15"])
    if pts:
        fm, zm = peak(pts, "ohm")
        ztrue = abs(z_speaker(fs, re, le, fs, qms, qes))
        check(abs(fm / fs - 1) <= 0.02, f"loudspeaker: fs {fm:.2f} Hz ~ {fs} Hz")
        check(abs(zm / ztrue - 1) <= 0.02, f"loudspeaker: peak {zm:.3f} ~ {ztrue:.3f} ohm")
        dph = max(abs(p["phase_deg"] - np.degrees(np.angle(z_speaker(p["f"], re, le, fs, qms,
                                                                         qes)))) for p in pts)
        check(dph <= 2, f"loudspeaker: phase of Z within 2 deg (worst {dph:.3f})")

    # THD per step: y = x + 0.1 x^2 - 0.2 x^3 at amplitude 0.5. Fundamental 0.5 - 0.2 * 3/4 *
    # 0.125, H2 0.1 * 0.125, H3 0.2 * 0.125 / 4: -30.74 dB re the fundamental.
    bench = "[Left]\nPoly=1,0.1,-0.2\n[Right]\nPoly=1,0.1,-0.2\n"
    pts = sweep(tonalyx, bench, ["--mode", "thd", "--level", str(20 * np.log10(0.5)), "--from",
                                 "50", "--to", "6600", "--steps", "6"])
    if pts:
        a1 = 0.5 - 0.2 * 0.75 * 0.125
        h = np.hypot(0.1 * 0.25 / 2, 0.2 * 0.125 / 4)
        want = 20 * np.log10(h / np.hypot(a1, h))
        worst = max(max(abs(p["thd_db"] - want), abs(p["thd_db_right"] - want)) for p in pts)
        check(worst <= 0.1, f"thd: {want:.2f} dB within 0.1 dB at every step (worst {worst:.4f})")
        check(all(abs(p["thd_percent"] - 10 ** (p["thd_db"] / 20) * 100) < 1e-6 for p in pts),
              "thd: percent matches dB")

    # External source: 10 stepped tones, found at every step.
    tones = [100, 250, 500, 1000, 2000, 3000, 5000, 7000, 10000, 15000]
    bench = ("[External]\nTones=" + ",".join(map(str, tones)) +
             "\nLevelDbfs=-10\nStepMs=500\n[Left]\nSource=none\n[Right]\nSource=none\n")
    pts = sweep(tonalyx, bench, ["--mode", "response", "--external", "--steps", "10"])
    if pts:
        for t in tones:
            near = [p for p in pts if abs(p["f"] / t - 1) <= 0.001]
            check(len(near) > 0, f"external: {t} Hz found within 0.1 %")
            if near:
                worst = max(max(abs(p["level_db"] + 10), abs(p["level_db_right"] + 10))
                            for p in near)
                check(worst <= 0.05, f"external: {t} Hz at -10 dBFS within 0.05 dB "
                      f"(worst {worst:.4f})")
        stray = [p["f"] for p in pts if min(abs(p["f"] / t - 1) for t in tones) > 0.001]
        check(not stray, f"external: no points between the tones ({stray[:5]})")

    # Bad arguments are refused before any device is opened.
    for args in (["--mode", "noise"], ["--mode", "response", "--from", "2000", "--to", "100"],
                 ["--mode", "response", "--to", "30000"], ["--mode", "thd", "--external"],
                 ["--mode", "response", "--steps", "1"]):
        p = subprocess.run([tonalyx, "measure", "sweep"] + args, capture_output=True, text=True,
                           timeout=30)
        check(p.returncode == 2 and p.stderr.strip() != "", f"refused: {' '.join(args)}")

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
