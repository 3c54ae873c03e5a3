#!/usr/bin/env bash
# corpus.sh [--mixed] OUT.txt - writes modern Chinese prose, UTF-8, one
# sentence a line, for the page renderer (and, with --mixed, for the
# language model's builder).
#
# The text comes from the Simplified Chinese manual pages of Debian's
# manpages-zh: modern technical prose, hundreds of pages of it.  (The other
# Chinese corpus of the archive, fortunes-zh, is mostly Tang and Song poetry:
# classical language, five- and seven-character verse, and far less of it.)
#
# Manual pages mix troff markup, option names and examples into the prose,
# so only whole sentences that are Chinese through and through are kept:
#   1. request lines and blank lines end a paragraph; font-change requests (.B, .I, .BR, ...)
#      carry words into the middle of a sentence, so they leave a mark that
#      spoils the sentence they fall in;
#   2. in-line font changes and zero-width escapes are dropped, every other
#      escape is left as it is, so that the sentence holding it is dropped;
#   3. a paragraph is cut after each 。！？ (with a closing quote or bracket
#      that follows it); the unfinished tail of a paragraph is dropped;
#   4. a sentence is kept when it has at least 8 characters, only CJK
#      ideographs and Chinese punctuation, and no bracket or quote left open;
#      repeats are dropped.  The dash and the middle dot are not among the
#      punctuation kept: GB 2312 decoders turn their codes into other
#      characters (U+2015, U+30FB), so a correct reading would score as wrong.
# With --mixed, sentences that mix Latin words, digits and ASCII marks into
# the Chinese are kept too (a language model must learn where command names
# and numbers stand), the words of font-change requests are kept in their
# sentence, and a line holding only a form feed ends every manual page, so
# that whole pages can be kept apart from training.  A mixed sentence needs
# at least 4 ideographs and no backslash (a troff escape left in it).
# Pages are read in byte order of their paths, so the output is the same on
# every run with the same package installed.
set -euo pipefail

mixed=0
if [ $# -eq 2 ] && [ "$1" = --mixed ]; then
  mixed=1
  shift
fi
if [ $# -ne 1 ]; then
  echo "usage: corpus.sh [--mixed] OUT.txt"
  exit 1
fi
out=$1
pages=/usr/share/man/zh_CN
if [ ! -d "$pages" ]; then
  echo "corpus.sh: $pages not found (Debian package manpages-zh)"
  exit 1
fi

find "$pages" -name '*.gz' -type f | LC_ALL=C sort | while read -r page; do
  zcat "$page"
  # A page that does not end its last line must not run into the next one.
  printf '\n.PP\n.\\" end of page\n'
done | MIXED=$mixed perl -CSD -Mutf8 -ne '
  BEGIN { our ($para, $tag_next, %seen) = ("", 0); }
  our ($para, $tag_next, %seen);
  my $mixed = $ENV{MIXED};

  sub flush {
    my $text = $para;
    $para = "";
    while ($text =~ /\G(.*?[。！？][”’）」』]?)/gc) {
      my $s = $1;
      $s =~ s/^\s+// if $mixed;
      next if length($s) < 8 || $seen{$s}++;
      if ($mixed) {
        next unless $s =~ /^[\x{4E00}-\x{9FFF}，。、；：？！“”‘’（）《》「」『』…—·\x{FF01}-\x{FF5E}\x20-\x5B\x5D-\x7E]+$/;
        next if ($s =~ tr/\x{4E00}-\x{9FFF}//) < 4;
      } else {
        next unless $s =~ /^[\x{4E00}-\x{9FFF}，。、；：？！“”‘’（）《》「」『』…]+$/;
      }
      next if ($s =~ tr/“//) != ($s =~ tr/”//) || ($s =~ tr/（//) != ($s =~ tr/）//)
           || ($s =~ tr/《//) != ($s =~ tr/》//) || ($s =~ tr/‘//) != ($s =~ tr/’//);
      next if $s =~ /^[，。、；：？！”’）》」』…]/;
      print "$s\n";
    }
  }

  chomp;
  if (/^\.\\" end of page$/) {
    flush();
    print "\f\n" if $mixed;
    next;
  }
  if (/^[.\x27]/) {
    if (/^[.\x27]\s*(B|I|BR|BI|IB|IR|RB|RI|SB|SM)\b\s*(.*)/) {
      if ($mixed) {
        (my $words = $2) =~ s/"//g;
        $para .= " $words ";
      } else {
        $para .= "\x{1}";
      }
    } else {
      flush();
      $tag_next = /^[.\x27]\s*TP\b/;
    }
    next;
  }
  s/\\".*//;
  s/\\f(\[[^\]]*\]|\(..|.)//g;
  s/\\[&,\/:%|^]//g;
  s/\\c$//;
  s/^\s+|\s+$//g;
  if ($_ eq "") {
    flush();
    next;
  }
  $para .= $_;
  if ($tag_next) {
    flush();
    $tag_next = 0;
  }
  END { flush(); }
' > "$out"
