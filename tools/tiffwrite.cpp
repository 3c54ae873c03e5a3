/*
 * tiffwrite - a small writer of uncompressed TIFF pages (see tiffwrite.h).
 *
 * File layout: header, pixel strips, the two strip arrays, then the
 * directory.  Entries are written sorted by tag, as TIFF asks; extra entries
 * replace written ones of the same tag.  The strip arrays are laid out as
 * TIFF writers lay them out: values that fit an entry's 4-byte value field
 * (one strip, or two SHORTs) stand in the field, longer arrays go in the
 * file with their position in the field as a 4-byte number.
 */
#include "tiffwrite.h"

#include <algorithm>
#include <fstream>

namespace {

struct Writer {
    bool big_endian;
    std::vector<unsigned char> bytes;

    void put(unsigned int value, int size)
    {
        for (int i = 0; i < size; i++) {
            int shift = big_endian ? 8 * (size - 1 - i) : 8 * i;
            bytes.push_back((unsigned char)(value >> shift));
        }
    }

    /* The 4-byte number that put() writes as the two SHORTs first, second. */
    unsigned int pair(unsigned int first, unsigned int second) const
    {
        return big_endian ? (first & 0xFFFF) << 16 | (second & 0xFFFF)
                          : (second & 0xFFFF) << 16 | (first & 0xFFFF);
    }

    /* A value field: SHORT and BYTE values stand at its start. */
    void put_field(unsigned short type, unsigned int value)
    {
        if (type == 3) {
            put(value, 2);
            put(0, 2);
        } else if (type == 1) {
            put(value, 1);
            put(0, 3);
        } else {
            put(value, 4);
        }
    }
};

}  // namespace

int tiff_row_bytes(int cols, int bits)
{
    return (cols * bits + 7) / 8;
}

std::vector<unsigned char> tiff_encode(const TiffPage &page)
{
    Writer w{page.big_endian, {}};
    w.put(page.big_endian ? 0x4D4D : 0x4949, 2);
    w.put(42, 2);
    w.put(0, 4);  /* directory offset, patched below */

    /* Strips of rows_per_strip rows each, the last one shorter. */
    int per_strip = page.rows_per_strip > 0 ? page.rows_per_strip : std::max(page.rows, 1);
    size_t row_bytes = (size_t)tiff_row_bytes(page.cols, page.bits);
    std::vector<size_t> starts, lengths;
    for (int r = 0; r < page.rows || (r == 0 && page.rows == 0); r += per_strip) {
        size_t first = std::min(page.pixels.size(), (size_t)r * row_bytes);
        size_t last = std::min(page.pixels.size(), (size_t)std::min(r + per_strip, page.rows) * row_bytes);
        starts.push_back(first);
        lengths.push_back(last > first ? last - first : 0);
        if (page.rows == 0)
            break;
    }
    size_t strips = starts.size();
    std::vector<unsigned int> offsets(strips);
    for (size_t n = 0; n < strips; n++) {
        size_t s = page.strips_backwards ? strips - 1 - n : n;
        offsets[s] = (unsigned int)w.bytes.size();
        w.bytes.insert(w.bytes.end(), page.pixels.begin() + starts[s],
                       page.pixels.begin() + starts[s] + lengths[s]);
    }

    /* Strip entries whose value is the whole field, not a value at its
     * start: the two-SHORT pair, or the position of a longer array. */
    unsigned short array_type = page.short_strip_tables ? 3 : 4;
    unsigned int offsets_value = offsets.empty() ? 0 : offsets[0];
    unsigned int lengths_value = lengths.empty() ? 0 : (unsigned int)lengths[0];
    std::vector<unsigned short> whole_fields;
    if (strips == 2 && array_type == 3) {
        offsets_value = w.pair(offsets[0], offsets[1]);
        lengths_value = w.pair((unsigned int)lengths[0], (unsigned int)lengths[1]);
        whole_fields = {273, 279};
    } else if (strips > 1) {
        int size = array_type == 3 ? 2 : 4;
        offsets_value = (unsigned int)w.bytes.size();
        for (unsigned int o : offsets)
            w.put(o, size);
        lengths_value = (unsigned int)w.bytes.size();
        for (size_t l : lengths)
            w.put((unsigned int)l, size);
        whole_fields = {273, 279};
    } else {
        array_type = 4;
    }

    unsigned short geometry_type = page.short_geometry ? 3 : 4;
    std::vector<TiffEntry> entries = {
        {256, geometry_type, 1, (unsigned int)page.cols},
        {257, geometry_type, 1, (unsigned int)page.rows},
        {258, 3, 1, (unsigned int)page.bits},
        {259, 3, 1, 1},
        {262, 3, 1, page.bits == 1 ? 0u : 1u},
        {273, array_type, (unsigned int)strips, offsets_value},
        {277, 3, 1, 1},
        {278, 4, 1, (unsigned int)per_strip},
        {279, array_type, (unsigned int)strips, lengths_value},
    };
    for (const TiffEntry &e : page.extra) {
        auto same = std::find_if(entries.begin(), entries.end(),
                                 [&](const TiffEntry &x) { return x.tag == e.tag; });
        if (same != entries.end())
            *same = e;
        else
            entries.push_back(e);
        std::erase(whole_fields, e.tag);
    }
    std::erase_if(entries, [&](const TiffEntry &e) {
        return std::find(page.omit.begin(), page.omit.end(), e.tag) != page.omit.end();
    });
    std::stable_sort(entries.begin(), entries.end(),
                     [](const TiffEntry &a, const TiffEntry &b) { return a.tag < b.tag; });

    if (w.bytes.size() % 2)
        w.bytes.push_back(0);
    unsigned int directory = (unsigned int)w.bytes.size();
    w.put((unsigned int)entries.size(), 2);
    for (const TiffEntry &e : entries) {
        w.put(e.tag, 2);
        w.put(e.type, 2);
        w.put(e.count, 4);
        if (std::find(whole_fields.begin(), whole_fields.end(), e.tag) != whole_fields.end())
            w.put(e.value, 4);
        else
            w.put_field(e.type, e.value);
    }
    w.put(0, 4);  /* no next directory */

    Writer header{page.big_endian, {}};
    header.put(directory, 4);
    std::copy(header.bytes.begin(), header.bytes.end(), w.bytes.begin() + 4);
    return w.bytes;
}

bool tiff_save(const std::string &path, const std::vector<unsigned char> &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write((const char *)bytes.data(), (std::streamsize)bytes.size());
    return (bool)out;
}

std::vector<unsigned char> tiff_pack(const std::vector<unsigned char> &image,
                                     int rows, int cols, int bits)
{
    std::vector<unsigned char> out;
    if (bits == 8) {
        out.resize((size_t)rows * cols);
        for (size_t i = 0; i < out.size(); i++)
            out[i] = image[i] ? 0 : 255;
        return out;
    }
    size_t row_bytes = (size_t)tiff_row_bytes(cols, 1);
    out.assign(row_bytes * rows, 0);
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            if (image[(size_t)r * cols + c])
                out[r * row_bytes + c / 8] |= (unsigned char)(0x80 >> (c % 8));
    return out;
}
