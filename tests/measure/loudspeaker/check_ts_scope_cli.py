#!/usr/bin/env python3
"""'tonalyx measure ts' and 'tonalyx scope' on the virtual bench.

The driver of the bench (Re 6.4 ohm, fs 50 Hz, Qms 5, Qes 0.5, Mms 20 g, 200 mm) is swept on a
1 kohm resistor over 40 points from 10 to 1000 Hz, then with 20 g on its cone (AddedMass in the
bench file, set while the command waits for Enter). The model fit must read Re, fs and the Q's
within 1 % and the mass within 3 %; the grid reading only within its grid (fs within one step).
The oscilloscope runs on a 1 kHz sine: its JSON gives a trigger and the cursor read-outs, the
picture is a PNG of the requested size.
"""
import json
import math
import os
import re
import struct
import subprocess
import sys
import tempfile

failures = []


def check(cond, text):
    print(("ok   " if cond else "FAIL ") + text)
    if not cond:
        failures.append(text)


DRIVER = """[Bench]
LatencyMs=0
[Impedance]
Rs=1000
Network=speaker
Re=6.4
Fs=50
Qms=5
Qes=0.5
Mms=20
Diameter=200
AddedMass=0
"""


def measure_ts(tonalyx, folder):
    bench = os.path.join(folder, "driver.ini")
    with open(bench, "w") as f:
        f.write(DRIVER)
    env = dict(os.environ, TONALYX_AUDIO="bench", TONALYX_BENCH=bench)
    first = os.path.join(folder, "free.cur")
    p = subprocess.Popen([tonalyx, "measure", "ts", "--rs", "1000", "--steps", "40",
                          "--added-mass", "20", "--save-first", first, "--json"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         text=True, env=env)
    prompted = False
    for line in p.stderr:
        if "press Enter" in line:
            prompted = True
            with open(bench, "w") as f:
                f.write(DRIVER.replace("AddedMass=0", "AddedMass=20"))
            p.stdin.write("\n")
            p.stdin.flush()
            break
    out, err = p.communicate(timeout=300)
    check(prompted, "measure ts asks for the mass before the second sweep")
    check(p.returncode == 0, f"measure ts: exit 0 ({p.returncode}: {err.strip()[-300:]})")
    if p.returncode != 0:
        return
    r = json.loads(out)
    fit = r["fit"]
    for key, truth in (("re", 6.4), ("fs", 50), ("qms", 5), ("qes", 0.5),
                       ("qts", 5 * 0.5 / 5.5)):
        check(abs(fit[key] / truth - 1) <= 0.01, f"fit {key} {fit[key]:.4f} ~ {truth:.4f} (1 %)")
    check(fit["residual_percent"] < 1, f"fit residual {fit['residual_percent']:.3f} % < 1 %")
    check(abs(fit["mmd_g"] / 20 - 1) <= 0.03, f"fit Mmd {fit['mmd_g']:.3f} g ~ 20 g (3 %)")
    check(abs(fit["vas_l"] / 71.0 - 1) <= 0.03, f"fit Vas {fit['vas_l']:.2f} l ~ 71 l (3 %)")
    step = 100 ** (1 / 39)
    check(abs(math.log(r["fs"] / 50)) <= math.log(step),
          f"grid fs {r['fs']:.2f} Hz within one step of 50 Hz")
    for key in ("zmax", "rdc", "qms", "qes", "qts", "f1", "f2", "mmd_g", "cms_mm_per_n", "vas_l"):
        check(isinstance(r.get(key), float), f"grid reading has {key}")

    # The saved first curve in place of the first sweep: the same first reading, no devices.
    p = subprocess.run([tonalyx, "measure", "ts", "--first", first, "--json"], env=env,
                       capture_output=True, text=True, timeout=60)
    check(p.returncode == 0, f"measure ts --first: exit 0 ({p.stderr.strip()})")
    if p.returncode == 0:
        again = json.loads(p.stdout)
        check(abs(again["fs"] / r["fs"] - 1) < 1e-9 and again["mmd_g"] is None
              and "input_device" not in again,
              "measure ts --first reads the saved curve; nothing of a second one")
        # A curve file keeps |Z| only: the fit works on the magnitude.
        check(abs(again["fit"]["fs"] / 50 - 1) <= 0.01 and abs(again["fit"]["qms"] / 5 - 1) <= 0.01,
              f"fit of the saved curve (magnitude only): fs {again['fit']['fs']:.3f}, "
              f"Qms {again['fit']['qms']:.3f}")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def scope(tonalyx, folder):
    bench = os.path.join(folder, "wire.ini")
    with open(bench, "w") as f:
        f.write("[Bench]\nLatencyMs=0\n")
    env = dict(os.environ, TONALYX_AUDIO="bench", TONALYX_BENCH=bench)
    png = os.path.join(folder, "scope.png")
    p = subprocess.run([tonalyx, "scope", "--timebase", "1", "--vdiv", "0.5", "--seconds", "1",
                        "--png", png, "--cursor", "100,0", "--json"], env=env,
                       capture_output=True, text=True, timeout=60)
    check(p.returncode == 0, f"scope: exit 0 ({p.stderr.strip()[-300:]})")
    if p.returncode != 0:
        return
    r = json.loads(p.stdout)
    check(r["trigger"]["found"] and r["captures"] >= 3, f"scope triggers ({r['trigger']}, "
          f"{r['captures']} captures)")
    check(r["points"] == 482 and r["samples_per_frame"] == 1200,
          f"1 ms/div at 48 kHz: 482 points, 1200 samples ({r['points']}, {r['samples_per_frame']})")
    check(r["cursor"]["time"] == "2.000 ms" and r["cursor"]["frequency"] == "0.500 kHz",
          f"100 px at 1 ms/div: 2.000 ms, 0.500 kHz ({r['cursor']})")
    check(png_size(png) == (500, 256), f"scope picture 500x256 ({png_size(png)})")
    p = subprocess.run([tonalyx, "scope", "--timebase", "3", "--png", png], env=env,
                       capture_output=True, text=True, timeout=30)
    check(p.returncode == 2 and "--timebase" in p.stderr, "a time base off the table is refused")


def main():
    tonalyx = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        scope(tonalyx, folder)
        measure_ts(tonalyx, folder)
    if failures:
        print(f"{len(failures)} check(s) failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
