/*
 * scan.h - the lumaocr recognition library.
 *
 * One routine per source file (srclib/NAME.cpp), grouped here by the stage
 * of the run that uses it.  Everything is plain C: arrays are row-pointer
 * arrays (typed 2-D) or arrays of them (typed 3-D), sizes are ints, files
 * are stdio streams.  Routines return 0 (callers ignore it); a failure
 * prints one line on standard output and ends the process with status -1.
 *
 * The order of size arguments differs between families and is stated at
 * each declaration: the typed arrays and raster conversions take rows before
 * columns, the cropping and scaling routines take the width (columns) before
 * the height (rows).
 */
#ifndef LUMAOCR_SCAN_H
#define LUMAOCR_SCAN_H

#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Limits of the run. */
enum {
    GLYPH_SIZE = 24,        /* reference and cell glyphs are 24 x 24 */
    RECORD_BYTES = 72,      /* one packed 24 x 24 glyph record */
    TABLE_SIZE = 400,       /* line table: 399 lines, 399 cells a line */
    CELL_MAX = 105,         /* tallest line and widest cell segmented */
    PAGE_MAX = 16384,       /* largest page side accepted, in pixels */
    MMAX = 65536            /* longest smoothing transform */
};

/* ---- Single precision ------------------------------------------------- */

/*
 * Roundings to single precision that no optimiser can drop.  The profiles
 * and scores keep every named intermediate in single precision and widen it
 * again for the next expression; ties between such values decide lines,
 * cells and codes, so each rounding must happen.  A plain (float) cast is
 * not enough in practice: GCC 12 at -O2 vectorises pairs of REALFT's
 * temporaries and then folds each vector conversion double -> float ->
 * double away, keeping the unrounded doubles (at -O3 it happens not to).
 *
 * single(x) is x rounded.  The empty asm takes the rounded value in the
 * vector register it is in anyway ("x" on x86, "w" on ARM64) and hands it
 * back as an unknown float, so the conversion is made and nothing is folded
 * across it; it adds no instruction, but a statement holding it is not
 * vectorised.  Other targets get a volatile store and load, which round
 * through memory, also where float arithmetic runs in extended precision.
 *
 * stored_singles(values) is for a loop that must stay vectorised (the
 * first-pass scores): the loop stores the rounded values in the array, and
 * after stored_singles the compiler must assume that the array has
 * changed, so the next loop reads them back from memory and no conversion
 * pair spans the two loops.
 *
 * Cost on bench/speed's page in the release build: 1159.2 M instructions
 * against 1157.8 M before (callgrind; smooth's loops that were vectorised
 * are not), and the same 0.120 s of CPU time.
 */
static inline __attribute__((always_inline)) float single(double x)
{
    float rounded = (float)x;
#if defined(__SSE2_MATH__)
    __asm__("" : "+x"(rounded));
#elif defined(__aarch64__)
    __asm__("" : "+w"(rounded));
#else
    volatile float stored = rounded;
    rounded = stored;
#endif
    return rounded;
}

static inline __attribute__((always_inline)) void stored_singles(float *values)
{
    __asm__ volatile("" : : "r"(values) : "memory");
}

/* ---- Failure ---------------------------------------------------------- */

/* Print one message (printf format) on standard output, exit with -1. */
void fail(const char *format, ...)
    __attribute__((noreturn, format(printf, 1, 2)));

/* ---- Typed 2-D and 3-D arrays (rows before columns) ------------------- */

/* Zeroed rows x cols array of "int", "short int" or "unsigned char";
 * NULL for any other type name. */
void *malloc2(const char *type, int rows, int cols);
/* Zeroed items x rows x cols array; NULL for an unknown type name. */
void *malloc3(const char *type, int items, int rows, int cols);
/* Zeroed block of bytes (free releases it). */
void *allocate(size_t bytes);
/* Release a typed 2-D array (cols unused). */
int free2(void *array, int rows, int cols);
/* Release a typed 3-D array (cols unused). */
int free3(void *array, int items, int rows, int cols);

/* ---- Raster conversions (rows before columns) ------------------------- */

/* Packed 1-bit rows, most significant bit leftmost, into a 0/1 array. */
int bit2arr2(const unsigned char *src, int rows, int cols, unsigned char **array);
/* One byte per pixel into the array. */
int byte2arr2(const unsigned char *src, int rows, int cols, unsigned char **array);
/* Packed bit stream into item `item` of a 3-D array. */
int bit2arr3(const unsigned char *src, int item, int rows, int cols,
             unsigned char ***set);
/* A 0/1 array into a packed bit stream of rows * cols / 8 bytes. */
int arr2pix(unsigned char **array, int rows, int cols, unsigned char *dst);
/* Raw page values into ink (1) and paper (0), in place. */
int normarr(unsigned char **array, int rows, int cols);

/* ---- TIFF page input -------------------------------------------------- */

/* Read ImageLength, ImageWidth and BitsPerSample of the first directory;
 * an absent tag leaves its output as it was. */
int tiffinfo(const char *path, int *rows, int *cols, int *bits);
/* Little-endian 4- and 2-byte numbers from a stream; bytes past the end of
 * the stream read as 0. */
int fread_inv4(unsigned int *dst, int size, int count, FILE *stream);
int fread_inv2(unsigned short *dst, int size, int count, FILE *stream);
/* A size-byte number (2 or 4) in the file's byte order (big_endian for MM),
 * and a directory entry's 4-byte value field decoded by the entry's type;
 * bytes past the end of the stream read as 0. */
unsigned int tiffnumber(FILE *stream, int size, int big_endian);
unsigned int tifffield(FILE *stream, int type, int big_endian);
/* Copy the pixel strips, in table order, into pix. */
int readtif(const char *path, unsigned char *pix);
/* Reject, with one line, a page the reader cannot read as it stands:
 * missing or absurd geometry, compression, several samples per pixel, a
 * bit depth other than 1 or 8, a directory or strip table outside the file,
 * strips that do not hold exactly the page.  rows, cols and bits are what
 * tiffinfo returned (the caller starts them at 0, 0 and 1). */
int tiffcheck(const char *path, int rows, int cols, int bits);

/* ---- Layout analysis -------------------------------------------------- */

/* Low-pass filter n single-precision values in place with width w. */
int smooth(float *profile, int n, int w);
/* Real transform of data[1 .. 2h] (sign +1), or its unscaled inverse. */
int REALFT(float *data, int h, int sign);
/* Complex transform of nn values in data[1 .. 2nn], unscaled. */
int FOUR1(float *data, int nn, int sign);

/* Lines and cells of a page by smoothed projection profiles; fills the
 * line table (cell_start holds TABLE_SIZE ints a line). */
int raw_col(unsigned char **page, int rows, int cols, int line_width,
            int cell_width, int *line_count, int *line_start,
            int *cell_count, int *cell_start);
int min(int a, int b);

/* Move inner cell boundaries onto blank columns and split wide cells. */
int clearedge(unsigned char **page, int rows, int cols, int *line_count,
              int *line_start, int *cell_count, int *cell_start);

/* The line table by two passes of raw_col and clearedge; returns the
 * typical line height (0 when the page has no line). */
int segment(unsigned char **page, int rows, int cols, int *line_count,
            int *line_start, int *cell_count, int *cell_start);

/* Cell kinds, as parse gives them: a blank cell has under CELL_MIN_INK ink
 * pixels before cropping, the others are told apart by cell_kind. */
enum { CELL_BLANK = 0, CELL_FLAT = 1, CELL_TALL = 2, CELL_SMALL = 3, CELL_FULL = 4 };
enum { CELL_MIN_INK = 6 };
/* Kind (CELL_FLAT ... CELL_FULL) of a cell with ink from its cropped box
 * (width before height) and the typical line height. */
int cell_kind(int width, int height, int line_height);
/* Cut every cell out, give it a kind and store its 24 x 24 glyph. */
int parse(unsigned char **page, int line_count, int *line_start,
          int *cell_count, int *cell_start, int line_height,
          unsigned char ***glyphs, int glyph_rows, int glyph_cols,
          unsigned char *kinds);
/* Clear the 105 x 105 cell buffer. */
void zeroit(unsigned char **buffer);

/* Crop to the ink box (width before height), with the speck trim. */
int strip_clean(unsigned char **array, int cols, int rows, int *width,
                int *height);
/* Crop to the ink box (width before height), no speck trim. */
int strip(unsigned char **array, int cols, int rows, int *width, int *height);
/* Row then column ink of an array (one block, caller frees); NULL when it
 * holds no ink. */
int *ink_profiles(unsigned char **array, int cols, int rows);
/* Move a box to the top-left corner of an array and clear the rest. */
void move_box(unsigned char **array, int cols, int rows, int left, int top, int width,
              int height);

/* Stretch the top-left w x h box over dst_cols x dst_rows (width first). */
int scl_arr(unsigned char **src, int width, int height, unsigned char **dst,
            int dst_cols, int dst_rows);
/* Least common multiple of two positive ints. */
int xiaogb(int a, int b);
/* strip, then scl_arr into dst (width before height). */
int combo(unsigned char **array, int cols, int rows, unsigned char **dst,
          int dst_cols, int dst_rows);

/* ---- Glyph comparison aids -------------------------------------------- */

/* Distance maps of count glyphs of rows x cols. */
int pixsq(unsigned char ***glyphs, int rows, int cols, int count,
          short ***maps);
/* Print cell glyph `cell` beside reference glyph `ref`. */
int checkarr2(unsigned char ***cells, unsigned char ***refs, int cell, int ref,
              int rows, int cols);

/* ---- Font setup ------------------------------------------------------- */

/* Build the missing typeface libraries under dir + "fonts/". */
int setfont(const char *dir);
/* Turn one raw 72-byte character record upright, crop and stretch it. */
int convert_fill(unsigned char *record, int rows, int cols, unsigned char **a,
                 unsigned char **b);

/* ---- Output encoding -------------------------------------------------- */

/* Encoder settings, fixed when the library is built. */
extern int CR2LF;
extern int termStyle;
extern int MAXLEN;
/* GB 2312 text (high bits set) into HZ text. */
void gb2hz(FILE *in, FILE *out);
/* One GB character into its 7-bit pair. */
void dos2gb(int first, int second, int *out_first, int *out_second);

#ifdef __cplusplus
}
#endif

#endif
