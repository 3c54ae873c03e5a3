/*
 * tiffwrite - a small writer of uncompressed TIFF pages.
 *
 * Used by the page renderer and by the tests, which also need pages that
 * break the rules (entries left out, extra tags, strips stored backwards,
 * strip tables of SHORT values, more than 500 strips), so the layout is
 * spelled out field by field in TiffPage.
 */
#ifndef LUMAOCR_TIFFWRITE_H
#define LUMAOCR_TIFFWRITE_H

#include <string>
#include <vector>

struct TiffEntry {
    unsigned short tag;
    unsigned short type;    /* 1 BYTE, 3 SHORT, 4 LONG */
    unsigned int count;
    unsigned int value;     /* the value itself (fits the 4-byte field) */
};

struct TiffPage {
    int rows = 0;
    int cols = 0;
    int bits = 1;                       /* 1: packed rows, 8: a byte a pixel */
    std::vector<unsigned char> pixels;  /* strip data, rows after rows */
    bool big_endian = true;             /* MM when true, II otherwise */
    int rows_per_strip = 0;             /* 0: the whole page in one strip */
    bool strips_backwards = false;      /* store the last strip first */
    bool short_strip_tables = false;    /* SHORT arrays instead of LONG (two
                                           strips: both values in the field) */
    bool short_geometry = true;         /* width, length, bits as SHORT */
    std::vector<unsigned short> omit;   /* tags not to write */
    std::vector<TiffEntry> extra;       /* entries added after the others */
};

/* Bytes of a packed row of cols pixels of bits bits, rounded up. */
int tiff_row_bytes(int cols, int bits);

/* The whole file as bytes. */
std::vector<unsigned char> tiff_encode(const TiffPage &page);

/* Write bytes to path; false when the file cannot be written. */
bool tiff_save(const std::string &path, const std::vector<unsigned char> &bytes);

/* Pack a 0/1 image (rows x cols, a byte a pixel, 1 = ink) into 1-bit rows
 * with ink as set bits, or into 8-bit gray with ink as 0 and paper 255. */
std::vector<unsigned char> tiff_pack(const std::vector<unsigned char> &image,
                                     int rows, int cols, int bits);

#endif
