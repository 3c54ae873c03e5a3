/*
 * lumaocr - optical character recognition of printed Chinese.
 *
 *   lumaocr setup                        build the five typeface libraries
 *   lumaocr input font style [check]     recognise one TIFF page
 *
 * main is the run, stage after stage: start-up, reference library, page
 * analysis, classification and output.  It owns every buffer of the run and
 * releases them all before it returns; every failure prints one line and
 * ends the process with status -1 (the usage banner for a wrong command
 * line).  The recogniser writes input.gb (GB 2312, CR LF line ends) and
 * input.hz (the same text in HZ).
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "scan.h"

/* Reference set: 281 symbols, then 4414 characters from record 846 of the
 * typeface library.  Fixed code indices: the first 17 are the only glyphs a
 * small cell is compared with; flat and tall cells get one code each. */
enum {
    SYMBOLS = 281,
    REFERENCES = 4695,
    LEADING_RECORDS = 846,
    SMALL_SEARCH = 17,
    TALL_CODE = 204,
    FLAT_CODE = 3503,
    SHORTLIST = 100
};

/* Cell kinds, as segmentation sets them. */
enum { BLANK = 0, FLAT = 1, TALL = 2, SMALL = 3, FULL = 4 };

int pick_smr(float *scores, float score, int *candidates, int candidate, int length);
int sort_smr(float *scores, int *candidates, int length);
void msg_exit(void) __attribute__((noreturn));
int best_reference(unsigned char **cell, short **cell_map, int cell_ink, int width,
                   unsigned char ***refs, short ***ref_maps, const int *ref_inks,
                   float *scores, int *candidates);
int line_ends_after(int slot, int line_count, const int *cell_count);

/*
 * The usage banner: an empty line, the 23 framed lines and an empty line on
 * standard output, then exit with status -1.
 */
void msg_exit(void)
{
    printf("\n");
    printf("*---------------------------------------------------------*\n");
    printf("|              WELCOME TO LUMA CHINESE OCR                |\n");
    printf("|                                                         |\n");
    printf("|            .----------.      ___________                |\n");
    printf("|           /  ( o )  ( o ) --|  -- --- - |  ~~>  GB + HZ |\n");
    printf("|          |     '----'       |  --- -- --|               |\n");
    printf("|           \\_  scan  _/      |  - ---- --|               |\n");
    printf("|             '------'        '-----------'               |\n");
    printf("|                                                         |\n");
    printf("| If it's first time you use lumaocr, setup fonts by:     |\n");
    printf("|        lumaocr setup                                    |\n");
    printf("|                                                         |\n");
    printf("| Otherwise, usage:                                       |\n");
    printf("|        lumaocr input font style [check]                 |\n");
    printf("|                                                         |\n");
    printf("| Where: input - input tiff file name                     |\n");
    printf("|        font  - font name, which is one of these:        |\n");
    printf("|                kai, fangsong, song, hei, or fan         |\n");
    printf("|        style - printing style, 1-horizontal, 2-vertical |\n");
    printf("|        check - dump fonts on screen to check(optional)  |\n");
    printf("|                                                         |\n");
    printf("| For example: lumaocr myfile.tif song 1                  |\n");
    printf("*---------------------------------------------------------*\n\n");
    exit(-1);
}

/*
 * pick_smr: put candidate into the shortlist of length entries if its score
 * beats the worst one.  The worst is the first position holding the highest
 * score; an equal score does not enter.  Ties decide the output, so both
 * comparisons stay strict.
 */
int pick_smr(float *scores, float score, int *candidates, int candidate, int length)
{
    int worst = 0;
    for (int i = 0; i < length; i++)
        if (scores[i] > scores[worst])
            worst = i;
    if (score < scores[worst]) {
        scores[worst] = score;
        candidates[worst] = candidate;
    }
    return 0;
}

/*
 * sort_smr: exchange sort of the shortlist by ascending score, each
 * candidate moving with its score.  Among the lowest scores the entry that
 * stood first ends at position 0.
 */
int sort_smr(float *scores, int *candidates, int length)
{
    for (int i = 0; i < length; i++)
        for (int j = i; j < length; j++)
            if (scores[i] > scores[j]) {
                float score = scores[i];
                scores[i] = scores[j];
                scores[j] = score;
                int candidate = candidates[i];
                candidates[i] = candidates[j];
                candidates[j] = candidate;
            }
    return 0;
}

/* argv[0] up to and including its last '/', or "" when it has none. */
static std::string program_directory(const char *program)
{
    const char *slash = strrchr(program, '/');
    return slash ? std::string(program, (size_t)(slash - program + 1)) : std::string();
}

/* The typeface library of a font argument, NULL for an unknown name. */
static const char *typeface_library(const char *font)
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

/* The style argument as a decimal integer: leading blanks, a sign, digits;
 * the rest is ignored, no digits give 0. */
static int read_style(const char *text)
{
    long value = strtol(text, NULL, 10);
    if (value > 1000000 || value < -1000000)
        return 0;
    return (int)value;
}

/* Read count bytes or fail naming the file: a short font file or GB table
 * must not leave records repeated or codes unset. */
static void read_exactly(void *buffer, size_t count, FILE *file, const std::string &path)
{
    if (fread(buffer, 1, count, file) != count)
        fail("Error: File %s is too short\n", path.c_str());
}

static void *allocate(size_t bytes)
{
    void *block = calloc(bytes > 0 ? bytes : 1, 1);
    if (!block)
        fail("Not enough memory, exit\n");
    return block;
}

/* Ink elements of a 24 x 24 glyph. */
static int ink_count(unsigned char **glyph)
{
    int ink = 0;
    for (int r = 0; r < GLYPH_SIZE; r++)
        for (int c = 0; c < GLYPH_SIZE; c++)
            if (glyph[r][c] == 1)
                ink++;
    return ink;
}

/*
 * D(X -> Y): the ink of X measured in Y's distance map, as the int sum over
 * X's ink divided by X's ink count, rounded to single precision.
 */
static float directed_distance(unsigned char **x, int x_ink, short **y_map)
{
    int sum = 0;
    for (int r = 0; r < GLYPH_SIZE; r++)
        for (int c = 0; c < GLYPH_SIZE; c++)
            if (x[r][c] == 1)
                sum += y_map[r][c];
    return (float)((double)sum / (double)x_ink);
}

/*
 * The code index of a small or full cell: a one-way comparison against the
 * first `width` reference glyphs fills the shortlist, the other direction
 * re-scores it, and the lowest final score wins.  In both passes the smaller
 * of the two ink counts must exceed 5.
 */
int best_reference(unsigned char **cell, short **cell_map, int cell_ink, int width,
                          unsigned char ***refs, short ***ref_maps, const int *ref_inks,
                          float *scores, int *candidates)
{
    for (int m = 0; m < SHORTLIST; m++) {
        scores[m] = 50000.0f;
        candidates[m] = 0;
    }

    /* First pass: the glyph with more ink is measured in the other's map. */
    for (int g = 0; g < width; g++) {
        int a = cell_ink, b = ref_inks[g];
        float t;
        if (a >= b && b > 5)
            t = directed_distance(cell, a, ref_maps[g]);
        else if (b > a && a > 5)
            t = directed_distance(refs[g], b, cell_map);
        else
            continue;
        pick_smr(scores, (float)((double)t * (double)t), candidates, g, SHORTLIST);
    }

    /* Second pass, the opposite direction, over every shortlist entry. */
    for (int m = 0; m < SHORTLIST; m++) {
        int g = candidates[m];
        int a = cell_ink, b = ref_inks[g];
        float t;
        if (a < b && a > 5)
            t = directed_distance(cell, a, ref_maps[g]);
        else if (b <= a && b > 5)
            t = directed_distance(refs[g], b, cell_map);
        else
            continue;
        double p = (double)scores[m];
        scores[m] = (float)(p * p + (double)t * (double)t);
    }

    sort_smr(scores, candidates, SHORTLIST);
    return candidates[0];
}

/*
 * How many CR LF pairs follow slot `slot` of the GB file: one for every
 * line whose running cell sum equals the slot.  Cells are numbered from 1,
 * so the sum after line i is the number of its last cell; a line without
 * cells ends at the same slot as the line before it.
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

int main(int argc, char **argv)
{
    /* ---- Start-up: command line, page header, font files ---- */
    std::string dir = program_directory(argv[0] ? argv[0] : "");
    if (argc == 2) {
        if (strcmp(argv[1], "setup") != 0)
            msg_exit();
        setfont(dir.c_str());
        return 0;
    }
    if (argc != 4 && argc != 5)
        msg_exit();
    const char *library = typeface_library(argv[2]);
    if (!library)
        msg_exit();
    const char *input = argv[1];
    bool has_fourth = argc == 5;
    bool check = has_fourth && strcmp(argv[4], "check") == 0;

    int rows = 0, cols = 0, bits = 1;
    tiffinfo(input, &rows, &cols, &bits);
    tiffcheck(input, rows, cols, bits);

    std::string symbol_path = dir + "fonts/luma24.symb";
    FILE *symbol_font = fopen(symbol_path.c_str(), "rb");
    if (!symbol_font)
        fail("Error: Cannot find font file %s\n", symbol_path.c_str());
    std::string library_path = dir + library;
    FILE *typeface = fopen(library_path.c_str(), "rb");
    if (!typeface)
        fail("Error: Cannot find font file %s\n", library_path.c_str());
    printf("LUMAOCR is initializing font and image ...\n");
    int style = read_style(argv[3]);

    float *scores = (float *)allocate(SHORTLIST * sizeof(float));
    int *candidates = (int *)allocate(SHORTLIST * sizeof(int));
    unsigned char *record = (unsigned char *)allocate(4 * RECORD_BYTES);

    /* ---- Reference library: glyphs, ink, distance maps, GB codes ---- */
    unsigned char ***refs = (unsigned char ***)malloc3("unsigned char", REFERENCES, 24, 24);
    short ***ref_maps = (short ***)malloc3("short int", REFERENCES, 24, 24);
    unsigned char **scratch = (unsigned char **)malloc2("unsigned char", 24, 24);
    for (int k = 0; k < SYMBOLS; k++) {
        read_exactly(record, RECORD_BYTES, symbol_font, symbol_path);
        bit2arr3(record, k, 24, 24, refs);
    }
    if (fseek(typeface, (long)LEADING_RECORDS * RECORD_BYTES, SEEK_SET) != 0)
        fail("Error: File %s is too short\n", library_path.c_str());
    for (int k = SYMBOLS; k < REFERENCES; k++) {
        read_exactly(record, RECORD_BYTES, typeface, library_path);
        bit2arr3(record, k, 24, 24, refs);
    }
    fclose(symbol_font);
    fclose(typeface);
    static int ref_inks[REFERENCES];
    for (int k = 0; k < REFERENCES; k++)
        ref_inks[k] = ink_count(refs[k]);
    pixsq(refs, 24, 24, REFERENCES, ref_maps);

    std::string gb1_path = dir + "fonts/luma24.gb1";
    std::string gb2_path = dir + "fonts/luma24.gb2";
    FILE *gb1 = fopen(gb1_path.c_str(), "rb");
    FILE *gb2 = fopen(gb2_path.c_str(), "rb");
    if (!gb1 || !gb2)
        fail("Error: Cannot open Guo Biao dictionary!\n");
    unsigned char *codes = (unsigned char *)allocate(2 * REFERENCES);
    read_exactly(codes, 2 * SYMBOLS, gb1, gb1_path);
    read_exactly(codes + 2 * SYMBOLS, 2 * (REFERENCES - SYMBOLS), gb2, gb2_path);
    fclose(gb1);
    fclose(gb2);

    /* ---- Page analysis: pixels, ink and paper, lines, cells, glyphs ---- */
    tiffinfo(input, &rows, &cols, &bits);
    unsigned char *pixels = (unsigned char *)allocate((size_t)rows * (size_t)cols * (size_t)bits);
    readtif(input, pixels);
    unsigned char **page = (unsigned char **)malloc2("unsigned char", rows, cols);
    if (bits == 8)
        byte2arr2(pixels, rows, cols, page);
    else if (bits == 1)
        bit2arr2(pixels, rows, cols, page);
    normarr(page, rows, cols);

    /* A vertical page is turned a quarter turn anticlockwise, so that its
     * columns, read right to left, become lines read top to bottom. */
    unsigned char **turned = NULL;
    unsigned char **work = page;
    int work_rows = rows, work_cols = cols;
    if (style == 2) {
        turned = (unsigned char **)malloc2("unsigned char", cols, rows);
        for (int i = 0; i < cols; i++)
            for (int j = 0; j < rows; j++)
                turned[i][j] = page[j][cols - 1 - i];
        work = turned;
        work_rows = cols;
        work_cols = rows;
    } else if (style != 1) {
        fail("Invalid printing style, type lumaocr for help\n");
    }

    /* Two passes of line finding: the second smooths with three fifths of
     * the typical line height that the first one measured.  A page on which
     * the first pass finds no line has no cells. */
    static int line_start[TABLE_SIZE], cell_count[TABLE_SIZE];
    static int cell_start[TABLE_SIZE * TABLE_SIZE];
    int line_count = 0;
    raw_col(work, work_rows, work_cols, 16, 16, &line_count, line_start, cell_count, cell_start);
    int line_height = 0;
    if (line_count > 0) {
        line_height = (line_start[line_count - 1] - line_start[0]) / line_count;
        int width = 3 * line_height / 5;
        raw_col(work, work_rows, work_cols, width, width, &line_count, line_start, cell_count,
                cell_start);
        clearedge(work, work_rows, work_cols, &line_count, line_start, cell_count, cell_start);
    }

    int slots = 1;
    for (int i = 0; i < line_count; i++)
        if (cell_count[i] > 0)
            slots += cell_count[i];
    unsigned char ***cells = (unsigned char ***)malloc3("unsigned char", slots, 24, 24);
    short ***cell_maps = (short ***)malloc3("short int", slots, 24, 24);
    int *cell_inks = (int *)allocate((size_t)slots * sizeof(int));
    unsigned char *kinds = (unsigned char *)allocate((size_t)slots);
    parse(work, line_count, line_start, cell_count, cell_start, line_height, cells, 24, 24,
          kinds);

    /* On the turned page a flat mark stands tall and a tall one lies flat. */
    if (style == 2)
        for (int k = 0; k < slots; k++)
            if (kinds[k] == FLAT || kinds[k] == TALL)
                kinds[k] = kinds[k] == FLAT ? TALL : FLAT;

    /* ---- Classification and output ---- */
    if (style == 2)
        for (int k = 0; k < slots; k++) {
            for (int r = 0; r < 24; r++)
                for (int q = 0; q < 24; q++)
                    scratch[r][q] = cells[k][23 - q][r];
            for (int r = 0; r < 24; r++)
                for (int q = 0; q < 24; q++)
                    cells[k][r][q] = scratch[r][q];
        }
    for (int k = 0; k < slots; k++)
        cell_inks[k] = ink_count(cells[k]);
    pixsq(cells, 24, 24, slots, cell_maps);

    if (!has_fourth)
        printf("LUMAOCR is scanning image, will create Guo Biao and HZ files ...\n");
    std::string gb_path = std::string(input) + ".gb";
    FILE *gb = fopen(gb_path.c_str(), "wb");
    if (!gb)
        fail("Error: Cannot open %s!\n", gb_path.c_str());
    for (int k = 0; k < slots; k++) {
        if (kinds[k] != BLANK) {
            if (kinds[k] == FLAT)
                candidates[0] = FLAT_CODE;
            else if (kinds[k] == TALL)
                candidates[0] = TALL_CODE;
            else
                candidates[0] = best_reference(cells[k], cell_maps[k], cell_inks[k],
                                               kinds[k] == SMALL ? SMALL_SEARCH : REFERENCES,
                                               refs, ref_maps, ref_inks, scores, candidates);
            if (check)
                checkarr2(cells, refs, k, candidates[0], 24, 24);
            write_bytes(codes + 2 * candidates[0], 2, gb, gb_path);
        }
        for (int ends = line_ends_after(k, line_count, cell_count); ends > 0; ends--)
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
    printf("LUMAOCR created Guo Bio File: %s%s !\n", input, ".gb");
    printf("LUMAOCR created HZ File: %s%s !\n", input, ".hz");

    free(scores);
    free(candidates);
    free(record);
    free3(refs, REFERENCES, 24, 24);
    free3(ref_maps, REFERENCES, 24, 24);
    free2(scratch, 24, 24);
    free(codes);
    free(pixels);
    free2(page, rows, cols);
    free3(cells, slots, 24, 24);
    free3(cell_maps, slots, 24, 24);
    free(cell_inks);
    free(kinds);
    free2(turned, cols, rows);
    return 0;
}
