/* TIFF page input: tiffinfo, fread_inv4, fread_inv2, readtif, tiffcheck. */
#include <gtest/gtest.h>

#include <stdio.h>

#include <random>
#include <string>
#include <vector>

#include "scan.h"
#include "support.h"
#include "tiffwrite.h"

namespace {

using Bytes = std::vector<unsigned char>;

// What tiffinfo reports, in the order rows, columns, bits; expected values in the tests must keep
// that order.
struct Geometry {
    int rows, cols, bits;
    bool operator==(const Geometry &) const = default;
};

// Lets a failed comparison print as "480 x 640 x 1".
std::ostream &operator<<(std::ostream &out, const Geometry &g)
{
    return out << g.rows << " x " << g.cols << " x " << g.bits;
}

// The standard fixes the sequence of mt19937, so a seed gives the same bytes everywhere; the cast
// keeps the low 8 bits of each number.
Bytes random_bytes(size_t n, unsigned seed)
{
    std::mt19937 gen(seed);
    Bytes bytes(n);
    for (unsigned char &b : bytes)
        b = (unsigned char)gen();
    return bytes;
}

/* A page of random pixel bytes, in one strip unless rows_per_strip says. */
TiffPage page_of(int rows, int cols, int bits, bool big_endian = true, int rows_per_strip = 0)
{
    TiffPage page;
    page.rows = rows;
    page.cols = cols;
    page.bits = bits;
    page.big_endian = big_endian;
    page.rows_per_strip = rows_per_strip;
    // Rows are padded to whole bytes: 5 rows of 20 one-bit pixels take 5 x 3 = 15 bytes. The seed
    // comes from the shape, so two pages of equal rows, columns and depth hold equal pixels.
    page.pixels = random_bytes((size_t)rows * tiff_row_bytes(cols, bits), (unsigned)(rows * 31 + cols));
    return page;
}

// Calls with the default name share one path, so a file has to be used before the next save
// replaces it; tests that need two files at once pass names. EXPECT_TRUE is used because
// ASSERT_TRUE cannot stand in a function that returns a value.
std::string save(const ScratchDir &dir, const Bytes &bytes, const std::string &name = "page.tif")
{
    std::string path = dir.file(name);
    EXPECT_TRUE(tiff_save(path, bytes));
    return path;
}

// The start values are ones no test page has, so a field that tiffinfo leaves alone shows up as
// -7.
Geometry info(const std::string &path, Geometry start = {-7, -7, -7})
{
    tiffinfo(path.c_str(), &start.rows, &start.cols, &start.bits);
    return start;
}

/* readtif into a buffer of size bytes first set to 0xEE. */
Bytes read_pixels(const std::string &path, size_t size)
{
    // The fill shows which bytes readtif wrote. readtif is given no size, so the buffer must hold
    // all strips the file lists.
    Bytes buffer(size, 0xEE);
    readtif(path.c_str(), buffer.data());
    return buffer;
}

/* The writer lays a page out as header (8 bytes), pixel strips, then the
 * offsets array and the lengths array when there are several strips. */
size_t offsets_array(const TiffPage &page) { return 8 + page.pixels.size(); }
// The lengths follow the offsets directly, at 2 bytes an entry for SHORT tables and 4 for LONG.
// For 3 LONG entries after 18 pixel bytes the offsets stand at 26 and the lengths at 38.
size_t lengths_array(const TiffPage &page, int strips)
{
    return offsets_array(page) + (size_t)strips * (page.short_strip_tables ? 2 : 4);
}

/* Start-up as the entry program does it: tiffinfo, then tiffcheck. */
Outcome start_up(const std::string &path)
{
    // A rejected file ends the process, hence the child. The variables are set first because
    // tiffinfo leaves those of absent tags alone: without BitsPerSample the page counts as 1 bit.
    return run_child([&] {
        int rows = 0, cols = 0, bits = 1;
        tiffinfo(path.c_str(), &rows, &cols, &bits);
        tiffcheck(path.c_str(), rows, cols, bits);
    });
}

}  // namespace

/* ---- tiffinfo and the byte readers -------------------------------------- */

TEST(Tiffinfo, ShortAndLongValuesInBothByteOrders)
{
    ScratchDir dir;
    for (bool big_endian : {true, false}) {
        TiffPage page;
        page.big_endian = big_endian;
        page.rows = 480;
        page.cols = 640;
        // An entry is tag, type, count, value; types 1, 3 and 4 are BYTE, SHORT and LONG. Here the
        // length is a LONG, while the page's other values keep the writer's types.
        page.extra = {{257, 4, 1, 480}};
        EXPECT_EQ(info(save(dir, tiff_encode(page))), (Geometry{480, 640, 1})) << big_endian;

        // A width of 70000 needs more than 16 bits, and 65535 is the largest SHORT, which would
        // come out as -1 if read as signed. Rows come first in the expected value although the
        // width has the lower tag.
        page.extra = {{256, 4, 1, 70000}, {257, 3, 1, 65535}, {258, 1, 1, 8}};
        EXPECT_EQ(info(save(dir, tiff_encode(page))), (Geometry{65535, 70000, 8})) << big_endian;
    }
}

TEST(Tiffinfo, ShortValueTakesTheWholeFieldOnlyInIIFiles)
{
    ScratchDir dir;
    for (bool big_endian : {true, false}) {
        TiffPage page;
        page.big_endian = big_endian;
        page.rows = 2;
        page.cols = 640;
        // Bytes 4 to 7 of the header give the directory's position in the file's own byte order.
        Bytes bytes = tiff_encode(page);
        /* ImageWidth is the first entry; its field is SHORT 640 then 0 0. */
        size_t directory = big_endian ? (size_t)bytes[4] << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7]
                                      : (size_t)bytes[7] << 24 | bytes[6] << 16 | bytes[5] << 8 | bytes[4];
        // Skips the 2-byte entry count, then tag (2), type (2) and count (4) of the first entry.
        size_t field = directory + 2 + 8;
        // Alters the third byte of the field, outside the SHORT itself. In an II file the four
        // bytes become 80 02 01 00, which read as one number give 640 + 65536; in an MM file the
        // SHORT is the first two bytes, 02 80, and stays 640.
        bytes[field + 2] = big_endian ? 0x12 : 0x01;
        int cols = info(save(dir, bytes)).cols;
        EXPECT_EQ(cols, big_endian ? 640 : 640 + 65536) << big_endian;
    }
}

TEST(Tiffinfo, AbsentTagsKeepTheCallersValues)
{
    ScratchDir dir;
    TiffPage page = page_of(3, 9, 1);
    // Without ImageWidth (256) and BitsPerSample (258) the 5 and 1 passed in must survive, while
    // the rows change from 0 to the page's 3.
    page.omit = {256, 258};
    EXPECT_EQ(info(save(dir, tiff_encode(page)), {0, 5, 1}), (Geometry{3, 5, 1}));
    page.omit = {257};
    EXPECT_EQ(info(save(dir, tiff_encode(page)), {-1, -1, -1}), (Geometry{-1, 9, 1}));
}

TEST(Tiffinfo, SeveralSamplesGiveTheValueFieldNotABitDepth)
{
    ScratchDir dir;
    TiffPage page = page_of(3, 9, 8);
    // Three SHORTs do not fit in the 4-byte field, so by the TIFF rules it holds their position.
    // tiffinfo hands that number on as the bit depth; tiffcheck is what turns such a file away.
    page.extra = {{258, 3, 3, 1234}};
    EXPECT_EQ(info(save(dir, tiff_encode(page))).bits, 1234);
}

TEST(Tiffinfo, UnsortedAndRepeatedEntriesFollowFileOrder)
{
    /* Build the directory by hand: length, width, width again. */
    ScratchDir dir;
    // II mark, magic 42, directory at byte 8, then a count of three entries.
    Bytes bytes = {'I', 'I', 42, 0, 8, 0, 0, 0, 3, 0};
    // Appends a 12-byte entry of type SHORT and count 1, low byte first, with the upper half of
    // the value field zero.
    auto entry = [&](unsigned tag, unsigned value) {
        Bytes e = {(unsigned char)tag, (unsigned char)(tag >> 8), 3, 0, 1, 0, 0, 0,
                   (unsigned char)value, (unsigned char)(value >> 8), 0, 0};
        bytes.insert(bytes.end(), e.begin(), e.end());
    };
    entry(257, 11);
    entry(256, 22);
    entry(256, 33);
    // The offset of the next directory; zero means there is none.
    bytes.insert(bytes.end(), 4, 0);
    // The second width, 33, replaces 22, and a length that stands before the widths is still
    // found. The bits keep the 1 passed in because no entry gives them.
    EXPECT_EQ(info(save(dir, bytes), {0, 0, 1}), (Geometry{11, 33, 1}));
}

TEST(Tiffinfo, Failures)
{
    ScratchDir dir;
    // In an MM file the magic is the bytes 0 42; swapped to 42 0 they read as 10752.
    Bytes little_magic_in_mm = tiff_encode(page_of(2, 8, 1));
    little_magic_in_mm[2] = 42;
    little_magic_in_mm[3] = 0;
    struct Case {
        const char *what;
        Bytes bytes;
        std::string message;
    };
    // The byte order mark is judged before the magic number: an empty file already fails on the
    // mark, while a file of just "MM" passes it and fails on the magic.
    const Case cases[] = {
        {"mixed mark", {'M', 'I', 0, 42, 0, 0, 0, 8}, "Error: Input is not a valid tiff file\n"},
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0},
         "Error: Input is not a valid tiff file\n"},
        {"empty file", {}, "Error: Input is not a valid tiff file\n"},
        {"BigTIFF", {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}, "Bad magic number\n"},
        {"magic written little-endian in an MM file", little_magic_in_mm, "Bad magic number\n"},
        {"mark alone", {'M', 'M'}, "Bad magic number\n"},
    };
    for (const Case &c : cases) {
        std::string path = save(dir, c.bytes);
        Outcome o = run_child([&] { info(path); });
        EXPECT_EQ(o.status, 255) << c.what;
        EXPECT_EQ(o.out, c.message) << c.what;
    }

    // Kept out of the table because no file is saved and the message contains the path.
    std::string missing = dir.file("no such page.tif");
    Outcome o = run_child([&] { info(missing); });
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.out, "tiff file " + missing + " not found\n");
}

TEST(FreadInv, LittleEndianAndZeroPastTheEnd)
{
    // Nine bytes: one full 4-byte number, one full 2-byte number, and three bytes that leave the
    // next 4-byte read one short.
    unsigned char data[] = {0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0x01, 0x02, 0x03};
    FILE *stream = fmemopen(data, sizeof data, "rb");
    // Both start at 7 so that a read which leaves its target alone cannot pass for one that stores
    // zero.
    unsigned int four = 7;
    unsigned short two = 7;
    fread_inv4(&four, 4, 1, stream);
    EXPECT_EQ(four, 0x12345678u);
    fread_inv2(&two, 2, 1, stream);
    EXPECT_EQ(two, 0xABCD);
    // The bytes 01 02 03 fill the low end and the absent fourth counts as zero, giving 0x00030201.
    fread_inv4(&four, 4, 1, stream);
    EXPECT_EQ(four, 0x030201u);
    // With nothing left to read the result is 0, not the 0xABCD of the earlier read.
    fread_inv2(&two, 2, 1, stream);
    EXPECT_EQ(two, 0);
    fclose(stream);
}

/* ---- readtif ------------------------------------------------------------ */

TEST(Readtif, SingleStripLandsAtTheStartOfTheBuffer)
{
    ScratchDir dir;
    for (bool big_endian : {true, false}) {
        TiffPage page = page_of(5, 20, 1, big_endian);
        Bytes buffer = read_pixels(save(dir, tiff_encode(page)), 100);
        EXPECT_TRUE(std::equal(page.pixels.begin(), page.pixels.end(), buffer.begin()));
        // Five rows of 3 bytes make 15; the other 85 of the 100 bytes must still hold the fill.
        EXPECT_EQ(Bytes(buffer.begin() + 15, buffer.end()), Bytes(85, 0xEE));
    }
}

TEST(Readtif, BackwardStripsComeInTableOrder)
{
    ScratchDir dir;
    for (bool big_endian : {true, false})
        for (bool short_tables : {true, false}) {
            // Three strips of two rows, 8 bytes each.
            TiffPage page = page_of(6, 4, 8, big_endian, 2);
            for (size_t i = 0; i < page.pixels.size(); i++)
                page.pixels[i] = (unsigned char)(i / 8 + 1);  /* strip s holds s + 1 */
            page.strips_backwards = true;
            page.short_strip_tables = short_tables;
            Bytes bytes = tiff_encode(page);
            // Byte 8 is the first after the header. Without this check a writer that stored the
            // strips forwards would let the test pass without testing the order.
            ASSERT_EQ(bytes[8], 3) << "the last strip is stored first";
            Bytes buffer = read_pixels(save(dir, bytes), 24);
            EXPECT_EQ(buffer, page.pixels) << big_endian << short_tables;
        }
}

TEST(Readtif, ManyStripsAreReadWhole)
{
    ScratchDir dir;
    for (int rows : {500, 501, 1300}) {
        // One row a strip, so there are as many strips as rows, up to 1300. The even counts are
        // written as MM and 501 as II.
        TiffPage page = page_of(rows, 3, 8, rows % 2 == 0, 1);
        std::string path = save(dir, tiff_encode(page));
        EXPECT_EQ(read_pixels(path, page.pixels.size()), page.pixels) << rows;
        // The same file must also get through tiffcheck, whose walk over the tables has to cope
        // with as many strips.
        Outcome o = start_up(path);
        EXPECT_EQ(o.status, 0) << rows << o.out;
    }
}

/* SHORT strip arrays as TIFF writers store them: two values stand in the
 * entry's value field itself; three or more stand where the field points,
 * the field being a 4-byte position (in an MM file too, not a SHORT at the
 * start of the field). */
TEST(Readtif, ShortStripArraysInTheFieldOrWhereItPoints)
{
    ScratchDir dir;
    for (bool big_endian : {true, false})
        for (int strips : {2, 3, 7}) {
            const std::string what =
                std::to_string(strips) + " strips, " + (big_endian ? "MM" : "II");
            // Two rows of 5 bytes give strips of 10 bytes. Stored backwards, three strips put the
            // last at byte 8 and the first at 28, so mixing up table order and file order shows.
            TiffPage page = page_of(2 * strips, 5, 8, big_endian, 2);
            page.short_strip_tables = true;
            page.strips_backwards = true;
            Bytes bytes = tiff_encode(page);
            auto number = [&](size_t position, int size) {
                return tiff_number_at(bytes, position, size, big_endian);
            };
            const unsigned last_strip = 8;  /* stored first, 10 bytes a strip */
            const unsigned first_strip = 8 + 10 * (strips - 1);
            // Positions of the value fields of StripOffsets (273) and StripByteCounts (279), not
            // of the arrays they may point to.
            size_t offsets = tiff_field_at(bytes, 273, big_endian);
            size_t lengths = tiff_field_at(bytes, 279, big_endian);
            // Checks the layout of the written file before reading it. Two SHORTs fill the 4
            // bytes, so the values stand in the field; from three on it holds a position, 38 for
            // three strips, and the values are read from there.
            if (strips == 2) {
                EXPECT_EQ(number(offsets, 2), first_strip) << what;
                EXPECT_EQ(number(offsets + 2, 2), last_strip) << what;
                EXPECT_EQ(number(lengths + 2, 2), 10u) << what;
            } else {
                EXPECT_EQ(number(offsets, 4), offsets_array(page)) << what;
                EXPECT_EQ(number(number(offsets, 4), 2), first_strip) << what;
                EXPECT_EQ(number(number(lengths, 4), 2), 10u) << what;
            }

            std::string path = save(dir, bytes);
            Bytes expected = page.pixels;
            expected.push_back(0xEE);  /* nothing written past the strips */
            EXPECT_EQ(read_pixels(path, expected.size()), expected) << what;
            Outcome o = start_up(path);
            EXPECT_EQ(o.status, 0) << what << o.out;

            /* A position with high bits set lies past the end of the file. */
            if (strips > 2) {
                // These files are far shorter than 65536 bytes, so the raised position lies
                // outside. A check that looked at the low 16 bits alone would see the old position
                // and accept it.
                tiff_put_number(bytes, lengths, number(lengths, 4) + 0x10000, 4, big_endian);
                o = start_up(save(dir, bytes));
                EXPECT_EQ(o.out, "Error: Input tiff file strip table lies outside the file\n")
                    << what;
            }
        }
}

TEST(Readtif, CompressedStripsAreCopiedAsTheyStand)
{
    ScratchDir dir;
    TiffPage page = page_of(4, 16, 1);
    // Compression 5 is LZW. readtif copies the bytes without decoding them; refusing such a file
    // is left to tiffcheck.
    page.extra = {{259, 3, 1, 5}};
    EXPECT_EQ(read_pixels(save(dir, tiff_encode(page)), 8), page.pixels);
}

TEST(Readtif, StripEndingEarlyStillAdvancesTheFill)
{
    ScratchDir dir;
    // Two strips of one row, 4 bytes each.
    TiffPage page = page_of(2, 32, 1, false, 1);
    Bytes bytes = tiff_encode(page);
    /* Strip 0 now starts two bytes before the end of the file (the zero
     * next-directory offset), so only two of its four bytes exist. */
    tiff_put_number(bytes, offsets_array(page), (unsigned)bytes.size() - 2, 4, false);
    Bytes buffer = read_pixels(save(dir, bytes), 8);
    // Strip 0 delivers the two zero bytes that exist and leaves the next two at the fill. Strip 1
    // still lands at byte 4, because the position moves on by the length in the table, 4, and not
    // by the 2 bytes read.
    EXPECT_EQ(buffer, (Bytes{0, 0, 0xEE, 0xEE, page.pixels[4], page.pixels[5], page.pixels[6],
                             page.pixels[7]}));
}

TEST(Readtif, Failures)
{
    ScratchDir dir;
    std::string good = save(dir, tiff_encode(page_of(2, 8, 1)), "good.tif");
    std::string bigtiff = save(dir, {'I', 'I', 43, 0, 8, 0, 0, 0, 0, 0}, "big.tif");
    unsigned char buffer[16];
    struct Case {
        const char *what;
        std::function<void()> call;
        const char *message;
    };
    // The null buffer comes with a readable file, so nothing but the pointer can cause that stop.
    // Each call is wrapped in a lambda to run in its own child, since each ends the process.
    const Case cases[] = {
        {"null buffer", [&] { readtif(good.c_str(), nullptr); }, "pix is null, exit\n"},
        {"missing file", [&] { readtif(dir.file("none.tif").c_str(), buffer); },
         "cannot open tiff file to read\n"},
        {"magic 43", [&] { readtif(bigtiff.c_str(), buffer); }, "Bad magic number\n"},
    };
    for (const Case &c : cases) {
        Outcome o = run_child(c.call);
        EXPECT_EQ(o.status, 255) << c.what;
        EXPECT_EQ(o.out, c.message) << c.what;
    }
}

/* ---- tiffcheck ---------------------------------------------------------- */

TEST(Tiffcheck, ReadablePagesPass)
{
    ScratchDir dir;
    struct Case {
        const char *what;
        TiffPage page;
    };
    std::vector<Case> cases;
    cases.push_back({"1 bit, MM, one strip", page_of(4, 20, 1)});
    cases.push_back({"8 bits, II, one strip", page_of(3, 5, 8, false)});
    // Seven rows at two a strip make four strips; at 2 bytes a row they hold 4, 4, 4 and 2 bytes.
    TiffPage short_tables = page_of(7, 9, 1, false, 2);
    short_tables.short_strip_tables = true;
    cases.push_back({"SHORT strip tables, last strip shorter", short_tables});
    TiffPage backwards = page_of(6, 4, 8, true, 1);
    backwards.strips_backwards = true;
    cases.push_back({"backward strips", backwards});
    // Together with the next case this shows that PAGE_MAX itself is allowed on either side; the
    // rejected pages start at PAGE_MAX + 1.
    cases.push_back({"widest page", page_of(1, PAGE_MAX, 1)});
    cases.push_back({"tallest page", page_of(PAGE_MAX, 1, 8, false, 4096)});
    TiffPage no_bits = page_of(4, 20, 1);
    no_bits.omit = {258};
    cases.push_back({"no BitsPerSample: 1 bit", no_bits});
    TiffPage no_compression = page_of(4, 20, 1);
    // TIFF gives both tags a default, no compression and one sample per pixel, so their absence is
    // no reason to refuse.
    no_compression.omit = {259, 277};
    cases.push_back({"no Compression nor SamplesPerPixel", no_compression});
    TiffPage whole_buffer = page_of(4, 20, 1);
    // The strip claims more than the 12 bytes the page needs, up to the very size of the buffer.
    // One byte more, 81, is refused in the next test.
    whole_buffer.extra = {{279, 4, 1, 80}};  /* rows x cols x bits, inside the file */
    cases.push_back({"strips filling the raw buffer", whole_buffer});

    for (const Case &c : cases) {
        Outcome o = start_up(save(dir, tiff_encode(c.page)));
        EXPECT_EQ(o.status, 0) << c.what;
        EXPECT_EQ(o.out, "") << c.what;
    }
}

TEST(Tiffcheck, RejectsWithOneLine)
{
    ScratchDir dir;
    struct Case {
        const char *what;
        Bytes bytes;
        std::string message;
    };
    std::vector<Case> cases;
    // For faults that a page description can express. Those that need single bytes changed or cut
    // encode the page first and go into cases directly.
    auto add = [&](const char *what, const TiffPage &page, const std::string &message) {
        cases.push_back({what, tiff_encode(page), message});
    };
    const TiffPage plain = page_of(4, 20, 1);  /* 12 pixel bytes, buffer 80 */
    const size_t plain_size = tiff_encode(plain).size();
    const TiffPage striped = page_of(6, 20, 1, true, 2);  /* 3 strips of 6 bytes */
    const size_t striped_size = tiff_encode(striped).size();
    // With 18 pixel bytes after the 8-byte header the offsets stand at 26 and the lengths at 38, 4
    // bytes an entry.
    const unsigned offsets_at = (unsigned)offsets_array(striped);
    const unsigned lengths_at = (unsigned)lengths_array(striped, 3);

    /* Header and directory. */
    cases.push_back({"header cut short", {'I', 'I', 42, 0, 8, 0},
                     "Error: Input tiff file header is cut short\n"});
    Bytes far = tiff_encode(plain);
    tiff_put_number(far, 4, 0x7FFFFFF0, 4, true);
    cases.push_back({"directory past the end", far,
                     "Error: Input tiff file directory lies outside the file\n"});
    Bytes count_cut = tiff_encode(plain);
    // The directory now starts on the last byte, so only one of the two bytes of its entry count
    // exists.
    tiff_put_number(count_cut, 4, (unsigned)count_cut.size() - 1, 4, true);
    cases.push_back({"entry count cut", count_cut,
                     "Error: Input tiff file directory lies outside the file\n"});
    // In this file the directory comes last and ends with the 4-byte next offset. Cutting 6 bytes
    // also takes two from the last entry; cutting 4 leaves every entry whole, and the file is
    // still refused.
    const Bytes whole = tiff_encode(plain);
    cases.push_back({"last entry cut", Bytes(whole.begin(), whole.end() - 6),
                     "Error: Input tiff file directory lies outside the file\n"});
    cases.push_back({"next directory offset cut", Bytes(whole.begin(), whole.end() - 4),
                     "Error: Input tiff file directory lies outside the file\n"});

    /* Geometry and format. */
    TiffPage p = plain;
    p.omit = {256};
    add("no ImageWidth", p, "Error: Input tiff file has no ImageWidth\n");
    p.omit = {257};
    add("no ImageLength", p, "Error: Input tiff file has no ImageLength\n");
    // Starts from the plain page again, because the omitted tag would otherwise carry over into
    // the following cases.
    p = plain;
    p.extra = {{256, 3, 1, 0}};
    add("zero width", p, "Error: Input tiff file has a zero width or length\n");
    p.extra = {{257, 4, 1, 0}};
    add("zero length", p, "Error: Input tiff file has a zero width or length\n");
    const std::string too_large = "Error: Input tiff file is larger than 16384 pixels a side\n";
    p.extra = {{256, 4, 1, PAGE_MAX + 1}};
    add("width over the limit", p, too_large);
    // 2^31 turns negative when stored in an int, so a plain comparison with the upper limit would
    // let it through.
    p.extra = {{257, 4, 1, 0x80000000u}};
    add("length of 2^31", p, too_large);
    // As ints both sides are -1 and their product is 1, which would look like a tiny page.
    p.extra = {{256, 4, 1, 0xFFFFFFFFu}, {257, 4, 1, 0xFFFFFFFFu}};
    add("both sides 2^32 - 1", p, too_large);
    p.extra = {{259, 3, 1, 5}};
    add("LZW", p, "Error: Input tiff file is compressed\n");
    p.extra = {{259, 3, 1, 0}};
    add("compression 0", p, "Error: Input tiff file is compressed\n");
    p.extra = {{277, 3, 1, 3}};
    add("three samples", p, "Error: Input tiff file has more than one sample per pixel\n");
    // The page still says one sample per pixel; the count of 3 on BitsPerSample is enough for the
    // refusal.
    p.extra = {{258, 3, 3, 8}};
    add("three bit depths", p, "Error: Input tiff file has more than one sample per pixel\n");
    p.extra = {{258, 3, 1, 0}};
    add("0 bits", p, "Error: Input tiff file has 0 bits per sample, not 1 or 8\n");
    add("4 bits", page_of(4, 20, 4), "Error: Input tiff file has 4 bits per sample, not 1 or 8\n");
    add("16 bits", page_of(4, 20, 16, false),
        "Error: Input tiff file has 16 bits per sample, not 1 or 8\n");

    /* The strip entries. */
    p = plain;
    // With both entries gone the message speaks of strips; with one gone it names the missing tag.
    p.omit = {273, 279};
    add("no strip entries", p, "Error: Input tiff file has no strips\n");
    p.omit = {279};
    add("no StripByteCounts", p, "Error: Input tiff file has no StripByteCounts\n");
    p.omit = {273};
    add("no StripOffsets", p, "Error: Input tiff file has no StripOffsets\n");
    p.omit = {};
    p.extra = {{273, 4, 0, 8}, {279, 4, 0, 12}};
    add("zero strips", p, "Error: Input tiff file has no strips\n");
    // Two lengths against the single offset of a one-strip page.
    p.extra = {{279, 4, 2, 12}};
    add("counts differ", p, "Error: Input tiff file strip tables differ in length\n");

    /* Strip arrays. */
    const std::string table_outside = "Error: Input tiff file strip table lies outside the file\n";
    p = striped;
    p.extra = {{273, 1, 3, 8}};
    add("BYTE offsets array", p, "Error: Input tiff file strip table is neither SHORT nor LONG\n");
    p.extra = {{279, 5, 3, lengths_at}};
    add("RATIONAL lengths array", p,
        "Error: Input tiff file strip table is neither SHORT nor LONG\n");
    // Three LONGs take 12 bytes but only 8 are left from this position. The SHORT case below needs
    // 6 and has 4, so the size of the type has to enter the check.
    p.extra = {{273, 4, 3, (unsigned)striped_size - 8}};
    add("offsets array runs past the end", p, table_outside);
    p.extra = {{279, 3, 3, (unsigned)striped_size - 4}};
    add("SHORT lengths array runs past the end", p, table_outside);
    // 2^30 entries of 4 bytes are 2^32 bytes, which is 0 in 32-bit arithmetic; the extent has to
    // be worked out in a wider type.
    p.extra = {{273, 4, 0x40000000u, 8}, {279, 4, 0x40000000u, 8}};
    add("2^30 strips", p, table_outside);

    /* Strips. */
    const std::string strip_outside = "Error: Input tiff file strip lies outside the file\n";
    p = plain;
    p.extra = {{273, 4, 1, (unsigned)plain_size}};
    add("strip past the end", p, strip_outside);
    // Offset plus length is 2^32 + 1, which would wrap to 1 in 32 bits and seem to lie inside the
    // file.
    p.extra = {{273, 4, 1, 0xFFFFFFFFu}, {279, 4, 1, 2}};
    add("strip end beyond 2^32", p, strip_outside);
    // The strip starts at byte 8, so it ends at plain_size + 1, one byte past the end.
    p.extra = {{279, 4, 1, (unsigned)plain_size - 7}};
    add("strip longer than the file", p, strip_outside);
    Bytes bad_entry = tiff_encode(striped);
    // The third length, two entries of 4 bytes into the array; the first two strips stay valid, so
    // stopping early would miss it.
    tiff_put_number(bad_entry, lengths_at + 2 * 4, 0xFFFF0000u, 4, true);
    cases.push_back({"third strip outside", bad_entry, strip_outside});
    TiffPage tall = page_of(3000, 8, 1, false, 1);
    Bytes late_entry = tiff_encode(tall);
    // Entry 2000 points at the end of the file while those before it are good. A check limited to
    // the first part of a long table would accept the page.
    tiff_put_number(late_entry, offsets_array(tall) + 2000 * 4, (unsigned)late_entry.size(), 4, false);
    cases.push_back({"strip 2000 of 3000 outside", late_entry, strip_outside});

    /* Strips against the page. */
    const std::string too_long = "Error: Input tiff file strips are longer than the page\n";
    const std::string too_short = "Error: Input tiff file strips are shorter than the page\n";
    p = plain;
    p.extra = {{279, 4, 1, 81}};
    add("one byte over the raw buffer", p, too_long);
    // Each strip lies inside the file and is shorter than the buffer, but the three add up to 123
    // bytes against 120. It is the sum that has to be compared.
    Bytes overlapping = tiff_encode(striped);  /* buffer 120, three strips of 41 */
    for (int i = 0; i < 3; i++) {
        tiff_put_number(overlapping, offsets_at + 4 * i, 8, 4, true);
        tiff_put_number(overlapping, lengths_at + 4 * i, 41, 4, true);
    }
    cases.push_back({"overlapping strips over the buffer", overlapping, too_long});
    p.extra = {{279, 4, 1, 11}};
    add("1 bit, one byte short", p, too_short);
    TiffPage gray = page_of(3, 5, 8, false);
    gray.extra = {{279, 4, 1, 14}};
    add("8 bits, one byte short", gray, too_short);
    // Nine one-bit columns need 2 bytes a row, 8 for the page. The 4 bytes given would be enough
    // if 9 / 8 were rounded down.
    TiffPage odd = page_of(4, 9, 1);  /* needs 2 bytes a row */
    odd.extra = {{279, 4, 1, 4}};
    add("1 bit, 9 columns read as one byte a row", odd, too_short);

    for (const Case &c : cases) {
        Outcome o = start_up(save(dir, c.bytes));
        EXPECT_EQ(o.status, 255) << c.what;
        // Compares the whole output, so anything printed besides the one line fails too.
        EXPECT_EQ(o.out, c.message) << c.what;
    }
}
