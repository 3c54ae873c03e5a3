#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the plain and the
# sanitizer configurations, runs the suite in both, then fuzzes the page
# path for a minute.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
for config in "build:-DLUMAOCR_SANITIZE=OFF" "build-asan:-DLUMAOCR_SANITIZE=ON"; do
  dir=${config%%:*}
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "${config#*:}"
  cmake --build "$dir" -j"$(nproc)"
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
done
# The page fuzzer for a minute, in a clang build of its own: any finding
# fails the run.
bash tests/fuzz/run.sh build-fuzz
