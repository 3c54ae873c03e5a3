/*
 * samples.cpp - the typefaces, the classes and the degraded glyphs the
 * classifier is trained and measured on.  See samples.h.
 */
#include "samples.h"

#include <iconv.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <opencc.h>

#include <algorithm>

/*
 * Every Chinese and Japanese face that the packages of install-deps.sh
 * put on the machine, each design once (IPA and IPAex, KaitiM GB and
 * KaitiM Big5, the TW and HK faces of UKai and UMing draw alike; the
 * second of each is left out).  The five faces lumaocr's references are
 * drawn from are trained on.  Held out, never seen in training:
 *   Droid Sans Fallback  a sans (and WenQuanYi Micro Hei, drawn from it,
 *                        is left out of training as well);
 *   HanaMinA             a Ming face of the Japanese kind;
 *   cwTeX Kai            a kai face (2 of the 3 trained kai faces are
 *                        AR PL's).
 * They stand for the typefaces users print in and the model has not seen.
 */
const TrainFont TRAIN_FONTS[] = {
    {"kaiti-gb", "/usr/share/fonts/truetype/arphic-gkai00mp/gkai00mp.ttf", 0, "fonts-arphic-gkai00mp", false},
    {"cwtex-fangsong", "/usr/share/fonts/truetype/cwtex/cwfs.ttf", 0, "fonts-cwtex-fs", false},
    {"sungti-gb", "/usr/share/fonts/truetype/arphic-gbsn00lp/gbsn00lp.ttf", 0, "fonts-arphic-gbsn00lp", false},
    {"zenhei", "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc", 0, "fonts-wqy-zenhei", false},
    {"mingti-big5", "/usr/share/fonts/truetype/arphic-bsmi00lp/bsmi00lp.ttf", 0, "fonts-arphic-bsmi00lp", false},
    {"ukai", "/usr/share/fonts/truetype/arphic/ukai.ttc", 0, "fonts-arphic-ukai", false},
    {"uming", "/usr/share/fonts/truetype/arphic/uming.ttc", 0, "fonts-arphic-uming", false},
    {"babelstone", "/usr/share/fonts/truetype/babelstone/BabelStoneHan.ttf", 0, "fonts-babelstone-han", false},
    {"cwtex-heibold", "/usr/share/fonts/truetype/cwtex/cwheib.ttf", 0, "fonts-cwtex-heib", false},
    {"cwtex-ming", "/usr/share/fonts/truetype/cwtex/cwming.ttf", 0, "fonts-cwtex-ming", false},
    {"cwtex-yen", "/usr/share/fonts/truetype/cwtex/cwyen.ttf", 0, "fonts-cwtex-yen", false},
    {"ipaex-gothic", "/usr/share/fonts/opentype/ipaexfont-gothic/ipaexg.ttf", 0, "fonts-ipaexfont-gothic", false},
    {"ipaex-mincho", "/usr/share/fonts/opentype/ipaexfont-mincho/ipaexm.ttf", 0, "fonts-ipaexfont-mincho", false},
    {"droid-sans", "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf", 0, "fonts-droid-fallback", true},
    {"hanamin", "/usr/share/fonts/truetype/hanazono/HanaMinA.ttf", 0, "fonts-hanazono", true},
    {"cwtex-kai", "/usr/share/fonts/truetype/cwtex/cwkai.ttf", 0, "fonts-cwtex-kai", true},
};

int train_font_count() { return (int)(sizeof TRAIN_FONTS / sizeof TRAIN_FONTS[0]); }

std::string utf8_of(char32_t u) { return utf8(std::u32string(1, u)); }

char32_t opencc_one(opencc_t converter, char32_t u)
{
    std::string in = utf8_of(u);
    char *out = opencc_convert_utf8(converter, in.c_str(), in.size());
    if (out == nullptr)
        return u;
    std::string s = out;
    opencc_convert_utf8_free(out);
    unsigned char b = s.empty() ? 0 : (unsigned char)s[0];
    size_t length = b < 0x80 ? 1 : b >> 5 == 6 ? 2 : b >> 4 == 14 ? 3 : 4;
    if (s.size() != length || length == 1)
        return u;
    char32_t v = length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < length; k++)
        v = v << 6 | ((unsigned char)s[k] & 0x3F);
    return v;
}

namespace {

[[noreturn]] void die(const std::string &why)
{
    fprintf(stderr, "%s\n", why.c_str());
    exit(255);
}

/* The code point of a GB 2312 code (row and column 1 ... 94), 0 where the
 * position holds nothing. */
char32_t gb_char(iconv_t cd, int row, int col)
{
    char in[2] = {(char)(0xA0 + row), (char)(0xA0 + col)};
    unsigned char out[8];
    char *inp = in, *outp = (char *)out;
    size_t inleft = 2, outleft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &inp, &inleft, &outp, &outleft) == (size_t)-1 || outleft != 4)
        return 0;
    return (char32_t)(out[0] | out[1] << 8 | out[2] << 16 | (char32_t)out[3] << 24);
}

/* splitmix64: a step of a counter-based generator. */
uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

/* A small generator of uniform numbers from a seed. */
struct Random {
    uint64_t state;
    uint64_t next() { return state = mix(state); }
    double uniform() { return (double)(next() >> 11) * (1.0 / 9007199254740992.0); }
    int below(int n) { return (int)(uniform() * n); }
};

/* Coverage blurred by a Gaussian of sigma pixels, as floats 0 ... 255. */
std::vector<float> blurred(const std::vector<float> &in, int rows, int cols, double sigma)
{
    int reach = std::max(1, (int)ceil(2.5 * sigma));
    std::vector<float> kernel(2 * reach + 1);
    float total = 0;
    for (int k = -reach; k <= reach; k++)
        total += kernel[k + reach] = (float)exp(-k * k / (2 * sigma * sigma));
    for (float &k : kernel)
        k /= total;
    std::vector<float> across(in.size(), 0.0f), out(in.size(), 0.0f);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            for (int k = -reach; k <= reach; k++)
                if (c + k >= 0 && c + k < cols)
                    across[(size_t)r * cols + c] += kernel[k + reach] * in[(size_t)r * cols + c + k];
    for (int r = 0; r < rows; r++)
        for (int k = -reach; k <= reach; k++)
            if (r + k >= 0 && r + k < rows)
                for (int c = 0; c < cols; c++)
                    out[(size_t)r * cols + c] += kernel[k + reach] * across[(size_t)(r + k) * cols + c];
    return out;
}

}  // namespace

std::vector<Prototype> class_prototypes()
{
    iconv_t cd = iconv_open("UTF-32LE", "GB2312");
    if (cd == (iconv_t)-1)
        die("lumaocr-train: iconv has no GB2312 conversion");
    std::vector<Prototype> out;
    std::vector<char32_t> hanzi;
    for (int row = 1; row <= 87; row++)
        for (int col = 1; col <= 94; col++) {
            char32_t u = gb_char(cd, row, col);
            if (u == 0 || u == 0x3000)  /* nothing, or the ideographic space */
                continue;
            out.push_back({(uint32_t)u, u});
            if (row >= 16)
                hanzi.push_back(u);
        }
    iconv_close(cd);
    for (char32_t u = 0x21; u <= 0x7E; u++)
        out.push_back({(uint32_t)u, u});

    /* Traditional forms: the standard one, then the Taiwan one. */
    std::vector<char32_t> known;
    for (const Prototype &p : out)
        known.push_back(p.form);
    std::sort(known.begin(), known.end());
    const char *configs[] = {"s2t.json", "s2tw.json"};
    opencc_t converters[2];
    for (int i = 0; i < 2; i++) {
        converters[i] = opencc_open(configs[i]);
        if (converters[i] == (opencc_t)-1)
            die(std::string("lumaocr-train: cannot open OpenCC configuration ") + configs[i]);
    }
    std::vector<char32_t> added;
    for (char32_t u : hanzi)
        for (opencc_t converter : converters) {
            char32_t t = opencc_one(converter, u);
            if (t == u || std::binary_search(known.begin(), known.end(), t) ||
                std::find(added.begin(), added.end(), t) != added.end())
                continue;
            added.push_back(t);
            out.push_back({(uint32_t)u, t});
        }
    for (opencc_t converter : converters)
        opencc_close(converter);
    return out;
}

const char *condition_name(int condition)
{
    static const char *const names[CONDITIONS] = {"clean", "blurred", "speckled", "bold", "thin", "bleed",
                                                      "hairline"};
    return condition >= 0 && condition < CONDITIONS ? names[condition] : "?";
}

bool line_of(const GlyphFont &font, int em, LineRef *line)
{
    for (char32_t u : {U'国', U'國'}) {
        GlyphImage image;
        if (!glyph_has(font, u) || !glyph_render(font, u, em, 0, 0, &image) || image.rows == 0)
            continue;
        int top = image.rows, bottom = -1;
        for (int r = 0; r < image.rows; r++)
            for (int c = 0; c < image.cols; c++)
                if (image.coverage[(size_t)r * image.cols + c] >= 128) {
                    top = std::min(top, r);
                    bottom = std::max(bottom, r);
                }
        if (bottom < 0)
            continue;
        line->top = image.top - top;
        line->height = bottom - top + 1;
        return true;
    }
    return false;
}

/* How much thinner HAIRLINE draws the horizontals, in ems.  The trained
 * Ming faces' hairlines are 2.5 to 3.8 % of the em thick (一 of IPAex
 * Mincho, AR PL SungtiL GB, cwTeX Ming); lighter cuts and other foundries
 * go down to about 2 %, which at 16 px is a third of a pixel and is lost
 * in a 1-bit page wherever it falls across two rows. */
const double HAIRLINE_LOW = 0.006, HAIRLINE_HIGH = 0.014;

uint64_t seed_of(uint64_t a, uint64_t b, uint64_t c, uint64_t d)
{
    return mix(mix(mix(mix(a) ^ b) ^ c) ^ d);
}

/*
 * Notes
 *  1. The blur of BLURRED and BLEED grows with the em (a scan's blur is a
 *     fraction of a millimetre, more pixels at a larger em): sigma 0.35 +
 *     0.012 em pixels, 0.55 at 16 px, 1.1 at 64 px.
 *  2. BLURRED binarises at half coverage plus noise of +-12.5 % per pixel,
 *     which frays the edges and breaks thin strokes where the blur left
 *     them grey.  (Twice the blur and noise, or THIN at 208, leave 16 px
 *     glyphs of the Ming faces that a reader cannot make out either.)
 *  3. SPECKLED puts a speck on one pixel in 250 of the paper (2 x 2 from
 *     an em of 40) and takes one ink pixel in 40 away.
 *  4. HAIRLINE takes HAIRLINE_LOW to HAIRLINE_HIGH of the em off the
 *     thickness of the horizontals (note 4 of glyph_render).
 */
bool make_sample(const GlyphFont &font, char32_t u, int em, int condition, uint64_t seed,
                 const LineRef &line, Sample *sample)
{
    Random random{seed};
    int shift_x = random.below(64), shift_y = random.below(64);
    int thin_y = 0;
    if (condition == HAIRLINE)
        thin_y = (int)lround(64 * em * (HAIRLINE_LOW + (HAIRLINE_HIGH - HAIRLINE_LOW) * random.uniform()));
    GlyphImage image;
    if (!glyph_render(font, u, em, shift_x, shift_y, &image, thin_y) || image.rows == 0 ||
        image.cols == 0)
        return false;

    /* Coverage with a margin of paper for the blur and the specks. */
    const int margin = 3;
    int rows = image.rows + 2 * margin, cols = image.cols + 2 * margin;
    std::vector<float> cover((size_t)rows * cols, 0.0f);
    for (int r = 0; r < image.rows; r++)
        for (int c = 0; c < image.cols; c++)
            cover[(size_t)(r + margin) * cols + c + margin] = image.coverage[(size_t)r * image.cols + c];
    double sigma = 0.35 + 0.012 * em;
    if (condition == BLURRED || condition == BLEED)
        cover = blurred(cover, rows, cols, sigma);

    /* Binarise as the condition says. */
    int threshold = condition == BOLD ? 48 : condition == THIN ? 176 : condition == BLEED ? 80 : 128;
    sample->rows = rows;
    sample->cols = cols;
    sample->ink.assign((size_t)rows * cols, 0);
    int inked = 0;
    for (size_t i = 0; i < cover.size(); i++) {
        double t = threshold;
        if (condition == BLURRED)
            t += (random.uniform() - 0.5) * 64;
        if (cover[i] >= t) {
            sample->ink[i] = 255;
            inked++;
        }
    }
    if (condition == SPECKLED) {
        int speck = em >= 40 ? 2 : 1;
        for (int r = 0; r < rows; r++)
            for (int c = 0; c < cols; c++) {
                unsigned char &v = sample->ink[(size_t)r * cols + c];
                double x = random.uniform();
                if (v && x < 1.0 / 40) {
                    v = 0;
                    inked--;
                } else if (!v && x < 1.0 / 250) {
                    for (int dr = 0; dr < speck && r + dr < rows; dr++)
                        for (int dc = 0; dc < speck && c + dc < cols; dc++)
                            sample->ink[(size_t)(r + dr) * cols + c + dc] = 255;
                }
            }
    }
    if (inked <= 0)
        return false;

    /* The line: the reference hanzi's top is line.top above the baseline,
     * which lies image.top rows below the bitmap's top. */
    float baseline = (float)(margin + image.top);
    sample->line.top = baseline - (float)line.top;
    sample->line.em = (float)line.height;
    return true;
}
