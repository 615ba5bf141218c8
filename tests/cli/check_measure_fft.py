#!/usr/bin/python3
"""End-to-end checks of 'tonalyx measure fft' on the virtual bench (TONALYX_AUDIO=bench):
the live FFT measurement through the built sound library, its posted step chain and the
frame-interval gate, against the bench's known truth and against 'tonalyx record' + 'analyze'.

Tolerances: the bench's wire is exact, so the level figures only carry the analysis error
(a whole number of periods is not guaranteed in a 65536-point block: the flat-top window keeps
the scalloping below 0.01 dB, hence 0.02 dB for the gain check; the 6 dB step compares two runs
with the same window, 0.05 dB). The peak may sit in either neighbour bin of 1000 Hz.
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


def run(tonalyx, args, env, timeout=120):
    p = subprocess.run([tonalyx] + args, env=env, capture_output=True, text=True,
                       timeout=timeout)
    return p.returncode, p.stdout, p.stderr


def measure(tonalyx, args, env, label):
    rc, out, err = run(tonalyx, ["measure", "fft", "--json"] + args, env)
    check(rc == 0, f"{label}: exit 0 (got {rc}: {err.strip()})")
    return json.loads(out) if rc == 0 else None


def level_of(text):
    """The left level of the 'Level:' result line."""
    line = next(t for t in text if t.startswith("Level:"))
    left = line.split("|")[0]
    return float(left.split("Ch.")[1].strip().split("dB")[0])


def main():
    tonalyx = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, TONALYX_AUDIO="bench", XDG_CONFIG_HOME=os.path.join(tmp, "cfg"))
        env.pop("TONALYX_BENCH", None)

        base = measure(tonalyx, ["--seconds", "3", "--window", "5"], env, "defaults, flat-top")
        if base:
            bin_hz = base["rate"] / base["fft"]
            for c in base["channels"]:
                check(abs(c["fundamental_hz"] - 1000) <= bin_hz,
                      f"{c['channel']}: peak {c['fundamental_hz']} Hz within one bin of 1000")
            check(abs(base["channels"][0]["level"] + 6) <= 0.05,
                  f"level {base['channels'][0]['level']} of a -6 dBFS sine")
            check(base["frames"] >= 1, f"{base['frames']} spectra handed over")

        step = measure(tonalyx, ["--seconds", "3", "--window", "5", "--level", "-12"], env,
                       "generator 6 dB lower")
        if base and step:
            d = base["channels"][0]["level"] - step["channels"][0]["level"]
            check(abs(d - 6) <= 0.05, f"a -6 dB generator step moves the level by {d:.4f} dB")

        dut = os.path.join(tmp, "gain.ini")
        with open(dut, "w") as f:
            f.write("[Left]\nGainDb=-3\n[Right]\nGainDb=-3\n")
        quiet = measure(tonalyx, ["--seconds", "3", "--window", "5"],
                        dict(env, TONALYX_BENCH=dut), "DUT GainDb=-3")
        if base and quiet:
            for a, b in zip(base["channels"], quiet["channels"]):
                d = a["level"] - b["level"]
                check(abs(d - 3) <= 0.02, f"{a['channel']}: the DUT reads {d:.4f} dB lower")

        avg = measure(tonalyx, ["--seconds", "4", "--fft", "8192", "--average", "3"], env,
                      "averaging 3")
        if avg:
            # Blocks of an unfinished average at the end are not handed over.
            check(avg["frames"] >= 2 and avg["frames"] == avg["blocks"] // 3,
                  f"averaging 3: {avg['frames']} spectra from {avg['blocks']} blocks")

        mono = measure(tonalyx, ["--seconds", "2", "--fft", "8192", "--no-generator"], env,
                       "no generator")
        if mono:
            check(mono["channels"][0]["level"] is None or mono["channels"][0]["level"] < -90,
                  f"silence without the generator: {mono['channels'][0]['level']}")
        # Digital silence is said: a warning without the generator, a failure when its tone
        # never arrived.
        rc, out, err = run(tonalyx, ["measure", "fft", "--seconds", "2", "--no-generator"], env)
        check(rc == 0 and "warning" in err and "digital silence" in err,
              f"silence without the generator warns ({rc}: {err.strip()})")
        rc, out, err = run(tonalyx, ["measure", "fft", "--seconds", "2", "--level", "-192"], env)
        check(rc == 1 and "digital silence" in err and "output device" in err,
              f"a tone that never arrives fails ({rc}: {err.strip()})")

        # The same signal recorded and analysed as a file reads the same level.
        wav = os.path.join(tmp, "tone.wav")
        bench = os.path.join(tmp, "tone.ini")
        with open(bench, "w") as f:
            f.write("[Left]\nHum=1000,-9\nSource=none\n[Right]\nHum=1000,-9\nSource=none\n")
        tone_env = dict(env, TONALYX_BENCH=bench)
        live = measure(tonalyx, ["--seconds", "3", "--no-generator"], tone_env, "bench tone")
        rc, out, err = run(tonalyx, ["record", "--seconds", "3", "--out", wav], tone_env)
        check(rc == 0, f"record: exit 0 ({err.strip()})")
        if live and rc == 0:
            rc, out, err = run(tonalyx, ["analyze", wav, "--json", "--average", "1"], env)
            check(rc == 0, f"analyze: exit 0 ({err.strip()})")
            if rc == 0:
                a = level_of(json.loads(out)["text"])
                m = level_of(live["text"])
                check(abs(a - m) <= 0.05, f"Level: live {m} against the recording's {a}")

        # The spectrum file: one row per bin of the half spectrum, its peak at the generator.
        spectrum_file = os.path.join(tmp, "spectrum.txt")
        small = measure(tonalyx, ["--seconds", "2", "--fft", "4096", "--spectrum", spectrum_file], env,
                        "spectrum file")
        if small:
            rows = [[float(v) for v in line.split(";")] for line in open(spectrum_file) if line.strip()]
            check(len(rows) == 2048 and all(len(r) == 3 for r in rows),
                  f"spectrum file: {len(rows)} rows of frequency, left, right")
            peak = max(rows, key=lambda r: r[1])
            check(abs(peak[0] - 1000) <= small["rate"] / 4096,
                  f"spectrum file: peak at {peak[0]} Hz")

        rc, out, err = run(tonalyx, ["measure", "fft", "--fft", "1000"], env)
        check(rc == 2 and "power of two" in err, f"bad --fft refused ({rc})")
        rc, out, err = run(tonalyx, ["measure", "fft", "--no-generator", "--level", "-3"], env)
        check(rc == 2, f"--no-generator with --level refused ({rc})")
        rc, out, err = run(tonalyx, ["measure", "sine"], env)
        check(rc == 2 and "unknown kind" in err, f"unknown kind refused ({rc})")
    print(f"{len(failures)} failure(s)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
