"""'tonalyx generate --signal formula' against numpy's closed forms.

usage: formula_check.py TONALYX WORKDIR
The engine fades the first buffer in linearly (frame k of N carries (k+1)/N of the level), so the
closed form includes that ramp. Tolerance: 1 LSB of the container, the rounding of the sample
plus the few ulp by which a phase summed sample by sample differs from 2 pi f k / fs.
"""
import os
import subprocess
import sys

import numpy as np
import scipy.io.wavfile as wavfile

TONALYX, WORK = sys.argv[1], sys.argv[2]
failed = []


def expect(cond, text):
    print(("ok: " if cond else "FAILED: ") + text)
    if not cond:
        failed.append(text)


def generate(name, *args):
    path = os.path.join(WORK, "formula_%s_%d.wav" % (name, os.getpid()))
    r = subprocess.run([TONALYX, "generate", "--signal", "formula", *args, "--out", path],
                       capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("generate %s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr))
    rate, x = wavfile.read(path)
    os.remove(path)
    return rate, x


def ramp(rate, container_bits, n):
    # Frames of the first buffer: 60 ms of stereo frames plus 8 bytes, cut to a multiple of 8.
    frame = container_bits // 4
    frames = (int(round(frame * 0.06 * rate)) + 8) // 8 * 8 // frame
    return np.minimum((np.arange(n) + 1) / frames, 1.0)


# Two tones with plain and frequency variables, 16 bit at 44100 Hz.
rate, x = generate("two", "--formula", "A*sin(F1)+0.25*cos(f2)", "--vars", "A;F1;f2",
                   "--values", "0.5;997;3000", "--seconds", "1")
k = np.arange(len(x))
u = 0.5 * np.sin(2 * np.pi * 997 * k / rate) + 0.25 * np.cos(2 * np.pi * 3000 * k / rate)
want = np.rint(32767 * u * ramp(rate, 16, len(x)))
err = np.abs(x[:, 0].astype(float) - want).max()
expect(err <= 1, "16-bit two-tone formula within 1 LSB of numpy (worst %g)" % err)
expect(np.array_equal(x[:, 0], x[:, 1]), "both channels carry the formula")

# Functions, power and level: 24 bit in a 32-bit container at 48000 Hz, -6 dBFS.
rate, x = generate("shape", "--formula", "sin(F1)^3 - 0.5*tanh(2*cos(F1))*sgn(sin(Fm))",
                   "--vars", "F1;FM", "--values", "440;3", "--level", "-6", "--rate", "48000",
                   "--bits", "24", "--seconds", "0.5")
k = np.arange(len(x))
p1, pm = 2 * np.pi * 440 * k / rate, 2 * np.pi * 3 * k / rate
u = np.sin(p1) ** 3 - 0.5 * np.tanh(2 * np.cos(p1)) * np.sign(np.sin(pm))
a = 10 ** (-6 / 20)
want = u * a * ramp(rate, 32, len(x)) * 8388607
got = x[:, 0].astype(float) / 256
# sgn of sin(Fm) flips where the summed phase and numpy's product phase may straddle a zero of
# sin: skip the few samples right at those crossings.
far = np.abs(np.sin(pm)) > 1e-9
err = np.abs(got - want)[far].max()
expect(err <= 1, "24-bit shaped formula within 1 LSB of numpy (worst %g)" % err)

# Errors: a clear message, exit code 2 and no file.
path = os.path.join(WORK, "formula_bad_%d.wav" % os.getpid())
for args, text in [(["--formula", "3*-2"], "Operand"),
                   (["--formula", "sin(F1", "--vars", "F1", "--values", "1000"], "brackets"),
                   (["--formula", "a", "--vars", "a;b", "--values", "1"], "as many"),
                   (["--formula", "a", "--vars", "a", "--values", "x"], "not a number"),
                   (["--vars", "a", "--values", "1"], "--formula")]:
    r = subprocess.run([TONALYX, "generate", "--signal", "formula", *args, "--seconds", "0.1",
                        "--out", path], capture_output=True, text=True)
    expect(r.returncode == 2 and text in r.stderr and not os.path.exists(path),
           "%s refused with '%s'" % (" ".join(args), text))

sys.exit(1 if failed else 0)
