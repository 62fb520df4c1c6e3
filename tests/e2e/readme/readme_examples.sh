#!/usr/bin/env bash
# Runs every example line of the README's "Trying the tools" section, in
# order and in one shell, as a user pastes them; each line must end with the
# status its "# status N" comment names (0 when it names none). Fixed paths
# and ports of the README are replaced by private ones: an exporter-sim
# line serves on a port the system picks, and later lines use that port in
# place of the README's; the port where nothing listens is one this script
# holds bound without listening. No port is chosen first and bound later,
# which another program may take in between.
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

# Polls `file` (at most 10 s) for a line that matches `pattern`; prints the
# pattern's first group.
await_match() {
  local file=$1 pattern=$2 line
  for _ in $(seq 100); do
    while IFS= read -r line; do
      [[ $line =~ $pattern ]] && { echo "${BASH_REMATCH[1]}"; return 0; }
    done <"$file"
    sleep 0.1
  done
  return 1
}

# A loopback TCP port that nothing listens on: bound, never listening, and
# so not free for anyone else to listen on while the examples run.
perl -MSocket -e 'socket(my $s, PF_INET, SOCK_STREAM, 0) or die "socket: $!";
  bind($s, pack_sockaddr_in(0, inet_aton("127.0.0.1"))) or die "bind: $!";
  my ($port) = unpack_sockaddr_in(getsockname($s)); $| = 1; print "$port\n"; sleep' \
  >"$work/refused" 2>&1 &
p9=$(await_match "$work/refused" '^([0-9]+)$') || { echo "no port held:"; cat "$work/refused"; exit 1; }
# The README's exporter ports and the ports their exporter-sim lines serve on.
declare -A port_of=()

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
  for port in "${!port_of[@]}"; do run=${run//:$port/:${port_of[$port]}}; done
  run=${run//:5009/:$p9}
  serves=""
  if [[ $run =~ exporter-sim\ --port\ ([0-9]+) ]]; then
    serves=${BASH_REMATCH[1]}
    run=${run//--port $serves/--port 0}
  fi
  eval "$run" >"$work/out.$n" 2>&1 </dev/null
  got=$?
  # The README leaves a second for a simulated peer to start; a loaded
  # machine may need more.
  if [[ $run =~ corvald-sim\ --socket\ ([^ ]+) ]]; then
    for _ in $(seq 100); do [ -S "${BASH_REMATCH[1]}" ] && break; sleep 0.1; done
  elif [ -n "$serves" ]; then
    port_of[$serves]=$(await_match "$work/out.$n" 'serving on http://127\.0\.0\.1:([0-9]+)$') ||
      port_of[$serves]=$p9  # did not start: its output fails below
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
