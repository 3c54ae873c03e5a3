/*
 * tiffinfo - the page geometry of a TIFF file, and the little-endian readers.
 *
 *   tiffinfo(path, rows, cols, bits)
 *   fread_inv4(dst, size, count, stream)
 *   fread_inv2(dst, size, count, stream)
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
 * Notes:
 *  1. MM files hold big-endian numbers, II files little-endian ones; both
 *     are decoded byte by byte, whatever the byte order of the machine.
 *  2. Bytes past the end of the file read as 0, so a file cut short yields
 *     zeros (a directory of no entries, tags that match nothing); tiffcheck
 *     rejects such a file.
 *  3. A value field is decoded as readtif decodes it: in an MM file a BYTE
 *     or SHORT value stands at the start of the field; in an II file the
 *     field is taken as a 4-byte number whatever its type, which is right
 *     whenever the unused bytes are zero.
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

int tiffinfo(const char *path, int *rows, int *cols, int *bits)
{
    FILE *file = fopen(path, "rb");
    if (file == NULL)
        fail("tiff file %s not found\n", path);

    unsigned int mark0 = next_byte(file), mark1 = next_byte(file);
    if (mark0 != mark1 || (mark0 != 'M' && mark0 != 'I'))
        fail("Error: Input is not a valid tiff file\n");
    bool big_endian = mark0 == 'M';
    if (read_number(file, 2, big_endian) != 42)
        fail("Bad magic number\n");
    fseek(file, (long)read_number(file, 4, big_endian), SEEK_SET);

    unsigned int entries = read_number(file, 2, big_endian);
    for (unsigned int i = 0; i < entries; i++) {
        unsigned int tag = read_number(file, 2, big_endian);
        if (tag != 256 && tag != 257 && tag != 258) {
            fseek(file, 10, SEEK_CUR);
            continue;
        }
        unsigned int type = read_number(file, 2, big_endian);
        read_number(file, 4, big_endian);  /* the count is not used */
        int value = (int)read_value(file, type, big_endian);
        if (tag == 256)
            *cols = value;
        else if (tag == 257)
            *rows = value;
        else
            *bits = value;
    }
    fclose(file);
    return 0;
}
