#!/usr/bin/env bash
# Installs what is missing, builds the programs and the simulated host (not
# the tests or benchmarks), starts the simulated agent on a private Unix
# socket and shows its GPUs with corvadm. The build output goes to
# build/demo-build.log.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "== installing missing Debian packages (if any)"
scripts/deps.sh

mkdir -p build
log=build/demo-build.log
echo "== building corvadm, vitalprobe, tallyscan, corvald-sim and exporter-sim (log: $log)"
if ! { cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build build -j "$(nproc)" --target corvadm vitalprobe tallyscan corvald-sim exporter-sim
     } >"$log" 2>&1; then
  tail -n 30 "$log" >&2
  echo "build failed; the whole output is in $log" >&2
  exit 1
fi

bin=build/bin
dir=$(mktemp -d)
sock=$dir/corvald.sock
cleanup() {
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

echo "== starting the simulated agent on $sock"
"$bin/corvald-sim" --socket "$sock" >"$dir/sim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do
  [ -S "$sock" ] && break
  kill -0 "$sim_pid" 2>/dev/null || { cat "$dir/sim.log"; exit 1; }
  sleep 0.1
done
[ -S "$sock" ] || { echo "simulated agent did not start" >&2; exit 1; }

echo "\$ corvadm --node-svc-socket $sock show gpu"
"$bin/corvadm" --node-svc-socket "$sock" show gpu
echo "== done; README.md ('Trying the tools') has more to paste"
