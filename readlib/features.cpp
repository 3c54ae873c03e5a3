/*
 * features.cpp - what the classifier sees of a glyph.
 *
 *   glyph_features   stroke-direction features of a glyph image
 *   glyph_place      its ink box relative to its line
 *
 * Takes a glyph image (ink 0 ... 255, any size) and hands on a vector of
 * FEATURE_SIZE floats:
 *   1. moment normalisation: the glyph's centre of ink goes to the middle
 *      of a NORM x NORM plane and two standard deviations of ink each way,
 *      per axis, to the plane's half width; the narrower axis keeps part of
 *      its aspect ratio (the square root of the sine mapping), so 一 stays
 *      flat and 丨 tall without filling the plane with one stroke;
 *   2. gradients (Sobel) of the normalised plane, each split into its two
 *      nearest of 8 directions 45 degrees apart (the parallelogram rule);
 *   3. each direction plane pooled on an 8 x 8 grid by a Gaussian centred
 *      on each cell (sigma sqrt 2 / pi cell widths, the usual choice for
 *      pooling that neither aliases nor blurs neighbouring cells together);
 *   4. the square root of each pooled value (a power transform that makes
 *      the values nearer normal for the discriminants);
 *   5. last, the log of the ink box's height over its width, which the
 *      normalisation of step 1 takes away.
 * Features are computed in single precision, in a fixed order, so the same
 * image gives the same bytes on every run.
 */
#include <math.h>
#include <string.h>

#include <algorithm>

#include "read.h"

namespace {

/* The side of the normalised plane.  64 keeps the strokes of a dense
 * character (a 20-stroke hanzi) apart after the normalisation. */
const int NORM = 64;
const int CELL = NORM / FEATURE_GRID;
/* Pooling reaches this many pixels either side of a cell's centre: 2.5
 * sigma of the Gaussian. */
const int REACH = 9;
/* Coverage from which a pixel counts for the ink box. */
const int BOX_INK = 128;

/* The FEATURE_GRID cells of a row of the grid as one vector (GCC's vector
 * extension), lane by lane. */
#pragma GCC diagnostic ignored "-Wpsabi"  /* internal and inlined: no ABI to keep */
typedef float Cells __attribute__((vector_size(FEATURE_GRID * sizeof(float))));

struct InkBox {
    int top, left, bottom, right;  /* inclusive */
};

/* InkBox of the pixels of at least BOX_INK, or of any ink when none is that
 * dark; false when the image is blank. */
bool ink_box(const GlyphInk &glyph, InkBox *box)
{
    for (int limit : {BOX_INK, 1}) {
        InkBox b = {glyph.rows, glyph.cols, -1, -1};
        for (int r = 0; r < glyph.rows; r++) {
            /* A row's first ink from the left, and (only when it has any)
             * its last from the right. */
            const unsigned char *row = &glyph.ink[(size_t)r * glyph.cols];
            int first = 0;
            while (first < glyph.cols && row[first] < limit)
                first++;
            if (first == glyph.cols)
                continue;
            int last = glyph.cols - 1;
            while (row[last] < limit)
                last--;
            b.top = std::min(b.top, r);
            b.bottom = r;
            b.left = std::min(b.left, first);
            b.right = std::max(b.right, last);
        }
        if (b.bottom >= 0) {
            *box = b;
            return true;
        }
    }
    return false;
}

/* The plane's source coordinates along one axis: sample i of the plane
 * falls on source position at[i] (pixel centres at integers). */
void axis_map(double centre, double sigma, double out_side, float *at)
{
    double span = 4 * sigma;  /* two standard deviations each way */
    double step = span / out_side;
    for (int i = 0; i < NORM; i++)
        at[i] = (float)(centre + (i + 0.5 - NORM / 2.0) * step - 0.5);
}

/* Bilinear weights of a sample position over a source axis of n pixels:
 * index of the left pixel and the weight of the right one; out-of-range
 * pixels are paper and are dropped by the caller through valid flags. */
struct Tap {
    int low;
    float frac;
};

Tap tap(float at)
{
    float f = floorf(at);
    return {(int)f, at - f};
}

/* Gaussian pooling weights of cell k at plane position p. */
float pool_weight(int k, int p)
{
    const double sigma = CELL * sqrt(2.0) / M_PI;
    double centre = k * CELL + (CELL - 1) / 2.0;
    double d = p - centre;
    if (fabs(d) > REACH)
        return 0;
    return (float)exp(-d * d / (2 * sigma * sigma));
}

/* The pooling weights of every cell at every plane position: a constant
 * table, made once. */
struct Weights {
    float w[FEATURE_GRID][NORM];
    float by_position[NORM][FEATURE_GRID];  /* the same, transposed */
};

Weights pool_weights()
{
    Weights t;
    for (int k = 0; k < FEATURE_GRID; k++)
        for (int p = 0; p < NORM; p++)
            t.by_position[p][k] = t.w[k][p] = pool_weight(k, p);
    return t;
}

}  // namespace

/*
 * glyph_features(glyph, features)
 *
 * glyph: rows x cols of ink; features: FEATURE_SIZE floats written.
 * Returns false (features untouched) when no pixel holds ink.
 *
 * Notes
 *  1. A glyph much larger than the plane is first averaged down by a whole
 *     factor, so that bilinear sampling sees every pixel.
 *  2. The moments weigh each pixel by its ink, so a grey scan and its
 *     binarised form land alike.
 *  3. A glyph of one thin stroke has a standard deviation near zero
 *     across it; the spread is kept at least half a pixel and at least a
 *     twentieth of the other axis so the mapping stays finite.
 */
READ_FAST_FORMS bool glyph_features(const GlyphInk &glyph, float *features)
{
    InkBox box;
    if (glyph.rows <= 0 || glyph.cols <= 0 || glyph.ink == nullptr || !ink_box(glyph, &box))
        return false;

    /* Average a large glyph down by a whole factor (note 1). */
    int factor = std::max(1, std::max(box.bottom - box.top + 1, box.right - box.left + 1) / NORM);
    int rows = (box.bottom - box.top) / factor + 1, cols = (box.right - box.left) / factor + 1;
    /* The working rows are kept from glyph to glyph, one set a thread. */
    thread_local std::vector<float> ink, padded, rows_across;
    thread_local std::vector<int> to_col;
    ink.assign((size_t)rows * cols, 0.0f);
    float unit = 1.0f / (255.0f * factor * factor);
    to_col.resize(box.right - box.left + 1);
    for (int c = 0; c <= box.right - box.left; c++)
        to_col[c] = c / factor;
    for (int r = box.top; r <= box.bottom; r++) {
        float *out = &ink[(size_t)((r - box.top) / factor) * cols];
        const unsigned char *in = &glyph.ink[(size_t)r * glyph.cols + box.left];
        for (int c = 0; c <= box.right - box.left; c++)
            out[to_col[c]] += in[c] * unit;
    }

    /* Moments of the ink (note 2). */
    double m = 0, mx = 0, my = 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            double v = ink[(size_t)r * cols + c];
            m += v;
            mx += v * c;
            my += v * r;
        }
    if (m <= 0)
        return false;
    double xc = mx / m, yc = my / m, vx = 0, vy = 0;
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < cols; c++) {
            double v = ink[(size_t)r * cols + c];
            vx += v * (c - xc) * (c - xc);
            vy += v * (r - yc) * (r - yc);
        }
    double sx = sqrt(vx / m), sy = sqrt(vy / m);
    sx = std::max({sx, 0.5, 0.05 * sy});
    sy = std::max({sy, 0.5, 0.05 * sx});

    /* The narrower axis keeps part of its aspect ratio. */
    double r1 = std::min(sx, sy) / std::max(sx, sy);
    double r2 = sqrt(sin(M_PI / 2 * r1));
    double out_x = sx >= sy ? NORM : NORM * r2, out_y = sy >= sx ? NORM : NORM * r2;
    float at_x[NORM], at_y[NORM];
    axis_map(xc, sx, out_x, at_x);
    axis_map(yc, sy, out_y, at_y);

    /* Sample the plane bilinearly, across then down; outside the source
     * is paper.  The source gets a border of paper so that a tap on the
     * pixel beyond an edge reads zero. */
    static_assert(NORM % FEATURE_GRID == 0, "cells tile the plane");
    int wide = cols + 2;
    padded.assign((size_t)(rows + 2) * wide, 0.0f);
    for (int r = 0; r < rows; r++)
        std::copy(&ink[(size_t)r * cols], &ink[(size_t)r * cols] + cols, &padded[(size_t)(r + 1) * wide + 1]);
    int x_at[NORM], y_at[NORM];
    float x_right[NORM], y_low[NORM], x_left[NORM], y_high[NORM];
    for (int i = 0; i < NORM; i++) {
        Tap t = tap(at_x[i]);
        bool inside = t.low >= -1 && t.low < cols;
        x_at[i] = inside ? t.low + 1 : 0;
        x_left[i] = inside ? 1 - t.frac : 0;
        x_right[i] = inside ? t.frac : 0;
        t = tap(at_y[i]);
        inside = t.low >= -1 && t.low < rows;
        y_at[i] = inside ? t.low + 1 : 0;
        y_high[i] = inside ? 1 - t.frac : 0;
        y_low[i] = inside ? t.frac : 0;
    }
    rows_across.resize((size_t)(rows + 2) * NORM);
    for (int r = 0; r < rows + 2; r++) {
        const float *row = &padded[(size_t)r * wide];
        for (int j = 0; j < NORM; j++)
            rows_across[(size_t)r * NORM + j] = x_left[j] * row[x_at[j]] + x_right[j] * row[x_at[j] + 1];
    }
    float plane[NORM + 2][NORM + 2] = {};
    for (int i = 0; i < NORM; i++) {
        const float *high = &rows_across[(size_t)y_at[i] * NORM], *low = high + NORM;
        for (int j = 0; j < NORM; j++)
            plane[i + 1][j + 1] = y_high[i] * high[j] + y_low[i] * low[j];
    }

    /* Sobel gradients split into 8 directions (0 east, counting 45
     * degrees at a time towards south, the image's rows growing down):
     * the larger of |gx|, |gy| less the smaller goes to the axis, the
     * smaller times sqrt 2 to the diagonal between.
     * Each row of the 8 direction planes is pooled down the rows as soon
     * as it is made: row i adds, for each cell k whose reach holds it,
     * its weight times the row into across[d][k] (rows in order, as a
     * loop per cell would add them), so the planes never stand whole. */
    static const Weights pool = pool_weights();
    const float(*weight)[NORM] = pool.w;
    int low[FEATURE_GRID], high[FEATURE_GRID];
    for (int k = 0; k < FEATURE_GRID; k++) {
        low[k] = std::max(0, k * CELL + CELL / 2 - REACH - 1);
        high[k] = std::min(NORM - 1, k * CELL + CELL / 2 + REACH);
    }
    float across[FEATURE_DIRECTIONS][FEATURE_GRID][NORM] = {};
    float dir[FEATURE_DIRECTIONS][NORM];
    const float diagonal = (float)M_SQRT2;
    for (int i = 0; i < NORM; i++) {
        const float(*p)[NORM + 2] = &plane[i];
        for (int j = 0; j < NORM; j++) {
            float gx = (p[0][j + 2] + 2 * p[1][j + 2] + p[2][j + 2]) - (p[0][j] + 2 * p[1][j] + p[2][j]);
            float gy = (p[2][j] + 2 * p[2][j + 1] + p[2][j + 2]) - (p[0][j] + 2 * p[0][j + 1] + p[0][j + 2]);
            /* The parts of the gradient on either side of each axis; a
             * direction's share is then a max or a min of them, without
             * branches, so the loop runs in vector instructions. */
            float east = std::max(gx, 0.0f), west = std::max(-gx, 0.0f);
            float south = std::max(gy, 0.0f), north = std::max(-gy, 0.0f);
            float ax = east + west, ay = south + north;
            dir[0][j] = std::max(east - ay, 0.0f);
            dir[4][j] = std::max(west - ay, 0.0f);
            dir[2][j] = std::max(south - ax, 0.0f);
            dir[6][j] = std::max(north - ax, 0.0f);
            dir[1][j] = std::min(east, south) * diagonal;
            dir[3][j] = std::min(west, south) * diagonal;
            dir[5][j] = std::min(west, north) * diagonal;
            dir[7][j] = std::min(east, north) * diagonal;
        }
        for (int k = 0; k < FEATURE_GRID; k++) {
            if (i < low[k] || i > high[k])
                continue;
            float w = weight[k][i];
            for (int d = 0; d < FEATURE_DIRECTIONS; d++)
                for (int j = 0; j < NORM; j++)
                    across[d][k][j] += w * dir[d][j];
        }
    }

    /* Then across the columns, and the power transform. */
    for (int d = 0; d < FEATURE_DIRECTIONS; d++) {
        /* The columns: the cells of a row as the lanes of one vector, each
         * summed over j in order, as a loop per cell would; all the rows
         * of cells at once, each with its own sums (one row's sums alone
         * would wait on each addition in turn). */
        Cells pooled[FEATURE_GRID] = {};
        for (int j = 0; j < NORM; j++) {
            Cells w;
            memcpy(&w, pool.by_position[j], sizeof w);
            for (int k = 0; k < FEATURE_GRID; k++)
                pooled[k] += w * across[d][k][j];
        }
        for (int k = 0; k < FEATURE_GRID; k++)
            for (int l = 0; l < FEATURE_GRID; l++)
                features[(d * FEATURE_GRID + k) * FEATURE_GRID + l] = sqrtf(pooled[k][l]);
    }

    /* The aspect ratio the normalisation took away. */
    features[FEATURE_SIZE - 1] =
        logf((float)(box.bottom - box.top + 1) / (float)(box.right - box.left + 1));
    return true;
}

/*
 * glyph_place(glyph, line, place)
 *
 * glyph: the image; line: its line's em box top and em, in the image's
 * pixels; place: PLACE_SIZE floats written.  Returns false when line.em is
 * not positive or the image holds no ink.
 */
bool glyph_place(const GlyphInk &glyph, const GlyphLine &line, float place[PLACE_SIZE])
{
    InkBox box;
    if (!(line.em > 0) || glyph.rows <= 0 || glyph.cols <= 0 || glyph.ink == nullptr ||
        !ink_box(glyph, &box))
        return false;
    place[0] = (float)(box.bottom - box.top + 1) / line.em;
    place[1] = (float)(box.right - box.left + 1) / line.em;
    place[2] = ((float)(box.top + box.bottom + 1) / 2 - line.top) / line.em;
    return true;
}
