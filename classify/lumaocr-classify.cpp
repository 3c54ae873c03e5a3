/*
 * lumaocr-classify - read single characters, one image each.
 *
 *   lumaocr-classify [--top N] [--model FILE] IMAGE...
 *
 * Each IMAGE holds one character, dark on light, of any size, in any
 * format Leptonica reads (1-bit, grey or colour).  For each, one line on
 * standard output: the path, a tab, then the best N characters (5 by
 * default), each as UTF-8, a space and its confidence (0 to 1), separated
 * by tabs.  There is no line around the character, so it is judged by
 * its shape alone.
 *
 * The model is FILE, else classify.model beside the program (the build
 * tree), else ../share/lumaocr/classify.model from it (installed).
 *
 * An image that cannot be read, or holds no ink, gets one line on standard
 * error naming it, and the others are still read; the exit status is then
 * 1.  A model that cannot be loaded, or a bad option, ends the run with
 * one line and status 255.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <leptonica/allheaders.h>

#include <algorithm>
#include <string>
#include <vector>

#include "read.h"

namespace {

const char USAGE[] = "usage: lumaocr-classify [--top N] [--model FILE] IMAGE...";

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("lumaocr-classify: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(255);
}

std::string utf8(uint32_t u) { return ::utf8(std::u32string(1, (char32_t)u)); }

/*
 * The image as ink, 0 paper ... 255 full ink; false with a reason.  Grey
 * levels are stretched so the lightest becomes paper and the darkest full
 * ink, and ink under a fifth of the range is dropped, so that the paper of
 * a grey scan weighs nothing in the features.
 */
bool read_ink(const char *path, std::vector<unsigned char> *ink, int *rows, int *cols,
              std::string *why)
{
    PageMeasures measures;
    PageError error = PAGE_OK;
    PIX *gray = page_read_grey(path, &measures, &error);
    if (gray == nullptr) {
        *why = page_error_reason(error, errno);
        return false;
    }
    *cols = (int)pixGetWidth(gray);
    *rows = (int)pixGetHeight(gray);
    int darkest = 255, lightest = 0;
    for (int r = 0; r < *rows; r++)
        for (int c = 0; c < *cols; c++) {
            l_uint32 v;
            pixGetPixel(gray, c, r, &v);
            darkest = std::min(darkest, (int)v);
            lightest = std::max(lightest, (int)v);
        }
    ink->assign((size_t)*rows * *cols, 0);
    int range = lightest - darkest, inked = 0;
    for (int r = 0; r < *rows && range > 0; r++)
        for (int c = 0; c < *cols; c++) {
            l_uint32 v;
            pixGetPixel(gray, c, r, &v);
            int level = (lightest - (int)v) * 255 / range;
            if (level >= 51) {
                (*ink)[(size_t)r * *cols + c] = (unsigned char)level;
                inked++;
            }
        }
    pixDestroy(&gray);
    if (inked == 0) {
        *why = "holds no ink (one grey level)";
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    int top = 5;
    std::string model_file;
    std::vector<const char *> images;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--top" || a == "--model") {
            if (i + 1 >= argc)
                fail("%s wants a value", argv[i]);
            const char *value = argv[++i];
            if (a == "--model") {
                model_file = value;
                continue;
            }
            char *end;
            long n = strtol(value, &end, 10);
            if (*end != 0 || end == value || n < 1 || n > 100)
                fail("--top wants a number from 1 to 100, not '%s'", value);
            top = (int)n;
        } else if (a == "--") {
            for (i++; i < argc; i++)
                images.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            fail("unknown option %s (%s)", argv[i], USAGE);
        } else {
            images.push_back(argv[i]);
        }
    }
    if (images.empty()) {
        fprintf(stderr, "%s\n", USAGE);
        return 255;
    }

    /* The model, once. */
    if (model_file.empty())
        model_file = model_path("classify.model");
    ClassifyModel model;
    std::string error;
    if (!classify_load(model_file.c_str(), &model, &error))
        fail("%s", error.c_str());

    /* Each image; a bad one does not stop the others. */
    setMsgSeverity(L_SEVERITY_NONE);
    int failed = 0;
    for (const char *path : images) {
        std::vector<unsigned char> ink;
        int rows, cols;
        std::string why;
        if (!read_ink(path, &ink, &rows, &cols, &why)) {
            fprintf(stderr, "lumaocr-classify: %s: %s\n", path, why.c_str());
            failed++;
            continue;
        }
        std::vector<Candidate> best = classify_glyph(model, {rows, cols, ink.data()}, GlyphLine(), top);
        fputs(path, stdout);
        for (const Candidate &c : best)
            printf("\t%s %.4f", utf8(c.code).c_str(), c.probability);
        putchar('\n');
    }
    return failed ? 1 : 0;
}
