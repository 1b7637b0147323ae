# Every point of the fault sweeps, under the default build and under AddressSanitizer: the
# "sweep" tests (one per part, two at a time), then each part's counts and the totals.
# GDX_FAULT_SWEEP_SHARD=k/K narrows every part to one shard (for a quick look; CI runs them whole).
set -euo pipefail
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
failed=0

for build in default sanitize; do
  test_preset=$([ "$build" = default ] && echo sweep || echo sanitize-sweep)
  cmake --preset "$build" >/dev/null && cmake --build --preset "$build"
  start=$SECONDS
  status=0
  ctest --preset "$test_preset" -j2 2>&1 | tee "$logs/$build.log" || status=$?
  seconds=$((SECONDS - start))
  echo "== fault sweeps, $build build: $seconds s, ${GDX_FAULT_SWEEP_SHARD:+shard $GDX_FAULT_SWEEP_SHARD of }every point of each part:"
  # "[ sweep    ] PART: N operations, P points failed once, B wrong, H in the host's services, T s"
  grep -ho '\[ sweep    \] .*' "$logs/$build.log" | sed 's/^\[ sweep    \] /   /' | sort
  grep -ho '\[ sweep    \] .*' "$logs/$build.log" | sed 's/^\[ sweep    \] //' |
    awk -v build="$build" -v seconds="$seconds" '
      { part = $0; sub(/( \(|:).*/, "", part)  # the part, without its split or shard
        for (i = 1; i <= NF; i++) {
          if ($(i + 1) == "operations,") ops[part] = $i
          if ($(i + 1) == "points") points += $i
          if ($(i + 1) == "wrong,") wrong += $i
          if ($(i + 1) == "in" && $(i + 3) == "host'"'"'s") host += $i
        } }
      END { n = 0; total = 0; for (p in ops) { n++; total += ops[p] }
            printf "== %s: %d parts, %d operations, %d points failed once, %d wrong, %d in the host'"'"'s services, %d s\n",
                   build, n, total, points, wrong, host, seconds }'
  [ "$status" -eq 0 ] || failed=1
done
exit $failed
