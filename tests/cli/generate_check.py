"""Independent checks of 'tonalyx generate' output with numpy/scipy.

usage: generate_check.py TONALYX WORKDIR CHECK
Each check renders a file with the command line and compares it with a closed form or a
numerical estimate; tolerances are stated where they are used.
"""
import os
import stat
import subprocess
import sys

import numpy as np
import scipy.io.wavfile as wavfile
import scipy.signal as signal

TONALYX, WORK, CHECK = sys.argv[1], sys.argv[2], sys.argv[3]
FADE = {44100: 2648, 48000: 2880}  # frames of the first 60 ms buffer (fade-in)


def generate(name, *args):
    path = os.path.join(WORK, "generate_%s_%d.wav" % (name, os.getpid()))
    r = subprocess.run([TONALYX, "generate", *args, "--out", path], capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit("generate %s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr))
    rate, x = wavfile.read(path)
    os.remove(path)
    return rate, x


def expect(cond, text):
    if not cond:
        sys.exit("FAILED: " + text)
    print("ok: " + text)


def check_sine():
    # 16 bit: after the fade-in every sample is round(32767 a sin(2 pi f k / fs)) within 1 LSB.
    rate, x = generate("sine16", "--signal", "sine", "--freq", "997", "--level", "-6.02",
                       "--seconds", "2")
    a = 10 ** (-6.02 / 20)
    k = np.arange(len(x))
    want = np.rint(32767 * a * np.sin(2 * np.pi * 997 * k / rate))
    err = np.abs(x[:, 0].astype(float) - want)[FADE[rate]:].max()
    expect(err <= 1, "16-bit sine within 1 LSB of the closed form (worst %g)" % err)
    expect(np.array_equal(x[:, 0], x[:, 1]), "both channels equal")
    # 44100 frames hold 997 whole periods: RMS = a / sqrt 2 within 0.1 %.
    seg = x[4410:4410 + 44100, 0] / 32767.0
    rms = np.sqrt(np.mean(seg ** 2))
    expect(abs(rms / (a / np.sqrt(2)) - 1) < 1e-3, "RMS %.5f" % rms)
    # 24 bit in a 32-bit container: the file keeps the upper 24 bits; within 1 LSB of 24 bits.
    rate, x = generate("sine24", "--signal", "sine", "--freq", "1000", "--rate", "48000",
                       "--bits", "24", "--seconds", "0.5")
    expect(x.dtype == np.int32, "24-bit file read as int32")
    k = np.arange(len(x))
    want = np.sin(2 * np.pi * 1000 * k / rate) * 8388607
    err = np.abs(x[:, 0].astype(float) / 256 - want)[FADE[rate]:].max()
    expect(err <= 1, "24-bit sine within 1 LSB (worst %g)" % err)


def check_white():
    rate, x = generate("white", "--signal", "white", "--seconds", "10", "--rate", "48000",
                       "--bits", "32", "--seed", "5")
    v = x[FADE[rate]:, 0] / 2147483392.0
    # Uniform on [-1, 1): mean 0 (standard error 0.0008 for 480000 values), RMS 1/sqrt 3
    # (standard error below 0.05 %); tolerances are several standard errors.
    expect(abs(v.mean()) < 0.004, "mean %.5f" % v.mean())
    expect(abs(np.sqrt(np.mean(v ** 2)) * np.sqrt(3) - 1) < 0.003, "RMS %.5f" % np.sqrt(np.mean(v ** 2)))
    expect(v.max() <= 1 and v.min() >= -1, "within full scale")
    f, p = signal.welch(v, rate, nperseg=8192)
    m = (f > 50) & (f < 20000)
    slope = np.polyfit(np.log2(f[m]), 10 * np.log10(p[m]), 1)[0]
    expect(abs(slope) < 0.1, "white spectrum flat (%.3f dB per octave)" % slope)


def check_triangle():
    # 32 bit, 1000 Hz at 48000 Hz: 48000 frames after the fade-in hold 1000 whole periods, so
    # every harmonic falls on a bin. Odd harmonics n <= 17 have amplitude 8 / (pi^2 n^2); no
    # other line rises above 1e-7 of full scale.
    rate, x = generate("triangle", "--signal", "triangle", "--rate", "48000", "--bits", "32",
                       "--seconds", "1.2")
    seg = x[4800:4800 + 48000, 0] / 2147483392.0
    amp = np.abs(np.fft.rfft(seg)) / (len(seg) / 2)
    worst = 0.0
    for n in range(1, 24):
        want = 8 / (np.pi ** 2 * n ** 2) if n % 2 and n <= 17 else 0.0
        worst = max(worst, abs(amp[1000 * n] - want))
    expect(worst < 1e-7, "harmonics 1..23 match 8/(pi^2 n^2) for odd n <= 17 (worst %.2e)" % worst)
    others = np.delete(amp, [1000 * n for n in range(1, 24)])
    expect(others.max() < 1e-7, "no other lines (largest %.2e)" % others.max())


def check_pink():
    # Welch estimate, averaged per octave from 31.25 Hz up to 11 kHz, line fitted over the
    # octaves: the tilt is -3 dB per octave within 0.3 dB. 60 s of noise keeps the estimate's
    # scatter per octave band below 0.1 dB.
    for rate in (44100, 48000):
        r, x = generate("pink%d" % rate, "--signal", "pink", "--rate", str(rate), "--seconds",
                        "60", "--seed", "11")
        v = x[FADE[rate]:, 0].astype(float)
        f, p = signal.welch(v, r, nperseg=65536)
        centres, levels = [], []
        fc = 31.25
        while fc * np.sqrt(2) < 11000 * np.sqrt(2):
            m = (f >= fc / np.sqrt(2)) & (f < fc * np.sqrt(2))
            centres.append(fc)
            levels.append(10 * np.log10(p[m].mean()))
            fc *= 2
        slope = np.polyfit(np.log2(centres), levels, 1)[0]
        expect(abs(slope + 3) <= 0.3, "pink at %d Hz falls %.2f dB per octave" % (rate, slope))


def check_mls():
    # One cycle: silent lead-in of 50 ms, 2^12 - 1 values of full scale, silent tail; a maximum
    # length sequence has the two-valued circular autocorrelation (L at lag 0, -1 elsewhere).
    rate, x = generate("mls", "--signal", "mls", "--mls-order", "12", "--seconds", "0.5")
    v = x[:, 0].astype(np.int64)
    nz = np.nonzero(v)[0]
    expect(len(nz) == 4095 and nz[-1] - nz[0] == 4094, "4095 contiguous values")
    expect(nz[0] == round(0.05 * rate), "lead-in of 50 ms (%d frames)" % nz[0])
    s = v[nz] // 32767
    expect(set(np.abs(v[nz])) == {32767}, "full-scale values")
    c = np.fft.irfft(np.abs(np.fft.rfft(s.astype(float))) ** 2, n=len(s))
    expect(abs(c[0] - 4095) < 1e-6 and np.abs(c[1:] + 1).max() < 1e-6, "autocorrelation 4095 / -1")


def check_dual_and_burst():
    rate, x = generate("dual", "--signal", "dual", "--freq", "1000", "--freq2", "60",
                       "--level", "-6", "--rate", "48000", "--bits", "32", "--seconds", "1.2")
    seg = x[4800:4800 + 48000] / 2147483392.0
    amp = np.abs(np.fft.rfft(seg[:, 0])) / 24000
    half = 10 ** (-6 / 20) / 2
    expect(abs(amp[1000] - half) < 1e-6 and abs(amp[60] - half) < 1e-6, "two tones of half the level")
    expect(np.abs(seg).max() <= 10 ** (-6 / 20) + 1e-6, "sum peaks at the level")
    expect(np.array_equal(seg[:, 0], seg[:, 1]), "same sum on both channels")
    rate, x = generate("burst", "--signal", "burst", "--freq", "1000", "--waves", "7",
                       "--rate", "48000", "--seconds", "0.3")
    nz = np.nonzero(x[:, 0])[0]
    expect(nz[0] >= 2400 and nz[-1] < 2400 + 336, "7 periods of 1 kHz after 50 ms")


def check_errors():
    out = os.path.join(WORK, "generate_err_%d.wav" % os.getpid())
    bad = [["--signal", "saw", "--seconds", "1"], ["--signal", "sine"],
           ["--signal", "sine", "--seconds", "1", "--freq", "30000"],
           ["--signal", "sine", "--seconds", "1", "--level", "3"],
           ["--signal", "mls", "--seconds", "1", "--mls-order", "17"],
           ["--signal", "sine", "--seconds", "1", "--bits", "20"],
           ["--signal", "sine", "--seconds", "x"], ["--signal", "sine", "--seconds", "1", "--bogus", "1"]]
    for args in bad:
        r = subprocess.run([TONALYX, "generate", *args, "--out", out], capture_output=True, text=True)
        expect(r.returncode == 2 and r.stderr, "exit 2 for %s" % " ".join(args))
        expect(not os.path.exists(out), "no file written")
    r = subprocess.run([TONALYX, "generate", "--signal", "sine", "--seconds", "1", "--out",
                        os.path.join(WORK, "no_such_dir", "x.wav")], capture_output=True, text=True)
    expect(r.returncode == 1 and "cannot write" in r.stderr, "exit 1 for an unwritable file")
    # Only a regular file is ever replaced: a FIFO would block the command, a device would
    # receive the samples. Either is refused at once and stays what it was.
    fifo = os.path.join(WORK, "generate_fifo_%d" % os.getpid())
    os.mkfifo(fifo)
    try:
        for target, kind in ((fifo, "FIFO"), ("/dev/null", "device")):
            r = subprocess.run([TONALYX, "generate", "--signal", "sine", "--seconds", "0.1",
                                "--out", target], capture_output=True, text=True, timeout=30)
            expect(r.returncode == 1 and "not a regular file" in r.stderr,
                   "exit 1 for a %s as --out (%s)" % (kind, r.stderr.strip()))
        expect(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO is left as it was")
        leftovers = [n for n in os.listdir(WORK) if n.startswith("generate_fifo_%d." % os.getpid())]
        expect(not leftovers, "no temporary file left behind (%s)" % leftovers)
    finally:
        os.remove(fifo)


{"sine": check_sine, "white": check_white, "triangle": check_triangle, "pink": check_pink,
 "mls": check_mls, "dual_burst": check_dual_and_burst, "errors": check_errors}[CHECK]()
