/*
 * allocate - a zeroed block of bytes for the run's flat buffers.
 *
 *   allocate(bytes)
 *
 * Returns a block of bytes zeroed bytes (at least one, so a null pointer
 * always means failure), to be released with free.  A failed allocation
 * prints "Not enough memory, exit" and ends the process with status -1.
 */
#include <stdlib.h>

#include "scan.h"

void *allocate(size_t bytes)
{
    void *block = calloc(bytes > 0 ? bytes : 1, 1);
    if (!block)
        fail("Not enough memory, exit\n");
    return block;
}
