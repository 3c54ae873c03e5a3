/*
 * tiffinfo - the page geometry of a TIFF file, and the number readers that
 * every TIFF routine shares.
 *
 *   tiffinfo(path, rows, cols, bits)
 *   fread_inv4(dst, size, count, stream)
 *   fread_inv2(dst, size, count, stream)
 *   tiffnumber(stream, size, big_endian)
 *   tifffield(stream, type, big_endian)
 *
 * tiffinfo reads the header and the first directory of the file at path and
 * stores ImageLength in *rows, ImageWidth in *cols and BitsPerSample in
 * *bits.  An output whose tag is absent keeps the value it had, so the
 * caller's starting values act as defaults.  Returns 0.  Fails (status -1)
 * with "tiff file %s not found" when the file cannot be opened, "Error: Input
 * is not a valid tiff file" when it starts with neither MM nor II, and "Bad
 * magic number" when the number after the mark is not 42.
 *
 * fread_inv4 and fread_inv2 read a 4- or 2-byte little-endian number into
 * *dst, one byte at a time; size is the byte count (4 or 2), count is not
 * used.  They return 0.
 *
 * tiffnumber reads a size-byte number (2 or 4) in the file's byte order
 * (big_endian true for MM); tifffield reads a directory entry's 4-byte value
 * field and decodes it by the entry's type (note 3).  Both return the
 * number; tiffinfo, readtif and tiffcheck read every number through them.
 *
 * Notes:
 *  1. MM files hold big-endian numbers, II files little-endian ones; both
 *     are decoded byte by byte, whatever the byte order of the machine.
 *  2. Bytes past the end of the file read as 0, so a file cut short yields
 *     zeros (a directory of no entries, tags that match nothing); tiffcheck
 *     rejects such a file.
 *  3. tifffield decodes a field that holds one value: in an MM file a BYTE
 *     or SHORT value stands at the start of the field; in an II file the
 *     field is taken as a 4-byte number whatever its type, which is right
 *     whenever the unused bytes are zero.  A field that holds the position
 *     of an entry's values is a 4-byte number whatever the type; readtif
 *     and tiffcheck read it with tiffnumber.
 *  4. Only the first directory is read; entries need not be sorted, and a
 *     repeated tag overwrites the earlier value.
 */
#include <stdio.h>

#include "scan.h"

/* The next byte of the stream, 0 past its end. */
static unsigned int next_byte(FILE *stream)
{
    int c = fgetc(stream);
    return c == EOF ? 0 : (unsigned int)c;
}

int fread_inv4(unsigned int *dst, int size, int count, FILE *stream)
{
    (void)count;
    *dst = 0;
    for (int k = 0; k < size && k < 4; k++)
        *dst += next_byte(stream) << (8 * k);
    return 0;
}

int fread_inv2(unsigned short *dst, int size, int count, FILE *stream)
{
    (void)count;
    *dst = 0;
    for (int k = 0; k < size && k < 2; k++)
        *dst = (unsigned short)(*dst + (next_byte(stream) << (8 * k)));
    return 0;
}

unsigned int tiffnumber(FILE *stream, int size, int big_endian)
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
    /* The little-endian reading, its bytes reversed. */
    unsigned int reversed = 0;
    for (int k = 0; k < size; k++, value >>= 8)
        reversed = reversed << 8 | (value & 0xFF);
    return reversed;
}

unsigned int tifffield(FILE *stream, int type, int big_endian)
{
    unsigned int field = tiffnumber(stream, 4, big_endian);
    if (big_endian && type == 1)
        return field >> 24;
    if (big_endian && type == 3)
        return field >> 16;
    return field;
}

int tiffinfo(const char *path, int *rows, int *cols, int *bits)
{
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        fail("tiff file %s not found\n", path);

    unsigned int mark0 = next_byte(file), mark1 = next_byte(file);
    if (mark0 != mark1 || (mark0 != 'M' && mark0 != 'I'))
        fail("Error: Input is not a valid tiff file\n");
    int big_endian = mark0 == 'M';
    if (tiffnumber(file, 2, big_endian) != 42)
        fail("Bad magic number\n");
    fseek(file, (long)tiffnumber(file, 4, big_endian), SEEK_SET);

    unsigned int entries = tiffnumber(file, 2, big_endian);
    for (unsigned int i = 0; i < entries; i++) {
        /* Every entry is read whole: reading on is cheaper than a seek,
         * and a directory may claim 65535 entries. */
        unsigned int tag = tiffnumber(file, 2, big_endian);
        int type = (int)tiffnumber(file, 2, big_endian);
        tiffnumber(file, 4, big_endian);  /* the count is not used */
        int value = (int)tifffield(file, type, big_endian);
        if (tag == 256)
            *cols = value;
        else if (tag == 257)
            *rows = value;
        else if (tag == 258)
            *bits = value;
    }
    fclose(file);
    return 0;
}
