/* The entry program's own routines, compiled into the tests from
 * lumaocr.cpp (tests/entry.cpp) with its main renamed lumaocr_main. */
#ifndef LUMAOCR_TEST_ENTRY_H
#define LUMAOCR_TEST_ENTRY_H

#include "../lumaocr.h"

int lumaocr_main(int argc, char **argv);

#endif
