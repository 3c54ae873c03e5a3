/*
 * read.h - the map of the second recogniser's library, stage by stage.
 *
 * Data flows one way: page -> layout -> cuts -> classify -> search ->
 * output.  Each stage takes plain data from the one before and returns
 * plain data; a model is loaded once and passed in.  No global state.
 */
#ifndef LUMAOCR_READ_H
#define LUMAOCR_READ_H

#include <leptonica/allheaders.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

/* ---- layout: binary page -> text blocks -> lines (layout.cpp) ---- */

/* A 1-bpp Leptonica image owned by the holder; pixDestroy when it goes. */
struct PixFree {
    void operator()(PIX *pix) const { pixDestroy(&pix); }
};
using PixImage = std::unique_ptr<PIX, PixFree>;

/* A rectangle in pixels: left, top, width, height. */
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

enum class Direction { horizontal, vertical };

/* A text line (a column in vertical text), read along its direction:
 * left to right, or top to bottom. */
struct Line {
    Direction direction = Direction::horizontal;
    Rect box;                  /* on the page */
    int size = 0;              /* typical character size across the line, pixels */
    bool paragraph = false;    /* the first line of a paragraph */
    std::vector<Rect> parts;   /* its connected components, relative to box,
                                  in order along the line */
    std::shared_ptr<PIX> image;/* box.w x box.h, 1 bpp, ink 1: only the line's
                                  own components */
};

/* A text block (a column of a page, a heading, a page number). */
struct Block {
    Rect box;                  /* on the page */
    std::vector<Line> lines;   /* in reading order */
};

struct Layout {
    Direction direction = Direction::horizontal;
    int size = 0;              /* typical character size of the page's text */
    std::vector<Block> blocks; /* in reading order */
    int left_out = 0;          /* components dropped: specks, rules, pictures */
};

/* What the caller knows about the page's direction. */
enum class DirectionHint { decide, horizontal, vertical };

/* The text blocks and lines of a binary page (1 bpp, ink 1), in reading
 * order: horizontal pages top to bottom, columns left to right; vertical
 * pages columns right to left.  An empty or inkless page gives no blocks;
 * a page that is not 1 bpp gives no blocks either. */
Layout find_layout(PIX *page, DirectionHint hint = DirectionHint::decide);

/* ---- cuts: a line -> candidate cut points and segments (cuts.cpp) ---- */

/* A place where a line may be cut, along the line in line coordinates
 * (x for horizontal lines, y for vertical ones).  Between two components
 * the ink before ends at `end` and the ink after begins at `begin` (the
 * blank between them is begin - end, below 0 where their spans overlap a
 * little); a cut through touching characters has begin == end and `ink`,
 * the ink crossed there in pixels (at least 1). */
struct Cut {
    int end = 0, begin = 0;
    int ink = 0;
};

/* The ink between two cuts, as the classifier sees it. */
struct Segment {
    int from = 0, to = 0;      /* indices of its cuts, from < to */
    Rect box;                  /* ink box relative to the line */
};

struct Cuts {
    std::vector<Cut> cuts;     /* along the line; the first before all ink,
                                  the last after it */
    std::vector<Segment> segments;
};

/* Candidate cuts of a line (between components, at valleys of the ink
 * profile inside pieces too wide for one character) and the segments of
 * one to a few pieces between them, at most about 1.3 character widths
 * long; a single piece is always a segment, however long. */
Cuts find_cuts(const Line &line);

/* The image of a segment, cropped to its box (1 bpp, ink 1); null when
 * the segment has no ink. */
PixImage segment_image(const Line &line, const Segment &segment);

/* ---- search: the best path through a line's segments (search.cpp) ---- */

/* A class the classifier offers for a segment, with its probability. */
struct Candidate {
    char32_t code = 0;
    double probability = 0;
};

/* The classifier as search sees it: a segment's image (cropped to its ink),
 * its box relative to the line, and the line -> its top-N candidates, most
 * probable first.  An empty list means "no character". */
using Classify = std::function<std::vector<Candidate>(PIX *image, const Rect &box,
                                                      const Line &line)>;

/* The language model's hook: the log-probability of `next` after the text
 * read so far on the line (`before`).  Left empty, it adds nothing. */
using LanguageModel = std::function<double(const std::u32string &before, char32_t next)>;

/* The weights of the path score.  The defaults are set by hand, not yet
 * tuned against a real classifier: with them bench/read_stages reads its
 * rendered pages at 0.12 % errors with an oracle classifier that takes
 * every part of a character for a character (0.8 against 0.9 for the
 * whole), and the drawn 的/指/那 line of the tests stays whole against one
 * fooled 0.99 to 0.6 (a pitch weight of 0 splits it). */
struct SearchWeights {
    double classifier = 1.0;   /* times the log-probability of the class */
    double language = 0.0;     /* times the language model's log-probability */
    double pitch = 6.0;        /* times the squared relative pitch error
                                  between neighbouring wide characters */
    double character = 0.3;    /* cost of every character placed */
    double place = 3.0;        /* cost of a mark out of its place in the line,
                                  or of a class whose size does not fit */
    int beam = 16;             /* paths kept at every cut */
};

/* What was read on a line: the characters with the boxes they came from
 * (relative to the line) and the classifier's probability for each. */
struct LineText {
    std::u32string text;       /* spaces between Latin words included */
    std::vector<Rect> boxes;   /* one per character of text that is not a space */
    std::vector<double> confidence;
};

/* The best reading of a line: the path through its cuts that maximises
 * classifier log-probabilities plus segmentation terms (pitch regularity
 * of wide characters, marks in their place, a cost per character) plus
 * the language model's term.  Half-width Latin and digits come out as
 * ASCII, a space wherever the gap between two of them is a word gap. */
LineText read_line(const Line &line, const Cuts &cuts, const Classify &classify,
                   const LanguageModel &language = nullptr, const SearchWeights &weights = {});

/* The text of a page as UTF-8: the lines of the layout in reading order,
 * each ended by a line feed, an empty line before every paragraph but the
 * first.  `lines` holds one text per line of the layout, in its order. */
std::string page_text(const Layout &layout, const std::vector<std::u32string> &lines);

/* UTF-8 of a UTF-32 string. */
std::string utf8(const std::u32string &text);

#endif
