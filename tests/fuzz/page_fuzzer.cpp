/*
 * page_fuzzer - libFuzzer target over the page path of a recognition run.
 *
 * Each input is taken as a TIFF file and goes through the page path as
 * lumaocr's main runs it: tiffinfo and tiffcheck (the header, at
 * start-up), then the page analysis stage, analyse_page (run/page.cpp):
 * the header again, readtif (the strips), bit2arr2 or byte2arr2 and
 * normarr (ink and paper), the quarter turn for vertical text, segment
 * (raw_col twice, clearedge) and parse into a glyph set of one slot a
 * cell.  The low bit of the input's last byte chooses the style (1
 * horizontal, 2 vertical): in a TIFF file that byte is part of the next
 * directory's offset, which the reader never looks at.
 *
 * Notes:
 *  1. fail() is replaced here: this object defines it, so the library's
 *     fail.o is never pulled out of the archive.  Instead of exit(-1),
 *     which libFuzzer would report as a crash, it jumps back into the
 *     harness, and the input counts as rejected.
 *  2. Why the jump is sound.  The routines on the page path are plain
 *     procedural code whose frames hold no objects with destructors, so
 *     leaving them by longjmp skips no destructor.  What they hold when
 *     they fail is released here: every stream opened while an input runs
 *     is recorded (fopen and fclose are wrapped at link time,
 *     -Wl,--wrap=fopen,--wrap=fclose) and closed after the jump; every
 *     block of the run is recorded in a static Page as soon as it is
 *     allocated (analyse_page does so) and released whatever happened.  Their own work areas (raw_col's profiles, smooth's
 *     transform, parse's cell buffer, readtif's strip tables) are held only
 *     around calls that fail when memory runs out, which the page cap
 *     below rules out, so leak detection stays on.  The record is static,
 *     not local, because locals changed after setjmp are indeterminate
 *     after the jump.  No routine keeps state between calls, so the next
 *     input starts clean.
 *  3. A page over MAX_PIXELS is not read: tiffcheck admits sides up to
 *     16384, and a fuzzer must not spend seconds on one input.
 *  4. The input is handed to the readers by path, as lumaocr does, through
 *     a memory file (/proc/self/fd/N), so nothing touches the disk.
 */
#include <setjmp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "run.h"
#include "scan.h"

namespace {

const long long MAX_PIXELS = 4 << 20;

jmp_buf escape;
bool running = false;            /* an input is being analysed */
std::vector<FILE *> open_streams;  /* streams opened while running */

/* Every block of one page analysis, released after each input. */
Page run;

/* The page path of lumaocr's main, on the file at path. */
void analyse(const char *path, int style)
{
    int rows = 0, cols = 0, bits = 1;
    tiffinfo(path, &rows, &cols, &bits);
    tiffcheck(path, rows, cols, bits);
    if ((long long)rows * cols > MAX_PIXELS)
        return;
    analyse_page(path, style, &run);
}

/* The input as a file for the readers: a memory file written anew for
 * each input, named by its /proc path. */
const char *store_input(const uint8_t *data, size_t size)
{
    static int fd = -1;
    static std::string path;
    if (fd < 0) {
        fd = memfd_create("lumaocr-fuzz-page", 0);
        if (fd < 0)
            abort();
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != (ssize_t)size)
        abort();
    return path.c_str();
}

}  // namespace

extern "C" FILE *__real_fopen(const char *path, const char *mode);
extern "C" int __real_fclose(FILE *stream);

extern "C" FILE *__wrap_fopen(const char *path, const char *mode)
{
    FILE *stream = __real_fopen(path, mode);
    if (stream && running)
        open_streams.push_back(stream);
    return stream;
}

extern "C" int __wrap_fclose(FILE *stream)
{
    std::erase(open_streams, stream);
    return __real_fclose(stream);
}

/* The library's way to give up, turned into a jump back to the harness. */
void fail(const char *format, ...)
{
    (void)format;
    if (!running)
        abort();
    longjmp(escape, 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = store_input(data, size);
    int style = size > 0 && (data[size - 1] & 1) ? 2 : 1;
    if (setjmp(escape) == 0) {
        running = true;
        analyse(path, style);
    }
    running = false;
    while (!open_streams.empty())
        __wrap_fclose(open_streams.back());
    release_page(&run);
    return 0;
}
