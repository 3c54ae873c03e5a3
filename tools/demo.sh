#!/usr/bin/env bash
# Builds everything, makes the font data, renders a sample page from real
# Chinese prose (Debian's manpages-zh) in the song typeface, reads it with
# lumaocr, and prints what it read (as UTF-8) with its character error rate.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"

demo=build/demo
mkdir -p "$demo"
bash tools/corpus.sh "$demo/corpus.txt"
# Characters about 30 px high, letter-spaced (pitch 1.2 em, leading 1.4 em).
build/tools/lumaocr-render --font /usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf \
  --size 30 --pitch 1.2 --leading 1.4 --chars 600 --skip 5000 \
  --charset build/fonts/luma24.gb1,build/fonts/luma24.gb2 \
  "$demo/corpus.txt" "$demo/page.tif"
build/lumaocr "$demo/page.tif" song 1
echo
echo "What lumaocr read:"
iconv -f GB2312 -t UTF-8 "$demo/page.tif.gb"
echo
build/tools/lumaocr-score "$demo/page.tif.txt" "$demo/page.tif.gb"
