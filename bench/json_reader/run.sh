#!/usr/bin/env bash
# Compares ReadJson with jq on one generated 100,000-record answer.
#   bench/json_reader/run.sh [BUILD_DIR]   (default: build)
set -euo pipefail
bin="${1:-build}/bin/json_reader_bench"
body="$(mktemp -d)/inbandraserrors.json"
trap 'rm -rf "$(dirname "$body")"' EXIT
"$bin" generate "$body" 100000 18
ls -l "$body" | awk '{printf "body: %.1f MB\n", $5 / 1e6}'
echo "jq:"
/usr/bin/time -f "  %e s, peak RSS %M KB" jq '[.CPER[].CPEREntry[]] | length' "$body"
echo "ReadJson:"
/usr/bin/time -f "  %e s (whole process), peak RSS %M KB" "$bin" read "$body" 3
