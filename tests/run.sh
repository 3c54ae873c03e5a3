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
for config in "build:-DLUMAOCR_SANITIZE=OFF" "build-asan:-DLUMAOCR_SANITIZE=ON"; do
  dir=${config%%:*}
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "${config#*:}"
  cmake --build "$dir" -j"$(nproc)"
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
done
