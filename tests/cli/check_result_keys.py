#!/usr/bin/python3
"""'tonalyx analyze' and 'tonalyx measure fft' report spectrum analysis results from one
description: the same analyses give every channel the same keys, and an analysis that measured
something gives numbers in both, not nulls.

A dual tone of 1 and 7 kHz runs through both: 'generate' renders it into a WAV file that
'analyze' reads, and 'measure fft' plays it on the virtual bench (TONALYX_AUDIO=bench) through a
slightly non-linear device with a noise floor (an exact wire leaves the difference tone below
the "no value" level, which is rightly null). measure fft plays its second tone 12 dB below the
first; generate gives both tones the same level, which changes the readings, not the keys.
"""
import json
import os
import subprocess
import sys
import tempfile

failures = []


def check(cond, text):
    print(("ok   " if cond else "FAIL ") + text)
    if not cond:
        failures.append(text)


def run(tonalyx, args, env):
    p = subprocess.run([tonalyx] + args, env=env, capture_output=True, text=True, timeout=120)
    return p.returncode, p.stdout, p.stderr


def channels(tonalyx, args, env, label):
    rc, out, err = run(tonalyx, args + ["--json"], env)
    check(rc == 0, f"{label}: exit 0 (got {rc}: {err.strip()})")
    return json.loads(out)["channels"] if rc == 0 else None


def keys(ch):
    return sorted(k for k in ch if k != "channel")


# Numbers every run of these analyses measures on a clean tone (the rest may be null, e.g. a
# harmonic of 7 kHz above the band).
MEASURED = {"level", "fundamental_hz", "thd_db", "thd_percent", "thdn_db", "thdn_percent",
            "snr_db", "imd_db", "imd_percent", "md_db", "md_percent"}

CASES = [
    # --analyses, keys every channel must carry
    ("level,thd,imd,md,snr",
     {"level", "fundamental_hz", "thd_db", "thd_percent", "thdn_db", "thdn_percent",
      "harmonics_db", "snr_db", "imd_db", "imd_percent", "md_db", "md_percent"}),
    ("level", {"level"}),
    ("snr,md", {"fundamental_hz", "snr_db", "md_db", "md_percent"}),
]


def main():
    tonalyx = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, TONALYX_AUDIO="bench", XDG_CONFIG_HOME=os.path.join(tmp, "cfg"))
        dut = os.path.join(tmp, "dut.ini")
        with open(dut, "w") as f:
            f.write("[Bench]\nSeed=1\nNoiseDbfs=-110\n[Left]\nPoly=1,0.01,0.003\n"
                    "[Right]\nPoly=1,0.01,0.003\n")
        env["TONALYX_BENCH"] = dut
        wav = os.path.join(tmp, "dual.wav")
        rc, out, err = run(tonalyx, ["generate", "--signal", "dual", "--freq", "1000", "--freq2",
                                     "7000", "--level", "-6", "--rate", "48000", "--bits", "24",
                                     "--seconds", "3", "--out", wav], env)
        check(rc == 0, f"generate: exit 0 ({err.strip()})")
        if rc != 0:
            return 1
        for analyses, expected in CASES:
            common = ["--analyses", analyses, "--fft", "16384", "--window", "5"]
            file_channels = channels(tonalyx, ["analyze", wav, "--imd-freqs", "1000,7000"] + common,
                                     env, f"analyze {analyses}")
            live_channels = channels(tonalyx, ["measure", "fft", "--seconds", "2"] + common, env,
                                     f"measure fft {analyses}")
            if not file_channels or not live_channels:
                continue
            check(len(file_channels) == len(live_channels) == 2,
                  f"{analyses}: both channels in both ({len(file_channels)}, {len(live_channels)})")
            for f, m in zip(file_channels, live_channels):
                name = f"{analyses}, {f['channel']}"
                check(set(keys(f)) == expected, f"{name}: analyze keys {keys(f)}")
                check(keys(m) == keys(f), f"{name}: measure fft keys {keys(m)}")
                for k in sorted(MEASURED & set(keys(f))):
                    check(f[k] is not None and m[k] is not None,
                          f"{name}: {k} measured by both ({f[k]}, {m[k]})")
                if "harmonics_db" in f:
                    # Each command lists the harmonics its distortion sums.
                    check(len(f["harmonics_db"]) > 0 and len(m["harmonics_db"]) > 0,
                          f"{name}: harmonics {sorted(f['harmonics_db'])} and "
                          f"{sorted(m['harmonics_db'])}")
                if "fundamental_hz" in f:
                    bin_hz = 48000 / 16384
                    check(abs(f["fundamental_hz"] - 1000) <= bin_hz
                          and abs(m["fundamental_hz"] - 1000) <= bin_hz,
                          f"{name}: fundamental {f['fundamental_hz']} and {m['fundamental_hz']} Hz")
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
