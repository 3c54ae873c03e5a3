/*
 * readpages - fixtures for the reader's stages: pages drawn by
 * lumaocr-render with the box and character of every glyph, pages put
 * together from several (two columns, a heading, a page number), small
 * pages of rectangles drawn in code, and an oracle classifier that knows
 * the glyphs.  Shared by the stage tests and the stage benchmark.
 */
#ifndef LUMAOCR_TEST_READPAGES_H
#define LUMAOCR_TEST_READPAGES_H

#include <string>
#include <vector>

#include "read.h"

/* A glyph on a page: its ink box, its character, and the truth line it
 * belongs to (lines numbered in reading order from 0). */
struct Glyph {
    Rect box;
    char32_t code = 0;
    int line = 0;
    std::vector<Rect> parts;   /* its components (drawn: its rectangles) */
};

/* A page with its glyphs; `page` is 1 bpp, ink 1. */
struct TruthPage {
    std::shared_ptr<PIX> page;
    std::vector<Glyph> glyphs;
    int lines = 0;
};

/* What lumaocr-render is asked for. */
struct PageRecipe {
    std::string font;
    int size = 32;
    double pitch = 1.0, leading = 1.6;
    int style = 1;             /* 1 horizontal, 2 vertical */
    int width = 1200, height = 1700, margin = 60;
    long chars = -1, skip = 0;
    std::string text;          /* a text file; the corpus when empty */
    bool degrade = false;      /* the renderer's scan-like degradation, seeded by skip */
};

/* Render a page into dir (as NAME.tif) and find its glyphs from the
 * renderer's cell grid and the ink in each cell; an empty page (and a
 * test failure) when the renderer fails. */
TruthPage render_page(const std::string &dir, const std::string &name, const PageRecipe &recipe);

/* A page of width x height with the pieces pasted at (x, y); the glyphs
 * move with them and their lines are renumbered in the order of the
 * pieces (a piece's lines after those of the pieces before it). */
struct Placed {
    const TruthPage *piece;
    int x, y;
};
TruthPage compose(int width, int height, const std::vector<Placed> &pieces);

/* A page of solid rectangles: each glyph's box is inked (a glyph with
 * several boxes, such as a character of two halves, lists them in
 * `parts`, its box covering them all). */
struct DrawnGlyph {
    char32_t code;
    std::vector<Rect> parts;
};
TruthPage draw_page(int width, int height, const std::vector<DrawnGlyph> &glyphs);

/* How the oracle answers: a segment that holds one glyph whole, with the
 * same box give or take a tenth of the size (slivers of a touching
 * neighbour), gets its character (probability `right`); one that holds only a part of a glyph gets `decoy` with
 * probability `part` (a classifier fooled by 白 in 的); anything else, a
 * junk class with probability 0.02. */
struct OracleRecipe {
    double right = 0.9;
    double part = 0.8;
    char32_t decoy = U'白';
};
ClassifyOne oracle(const std::vector<Glyph> &glyphs, const OracleRecipe &recipe = {});

/* The page's truth lines as UTF-32, in reading order. */
std::vector<std::u32string> truth_lines(const TruthPage &page);

/* A test page of one layout kind, in a typeface at a size and spacing:
 * one column, or two columns under a heading of twice the size and over
 * a page number (vertical: a heading column at the right, two tiers of
 * columns, a page number below).  Text from the corpus; the page number
 * and the heading from files written into dir. */
enum class PageKind { one_column, two_columns };
TruthPage make_page(const std::string &dir, PageKind kind, const PageRecipe &recipe);

/* A text file in dir of corpus prose with half-width words and numbers
 * set in every 20 characters or so (Linux, 2.6, UTF-8, 1998...); its
 * path. */
std::string mixed_text(const std::string &dir);

/* The one line of a drawn page (a test failure when there is not
 * exactly one). */
Line only_line(const TruthPage &page, DirectionHint hint = DirectionHint::horizontal);

/* Glyphs drawn along a vertical line instead: every box turned about the
 * diagonal (x and y, width and height swapped). */
std::vector<DrawnGlyph> transposed(const std::vector<DrawnGlyph> &glyphs);

/* Whether a has the same box as b, give or take `slack` pixels a side. */
bool same_box(const Rect &a, const Rect &b, int slack);

/* The layout's lines in reading order, as one list. */
std::vector<const Line *> lines_of(const Layout &layout);

/* Truth lines found whole and in their place: all the glyphs of truth
 * line k (by their centres) in the k-th line of the layout, in reading
 * order, and no other glyph there. */
int lines_in_place(const TruthPage &page, const Layout &layout);

/* Levenshtein distance between two strings of code points. */
int edit_distance(const std::u32string &a, const std::u32string &b);

#endif
