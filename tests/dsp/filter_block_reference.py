#!/usr/bin/python3
"""Filter blocks and the output hook against scipy's sosfilt.

A block's output must equal sosfilt over the sections of its applied slots, in slot order,
followed by the delay; a slot that is Flat or bypassed, and every slot of a bypassed block,
is skipped, while the delay still runs. Single slots are compared with scipy's own designs,
so the running filter (NewCycle) is checked against an outside design as well.

Tolerance: 1e-9 of the output's peak. The blocks run direct form I, sosfilt transposed direct
form II; both round at 1e-16 per operation, and the cascades here (moderate Q, corners well
inside the band) amplify that by far less than 1e6. The output hook runs the same operations
as the block in the same order, so its output must be bit-identical to the block's.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np
from scipy import signal

PROBE, TONALYX = sys.argv[1], sys.argv[2]
TOL = 1e-9
failures = []


def cli_sos(slot, fs):
    args = ["--type", slot["Typ"], "--order", slot.get("Grad", 2), "--freq", slot["Freq"],
            "--char", slot.get("Char", 0), "--gain", slot.get("Gain", 0), "--q", slot.get("Q", 1),
            "--ripple", -slot.get("Amax", -3.1), "--damping", slot.get("Att", 1),
            "--ratio", slot.get("Ratio", 1.4142135623730951), "--rate", fs]
    out = subprocess.run([TONALYX, "filter", *map(str, args)], capture_output=True, text=True,
                         check=True).stdout
    rows = [list(map(float, line.split())) for line in out.splitlines() if line.strip()]
    return [[r[0], r[1], r[2], 1.0, r[3], r[4]] for r in rows]


def write_block(f, topic, block):
    f.write(f"[{topic}]\nByPass={int(block.get('bypass', False))}\n"
            f"delay_samps={block.get('delay', 0)}\nLeveldB=0\nLevLin=1\ncpll=0\noniLL=1\n")
    for i, slot in enumerate(block.get("slots", [])):
        f.write(f"[{topic}_{i}]\n")
        for key, value in slot.items():
            if key != "ref":
                f.write(f"{key}={value}\n")


def expected(block, x, fs):
    y = x.copy()
    if not block.get("bypass", False):
        sos = []
        for slot in block.get("slots", []):
            if slot["Typ"] == 0 or slot.get("Bypassed", 0):
                continue
            sos += slot["ref"] if "ref" in slot else cli_sos(slot, fs)
        if sos:
            y = signal.sosfilt(np.array(sos), x)
    d = min(max(block.get("delay", 0), 0), 119)
    return np.concatenate([np.zeros(d), y[:len(y) - d]]) if d else y


def run_case(name, left, right, fs, n=3000, seed=1):
    rng = np.random.default_rng(seed)
    x = rng.standard_normal((n, 2))
    x[0] = [1.0, -1.0]
    with tempfile.TemporaryDirectory() as tmp:
        ini = os.path.join(tmp, "blocks.ini")
        with open(ini, "w") as f:
            write_block(f, "Outleft", left)
            write_block(f, "Outright", right)
        text = "\n".join(f"{a!r} {b!r}" for a, b in x) + "\n"
        out = subprocess.run([PROBE, ini, str(fs)], input=text, capture_output=True, text=True,
                             check=True).stdout
    got = np.array([list(map(float, line.split())) for line in out.splitlines()])
    if got.shape != (n, 4):
        failures.append(f"{name}: probe printed {got.shape}")
        return
    for ch, block in ((0, left), (1, right)):
        ref = expected(block, x[:, ch], fs)
        err = np.max(np.abs(got[:, ch] - ref)) / max(np.max(np.abs(ref)), 1e-300)
        if not err <= TOL:
            failures.append(f"{name} channel {ch}: block differs from sosfilt by {err:.3g}")
        if not np.array_equal(got[:, ch], got[:, ch + 2]):
            failures.append(f"{name} channel {ch}: hook differs from block by "
                            f"{np.max(np.abs(got[:, ch] - got[:, ch + 2])):.3g}")


# Single slots against scipy's own designs.
for fs in (44100, 48000, 96000, 192000):
    singles = [
        ({"Typ": 4, "Grad": 4, "Freq": 1000, "Char": 0},
         signal.butter(4, 1000, "low", output="sos", fs=fs)),
        ({"Typ": 5, "Grad": 5, "Freq": 2000, "Char": 3, "Amax": -1.0},
         signal.cheby1(5, 1.0, 2000, "high", output="sos", fs=fs)),
        ({"Typ": 4, "Grad": 7, "Freq": 5000, "Char": 1},
         signal.bessel(7, 5000, "low", output="sos", fs=fs, norm="delay")),
        ({"Typ": 5, "Grad": 10, "Freq": 300, "Char": 2},
         signal.bessel(10, 300, "high", output="sos", fs=fs, norm="mag")),
        ({"Typ": 4, "Grad": 12, "Freq": fs / 5, "Char": 0},
         signal.butter(12, fs / 5, "low", output="sos", fs=fs)),
    ]
    for k, (slot, ref) in enumerate(singles):
        slot = dict(slot, ref=ref.tolist())
        run_case(f"single {k} fs {fs}", {"bypass": False, "slots": [{"Typ": 0}] * 3 + [slot]},
                 {"bypass": False, "slots": [slot]}, fs)

# Twenty applied slots of every kind, with a delay, against a block with skipped slots.
mixed = [
    {"Typ": 4, "Grad": 3, "Freq": 15000, "Char": 0},
    {"Typ": 5, "Grad": 2, "Freq": 40, "Char": 1},
    {"Typ": 1, "Grad": 2, "Freq": 200, "Gain": 6},
    {"Typ": 2, "Grad": 1, "Freq": 8000, "Gain": -4},
    {"Typ": 3, "Grad": 2, "Freq": 1000, "Gain": 5, "Q": 4},
    {"Typ": 3, "Grad": 2, "Freq": 3000, "Gain": -8, "Q": 0.7},
    {"Typ": 6, "Grad": 4, "Freq": 2500, "Q": 2, "Char": 3, "Amax": -0.5},
    {"Typ": 7, "Grad": 2, "Freq": 50, "Q": 10},
    {"Typ": 8, "Grad": 2, "Freq": 700},
    {"Typ": 8, "Grad": 1, "Freq": 7000},
    {"Typ": 9, "Grad": 1, "Freq": 300, "Ratio": 3},
    {"Typ": 10, "Grad": 1, "Freq": 1200, "Ratio": 2},
    {"Typ": 11, "Grad": 1, "Freq": 600, "Ratio": 1.5},
    {"Typ": 12, "Grad": 1, "Freq": 9000, "Ratio": 1.2},
    {"Typ": 13, "Grad": 3, "Freq": 2000, "Char": 2},
    {"Typ": 4, "Grad": 2, "Freq": 12000, "Char": 6, "Att": 0.8},
    {"Typ": 5, "Grad": 3, "Freq": 25, "Char": 4},
    {"Typ": 4, "Grad": 4, "Freq": 18000, "Char": 5},
    {"Typ": 1, "Grad": 1, "Freq": 100, "Gain": -3},
    {"Typ": 2, "Grad": 2, "Freq": 4000, "Gain": 2},
]
sparse = [dict(s) for s in mixed]
for i in (0, 4, 9, 15):
    sparse[i]["Bypassed"] = 1
for i in (2, 7, 19):
    sparse[i] = {"Typ": 0, "Grad": 2, "Freq": 1000}
for fs in (48000, 192000):
    run_case(f"mixed fs {fs}", {"bypass": False, "delay": 7, "slots": mixed},
             {"bypass": False, "delay": 0, "slots": sparse}, fs, seed=fs)
    run_case(f"bypassed block fs {fs}", {"bypass": True, "delay": 5, "slots": mixed},
             {"bypass": False, "delay": 119, "slots": [{"Typ": 0}] * 20}, fs)

# Delays read from a file out of range are held to 0 .. 119.
for d in (-4, 500):
    run_case(f"delay {d}", {"bypass": False, "delay": d, "slots": mixed[:2]},
             {"bypass": True, "delay": d}, 48000)

print(f"{len(failures)} failures")
for f in failures[:30]:
    print("FAIL", f)
sys.exit(1 if failures else 0)
