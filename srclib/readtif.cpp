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
 *     N > 1 each entry holds an array of N numbers, 2 bytes each for SHORT
 *     arrays and 4 bytes otherwise (tiffcheck lets only SHORT and LONG
 *     through).  As everywhere in TIFF, an array that fits the 4-byte value
 *     field (two SHORTs) stands in the field itself; a longer one stands
 *     where the field points, the field being a 4-byte position whatever
 *     the entry's type.  N is the count of whichever of the two entries
 *     comes later in the directory.
 *  3. The strip tables have as many entries as the file has strips; there
 *     is no fixed capacity.
 *  4. A strip that ends early leaves the rest of its part of pix as it was;
 *     the next strip still goes after the full length.
 *  5. Numbers are decoded by tiffnumber and tifffield, as in tiffinfo,
 *     which has already rejected a file with neither mark; here a file not
 *     marked MM is read as little-endian.
 */
#include <stdio.h>
#include <stdlib.h>

#include "scan.h"

/* A strip entry as found in the directory: its type and where its value
 * field lies in the file (-1 when the entry is absent: its value is 0). */
struct strip_entry {
    int type;
    long field;
};

/* The count numbers of a strip entry, SHORT or wider by its type.  They
 * stand in the value field itself when they fit its 4 bytes, and otherwise
 * at the position that the field holds as a 4-byte number. */
static unsigned int *read_array(FILE *stream, strip_entry entry, unsigned int count,
                                int big_endian)
{
    int size = entry.type == 3 ? 2 : 4;
    unsigned int *array = (unsigned int *)malloc((size_t)count * sizeof(unsigned int));
    if (array == NULL)
        fail("Not enough memory, exit\n");
    long position = 0;  /* an absent entry's value is 0 */
    if (entry.field >= 0) {
        position = entry.field;
        if ((unsigned long long)count * size > 4) {
            fseek(stream, entry.field, SEEK_SET);
            position = (long)tiffnumber(stream, 4, big_endian);
        }
    }
    fseek(stream, position, SEEK_SET);
    for (unsigned int i = 0; i < count; i++)
        array[i] = tiffnumber(stream, size, big_endian);
    return array;
}

/* The single value of a strip entry, decoded from its field by type. */
static unsigned int read_single(FILE *stream, strip_entry entry, int big_endian)
{
    if (entry.field < 0)
        return 0;
    fseek(stream, entry.field, SEEK_SET);
    return tifffield(stream, entry.type, big_endian);
}

int readtif(const char *path, unsigned char *pix)
{
    if (pix == NULL)
        fail("pix is null, exit\n");
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        fail("cannot open tiff file to read\n");

    int big_endian = fgetc(file) == 'M';
    fgetc(file);
    if (tiffnumber(file, 2, big_endian) != 42)
        fail("Bad magic number\n");
    fseek(file, (long)tiffnumber(file, 4, big_endian), SEEK_SET);

    /* The strip table: its length, and where each entry's field lies. */
    unsigned int strips = 0;
    strip_entry offsets_entry = {0, -1}, lengths_entry = {0, -1};
    unsigned int entries = tiffnumber(file, 2, big_endian);
    for (unsigned int i = 0; i < entries; i++) {
        /* Every entry is read whole: reading on is cheaper than a seek. */
        unsigned int tag = tiffnumber(file, 2, big_endian);
        strip_entry entry;
        entry.type = (int)tiffnumber(file, 2, big_endian);
        unsigned int count = tiffnumber(file, 4, big_endian);
        if (tag == 273 || tag == 279) {
            strips = count;
            entry.field = ftell(file);
            if (tag == 273)
                offsets_entry = entry;
            else
                lengths_entry = entry;
        }
        tiffnumber(file, 4, big_endian);  /* the value field, decoded later */
    }

    if (strips == 1) {
        unsigned int offset = read_single(file, offsets_entry, big_endian);
        unsigned int length = read_single(file, lengths_entry, big_endian);
        fseek(file, (long)offset, SEEK_SET);
        fread(pix, 1, length, file);
    } else if (strips > 1) {
        unsigned int *offsets = read_array(file, offsets_entry, strips, big_endian);
        unsigned int *lengths = read_array(file, lengths_entry, strips, big_endian);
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
