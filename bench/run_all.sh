#!/usr/bin/env bash
# Runs every benchmark side by side in one run and prints their ratios.
# The benchmarks are built only with -DZEL_BUILD_BENCH=ON:
#   cmake -S . -B build -DZEL_BUILD_BENCH=ON && cmake --build build -j4
#   bench/run_all.sh [BUILD_DIR [ROUNDS]]      (default: build, 15)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
rounds="${2:-15}"
bin="$build/bin"
for b in bench_wire bench_corvadm json_reader_bench vitalprobe fake-exporter; do
  if [[ ! -x "$bin/$b" ]]; then
    echo "missing $bin/$b: configure with -DZEL_BUILD_BENCH=ON and build" >&2
    exit 1
  fi
done
echo "== wire codec: ours against stock protobuf (64 GPUs)"
"$bin/bench_wire"
echo
echo "== corvadm show gpu against baseline clients"
"$bin/bench_corvadm" "$rounds" 64 512 4096
echo
echo "== vitalprobe (in-band, counter and gauge checks on large answers)"
"$here/vitalprobe/run.sh" "$build"
echo
echo "== JSON reader on a held in-band answer"
"$here/json_reader/run.sh" "$build"
