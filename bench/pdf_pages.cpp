/*
 * pdf_pages - image files wrapped as a PDF, one image a page, for
 * bench/read_pdf (not installed).
 *
 *   pdf_pages OUT.pdf DPI IMAGE...
 *
 * Each page is its image at DPI pixels an inch; JPEG files go in as they
 * are, other images Flate-compressed.  Leptonica writes the PDF
 * (saConvertFilesToPdf), holding one image at a time.  Exits 1 with a
 * line when it cannot.
 */
#include <stdio.h>
#include <stdlib.h>

#include <leptonica/allheaders.h>

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: pdf_pages OUT.pdf DPI IMAGE...\n");
        return 1;
    }
    int dpi = atoi(argv[2]);
    SARRAY *files = sarrayCreate(argc - 3);
    for (int i = 3; i < argc; i++)
        sarrayAddString(files, argv[i], L_COPY);
    l_ok bad = saConvertFilesToPdf(files, dpi, 1.0, L_DEFAULT_ENCODE, 0, nullptr, argv[1]);
    sarrayDestroy(&files);
    if (bad) {
        fprintf(stderr, "pdf_pages: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
