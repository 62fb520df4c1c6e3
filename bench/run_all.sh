#!/usr/bin/env bash
# Every benchmark, one after another in one run.
#   bench/run_all.sh [BUILD_DIR]   (configured with -DZEL_BUILD_BENCH=ON)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-build}" && pwd)"
echo "== vitalprobe (in-band, counter and gauge checks on large answers)"
"$here/vitalprobe/run.sh" "$build"
echo "== JSON reader on a held in-band answer"
"$here/json_reader/run.sh" "$build"
