#!/usr/bin/python3
"""'tonalyx measure ir' in the bench's room (TONALYX_AUDIO=bench, [Room]).

  - A reflection 5 ms after the direct sound at -6 dB: a window that ends before it reads the
    wire (ripple under 0.1 dB); a window that takes it in reads the comb |1 + g e^(-j w tau)|
    within 0.2 dB at every point and its depth 20 log10((1 + g) / (1 - g)) within 0.2 dB.
  - A diffuse tail with T = 1.2 s at 125 Hz and 0.5 s at 500 Hz: T20 and T30 of those bands
    within 5 %, EDT reported.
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


def measure(tonalyx, args, env, label):
    p = subprocess.run([tonalyx, "measure", "ir", "--json"] + args, env=env,
                       capture_output=True, text=True, timeout=120)
    check(p.returncode == 0, f"{label}: exit 0 (got {p.returncode}: {p.stderr.strip()})")
    return json.loads(p.stdout) if p.returncode == 0 else None


def levels(d):
    f = np.array([p["f"] for p in d["points"]])
    lv = np.array([np.nan if p["level_db"] is None else p["level_db"] for p in d["points"]])
    return f, lv


def main():
    tonalyx = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        bench = os.path.join(tmp, "room.ini")
        env = dict(os.environ, TONALYX_AUDIO="bench", XDG_CONFIG_HOME=os.path.join(tmp, "cfg"),
                   TONALYX_BENCH=bench)

        with open(bench, "w") as f:
            f.write("[Bench]\nSeed=1\n[Room]\nReflections=5,-6\n")
        g, tau = 10 ** (-6 / 20), 0.005
        d = measure(tonalyx, ["--method", "dirac", "--window-ms", "-1,4"], env, "gated before")
        if d:
            f, lv = levels(d)
            m = (f >= 200) & (f <= 20000)
            ripple = np.nanmax(lv[m]) - np.nanmin(lv[m])
            check(ripple < 0.1, f"window before the reflection: ripple {ripple:.4f} dB < 0.1")
        d = measure(tonalyx, ["--method", "dirac", "--window-ms", "-1,20"], env, "gated after")
        if d:
            f, lv = levels(d)
            m = (f >= 200) & (f <= 20000)
            want = 20 * np.log10(np.abs(1 + g * np.exp(-2j * np.pi * f * tau)))
            err = np.nanmax(np.abs(lv[m] - want[m]))
            check(err <= 0.2, f"window after the reflection: the comb within 0.2 dB ({err:.4f})")
            depth = np.nanmax(lv[m]) - np.nanmin(lv[m])
            closed = 20 * np.log10((1 + g) / (1 - g))
            check(abs(depth - closed) <= 0.2,
                  f"comb depth {depth:.3f} dB, closed form {closed:.3f} dB")

        with open(bench, "w") as f:
            f.write("[Bench]\nSeed=1\n[Room]\nDecay=125,1.2;500,0.5\nTailDb=0\n")
        d = measure(tonalyx, ["--method", "logsweep", "--seconds", "3", "--rt60"], env,
                    "room tail")
        if d:
            bands = {round(b["band_hz"]): b for b in d.get("rt60", [])}
            for band, t in ((125, 1.2), (500, 0.5)):
                b = bands.get(band)
                for key in ("t20_s", "t30_s"):
                    v = b[key] if b else None
                    check(v is not None and abs(v / t - 1) <= 0.05,
                          f"{band} Hz: {key} {v} s within 5 % of {t} s")
                check(b is not None and b["edt_s"] is not None,
                      f"{band} Hz: EDT reported ({b['edt_s'] if b else None} s)")

    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
