#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/build.sh
scripts/run_ctest.sh build --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" --timeout 600
