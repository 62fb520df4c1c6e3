#!/usr/bin/env bash
# Runs ctest in the build folder given first, with the options given after
# it. A run of no tests fails, and so, under CI (CI set), does a run in which
# a test skipped itself: on the CI machine every test can run (.ci/run makes
# sure of what they need).
set -euo pipefail
dir=$1
shift
cd "$dir"
log=Testing/Temporary/run_ctest.log
mkdir -p "$(dirname "$log")"
status=0
ctest --no-tests=error "$@" 2>&1 | tee "$log" || status=$?
if [ -n "${CI:-}" ]; then
  # ctest's summary lists each skipped test as "<n> - <name> (Skipped)".
  skipped=$(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$log")
  if [ -n "$skipped" ]; then
    echo "under CI no test may skip itself; skipped in $dir:" >&2
    echo "$skipped" | sed 's/^/  /' >&2
    echo "their reasons:" >&2
    grep -h -A1 ': Skipped$' Testing/Temporary/LastTest.log | grep -v -e '^--$' -e ': Skipped$' |
      sort | uniq -c >&2 || true
    status=1
  fi
fi
exit "$status"
