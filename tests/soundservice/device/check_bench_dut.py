"""The bench's device under test against scipy: render a bench file with bench_render and
rebuild every channel from the file's keys with numpy/scipy (routing, gain, delay, biquads as
second-order sections, polynomial, clip, DC). Usage: check_bench_dut.py <bench_render> <ini>...

Tolerance 1e-12 absolute: both sides run the same difference equations in double precision;
only the order of rounding differs (scipy's sosfilt against the bench's direct form II
transposed), which stays many orders below that for these stable filters."""
import configparser
import subprocess
import sys

import numpy as np
from scipy import signal

RATE = 48000
FRAMES = 20000


def channel(cfg, name, side, xl, xr):
    sec = cfg[name] if cfg.has_section(name) else {}
    src = sec.get("Source", "L" if side == 0 else "R").strip().upper()
    y = xl.copy() if src == "L" else xr.copy() if src == "R" else np.zeros_like(xl)
    y *= 10 ** (float(sec.get("GainDb", "0")) / 20)
    d = int(sec.get("DelaySamples", "0"))
    if d:
        y = np.concatenate([np.zeros(d), y[:-d]])
    if sec.get("Biquads", "").strip():
        sos = []
        for part in sec["Biquads"].split(";"):
            b0, b1, b2, a1, a2 = (float(v) for v in part.split(","))
            sos.append([b0, b1, b2, 1.0, a1, a2])
        y = signal.sosfilt(np.array(sos), y)
    if sec.get("Poly", "").strip():
        a = [float(v) for v in sec["Poly"].split(",")]
        y = sum(c * y ** (k + 1) for k, c in enumerate(a))
    clip = float(sec.get("ClipAt", "0"))
    if clip > 0:
        y = np.clip(y, -clip, clip)
    return y + float(sec.get("DC", "0"))


def pink_slope(tool, tmpdir):
    """Pink noise alone: the power of the octave bands from 62.5 Hz to 16 kHz (Welch, 2^15 per
    segment) must be level within 0.8 dB (the pinking filter's own ripple is about +-0.3 dB,
    the estimate of the lowest band spreads about 0.15 dB), and the RMS must be the one asked
    for within 2 % (20 s of noise: the estimate's spread is well below that)."""
    path = f"{tmpdir}/pink.ini"
    with open(path, "w") as f:
        f.write("[Bench]\nPinkDbfs=-20\nSeed=9\n[Left]\nSource=none\n[Right]\nSource=none\n")
    frames = 20 * RATE
    out = subprocess.run([tool, path, str(RATE), str(frames)], check=True, capture_output=True,
                         text=True).stdout
    y = np.loadtxt(out.splitlines())[:, 2]
    rms = np.sqrt(np.mean(y ** 2))
    f, p = signal.welch(y, fs=RATE, nperseg=1 << 15)
    edges = 62.5 * 2.0 ** np.arange(0, 8)
    bands = [10 * np.log10(np.sum(p[(f >= lo) & (f < 2 * lo)])) for lo in edges]
    # Equal power per octave is -3 dB per octave in density: the band powers stay level.
    spread = max(bands) - min(bands)
    print(f"pink: rms {rms:.5f} (want 0.1), octave band powers spread {spread:.3f} dB")
    return abs(rms / 0.1 - 1) < 0.02 and spread < 0.8


def main():
    tool, files = sys.argv[1], sys.argv[2:]
    import tempfile
    with tempfile.TemporaryDirectory() as tmpdir:
        if not pink_slope(tool, tmpdir):
            print("FAIL: pink noise")
            return 1
    worst = 0.0
    for path in files:
        cfg = configparser.ConfigParser(inline_comment_prefixes=None, comment_prefixes=(";",))
        cfg.optionxform = str
        cfg.read(path)
        out = subprocess.run([tool, path, str(RATE), str(FRAMES)], check=True,
                             capture_output=True, text=True).stdout
        data = np.loadtxt(out.splitlines())
        xl, xr = data[:, 0], data[:, 1]
        refs = [channel(cfg, name, side, xl, xr) for side, name in enumerate(["Left", "Right"])]
        if cfg.has_option("Bench", "CrosstalkDb"):
            k = 10 ** (float(cfg["Bench"]["CrosstalkDb"]) / 20)
            refs = [refs[0] + k * refs[1], refs[1] + k * refs[0]]
        for side, name in enumerate(["Left", "Right"]):
            err = np.max(np.abs(data[:, 2 + side] - refs[side]))
            print(f"{path} {name}: max error {err:.3g}")
            worst = max(worst, err)
    if worst > 1e-12:
        print("FAIL: the bench differs from the reference")
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
