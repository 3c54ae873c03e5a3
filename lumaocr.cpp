/*
 * lumaocr - optical character recognition of printed Chinese.
 *
 *   lumaocr setup                        build the five typeface libraries
 *   lumaocr input font style [check]     recognise one TIFF page
 *
 * main is the run, stage after stage (run/run.h): start-up, reference
 * library, page analysis, classification and output.  It holds every
 * record of the run and releases them all before it returns; every
 * failure prints one line and ends the process with status -1 (the usage
 * banner for a wrong command line).  The recogniser writes input.gb
 * (GB 2312, CR LF line ends) and input.hz (the same text in HZ).
 *
 * Beside main stand the shortlist rules the classification engine
 * (run/classify.cpp) applies, pick_smr and sort_smr, the usage banner and
 * main's own helpers.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "lumaocr.h"
#include "run.h"
#include "scan.h"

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

/* The style argument as a decimal integer: leading blanks, a sign, digits;
 * the rest is ignored, no digits give 0. */
static int read_style(const char *text)
{
    long value = strtol(text, NULL, 10);
    if (value > 1000000 || value < -1000000)
        return 0;
    return (int)value;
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
    ReferenceFiles files;
    open_references(dir, library, &files);
    printf("LUMAOCR is initializing font and image ...\n");
    int style = read_style(argv[3]);

    /* ---- The run ---- */
    References refs;
    load_references(&files, &refs);
    Page page;
    analyse_page(input, style, &page);
    Reading reading;
    classify_cells(&page, refs, &reading);
    if (!has_fourth)
        printf("LUMAOCR is scanning image, will create Guo Biao and HZ files ...\n");
    write_text(input, page, refs, reading, check);
    printf("LUMAOCR created Guo Bio File: %s%s !\n", input, ".gb");
    printf("LUMAOCR created HZ File: %s%s !\n", input, ".hz");

    release_reading(&reading);
    release_page(&page);
    release_references(&refs);
    return 0;
}
