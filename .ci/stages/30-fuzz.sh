# Each libFuzzer target for a bounded short time, from its committed seed corpus
# (fuzz/README.md says how to run them longer).
set -euo pipefail
cmake --preset fuzz && cmake --build --preset fuzz
seconds=${GDX_FUZZ_SECONDS:-15}
for target in hart_codec hart_ip hart_ip_server link_receive ddhost_values ddhost_files compute web_request; do
  found=$(mktemp -d)
  build/fuzz/fuzz_$target -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "$found" "fuzz/corpus/$target"
  rm -rf "$found"
done
