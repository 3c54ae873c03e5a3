#!/usr/bin/env bash
# Runs every test: installs what is missing, fuzzes the page path for a
# minute, builds the plain and the sanitizer configurations and runs the
# suite in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# The page fuzzer for a minute, in a clang build of its own: any finding
# fails the run.
bash tests/fuzz/run.sh build-fuzz
# The sanitizer build reads the classifier model the plain build trained.
for config in "build:-DLUMAOCR_SANITIZE=OFF -DLUMAOCR_CLASSIFY_MODEL=" \
              "build-asan:-DLUMAOCR_SANITIZE=ON -DLUMAOCR_CLASSIFY_MODEL=$PWD/build/classify/classify.model"; do
  dir=${config%%:*}
  # shellcheck disable=SC2086  # the options are words
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release ${config#*:}
  cmake --build "$dir" -j"$(nproc)"
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
done
