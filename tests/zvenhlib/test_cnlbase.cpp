#include "zvenhlib/cnlbase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "nltestkit.h"

namespace {

using nltest::Img;

// Checks every distance map against a direct sum of squared differences and
// records the reference blocks visited.
class DistanceProbe : public CNLBase {
public:
    DistanceProbe(int block, int fft, std::vector<Img*> images, int sampleEvery = 1)
        : CNLBase(block, fft), images_(std::move(images)), sampleEvery_(sampleEvery) {}

    double worstError = 0;
    double largestDistance = 0;
    std::multiset<std::pair<int, int>> visited;

protected:
    NLWorkspace* createWorkspace() override { return new NLWorkspace; }
    int TFdoABlock(NLWorkspace*, int bx, int by, int fx, int fy, GIMG<float>* dist) override
    {
        double worst = 0, largest = 0;
        if ((bx + 7 * by) % sampleEvery_ == 0)
        for (int y = 0; y < candidatesY(); ++y)
            for (int x = 0; x < candidatesX(); ++x) {
                double ssd = 0;
                for (Img* im : images_)
                    for (int j = 0; j < blockH; ++j)
                        for (int i = 0; i < blockW; ++i) {
                            const double d = double(im->row(by + j)[bx + i]) - im->row(fy + y + j)[fx + x + i];
                            ssd += d * d;
                        }
                worst = std::max(worst, std::fabs(ssd - dist->row(y)[x]));
                largest = std::max(largest, ssd);
            }
        std::lock_guard<std::mutex> hold(lock_);
        worstError = std::max(worstError, worst);
        largestDistance = std::max(largestDistance, largest);
        visited.insert({bx, by});
        return 0;
    }

private:
    std::vector<Img*> images_;
    int sampleEvery_;
    std::mutex lock_;
};

TEST(NLBase, FftDistancesMatchDirectSumsOfSquares)
{
    // Large enough that candidate energies taken from whole-image sums of
    // squares in single precision would be off by several hundredths.
    Img a(520, 300), b(520, 300);
    nltest::fillRandom(a, 1, 0.5f, 1.0f);
    nltest::fillRandom(b, 2, 0.0f, 1.0f);
    for (int images : {1, 2}) {
        std::vector<Img*> list = {&a, &b};
        list.resize(static_cast<std::size_t>(images));
        DistanceProbe probe(8, 24, list, 61);
        GIMG<float>* arr[2] = {&a, &b};
        ASSERT_EQ(probe.proc(arr, images), 0);
        EXPECT_LT(probe.worstError, 5e-4) << images << " match images, largest distance " << probe.largestDistance;
        EXPECT_GT(probe.largestDistance, 1.0);
    }
}

TEST(NLBase, WalkVisitsTheStatedGroupsWithEdgeBlocksFlush)
{
    const int W = 41, H = 37;
    Img a(W, H);
    nltest::fillRandom(a, 3);
    DistanceProbe probe(8, 20, {&a});
    GIMG<float>* arr[1] = {&a};
    ASSERT_EQ(probe.proc(arr, 1), 0);
    std::multiset<std::pair<int, int>> want;
    const int s = probe.stepX;
    for (int y0 = 0; y0 < H - s + 1; y0 += 2 * s)
        for (int x0 = 0; x0 < W - 2 * s + 1; x0 += s)
            for (int ky = 0; ky < 2; ++ky)
                for (int kx = 0; kx < 2; ++kx) want.insert({std::min(x0 + kx * s, W - 8), std::min(y0 + ky * s, H - 8)});
    EXPECT_EQ(probe.visited, want);
    EXPECT_EQ(probe.visited.count({W - 8, H - 8}) > 0, true);
}

TEST(NLBase, RefusesWhatTheWalkCannotServe)
{
    Img a(40, 40), b(40, 39), small(31, 40);
    nltest::fillRandom(a, 4);
    DistanceProbe probe(8, 32, {&a});
    GIMG<float>* none[1] = {&a};
    EXPECT_EQ(probe.proc(none, 0), 4);
    GIMG<float>* four[4] = {&a, &a, &a, &a};
    EXPECT_EQ(probe.proc(four, 4), 4);
    GIMG<float>* mixed[2] = {&a, &b};
    EXPECT_EQ(probe.proc(mixed, 2), 2);
    GIMG<float>* tiny[1] = {&small};
    EXPECT_EQ(probe.proc(tiny, 1), 4);
    probe.stepX = 25;  // window no longer holds two blocks across
    EXPECT_EQ(probe.proc(none, 1), 4);
    probe.stepX = 0;
    EXPECT_EQ(probe.proc(none, 1), 4);
    EXPECT_TRUE(probe.visited.empty());
    EXPECT_EQ(probe.width, 0);
}

}  // namespace
