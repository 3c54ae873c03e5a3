/*
 * pdf_render.cpp - the module that renders PDF pages with Poppler (the
 * shared object lumaocr-pdf.so, which pdf.cpp loads the first time a PDF
 * is read): each page of a PDF rendered into an 8-bit grey image, read
 * from then on like a scanned page.
 *
 *   lumaocr_pdf_open        an open PDF and its page count
 *   lumaocr_pdf_close       the PDF closed
 *   lumaocr_pdf_page_read   one page rendered at a resolution
 *
 * Notes
 *  1. Every page is rendered, text and all: a PDF that already holds
 *     text is read from its pictures like any scan, its text layer is
 *     not looked at.
 *  2. The page count and each page's size at the resolution asked for are
 *     checked before anything is rendered: a page that would come out
 *     larger than PAGE_MAX_SIDE a side or PAGE_MAX_PIXELS in all is
 *     refused as an image whose header promises that much is.
 *  3. Pages are rendered in grey (a scan is read in grey anyway; colour
 *     would take four times the memory) with anti-aliasing, so that text
 *     drawn by the PDF comes out with the soft edges of a scan.
 *  4. Opening a page and rendering it hold one lock for the whole
 *     process: the reader may read several pages on several threads, and
 *     Poppler is not promised to be safe on two at once.  Rendering takes
 *     a small part of the time reading the page takes, so the lock costs
 *     little (bench/read_pdf measures two jobs against one).
 *  5. The module holds Poppler and the libraries it needs (a dozen, about
 *     10 ms of a process's start): a run that reads no PDF never loads
 *     them.  It uses nothing of the program but Leptonica.
 */
#include "read.h"

#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <mutex>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

struct PdfDocument {
    std::unique_ptr<poppler::document> document;
};


namespace {

/* Poppler's complaints about damaged files stay quiet: a file that cannot
 * be read gets the caller's one line instead. */
void quiet(const std::string &, void *) {}

std::mutex &render_lock()
{
    static std::mutex lock;
    return lock;
}

}  // namespace

/*
 * lumaocr_pdf_open(path, pages, error)
 *
 * path: a file that pdf_is found to be a PDF.  Returns the open document
 * (lumaocr_pdf_close closes it) with its page count in *pages; null with *error PAGE_CANNOT_OPEN (errno
 * says why), PAGE_LOCKED (a password is needed to open it) or
 * PAGE_NOT_AN_IMAGE (damaged, no page, or more than PDF_MAX_PAGES).
 */
extern "C" PdfDocument *lumaocr_pdf_open(const char *path, int *pages, PageError *error)
{
    *pages = 0;
    poppler::set_debug_error_function(quiet, nullptr);
    FILE *f = fopen(path, "rb");
    if (!f) {
        *error = PAGE_CANNOT_OPEN;
        return nullptr;
    }
    fclose(f);
    std::unique_ptr<PdfDocument> pdf(new PdfDocument);
    pdf->document.reset(poppler::document::load_from_file(path));
    if (!pdf->document) {
        *error = PAGE_NOT_AN_IMAGE;
        return nullptr;
    }
    if (pdf->document->is_locked()) {
        *error = PAGE_LOCKED;
        return nullptr;
    }
    int count = pdf->document->pages();
    if (count < 1 || count > PDF_MAX_PAGES) {
        *error = PAGE_NOT_AN_IMAGE;
        return nullptr;
    }
    *pages = count;
    *error = PAGE_OK;
    return pdf.release();
}

extern "C" void lumaocr_pdf_close(PdfDocument *pdf) { delete pdf; }

/*
 * lumaocr_pdf_page_read(pdf, index, dpi, error)
 *
 * pdf: an open document; index: its page from 0; dpi: the resolution to
 * render at (pixels an inch).  Returns the page as 8-bit grey (Leptonica
 * owns it; pixDestroy it), its resolution set to dpi; null with *error
 * PAGE_TOO_LARGE (note 2) or PAGE_FAILED (no such page, nothing rendered).
 */
extern "C" Pix *lumaocr_pdf_page_read(PdfDocument *pdf, int index, int dpi, PageError *error)
{
    *error = PAGE_FAILED;
    if (!pdf || !pdf->document || dpi < 1)
        return nullptr;
    poppler::image image;
    {
        std::lock_guard<std::mutex> hold(render_lock());
        if (index < 0 || index >= pdf->document->pages())
            return nullptr;

        /* The size it would have, before anything is drawn. */
        std::unique_ptr<poppler::page> page(pdf->document->create_page(index));
        if (!page)
            return nullptr;
        poppler::rectf box = page->page_rect();
        double width = fabs(box.width()) * dpi / 72.0, height = fabs(box.height()) * dpi / 72.0;
        if (!(width <= PAGE_MAX_SIDE && height <= PAGE_MAX_SIDE &&
              width * height <= PAGE_MAX_PIXELS)) {
            *error = PAGE_TOO_LARGE;
            return nullptr;
        }
        if (width < 1 || height < 1)
            return nullptr;

        /* Rendered in grey. */
        poppler::page_renderer renderer;
        renderer.set_render_hints(poppler::page_renderer::antialiasing |
                                  poppler::page_renderer::text_antialiasing);
        renderer.set_image_format(poppler::image::format_gray8);
        image = renderer.render_page(page.get(), dpi, dpi);
    }

    /* Copied row by row into a Leptonica image. */
    if (!image.is_valid() || image.format() != poppler::image::format_gray8 ||
        image.width() < 1 || image.height() < 1)
        return nullptr;
    int w = image.width(), h = image.height();
    Pix *pix = pixCreate(w, h, 8);
    if (!pix)
        return nullptr;
    pixSetResolution(pix, dpi, dpi);
    const char *rows = image.const_data();
    for (int y = 0; y < h; y++) {
        const unsigned char *from = (const unsigned char *)rows + (size_t)y * image.bytes_per_row();
        l_uint32 *to = pixGetData(pix) + (size_t)y * pixGetWpl(pix);
        for (int x = 0; x < w; x++)
            SET_DATA_BYTE(to, x, from[x]);
    }
    *error = PAGE_OK;
    return pix;
}
