#!/usr/bin/python3
"""End-to-end checks of 'tonalyx devices', 'loopback' and 'record' through the sound library
found beside the program.

bench mode: the virtual bench (TONALYX_AUDIO=bench), whose wire is exact: a sine played at
  L dBFS comes back at L dBFS, so the level tolerance (0.05 dB) only covers the analysis.
  Recorded files are checked with numpy, independent of our own analysis. Then, without
  TONALYX_AUDIO and with a sound server that is not there, the bench stands in and the
  commands say so.
pulse mode: a private PulseAudio server (scripts/pulse-null-sink run) with the ALSA device
  'pulse' for both directions, chosen by name: the null sink's monitor returns what is played.

Every text any command printed is checked at the end for the library's historic "mmsystem"
prefix, which the command line never shows.
"""
import json
import os
import shutil
import stat
import subprocess
import sys
import tempfile

import numpy as np
import scipy.io.wavfile

failures = []
# Everything the commands printed, stdout and stderr.
printed = []


def check(cond, text):
    print(("ok   " if cond else "FAIL ") + text)
    if not cond:
        failures.append(text)


def run(tonalyx, args, env, timeout=60):
    p = subprocess.run([tonalyx] + args, env=env, capture_output=True, text=True,
                       timeout=timeout)
    printed.append((args, p.stdout + p.stderr))
    return p.returncode, p.stdout, p.stderr


def check_loopback(tonalyx, args, env, level, freq, label, device=None, host_api=None):
    # A run that lost samples on a busy machine says so and gives no reading: try it again.
    for _ in range(3):
        rc, out, err = run(tonalyx, ["loopback", "--json"] + args, env)
        if not (rc == 1 and "samples were lost" in err):
            break
        print(f"note {label}: {err.strip()}")
    check(rc == 0, f"{label}: exit 0 (got {rc}: {err.strip()})")
    if rc != 0:
        return None, err
    result = json.loads(out)
    chans = result["channels"]
    check(len(chans) == 2, f"{label}: two channels")
    for i, c in enumerate(chans):
        check(abs(c["level_dbfs"] - level) <= 0.05,
              f"{label}: channel {i} level {c['level_dbfs']} within 0.05 dB of {level}")
        check(abs(c["frequency_hz"] - freq) <= 0.5,
              f"{label}: channel {i} frequency {c['frequency_hz']} within 0.5 Hz of {freq}")
    check(result["status"] == "ok", f"{label}: status '{result['status']}'")
    if device is not None:
        check(result.get("input_device") == device and result.get("output_device") == device,
              f"{label}: the devices named ({result.get('input_device')}, "
              f"{result.get('output_device')})")
        check(result.get("host_api") == host_api,
              f"{label}: host_api {result.get('host_api')}")
    return result, err


def wav_tone(path):
    rate, data = scipy.io.wavfile.read(path)
    scale = float(np.iinfo(data.dtype).max + 1)
    x = data.astype(np.float64) / scale
    out = []
    for ch in range(x.shape[1]):
        v = x[:, ch]
        level = 20 * np.log10(np.sqrt(np.mean(v * v)) * np.sqrt(2))
        spectrum = np.abs(np.fft.rfft(v * np.hanning(len(v)), 8 * len(v)))
        freq = np.argmax(spectrum) * rate / (8 * len(v))
        out.append((level, freq))
    return rate, data.dtype, len(data), out


def bench(tonalyx, tmp):
    env = dict(os.environ, TONALYX_AUDIO="bench", XDG_CONFIG_HOME=os.path.join(tmp, "config"))
    env.pop("TONALYX_BENCH", None)

    rc, out, err = run(tonalyx, ["devices", "--json"], env)
    check(rc == 0 and not err, f"devices: exit 0, nothing on stderr ({err.strip()})")
    devices = json.loads(out)
    for key in ("inputs", "outputs"):
        names = [d["name"] for d in devices[key]]
        check("Virtual Bench 1" in names, f"devices: {key} list the bench ({names})")
        check([d["number"] for d in devices[key]] == list(range(len(names))),
              f"devices: {key} numbered from 0")
        for d in devices[key]:
            check((d["host_api"], d["channels"], d["default_rate"]) == ("virtual bench", 2, 48000),
                  f"devices: {key} {d['name']}: host API, channels, rate ({d})")

    _, err = check_loopback(tonalyx, [], env, -6.0206, 1000.0, "loopback defaults",
                            "Virtual Bench 1", "virtual bench")
    check("no sound device found" not in err, f"TONALYX_AUDIO=bench: no fallback note ({err})")
    rc, out, err = run(tonalyx, ["loopback", "--seconds", "0.2"], env)
    check(rc == 0 and out.splitlines()[0] == "devices: input 0 'Virtual Bench 1' (virtual bench), "
          "output 0 'Virtual Bench 1' (virtual bench)" and "status: ok" in out,
          f"loopback text: the devices first ({rc}: {out.strip()} {err.strip()})")

    # Devices by name: the whole name, a part only one device has, any case; the number each
    # stood for is said.
    _, err = check_loopback(tonalyx, ["--in", "Virtual Bench 2", "--out", "bench 2",
                                      "--seconds", "0.5"], env, -6.0206, 1000.0,
                            "loopback by name", "Virtual Bench 2", "virtual bench")
    check("--in 'Virtual Bench 2' is input device 1 'Virtual Bench 2'" in err and
          "--out 'bench 2' is output device 1" in err, f"by name: the numbers said ({err})")
    for args in (["loopback", "--in", "virtual"], ["loopback", "--out", "Bench"],
                 ["record", "--in", "Virtual Bench", "--seconds", "1", "--out",
                  os.path.join(tmp, "never.wav")],
                 ["measure", "fft", "--in", "bench"],
                 ["measure", "sweep", "--mode", "response", "--out", "Virtual"]):
        rc, out, err = run(tonalyx, args, env)
        check(rc == 2 and "matches 2" in err and "0  Virtual Bench 1" in err
              and "1  Virtual Bench 2" in err,
              f"{' '.join(args)}: ambiguous, exit 2 with the candidates ({rc}, {err.strip()})")
    for args in (["loopback", "--in", "nosuch"], ["measure", "fft", "--out", "pulse"],
                 ["measure", "sweep", "--mode", "thd", "--in", "hw:0"]):
        rc, out, err = run(tonalyx, args, env)
        check(rc == 2 and "matches no" in err and "0  Virtual Bench 1" in err
              and "1  Virtual Bench 2" in err,
              f"{' '.join(args)}: unknown, exit 2 with the candidates ({rc}, {err.strip()})")
    check(not os.path.exists(os.path.join(tmp, "never.wav")), "no file from a bad device name")

    # measure fft and sweep name their devices too.
    rc, out, err = run(tonalyx, ["measure", "fft", "--seconds", "1", "--fft", "4096", "--json",
                                 "--in", "Virtual Bench 1"], env)
    check(rc == 0, f"measure fft by name: exit 0 ({err.strip()})")
    if rc == 0:
        r = json.loads(out)
        check((r["input_device"], r["output_device"], r["host_api"]) ==
              ("Virtual Bench 1", "Virtual Bench 1", "virtual bench"),
              f"measure fft: the devices in the JSON ({out[:120]})")
    rc, out, err = run(tonalyx, ["measure", "fft", "--seconds", "1", "--fft", "4096",
                                 "--no-generator", "--json"], env)
    check(rc == 0 and json.loads(out)["output_device"] is None,
          f"measure fft without the generator: no output device ({rc}, {out[:120]})")
    rc, out, err = run(tonalyx, ["measure", "sweep", "--mode", "response", "--steps", "3",
                                 "--from", "500", "--to", "2000"], env, timeout=120)
    check(rc == 0 and "devices: input 0 'Virtual Bench 1'" in out and "status: ok" in out,
          f"measure sweep: the devices before the table ({rc}, {out.strip()} {err.strip()})")
    check_loopback(tonalyx, ["--level", "-20", "--freq", "997", "--rate", "44100", "--bits",
                             "16", "--seconds", "0.5"], env, -20.0, 997.0, "loopback 16 bit")

    def bench_ini(name, text):
        path = os.path.join(tmp, name)
        with open(path, "w") as f:
            f.write(text)
        return dict(env, TONALYX_BENCH=path)

    # An input that delivers nothing in time: the message names it and says what to check.
    rc, out, err = run(tonalyx, ["measure", "fft", "--seconds", "1", "--fft", "4096"],
                       bench_ini("late.ini", "[Bench]\nStartDelayMs=5000\n"))
    check(rc == 1 and "no spectrum was measured in 1 s (input device 0 'Virtual Bench 1' "
          "(virtual bench) delivered 0 blocks); check that it records" in err,
          f"measure fft without blocks: names the input ({rc}, {err.strip()})")

    # Left driven 12 dB into a clip at full scale: overloads there, none on the right.
    clip_env = bench_ini("clip.ini", "[Left]\nGainDb=12\nClipAt=1\n")
    rc, out, err = run(tonalyx, ["loopback", "--json", "--seconds", "0.5"], clip_env)
    check(rc == 0, f"loopback clipped: exit 0 ({err.strip()})")
    if rc == 0:
        chans = json.loads(out)["channels"]
        check(chans[0]["overloads"] > 1000, f"clipped left overloads {chans[0]['overloads']}")
        check(chans[1]["overloads"] == 0, f"right overloads {chans[1]['overloads']}")

    refused_env = bench_ini("refused.ini", "[Bench]\nRefusedRates=44100\n")
    rc, out, err = run(tonalyx, ["loopback", "--rate", "44100"], refused_env)
    check(rc != 0, f"refused rate: non-zero exit (got {rc})")
    check("format isn't supported" in err, f"refused rate: device error text ({err.strip()})")

    open_env = bench_ini("open.ini", "[Bench]\nOpenErrorInput=4\n")
    rc, out, err = run(tonalyx, ["record", "--seconds", "0.2", "--out",
                                 os.path.join(tmp, "never.wav")], open_env)
    check(rc != 0 and "device already allocated" in err,
          f"record with a busy input: error text ({rc}, {err.strip()})")
    check(not os.path.exists(os.path.join(tmp, "never.wav")), "no file left after a failure")
    # A failed recording never touches what stood at the target: a previous recording stays,
    # and nothing but a regular file is ever replaced (a FIFO would block the command).
    previous = os.path.join(tmp, "previous.wav")
    with open(previous, "wb") as f:
        f.write(b"an earlier recording")
    rc, out, err = run(tonalyx, ["record", "--seconds", "0.2", "--out", previous], open_env)
    check(rc == 1, f"record over a previous file with a busy input: exit 1 ({rc})")
    with open(previous, "rb") as f:
        check(f.read() == b"an earlier recording", "the previous recording is kept")
    fifo = os.path.join(tmp, "fifo.wav")
    os.mkfifo(fifo)
    for target in (fifo, "/dev/null"):
        rc, out, err = run(tonalyx, ["record", "--seconds", "0.2", "--out", target], env,
                           timeout=30)
        check(rc == 1 and "not a regular file" in err, f"record --out {target}: refused ({err.strip()})")
    check(stat.S_ISFIFO(os.lstat(fifo).st_mode), "the FIFO is left as it was")
    leftovers = [n for n in os.listdir(tmp) if ".wav." in n]
    check(not leftovers, f"no temporary recording left behind ({leftovers})")

    # An input that stops delivering ends the recording: a clear message, not a hang.
    stall_env = bench_ini("stall.ini", "[Bench]\nStallAfterBuffers=3\n")
    rc, out, err = run(tonalyx, ["loopback", "--seconds", "1"], stall_env)
    check(rc == 1 and "input device stopped delivering data (virtual bench" in err,
          f"stalled input: error text ({rc}, {err.strip()})")

    # Nothing but silence arrives (the input listens to another bench pair, or the tone is
    # delayed beyond the wait): exit 1 naming the input, never a -192 dBFS reading.
    for label, extra, ini in [
            ("other pair", ["--in", "1"], "[Bench]\n"),
            ("huge delay", ["--seconds", "0.5"], "[Left]\nDelaySamples=4000000\n"
                                                   "[Right]\nDelaySamples=4000000\n")]:
        rc, out, err = run(tonalyx, ["loopback"] + extra,
                           bench_ini("silent.ini", ini), timeout=120)
        check(rc == 1 and "only silence arrived at input device" in err
              and "Virtual Bench" in err, f"silence, {label}: exit 1 naming the input "
              f"({rc}, {err.strip()})")

    # Long buffers from Varnel.ini: the generator's fade-in lasts one buffer, and the reading
    # starts after it.
    long_cfg = os.path.join(tmp, "longbuf")
    long_env = dict(env, XDG_CONFIG_HOME=long_cfg)
    run(tonalyx, ["loopback", "--seconds", "0.1"], long_env)  # makes the data folder
    folders = os.listdir(long_cfg)
    check(len(folders) == 1, f"one data folder ({folders})")
    with open(os.path.join(long_cfg, folders[0], "Varnel.ini"), "w") as f:
        f.write("[wgsOut]\nlatency=1000\nbufs=2\n[wgsIn]\nlatency=1000\nbufs=2\n")
    check_loopback(tonalyx, ["--seconds", "1"], long_env, -6.0206, 1000.0, "loopback 1 s buffers")

    # The output stops taking data: the text names the device and the layer, and no prefix.
    stall_out = bench_ini("stallout.ini", "[Bench]\nStallOutputAfterBuffers=3\n")
    rc, out, err = run(tonalyx, ["loopback", "--seconds", "2"], stall_out)
    check(rc == 1 and "output device 0 'Virtual Bench 1': output device stopped taking data "
          "(virtual bench: a stall set in its bench file?)" in err,
          f"stalled output: named device and layer ({rc}, {err.strip()})")

    # A bench file the bench cannot be: refused with its reason on stderr.
    rc, out, err = run(tonalyx, ["loopback"], dict(env, TONALYX_BENCH=tmp))
    check(rc == 1 and "not a regular file" in err and "bench file unusable" in err,
          f"directory as bench file: refused ({rc}, {err.strip()})")

    # An all-zero recording is kept but called out.
    zero_env = bench_ini("zero.ini", "[Left]\nSource=none\n[Right]\nSource=none\n")
    rc, out, err = run(tonalyx, ["record", "--seconds", "0.2", "--out",
                                 os.path.join(tmp, "zero.wav")], zero_env)
    check(rc == 0 and "all zeros" in err, f"all-zero recording warned ({rc}, {err.strip()})")

    # The recording holds the bench's hum exactly: 50 Hz at -10 dBFS peak left, 60 Hz at -20
    # right; numpy reads the file independently of our analysis.
    hum_env = bench_ini("hum.ini", "[Left]\nHum=50,-10\n[Right]\nHum=60,-20\n")
    wav = os.path.join(tmp, "hum.wav")
    rc, out, err = run(tonalyx, ["record", "--seconds", "1", "--rate", "44100", "--bits", "16",
                                 "--out", wav], hum_env)
    check(rc == 0, f"record: exit 0 ({err.strip()})")
    if rc == 0:
        rate, dtype, frames, tones = wav_tone(wav)
        check(rate == 44100 and dtype == np.int16 and frames == 44100,
              f"record: {rate} Hz {dtype} {frames} frames")
        for (level, freq), (want_l, want_f) in zip(tones, [(-10, 50), (-20, 60)]):
            check(abs(level - want_l) <= 0.05, f"record: level {level:.3f} near {want_l}")
            check(abs(freq - want_f) <= 0.5, f"record: frequency {freq:.2f} near {want_f}")
    wav24 = os.path.join(tmp, "hum24.wav")
    rc, out, err = run(tonalyx, ["record", "--seconds", "0.25", "--out", wav24], hum_env)
    if rc == 0:
        rate, dtype, frames, tones = wav_tone(wav24)
        check(rate == 48000 and frames == 12000, f"record 24 bit: {rate} Hz {frames} frames")
        check(abs(tones[0][0] + 10) <= 0.05, f"record 24 bit: level {tones[0][0]:.3f}")
    else:
        check(False, f"record 24 bit: exit 0 ({err.strip()})")

    for args, want, text in [
        (["loopback", "--bits", "20"], 2, "--bits must be 16, 24 or 32"),
        (["loopback", "--freq", "30000"], 2, "--freq must stay below half the rate"),
        (["loopback", "--level", "abc"], 2, "--level must be a number"),
        (["loopback", "--volume", "3"], 2, "unknown option '--volume'"),
        (["loopback", "--in", "9"], 1, "no input device 9; the input devices are:\n"
                                          "  0  Virtual Bench 1\n  1  Virtual Bench 2"),
        (["loopback", "--out", "256"], 2, "--out must be a whole number from 0 to 255"),
        (["loopback", "--in", " "], 2, "--in needs a device number or name"),
        (["record", "--seconds", "1"], 2, "--out is required"),
        (["record", "--seconds", "1", "--out", "/nonexistent-dir/x.wav"], 1, "cannot write"),
    ]:
        rc, out, err = run(tonalyx, args, env)
        check(rc == want and text in err, f"{' '.join(args)}: exit {rc}, '{text}' in message")

    # A program without a sound library beside it says so.
    alone = os.path.join(tmp, "alone", "bin")
    os.makedirs(alone)
    shutil.copy(tonalyx, alone)
    rc, out, err = run(os.path.join(alone, os.path.basename(tonalyx)), ["devices"], env)
    check(rc == 1 and "no usable sound library" in err, f"no library: {rc}, {err.strip()}")

    dead_server(tonalyx, tmp)


def dead_server(tonalyx, tmp):
    """No TONALYX_AUDIO and a sound server that is gone: the bench stands in, and says so."""
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "config"),
               PULSE_SERVER="unix:" + os.path.join(tmp, "no-such-server"),
               PULSE_CLIENTCONFIG=os.path.join(tmp, "client.conf"), JACK_NO_START_SERVER="1",
               JACK_DEFAULT_SERVER="tonalyx-no-such-server")
    with open(env["PULSE_CLIENTCONFIG"], "w") as f:
        f.write("autospawn = no\n")
    for key in ("TONALYX_AUDIO", "TONALYX_BENCH"):
        env.pop(key, None)
    rc, out, err = run(tonalyx, ["devices", "--json"], env)
    check(rc == 0, f"dead server: devices exit 0 ({err.strip()})")
    if rc != 0:
        return
    real = [d["name"] for d in json.loads(out)["inputs"] if d["host_api"] != "virtual bench"]
    if real:
        print(f"note dead server: this machine has sound devices without a server ({real}); "
              "the fall-back to the bench is not checked")
        return
    check("tonalyx devices: no sound device found, only the virtual bench" in err,
          f"dead server: devices says the bench is alone ({err.strip()})")
    note = "no sound device found: measuring the virtual bench 'Virtual Bench 1'"
    _, err = check_loopback(tonalyx, ["--seconds", "0.5"], env, -6.0206, 1000.0,
                            "dead server loopback", "Virtual Bench 1", "virtual bench")
    check(f"tonalyx loopback: {note}" in err, f"dead server: the note ({err.strip()})")
    rc, out, err = run(tonalyx, ["record", "--seconds", "0.2", "--out",
                                 os.path.join(tmp, "dead.wav")], env)
    check(rc == 0 and note in err and "devices: input 0 'Virtual Bench 1'" in out,
          f"dead server record: named, with the note ({rc}, {out.strip()} {err.strip()})")
    rc, out, err = run(tonalyx, ["measure", "fft", "--seconds", "1", "--fft", "4096", "--json"],
                       env)
    check(rc == 0 and note in err and json.loads(out)["input_device"] == "Virtual Bench 1",
          f"dead server measure fft: named, with the note ({rc}, {err.strip()})")
    # The bench asked for by name is no surprise: no note.
    rc, out, err = run(tonalyx, ["loopback", "--seconds", "0.2", "--in", "Virtual Bench 1",
                                 "--out", "Virtual Bench 1"], env)
    check(rc == 0 and "no sound device found" not in err,
          f"dead server, bench by name: no note ({rc}, {err.strip()})")


def pulse(tonalyx, tmp):
    env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(tmp, "config"))
    env.pop("TONALYX_AUDIO", None)
    env.pop("TONALYX_BENCH", None)
    rc, out, err = run(tonalyx, ["devices", "--json"], env)
    check(rc == 0, f"devices: exit 0 ({err.strip()})")
    if rc != 0:
        return
    devices = json.loads(out)
    number = {}
    for key in ("inputs", "outputs"):
        hits = [d for d in devices[key] if d["name"] == "pulse"]
        check(len(hits) == 1, f"devices: {key} offer ALSA's 'pulse' ({devices[key]})")
        if not hits:
            return
        check(hits[0]["host_api"] == "ALSA" and hits[0]["channels"] >= 2
              and hits[0]["default_rate"] > 0, f"devices: {key} 'pulse' described ({hits[0]})")
        number[key] = hits[0]["number"]
    rc, out, err = run(tonalyx, ["devices"], env)
    check(rc == 0 and f"  {number['inputs']}  pulse  (PulseAudio, " in out,
          f"devices: the layer behind 'pulse' ({out.strip()})")
    # By name, as the device numbers shift when a server comes or goes.
    _, err = check_loopback(tonalyx, ["--in", "pulse", "--out", "pulse"], env, -6.0206, 1000.0,
                            "pulse loopback defaults", "pulse", "ALSA")
    check(f"--in 'pulse' is input device {number['inputs']} 'pulse' (PulseAudio)" in err
          and "no sound device found" not in err, f"pulse: the number said ({err.strip()})")
    args = ["--in", str(number["inputs"]), "--out", str(number["outputs"])]
    check_loopback(tonalyx, args + ["--rate", "44100", "--bits", "16", "--freq", "440.5",
                                    "--level", "-12", "--seconds", "1"],
                   env, -12.0, 440.5, "pulse loopback resampled", "pulse", "ALSA")


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("bench", "pulse"):
        print("usage: check_sound_commands.py TONALYX bench|pulse")
        return 2
    with tempfile.TemporaryDirectory(prefix="tonalyx-cli-") as tmp:
        (bench if sys.argv[2] == "bench" else pulse)(sys.argv[1], tmp)
    leaks = [" ".join(args) for args, text in printed if "mmsystem" in text.lower()]
    check(not leaks, f"no command printed the library's prefix ({leaks})")
    print(f"{len(failures)} failed" if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
