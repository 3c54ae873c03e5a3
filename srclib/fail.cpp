/*
 * fail - the one way the library and the program give up.
 *
 *   fail(format, ...)
 *
 * Prints the message (printf format, usually ending in a line feed) on
 * standard output and ends the process with status -1.  Nothing is released
 * or closed first; exit() flushes standard output, so the message is never
 * lost behind buffered progress lines.
 */
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "scan.h"

void fail(const char *format, ...)
{
    va_list args;

    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    exit(-1);
}
