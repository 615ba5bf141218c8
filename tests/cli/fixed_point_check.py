#!/usr/bin/python3
"""tonalyx filter --fixed against the float design of the same filter.

For every design and format the hexadecimal words must equal the signed integers of --json,
equal Python's own round-half-even of value * 2^fraction limited to the word, and, converted
back, lie within half an LSB of the float coefficient (one LSB is the bound scripts may rely
on; round-to-nearest guarantees half). Values beyond the range must come back as the nearest
limit and be counted in "saturated".
"""
import json
import subprocess
import sys

TONALYX = sys.argv[1]

FORMATS = {  # notation: (fraction bits, word bits, hex digits, alias)
    "5.23": (23, 28, 7, "5.25"),
    "25.23": (23, 48, 12, "23.25"),
    "4.20": (20, 24, 6, "4.20"),
    "2.22": (22, 24, 6, "2.22"),
}

DESIGNS = [
    ["--type", "lowpass", "--freq", "1000", "--rate", "48000", "--order", "12"],
    ["--type", "lowpass", "--freq", "20", "--rate", "192000", "--order", "8"],
    ["--type", "highpass", "--freq", "15000", "--rate", "44100", "--order", "5",
     "--char", "chebyshev", "--ripple", "1"],
    ["--type", "bandpass", "--freq", "2000", "--rate", "96000", "--order", "6", "--q", "4"],
    ["--type", "peak", "--freq", "3000", "--rate", "48000", "--gain", "-12", "--q", "2"],
    ["--type", "highshelf", "--freq", "10000", "--rate", "48000", "--gain", "20"],
    ["--type", "lowshelf", "--freq", "100", "--rate", "48000", "--gain", "30"],
    ["--type", "allpass", "--freq", "500", "--rate", "48000"],
    ["--type", "flat", "--freq", "1000", "--rate", "48000"],
]


def run(args):
    r = subprocess.run([TONALYX, "filter"] + args, capture_output=True, text=True)
    if r.returncode != 0:
        raise SystemExit(f"tonalyx filter {' '.join(args)} failed: {r.stderr}")
    return r.stdout, r.stderr


def signed(hex_text, bits):
    u = int(hex_text, 16)
    return u - (1 << bits) if u >= 1 << (bits - 1) else u


failures = 0
checked = 0
saturated_seen = 0
for design in DESIGNS:
    out, _ = run(design + ["--json"])
    sections = json.loads(out)["sections"]
    for notation, (fb, wb, digits, alias) in FORMATS.items():
        lo, hi = -(1 << (wb - 1)), (1 << (wb - 1)) - 1
        text, err = run(design + ["--fixed", notation])
        fixed_json = json.loads(run(design + ["--fixed", alias, "--json"])[0])
        assert fixed_json["fraction_bits"] == fb and fixed_json["word_bits"] == wb
        lines = text.strip().splitlines()
        if len(lines) != len(sections) or len(fixed_json["sections"]) != len(sections):
            print(f"FAIL {design} {notation}: section count")
            failures += 1
            continue
        outside = 0
        for line, ints, floats in zip(lines, fixed_json["sections"], sections):
            words = line.split()
            for w, i, v in zip(words, ints, floats):
                checked += 1
                if len(w) != digits or signed(w, wb) != i:
                    print(f"FAIL {design} {notation}: text {w} vs json {i}")
                    failures += 1
                expected = round(v * 2 ** fb)  # Python rounds halves to even
                if expected < lo or expected > hi:
                    outside += 1
                    expected = min(max(expected, lo), hi)
                elif abs(i / 2 ** fb - v) > 0.5 / 2 ** fb:
                    print(f"FAIL {design} {notation}: {v} -> {i} is off by more than 0.5 LSB")
                    failures += 1
                if i != expected:
                    print(f"FAIL {design} {notation}: {v} -> {i}, expected {expected}")
                    failures += 1
        if fixed_json["saturated"] != outside:
            print(f"FAIL {design} {notation}: saturated {fixed_json['saturated']} vs {outside}")
            failures += 1
        if outside and "outside the range" not in err:
            print(f"FAIL {design} {notation}: no note for {outside} limited values")
            failures += 1
        saturated_seen += outside

if saturated_seen == 0:
    print("FAIL: no design exercised the limits")
    failures += 1
print(f"{checked} words checked, {saturated_seen} limited, {failures} failures")
sys.exit(1 if failures else 0)
