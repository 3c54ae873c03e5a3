/*
 * setfont - build the missing typeface libraries from the raw fonts;
 * convert_fill - turn one raw character record upright, crop and stretch it.
 *
 *   setfont(dir)
 *   convert_fill(record, rows, cols, a, b)
 *
 * setfont works in dir + "fonts/" (dir is empty or ends in "/") on the five
 * fonts in the order a, b, c, d, f: a library "luma24.?lib" that exists and
 * can be read is left alone; otherwise it is built from the raw font
 * "?lib.24".  Records 0 ... 845 are copied as they are, every later record
 * goes through convert_fill; bytes of an incomplete last record are ignored.
 * Prints one message per font and "Done!", and returns 0.  It fails with
 * status -1 when a raw font cannot be read or a library cannot be created
 * or written; with dir NULL it prints "Directory (none) not found" and ends
 * the process with status 0, building nothing.
 *
 * convert_fill converts the 72-byte record (rows x cols = 24 x 24, rows
 * first) in place, using the 24 x 24 "unsigned char" work arrays a and b:
 * the raw glyph is stored column by column; the result is stored row by
 * row, cropped to its ink and stretched over the whole square.  Returns 0.
 *
 * Notes:
 *  1. The existence test is access(R_OK): no command interpreter, so any
 *     character in dir is safe, and paths have no length limit.
 *  2. A library is written under its name + ".tmp" and renamed into place
 *     only when every record is written and the file is closed.  A setup
 *     that fails or is interrupted leaves no partial library behind (which
 *     a later setup would skip and recognition read as glyphs), and never
 *     overwrites a library with a partial one.
 *  3. A raw font of fewer than 846 records has no complete leading block;
 *     it is reported and no library is built from it.
 *  4. A record with fewer than 4 ink pixels is copied unchanged, still
 *     column by column: too little ink to crop and stretch meaningfully.
 *  5. Font glyphs are cropped with strip, not strip_clean: they are clean,
 *     and every pixel counts.
 */
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "scan.h"

enum { LEADING_RECORDS = 846, FONT_COUNT = 5 };

/* Font letters in setup order: kai, fangsong, song, hei, fan. */
static const char FONT_LETTERS[FONT_COUNT] = {'a', 'b', 'c', 'd', 'f'};

/* Records in a raw font (whole 72-byte records only), or -1 when its
 * length cannot be had.  Leaves the stream at its start. */
static long record_count(FILE *raw)
{
    if (fseek(raw, 0, SEEK_END) != 0)
        return -1;
    long length = ftell(raw);
    if (length < 0 || fseek(raw, 0, SEEK_SET) != 0)
        return -1;
    return length / RECORD_BYTES;
}

/* The name a library is built under until it is complete. */
static std::string temp_name(const std::string &library_path)
{
    return library_path + ".tmp";
}

/* Write n records of raw, converting those from 846 on, into library, the
 * temporary file of library_path.  A read or write error removes the
 * temporary file and fails. */
static void build_library(FILE *raw, const std::string &raw_path, FILE *library,
                          const std::string &library_path, long n, unsigned char **a,
                          unsigned char **b)
{
    std::string temp = temp_name(library_path);
    unsigned char record[RECORD_BYTES];

    for (long k = 0; k < n; k++) {
        if (fread(record, 1, RECORD_BYTES, raw) != RECORD_BYTES) {
            remove(temp.c_str());
            fail("\nCannot read font file %s, exit\n\n", raw_path.c_str());
        }
        if (k >= LEADING_RECORDS)
            convert_fill(record, GLYPH_SIZE, GLYPH_SIZE, a, b);
        if (fwrite(record, 1, RECORD_BYTES, library) != RECORD_BYTES) {
            remove(temp.c_str());
            fail("\nCannot write font file %s, exit\n\n", library_path.c_str());
        }
    }
}

/* Build one library from its raw font unless it is there already. */
static void set_one_font(const std::string &dir, char letter, bool last, unsigned char **a,
                         unsigned char **b)
{
    std::string raw_path = dir + "fonts/" + letter + "lib.24";
    std::string library_path = dir + "fonts/luma24." + letter + "lib";
    std::string temp = temp_name(library_path);

    if (access(library_path.c_str(), R_OK) == 0) {
        printf("\nFont %s exits,\nPlease delete it if you want to re-run setup\n\n",
               library_path.c_str());
        return;
    }

    FILE *raw = fopen(raw_path.c_str(), "rb");
    if (!raw) {
        printf(last ? "\nFont %s not found ...\n\n" : "\nFont %s not found, continue ...\n\n",
               raw_path.c_str());
        return;
    }
    long n = record_count(raw);
    if (n < 0)
        fail("\nCannot read font file %s, exit\n\n", raw_path.c_str());
    if (n < LEADING_RECORDS) {
        printf(last ? "\nFont %s is too short ...\n\n" : "\nFont %s is too short, continue ...\n\n",
               raw_path.c_str());
        fclose(raw);
        return;
    }

    FILE *library = fopen(temp.c_str(), "wb");
    if (!library)
        fail("\nCannot create font file in %sfonts directory, exit\n\n", dir.c_str());
    printf("\nLUMAOCR is initializing %s, will take a few minutes ...\n\n", library_path.c_str());

    build_library(raw, raw_path, library, library_path, n, a, b);
    fclose(raw);
    /* Buffered records reach the disk at close: a full disk shows here. */
    if (fclose(library) != 0) {
        remove(temp.c_str());
        fail("\nCannot write font file %s, exit\n\n", library_path.c_str());
    }
    if (rename(temp.c_str(), library_path.c_str()) != 0) {
        remove(temp.c_str());
        fail("\nCannot create font file in %sfonts directory, exit\n\n", dir.c_str());
    }
}

int setfont(const char *dir)
{
    if (!dir) {
        printf("\nDirectory %s not found\n\n", "(none)");
        exit(0);
    }

    unsigned char **a = (unsigned char **)malloc2("unsigned char", GLYPH_SIZE, GLYPH_SIZE);
    unsigned char **b = (unsigned char **)malloc2("unsigned char", GLYPH_SIZE, GLYPH_SIZE);
    for (int f = 0; f < FONT_COUNT; f++)
        set_one_font(dir, FONT_LETTERS[f], f == FONT_COUNT - 1, a, b);
    free2(a, GLYPH_SIZE, GLYPH_SIZE);
    free2(b, GLYPH_SIZE, GLYPH_SIZE);

    printf("\nDone!\n\n");
    return 0;
}

int convert_fill(unsigned char *record, int rows, int cols, unsigned char **a,
                 unsigned char **b)
{
    bit2arr2(record, rows, cols, a);

    int ink = 0;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++)
            ink += a[i][j];
    if (ink < 4)
        return 0;

    /* Transpose (the glyph is square): b is a upside down, then
     * a[i][j] = b[last - j][i] = a[j][i]. */
    int last = rows - 1;
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++)
            b[i][j] = a[last - i][j];
    for (int i = 0; i < rows; i++)
        for (int j = 0; j < cols; j++)
            a[i][j] = b[last - j][i];

    combo(a, cols, rows, b, cols, rows);
    arr2pix(b, rows, cols, record);
    return 0;
}
