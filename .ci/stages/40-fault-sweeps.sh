# Every point of the fault sweeps, by rotation: a full sweep takes about 10 minutes under the
# default build on the CI machine and several times that under AddressSanitizer, so each run
# takes one shard, K/default = 8 and K/sanitize = 32 from the day (or GDX_SWEEP_ROTATION), and
# every K successive days cover every point. GDX_SWEEP_SHARDS=1 runs them whole.
set -euo pipefail
rotation=${GDX_SWEEP_ROTATION:-$(($(date +%s) / 86400))}
default_shards=${GDX_SWEEP_SHARDS:-8}
sanitize_shards=${GDX_SWEEP_SHARDS:-32}

cmake --preset default && cmake --build --preset default
GDX_FAULT_SWEEP_SHARD="$((rotation % default_shards))/$default_shards" ctest --preset sweep

cmake --preset sanitize && cmake --build --preset sanitize
GDX_FAULT_SWEEP_SHARD="$((rotation % sanitize_shards))/$sanitize_shards" ctest --preset sanitize-sweep
