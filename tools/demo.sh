#!/usr/bin/env bash
# Builds everything, makes the font data, renders a sample page from real
# Chinese prose (Debian's manpages-zh) in the song typeface, reads it with
# lumaocr, and prints what it read (as UTF-8) with its character error rate;
# then reads a scan-like page in a typeface the second recogniser never saw
# with lumaocr-read, and prints that and its error rate too.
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

# The second recogniser on a page it has never seen the like of: prose the
# language model was not built from (every 8th manual page is kept apart),
# in a typeface the classifier was not trained on (Droid Sans Fallback),
# set solid, then made to look scanned (grey, turned 1.5 degrees, lit
# unevenly, soft, speckled) and saved as JPEG.  lumaocr-read finds the
# skew, the direction and the lines itself.
bash tools/lm/corpora.sh "$demo/lm" > /dev/null
build/tools/lumaocr-render --font /usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf \
  --size 32 --pitch 1.0 --leading 1.6 --chars 600 --skip 2000 \
  "$demo/lm/heldout-prose.txt" "$demo/unseen.tif"
build/prep/lumaocr-scanlike --angle 1.5 --light 40 --blur 0.8 --speckle 500 --format jpeg \
  "$demo/unseen.tif" "$demo/scan.jpg"
echo
echo "What lumaocr-read read from a scan-like JPEG in a typeface it never saw:"
build/read/lumaocr-read --explain "$demo/scan.jpg" | tee "$demo/scan.txt"
echo
build/tools/lumaocr-score --utf8 "$demo/unseen.tif.txt" "$demo/scan.txt"
