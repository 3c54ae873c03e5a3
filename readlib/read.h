/*
 * read.h - the map of the second recogniser's library, stage by stage.
 *
 * Data flows one way: page -> layout -> cuts -> classify -> search ->
 * output.  Each stage takes plain data from the one before and returns
 * plain data; a model is loaded once and passed in.  No global state.
 */
#ifndef LUMAOCR_READ_H
#define LUMAOCR_READ_H

#endif
