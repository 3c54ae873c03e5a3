#!/usr/bin/env bash
# Builds the fuzzers with clang, writes their seed corpora and fuzzes each
# for a bounded time; fails on any finding (crash, sanitizer report, leak,
# input slower than the timeout, memory over the limit).
#   lumaocr-fuzz-page   the classic's page path (a TIFF file in)
#   lumaocr-fuzz-read   the reader's page path after decoding (an image in)
#   lumaocr-fuzz-model  the reader's model loaders (a model file in)
#   lumaocr-fuzz-png    the reader's grey PNG decoder (a file in), against
#                       Leptonica's
#
#   tests/fuzz/run.sh [BUILD_DIR]        (default build-fuzz)
#
# FUZZ_SECONDS sets the time of the page fuzzer (default 60),
# READ_FUZZ_SECONDS that of the reader's (120: an input takes it about a
# tenth of a second), MODEL_FUZZ_SECONDS that of the loaders' (60) and
# PNG_FUZZ_SECONDS that of the PNG decoder's (60).
# Findings are written to BUILD_DIR/fuzz-findings/; new inputs gather in
# BUILD_DIR/fuzz-corpus/ and model-corpus/.  The reader's fuzzer starts
# from its seeds every time (BUILD_DIR/read-corpus/ is emptied first):
# libFuzzer runs a whole corpus before its time starts, and the reader's
# inputs are slow enough that a grown corpus would take minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build-fuzz}
seconds=${FUZZ_SECONDS:-60}
read_seconds=${READ_FUZZ_SECONDS:-120}
model_seconds=${MODEL_FUZZ_SECONDS:-60}
png_seconds=${PNG_FUZZ_SECONDS:-60}

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DLUMAOCR_FUZZ=ON
cmake --build "$dir" -j"$(nproc)" --target lumaocr-fuzz-page lumaocr-fuzz-seeds \
  lumaocr-fuzz-read lumaocr-fuzz-model lumaocr-fuzz-png lumaocr-fuzz-read-seeds lumaocr-lm-build

seeds=$dir/fuzz-seeds
rm -rf "$seeds" "$dir/read-corpus"
mkdir -p "$seeds/page" "$seeds/read" "$seeds/model" "$seeds/png" "$dir/fuzz-corpus" \
  "$dir/read-corpus" "$dir/model-corpus" "$dir/png-corpus" "$dir/fuzz-findings"
"$dir/tests/fuzz/lumaocr-fuzz-seeds" "$seeds/page"
"$dir/tests/fuzz/lumaocr-fuzz-read-seeds" "$seeds/read" "$seeds/model" "$seeds/png"
# A small language model beside the tiny classifier model.
printf '他已经回家了。\n我们已经知道了。\n运行 ls 命令列出文件。\n版本 2012 已经发布。\n' \
  > "$dir/fuzz-lm.txt"
"$dir/tools/lm/lumaocr-lm-build" --order 3 "$seeds/model/small-lm.bin" --text "$dir/fuzz-lm.txt"

# Standard output is closed (-close_fd_mask=1): parse reports every cell
# too big to segment there.
"$dir/tests/fuzz/lumaocr-fuzz-page" -max_total_time="$seconds" -timeout=20 \
  -rss_limit_mb=2048 -close_fd_mask=1 -print_final_stats=1 \
  -artifact_prefix="$dir/fuzz-findings/" "$dir/fuzz-corpus" "$seeds/page"
"$dir/tests/fuzz/lumaocr-fuzz-read" -max_total_time="$read_seconds" -timeout=20 \
  -max_len=70000 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$dir/fuzz-findings/" "$dir/read-corpus" "$seeds/read"
"$dir/tests/fuzz/lumaocr-fuzz-model" -max_total_time="$model_seconds" -timeout=20 \
  -max_len=131072 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$dir/fuzz-findings/" "$dir/model-corpus" "$seeds/model"
"$dir/tests/fuzz/lumaocr-fuzz-png" -max_total_time="$png_seconds" -timeout=20 \
  -max_len=65536 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$dir/fuzz-findings/" "$dir/png-corpus" "$seeds/png"
