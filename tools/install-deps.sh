#!/usr/bin/env bash
# Installs the Debian packages that building, the font data and the tests
# need (clang and its runtime for the page fuzzer).  Run as root on a fresh
# Debian machine; a no-op when all is there.
set -euo pipefail
packages=(
  cmake g++ pkg-config libgtest-dev libbenchmark-dev
  clang libclang-rt-14-dev
  libfreetype-dev libopencc-dev
  fonts-arphic-gkai00mp fonts-arphic-gbsn00lp fonts-wqy-zenhei fonts-cwtex-fs
  fonts-arphic-bsmi00lp fonts-arphic-uming fonts-arphic-ukai fonts-wqy-microhei
  fonts-babelstone-han fonts-cwtex-heib fonts-cwtex-ming fonts-cwtex-yen fonts-cwtex-kai
  fonts-ipaexfont-gothic fonts-ipaexfont-mincho fonts-droid-fallback fonts-hanazono
  fortunes-zh manpages-zh rime-essay libopencc-data
  libleptonica-dev libdeflate-dev libeigen3-dev libpoppler-cpp-dev
  tesseract-ocr tesseract-ocr-chi-sim tesseract-ocr-chi-sim-vert opencc gnuplot-nox python3
  time
)
# Node.js and npm run bench/read's PP-OCRv4 (from the npm registry, into the
# build tree); a machine that has them from elsewhere keeps its own.
command -v npm > /dev/null || packages+=(nodejs npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
