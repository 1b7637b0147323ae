# A bounded hostile-client load (web/tests/load/hostile_load.cpp) against `ddhost serve` and
# `ddhost simulate --hart-ip` on 127.0.0.1; then both must still answer, and their threads and
# memory must have come back within bounds once the load is over.
set -euo pipefail
cd "$(dirname "$0")/../.."
start=$SECONDS
cmake --preset default >/dev/null
cmake --build --preset default --target ddhost hostile_load >/dev/null
bin=build/default
work=$(mktemp -d)
export GDX_STORE="$work/plant.db"  # the plant store of serve stays out of the home folder
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts a server in the background; waits (bounded) for the line naming its port.
wait_for() {  # FILE PATTERN
  for _ in $(seq 300); do
    grep -qE "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "no '$2' in $1:"; cat "$1"; return 1
}
"$bin/ddhost" simulate --hart-ip 127.0.0.1:0 >"$work/sim.out" 2>&1 &
pids+=($!); sim=$!
"$bin/ddhost" serve --listen 127.0.0.1:0 >"$work/serve.out" 2>&1 &
pids+=($!); serve=$!
wait_for "$work/sim.out" 'HART-IP: .*:[0-9]+'
wait_for "$work/serve.out" 'open http://127.0.0.1:[0-9]+/'
hart_port=$(grep -oE 'HART-IP: [0-9.]+:[0-9]+' "$work/sim.out" | grep -oE '[0-9]+$')
web_port=$(grep -oE 'http://127.0.0.1:[0-9]+/' "$work/serve.out" | grep -oE '[0-9]+/$' | tr -d /)

field() { awk -v k="$2:" '$1 == k { print $2 }' "/proc/$1/status"; }  # PID Threads|VmRSS (kB)|VmSize (kB)
declare -A before
for name in serve sim; do
  pid=${!name}
  before[$name.threads]=$(field "$pid" Threads)
  before[$name.rss]=$(field "$pid" VmRSS)
  before[$name.size]=$(field "$pid" VmSize)
done

status=0
timeout 240 "$bin/web/hostile_load" --web "$web_port" --hart-ip "$hart_port" || status=1

# Once idle, each server's threads and memory come back: threads within 4 of where they
# started, resident memory within 64 MiB, address space within 2 GiB (the allocator keeps the
# arenas its threads made, at most 8 per core; every connection's thread stack is given back).
# A bounded wait for the connections' threads to end.
for name in serve sim; do
  pid=${!name}
  if ! kill -0 "$pid" 2>/dev/null; then echo "FAIL $name is no longer running"; status=1; continue; fi
  ok=0
  for _ in $(seq 60); do
    threads=$(field "$pid" Threads); rss=$(field "$pid" VmRSS); size=$(field "$pid" VmSize)
    if (( threads <= ${before[$name.threads]} + 4 && rss <= ${before[$name.rss]} + 65536 &&
          size <= ${before[$name.size]} + 2097152 )); then ok=1; break; fi
    sleep 0.5
  done
  echo "$name: threads ${before[$name.threads]} -> $threads, RSS ${before[$name.rss]} -> $rss kB," \
       "address space ${before[$name.size]} -> $size kB"
  if (( ! ok )); then echo "FAIL $name did not give back its threads or memory"; status=1; fi
done
echo "hostile stage: $((SECONDS - start)) s"
exit $status
