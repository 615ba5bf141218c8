#!/usr/bin/env bash
# tonalyx loopback through a JACK server: jackd with the dummy driver under a private server
# name, PortAudio's JACK device "system" for both directions, and our client's output ports
# connected to its input ports while the command runs. Exit 77 (skipped) without jackd.
#
#   jack_loopback.sh TONALYX PYTHON
set -euo pipefail
tonalyx=$1
python=$2
command -v jackd >/dev/null 2>&1 && command -v jack_connect >/dev/null 2>&1 || {
  echo "jackd and jack_connect are needed (package jackd2)" >&2
  exit 77
}
server=tonalyx_test_$$
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1
unset TONALYX_AUDIO TONALYX_BENCH
dir=$(mktemp -d "${TMPDIR:-/tmp}/tonalyx-jack.XXXXXX")
export XDG_CONFIG_HOME=$dir/config
jackd_pid=
cleanup() {
  if [ -n "$jackd_pid" ]; then
    kill "$jackd_pid" 2>/dev/null || true
    wait "$jackd_pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
# Real-time scheduling where the machine grants it (a server without it misses cycles under
# load, and the command then rightly refuses to measure); otherwise without.
for mode in "-R" "--no-realtime"; do
  jackd $mode -n "$server" -d dummy -r 48000 -p 1024 >"$dir/jackd.log" 2>&1 &
  jackd_pid=$!
  for _ in $(seq 1 50); do
    jack_lsp -s "$server" >/dev/null 2>&1 && break 2
    kill -0 "$jackd_pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$jackd_pid" 2>/dev/null || true
  wait "$jackd_pid" 2>/dev/null || true
  jackd_pid=
done
[ -n "$jackd_pid" ] || { echo "jackd did not come up:"; cat "$dir/jackd.log"; exit 1; }

number=$("$tonalyx" devices --json | "$python" -c '
import json, sys
d = json.load(sys.stdin)
i = [x["number"] for x in d["inputs"] if x["name"] == "system"]
o = [x["number"] for x in d["outputs"] if x["name"] == "system"]
print(i[0] if i and o and i[0] == o[0] else "")')
[ -n "$number" ] || { echo "PortAudio lists no JACK device 'system' in both directions"; exit 1; }

measure() {
"$tonalyx" loopback --json --in "$number" --out "$number" >"$dir/out.json" 2>"$dir/err" &
loopback=$!
# Connect our client's output to its input as soon as the ports exist (PortAudio connects them
# to the system ports on its own; the dummy driver's capture is silent).
while kill -0 "$loopback" 2>/dev/null; do
  ports=$(jack_lsp -s "$server" 2>/dev/null || true)
  for ch in 0 1; do
    if grep -qx "PortAudio:out_$ch" <<<"$ports" && grep -qx "PortAudio:in_$ch" <<<"$ports"; then
      jack_connect -s "$server" "PortAudio:out_$ch" "PortAudio:in_$ch" >/dev/null 2>&1 || true
    fi
  done
  sleep 0.05
done
set +e
wait "$loopback"
status=$?
set -e
cat "$dir/out.json" "$dir/err"
}
# A run that lost samples on a busy machine says so and gives no reading; it is tried again.
for attempt in 1 2 3; do
  measure
  [ "$status" -ne 0 ] && grep -q "samples were lost" "$dir/err" || break
done
[ "$status" -eq 0 ] || { echo "loopback exit $status"; exit 1; }
# Every tonalyx run above left the server properly: a client that vanished with its process is
# met by the server in the middle of a cycle, and every other client is told of an xrun (a
# measurement running beside it would report samples lost).
if grep -q "ClientNotify fails name = PortAudio" "$dir/jackd.log"; then
  echo "FAIL tonalyx left its JACK client open at exit; the server says:"
  grep -m5 -E "ClientNotify fails|was not finished" "$dir/jackd.log"
  exit 1
fi
echo "ok   tonalyx closed its JACK client at every exit"
"$python" - "$dir/out.json" <<'PY'
import json, sys
r = json.load(open(sys.argv[1]))
ok = True
for i, c in enumerate(r["channels"]):
    good = abs(c["level_dbfs"] + 6.0206) <= 0.1 and abs(c["frequency_hz"] - 1000) <= 0.5
    print(("ok   " if good else "FAIL ") + f"channel {i}: {c['level_dbfs']} dBFS, "
          f"{c['frequency_hz']} Hz (want -6.02 +- 0.1 dBFS, 1000 +- 0.5 Hz)")
    ok = ok and good
named = (r.get("input_device"), r.get("output_device"), r.get("host_api"), r.get("status"))
good = named == ("system", "system", "JACK", "ok")
print(("ok   " if good else "FAIL ") + f"devices, host API and status: {named}")
ok = ok and good
sys.exit(0 if ok else 1)
PY
