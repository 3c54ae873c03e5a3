/*
 * fail - the one way the library and the program give up.
 *
 *   fail(format, ...)
 *
 * Prints the message (printf format, usually ending in a line feed) on
 * standard output and ends the process with status -1.  Nothing is released
 * or closed first; exit() flushes standard output, so the message is never
 * lost behind buffered progress lines.
 *
 * Notes:
 *  1. In a build with AddressSanitizer its leak check stays off for a run
 *     that ends here: such a run holds its blocks on purpose, and the
 *     compiler need not keep the caller's pointers to them anywhere once a
 *     call that never returns is made, so the check would report them at
 *     random.  Completed runs are still checked.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "scan.h"

#if defined(__SANITIZE_ADDRESS__)
static int failing = 0;

/* Asked by the sanitizer's leak check at exit: nonzero turns it off. */
extern "C" int __lsan_is_turned_off(void)
{
    return failing;
}
#endif

void fail(const char *format, ...)
{
    va_list args;

    va_start(args, format);
    vprintf(format, args);
    va_end(args);
#if defined(__SANITIZE_ADDRESS__)
    failing = 1;
#endif
    exit(-1);
}
