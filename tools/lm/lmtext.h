/*
 * lmtext.h - the language model's text as its builder, its benchmark and
 * its tests read it: UTF-8 files of one unit a line.
 */
#ifndef LUMAOCR_LMTEXT_H
#define LUMAOCR_LMTEXT_H

#include <string>
#include <vector>

/* The code points of UTF-8 text; a malformed byte becomes U+FFFD. */
std::u32string decode_utf8(const std::string &text);

/* The lines of a UTF-8 file, decoded, without their line ends; false
 * when the file cannot be read. */
bool read_lines(const std::string &path, std::vector<std::u32string> &lines);

#endif
