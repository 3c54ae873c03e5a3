#!/usr/bin/env bash
# corpora.sh DIR - writes the language model's text corpora into DIR, UTF-8,
# one unit (a sentence or a paragraph) a line:
#   man-train.txt, man-heldout.txt    manpages-zh prose, Latin words and
#                                      numbers included (corpus.sh --mixed)
#   fortunes-train.txt, fortunes-heldout.txt
#                                      fortunes-zh's modern collection (sayings,
#                                      Debian's code of conduct, classics)
#   poetry.txt                         fortunes-zh's Tang and Song poems
#   essay.txt                          rime-essay's words with their counts,
#                                      "word<TAB>count", made simplified
#   phrases.txt                        OpenCC's simplified phrases, one a line
#   heldout-prose.txt                  the sentences of man-heldout.txt that
#                                      corpus.sh (without --mixed) would keep:
#                                      pages to read that the model never saw
# Every 8th manual page and every 8th fortune is kept apart (*-heldout.txt)
# for measuring; the model is built from the rest.  Fortunes are wrapped at a
# fixed width: the lines of a paragraph are joined, with a space only where
# Latin meets Latin, and colour escapes are dropped.  Repeated units are kept
# once.  Same packages in, same files out.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: corpora.sh DIR"
  exit 1
fi
dir=$1
here=$(cd "$(dirname "$0")" && pwd)
fortunes=/usr/share/games/fortunes
for need in "$fortunes/chinese" /usr/share/rime-data/essay.txt /usr/share/opencc/STPhrases.ocd2; do
  if [ ! -f "$need" ]; then
    echo "corpora.sh: $need not found (Debian packages fortunes-zh, rime-essay, libopencc-data)"
    exit 1
  fi
done
mkdir -p "$dir"
export LC_ALL=C.UTF-8

# Manual pages: a form feed line ends each page.
bash "$here/../corpus.sh" --mixed "$dir/man-all.txt"
awk -v train="$dir/man-train.txt" -v held="$dir/man-heldout.txt" '
  BEGIN { printf "" > train; printf "" > held }
  $0 == "\f" { page++; next }
  { print > (page % 8 == 7 ? held : train) }' "$dir/man-all.txt"
rm -f "$dir/man-all.txt"
perl -CSD -Mutf8 -ne 'print if /^[\x{4E00}-\x{9FFF}，。、；：？！“”‘’（）《》「」『』…]+$/' \
  "$dir/man-heldout.txt" > "$dir/heldout-prose.txt"

# Fortunes: paragraphs, numbered by entry; '%' lines end an entry.  The
# collection quotes a Debian manual (and its reference card) in over
# 500 entries: that text is kept apart to measure the project independently,
# so every entry that names it is dropped whole.
paragraphs() {
  perl -CSD -Mutf8 -ne '
    BEGIN { our ($entry, $para, @out) = (0, ""); }
    our ($entry, $para, @out);
    sub end_paragraph { push @out, $para if $para =~ /\S/; $para = ""; }
    sub end_entry {
      end_paragraph();
      my $all = join("\n", @out);
      print map { "$entry\t$_\n" } @out
        unless $all =~ /参考手册|参考卡片|Osamu Aoki/i;
      @out = ();
      $entry++;
    }
    chomp;
    s/\e\[[0-9;]*m//g;
    s/^\s+|\s+$//g;
    if ($_ eq "%") { end_entry(); next; }
    if ($_ eq "") { end_paragraph(); next; }
    $para .= ($para =~ /[\x00-\x7F]$/ && /^[\x00-\x7F]/) ? " $_" : $_;
    END { end_entry(); }' "$@"
}
paragraphs "$fortunes/chinese" | awk -F'\t' -v train="$dir/fortunes-train.txt" \
  -v held="$dir/fortunes-heldout.txt" '
  BEGIN { printf "" > train; printf "" > held }
  !seen[$2]++ { print $2 > ($1 % 8 == 7 ? held : train) }'
paragraphs "$fortunes/tang300" "$fortunes/song100" | cut -f2 | awk '!seen[$0]++' > "$dir/poetry.txt"

# Word lists.
opencc -c t2s.json -i /usr/share/rime-data/essay.txt -o "$dir/essay.txt"
opencc_dict -i /usr/share/opencc/STPhrases.ocd2 -o "$dir/phrases-st.txt" -f ocd2 -t text
cut -f1 "$dir/phrases-st.txt" | LC_ALL=C sort -u > "$dir/phrases.txt"
rm -f "$dir/phrases-st.txt"
