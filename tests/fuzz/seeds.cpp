/*
 * lumaocr-fuzz-seeds - writes the seed corpus of the page fuzzer.
 *
 *   lumaocr-fuzz-seeds DIR
 *
 * Writes into DIR a few small valid pages made with the TIFF writer: lines
 * of character-like boxes at 1 and 8 bits, MM and II, in one strip and in
 * many, with LONG and SHORT strip tables (two SHORTs in the entry, more in
 * the file), and one page marked for vertical reading (an odd byte after
 * the directory, which the fuzzer takes as style 2).  Small pages keep the
 * fuzzer's inputs short and its runs fast; it mutates from there.
 */
#include <stdio.h>

#include <string>
#include <vector>

#include "tiffwrite.h"

namespace {

/* rows x cols, 1 = ink: `lines` lines of `cells` outlined boxes of box x box
 * with a stroke whose place varies from box to box. */
std::vector<unsigned char> boxes(int rows, int cols, int lines, int cells, int box, int pitch)
{
    std::vector<unsigned char> ink((size_t)rows * cols, 0);
    for (int i = 0; i < lines; i++)
        for (int j = 0; j < cells; j++)
            for (int r = 0; r < box; r++)
                for (int c = 0; c < box; c++) {
                    bool edge = r == 0 || r == box - 1 || c == 0 || c == box - 1;
                    bool stroke = r == (i * 7 + j * 3) % box || c == (i + j * 5) % box;
                    if (edge || stroke)
                        ink[(size_t)(4 + i * pitch + r) * cols + 4 + j * pitch + c] = 1;
                }
    return ink;
}

struct Seed {
    const char *name;
    int rows, cols, bits;
    bool big_endian;
    int rows_per_strip;
    bool short_tables;
    bool vertical;
};

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: lumaocr-fuzz-seeds DIR\n");
        return 1;
    }
    const Seed seeds[] = {
        {"mm-1bit-one-strip", 40, 56, 1, true, 0, false, false},
        {"ii-1bit-long-strips", 40, 56, 1, false, 6, false, false},
        {"mm-8bit-two-short-strips", 36, 40, 8, true, 18, true, false},
        {"ii-8bit-short-strips", 36, 40, 8, false, 7, true, false},
        {"mm-1bit-vertical", 56, 40, 1, true, 10, false, true},
        {"ii-8bit-one-line", 20, 72, 8, false, 0, false, false},
    };
    for (const Seed &s : seeds) {
        TiffPage page;
        page.rows = s.rows;
        page.cols = s.cols;
        page.bits = s.bits;
        page.big_endian = s.big_endian;
        page.rows_per_strip = s.rows_per_strip;
        page.short_strip_tables = s.short_tables;
        int lines = (s.rows - 4) / 16, cells = (s.cols - 4) / 16;
        std::vector<unsigned char> ink = boxes(s.rows, s.cols, lines, cells, 12, 16);
        page.pixels = tiff_pack(ink, s.rows, s.cols, s.bits);
        std::vector<unsigned char> bytes = tiff_encode(page);
        if (s.vertical)
            bytes.push_back(1);
        std::string path = std::string(argv[1]) + "/" + s.name + ".tif";
        if (!tiff_save(path, bytes)) {
            fprintf(stderr, "lumaocr-fuzz-seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
