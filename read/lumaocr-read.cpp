/*
 * lumaocr-read - any page of printed Chinese to text.
 *
 *   lumaocr-read [--horizontal | --vertical] [--explain] [--model FILE]
 *                [--lm FILE | --no-context] IMAGE...
 *
 *   --horizontal    the text runs in lines, left to right
 *   --vertical      the text runs in columns, right to left
 *                   (by default each page's direction is decided)
 *   --explain       say on standard error what was found on each page
 *   --model FILE    the classifier model (default: classify.model beside
 *                   the program, else ../share/lumaocr/ from it)
 *   --lm FILE       the character language model (default: lm.bin, found
 *                   as the classifier model is)
 *   --no-context    read every character by its shape alone, without the
 *                   language model
 *
 * IMAGE is any image Leptonica reads (TIFF of any compression, PNG, JPEG,
 * PNM, BMP, GIF, WebP; 1-bit, grey or colour); every page of a multi-page
 * TIFF is read.  The text goes to standard output as UTF-8: text lines
 * ended by a line feed, an empty line before each paragraph but a page's
 * first, and a form feed between pages (also between the inputs).  A page
 * turned by a quarter or a half turn is read upright.
 *
 * Every page is read by read_page (readlib/reader.cpp); this program adds
 * the files, the pages of each, and what is said about them.
 *
 * An input that cannot be read (missing, no image, a page whose header
 * says it is larger than 30,000 pixels a side) gets one line on standard
 * error naming it and saying why, and the other inputs are still read;
 * the exit status is then 1.  A page without text is an empty page of the
 * output, not a failure.  A bad option or a model that cannot be loaded
 * ends the run at once with one line and status 255, as does a language
 * model that cannot be loaded.
 */
#include <errno.h>
#include <malloc.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <leptonica/allheaders.h>

#include <string>
#include <vector>

#include "read.h"

namespace {

const char USAGE[] =
    "usage: lumaocr-read [--horizontal | --vertical] [--explain] [--model FILE] "
    "[--lm FILE | --no-context] IMAGE...";

[[noreturn]] __attribute__((format(printf, 1, 2))) void fail(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    fputs("lumaocr-read: ", stderr);
    vfprintf(stderr, format, args);
    fputc('\n', stderr);
    va_end(args);
    exit(255);
}

struct Options {
    DirectionHint direction = DirectionHint::decide;
    bool explain = false;
    bool context = true;
    std::string model, lm;
    std::vector<const char *> images;
};

Options parse_options(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--horizontal") {
            o.direction = DirectionHint::horizontal;
        } else if (a == "--vertical") {
            o.direction = DirectionHint::vertical;
        } else if (a == "--explain") {
            o.explain = true;
        } else if (a == "--model") {
            if (i + 1 >= argc)
                fail("--model wants a file");
            o.model = argv[++i];
        } else if (a == "--lm") {
            if (i + 1 >= argc)
                fail("--lm wants a file");
            o.lm = argv[++i];
        } else if (a == "--no-context") {
            o.context = false;
        } else if (a == "--") {
            for (i++; i < argc; i++)
                o.images.push_back(argv[i]);
        } else if (a.size() > 1 && a[0] == '-') {
            fail("unknown option %s (%s)", argv[i], USAGE);
        } else {
            o.images.push_back(argv[i]);
        }
    }
    if (o.images.empty())
        fail("no image to read (%s)", USAGE);
    return o;
}

/* Why a file or one of its pages could not be read, for its one line. */
std::string reason(PageError error, int saved_errno)
{
    switch (error) {
    case PAGE_CANNOT_OPEN: return strerror(saved_errno);
    case PAGE_NOT_AN_IMAGE: return "not an image that can be read";
    case PAGE_TOO_LARGE: return "its header says it is larger than the limit of " +
                                std::to_string(PAGE_MAX_SIDE) + " pixels a side (or " +
                                std::to_string((long)(PAGE_MAX_PIXELS / 1e6)) +
                                " million pixels); not read";
    case PAGE_NO_GREY: return "has a pixel form that cannot be made grey";
    default: return "cannot be read";
    }
}

const char *direction_name(Direction d)
{
    return d == Direction::vertical ? "vertical (columns right to left)"
                                    : "horizontal (lines left to right)";
}

void explain(const char *path, int index, int pages, const PageReading &r)
{
    const PageMeasures &m = r.prepared.page;
    fprintf(stderr, "lumaocr-read: %s", path);
    if (pages > 1)
        fprintf(stderr, ", page %d of %d", index + 1, pages);
    if (m.depth == 32)
        fprintf(stderr, ": %d x %d, colour\n", m.width, m.height);
    else
        fprintf(stderr, ": %d x %d, %d bit%s\n", m.width, m.height, m.depth,
                m.depth == 1 ? "" : "s");
    if (r.error == PAGE_EMPTY) {
        fprintf(stderr, "  an empty page (one grey level)\n");
        return;
    }
    if (r.error != PAGE_OK && r.lines.empty() && m.text_size == 0) {
        fprintf(stderr, "  no text found\n");
        return;
    }
    fprintf(stderr, "  text %d px high; skew %.2f degrees (confidence %.1f), %s; scale %.3f\n",
            m.text_size, m.skew, m.confidence, m.turned ? "turned upright" : "left as it is",
            r.prepared.scale);
    const PageCleaning &c = r.prepared.cleaning;
    fprintf(stderr, "  removed: %d specks (smaller than %d px both ways), %d dark bands along "
            "an edge, %d blobs or pictures; %d components left out of the text (specks, "
            "rules, pictures)\n",
            c.specks, c.speck_limit, c.borders, c.blobs, r.left_out);
    const double *t = r.turn_confidence;
    fprintf(stderr, "  turned %d degrees clockwise to read it (mean confidence as it came %.2f, after a quarter "
            "turn %.2f, a half turn %.2f, three quarters %.2f)\n",
            90 * r.transform.turn, t[0], t[1], t[2], t[3]);
    size_t characters = 0;
    for (const ReadLine &l : r.lines)
        characters += l.text.confidence.size();
    fprintf(stderr, "  %s, characters %d px; %d blocks, %zu lines, %zu characters\n",
            direction_name(r.direction), r.size, r.blocks, r.lines.size(), characters);
}

}  // namespace

int main(int argc, char **argv)
{
    setMsgSeverity(L_SEVERITY_NONE);
    /* Every step makes and drops whole-page images: keep their memory for
     * the next one instead of handing it back and faulting it in anew. */
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    Options o = parse_options(argc, argv);

    /* The models, once. */
    if (o.model.empty())
        o.model = model_path("classify.model");
    if (o.lm.empty())
        o.lm = model_path("lm.bin");
    ClassifyModel model;
    CharModel lm;
    std::string error;
    if (!classify_load(o.model.c_str(), &model, &error))
        fail("%s", error.c_str());
    if (o.context && !char_model_load(o.lm, lm, error))
        fail("%s", error.c_str());
    ReadOptions options;
    options.direction = o.direction;
    options.language = o.context ? &lm : nullptr;

    /* Every page of every input; a bad one does not stop the others. */
    int failed = 0;
    bool first = true;
    for (const char *path : o.images) {
        PageError why;
        int pages = page_count(path, &why);
        if (pages == 0) {
            fprintf(stderr, "lumaocr-read: %s: %s\n", path, reason(why, errno).c_str());
            failed++;
            continue;
        }
        for (int k = 0; k < pages; k++) {
            PIX *image = page_read(path, k, &why);
            if (!image) {
                int saved = errno;
                if (pages > 1)
                    fprintf(stderr, "lumaocr-read: %s, page %d of %d: %s\n", path, k + 1, pages,
                            reason(why, saved).c_str());
                else
                    fprintf(stderr, "lumaocr-read: %s: %s\n", path, reason(why, saved).c_str());
                failed++;
                continue;
            }
            PageReading reading = read_page(image, model, options);
            pixDestroy(&image);
            if (reading.error == PAGE_NO_GREY) {
                fprintf(stderr, "lumaocr-read: %s: %s\n", path, reason(reading.error, 0).c_str());
                failed++;
                continue;
            }
            if (!first)
                fputc('\f', stdout);
            first = false;
            fputs(reading.text.c_str(), stdout);
            fflush(stdout);
            if (o.explain)
                explain(path, k, pages, reading);
        }
    }
    char_model_free(lm);
    return failed ? 1 : 0;
}
