/*
 * tables.cpp - GB 2312 codes and the code points they stand for (iconv),
 * the marks that have more than one code point, and the traditional forms
 * of characters (OpenCC); see fontdata.h.
 */
#include <iconv.h>
#include <string.h>

#include <algorithm>

#include "fontdata.h"
#include "text.h"

/* A GB 2312 code with the high bits set: row byte << 8 | column byte. */
int gb_code(int row, int col) { return (0xA0 + row) << 8 | (0xA0 + col); }

/* Code of raw record k of the leading block: rows 1 to 9, 94 a row. */
int leading_code(int k) { return gb_code(1 + k / 94, 1 + k % 94); }

/* Code of gb2 entry i: positions from 0xB0A1 (row 16), 94 a row. */
int character_code(int i) { return gb_code(16 + i / 94, 1 + i % 94); }

/* The Unicode code point of a GB 2312 code, 0 for an undefined position. */
static char32_t gb_to_unicode(iconv_t cd, int code)
{
    char in[2] = {(char)(code >> 8), (char)(code & 0xFF)};
    unsigned char out[8];
    char *inp = in, *outp = (char *)out;
    size_t inleft = 2, outleft = sizeof out;
    iconv(cd, NULL, NULL, NULL, NULL);
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == (size_t)-1 || outleft != 4)
        return 0;
    return (char32_t)(out[0] | out[1] << 8 | out[2] << 16 | (char32_t)out[3] << 24);
}

/* Code point of every GB position of rows 1 ... 87, indexed by
 * (row - 1) * 94 + (col - 1); 0 where the position is undefined. */
std::vector<char32_t> gb_table()
{
    iconv_t cd = iconv_open("UTF-32LE", "GB2312");
    if (cd == (iconv_t)-1)
        fail("lumaocr-fontdata: iconv has no GB2312 conversion\n");
    std::vector<char32_t> table(87 * 94);
    for (int row = 1; row <= 87; row++)
        for (int col = 1; col <= 94; col++)
            table[(row - 1) * 94 + col - 1] = gb_to_unicode(cd, gb_code(row, col));
    iconv_close(cd);
    return table;
}

char32_t unicode_of(const std::vector<char32_t> &table, int code)
{
    int row = (code >> 8) - 0xA0, col = (code & 0xFF) - 0xA0;
    if (row < 1 || row > 87 || col < 1 || col > 94)
        return 0;
    return table[(row - 1) * 94 + col - 1];
}

std::string utf8(char32_t u)
{
    std::string s;
    append_utf8(s, u);
    return s;
}

/* Decode UTF-8 text; a malformed byte becomes U+FFFD. */
std::vector<char32_t> decode_utf8(const std::string &s)
{
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        unsigned char b = (unsigned char)s[i];
        int extra = b < 0x80 ? 0 : b >> 5 == 6 ? 1 : b >> 4 == 14 ? 2 : b >> 3 == 30 ? 3 : -1;
        char32_t u = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
        bool ok = extra >= 0 && i + extra < s.size();
        for (int k = 1; ok && k <= extra; k++) {
            unsigned char c = (unsigned char)s[i + k];
            ok = (c & 0xC0) == 0x80;
            u = u << 6 | (c & 0x3F);
        }
        out.push_back(ok ? u : 0xFFFD);
        i += ok ? extra + 1 : 1;
    }
    return out;
}


/*
 * Code points that stand for the same mark: a font that lacks the one
 * GB 2312 maps to often has the other (GB 0xA1A4 maps to U+30FB, 0xA1AA to
 * U+2015, 0xA1AB to U+FF5E, 0xA1AC to U+2016, 0xA1E9 and 0xA1EA to U+FFE0
 * and U+FFE1).
 */
std::vector<char32_t> equivalents(char32_t u)
{
    if (u == 0)
        return {};
    static const char32_t pairs[][2] = {
        {0x30FB, 0x00B7}, {0x30FB, 0x2027}, {0x2015, 0x2014}, {0x2014, 0x2015},
        {0xFF5E, 0x301C}, {0xFF5E, 0x007E}, {0x2016, 0x2225}, {0x2225, 0x2016},
        {0xFFE0, 0x00A2}, {0xFFE1, 0x00A3}, {0xFFE3, 0x00AF}, {0x00B7, 0x30FB},
    };
    std::vector<char32_t> out = {u};
    for (const auto &p : pairs)
        if (p[0] == u)
            out.push_back(p[1]);
    return out;
}
