"""Checks of 'tonalyx analyze' against truths computed here with numpy.

usage: analyze_check.py TONALYX WORKDIR CHECK
Each check writes a WAV file with a signal of known content, analyses it with the command line
and compares with amplitudes that numpy fits to the same samples (least squares on sines and
cosines at the known frequencies) or with closed forms. Tolerances are stated where used.
"""
import json
import os
import struct
import subprocess
import sys

import numpy as np
import scipy.io.wavfile as wavfile

TONALYX, WORK, CHECK = sys.argv[1], sys.argv[2], sys.argv[3]


def expect(cond, text):
    if not cond:
        sys.exit("FAILED: " + text)
    print("ok: " + text)


def path(name):
    return os.path.join(WORK, "analyze_%s_%d.wav" % (name, os.getpid()))


def write(name, rate, x):
    p = path(name)
    wavfile.write(p, rate, np.asarray(x, dtype=np.float32))
    return p


def analyze(p, *args, code=0):
    r = subprocess.run([TONALYX, "analyze", p, *args], capture_output=True, text=True)
    if r.returncode != code:
        sys.exit("analyze %s %s: exit %d, wanted %d: %s" % (p, " ".join(args), r.returncode, code,
                                                           r.stderr))
    if code == 0 and "--json" in args:
        return json.loads(r.stdout)
    return r


def amplitudes(x, rate, freqs):
    """Least-squares amplitudes of sines at `freqs` (plus a constant) in x."""
    t = np.arange(len(x)) / rate
    cols = [np.ones_like(t)]
    for f in freqs:
        cols += [np.sin(2 * np.pi * f * t), np.cos(2 * np.pi * f * t)]
    c, *_ = np.linalg.lstsq(np.stack(cols, axis=1), x, rcond=None)
    return np.hypot(c[1::2], c[2::2])


def sine(rate, n, f, a=1.0, phase=0.3):
    return a * np.sin(2 * np.pi * f * np.arange(n) / rate + phase)


def check_thd():
    # 0.5 sin(1 kHz) through y = x + 0.1 x^2 - 0.2 x^3: -30.744 dB, within 0.05 dB for windows
    # 2..8 (the windows keep the leakage of the fundamental out of the harmonic bins).
    rate, n = 48000, 65536 * 2
    x = sine(rate, n, 1000, 0.5)
    y = x + 0.1 * x ** 2 - 0.2 * x ** 3
    p = write("thd", rate, y)
    a = amplitudes(y.astype(np.float32).astype(float), rate, [1000 * k for k in range(1, 10)])
    truth = 10 * np.log10(np.sum(a[1:] ** 2) / np.sum(a ** 2))
    expect(abs(truth + 30.744) < 0.005, "numpy THD %.4f dB is the closed form -30.744" % truth)
    for win in range(2, 9):
        j = analyze(p, "--analyses", "thd", "--no-noise", "--window", str(win), "--json")
        got = j["channels"][0]["thd_db"]
        expect(abs(got - truth) < 0.05, "window %d: THD %.4f dB vs %.4f" % (win, got, truth))
        h = j["channels"][0]["harmonics_db"]
        expect(abs(h["2"] - 10 * np.log10(a[1] ** 2 / np.sum(a ** 2))) < 0.05, "H2 %.3f dB" % h["2"])
    p2 = write("thd_stereo", rate, np.stack([y, 0.5 * x], axis=1))
    j = analyze(p2, "--analyses", "thd,level", "--harmonics", "2,3", "--json")
    left, right = j["channels"]
    expect(left["channel"] == "left" and right["channel"] == "right", "both channels reported")
    expect(left["thdn_db"] >= left["thd_db"], "THD+N %.3f >= THD %.3f" % (left["thdn_db"], left["thd_db"]))
    expect(right["thd_db"] is None or right["thd_db"] < -120,
           "clean right channel: THD %s" % right["thd_db"])
    expect(abs(left["fundamental_hz"] - 1000) < 1, "fundamental %.2f Hz" % left["fundamental_hz"])
    expect("snr_db" not in left and "level" in left, "only the analyses asked for are reported")
    # A manual fundamental holds for both channels, also when wow and flutter ran in between.
    j = analyze(p2, "--analyses", "thd,wf", "--fundamental", "1000", "--no-noise", "--json")
    expect([c["fundamental_hz"] for c in j["channels"]] == [1000, 1000], "manual fundamental")
    right_h2 = j["channels"][1]["harmonics_db"]["2"]
    expect(right_h2 is None or right_h2 < -120, "right channel H2 %s at 2 kHz" % right_h2)
    os.remove(p)
    os.remove(p2)


def check_snr():
    # Noise only: A = 0.5, Gaussian sigma = 1e-3. Truth: signal power over the power of the same
    # noise (numpy periodogram) in the band. One block: 0.1 dB covers the bins the analysis
    # leaves out round the fundamental and the harmonics and the windowed estimate.
    rate, n = 48000, 65536
    rng = np.random.default_rng(7)
    noise = rng.normal(0, 1e-3, 4 * n)
    x = sine(rate, 4 * n, 1000, 0.5) + noise
    p = write("snr", rate, x)
    first = noise[:n].astype(np.float32).astype(float)
    power = np.abs(np.fft.rfft(first)) ** 2
    f = np.fft.rfftfreq(n, 1 / rate)
    band = (f >= 20) & (f <= 20000)
    noise_power = 2 * np.sum(power[band]) / n ** 2
    truth = 10 * np.log10(0.5 ** 2 / 2 / noise_power)
    for win in (2, 8):
        got = analyze(p, "--analyses", "snr", "--window", str(win), "--average", "1",
                      "--json")["channels"][0]["snr_db"]
        expect(abs(got - truth) < 0.1, "window %d: S/N %.3f dB vs numpy %.3f" % (win, got, truth))
    # Four blocks: the display averages magnitudes, the noise results read the power average
    # beside it, so they stay with the first block's truth (the mean of magnitudes had read
    # 52.08 dB, 0.3 dB high).
    got = analyze(p, "--analyses", "snr", "--json")["channels"][0]["snr_db"]
    expect(abs(got - truth) < 0.1, "four blocks: S/N %.3f dB vs numpy %.3f" % (got, truth))
    os.remove(p)


def check_averages():
    # S/N and THD+N of one noisy file with 1, 8 and 32 averages against the true values of the
    # signal: 0.5 sin(f0) + 1e-3 sin(2 f0) + Gaussian noise of sigma 1e-3, FFT 65536, f0 on bin
    # 1365 (999.76 Hz: no window leaks the tones into the noise bins). S/N
    # counts the noise of the band bins outside the fundamental's +-12 and each harmonic's +-6
    # bins (C bins of the n/2): sigma^2 C / (n/2); THD+N also the noise in the harmonics'
    # windows, which it sums with the harmonics. Averaged magnitudes read the noise up to
    # 1.05 dB low (+0.66 dB S/N with 8 blocks); the power average does not. Tolerance 0.1 dB:
    # one block estimates the noise from about 27000 bins (0.03 dB standard deviation).
    rate, n, sigma, a1, a2 = 48000, 65536, 1e-3, 0.5, 1e-3
    rng = np.random.default_rng(11)
    fstep = rate / n
    k0 = 1365
    x = sine(rate, 32 * n, k0 * fstep, a1) + sine(rate, 32 * n, 2 * k0 * fstep, a2, 0.7)
    x += rng.normal(0, sigma, 32 * n)
    p = write("averages", rate, x)
    k = np.arange(n // 2)
    f = k * fstep
    outside = (f >= 20) & (f <= 20000) & (np.abs(k - k0) >= 12)
    counted = outside.copy()
    for h in range(2, 10):
        counted &= np.abs(k - h * k0) >= 6
    noise = sigma ** 2 * np.count_nonzero(counted) / (n / 2)
    total = a1 ** 2 / 2 + a2 ** 2 / 2 + sigma ** 2
    snr = 10 * np.log10(total / noise)
    thdn = 10 * np.log10((a2 ** 2 / 2 + sigma ** 2 * np.count_nonzero(outside) / (n / 2)) / total)
    for m in (1, 8, 32):
        for win in (2, 8):
            c = analyze(p, "--analyses", "snr,thd", "--window", str(win), "--average", str(m),
                        "--json")["channels"][0]
            expect(abs(c["snr_db"] - snr) < 0.1,
                   "%d blocks, window %d: S/N %.3f dB vs %.3f" % (m, win, c["snr_db"], snr))
            expect(abs(c["thdn_db"] - thdn) < 0.1,
                   "%d blocks, window %d: THD+N %.3f dB vs %.3f" % (m, win, c["thdn_db"], thdn))
    os.remove(p)


def check_imd():
    # SMPTE: 7 kHz at 0.1 and 60 Hz at 0.4 through y = x + 0.05 x^2: -30.97 dB within 0.05 dB
    # with van Hann at N >= 16384.
    rate = 48000
    for n in (16384, 65536):
        x = sine(rate, 4 * n, 7000, 0.1) + sine(rate, 4 * n, 60, 0.4, 1.1)
        y = x + 0.05 * x ** 2
        p = write("imd", rate, y)
        # Every component of y is in the model, so the big 60 Hz tone cannot leak into the fit.
        a = amplitudes(y, rate, [7000, 6940, 7060, 6880, 7120, 60, 120, 14000])
        truth = 20 * np.log10(np.sqrt(np.sum(a[1:5] ** 2)) / a[0])
        expect(abs(truth + 30.97) < 0.01, "numpy IMD %.3f dB" % truth)
        j = analyze(p, "--analyses", "imd", "--imd-freqs", "7000,60", "--window", "2", "--fft",
                    str(n), "--json")
        got = j["channels"][0]["imd_db"]
        expect(abs(got - truth) < 0.05, "N %d: IMD %.3f dB vs %.3f" % (n, got, truth))
        os.remove(p)
    # With a cubic term, y = x + 0.05 x^2 + 0.03 x^3, b = 0.1 at 7 kHz, a = 0.4 at 60 Hz: the
    # products at 7000 -+ 60 have ab 0.05 = 0.002 each, those at 7000 -+ 120 have
    # 0.75 a^2 b 0.03 = 3.6e-4 each, and the carrier grows to b + 0.03 (1.5 a^2 b + 0.75 b^3):
    # 20 lg(sqrt(2 0.002^2 + 2 (3.6e-4)^2) / 0.1007425) = -30.895 dB. The products are summed
    # over as many bins as the carrier, so the windows whose main lobe is wider than the
    # products' old +-2 bins (flat top: -0.77 dB) read it too: 0.05 dB for windows 2, 4, 5, 8.
    closed = 20 * np.log10(np.sqrt(2 * 0.002 ** 2 + 2 * (0.75 * 0.16 * 0.1 * 0.03) ** 2) /
                           (0.1 + 0.03 * (1.5 * 0.16 * 0.1 + 0.75 * 0.1 ** 3)))
    expect(abs(closed + 30.895) < 0.0005, "closed form SMPTE IMD %.4f dB" % closed)
    n = 65536
    x = sine(rate, 4 * n, 7000, 0.1) + sine(rate, 4 * n, 60, 0.4, 1.1)
    y = x + 0.05 * x ** 2 + 0.03 * x ** 3
    p = write("imd3", rate, y)
    a = amplitudes(y.astype(np.float32).astype(float), rate,
                   [7000, 6940, 7060, 6880, 7120, 60, 120, 180, 14000, 13940, 14060, 21000])
    truth = 20 * np.log10(np.sqrt(np.sum(a[1:5] ** 2)) / a[0])
    expect(abs(truth - closed) < 0.005, "numpy IMD %.4f dB vs closed form %.4f" % (truth, closed))
    for win in (2, 4, 5, 8):
        j = analyze(p, "--analyses", "imd", "--imd-freqs", "7000,60", "--window", str(win),
                    "--fft", str(n), "--json")
        got = j["channels"][0]["imd_db"]
        expect(abs(got - closed) < 0.05, "window %d: IMD %.4f dB vs %.4f" % (win, got, closed))
    os.remove(p)


def check_md():
    # Difference-frequency distortion: 19 kHz + 20 kHz at 0.25 each through y = x + 0.1 x^2:
    # 1.250 % within 0.01 %. The band reaches 23 kHz so the 20 kHz tone is counted whole.
    rate, n = 48000, 65536 * 2
    x = sine(rate, n, 19000, 0.25) + sine(rate, n, 20000, 0.25, 0.7)
    y = x + 0.1 * x ** 2
    p = write("md", rate, y)
    a = amplitudes(y, rate, [19000, 20000, 1000, 18000])
    truth = 100 * np.sqrt(a[2] ** 2 / 2 + a[3] ** 2 / 2) / (a[0] / np.sqrt(2) + a[1] / np.sqrt(2))
    expect(abs(truth - 1.25) < 0.001, "numpy difference-frequency distortion %.4f %%" % truth)
    for freqs in ("19000,20000", "20000,19000"):
        j = analyze(p, "--analyses", "md", "--imd-freqs", freqs, "--band", "20,23000", "--json")
        got = j["channels"][0]["md_percent"]
        expect(abs(got - truth) < 0.01, "tones %s: %.4f %% vs %.4f" % (freqs, got, truth))
    os.remove(p)


def check_wf():
    # 3150 Hz at 0.5 with 4 Hz FM of 0.1 % peak deviation, DIN, N 262144: 0.099 % within 0.005 %
    # at 48 kHz, and the same within 5 % at 44.1 and 96 kHz.
    n = 262144
    for rate, tol in ((48000, 0.005), (44100, 0.099 * 0.05), (96000, 0.099 * 0.05)):
        t = np.arange(n) / rate
        fm, dev = 4.0, 0.001
        phase = 2 * np.pi * 3150 * (t - dev / (2 * np.pi * fm) * np.cos(2 * np.pi * fm * t))
        p = write("wf", rate, 0.5 * np.sin(phase))
        j = analyze(p, "--analyses", "wf", "--fft", str(n), "--json")
        got = j["channels"][0]["wf_percent"]
        expect(abs(got - 0.099) < tol, "%d Hz: W&F %.4f %% (DIN)" % (rate, got))
        expect(abs(j["channels"][0]["drift_percent"]) < 0.02, "drift %.4f %%" % j["channels"][0]["drift_percent"])
        os.remove(p)


def check_units():
    # A full-scale sine reads 0.00 +- 0.01 dBFS band level for every window; dBu - dBV is
    # 20 lg(1000 / 775) = 2.2140 dB; Pa and dBSPL of the same signal agree to 0.001 dB.
    rate, n = 48000, 65536 * 2
    p = write("fullscale", rate, sine(rate, n, 997, 1.0))
    for win in range(9):
        got = analyze(p, "--analyses", "level", "--window", str(win), "--json")["channels"][0]["level"]
        expect(abs(got) < 0.01, "window %d: full-scale sine %.4f dBFS" % (win, got))
    cal = ["--cal-mv", "497", "--mic-mv-pa", "12.5"]
    lev = {}
    for unit in ("dBV", "dBu", "dBSPL", "Pa"):
        lev[unit] = analyze(p, "--analyses", "level", "--unit", unit, *cal, "--json")["channels"][0]["level"]
    expect(abs(lev["dBu"] - lev["dBV"] - 2.2140) < 0.0001, "dBu - dBV = %.5f" % (lev["dBu"] - lev["dBV"]))
    expect(abs(20 * np.log10(lev["Pa"] / 20e-6) - lev["dBSPL"]) < 0.001,
           "Pa %.6f vs dBSPL %.4f" % (lev["Pa"], lev["dBSPL"]))
    expect(abs(lev["dBV"] - 20 * np.log10(0.497)) < 0.01, "dBV of a full-scale sine at 497 mV")
    # Sone: 1 kHz at 40 dBSPL is 1 sone on every equal-loudness table; the shipped one gives
    # 1 sone at 43.7 dB A-weighted (the mean over frequency of the 40-phon contour), 0.05 sone
    # covers the A weighting of 997 Hz and the table's interpolation.
    quiet = write("quiet", rate, sine(rate, n, 997, 10 ** ((43.7 - 94) / 20)))
    j = analyze(quiet, "--analyses", "level", "--unit", "sone", "--cal-mv", "1000", "--mic-mv-pa",
                "1000", "--json")
    expect(abs(j["channels"][0]["level"] - 1.0) < 0.05, "sone %.3f" % j["channels"][0]["level"])
    os.remove(quiet)
    a = analyze(p, "--analyses", "level", "--weighting", "a weighting", "--json")["channels"][0]["level"]
    expect(abs(a - 0.0) < 0.05, "A-weighted 997 Hz %.3f dBFS" % a)
    r = analyze(p, "--analyses", "level,thd,snr")
    lines = r.stdout.splitlines()
    expect(lines[0].startswith("Level:\tleft Ch. ") and lines[1].startswith("Dist:\t")
           and lines[2].startswith("S/N:\t"), "result lines: %r" % lines)
    os.remove(p)


def wav_header(channels, rate, bits, data_bytes):
    block = channels * bits // 8
    return (b"RIFF" + struct.pack("<I", 36 + data_bytes) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, channels, rate, rate * block, block, bits) + b"data" +
            struct.pack("<I", data_bytes))


def check_errors():
    good = write("good", 48000, sine(48000, 70000, 1000, 0.5))
    hostile = {
        "truncated": wav_header(2, 48000, 16, 4000)[:20],
        "empty": wav_header(2, 48000, 16, 0),
        "huge": wav_header(2, 48000, 16, 4 * 10 ** 9 // 4 * 4 & 0xFFFFFFF0) + bytes(4000),
        "channels64": wav_header(64, 48000, 16, 64 * 2 * 100000) + bytes(64 * 2 * 100000),
        "text": b"this is not a sound file\n" * 100,
    }
    for name, data in hostile.items():
        p = path(name)
        with open(p, "wb") as f:
            f.write(data)
        r = analyze(p, "--json", code=1)
        expect(r.stdout == "" and "tonalyx analyze:" in r.stderr and len(r.stderr) < 400,
               "%s: %s" % (name, r.stderr.strip()))
        os.remove(p)
    r = analyze(good, "--fft", "131072", code=1)
    expect("shorter than one block" in r.stderr, "too short: " + r.stderr.strip())
    r = analyze(os.path.join(WORK, "missing.wav"), code=1)
    expect("cannot read" in r.stderr, "missing file: " + r.stderr.strip())
    mono = write("mono", 48000, sine(48000, 70000, 1000, 0.5))
    r = analyze(mono, "--channel", "right", code=1)
    expect("mono" in r.stderr, "mono file, right channel: " + r.stderr.strip())
    j = analyze(mono, "--fft", "4096", "--json")
    expect(len(j["channels"]) == 1 and j["blocks"] == 17, "mono: one channel, 17 whole blocks")
    for bad in (["--fft", "1000"], ["--window", "9"], ["--band", "2000,100"], ["--harmonics", "1-3"],
                ["--analyses", "thd,xyz"], ["--analyses", "imd"], ["--unit", "dBV"],
                ["--unit", "furlong"], ["--weighting", "Z weighting"], ["--wf-carrier", "3100"],
                ["--fundamental", "-5"], ["--bogus"], ["--average", "0"]):
        r = analyze(good, *bad, code=2)
        expect("usage:" in r.stderr, "bad option %s: %s" % (bad, r.stderr.splitlines()[0]))
    os.remove(good)
    os.remove(mono)


def check_frequencies():
    """Frequencies the file's rate cannot hold are refused as arguments; a band between two bins
    is reported as holding none, never as a level or a ratio."""
    p = write("nyquist", 48000, sine(48000, 70000, 1000, 0.5))
    refused = [
        (["--band", "30000,40000"], "--band 40000 Hz lies above the Nyquist frequency"),
        (["--band", "100,24001"], "--band 24001 Hz"),
        (["--band", "-10,1000"], "below 0"),
        (["--fundamental", "1e30"], "--fundamental must be at most"),
        (["--fundamental", "24000.5"], "--fundamental 24000.5 Hz lies above"),
        (["--fundamental", "0"], "above 0"),
        (["--analyses", "imd", "--imd-freqs", "7000,30000"], "--imd-freqs 30000 Hz lies above"),
        (["--analyses", "imd", "--imd-freqs", "25000,60"], "--imd-freqs 25000 Hz"),
        (["--analyses", "imd", "--imd-freqs", "-60,7000"], "--imd-freqs"),
    ]
    for args, words in refused:
        r = analyze(p, *args, "--json", code=2)
        expect(r.stdout == "" and words in r.stderr, "%s refused: %s" % (args, r.stderr.splitlines()[0]))
    # The Nyquist frequency itself is allowed, and so is the default band on a low rate.
    analyze(p, "--band", "100,24000", "--json")
    low = write("lowrate", 8000, sine(8000, 20000, 1000, 0.5))
    j = analyze(low, "--fft", "4096", "--json")
    expect(j["channels"][0]["level"] is not None, "default band on an 8 kHz file measures")

    # 1024 points at 48 kHz: bins at 984.4 and 1031.25 Hz, none between 1001 and 1020 Hz.
    for band in ("1001,1020", "23990,24000"):
        args = ["--fft", "1024", "--band", band, "--analyses", "level,thd,snr,imd",
                "--imd-freqs", "1000,60"]
        j = analyze(p, *args, "--json")
        c = j["channels"][0]
        expect(all(c[k] is None for k in ("level", "thd_db", "thd_percent", "snr_db", "imd_db")),
               "band %s: no number in the JSON: %s" % (band, c))
        lines = analyze(p, *args).stdout.splitlines()
        banded = [l for l in lines if l.split(":")[0].strip() in ("Level", "Dist", "S/N", "IMD")]
        expect(len(banded) == 4 and all("no bin in the band" in l and "-192" not in l
                                        for l in banded), "band %s: %r" % (band, lines))
    os.remove(p)
    os.remove(low)


{"thd": check_thd, "snr": check_snr, "averages": check_averages, "imd": check_imd, "md": check_md, "wf": check_wf,
 "units": check_units, "errors": check_errors, "frequencies": check_frequencies}[CHECK]()
