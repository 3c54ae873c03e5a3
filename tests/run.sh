#!/usr/bin/env bash
# Runs every test: installs what is missing, fuzzes the classic's page
# path, the reader's page path and its model loaders (four minutes in
# all), builds the plain and the sanitizer configurations and runs the
# suite in both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# The fuzzers, in a clang build of their own: any finding fails the run.
bash tests/fuzz/run.sh build-fuzz
# The sanitizer build takes the plain build's classifier model and language
# model rather than making its own.
for config in "build:-DLUMAOCR_SANITIZE=OFF -DLUMAOCR_CLASSIFY_MODEL=" \
              "build-asan:-DLUMAOCR_SANITIZE=ON -DLUMAOCR_CLASSIFY_MODEL=$PWD/build/classify/classify.model -DLUMAOCR_LM_MODEL=$PWD/build/models/lm.bin"; do
  dir=${config%%:*}
  read -r -a flags <<< "${config#*:}"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release "${flags[@]}"
  cmake --build "$dir" -j"$(nproc)"
  ctest --test-dir "$dir" --output-on-failure -j"$(nproc)"
done
