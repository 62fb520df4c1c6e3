#!/usr/bin/env bash
# Runs every example line of the README's "Trying the tools" section, in
# order and in one shell, as a user pastes them; each line must end with the
# status its "# status N" comment names (0 when it names none). Fixed paths
# and ports of the README are replaced by private ones.
#   readme_examples.sh README.md BIN_DIR
set -u
readme=$1 bin=$2
work=$(mktemp -d)
cleanup() {
  local jobs
  jobs=$(jobs -p)
  [ -n "$jobs" ] && kill $jobs 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# A loopback TCP port that nothing listens on.
free_port() {
  local p
  while :; do
    p=$((20000 + RANDOM % 40000))
    (exec 3<>/dev/tcp/127.0.0.1/$p) 2>/dev/null || { echo $p; return; }
  done
}
p0=$(free_port) p1=$(free_port) p9=$(free_port)

lines=$(awk '/^## /{inside = ($0 == "## Trying the tools")} inside && /^```/{code = !code; next}
             inside && code' "$readme")
[ -n "$lines" ] || { echo "no example lines found in $readme"; exit 1; }

mapfile -t examples < <(grep -v '^$' <<<"$lines")
failed=0
for n in "${!examples[@]}"; do
  line=${examples[$n]}
  want=0
  [[ $line =~ \#\ status\ ([0-9]+) ]] && want=${BASH_REMATCH[1]}
  want_of[$n]=$want
  run=${line//build\/bin\//$bin/}
  run=${run//\/tmp\/sim.sock/$work/sim.sock}
  run=${run//\/tmp\/vitalprobe-log/$work/log}
  run=${run//:5000/:$p0}
  run=${run//:5001/:$p1}
  run=${run//:5009/:$p9}
  run=${run//--port 5000/--port $p0}
  run=${run//--port 5001/--port $p1}
  eval "$run" >"$work/out.$n" 2>&1 </dev/null
  got=$?
  # The README leaves a second for a simulated peer to start; a loaded
  # machine may need more.
  if [[ $run =~ corvald-sim\ --socket\ ([^ ]+) ]]; then
    for _ in $(seq 100); do [ -S "${BASH_REMATCH[1]}" ] && break; sleep 0.1; done
  elif [[ $run =~ exporter-sim\ --port\ ([0-9]+) ]]; then
    for _ in $(seq 100); do (exec 3<>/dev/tcp/127.0.0.1/${BASH_REMATCH[1]}) 2>/dev/null && break; sleep 0.1; done
  fi
  if [ "$got" -ne "$want" ]; then
    failed=1
    echo "FAILED (status $got, want $want): $line"
    sed 's/^/    /' "$work/out.$n" | head -40
  fi
done
# Lines that run in the background end with status 0 at once: their output
# must show no failure either.
sleep 0.5
for n in "${!examples[@]}"; do
  [ "${want_of[$n]}" -eq 0 ] || continue
  if grep -q "^Error:\|Creating gRPC Client failed\|receive failed\|subscribe failed" "$work/out.$n"; then
    failed=1
    echo "FAILED output of: ${examples[$n]}"
    sed 's/^/    /' "$work/out.$n" | head -20
  fi
done
echo "${#examples[@]} example lines run"
exit $failed
