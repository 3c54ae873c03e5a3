/*
 * png_fuzzer - libFuzzer target over the grey PNG decoder
 * (readlib/png.cpp): any bytes in.  Whatever it decodes must be what
 * Leptonica decodes from the same bytes, pixel for pixel and resolution
 * for resolution; anything else it must leave alone without a fault.
 * Every chunk's CRC is made right before either sees the bytes: a
 * mutation would otherwise almost always end at the first CRC.
 */
#include <stdint.h>
#include <stdlib.h>

#include <leptonica/allheaders.h>
#include <libdeflate.h>

#include <vector>

#include "read.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    setMsgSeverity(L_SEVERITY_NONE);
    return 0;
}

namespace {

uint32_t big_endian(const uint8_t *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

void fix_crcs(std::vector<uint8_t> *file)
{
    uint8_t *b = file->data();
    for (size_t at = 8; file->size() >= 12 && at <= file->size() - 12;) {
        uint32_t length = big_endian(b + at);
        if (length > file->size() - at - 12)
            break;
        uint32_t crc = libdeflate_crc32(0, b + at + 4, 4 + (size_t)length);
        for (int k = 0; k < 4; k++)
            b[at + 8 + length + k] = (uint8_t)(crc >> (24 - 8 * k));
        at += 12 + (size_t)length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    std::vector<uint8_t> file(bytes, bytes + size);
    fix_crcs(&file);
    const uint8_t *data = file.data();
    PIX *fast = png_read_grey(data, size);
    if (!fast)
        return 0;
    PIX *lept = pixReadMemPng(data, size);
    l_int32 same = 0;
    if (!lept || pixEqual(fast, lept, &same) != 0 || !same
        || pixGetXRes(fast) != pixGetXRes(lept) || pixGetYRes(fast) != pixGetYRes(lept))
        abort();
    pixDestroy(&fast);
    pixDestroy(&lept);
    return 0;
}
