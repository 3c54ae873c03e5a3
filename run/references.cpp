/*
 * references.cpp - the reference library stage (see run.h): a typeface's
 * 4695 reference glyphs (281 symbols, then 4414 characters), their ink
 * counts, distance maps and comparison layout, and the GB code of each.
 * It hands References to classify_cells and write_text.
 */
#include <string.h>

#include "run.h"
#include "scan.h"

const char *typeface_library(const char *font)
{
    static const char *const names[][2] = {
        {"kai", "fonts/luma24.alib"},  {"fangsong", "fonts/luma24.blib"},
        {"song", "fonts/luma24.clib"}, {"hei", "fonts/luma24.dlib"},
        {"fan", "fonts/luma24.flib"},
    };
    for (const auto &name : names)
        if (strcmp(font, name[0]) == 0)
            return name[1];
    return NULL;
}

void open_references(const std::string &dir, const char *library, ReferenceFiles *files)
{
    files->dir = dir;
    files->symbol_path = dir + "fonts/luma24.symb";
    files->symbols = fopen(files->symbol_path.c_str(), "rb");
    if (!files->symbols)
        fail("Error: Cannot find font file %s\n", files->symbol_path.c_str());
    files->library_path = dir + library;
    files->typeface = fopen(files->library_path.c_str(), "rb");
    if (!files->typeface)
        fail("Error: Cannot find font file %s\n", files->library_path.c_str());
}

/* Read count bytes or fail naming the file: a short font file or GB table
 * must not leave records repeated or codes unset. */
static void read_exactly(void *buffer, size_t count, FILE *file, const std::string &path)
{
    if (fread(buffer, 1, count, file) != count)
        fail("Error: File %s is too short\n", path.c_str());
}

void load_references(ReferenceFiles *files, References *refs)
{
    /* Glyphs: the symbols, then the characters after the typeface
     * library's leading records. */
    unsigned char record[RECORD_BYTES];
    refs->glyphs = (unsigned char ***)malloc3("unsigned char", REFERENCES, 24, 24);
    refs->maps = (short ***)malloc3("short int", REFERENCES, 24, 24);
    for (int k = 0; k < SYMBOLS; k++) {
        read_exactly(record, RECORD_BYTES, files->symbols, files->symbol_path);
        bit2arr3(record, k, 24, 24, refs->glyphs);
    }
    if (fseek(files->typeface, (long)LEADING_RECORDS * RECORD_BYTES, SEEK_SET) != 0)
        fail("Error: File %s is too short\n", files->library_path.c_str());
    for (int k = SYMBOLS; k < REFERENCES; k++) {
        read_exactly(record, RECORD_BYTES, files->typeface, files->library_path);
        bit2arr3(record, k, 24, 24, refs->glyphs);
    }
    fclose(files->symbols);
    fclose(files->typeface);
    files->symbols = files->typeface = nullptr;

    /* Ink, distance maps, layout. */
    refs->inks = (int *)allocate(REFERENCES * sizeof(int));
    for (int k = 0; k < REFERENCES; k++)
        refs->inks[k] = ink_count(refs->glyphs[k]);
    pixsq(refs->glyphs, 24, 24, REFERENCES, refs->maps);
    refs->layout = lay_out(refs->glyphs, refs->maps, refs->inks, REFERENCES);

    /* GB codes: the symbols' from gb1, the characters' from gb2. */
    std::string gb1_path = files->dir + "fonts/luma24.gb1";
    std::string gb2_path = files->dir + "fonts/luma24.gb2";
    FILE *gb1 = fopen(gb1_path.c_str(), "rb");
    FILE *gb2 = fopen(gb2_path.c_str(), "rb");
    if (!gb1 || !gb2)
        fail("Error: Cannot open Guo Biao dictionary!\n");
    refs->codes = (unsigned char *)allocate(2 * REFERENCES);
    read_exactly(refs->codes, 2 * SYMBOLS, gb1, gb1_path);
    read_exactly(refs->codes + 2 * SYMBOLS, 2 * (REFERENCES - SYMBOLS), gb2, gb2_path);
    fclose(gb1);
    fclose(gb2);
}

void release_references(References *refs)
{
    free3(refs->glyphs, REFERENCES, 24, 24);
    free3(refs->maps, REFERENCES, 24, 24);
    free(refs->inks);
    if (refs->layout.ink)
        release_layout(&refs->layout);
    free(refs->codes);
    *refs = References{};
}
