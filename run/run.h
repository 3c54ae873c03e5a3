/*
 * run.h - the stages of a recognition run, as lumaocr's main calls them
 * one after the other, for the entry program, the benchmark, the page
 * fuzzer and the tools:
 *
 *   open_references   the typeface's files, checked before any work
 *   load_references   their glyphs, ink, distance maps and GB codes
 *   analyse_page      the page's pixels, ink and paper, lines, cells, glyphs
 *   classify_cells    ink, distance maps and a code index for every cell
 *   write_text        the codes as GB text and as HZ text
 *
 * Each stage takes plain arguments and fills a plain record that the next
 * stage reads; each record has its release_ routine, which also takes a
 * record that a failure left half filled (zero-initialised records only).
 * Every failure prints one line and ends the process with status -1, as
 * main does.
 */
#ifndef LUMAOCR_RUN_H
#define LUMAOCR_RUN_H

#include <stdio.h>

#include <string>

#include "classify.h"

/* ---- Reference library -------------------------------------------------- */

/* The typeface library of a font argument ("kai" ... "fan"), under the
 * program's directory, NULL for an unknown name. */
const char *typeface_library(const char *font);

/* The open files of a typeface's reference library. */
struct ReferenceFiles {
    std::string dir;            /* program directory, ends in '/' or is "" */
    std::string symbol_path, library_path;
    FILE *symbols = nullptr, *typeface = nullptr;
};

/* Opens the symbol font and the typeface library (dir + library) or fails
 * naming the file that is missing. */
void open_references(const std::string &dir, const char *library, ReferenceFiles *files);

/* The reference glyphs, laid out for comparison, and their GB codes. */
struct References {
    unsigned char ***glyphs = nullptr;  /* REFERENCES x 24 x 24 */
    short ***maps = nullptr;            /* their distance maps */
    int *inks = nullptr;                /* their ink counts */
    GlyphLayout layout = {};
    unsigned char *codes = nullptr;     /* two GB bytes a code index */
};

/* Reads the open files into refs and closes them, then reads the GB
 * tables (dir + "fonts/luma24.gb1" and ".gb2"); fails on a file too short. */
void load_references(ReferenceFiles *files, References *refs);
void release_references(References *refs);

/* ---- Page analysis ------------------------------------------------------ */

/* The page and its cells, as segmentation leaves them. */
struct Page {
    int rows = 0, cols = 0, bits = 1, style = 1;
    unsigned char *pixels = nullptr;    /* the file's samples */
    unsigned char **bitmap = nullptr;   /* rows x cols, 1 ink, 0 paper */
    unsigned char **turned = nullptr;   /* cols x rows, style 2 only */
    int line_count = 0, line_height = 0;
    int *line_start = nullptr;          /* the line table, see segment */
    int *cell_count = nullptr;
    int *cell_start = nullptr;
    int slots = 0;                      /* cells + 1 (slot 0 unused) */
    unsigned char ***cells = nullptr;   /* slots x 24 x 24 glyphs */
    unsigned char *kinds = nullptr;     /* CELL_BLANK ... CELL_FULL a slot */
};

/*
 * Reads the TIFF page at input and cuts it into cells: the header checked
 * again (the file may have changed since start-up, and readtif trusts the
 * check), the samples as ink and paper, a vertical page (style 2) turned a
 * quarter turn anticlockwise so that its columns become lines, the line
 * table (segment), every cell's glyph and kind (parse).  Any style other
 * than 1 or 2 fails with "Invalid printing style" once the page is read.
 * On the turned page a flat mark stands tall and a tall one lies flat, so
 * those two kinds are exchanged.
 */
void analyse_page(const char *input, int style, Page *page);
void release_page(Page *page);

/* ---- Classification ----------------------------------------------------- */

/* The cells made ready for comparison and their code indices. */
struct Reading {
    int slots = 0;
    int *inks = nullptr;
    short ***maps = nullptr;
    GlyphLayout layout = {};
    int *codes = nullptr;               /* a code index a slot */
};

/* Turns the cells of a vertical page back upright (in page->cells), counts
 * their ink, makes their distance maps and layout, and chooses every
 * cell's code index (choose_codes). */
void classify_cells(Page *page, const References &refs, Reading *reading);
void release_reading(Reading *reading);

/* ---- Output ------------------------------------------------------------- */

/* How many CR LF pairs follow slot `slot` of the GB file. */
int line_ends_after(int slot, int line_count, const int *cell_count);

/*
 * Writes input + ".gb": the GB code of every cell that is not blank, CR LF
 * after the last cell of each line; then input + ".hz", the same text in
 * HZ.  With check, every cell is printed beside its reference glyph as it
 * is written.
 */
void write_text(const char *input, const Page &page, const References &refs,
                const Reading &reading, bool check);

#endif
