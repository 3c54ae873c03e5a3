/* The entry program compiled into the tests, its main renamed so that the
 * test runner keeps its own. */
#define main lumaocr_main
#include "../lumaocr.cpp"
