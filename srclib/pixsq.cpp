/*
 * pixsq - distance maps of a glyph set.
 *
 *   pixsq(glyphs, rows, cols, count, maps)
 *
 * glyphs is a typed 3-D "unsigned char" array [count][rows][cols]; maps is
 * a typed 3-D "short int" array of the same sizes, allocated by the caller.
 * Map element [g][y][x] becomes 0 where glyph element [g][y][x] is ink (the
 * value 1), the squared distance (drow^2 + dcol^2) to the nearest ink on the
 * first square ring around it that holds any ink, or 3000 when no ring
 * does.  Returns 0.
 *
 * Notes:
 *  1. Only the value 1 is ink; 0, 2 and anything else are paper.
 *  2. The search stops at the first ring with ink and keeps the smallest
 *     distance on that ring only, so a corner of ring m (2m^2) wins over an
 *     element straight ahead on ring m + 1 ((m + 1)^2, smaller from m = 3
 *     on).  The comparison scores are built on these values: keep them.
 *  3. Rings go up to rows - 1, whatever the column count; with one row no
 *     ring is searched and paper stays at 3000.
 *  4. 3000 exceeds any real distance in a 24 x 24 glyph (at most 1058).
 */
#include "scan.h"

enum { NO_INK = 3000 };

/* Lower *best to the squared distance from (j, k) to (y, x) when (y, x)
 * lies inside the glyph, holds ink and is nearer than *best. */
static void try_ink(unsigned char **glyph, int rows, int cols, int j, int k, int y, int x,
                    short *best)
{
    if (y < 0 || y >= rows || x < 0 || x >= cols || glyph[y][x] != 1)
        return;
    int d = (k - x) * (k - x) + (j - y) * (j - y);
    if (d < *best)
        *best = (short)d;
}

/* Distance of paper element (j, k) to ink by the ring search. */
static short ring_search(unsigned char **glyph, int rows, int cols, int j, int k)
{
    short best = NO_INK;

    for (int m = 1; m < rows; m++) {
        /* Top and bottom sides, then left and right; corners come twice. */
        for (int x = k - m; x <= k + m; x++)
            try_ink(glyph, rows, cols, j, k, j - m, x, &best);
        for (int x = k - m; x <= k + m; x++)
            try_ink(glyph, rows, cols, j, k, j + m, x, &best);
        for (int y = j - m; y <= j + m; y++) {
            try_ink(glyph, rows, cols, j, k, y, k - m, &best);
            try_ink(glyph, rows, cols, j, k, y, k + m, &best);
        }
        if (best < NO_INK)
            break;
    }
    return best;
}

int pixsq(unsigned char ***glyphs, int rows, int cols, int count, short ***maps)
{
    for (int g = 0; g < count; g++)
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < cols; x++)
                maps[g][y][x] = NO_INK;

    for (int g = 0; g < count; g++)
        for (int j = 0; j < rows; j++)
            for (int k = 0; k < cols; k++)
                maps[g][j][k] = glyphs[g][j][k] == 1 ? 0
                                                     : ring_search(glyphs[g], rows, cols, j, k);
    return 0;
}
