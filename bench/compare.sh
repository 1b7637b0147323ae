#!/usr/bin/env bash
# Two builds of dd_bench side by side in one run: ROUNDS rounds, each running BEFORE then AFTER
# (REPS repetitions each), so both meet the same load. Prints per benchmark the median over all
# repetitions of the CPU time of each, and AFTER / BEFORE; then the geometric mean of the ratios.
#
# usage: bench/compare.sh BEFORE_DD_BENCH AFTER_DD_BENCH [ROUNDS] [FILTER] [REPS]
set -euo pipefail
before=$1 after=$2 rounds=${3:-5} filter=${4:-.} reps=${5:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for round in $(seq "$rounds"); do
  for side in before after; do
    echo "round $round/$rounds: $side" >&2
    # Console rows: name, real time, unit, CPU time, unit, iterations...; one per repetition.
    "${!side}" --benchmark_filter="$filter" --benchmark_repetitions="$reps" \
      --benchmark_color=false 2>/dev/null |
      awk -v side="$side" '$2 ~ /^[0-9.]+$/ && $4 ~ /^[0-9.]+$/ && $1 !~ /_(mean|median|stddev|cv)$/ {
        print side "\t" $1 "\t" $4 "\t" $5 }' >>"$work/rows"
  done
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-42s %14s %14s %8s\n' benchmark before after ratio
cut -f2 "$work/rows" | awk '!seen[$0]++' | while read -r name; do
  unit=$(awk -F'\t' -v n="$name" '$2 == n { print $4; exit }' "$work/rows")
  b=$(awk -F'\t' -v n="$name" '$1 == "before" && $2 == n { print $3 }' "$work/rows" | median)
  a=$(awk -F'\t' -v n="$name" '$1 == "after" && $2 == n { print $3 }' "$work/rows" | median)
  [ -n "$b" ] && [ -n "$a" ] || continue
  awk -v n="$name" -v b="$b" -v a="$a" -v u="$unit" \
    'BEGIN { printf "%-42s %11.1f %-2s %11.1f %-2s %8.3f\n", n, b, u, a, u, a / b }'
done | tee "$work/table"
awk '{ s += log($NF); k++ } END { if (k) printf "geometric mean of the ratios (%d benchmarks): %.3f\n", k, exp(s / k) }' \
  "$work/table"
