#!/usr/bin/env bash
# Builds the page fuzzer with clang, writes its seed corpus and fuzzes for a
# bounded time; fails on any finding (crash, sanitizer report, leak, input
# slower than the timeout, memory over the limit).
#
#   tests/fuzz/run.sh [BUILD_DIR]        (default build-fuzz)
#
# FUZZ_SECONDS sets the time (default 60).  Findings are written to
# BUILD_DIR/fuzz-findings/; new inputs gather in BUILD_DIR/fuzz-corpus/.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DLUMAOCR_FUZZ=ON
cmake --build "$dir" -j"$(nproc)" --target lumaocr-fuzz-page lumaocr-fuzz-seeds

seeds=$dir/fuzz-seeds
rm -rf "$seeds"
mkdir -p "$seeds" "$dir/fuzz-corpus" "$dir/fuzz-findings"
"$dir/tests/fuzz/lumaocr-fuzz-seeds" "$seeds"

# Standard output is closed (-close_fd_mask=1): parse reports every cell
# too big to segment there.
"$dir/tests/fuzz/lumaocr-fuzz-page" -max_total_time="$seconds" -timeout=20 \
  -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
  -artifact_prefix="$dir/fuzz-findings/" "$dir/fuzz-corpus" "$seeds"
