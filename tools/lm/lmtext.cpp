/*
 * lmtext.cpp - decode_utf8, read_lines: the language model's text files.
 */
#include "lmtext.h"

#include <fstream>
#include <sstream>

std::u32string decode_utf8(const std::string &text)
{
    std::u32string out;
    out.reserve(text.size());
    size_t i = 0, n = text.size();
    while (i < n) {
        unsigned char b = (unsigned char)text[i];
        // The lead byte's high bits tell how many continuation bytes follow: E4 B8 AD has two and
        // gives U+4E2D.
        int more = b < 0x80 ? 0 : (b >> 5) == 6 ? 1 : (b >> 4) == 14 ? 2 : (b >> 3) == 30 ? 3 : -1;
        char32_t c = more == 0 ? b : more == 1 ? b & 0x1F : more == 2 ? b & 0x0F : b & 0x07;
        bool ok = more >= 0 && i + more < n;
        for (int k = 1; ok && k <= more; k++) {
            unsigned char t = (unsigned char)text[i + k];
            ok = (t >> 6) == 2;
            c = c << 6 | (t & 0x3F);
        }
        if (ok) {
            out += c;
            i += more + 1;
        } else {
            // Skipping a single byte keeps a good character after a broken sequence: E4 B8 41
            // gives U+FFFD twice, then 'A'.
            out += U'\uFFFD';
            i++;
        }
    }
    return out;
}

// Appends to lines without clearing it; a blank line stays as an empty entry.
bool read_lines(const std::string &path, std::vector<std::u32string> &lines)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(decode_utf8(line));
    }
    // Reaching the end also sets failbit, so badbit alone marks a read error.
    return !in.bad();
}
