/*
 * text.h - the text the page renderer writes as truth and the scorer
 * compares: files read whole, UTF-8 written, and the one rule of which
 * characters are no text at all.
 *
 * lumaocr-render drops those characters from the stream it sets on the
 * page (so they are never in its truth), and lumaocr-score drops them from
 * both texts it compares, so that a reader is neither blamed nor credited
 * for them.
 */
#ifndef LUMAOCR_TEXT_H
#define LUMAOCR_TEXT_H

#include <string>

/* The whole file at path into *bytes; false when it cannot be read. */
bool read_file(const std::string &path, std::string *bytes);

/* Code point c as UTF-8 at the end of out. */
void append_utf8(std::string &out, char32_t c);

/*
 * Characters that print nothing and never take a cell: blanks, line and
 * paragraph ends, control characters (C0, DEL and C1), the ideographic
 * space, the zero-width space and the byte-order mark.
 *
 * Notes
 *  1. The zero-width space (U+200B) marks where a line may break in text
 *     without spaces, as Chinese text is; it shows no ink, so a page never
 *     shows it and no reader can be asked to read it.
 */
bool no_text(char32_t c);

#endif
