#!/usr/bin/env bash
# Installs what is missing, builds everything, starts the simulated agent on a
# private Unix socket and shows its GPUs with corvadm.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh

bin=build/bin
dir=$(mktemp -d)
sock=$dir/corvald.sock
cleanup() {
  [ -n "${sim_pid:-}" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT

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
