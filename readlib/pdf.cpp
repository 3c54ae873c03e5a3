/*
 * pdf.cpp - the page stage's PDF input: whether a file is a PDF, and its
 * pages through the module that renders them (pdf_render.cpp, the shared
 * object lumaocr-pdf.so), loaded the first time a PDF is opened.
 *
 *   pdf_is          whether a file is a PDF
 *   pdf_open        an open PDF and its page count
 *   pdf_page_read   one page rendered at a resolution
 *
 * Notes
 *  1. Poppler and the dozen libraries under it take about 10 ms of a
 *     process's start to load and relocate, a twentieth of the time
 *     lumaocr-read takes on a page of a thousand characters.  So they sit
 *     in a module of their own, which only a run that reads a PDF loads.
 *  2. The module lies beside the program (the build tree) or in
 *     LUMAOCR_PDF_MODULE_DIR relative to it (installed), the program's
 *     directory taken from /proc/self/exe.  Not $ORIGIN in dlopen's path:
 *     that is the directory of the object calling dlopen, which under the
 *     sanitizers is their runtime's.  When the module cannot be loaded a
 *     PDF cannot be opened (PAGE_FAILED); nothing else depends on it.
 */
#include "read.h"

#include <dlfcn.h>
#include <string.h>
#include <unistd.h>

#include <string>

#ifndef LUMAOCR_PDF_MODULE_DIR
#define LUMAOCR_PDF_MODULE_DIR "../lib/lumaocr"
#endif

namespace {

/* Where a PDF's header may lie: readers accept junk before it. */
const int PDF_HEADER_REACH = 1024;

#define PDF_MODULE "lumaocr-pdf.so"

/* The module's entry points (pdf_render.cpp); all null when it cannot be
 * loaded. */
struct Renderer {
    PdfDocument *(*open)(const char *, int *, PageError *) = nullptr;
    void (*close)(PdfDocument *) = nullptr;
    Pix *(*read)(PdfDocument *, int, int, PageError *) = nullptr;
};

/* The running program's directory with its closing slash, or "" when
 * the system does not say. */
std::string program_dir()
{
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return "";
    path[n] = '\0';
    const char *slash = strrchr(path, '/');
    return slash ? std::string(path, (size_t)(slash - path) + 1) : "";
}

/* The module, loaded once for the process (on whichever thread asks
 * first) and never unloaded. */
const Renderer &renderer()
{
    static const Renderer loaded = [] {
        Renderer r;
        void *module = nullptr;
        std::string dir = program_dir();
        if (!dir.empty())
            for (const char *place : {PDF_MODULE, LUMAOCR_PDF_MODULE_DIR "/" PDF_MODULE})
                if (!module)
                    module = dlopen((dir + place).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module)
            return r;
        r.open = (PdfDocument * (*)(const char *, int *, PageError *))
            dlsym(module, "lumaocr_pdf_open");
        r.close = (void (*)(PdfDocument *))dlsym(module, "lumaocr_pdf_close");
        r.read = (Pix * (*)(PdfDocument *, int, int, PageError *))
            dlsym(module, "lumaocr_pdf_page_read");
        if (!r.open || !r.close || !r.read)
            r = Renderer();
        return r;
    }();
    return loaded;
}

}  // namespace

void PdfClose::operator()(PdfDocument *pdf) const
{
    if (pdf && renderer().close)
        renderer().close(pdf);
}

bool pdf_is(const char *path)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    char head[PDF_HEADER_REACH];
    size_t n = fread(head, 1, sizeof head, f);
    fclose(f);
    for (size_t i = 0; i + 5 <= n; i++)
        if (memcmp(head + i, "%PDF-", 5) == 0)
            return true;
    return false;
}

PdfFile pdf_open(const char *path, int *pages, PageError *error)
{
    *pages = 0;
    if (!renderer().open) {
        *error = PAGE_FAILED;
        return nullptr;
    }
    return PdfFile(renderer().open(path, pages, error));
}

Pix *pdf_page_read(PdfDocument *pdf, int index, int dpi, PageError *error)
{
    if (!renderer().read) {
        *error = PAGE_FAILED;
        return nullptr;
    }
    return renderer().read(pdf, index, dpi, error);
}
