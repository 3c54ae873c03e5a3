/*
 * readtif - copy the pixel strips of a TIFF file into a buffer.
 *
 *   readtif(path, pix)
 *
 * Reads the strip table (StripOffsets, StripByteCounts) of the first
 * directory of the file at path and copies every strip, in table order, one
 * after another into pix.  pix must hold the sum of the strip lengths; its
 * size is not known here (tiffcheck has made sure the strips fit the
 * caller's buffer).  Returns 0.  Fails (status -1) with "pix is null, exit",
 * "cannot open tiff file to read", "Bad magic number", or "Not enough
 * memory, exit" when the strip tables cannot be allocated.
 *
 * Notes:
 *  1. The bytes are copied as they stand: no decompression, no bit or
 *     polarity change (normarr settles the polarity later).
 *  2. With one strip the two value fields are its position and length; with
 *     N > 1 they are the positions of two arrays of N numbers, 2 bytes each
 *     for SHORT arrays and 4 bytes otherwise (tiffcheck lets only SHORT and
 *     LONG through).  N is the count of whichever of the two entries comes
 *     later in the directory.
 *  3. The strip tables have as many entries as the file has strips; there
 *     is no fixed capacity.
 *  4. A strip that ends early leaves the rest of its part of pix as it was;
 *     the next strip still goes after the full length.
 *  5. Numbers are decoded as in tiffinfo, which has already rejected a file
 *     with neither mark; here a file not marked MM is read as little-endian.
 */
#include <stdio.h>
#include <stdlib.h>

#include "scan.h"

/* A size-byte number (2 or 4) in the file's byte order: the little-endian
 * reading, its bytes reversed for an MM file. */
static unsigned int read_number(FILE *stream, int size, bool big_endian)
{
    unsigned int value;
    if (size == 2) {
        unsigned short two;
        fread_inv2(&two, 2, 1, stream);
        value = two;
    } else {
        fread_inv4(&value, 4, 1, stream);
    }
    if (!big_endian)
        return value;
    unsigned int reversed = 0;
    for (int k = 0; k < size; k++, value >>= 8)
        reversed = reversed << 8 | (value & 0xFF);
    return reversed;
}

/* A directory entry's value field, decoded by the entry's type. */
static unsigned int read_value(FILE *stream, unsigned int type, bool big_endian)
{
    unsigned int field = read_number(stream, 4, big_endian);
    if (big_endian && type == 1)
        return field >> 24;
    if (big_endian && type == 3)
        return field >> 16;
    return field;
}

/* count numbers of a strip array at position, SHORT or wider by type. */
static unsigned int *read_array(FILE *stream, unsigned int position, unsigned int type,
                                unsigned int count, bool big_endian)
{
    unsigned int *array = (unsigned int *)malloc((size_t)count * sizeof(unsigned int));
    if (array == NULL)
        fail("Not enough memory, exit\n");
    fseek(stream, (long)position, SEEK_SET);
    for (unsigned int i = 0; i < count; i++)
        array[i] = read_number(stream, type == 3 ? 2 : 4, big_endian);
    return array;
}

int readtif(const char *path, unsigned char *pix)
{
    if (pix == NULL)
        fail("pix is null, exit\n");
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        fail("cannot open tiff file to read\n");

    bool big_endian = fgetc(file) == 'M';
    fgetc(file);
    if (read_number(file, 2, big_endian) != 42)
        fail("Bad magic number\n");
    fseek(file, (long)read_number(file, 4, big_endian), SEEK_SET);

    /* The strip table: its length, and each array's type and value field. */
    unsigned int strips = 0;
    unsigned int offsets_type = 0, offsets_value = 0;
    unsigned int lengths_type = 0, lengths_value = 0;
    unsigned int entries = read_number(file, 2, big_endian);
    for (unsigned int i = 0; i < entries; i++) {
        unsigned int tag = read_number(file, 2, big_endian);
        if (tag != 273 && tag != 279) {
            fseek(file, 10, SEEK_CUR);
            continue;
        }
        unsigned int type = read_number(file, 2, big_endian);
        strips = read_number(file, 4, big_endian);
        unsigned int value = read_value(file, type, big_endian);
        if (tag == 273) {
            offsets_type = type;
            offsets_value = value;
        } else {
            lengths_type = type;
            lengths_value = value;
        }
    }

    if (strips == 1) {
        fseek(file, (long)offsets_value, SEEK_SET);
        fread(pix, 1, lengths_value, file);
    } else if (strips > 1) {
        unsigned int *offsets = read_array(file, offsets_value, offsets_type, strips, big_endian);
        unsigned int *lengths = read_array(file, lengths_value, lengths_type, strips, big_endian);
        size_t fill = 0;
        for (unsigned int i = 0; i < strips; i++) {
            fseek(file, (long)offsets[i], SEEK_SET);
            fread(pix + fill, 1, lengths[i], file);
            fill += lengths[i];
        }
        free(offsets);
        free(lengths);
    }
    fclose(file);
    return 0;
}
