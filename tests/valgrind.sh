#!/usr/bin/env bash
# Runs complete recognitions under valgrind's memcheck: a horizontal 1-bit
# MM page and a vertical 8-bit II page with the check dump.  Fails on any
# invalid access and on any leak.  Needs valgrind and a built tree (the
# plain build; the sanitizer build does not run under valgrind).
#
#   tests/valgrind.sh [BUILD_DIR]        (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$(realpath "${1:-build}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

font=/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf
render() {  # OUT.tif [options]
  local out=$1
  shift
  "$dir/tools/lumaocr-render" --charset "$dir/fonts/luma24.gb1,$dir/fonts/luma24.gb2" \
    --font "$font" --skip 300 "$@" "$dir/corpus.txt" "$out" > /dev/null
}
render "$work/h.tif" --width 640 --height 420
render "$work/v.tif" --width 420 --height 640 --style 2 --bits 8 --order II

memcheck() {
  valgrind --leak-check=full --errors-for-leak-kinds=all --error-exitcode=1 -q \
    "$dir/lumaocr" "$@" > /dev/null
}
memcheck "$work/h.tif" song 1
memcheck "$work/v.tif" song 2 check
echo "valgrind: no invalid access, no leak"
