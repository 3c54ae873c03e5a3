/* Profile smoothing and the Fourier transforms under it. */
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <complex>
#include <vector>

#include "scan.h"
#include "support.h"

namespace {

using cplx = std::complex<double>;
// The radians of one full turn, scaled by direct_transform to the fraction (j k mod n) / n.
const double two_pi = 2 * M_PI;

// Takes the profile by value because smooth works in place: the caller's samples stay as they were
// and can still go to reference_smooth.
std::vector<float> smoothed(std::vector<float> profile, int w)
{
    smooth(profile.data(), (int)profile.size(), w);
    return profile;
}

/* A fixed pseudo-random profile of small counts, like a projection profile. */
std::vector<float> counts(int n, unsigned seed)
{
    std::vector<float> profile(n);
    for (float &v : profile) {
        // Unsigned arithmetic wraps modulo 2^32, so a seed gives the same profile on every run.
        // The low bits of such a generator repeat quickly, hence the shift; % 41 then leaves whole
        // numbers 0 to 40, exact in a float.
        seed = seed * 1103515245u + 12345u;
        v = (float)((seed >> 16) % 41);
    }
    return profile;
}

/* C_k = sum_j c_j e^(sign 2 pi i j k / N), term by term. */
std::vector<cplx> direct_transform(const std::vector<cplx> &c, int sign)
{
    size_t n = c.size();
    std::vector<cplx> out(n);
    // Reducing j * k modulo n drops whole turns before rounding can grow: for n = 16, j = 5, k = 7
    // the angle is 3/16 of a turn, not 35/16. Nothing is divided by n, so a transform there and
    // back returns n times the input.
    for (size_t k = 0; k < n; k++)
        for (size_t j = 0; j < n; j++)
            out[k] += c[j] * std::polar(1.0, sign * two_pi * (double)(j * k % n) / (double)n);
    return out;
}

/* The smoothed profile from its definition, in double precision: take out
 * the line through the end values, pad with zeros to the least power of two
 * >= n + 2w, weight frequency k (and M - k) by max(0, 1 - (w k / M)^2),
 * transform back and add the line again. */
std::vector<double> reference_smooth(const std::vector<float> &y, int w)
{
    // Needs n >= 2, since the line below divides by n - 1.
    int n = (int)y.size();
    int m = 2;
    while (m < n + 2 * w)
        m *= 2;
    // Passes through y[0] at j = 0 and y[n - 1] at j = n - 1, so what remains starts and ends at
    // zero and meets the padding without a step.
    auto line = [&](int j) { return y[0] + (double)(y[n - 1] - y[0]) * j / (n - 1); };
    // Every element starts at zero, so entries n to m - 1 are the padding without further work.
    std::vector<cplx> z(m);
    for (int j = 0; j < n; j++)
        z[j] = y[j] - line(j);
    std::vector<cplx> spectrum = direct_transform(z, +1);
    for (int k = 0; k < m; k++) {
        // Frequencies above m / 2 mirror those below: for m = 16, k = 15 is weighted as 1. Equal
        // weights on both halves keep the transform back real, which is why taking real() below
        // loses nothing but rounding.
        int f = k <= m / 2 ? k : m - k;
        // For m = 16 the top frequency 8 gets 1 - (8/16)^2 = 3/4 at width 1 and exactly 0 at width
        // 2. Beyond that the formula turns negative and would flip the sign, so it is cut at zero.
        double weight = 1 - ((double)w * f / m) * ((double)w * f / m);
        spectrum[k] *= weight > 0 ? weight : 0;
    }
    std::vector<cplx> back = direct_transform(spectrum, -1);
    std::vector<double> out(n);
    // Drops the padded tail and divides by m, the factor the two unscaled transforms leave.
    for (int j = 0; j < n; j++)
        out[j] = line(j) + back[j].real() / m;
    return out;
}

struct SmoothCase {
    const char *name;
    std::vector<float> profile;
    int width;
};

// Even positions hold 0 and odd ones high. An even n therefore ends on high, and the line taken
// out slopes from 0 to high.
std::vector<float> alternating(int n, float high)
{
    std::vector<float> profile(n);
    for (int j = 0; j < n; j++)
        profile[j] = j % 2 ? high : 0;
    return profile;
}

// Fills from up to but not including to; the range must lie within 0 to n. With both ends outside
// the box the line taken out is flat zero.
std::vector<float> box(int n, int from, int to, float height)
{
    std::vector<float> profile(n);
    for (int j = from; j < to; j++)
        profile[j] = height;
    return profile;
}

TEST(Smooth, MatchesTheWindowedTransformComputedDirectly)
{
    // The lengths also exercise the choice of M: 14 + 2 and 12 + 4 fill 16 exactly, while 100 + 32
    // goes up to 256. For two values the line passes through both, so nothing is left to smooth.
    // At width 40 and M = 256 the weight is zero from frequency 7 on.
    const SmoothCase cases[] = {
        {"width 0", counts(50, 1), 0},
        {"width 1", counts(50, 2), 1},
        {"width 2", counts(50, 3), 2},
        {"width 16", counts(100, 4), 16},
        {"odd width", counts(77, 5), 7},
        {"window cut long before the top", counts(120, 6), 40},
        /* Mostly the highest frequency: width 1 keeps 3/4 of it, width 2
         * none; getting either wrong moves values by about 3. */
        {"alternating, width 1", alternating(14, 10), 1},
        {"alternating, width 2", alternating(12, 10), 2},
        {"box", box(60, 20, 30, 12), 16},
        {"two values", {3, 9}, 5},
        {"three values", {0, 7, 1}, 0},
    };
    for (const SmoothCase &c : cases) {
        std::vector<float> got = smoothed(c.profile, c.width);
        std::vector<double> want = reference_smooth(c.profile, c.width);
        for (size_t j = 0; j < got.size(); j++)
            EXPECT_NEAR(got[j], want[j], 2e-4) << c.name << ", value " << j;
    }
}

// With the line taken out only rounding residue is left to filter, so the width must not matter.
// The tolerances are a few float steps: about 1e-6 near 12.5 and 4e-6 near the slope's top, 32.7.
TEST(Smooth, StraightLineComesBack)
{
    std::vector<float> constant(37, 12.5f);
    std::vector<float> slope(100);
    for (int j = 0; j < 100; j++)
        slope[j] = 3 + 0.3f * j;
    for (int w : {0, 1, 16}) {
        std::vector<float> got = smoothed(constant, w);
        for (size_t j = 0; j < got.size(); j++)
            EXPECT_NEAR(got[j], 12.5f, 4e-6) << "constant, width " << w << ", value " << j;
        got = smoothed(slope, w);
        for (size_t j = 0; j < got.size(); j++)
            EXPECT_NEAR(got[j], slope[j], 1e-5) << "slope, width " << w << ", value " << j;
    }
    /* With n - 1 a power of two the line is exact and so is the result. */
    std::vector<float> exact = {4, 5, 6, 7, 8, 9, 10, 11, 12};
    // Here n - 1 is 8 and the rise is 8, so each step is exactly 1 and the comparison needs no
    // tolerance.
    EXPECT_EQ(smoothed(exact, 16), exact);
}

// Kept apart from the table of cases because reference_smooth would compute 0 / 0 for a single
// sample.
TEST(Smooth, SingleValueIsLeftAsItIs)
{
    /* No line runs through a first and a last value of one sample. */
    EXPECT_EQ(smoothed({6.5f}, 16), std::vector<float>{6.5f});
}

// At width 0 every weight is 1, so this measures the rounding of the transforms alone, and more
// tightly than the comparison with the reference does.
TEST(Smooth, WidthZeroKeepsTheProfile)
{
    std::vector<float> profile = counts(300, 7);
    std::vector<float> got = smoothed(profile, 0);
    for (size_t j = 0; j < got.size(); j++)
        EXPECT_NEAR(got[j], profile[j], 2e-5) << "value " << j;
}

TEST(Smooth, TouchesNothingPastTheProfileAndRepeatsToTheBit)
{
    const int n = 90;
    std::vector<float> first = counts(n, 8);
    // A guard value one past the n samples handed to smooth. It is added before the copy below, so
    // both runs start from identical data.
    first.push_back(-123.0f);
    std::vector<float> second = first;
    smooth(first.data(), n, 16);
    smooth(second.data(), n, 16);
    EXPECT_EQ(first[n], -123.0f);
    // Compares bits, not values: 0 and -0 would be equal as floats but differ here.
    EXPECT_EQ(memcmp(first.data(), second.data(), n * sizeof(float)), 0);
}

/* Runs smooth on n values in a child; its status and output. */
Outcome smooth_in_child(int n, int w)
{
    // A refused length ends the process, so the call runs in a child; n and w are captured by
    // value.
    return run_child([=] {
        std::vector<float> profile = counts(n, 9);
        smooth(profile.data(), n, w);
    });
}

TEST(Smooth, TransformLengthLimit)
{
    // The pair at MMAX shows that the limit is inclusive. In the last case 2w is 2^31, one more
    // than an int holds; a wrapped sum could look negative and pass as small, so refusal is the
    // expected result.
    struct Case {
        const char *name;
        int n, w;
        bool accepted;
    } cases[] = {
        {"the former limit, width 16", 2016, 16, true},
        {"an A4 page at 300 dpi, width 16", 3508, 16, true},
        {"largest page, widest second-pass width", PAGE_MAX, 3 * PAGE_MAX / 5, true},
        {"n + 2w = MMAX", MMAX - 200, 100, true},
        {"n + 2w = MMAX + 1", MMAX - 199, 100, false},
        {"a width whose 2w overflows an int", 100, 1 << 30, false},
    };
    for (const Case &c : cases) {
        Outcome o = smooth_in_child(c.n, c.w);
        if (c.accepted) {
            EXPECT_EQ(o.status, 0) << c.name;
            EXPECT_EQ(o.out, "") << c.name;
        } else {
            EXPECT_EQ(o.status, 255) << c.name;
            EXPECT_EQ(o.out, "MMAX TOO SMALL\n") << c.name;
        }
    }
}

/* data[1 ... 2h] from samples, data[0] holding a value that must survive. */
std::vector<float> one_based(const std::vector<float> &samples)
{
    // One element more than the samples, because the transforms count from 1.
    std::vector<float> data(samples.size() + 1);
    data[0] = 777.0f;
    std::copy(samples.begin(), samples.end(), data.begin() + 1);
    return data;
}

// F_0 and F_8 of 16 real samples are real, so they share data[1] and data[2]. F_1 to F_7 follow as
// pairs, the last in data[15] and data[16]; F_9 to F_15 are conjugates of these and are not
// stored.
TEST(RealTransform, PackedSpectrumMatchesTheDirectTransform)
{
    std::vector<float> samples = counts(16, 10);
    std::vector<float> data = one_based(samples);
    REALFT(data.data(), 8, +1);

    std::vector<cplx> x(samples.begin(), samples.end());
    std::vector<cplx> f = direct_transform(x, +1);
    EXPECT_EQ(data[0], 777.0f);
    EXPECT_NEAR(data[1], f[0].real(), 1e-3);
    EXPECT_NEAR(data[2], f[8].real(), 1e-3);
    for (int k = 1; k < 8; k++) {
        EXPECT_NEAR(data[2 * k + 1], f[k].real(), 1e-3) << "Re F_" << k;
        EXPECT_NEAR(data[2 * k + 2], f[k].imag(), 1e-3) << "Im F_" << k;
    }
}

// The pair of calls is unscaled and returns the samples times 8, the second argument, not times
// 16, the number of samples.
TEST(RealTransform, ThereAndBackGivesEightTimesSixteenSamples)
{
    std::vector<float> samples = counts(16, 11);
    std::vector<float> data = one_based(samples);
    REALFT(data.data(), 8, +1);
    REALFT(data.data(), 8, -1);
    EXPECT_EQ(data[0], 777.0f);
    for (int j = 0; j < 16; j++)
        EXPECT_NEAR(data[j + 1], 8 * samples[j], 1e-4) << "sample " << j;
}

TEST(ComplexTransform, MatchesTheDirectTransformBothWays)
{
    std::vector<float> samples = counts(16, 12);
    std::vector<cplx> c(8);
    for (int j = 0; j < 8; j++)
        c[j] = cplx(samples[2 * j], samples[2 * j + 1]);
    for (int sign : {+1, -1}) {
        // Built anew for each sign because FOUR1 overwrites its input. The eight complex values
        // lie as real and imaginary parts in turn, starting at data[1].
        std::vector<float> data = one_based(samples);
        FOUR1(data.data(), 8, sign);
        std::vector<cplx> want = direct_transform(c, sign);
        EXPECT_EQ(data[0], 777.0f);
        for (int k = 0; k < 8; k++) {
            EXPECT_NEAR(data[2 * k + 1], want[k].real(), 1e-3) << "sign " << sign << ", C_" << k;
            EXPECT_NEAR(data[2 * k + 2], want[k].imag(), 1e-3) << "sign " << sign << ", C_" << k;
        }
    }
    // A transform of length 1 is its own input, so exact equality holds, the guard in element 0
    // included.
    std::vector<float> single = one_based({2.5f, -1.5f});
    FOUR1(single.data(), 1, 1);
    EXPECT_EQ(single, one_based({2.5f, -1.5f}));
}

}  // namespace
