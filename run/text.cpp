/*
 * text.cpp - the output stage (see run.h): the code index of every cell
 * as GB 2312 text (input.gb, CR LF line ends) and the same text in HZ
 * (input.hz), the last thing a run hands on.
 */
#include "run.h"
#include "scan.h"

/*
 * Cells are numbered from 1, so the sum after line i is the number of its
 * last cell; a line without cells ends at the same slot as the line before
 * it.
 */
int line_ends_after(int slot, int line_count, const int *cell_count)
{
    int ends = 0, sum = 0;
    for (int i = 0; i < line_count; i++) {
        sum += cell_count[i];
        if (sum == slot)
            ends++;
    }
    return ends;
}

/* Write bytes to the GB file or fail naming it. */
static void write_bytes(const void *bytes, size_t count, FILE *file, const std::string &path)
{
    if (fwrite(bytes, 1, count, file) != count)
        fail("Error: Cannot write %s!\n", path.c_str());
}

void write_text(const char *input, const Page &page, const References &refs,
                const Reading &reading, bool check)
{
    std::string gb_path = std::string(input) + ".gb";
    FILE *gb = fopen(gb_path.c_str(), "wb");
    if (!gb)
        fail("Error: Cannot open %s!\n", gb_path.c_str());
    for (int k = 0; k < page.slots; k++) {
        if (page.kinds[k] != CELL_BLANK) {
            if (check)
                checkarr2(page.cells, refs.glyphs, k, reading.codes[k], 24, 24);
            write_bytes(refs.codes + 2 * reading.codes[k], 2, gb, gb_path);
        }
        for (int ends = line_ends_after(k, page.line_count, page.cell_count); ends > 0; ends--)
            write_bytes("\r\n", 2, gb, gb_path);
    }
    if (fclose(gb) != 0)
        fail("Error: Cannot write %s!\n", gb_path.c_str());

    gb = fopen(gb_path.c_str(), "rb");
    if (!gb)
        fail("Error: Cannot open %s!\n", gb_path.c_str());
    std::string hz_path = std::string(input) + ".hz";
    FILE *hz = fopen(hz_path.c_str(), "wb");
    if (!hz)
        fail("Error: Cannot open %s!\n", hz_path.c_str());
    gb2hz(gb, hz);
    fclose(gb);
    if (ferror(hz) || fclose(hz) != 0)
        fail("Error: Cannot write %s!\n", hz_path.c_str());
}
