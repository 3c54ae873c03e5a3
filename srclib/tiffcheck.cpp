/*
 * tiffcheck - reject a TIFF page that the reader cannot read as it stands.
 *
 *   tiffcheck(path, rows, cols, bits)
 *
 * rows, cols and bits are the geometry that tiffinfo returned for the file
 * at path (the caller starts them at 0, 0 and 1, so a page without a
 * BitsPerSample entry is 1 bit deep, the TIFF default).  The header and the
 * first directory are read again here and the page is accepted only when
 * the pixels that readtif will copy are exactly a page the caller can hold.
 * Returns 0.  Otherwise prints one line naming the first reason found and
 * ends the process with status -1:
 *   - a header cut short, or a directory (count, entries and the next
 *     directory's offset) not inside the file;
 *   - no ImageWidth or no ImageLength, a zero side, a side over PAGE_MAX;
 *   - a Compression entry other than 1 (none);
 *   - more than one sample per pixel (SamplesPerPixel, or a BitsPerSample
 *     entry with several values);
 *   - bits per sample other than 1 or 8;
 *   - no strips, one of the two strip entries missing, or the two of
 *     different length;
 *   - with several strips, strip arrays neither SHORT nor LONG, or not
 *     inside the file;
 *   - a strip not inside the file;
 *   - strips longer in total than the caller's raw buffer (rows x cols x
 *     bits bytes), or shorter than the page needs (rows x ceil(cols / 8)
 *     bytes at 1 bit, rows x cols at 8 bits).
 *
 * Notes:
 *  1. The directory and the strip table are decoded exactly as tiffinfo and
 *     readtif decode them (tiffnumber, tifffield): with several strips, an
 *     array that fits its entry's 4-byte value field (two SHORTs) stands in
 *     the field, a longer one where the field points.  The strip count is
 *     that of the later of the two strip entries, as readtif takes it.
 *  2. Nothing is read outside the file and nothing is allocated: the strip
 *     arrays are read a slice at a time.  Positions and sums are 64-bit, and
 *     the sum of the lengths stops as soon as it passes the buffer's size,
 *     so no arithmetic overflows whatever the file claims.
 *  3. A page that passes never makes the caller allocate more than
 *     PAGE_MAX x PAGE_MAX x 8 bytes, nor readtif write past that buffer.
 */
#include <stdio.h>

#include "scan.h"

typedef unsigned long long u64;

/* One directory entry as the readers see it. */
struct Entry {
    bool present;
    unsigned int type;
    unsigned int count;
    unsigned int value;  /* the value field, decoded by type */
    long field;          /* where the value field lies in the file */
};

/* The entries of the first directory that decide whether it can be read. */
struct Directory {
    Entry width, length, bits, compression, samples, offsets, lengths;
    unsigned int strips;  /* count of the later strip entry */
};

enum { SLICE = 1024 };  /* strip array numbers read at a time */

static u64 file_size(FILE *stream)
{
    fseek(stream, 0, SEEK_END);
    long size = ftell(stream);
    return size > 0 ? (u64)size : 0;
}

/* The header and the first directory; the directory must lie inside the
 * file before any of it is read. */
static Directory read_directory(FILE *file, u64 size, int *big_endian)
{
    if (size < 8)
        fail("Error: Input tiff file header is cut short\n");
    fseek(file, 0, SEEK_SET);
    int mark0 = fgetc(file), mark1 = fgetc(file);
    if (mark0 != mark1 || (mark0 != 'M' && mark0 != 'I'))
        fail("Error: Input is not a valid tiff file\n");
    *big_endian = mark0 == 'M';
    tiffnumber(file, 2, *big_endian);  /* the magic number, tiffinfo's to check */

    u64 position = tiffnumber(file, 4, *big_endian);
    if (position + 2 > size)
        fail("Error: Input tiff file directory lies outside the file\n");
    fseek(file, (long)position, SEEK_SET);
    unsigned int entries = tiffnumber(file, 2, *big_endian);
    if (position + 2 + 12 * (u64)entries + 4 > size)
        fail("Error: Input tiff file directory lies outside the file\n");

    Directory d = {};
    for (unsigned int i = 0; i < entries; i++) {
        Entry e;
        unsigned int tag = tiffnumber(file, 2, *big_endian);
        e.present = true;
        e.type = tiffnumber(file, 2, *big_endian);
        e.count = tiffnumber(file, 4, *big_endian);
        e.field = ftell(file);
        e.value = tifffield(file, (int)e.type, *big_endian);
        switch (tag) {
        case 256: d.width = e; break;
        case 257: d.length = e; break;
        case 258: d.bits = e; break;
        case 259: d.compression = e; break;
        case 277: d.samples = e; break;
        case 273: d.offsets = e; d.strips = e.count; break;
        case 279: d.lengths = e; d.strips = e.count; break;
        }
    }
    return d;
}

/* Geometry, compression and pixel format. */
static void check_format(const Directory &d, int rows, int cols, int bits)
{
    if (!d.width.present)
        fail("Error: Input tiff file has no ImageWidth\n");
    if (!d.length.present)
        fail("Error: Input tiff file has no ImageLength\n");
    if (rows == 0 || cols == 0)
        fail("Error: Input tiff file has a zero width or length\n");
    if ((unsigned int)rows > PAGE_MAX || (unsigned int)cols > PAGE_MAX)
        fail("Error: Input tiff file is larger than %d pixels a side\n", (int)PAGE_MAX);
    if (d.compression.present && d.compression.value != 1)
        fail("Error: Input tiff file is compressed\n");
    if ((d.samples.present && d.samples.value > 1) || (d.bits.present && d.bits.count > 1))
        fail("Error: Input tiff file has more than one sample per pixel\n");
    if (bits != 1 && bits != 8)
        fail("Error: Input tiff file has %d bits per sample, not 1 or 8\n", bits);
}

/* The strip entries themselves: both present, of one length, not empty. */
static void check_strip_entries(const Directory &d)
{
    if (!d.offsets.present && !d.lengths.present)
        fail("Error: Input tiff file has no strips\n");
    if (!d.offsets.present)
        fail("Error: Input tiff file has no StripOffsets\n");
    if (!d.lengths.present)
        fail("Error: Input tiff file has no StripByteCounts\n");
    if (d.offsets.count != d.lengths.count)
        fail("Error: Input tiff file strip tables differ in length\n");
    if (d.strips == 0)
        fail("Error: Input tiff file has no strips\n");
}

/* Bytes of one number of a strip array; the type must be SHORT or LONG. */
static u64 array_number_size(const Entry &e)
{
    if (e.type != 3 && e.type != 4)
        fail("Error: Input tiff file strip table is neither SHORT nor LONG\n");
    return e.type == 3 ? 2 : 4;
}

/* Add one strip to the running total; the strip must lie inside the file
 * and the total stay within limit. */
static void add_strip(u64 offset, u64 length, u64 size, u64 limit, u64 *total)
{
    if (offset + length > size)
        fail("Error: Input tiff file strip lies outside the file\n");
    *total += length;
    if (*total > limit)
        fail("Error: Input tiff file strips are longer than the page\n");
}

/* Where the numbers of a strip array begin: in the value field itself
 * when all of them fit its 4 bytes, else at the position that the field
 * holds as a 4-byte number, whatever the entry's type. */
static u64 array_position(FILE *file, const Entry &e, u64 count, int big_endian)
{
    if (count * array_number_size(e) <= 4)
        return (u64)e.field;
    fseek(file, e.field, SEEK_SET);
    return tiffnumber(file, 4, big_endian);
}

/* count numbers of a strip array at position, from number first on. */
static void read_slice(FILE *file, const Entry &e, u64 position, u64 first, int count,
                       int big_endian, unsigned int *numbers)
{
    int number_size = (int)array_number_size(e);
    fseek(file, (long)(position + first * number_size), SEEK_SET);
    for (int i = 0; i < count; i++)
        numbers[i] = tiffnumber(file, number_size, big_endian);
}

/* The total length of the strips, each checked against the file. */
static u64 strip_total(FILE *file, u64 size, const Directory &d, int big_endian, u64 limit)
{
    u64 total = 0;
    if (d.strips == 1) {
        add_strip(d.offsets.value, d.lengths.value, size, limit, &total);
        return total;
    }

    u64 offsets_at = array_position(file, d.offsets, d.strips, big_endian);
    u64 lengths_at = array_position(file, d.lengths, d.strips, big_endian);
    if (offsets_at + d.strips * array_number_size(d.offsets) > size ||
        lengths_at + d.strips * array_number_size(d.lengths) > size)
        fail("Error: Input tiff file strip table lies outside the file\n");

    unsigned int offsets[SLICE], lengths[SLICE];
    for (u64 first = 0; first < d.strips; first += SLICE) {
        int count = d.strips - first < SLICE ? (int)(d.strips - first) : SLICE;
        read_slice(file, d.offsets, offsets_at, first, count, big_endian, offsets);
        read_slice(file, d.lengths, lengths_at, first, count, big_endian, lengths);
        for (int i = 0; i < count; i++)
            add_strip(offsets[i], lengths[i], size, limit, &total);
    }
    return total;
}

int tiffcheck(const char *path, int rows, int cols, int bits)
{
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        fail("tiff file %s not found\n", path);

    int big_endian;
    u64 size = file_size(file);
    Directory d = read_directory(file, size, &big_endian);
    check_format(d, rows, cols, bits);
    check_strip_entries(d);

    /* The caller reads the strips into rows x cols x bits bytes; the page
     * itself takes whole bytes a row at 1 bit, a byte a pixel at 8. */
    u64 limit = (u64)rows * (u64)cols * (u64)bits;
    u64 needed = bits == 1 ? (u64)rows * (((u64)cols + 7) / 8) : (u64)rows * (u64)cols;
    if (strip_total(file, size, d, big_endian, limit) < needed)
        fail("Error: Input tiff file strips are shorter than the page\n");
    fclose(file);
    return 0;
}
