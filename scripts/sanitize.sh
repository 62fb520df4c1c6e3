#!/usr/bin/env bash
# Builds everything again into build-asan/ with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs the whole test suite there; any finding
# fails the run. Tests that cannot run under the sanitizers carry the ctest
# label "no_sanitizer", with the reason where they are defined.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
# Warnings fail the plain build only: under the sanitizers' instrumentation
# gcc reports variables inside the standard library's <regex> as maybe used
# uninitialized, which they are not.
# -O1 with line tables only: the suite runs as well and builds much faster.
scripts/build.sh build-asan -DZEL_SANITIZE=ON -DZEL_WERROR=OFF \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1"

# Every program of this build, each test's children included, carries the
# sanitizers' defaults (src/sys/sanitizer_defaults.cc): leaks count as
# findings, and a finding exits with status 86, which no program here gives,
# so a test that expects a child's failure (status 1 or 2) never takes a
# sanitizer report for it. ASAN_OPTIONS and UBSAN_OPTIONS add to them.
scripts/run_ctest.sh build-asan --output-on-failure -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" \
  --timeout 600 -LE no_sanitizer
