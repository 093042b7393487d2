#include "zvenhlib/cnlimageset.h"

#include <gtest/gtest.h>

#include <climits>
#include <utility>
#include <vector>

#include "nltestkit.h"

namespace {

using nltest::Img;

TEST(NLImageSet, SplitThenMergeIsTheIdentity)
{
    struct Case { int w, h, sx, sy, n; };
    const Case cases[] = {{4, 4, 2, 2, 1}, {5, 5, 2, 2, 1}, {13, 7, 3, 3, 3}, {11, 10, 4, 4, 1},
                          {9, 6, 4, 2, 2}, {6, 9, 2, 3, 3}};
    for (const Case& c : cases) {
        std::vector<std::unique_ptr<Img>> src, dst;
        GIMG<float>* s[3];
        GIMG<float>* d[3];
        for (int k = 0; k < c.n; ++k) {
            src.push_back(std::make_unique<Img>(c.w, c.h));
            dst.push_back(std::make_unique<Img>(c.w, c.h));
            nltest::fillRandom(*src.back(), 10 + k);
            nltest::fillRandom(*dst.back(), 20 + k);
            s[k] = src.back().get();
            d[k] = dst.back().get();
        }
        CNLImageSet set;
        ASSERT_EQ(set.split(c.n, s, c.sx, c.sy), 0);
        const int pw = (c.w + c.sx - 1) / c.sx, ph = (c.h + c.sy - 1) / c.sy;
        for (int i = 0; i < set.count(); ++i) {
            int px, py, k;
            set.phaseIndex(i, &px, &py, &k);
            const GIMG<float>* phase = set.phase(i);
            ASSERT_EQ(phase->width, pw);
            ASSERT_EQ(phase->height, ph);
            // Every phase pixel is the source pixel it stands for, or the
            // nearest source pixel where its grid runs past the source.
            for (int j = 0; j < ph; ++j)
                for (int m = 0; m < pw; ++m)
                    ASSERT_EQ(phase->row(j)[m],
                              src[k]->row(std::min(py + c.sy * j, c.h - 1))[std::min(px + c.sx * m, c.w - 1)]);
        }
        ASSERT_EQ(set.merge(c.n, d), 0);
        for (int k = 0; k < c.n; ++k)
            EXPECT_EQ(nltest::pixels(*dst[k]), nltest::pixels(*src[k])) << c.w << "x" << c.h << " by " << c.sx << "x" << c.sy;
    }
}

TEST(NLImageSet, PhaseOrderAndAverage)
{
    Img img(4, 4);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) img.row(y)[x] = static_cast<float>(10 * y + x);
    GIMG<float>* s[1] = {&img};
    CNLImageSet set;
    ASSERT_EQ(set.split(1, s, 2, 2), 0);
    const GIMG<float>* p00 = set.phase(0);
    EXPECT_EQ((std::vector<float>{p00->row(0)[0], p00->row(0)[1], p00->row(1)[0], p00->row(1)[1]}),
              (std::vector<float>{0, 2, 20, 22}));
    EXPECT_EQ(set.phase(1)->row(0)[0], 1.0f);   // phase (1, 0)
    EXPECT_EQ(set.phase(2)->row(0)[0], 10.0f);  // phase (0, 1)
    Img avg(2, 2);
    GIMG<float>* a[1] = {&avg};
    ASSERT_EQ(set.average(1, a), 0);
    EXPECT_FLOAT_EQ(avg.row(0)[0], (0 + 1 + 10 + 11) / 4.0f);
    EXPECT_FLOAT_EQ(avg.row(1)[1], (22 + 23 + 32 + 33) / 4.0f);

    for (int y = 0; y < 4; ++y) std::fill_n(img.row(y), 4, 0.3f);
    ASSERT_EQ(set.split(1, s, 2, 2), 0);
    ASSERT_EQ(set.average(1, a), 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_FLOAT_EQ(avg.row(y)[x], 0.3f);
}

TEST(NLImageSet, RefusesCountsAndFactorsItCannotServe)
{
    Img img(8, 8), out(8, 8);
    nltest::fillRandom(img, 1);
    nltest::fillRandom(out, 2);
    const std::vector<float> before = nltest::pixels(out);
    GIMG<float>* s[2] = {&img, &img};
    GIMG<float>* d[1] = {&out};
    CNLImageSet set;
    EXPECT_EQ(set.split(1, s, 5, 2), 4);
    EXPECT_EQ(set.split(4, s, 2, 2), 4);
    ASSERT_EQ(set.split(2, s, 2, 2), 0);
    EXPECT_EQ(set.merge(1, d), 4);
    EXPECT_EQ(set.average(1, d), 4);
    ASSERT_EQ(set.split(1, s, 1, 2), 0);
    EXPECT_EQ(set.merge(1, d), 7);
    EXPECT_EQ(nltest::pixels(out), before);

    // Sizes at the ends of the int range (headers claiming them over small
    // buffers): phase sizes are rounded up without overflow. A phase of a
    // source INT_MAX wide has rows past what an int counts in bytes, the
    // allocation failure 102 before anything is read; a destination that
    // claims more than the phases is refused before anything is written.
    for (const int w : {INT_MAX, INT_MAX - 1}) {
        GIMG<float> wide(8, 8, img.data, img.step);
        wide.roiWidth = w;
        GIMG<float>* ws[1] = {&wide};
        for (const int sx : {1, 2, 3, 4}) {
            CNLImageSet large;
            EXPECT_EQ(nltest::thrownCode([&] { large.split(1, ws, sx, 1); }), 102) << w << " by " << sx;
            EXPECT_EQ(nltest::thrownCode([&] { large.allocate(1, w, 8, sx, 1); }), 102) << w << " by " << sx;
        }
    }
    ASSERT_EQ(set.split(1, s, 2, 2), 0);
    for (const auto& [w, h] : {std::pair{INT_MAX, 8}, std::pair{8, INT_MAX}, std::pair{INT_MAX - 1, INT_MAX - 1}}) {
        GIMG<float> claimed(8, 8, out.data, out.step);
        claimed.roiWidth = w, claimed.roiHeight = h;
        GIMG<float>* cd[1] = {&claimed};
        EXPECT_EQ(set.merge(1, cd), 4) << w << " x " << h;
    }
    EXPECT_EQ(nltest::pixels(out), before);
}

// factorX, factorY and nSources are public: values that name phases the set
// does not hold are refused with the destinations untouched; values within
// what was built keep working.
TEST(NLImageSet, PublicFactorsBeyondThePhasesHeldAreRefused)
{
    Img img(12, 10), out(12, 10);
    nltest::fillRandom(img, 3);
    nltest::fillRandom(out, 4);
    const std::vector<float> before = nltest::pixels(out);
    GIMG<float>* s[1] = {&img};
    GIMG<float>* d[1] = {&out};
    struct Case { int fx, fy, n; } cases[] = {
        {3, 2, 1}, {2, 3, 1}, {4, 4, 1}, {2, 2, 3}, {2, 0, 1}, {2, -1, 1}, {2, INT_MIN, 1}, {2, INT_MAX, 1},
        {2, 5, 1}, {0, 2, 1}, {INT_MAX, 2, 1}, {INT_MIN, 2, 1}, {2, 2, INT_MAX}, {2, 2, 0}, {2, 2, -1},
    };
    for (const Case& c : cases) {
        CNLImageSet set;
        ASSERT_EQ(set.split(1, s, 2, 2), 0);
        set.factorX = c.fx, set.factorY = c.fy, set.nSources = c.n;
        // The count is the fields' product held to the int range; a phase
        // index is inverted only for a factor and count of 1 or more.
        const double product = double(c.fx) * c.fy * c.n;
        EXPECT_EQ(set.count(), product > INT_MAX ? INT_MAX : product < INT_MIN ? INT_MIN : int(product))
            << c.fx << " " << c.fy << " " << c.n;
        int px = 0, py = 0, k = 0;
        set.phaseIndex(5, &px, &py, &k);
        if (c.fx >= 1 && c.n >= 1) {
            const long long perRow = static_cast<long long>(c.fx) * c.n;
            EXPECT_EQ((std::vector<long long>{px, py, k}), (std::vector<long long>{5 % perRow / c.n, 5 / perRow, 5 % c.n}));
        } else {
            EXPECT_EQ((std::vector<int>{px, py, k}), (std::vector<int>{-1, -1, -1})) << c.fx << " " << c.n;
        }
        const bool factorXMerges = c.fx >= 2 && c.fx <= 4;
        EXPECT_EQ(set.merge(c.n, d), factorXMerges ? 4 : 7) << c.fx << " " << c.fy << " " << c.n;
        EXPECT_EQ(set.average(c.n, d), 4) << c.fx << " " << c.fy << " " << c.n;
        EXPECT_EQ(nltest::pixels(out), before);
    }
    // Fewer phases than were built are still held.
    CNLImageSet set;
    ASSERT_EQ(set.split(1, s, 2, 2), 0);
    set.factorY = 1;
    EXPECT_EQ(set.average(1, d), 0);
    for (const int index : {4, 47, 48, -1, INT_MAX, INT_MIN}) EXPECT_EQ(set.phase(index), nullptr) << index;
}

}  // namespace
