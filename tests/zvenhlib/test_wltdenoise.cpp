// Oriented-filter wavelet denoise driver: the filter bank's stated properties,
// the shrinkage against a direct scalar evaluation, its limits, and the whole
// driver on flat and noisy images.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "zvenhlib/cwltdenoise.h"
#include "zvenhlib/oriented_kernels.h"
#include "tests/zvenhlib/support/dtcwt_shrink_reference.h"
#include "zvutils/zvgaussblur.h"

namespace {

using zvenh::orientedEvenKernel;
using zvenh::orientedOddKernel;
using Plane = dtref::PlanePtr;
using dtref::maxDiff;

// Equal lo and hi give a constant plane, which the tests use for flat images and for marker
// values.
Plane makePlane(int w, int h, unsigned seed, float lo, float hi) { return dtref::randomImage(w, h, seed, lo, hi); }
Plane copyPlane(const GIMG<float>& s) { return dtref::copyImage(s); }

// Element at row r and column c of a row-major 9 x 9 kernel, whose centre is (4, 4). Returning
// double keeps the sums in the tests from adding float rounding.
double k(const float* kernel, int r, int c) { return kernel[9 * r + c]; }

TEST(OrientedBank, SymmetriesAndTransposedPair)
{
    for (int i = 0; i < 8; ++i) {
        const float* e = orientedEvenKernel(i);
        const float* o = orientedOddKernel(i);
        double oddSum = 0;
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 9; ++c) {
                // Point symmetry about the centre is checked bit for bit, so the table may not
                // hold separately rounded halves. For the odd kernel it forces the centre to 0 and
                // the sum to 0.
                EXPECT_EQ(k(e, r, c), k(e, 8 - r, 8 - c)) << i;
                EXPECT_EQ(k(o, r, c), -k(o, 8 - r, 8 - c)) << i;
                oddSum += k(o, r, c);
            }
        EXPECT_EQ(k(o, 4, 4), 0.0);
        EXPECT_NEAR(oddSum, 0.0, 1e-7);
    }
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 9; ++c) {
            EXPECT_NEAR(k(orientedEvenKernel(4), r, c), k(orientedEvenKernel(0), c, r), 1e-9);
            // The odd kernel changes sign under the transposition, the even one does not. The
            // energy even^2 + odd^2 is unaffected by that sign.
            EXPECT_NEAR(k(orientedOddKernel(4), r, c), -k(orientedOddKernel(0), c, r), 1e-9);
        }
}

TEST(OrientedBank, SumsEnergiesAndOrientationZeroRows)
{
    // Orientations 0 and 4 are transposes, so they share one sum: the mean of
    // 0.07319 and 0.07385.
    const double sums[8] = {0.07352, 0.11506, 0.17484, 0.11525, 0.07352, 0.11525, 0.17484, 0.11525};
    // Sum of the eight even kernels. When no response is damped, adding up the orientations equals
    // filtering once with this kernel, so its centre and total describe what an undamped pass does
    // to the image.
    double total[9][9] = {};
    for (int i = 0; i < 8; ++i) {
        double s = 0, ee = 0, eo = 0;
        for (int r = 0; r < 9; ++r)
            for (int c = 0; c < 9; ++c) {
                s += k(orientedEvenKernel(i), r, c);
                ee += std::pow(k(orientedEvenKernel(i), r, c), 2);
                eo += std::pow(k(orientedOddKernel(i), r, c), 2);
                total[r][c] += k(orientedEvenKernel(i), r, c);
            }
        EXPECT_NEAR(s, sums[i], 2e-5) << i;
        // The even and odd energies of all orientations share one narrow band around 0.04, so a
        // single threshold means the same for each direction.
        EXPECT_GE(ee, 0.0396);
        EXPECT_LE(ee, 0.0406);
        EXPECT_GE(eo, 0.0396);
        EXPECT_LE(eo, 0.0406);
    }
    double all = 0;
    for (auto& row : total)
        for (double v : row)
            all += v;
    EXPECT_NEAR(total[4][4], 0.7648, 2e-5);
    EXPECT_NEAR(total[4][3], 0.1441, 2e-5);
    EXPECT_NEAR(total[4][5], 0.1441, 2e-5);
    EXPECT_NEAR(total[3][4], 0.1435, 2e-5);
    EXPECT_NEAR(total[5][4], 0.1435, 2e-5);
    // The eight sums listed above add up to 0.9575, so the bank on its own scales a flat area by
    // that factor and not by 1.
    EXPECT_NEAR(all, 0.9575, 1e-4);
    const double evenRow[9] = {-0.00699, 0.00342, -0.00910, -0.03248, 0.09429, -0.03248, -0.00910, 0.00342, -0.00699};
    const double evenColumn[9] = {0.02109, 0.03505, 0.05775, 0.08281, 0.09429, 0.08281, 0.05775, 0.03505, 0.02109};
    // The row changes sign about the centre while the centre column is 0 throughout: orientation 0
    // reacts to changes along x.
    const double oddRow[9] = {0.01174, -0.01799, 0.03015, -0.06479, 0, 0.06479, -0.03015, 0.01799, -0.01174};
    for (int j = 0; j < 9; ++j) {
        EXPECT_NEAR(k(orientedEvenKernel(0), 4, j), evenRow[j], 1e-7);
        EXPECT_NEAR(k(orientedEvenKernel(0), j, 4), evenColumn[j], 1e-7);
        EXPECT_NEAR(k(orientedOddKernel(0), 4, j), oddRow[j], 1e-7);
        EXPECT_EQ(k(orientedOddKernel(0), j, 4), 0.0);
    }
}

// A grating whose wave vector turns by 22.5 degrees steps the strongest
// quadrature energy |even|^2 + |odd|^2 from one orientation to the next.
TEST(OrientedBank, OrientationsAre22_5DegreesApart)
{
    const double pi = std::acos(-1.0), freq = 1.2;
    for (int g = 0; g < 8; ++g) {
        // g = 0 is a wave along x and g = 4 one along y, matching the transposed pair 0 and 4.
        // Eight steps cover 180 degrees, after which the same gratings repeat.
        const double a = -g * pi / 8;  // the bank turns clockwise in image rows
        int best = -1;
        double bestEnergy = -1;
        for (int i = 0; i < 8; ++i) {
            double even = 0, odd = 0;
            for (int r = 0; r < 9; ++r)
                for (int c = 0; c < 9; ++c) {
                    // The offset 0.3 makes both kernels respond. At phase 0 the wave would be
                    // symmetric about the centre and the odd kernel would give 0, leaving its part
                    // of the energy untested.
                    const double phase = freq * ((c - 4) * std::cos(a) + (r - 4) * std::sin(a)) + 0.3;
                    even += k(orientedEvenKernel(i), r, c) * std::cos(phase);
                    odd += k(orientedOddKernel(i), r, c) * std::cos(phase);
                }
            if (even * even + odd * odd > bestEnergy) {
                bestEnergy = even * even + odd * odd;
                best = i;
            }
        }
        EXPECT_EQ(best, g);
    }
}

// Direct evaluation of the shrinkage, in double where the code uses float.
std::vector<Plane> referenceShrink(GIMG<float>* const planes[3], const float params[2], int n)
{
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    // Filters one plane and splits the response into its blur, returned first, and the remainder,
    // returned second; the two add up to the response again. The kernel is applied without
    // flipping it.
    auto respond = [&](const GIMG<float>& src, const float* kernel, bool frameFromSource) {
        Plane out = std::make_unique<GIMG<float>>(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The 9 x 9 kernel needs four pixels on each side. Outside that range the response
                // is 0 or the source pixel, and the choice matters inside too, since the blur
                // carries frame values inwards.
                const bool interior = x >= 4 && y >= 4 && x < w - 4 && y < h - 4;
                double s = 0;
                if (interior) {
                    for (int r = 0; r < 9; ++r)
                        for (int c = 0; c < 9; ++c)
                            s += double(kernel[9 * r + c]) * src.roiRow(y + r - 4)[x + c - 4];
                } else if (frameFromSource) {
                    s = src.roiRow(y)[x];
                }
                out->roiRow(y)[x] = float(s);
            }
        Plane fine = copyPlane(*out);
        guassFilter(out.get(), 2.0f, 2.0f);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                fine->roiRow(y)[x] -= out->roiRow(y)[x];
        return std::make_pair(std::move(out), std::move(fine));
    };
    std::vector<Plane> acc;
    for (int c = 0; c < 3; ++c) {
        acc.push_back(std::make_unique<GIMG<float>>(w, h));
        for (int y = 0; y < h; ++y)
            std::fill(acc[c]->roiRow(y), acc[c]->roiRow(y) + w, 0.0f);
    }
    // Parameter 0 drives the fine band and parameter 1 the coarse one. With n = 8, 0.05 gives 0.05
    // / 8 * 2 + 0.00005 = 0.01255 and 0.02 gives 0.005; the small addend keeps the fine threshold
    // above zero even for a zero setting.
    const double tf = params[0] / n * 2.0 + 0.00005, tc = params[1] / n * 2.0;
    for (int i = 0; i < n; ++i) {
        // The gains come from plane 0 alone and are applied to all three planes, so the other two
        // are damped where plane 0 shows no structure.
        auto [ec, ef] = respond(*planes[0], orientedEvenKernel(i), false);
        auto [oc, of] = respond(*planes[0], orientedOddKernel(i), false);
        auto gain = [](double a, double b, double t) {
            const double e = std::fabs(a) + std::fabs(b);
            // At threshold 0.01255 an energy of 0.02 gives a gain of 0.3725, while 0.01 would go
            // negative and is held at 0.1. The 1e-10 avoids 0 / 0 when energy and threshold are
            // both zero.
            return std::max(0.1, (e - t) / (e + 1e-10));
        };
        for (int c = 0; c < 3; ++c) {
            // Plane 0 reuses the even responses already computed, with their zero frame. The other
            // planes are filtered here with the source kept in the frame, so swapping the flag
            // changes the result near the border.
            auto responses = c == 0 ? std::make_pair(copyPlane(*ec), copyPlane(*ef))
                                    : respond(*planes[c], orientedEvenKernel(i), true);
            // The outer four pixels receive nothing and stay at the initial 0.
            for (int y = 4; y < h - 4; ++y)
                for (int x = 4; x < w - 4; ++x) {
                    const double gf = gain(ef->roiRow(y)[x], of->roiRow(y)[x], tf);
                    const double gc = gain(ec->roiRow(y)[x], oc->roiRow(y)[x], tc);
                    acc[c]->roiRow(y)[x] +=
                        float(gf * responses.second->roiRow(y)[x] + gc * responses.first->roiRow(y)[x]);
                }
        }
    }
    return acc;
}

TEST(WaveletDenoise, ShrinkageMatchesDirectEvaluation)
{
    const int w = 40, h = 34;
    // The second setting leaves the coarse threshold at 0 and the fine one at 0.00005, so nearly
    // everything passes and an error in the filters themselves shows up without the damping.
    const float settings[2][2] = {{0.05f, 0.02f}, {0.0f, 0.0f}};
    for (const auto& params : settings) {
        Plane y = makePlane(w, h, 1, -0.2f, 0.2f), c1 = makePlane(w, h, 2, -0.1f, 0.1f),
              c2 = makePlane(w, h, 3, -0.1f, 0.1f);
        GIMG<float>* planes[3] = {y.get(), c1.get(), c2.get()};
        // Has to run first, because zywltDn replaces the planes with its result. The tolerance
        // covers float sums against double ones.
        const std::vector<Plane> expected = referenceShrink(planes, params, 8);
        CWLTDenoise dn;
        EXPECT_EQ(dn.zywltDn(planes, params), 1);
        for (int c = 0; c < 3; ++c)
            EXPECT_LT(maxDiff(*planes[c], *expected[c]), 2e-5) << c;
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(y->roiRow(0)[x], 0.0f);  // the frame the kernels cannot reach
    }
}

TEST(WaveletDenoise, SplitBandsLeavesTheBlurAndTheRemainder)
{
    const int w = 40, h = 34;
    // A fine image of the whole size, and a smaller one that takes only its
    // own region's remainder while the whole image is blurred.
    for (const int fw : {w, 17}) {
        const int fh = fw == w ? h : 9;
        Plane image = makePlane(w, h, 30, 0.0f, 1.0f);
        const Plane original = copyPlane(*image);
        Plane blurred = copyPlane(*image);
        guassFilter(blurred.get(), 2.0f, 2.0f);
        // The plane is three columns and two rows larger than its region and filled with 5.0, so a
        // write past the region shows as a changed marker.
        Plane fine = makePlane(fw + 3, fh + 2, 31, 5.0f, 5.0f);
        fine->roiWidth = fw;
        fine->roiHeight = fh;
        CWLTDenoise dn;
        EXPECT_EQ(dn.splitBands(image.get(), fine.get()), 1);
        EXPECT_EQ(maxDiff(*image, *blurred), 0.0) << fw;
        for (int y = 0; y < fh + 2; ++y)
            for (int x = 0; x < fw + 3; ++x) {
                const float want = x < fw && y < fh ? original->row(y)[x] - blurred->row(y)[x] : 5.0f;
                ASSERT_EQ(fine->row(y)[x], want) << fw << ": " << x << "," << y;
            }
    }
}

// The limit lies between 24 and 25 pixels: a width of 24 is refused although the height is 100,
// and 25 x 25 runs. The return values differ in sense: zywltDn gives 1 for done and 0 for refused,
// whereas denoise gives 0 for done and 2 for unequal planes.
TEST(WaveletDenoise, SmallImagesAndUnequalPlanesAreLeftAlone)
{
    CWLTDenoise dn;
    const float params[2] = {0.05f, 0.05f};
    Plane a = makePlane(24, 100, 4, 0, 1), b = makePlane(24, 100, 5, 0, 1), c = makePlane(24, 100, 6, 0, 1);
    const Plane a0 = copyPlane(*a);
    GIMG<float>* narrow[3] = {a.get(), b.get(), c.get()};
    EXPECT_EQ(dn.zywltDn(narrow, params), 0);
    EXPECT_EQ(maxDiff(*a, *a0), 0.0);
    Plane d = makePlane(25, 25, 7, 0, 1), e = makePlane(25, 25, 8, 0, 1), f = makePlane(25, 25, 9, 0, 1);
    GIMG<float>* square[3] = {d.get(), e.get(), f.get()};
    EXPECT_EQ(dn.zywltDn(square, params), 1);

    Plane g = makePlane(40, 40, 10, 0, 1);
    // e and f were already filtered above, but only their size matters here.
    GIMG<float>* mixed[3] = {g.get(), e.get(), f.get()};
    const Plane g0 = copyPlane(*g);
    EXPECT_EQ(dn.denoise(mixed, params), 2);
    EXPECT_EQ(maxDiff(*g, *g0), 0.0);
}

TEST(WaveletDenoise, FlatImageStaysAndNoiseShrinks)
{
    const int w = 96, h = 80;
    CWLTDenoise dn;
    const float params[2] = {0.06f, 0.03f};
    Plane flat[3];
    GIMG<float>* flatPlanes[3];
    for (int c = 0; c < 3; ++c) {
        flat[c] = makePlane(w, h, 20, 0.3f + 0.2f * c, 0.3f + 0.2f * c);
        flatPlanes[c] = flat[c].get();
    }
    ASSERT_EQ(dn.denoise(flatPlanes, params), 0);
    // Covers the border as well, where zywltDn alone leaves zeros in the first plane; the driver
    // has to return the flat level there too.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_NEAR(flat[c]->roiRow(y)[x], 0.3f + 0.2f * c, 2e-4);

    Plane clean[3], noisy[3];
    GIMG<float>* noisyPlanes[3];
    std::mt19937 rng(21);
    std::normal_distribution<float> noise(0.0f, 0.06f);
    for (int c = 0; c < 3; ++c) {
        clean[c] = std::make_unique<GIMG<float>>(w, h);
        // A step of 0.4 at column 40 over a slow wave: smoothing away the edge along with the
        // noise would add error of its own.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                clean[c]->roiRow(y)[x] = (x > 40 ? 0.7f : 0.3f) + 0.1f * std::sin(0.1f * y + c);
        noisy[c] = copyPlane(*clean[c]);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                noisy[c]->roiRow(y)[x] += noise(rng);
        noisyPlanes[c] = noisy[c].get();
    }
    // Reads the noisy planes by reference, so calling it again after denoise measures the filtered
    // result. Eight pixels on each side are left out to keep border effects from the sum.
    auto error = [&]() {
        double s = 0;
        for (int c = 0; c < 3; ++c)
            for (int y = 8; y < h - 8; ++y)
                for (int x = 8; x < w - 8; ++x)
                    s += std::pow(noisy[c]->roiRow(y)[x] - clean[c]->roiRow(y)[x], 2);
        return s;
    };
    const double before = error();
    ASSERT_EQ(dn.denoise(noisyPlanes, params), 0);
    // The error is a sum of squares, so halving it is an improvement of about 3 dB.
    EXPECT_LT(error(), 0.5 * before);
}

}  // namespace
