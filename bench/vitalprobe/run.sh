#!/usr/bin/env bash
# vitalprobe's checks on large exporter answers, beside `curl | jq` counting
# the same records, in one run: the two alternate (A B A B ...) and each ratio
# is taken within its pair. Peak memory from /usr/bin/time -v.
# Then hostile shapes of answer, whose peak memory must stay bounded.
#   bench/vitalprobe/run.sh [BUILD_DIR] [PAIRS] [all|hostile|exporter|peers]
# VITALPROBE names another vitalprobe binary to measure in place of the built one.
set -euo pipefail
build="${1:-build}"
pairs="${2:-3}"
only="${3:-all}"
bin="$build/bin"
vitalprobe="${VITALPROBE:-$bin/vitalprobe}"
dir="$(mktemp -d)"
exporter_pid=""
stop_exporter() {
  if [[ -n "$exporter_pid" ]]; then
    kill "$exporter_pid" 2>/dev/null || true
    wait "$exporter_pid" 2>/dev/null || true
    exporter_pid=""
  fi
}
trap 'stop_exporter; rm -rf "$dir"' EXIT
export HOME="$dir" LOGDIR="$dir/log" TMPDIR="$dir" NODE_NAME=bench

# Serves FILE as PATH; sets $url.
serve() {
  stop_exporter
  : >"$dir/exporter.out"
  "$bin/fake-exporter" --reply "$1=$2" >"$dir/exporter.out" &
  exporter_pid=$!
  for _ in $(seq 300); do
    url="$(awk '/^listening/ {print $2}' "$dir/exporter.out")"
    [[ -n "$url" ]] && return
    sleep 0.1
  done
  echo "fake exporter did not start" >&2
  exit 1
}

# Runs a command under /usr/bin/time -v; sets $secs, $peak_mib and $rc.
measure() {
  rc=0
  /usr/bin/time -v -o "$dir/time" "$@" >"$dir/out" 2>/dev/null || rc=$?
  secs="$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, p, ":"); s = 0;
          for (i = 1; i <= n; i++) s = s * 60 + p[i]; print s}' "$dir/time")"
  peak_mib="$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$dir/time")"
}

size_mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN {printf "%.1f", b / 1e6}'; }

inband() { measure "$vitalprobe" query inband-ras-errors --address "${url#http://}" -t "$1"; }

# An in-band answer of FILE with N records against curl | jq, PAIRS pairs.
compare() {
  local body="$1" want="$2" n="$3"
  serve /inbandraserrors "$body"
  echo "in-band answer $(size_mb "$body") MB, $want records:"
  for i in $(seq "$n"); do
    inband $((want - 1))
    local vs="$secs" vm="$peak_mib" vrc="$rc"
    measure bash -c "curl -s '$url/inbandraserrors' | jq '[.CPER[].CPEREntry[]] | length'"
    awk -v i="$i" -v vs="$vs" -v vm="$vm" -v vrc="$vrc" -v js="$secs" -v jm="$peak_mib" \
      -v c="$(cat "$dir/out")" \
      'BEGIN {printf "  pair %d: vitalprobe %.2f s %6.1f MiB exit %d (want 1) | curl|jq %.2f s %7.1f MiB count %s | ratio %.2f (goal <= 0.5)\n",
              i, vs, vm, vrc, js, jm, c, vs / js}'
  done
}

if [[ "$only" == all ]]; then
records=100000
"$bin/json_reader_bench" generate "$dir/51.json" "$records" 18 >/dev/null
compare "$dir/51.json" "$records" "$pairs"
rm -f "$dir/51.json"

big=780000
"$bin/json_reader_bench" generate "$dir/400.json" "$big" 18 >/dev/null
compare "$dir/400.json" "$big" 1
rm -f "$dir/400.json"

# Answers of empty records, 60 MiB: the in-band check within its constant
# bound, the metric checks within 4x the body plus 32 MiB.
empty="$dir/empty.json"
fill() { yes '{},' | tr -d '\n' | head -c $((60 << 20)) || true; }
{ printf '{"CPER":[{"CPEREntry":['; fill; printf '{}]}]}'; } >"$empty"
serve /inbandraserrors "$empty"
inband 0
echo "in-band, 60 MiB of empty records: $secs s, $peak_mib MiB (goal < 32), exit $rc (want 1)"
{ printf '{"Response":['; fill; printf '{}]}'; } >"$empty"
serve /gpumetrics "$empty"
for metric in GPU_PACKAGE_POWER GPU_NODES_TOTAL; do
  measure "$vitalprobe" query counter-metric --address "${url#http://}" -m "$metric" -t 1000
  echo "counter-metric $metric, 60 MiB of empty GPUs: $secs s, $peak_mib MiB (goal < 272), exit $rc"
done
measure "$vitalprobe" query gauge-metric --address "${url#http://}" -m GPU_PACKAGE_POWER -t 1000
echo "gauge-metric GPU_PACKAGE_POWER, 60 MiB of empty GPUs: $secs s, $peak_mib MiB (goal < 272), exit $rc"
fi

# Hostile shapes: the in-band check within its constant bound (32 MiB) up to
# its 1 GiB cap, the counter check within 4x the body plus 32 MiB, whatever
# the shape. Each is a decoding failure or a verdict, never a large peak.
hostile="$dir/hostile.json"
# Writes `prefix`, then `unit` repeated to `bytes` bytes, then `suffix`.
shape() {
  local prefix="$1" unit="$2" bytes="$3" suffix="$4"
  { printf '%s' "$prefix"; yes "$unit" | tr -d '\n' | head -c "$bytes" || true; printf '%s' "$suffix"; } >"$hostile"
}
# Writes `prefix`, `bytes` / 2 of [ and as many ], then `suffix`.
nest() {
  local half=$(($3 / 2))
  { printf '%s' "$1"; yes '[' | tr -d '\n' | head -c "$half" || true
    yes ']' | tr -d '\n' | head -c "$half" || true; printf '%s' "$2"; } >"$hostile"
}
counter_goal=$(( (4 * 60) + 32 ))
# The in-band and the counter check on 60 MB of a shape; `unit` "nest" for
# nesting.
hostile_pair() {
  local name="$1" prefix_ras="$2" prefix_gpu="$3" unit="$4" suffix="$5"
  write() {
    if [[ "$unit" == nest ]]; then nest "$1" "$suffix" $((60 * 1000 * 1000))
    else shape "$1" "$unit" $((60 * 1000 * 1000)) "$suffix"; fi
  }
  write "$prefix_ras"
  serve /inbandraserrors "$hostile"
  inband 1
  echo "in-band, 60 MB of $name: $secs s, $peak_mib MiB (goal <= 32), exit $rc"
  write "$prefix_gpu"
  serve /gpumetrics "$hostile"
  measure "$vitalprobe" query counter-metric --address "${url#http://}" -m GPU_PACKAGE_POWER -t 1000
  echo "counter-metric, 60 MB of $name: $secs s, $peak_mib MiB (goal <= $counter_goal), exit $rc"
}
if [[ "$only" != exporter ]]; then
hostile_pair '[ never closed, under an unknown key' '{"CPER":[],"x":' '{"Response":[],"x":' '[' ''
hostile_pair 'blanks inside the answer' '{"CPER":[' '{"Response":[' ' ' ']}'
hostile_pair 'nesting [[...]] under an unknown key' '{"CPER":[],"x":' '{"Response":[],"x":' nest '}'
hostile_pair 'a string under an unknown key' '{"CPER":[],"x":"' '{"Response":[],"x":"' 'a' '"}'
hostile_pair 'a key that names no field' '{"CPER":[],"' '{"Response":[],"' 'k' '":1}'
shape '{"CPER":[],"x":' '[' $((400 * 1000 * 1000)) ''
serve /inbandraserrors "$hostile"
inband 1
echo "in-band, 400 MB of [ never closed: $secs s, $peak_mib MiB (goal <= 32), exit $rc"
rm -f "$hostile"
fi

if [[ "$only" == all || "$only" == peers ]]; then
# Hostile Prometheus and Kubernetes API answers, 60 MB each: the gauge check
# with a duration and the counter check's discovery through a kubeconfig,
# within 4x the body plus 32 MiB. Discovery runs in private mount and host
# name namespaces (the end-to-end tests' ns_run.sh), so the host's endpoint
# cache is never read or written.
peer_goal=$(( (4 * 60) + 32 ))
# Writes `prefix`, then `unit` repeated to 60 MB (whole units only, so the
# text stays well-formed), then `suffix`; `unit` nest for [[...]] nesting.
answer_shape() {
  local prefix="$1" unit="$2" suffix="$3" bytes=$((60 * 1000 * 1000))
  if [[ "$unit" == nest ]]; then nest "$prefix" "$suffix" "$bytes"
  else shape "$prefix" "$unit" $((bytes / ${#unit} * ${#unit})) "$suffix"; fi
}
prom() {
  answer_shape "$2" "$3" "$4"
  serve /api/v1/query "$hostile"
  measure "$vitalprobe" query gauge-metric -m m -t 1000 -d 5m --prometheus-endpoint "$url"
  echo "gauge-metric from Prometheus, 60 MB of $1: $secs s, $peak_mib MiB (goal <= $peer_goal), exit $rc, $(head -c 60 "$dir/out")"
}
envelope='{"status":"success","data":{"resultType":'
prom '[ never closed' "$envelope"'"matrix","result":' '[' ''
prom '[[[]]] repeated' "$envelope"'"matrix","result":[' '[[[]]],' '[]]}}'
prom '"z":[0,0,...] under an unknown key' '{"status":"success","z":[' '0,' '0],"data":{"resultType":"vector","result":[]}}'
prom 'a matrix of many values' "$envelope"'"matrix","result":[{"metric":{"__name__":"m"},"values":[' \
  '[1700000000.5,"1"],' '[1700000000.5,"1"]]}]}}'
prom 'a vector of 2 M samples' "$envelope"'"vector","result":[' '{"metric":{},"value":[1,"1"]},' \
  '{"metric":{},"value":[1,"1"]}]}}'
prom 'a timestamp of 60 M digits' "$envelope"'"vector","result":[{"metric":{},"value":[1.' '0' ',"1"]}]}}'
prom 'a matrix of 1e14 numbers' "$envelope"'"matrix","result":[' '1e14,' '1e14]}}'
prom 'a scalar of 1e14 numbers' "$envelope"'"scalar","result":[' '1e14,' '1e14]}}'
prom 'a string of [1e14] lists' "$envelope"'"string","result":[' '[1e14],' '[1e14]]}}'
prom 'an unordered object of 1e14 numbers' "$envelope"'"matrix","result":{"b":[' '1e14,' '1e14],"a":0}}}'
# Objects LEVELS deep, "b" before "a" at each, around one string: BYTES in all.
unordered_nest() {
  local levels="$1" bytes="$2"
  { printf '%s' "$envelope"'"matrix","result":'
    printf '{"b":%.0s' $(seq "$levels")
    printf '"'; head -c $((bytes - 12 * levels)) /dev/zero | tr '\0' x; printf '"'
    printf ',"a":0}%.0s' $(seq "$levels"); printf '}}'; } >"$hostile"
  serve /api/v1/query "$hostile"
  measure "$vitalprobe" query gauge-metric -m m -t 1000 -d 5m --prometheus-endpoint "$url"
  echo "gauge-metric from Prometheus, $(size_mb "$hostile") MB of objects $levels deep out of key order: $secs s, $peak_mib MiB (goal <= $peer_goal), exit $rc, $(head -c 60 "$dir/out")"
}
unordered_nest 2000 $((10 * 1000 * 1000))
unordered_nest 5000 $((30 * 1000 * 1000))
unordered_nest 9990 $((60 * 1000 * 1000))

ns_run="$(cd "$(dirname "$0")/../../tests/e2e/vitalprobe_cli" && pwd)/ns_run.sh"
if unshare -mu /bin/true 2>/dev/null; then
  ns="$dir/ns"
  mkdir -p "$ns/units" "$ns/etc" "$ns/etc.work" "$ns/var_log" "$ns/tmp"
  kube() {
    answer_shape "$2" "$3" "$4"
    serve /api/v1/pods "$hostile"
    printf 'apiVersion: v1\nkind: Config\ncurrent-context: c\nclusters:\n- name: k\n  cluster:\n    server: %s\ncontexts:\n- name: c\n  context:\n    cluster: k\n    user: u\nusers:\n- name: u\n  user:\n    token: t\n' \
      "$url" >"$dir/kubeconfig"
    printf 'kubeConfigPath: %s\n' "$dir/kubeconfig" >"$dir/config.yaml"
    measure unshare -mu /bin/sh "$ns_run" "$ns" "$vitalprobe" query counter-metric -m GPU_PACKAGE_POWER \
      --config "$dir/config.yaml"
    echo "counter-metric discovery, 60 MB pod list of $1: $secs s, $peak_mib MiB (goal <= $peer_goal), exit $rc, $(head -c 60 "$dir/out")"
  }
  kube '[ never closed' '{"kind":"PodList","items":[],"x":' '[' ''
  kube '[[...]] nesting' '{"kind":"PodList","items":[],"x":' nest '}'
  kube '"z":[0,0,...] under an unknown key' '{"kind":"PodList","items":[],"z":[' '0,' '0]}'
  kube 'blanks' '{"kind":"PodList","items":[' ' ' ']}'
  kube 'empty items' '{"kind":"PodList","items":[' '{},' '{}]}'
else
  echo "Kubernetes answers: skipped, unshare -mu is not permitted here"
fi
rm -f "$hostile"
fi

# The exporter's answer: long texts, bytes and numbers in the in-band answer
# up to its 1 GiB cap (goal 32 MiB; two records over threshold 0 end 1, a
# number no integer takes and a text where a number goes end 2), and lists,
# escapes, bytes and numbers that each take more room decoded or logged than
# in the answer, in metric answers of 60 MB (goal 4x the body plus 32 MiB).
if [[ "$only" == all || "$only" == exporter ]]; then
# Just under the cap, with the record around the value.
gib=$(((1 << 30) - 100))
inband_shape() {
  local name="$1"
  shape "$2" "$3" "$gib" "$4"
  serve /inbandraserrors "$hostile"
  inband 0
  echo "in-band, 1 GiB of $name: $secs s, $peak_mib MiB (goal <= 32), exit $rc"
  rm -f "$hostile"
}
inband_shape 'a RecordId text' '{"CPER":[{"CPEREntry":[{"RecordId":"' 'a' '"},{}]}]}'
inband_shape 'a RecordId of \u0041 escapes' '{"CPER":[{"CPEREntry":[{"RecordId":"' '\u0041' '"},{}]}]}'
inband_shape 'a base64 GPU value' '{"CPER":[{"GPU":"' 'QUFB' '","CPEREntry":[{},{}]}]}'
inband_shape 'an ApiStatus of digits' '{"CPER":[{"CPEREntry":[{},{}]}],"ApiStatus":' '7' '}'
inband_shape 'a Severity text' '{"CPER":[{"CPEREntry":[{"Severity":"' 'a' '"},{}]}]}'
# `check` (counter or gauge) of `metric` on 60 MB of a shape.
metric_shape() {
  local check="$1" metric="$2" name="$3"
  shape "$4" "$5" $((60 * 1000 * 1000)) "$6"
  serve /gpumetrics "$hostile"
  measure "$vitalprobe" query "$check-metric" --address "${url#http://}" -m "$metric" -t 1000
  echo "$check-metric $metric, 60 MB of $name: $secs s, $peak_mib MiB (goal <= $counter_goal), exit $rc"
  rm -f "$hostile"
}
clock='{"Response":[{"Stats":{},"Status":{"ClockStatus":['
metric_shape counter GPU_CLOCK 'ClockStatus [{},{},...]' "$clock" '{},' '{}]}}]}'
metric_shape counter GPU_CLOCK 'ClockStatus [null,...]' "$clock" 'null,' 'null]}}]}'
metric_shape counter GPU_HBM_TEMPERATURE 'HBMTemperature [1,1,...]' \
  '{"Response":[{"Stats":{"Temperature":{"HBMTemperature":[' '1,' '1]}}}]}'
metric_shape counter GPU_VCN_ACTIVITY 'VCNActivity [1,1,...]' \
  '{"Response":[{"Stats":{"Usage":{"VCNActivity":[' '1,' '1]}}}]}'
unknown='{"Response":[{"Stats":{"PackagePower":5}}],"x":"'
metric_shape counter GPU_PACKAGE_POWER '\xff bytes under an unknown key' "$unknown" $'\xff' '"}'
metric_shape gauge GPU_PACKAGE_POWER '\xff bytes under an unknown key' "$unknown" $'\xff' '"}'
metric_shape counter GPU_PACKAGE_POWER '\x01 bytes under an unknown key' "$unknown" $'\x01' '"}'
metric_shape counter GPU_PACKAGE_POWER 'escaped quotes under an unknown key' "$unknown" '\"' '"}'
metric_shape counter GPU_PACKAGE_POWER 'a PackagePower of digits' \
  '{"Response":[{"Stats":{"PackagePower":' '7' '}}]}'
fi
