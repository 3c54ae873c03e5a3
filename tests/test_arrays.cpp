/* Typed 2-D and 3-D arrays: malloc2, malloc3, free2, free3. */
#include <gtest/gtest.h>

#include <malloc.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <functional>
#include <string>

#include "scan.h"
#include "support.h"

namespace {

// True for an array with no elements, without reading a row.
template <typename T>
bool all_zero(T **array, int rows, int cols)
{
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++)
            if (array[r][c] != 0)
                return false;
    return true;
}

}  // namespace

TEST(Arrays, UnsignedCharGlyphHasSeparateZeroRows)
{
    unsigned char **a = (unsigned char **)malloc2("unsigned char", 24, 24);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(all_zero(a, 24, 24));
    a[23][23] = 1;
    // Leaves out row 23, which holds the mark; rows sharing storage would show it here.
    EXPECT_TRUE(all_zero(a, 23, 24));
    EXPECT_EQ(a[23][23], 1);
    EXPECT_EQ(ink_of(a, 24, 24), 1);
    free2(a, 24, 24);
}

TEST(Arrays, ShortAndIntElementsHoldTheirRange)
{
    short **s = (short **)malloc2("short int", 3, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(all_zero(s, 3, 5));
    // The marks sit in opposite corners with the extreme values, so a wrong element size or row
    // length is likely to disturb a neighbour or lose bits.
    s[2][4] = -32768;
    s[0][0] = 32767;
    EXPECT_EQ(s[2][4], -32768);
    EXPECT_EQ(s[0][0], 32767);
    EXPECT_EQ(s[1][2], 0);
    free2(s, 3, 5);

    int **i = (int **)malloc2("int", 2, 3);
    ASSERT_NE(i, nullptr);
    EXPECT_TRUE(all_zero(i, 2, 3));
    i[1][2] = INT_MIN;
    i[0][0] = INT_MAX;
    EXPECT_EQ(i[1][2], INT_MIN);
    EXPECT_EQ(i[0][0], INT_MAX);
    free2(i, 2, 3);
}

TEST(Arrays, DistanceMapSetIsZeroAndItemsAreTwoDimensional)
{
    short ***maps = (short ***)malloc3("short int", 4695, 24, 24);
    ASSERT_NE(maps, nullptr);
    // ASSERT stops at the first bad item, where EXPECT could print thousands of failures.
    for (int n = 0; n < 4695; n++)
        ASSERT_TRUE(all_zero(maps[n], 24, 24)) << "item " << n;
    maps[4694][23][23] = 3000;
    maps[0][0][0] = -1;
    // Item 1 lies next to the item just written, so a shared or overlapping item would show.
    EXPECT_TRUE(all_zero(maps[1], 24, 24));
    EXPECT_EQ(maps[4694][23][23], 3000);
    free3(maps, 4695, 24, 24);

    unsigned char ***set = (unsigned char ***)malloc3("unsigned char", 3, 2, 4);
    ASSERT_NE(set, nullptr);
    set[1][1][3] = 1;
    EXPECT_EQ(ink_of(set[0], 2, 4) + ink_of(set[2], 2, 4), 0);
    EXPECT_EQ(ink_of(set[1], 2, 4), 1);
    free3(set, 3, 2, 4);
}

TEST(Arrays, UnknownTypeNamesGiveNullAndPrintNothing)
{
    // Near misses of the accepted names in case, spacing or a left-out word: the match must be
    // exact.
    for (const char *name : {"float", "Int", "short", "unsigned int", "int ", "Unsigned char",
                             "unsigned  char", ""}) {
        // The exit status tells which check failed: 1 for an array that was returned, 2 for heap
        // left in use.
        Outcome o = run_child([&] {
            // Bytes in use on the heap; an unchanged figure afterwards means that a refused name
            // leaves no block behind.
            size_t in_use = mallinfo2().uordblks;
            if (malloc2(name, 3, 4) != nullptr || malloc3(name, 2, 3, 4) != nullptr)
                exit(1);
            if (mallinfo2().uordblks != in_use)
                exit(2);
        });
        EXPECT_EQ(o.status, 0) << name;
        EXPECT_EQ(o.out, "") << name;
    }
    EXPECT_EQ(malloc2(nullptr, 1, 1), nullptr);
}

TEST(Arrays, ZeroDimensionsGiveValidEmptyArrays)
{
    for (int rows : {0, 3})
        for (int cols : {0, 5}) {
            unsigned char **a = (unsigned char **)malloc2("unsigned char", rows, cols);
            ASSERT_NE(a, nullptr);
            // Even a row of no columns must have a non-null pointer.
            for (int r = 0; r < rows; r++)
                EXPECT_NE(a[r], nullptr);
            free2(a, rows, cols);
        }
    void *none = malloc3("int", 0, 24, 24);
    ASSERT_NE(none, nullptr);
    free3(none, 0, 24, 24);
    short ***flat = (short ***)malloc3("short int", 2, 0, 24);
    ASSERT_NE(flat, nullptr);
    free3(flat, 2, 0, 24);
    // Negative counts must act as empty in both calls, without a huge allocation or a walk over
    // rows.
    void *negative = malloc2("int", -1, -1);
    ASSERT_NE(negative, nullptr);
    free2(negative, -1, -1);
}

/* Under the sanitizers these leak or double-free loudly if a row is missed,
 * freed twice or a null one dereferenced. */
TEST(Arrays, FreeSkipsNullRowsItemsAndArrays)
{
    unsigned char **a = (unsigned char **)malloc2("unsigned char", 4, 6);
    // Each row is its own block, so one can be freed alone. Its pointer must then be nulled, or
    // free2 would free it again.
    free(a[1]);
    a[1] = nullptr;
    free(a[3]);
    a[3] = nullptr;
    EXPECT_EQ(free2(a, 4, 6), 0);

    short ***set = (short ***)malloc3("short int", 3, 2, 2);
    // An item has the shape of a malloc2 array, so free2 releases it. This leaves a null item, and
    // below it a null row inside a live item.
    free2(set[1], 2, 2);
    set[1] = nullptr;
    free(set[2][0]);
    set[2][0] = nullptr;
    EXPECT_EQ(free3(set, 3, 2, 2), 0);

    EXPECT_EQ(free2(nullptr, 10, 10), 0);
    EXPECT_EQ(free3(nullptr, 10, 10, 10), 0);
}

TEST(Arrays, ColumnCountOfFreeHasNoEffect)
{
    // The rows have 7 columns, so a release that used the count would go wrong with INT_MAX. There
    // is nothing to compare; the calls just have to return.
    for (int cols : {0, -1, INT_MAX}) {
        free2(malloc2("int", 5, 7), 5, cols);
        free3(malloc3("unsigned char", 2, 5, 7), 2, 5, cols);
    }
}

/* The allocation failures: the address space of the child is capped a little
 * above what it already uses, so the big block cannot be had. */
TEST(Arrays, AllocationFailureMessages)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator does not return null";
#endif
    struct Case {
        const char *what;
        std::function<void()> allocate;
        const char *message;
    };
    // With 8-byte pointers and 4-byte ints, the block meant to fail is 1 GiB in every case but its
    // neighbours are tiny, so the failure falls on the level named.
    const Case cases[] = {
        {"malloc2 row pointers", [] { malloc2("int", 1 << 27, 1); }, "Not enough memory\n"},
        {"malloc2 row", [] { malloc2("int", 2, 1 << 28); }, "Not enough memory\n"},
        {"malloc3 items", [] { malloc3("short int", 1 << 27, 1, 1); }, "Not enough memory, exit\n"},
        {"malloc3 row pointers", [] { malloc3("short int", 1, 1 << 27, 1); },
         "Not enough memory, exit\n"},
        {"malloc3 row", [] { malloc3("unsigned char", 1, 1, 1 << 30); },
         "Not enough memory, exit\n"},
    };
    for (const Case &c : cases) {
        Outcome o = run_child([&] {
            // Set before the cap, so that printing the message needs no stdio buffer when memory
            // is short.
            setvbuf(stdout, nullptr, _IONBF, 0);
            long pages = 0;
            // The first number in statm is the total address space in pages, the quantity that
            // RLIMIT_AS limits in bytes.
            FILE *statm = fopen("/proc/self/statm", "r");
            if (!statm || fscanf(statm, "%ld", &pages) != 1)
                exit(3);
            fclose(statm);
            // Leaves 64 MiB of room: enough for the small blocks, far too little for 1 GiB.
            rlim_t cap = (rlim_t)pages * (rlim_t)sysconf(_SC_PAGESIZE) + (64u << 20);
            struct rlimit limit = {cap, cap};
            setrlimit(RLIMIT_AS, &limit);
            c.allocate();
        });
        // An exit status keeps only the low 8 bits, so exit(-1) arrives as 255. Had the allocation
        // returned, run_child would report 0.
        EXPECT_EQ(o.status, 255) << c.what;
        EXPECT_EQ(o.out, c.message) << c.what;
    }
}
