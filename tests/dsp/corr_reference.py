"""Reference checks of correction tables, PCM output and stereo block filtering (numpy/scipy).

Run by CTest: corr_reference.py <tool> <work dir> <check>.
"""
import os
import subprocess
import sys

import numpy as np
from scipy.interpolate import CubicSpline


def run(tool, *args):
    out = subprocess.run([tool, *args], check=True, capture_output=True, text=True)
    return out.stdout


def table(work, rng):
    # An uneven frequency grid as a microphone file would have it, with a few dB of ripple.
    x = np.unique(np.round(np.geomspace(10, 20000, 25) * rng.uniform(0.97, 1.03, 25), 3))
    y = np.round(rng.uniform(-6, 6, x.size), 4)
    path = os.path.join(work, "table.txt")
    with open(path, "w", newline="") as f:
        for xi, yi in zip(x, y):
            f.write(f"{xi!r};{yi!r}\r\n")
    # Points inside, on the points, and beyond both ends (the end pieces continue).
    q = np.concatenate([np.geomspace(1, 40000, 400), x, [x[0] - 5, x[-1] + 1234.5]])
    qpath = os.path.join(work, "query.txt")
    np.savetxt(qpath, q, fmt="%.17g")
    return path, qpath, x, y, q


def check_corr(tool, work, mode):
    rng = np.random.default_rng(20261213 + mode)
    path, qpath, x, y, q = table(work, rng)
    ours = np.array(run(tool, "corr", path, qpath, str(mode)).split(), dtype=float)
    if mode == 0:
        ref = CubicSpline(x, y, bc_type="natural")(q)
        tol = 1e-9  # both are exact cubic pieces; differences are rounding only
    else:
        ref = np.interp(q, x, y)  # holds the end values outside, as the table does
        tol = 1e-12
    err = np.max(np.abs(ours - ref))
    print(f"mode {mode}: {q.size} points, max |ours - reference| = {err:.3e} (tolerance {tol})")
    return err <= tol


def check_pcm(tool, work):
    rng = np.random.default_rng(5)
    v = np.concatenate([
        rng.uniform(-1.2, 1.2, 3000),
        (np.arange(-40, 40) + 0.5) / 32768,  # exact halves: ties to even
        [0.0, 1.0, -1.0, 32767.5 / 32768, -32768.5 / 32768, 5.0, -5.0],
    ])
    src = os.path.join(work, "values.txt")
    with open(src, "w", newline="") as f:
        f.write("// START-> Y Values\r\n")
        for val in v:
            f.write(f"{val!r}\r\n")
    out = os.path.join(work, "out.raw")
    run(tool, "pcm", src, str(v.size), out)
    expected = np.clip(np.rint(v * 32768), -32768, 32767).astype("<i2").tobytes()
    with open(out, "rb") as f:
        got = f.read()
    same = got == expected
    print(f"pcm: {v.size} values, {len(got)} bytes, byte-identical: {same}")
    return same


def check_eqrl(tool, work):
    from scipy.signal import sosfilt
    lines = run(tool, "eqrl").splitlines()
    sos = {"L": [], "R": []}
    x, y = [], []
    for line in lines:
        parts = line.split()
        if parts[0] in sos:
            b0, b1, b2, a0, a1 = map(float, parts[1:])
            # Our feedback coefficients are added; scipy's are subtracted.
            sos[parts[0]].append([b0, b1, b2, 1.0, -a0, -a1])
        elif parts[0] == "X":
            x.append([float(parts[1]), float(parts[2])])
        elif parts[0] == "Y":
            y.append([float(parts[1]), float(parts[2])])
    x, y = np.array(x), np.array(y)
    ok = True
    for ch, name in ((0, "L"), (1, "R")):
        ref = sosfilt(np.array(sos[name]), x[:, ch])
        err = np.max(np.abs(y[:, ch] - ref))
        scale = np.max(np.abs(ref))
        tol = 1e-9 * scale  # both run the same sections in double; only rounding differs
        print(f"eqrl {name}: {len(sos[name])} sections, {len(ref)} samples, "
              f"max |ours - sosfilt| = {err:.3e} (tolerance {tol:.3e})")
        ok = ok and err <= tol
    return ok


def main():
    tool, work, check = sys.argv[1], sys.argv[2], sys.argv[3]
    os.makedirs(work, exist_ok=True)
    if check == "spline":
        ok = check_corr(tool, work, 0)
    elif check == "linear":
        ok = check_corr(tool, work, 2)
    elif check == "pcm":
        ok = check_pcm(tool, work)
    elif check == "eqrl":
        ok = check_eqrl(tool, work)
    else:
        print("unknown check", check)
        ok = False
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
