/*
 * writers.cpp - the delivered files: the symbol font luma24.symb with its
 * GB table luma24.gb1, the character table luma24.gb2, and the raw font
 * of each typeface, each written whole under a temporary name; see
 * main.cpp for their layout and fontdata.h.
 */
#include <string.h>

#include <algorithm>

#include "fontdata.h"

// Builds each delivered file whole in memory and writes it only once its last record is there. One
// routine renders the symbols slot by slot, appending the glyph and its code in the same pass so
// that record k of the font and entry k of the GB table match; the other renders the raw font of
// one typeface in GB order. Both go through one shared Work: a rendered glyph stays in it only
// until the next rendering, so it has to be packed straight away.
typedef std::vector<unsigned char> Bytes;

static void append_rows(Bytes &out, unsigned char **glyph)
{
    unsigned char record[RECORD_BYTES];
    arr2pix(glyph, GLYPH_SIZE, GLYPH_SIZE, record);
    out.insert(out.end(), record, record + RECORD_BYTES);
}

/* Raw font records hold a glyph column by column: setup unpacks group g
 * as row g and then transposes. */
static void append_columns(Bytes &out, Work &work)
{
    // Ink at row 2, column 5 goes to turned[5][2]. The turned copy is separate, so work.glyph
    // itself stays upright.
    for (int r = 0; r < GLYPH_SIZE; r++)
        for (int c = 0; c < GLYPH_SIZE; c++)
            work.turned[c][r] = work.glyph[r][c];
    unsigned char record[RECORD_BYTES];
    arr2pix(work.turned, GLYPH_SIZE, GLYPH_SIZE, record);
    out.insert(out.end(), record, record + RECORD_BYTES);
}

// High byte first whatever the host's byte order: 0xA3BA is stored as A3, BA.
static void append_code(Bytes &out, int code)
{
    out.push_back((unsigned char)(code >> 8));
    out.push_back((unsigned char)(code & 0xFF));
}

// The temporary file lies in the same directory as the target, so the rename stays within one file
// system and a failed write leaves an earlier file of that name as it was.
static void write_bytes(const std::string &dir, const char *name, const Bytes &bytes)
{
    std::string path = dir + "/" + name;
    std::string temporary = path + ".tmp";
    FILE *out = fopen(temporary.c_str(), "wb");
    if (out == NULL)
        fail("lumaocr-fontdata: cannot create %s\n", temporary.c_str());
    bool written = fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // fclose comes first in the test so that the file is closed after a short write too; it also
    // flushes the buffer, so a full disk may show only here.
    if (fclose(out) != 0 || !written)
        fail("lumaocr-fontdata: cannot write %s\n", temporary.c_str());
    if (rename(temporary.c_str(), path.c_str()) != 0)
        fail("lumaocr-fontdata: cannot rename %s to %s\n", temporary.c_str(), path.c_str());
}

/* Glyphs per source face, for the summary line. */
struct Tally {
    // Indexed like the faces opened from the typeface's fonts: 0 is the preferred font, higher
    // indices are fallbacks.
    std::vector<int> from;
    int blank = 0;
    explicit Tally(size_t faces) : from(faces) {}
    /* Count a glyph from face (-1: blank); true when it has ink. */
    bool add(int face)
    {
        if (face < 0)
            blank++;
        else
            from[face]++;
        return face >= 0;
    }
};

static void print_tally(const char *label, const char *file, const std::vector<GlyphFont> &faces,
                        const Tally &tally, const Render &how)
{
    printf("%-9s %-12s", label, file);
    for (size_t f = 0; f < faces.size(); f++) {
        const char *base = strrchr(faces[f].path.c_str(), '/');
        printf("%s %d from %s (%s%s)", f ? "," : "", tally.from[f], faces[f].family.c_str(),
               base ? base + 1 : faces[f].path.c_str(), f ? ", fallback" : "");
    }
    printf(", %d blank; em", tally.blank);
    for (size_t i = 0; i < how.ems.size(); i++)
        printf("%s%d", i ? "," : " ", how.ems[i]);
    printf(" px at %d x %d positions\n", how.phases, how.phases);
}



/* The 281 symbol codes in slot order. */
static std::vector<int> symbol_order(const std::vector<char32_t> &gb)
{
    std::vector<int> order(SYMBOLS, 0);
    std::vector<bool> placed(SYMBOLS, false);
    // Codes with a reserved slot, which the scan of rows 1 to 3 must pass over. Repeats do no
    // harm, as only presence is tested: 0xA1A3 fills five small slots. A small mark without a slot
    // there, such as 0xA1FA, is not in the list and gets an ordinary slot.
    std::vector<int> fixed = {0xA1A1, TALL_MARK};
    for (const SmallGlyph &g : SMALL_GLYPHS)
        fixed.push_back(g.code);
    order[0] = 0xA1A1;
    placed[0] = true;
    for (int s = 0; s < SMALL_SLOTS; s++) {
        order[1 + s] = SMALL_GLYPHS[s].code;
        placed[1 + s] = true;
    }
    // The colon is also the last of SMALL_GLYPHS, so its code stands in two slots, here and at 16.
    order[TALL_CODE] = TALL_MARK;
    placed[TALL_CODE] = true;

    int slot = 0;
    for (int row = 1; row <= 3; row++)
        for (int col = 1; col <= 94; col++) {
            int code = gb_code(row, col);
            if (unicode_of(gb, code) == 0
                || std::find(fixed.begin(), fixed.end(), code) != fixed.end())
                continue;
            // slot only moves forward, so the remaining symbols fill the free slots in ascending
            // code order, stepping over the reserved ones.
            while (slot < SYMBOLS && placed[slot])
                slot++;
            if (slot == SYMBOLS)
                fail("lumaocr-fontdata: more symbols than slots\n");
            order[slot] = code;
            placed[slot] = true;
        }
    /* Slots left over repeat the ideographic space: a blank glyph has too
     * little ink ever to be compared, so they can never take a cell. */
    for (int s = 0; s < SYMBOLS; s++)
        if (!placed[s])
            order[s] = 0xA1A1;
    return order;
}


void write_symbols(const std::string &dir, const std::vector<char32_t> &gb,
                          const std::vector<Typeface> &typefaces, const Render &threshold,
                          Work &work)
{
    const Typeface &song = typeface_named(typefaces, "song");
    Render how = typeface_render(song, threshold);
    std::vector<GlyphFont> faces = open_faces(song.fonts, how.size);
    std::vector<int> order = symbol_order(gb);
    Bytes symb, gb1, gb2;
    Tally tally(faces.size());
    for (int k = 0; k < SYMBOLS; k++) {
        int code = order[k];
        std::vector<char32_t> forms = equivalents(unicode_of(gb, code));
        if (k >= 1 && k <= SMALL_SLOTS) {
            /* The small slots hold the glyphs chosen by measure_small. */
            const SmallGlyph &small = SMALL_GLYPHS[k - 1];
            // Each small glyph has its own typeface and pixel size, so its faces are opened for
            // this one slot and closed again; the song faces stay open for the other slots.
            std::vector<GlyphFont> own = open_faces(typeface_named(typefaces, small.typeface).fonts,
                                               small.size);
            // A missing glyph is fatal here, whereas an ordinary slot is merely counted as blank.
            // Small slots stay out of the tally, which therefore adds up to SYMBOLS - SMALL_SLOTS.
            if (reference_glyph(own, forms, small_render(small), work) < 0)
                fail("lumaocr-fontdata: the %s typeface has no glyph for small slot %d\n",
                     small.typeface, k);
            close_faces(own);
        } else {
            tally.add(reference_glyph(faces, forms, how, work));
        }
        append_rows(symb, work.glyph);
        append_code(gb1, code);
    }
    // This table depends on no font: entry 0 is 0xB0A1, entry 94 is 0xB1A1.
    for (int i = 0; i < CHARACTERS; i++)
        append_code(gb2, character_code(i));
    write_bytes(dir, "luma24.symb", symb);
    write_bytes(dir, "luma24.gb1", gb1);
    write_bytes(dir, "luma24.gb2", gb2);
    print_tally("symbols", "luma24.symb", faces, tally, how);
    printf("%-9s %-12s %d small-slot glyphs from their own typefaces\n", "", "", SMALL_SLOTS);
    close_faces(faces);
}

void write_typeface(const std::string &dir, const Typeface &typeface,
                           const std::vector<char32_t> &gb, const Traditional &traditional,
                           const Render &threshold, Work &work)
{
    Render how = typeface_render(typeface, threshold);
    std::vector<GlyphFont> faces = open_faces(typeface.fonts, how.size);
    Bytes raw;
    Tally tally(faces.size());
    for (int k = 0; k < RAW_RECORDS; k++) {
        // The character block starts over at index 0: k = LEADING_RECORDS gives 0xB0A1.
        int code = k < LEADING_RECORDS ? leading_code(k) : character_code(k - LEADING_RECORDS);
        char32_t u = unicode_of(gb, code);
        std::vector<char32_t> forms = equivalents(u);
        // The traditional forms replace the character's own code point instead of joining it. The
        // leading block keeps its marks, and an undefined position keeps its empty list.
        if (typeface.traditional && k >= LEADING_RECORDS && u != 0)
            forms = traditional.forms(u);
        // The edge step works on the glyph in work, so it has to run before the record is packed;
        // blank glyphs skip it.
        if (tally.add(reference_glyph(faces, forms, how, work)))
            keep_edges(work);
        // Blank glyphs get a record too, which keeps record k at offset k * RECORD_BYTES.
        append_columns(raw, work);
    }
    write_bytes(dir, typeface.raw_file, raw);
    print_tally(typeface.name, typeface.raw_file, faces, tally, how);
    close_faces(faces);
}
