#!/usr/bin/env bash
# Builds the libFuzzer targets with clang-16 under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, replays every target's seed
# corpus and regression inputs, then fuzzes all targets at once for
# FUZZ_SECONDS (60) each. Exits non-zero on any finding; a finding's input is
# kept under build-fuzz/fuzz-run/<target>/findings/ (copy it into
# tests/fuzz/<target>/regressions/ with the fix).
#   FUZZ_SECONDS  time per target (default 60)
#   FUZZ_JOBS     build jobs (default: the number of cores)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
build=build-fuzz
targets=(wire_decode writers exporter_json peer_answers cli cli_corvadm)

launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 "${launcher[@]}" \
  -DZEL_BUILD_FUZZ=ON -DZEL_BUILD_TESTS=OFF -DZEL_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]/#/fuzz_}"

# Inputs that once broke a target, and the seeds, first.
scripts/run_ctest.sh "$build" -L fuzz --output-on-failure

run="$build/fuzz-run"
rm -rf "$run"
declare -A pids
for t in "${targets[@]}"; do
  mkdir -p "$run/$t/corpus" "$run/$t/findings"
  # New inputs go into the first folder, so the repository's seeds stay as they are.
  "$build/bin/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$run/$t/findings/" \
    "$run/$t/corpus" "tests/fuzz/$t/corpus" >"$run/$t/log" 2>&1 &
  pids[$t]=$!
done

failed=()
for t in "${targets[@]}"; do
  if wait "${pids[$t]}"; then
    echo "fuzz_$t: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$run/$t/log" || true)"
  else
    failed+=("$t")
  fi
done
for t in "${failed[@]}"; do
  echo "fuzz_$t found a fault (log: $run/$t/log):" >&2
  tail -n 40 "$run/$t/log" >&2
  ls -1 "$run/$t/findings" >&2
done
[ ${#failed[@]} -eq 0 ]
