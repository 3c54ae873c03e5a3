/*
 * read.h - the map of the second recogniser's library, stage by stage.
 *
 * Data flows one way: page -> layout -> cuts -> classify -> search ->
 * output.  Each stage takes plain data from the one before and returns
 * plain data; a model is loaded once and passed in.  No global state.
 */
#ifndef LUMAOCR_READ_H
#define LUMAOCR_READ_H

/* ---- page (page.cpp): any image -> levelled grey page, its measures,
 * ---- a clean binary page.  Images are Leptonica's (PIX). */

#include <vector>

struct Pix;

/* How ink is told from paper: one level on the levelled page, Sauvola
 * over a window of about a line height, or one level halfway between the
 * darkest and lightest levels of the page as it is. */
enum PageBinarise { PAGE_NORMALISED, PAGE_SAUVOLA, PAGE_GLOBAL };

/* Why a page could not be read or measured. */
enum PageError { PAGE_OK, PAGE_CANNOT_OPEN, PAGE_NOT_AN_IMAGE, PAGE_NO_GREY, PAGE_EMPTY,
                 PAGE_NO_TEXT, PAGE_FAILED };

/* A run of rows (or columns) [start, end). */
struct PageRun {
    int start, end;
};

/* What page_clean left out of a binary page. */
struct PageCleaning {
    int speck_limit = 0;   /* components smaller than this both ways are specks */
    int specks = 0;        /* specks removed */
    int borders = 0;       /* dark bands along an edge removed */
    int blobs = 0;         /* large solid or picture-sized blobs removed */
};

/* What the page stage found on a page, in source pixels. */
struct PageMeasures {
    int width = 0, height = 0, depth = 0;   /* the image as read */
    float skew = 0, confidence = 0;         /* degrees; Leptonica's confidence */
    bool turned = false;                    /* the skew was corrected */
    int text_size = 0;      /* typical height of the text's components */
    int line_height = 0;    /* median height of a text line */
    double line_pitch = 0;  /* median distance from one line to the next */
    int lines = 0;
    PageCleaning cleaning;  /* what was left out of the measurement */
};

/* The first image of the file at path as 8-bit grey (colour as its
 * luminance, transparency as paper); *m gets its size and depth.  nullptr
 * and *error on failure. */
Pix *page_read_grey(const char *path, PageMeasures *m, PageError *error);

/* True for a page of one grey level, give or take stray pixels. */
bool page_is_empty(Pix *grey);

/* The paper brought to one level tile by tile (the page as it is for
 * PAGE_GLOBAL); nullptr on failure. */
Pix *page_level(Pix *grey, PageBinarise method);

/* Measures the levelled page: specks, borders and blobs left out, the
 * skew, the text size and the lines of the upright page.  Returns the
 * angle to turn by (radians) in *radians and PAGE_OK, or PAGE_NO_TEXT. */
PageError page_measure(Pix *flat, PageBinarise method, PageMeasures *m, float *radians);

/* The levelled page turned by radians, then scaled by scale with
 * sharpening; nullptr on failure. */
Pix *page_upright_at_size(Pix *flat, double scale, float radians);

/* The levelled page binarised; *threshold gets the level used (0 for
 * Sauvola, whose window is about line_height).  nullptr on failure. */
Pix *page_binarise(Pix *flat, PageBinarise method, int line_height, int *threshold);

/* The binary page without specks (components smaller than its text
 * size allows), pictures, and when `solid`, dark bands along its edges
 * and large solid blobs (page_measure says whether the page has any);
 * then closed by a close x close brick (none below 2), which joins the
 * pieces of strokes broken at the threshold.  *c says what went.
 * nullptr on failure. */
Pix *page_clean(Pix *bin, int text_size, bool solid, int close, PageCleaning *c);

/* Ink counts of the rows of a binary page, of its columns within rows
 * [top, bottom), and the runs of positive counts. */
std::vector<int> page_row_counts(Pix *bin);
std::vector<int> page_column_counts(Pix *bin, int top, int bottom);
std::vector<PageRun> page_inked_runs(const std::vector<int> &counts);

/* The text lines of an upright binary page whose text is about text_size
 * high: runs of rows that text-sized components ink, joined across the
 * blank rows inside a character, then widened over the rows that the
 * rest of their ink reaches.  *height gets the median line height. */
std::vector<PageRun> page_lines(Pix *bin, int text_size, int *height);

/* The median of values (0 for none). */
int page_median(std::vector<int> values);

#endif
