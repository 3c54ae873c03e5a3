/*
 * smooth - low-pass filter a projection profile through a real Fourier
 * transform; REALFT and FOUR1 - the transforms it uses.
 *
 *   smooth(profile, n, w)
 *   REALFT(data, h, sign)
 *   FOUR1(data, nn, sign)
 *
 * smooth replaces profile[0 ... n-1] (single precision) by its smoothed
 * values; w >= 0 is the smoothing width in samples: components with a period
 * of w samples or less are removed, longer ones weakened by the window
 * max(0, 1 - (w k / M)^2).  Nothing past profile[n-1] is touched.  A
 * transform longer than MMAX prints "MMAX TOO SMALL\n" and ends the process
 * with status -1; a work area that cannot be had prints
 * "Not enough memory, exit\n" the same way.  Returns 0.
 *
 * REALFT(data, h, +1) replaces the 2h real samples data[1 ... 2h] by their
 * packed spectrum (data[1] = F_0, data[2] = F_h, then Re F_k, Im F_k for
 * k = 1 ... h-1, kernel e^(+2 pi i j k / 2h)); REALFT(data, h, -1) turns such
 * a spectrum back into h times the samples.  FOUR1(data, nn, sign) replaces
 * the nn complex values (re, im) in data[1 ... 2nn] by their unscaled
 * transform with kernel e^(sign 2 pi i j k / nn).  h and nn are powers of
 * two; nothing is checked.  Both return 0.
 *
 * Notes:
 *  1. The arrays of REALFT and FOUR1 are addressed from 1; data[0] is never
 *     read or written.
 *  2. Storage is single precision; every expression is evaluated in double
 *     precision from its single-precision operands (hence the explicit
 *     casts) and rounded once when stored, by single() (scan.h), which no
 *     optimiser can drop: GCC 12 at -O2 dropped five roundings of REALFT's
 *     loop that a (float) cast asked for.  The angles, sines and the
 *     recurrences wr, wi, wpr, wpi are double; each butterfly uses wr and wi
 *     rounded to single precision.  Line starts hinge on comparisons at a
 *     0.5 margin, so the last bits matter.
 *  3. The transform length M is the least power of two >= n + 2w.  The work
 *     area is sized to it on every call, and MMAX is a limit that no page of
 *     up to PAGE_MAX rows or columns reaches: the widths in use are 16 and
 *     three fifths of a line height, which is at most the page side, so
 *     n + 2w <= 16384 + 2 * 9830 = 36044 and M <= 65536.  M depends on n
 *     and w only, never on MMAX, so the limit changes no result below it.
 *  4. Fewer than two values have no line through a first and a last value
 *     to remove; such a profile is returned as it is.
 */
#include <math.h>
#include <stdlib.h>

#include "scan.h"

/* Least power of two >= n + 2w (at least 2); 0 when that exceeds MMAX.
 * The sum is taken in double, so a huge w cannot overflow it. */
static int transform_length(int n, int w)
{
    double nmin = n + 2.0 * w;
    int m = 2;
    while (m < nmin && m <= MMAX)
        m *= 2;
    return m > MMAX ? 0 : m;
}

/* The straight line through the first and last values at position j (1 ... n). */
static double line_at(float r, float y1, float yn, int n, int j)
{
    return (double)r * ((double)y1 * (n - j) + (double)yn * (j - 1));
}

int smooth(float *profile, int n, int w)
{
    if (n < 2)
        return 0;
    int m = transform_length(n, w);
    if (m == 0)
        fail("MMAX TOO SMALL\n");
    float *a = (float *)malloc(((size_t)m + 1) * sizeof(float));
    if (a == NULL)
        fail("Not enough memory, exit\n");

    /* Take out the line through the end values, so that the zero padding
     * meets the profile without a jump. */
    for (int j = 1; j <= n; j++)
        a[j] = profile[j - 1];
    float q = single(((double)w / m) * ((double)w / m));
    float y1 = a[1];
    float yn = a[n];
    float r = single(1.0 / (n - 1.0));
    for (int j = 1; j <= n; j++)
        a[j] = single((double)a[j] - line_at(r, y1, yn, n, j));
    for (int j = n + 1; j <= m; j++)
        a[j] = 0;

    /* Window the spectrum; the 1/h folded into it undoes the factor h of
     * the inverse transform. */
    int h = m / 2;
    REALFT(a, h, 1);
    a[1] = single((double)a[1] / h);
    float f = 1;
    for (int j = 1; j < h; j++) {
        int k = 2 * j + 1;
        if (f != 0) {
            f = single((1.0 - (double)q * (j * j)) / h);
            if (f < 0)
                f = 0;
            a[k] = single((double)f * (double)a[k]);
            a[k + 1] = single((double)f * (double)a[k + 1]);
        } else {
            /* The window falls monotonically: once 0, it stays 0. */
            a[k] = 0;
            a[k + 1] = 0;
        }
    }
    f = single((1.0 - ((double)w * 0.25) * w) / h);
    if (f < 0)
        f = 0;
    a[2] = single((double)f * (double)a[2]);
    REALFT(a, h, -1);

    for (int j = 1; j <= n; j++) {
        a[j] = single(line_at(r, y1, yn, n, j) + (double)a[j]);
        profile[j - 1] = a[j];
    }
    free(a);
    return 0;
}

int REALFT(float *data, int h, int sign)
{
    const float c1 = 0.5f;
    float c2;
    double theta = 3.141592653589793 / h;
    if (sign == 1) {
        c2 = -0.5f;
        FOUR1(data, h, 1);
    } else {
        c2 = 0.5f;
        theta = -theta;
    }
    double half = sin(0.5 * theta);
    double wpr = (half * -2.0) * half;
    double wpi = sin(theta);
    double wr = 1.0 + wpr;
    double wi = wpi;

    /* Untangle the pairs k and h-k of the half-length complex transform;
     * the middle pair maps onto itself and needs nothing. */
    for (int i = 2; i <= h / 2; i++) {
        int i1 = 2 * i - 1, i2 = i1 + 1, i3 = 2 * h + 3 - i2, i4 = i3 + 1;
        float h1r = single((double)c1 * ((double)data[i1] + (double)data[i3]));
        float h1i = single((double)c1 * ((double)data[i2] - (double)data[i4]));
        float h2r = single(-(double)c2 * ((double)data[i2] + (double)data[i4]));
        float h2i = single((double)c2 * ((double)data[i1] - (double)data[i3]));
        float wrs = single(wr), wis = single(wi);
        data[i1] = single((double)h1r + (double)wrs * h2r - (double)wis * h2i);
        data[i2] = single((double)h1i + (double)wrs * h2i + (double)wis * h2r);
        data[i3] = single((double)h1r - (double)wrs * h2r + (double)wis * h2i);
        data[i4] = single(-(double)h1i + (double)wrs * h2i + (double)wis * h2r);
        double wtemp = wr;
        wr = wr * wpr - wi * wpi + wr;
        wi = wi * wpr + wtemp * wpi + wi;
    }

    /* F_0 and F_h are both real and share data[1] and data[2]. */
    float g = data[1];
    if (sign == 1) {
        data[1] = single((double)g + (double)data[2]);
        data[2] = single((double)g - (double)data[2]);
    } else {
        data[1] = single((double)c1 * ((double)g + (double)data[2]));
        data[2] = single((double)c1 * ((double)g - (double)data[2]));
        FOUR1(data, h, -1);
    }
    return 0;
}

int FOUR1(float *data, int nn, int sign)
{
    int n = 2 * nn;

    /* Bit-reversal reordering of the complex values. */
    int j = 1;
    for (int i = 1; i < n; i += 2) {
        if (j > i) {
            float t = data[j];
            data[j] = data[i];
            data[i] = t;
            t = data[j + 1];
            data[j + 1] = data[i + 1];
            data[i + 1] = t;
        }
        int m = n / 2;
        while (m >= 2 && j > m) {
            j -= m;
            m /= 2;
        }
        j += m;
    }

    /* Danielson-Lanczos passes, transforms of length mmax/2 doubling. */
    int mmax = 2;
    while (n > mmax) {
        int istep = 2 * mmax;
        double theta = 6.28318530717959 / (sign * mmax);
        double half = sin(0.5 * theta);
        double wpr = (half * -2.0) * half;
        double wpi = sin(theta);
        double wr = 1.0;
        double wi = 0.0;
        for (int m = 1; m < mmax; m += 2) {
            for (int i = m; i <= n; i += istep) {
                int k = i + mmax;
                float wrs = single(wr), wis = single(wi);
                float tempr = single((double)wrs * data[k] - (double)wis * data[k + 1]);
                float tempi = single((double)wrs * data[k + 1] + (double)wis * data[k]);
                data[k] = single((double)data[i] - (double)tempr);
                data[k + 1] = single((double)data[i + 1] - (double)tempi);
                data[i] = single((double)data[i] + (double)tempr);
                data[i + 1] = single((double)data[i + 1] + (double)tempi);
            }
            double wtemp = wr;
            wr = wr * wpr - wi * wpi + wr;
            wi = wi * wpr + wtemp * wpi + wi;
        }
        mmax = istep;
    }
    return 0;
}
