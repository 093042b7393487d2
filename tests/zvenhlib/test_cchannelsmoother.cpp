// Channel smoother: the blend of the three guided passes, and refusals.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "zvenhlib/BilateralFilterCn.h"
#include "zvenhlib/cchannelsmoother.h"

namespace {

// Three float planes filled from a function of channel and position. The parameter is a plain
// function pointer, so a lambda passed here must not capture anything. raw points into owned,
// which keeps the planes alive.
struct Planes {
    std::unique_ptr<GIMG<float>> owned[3];
    GIMG<float>* raw[3];
    Planes(int w, int h, float (*value)(int c, int x, int y))
    {
        for (int c = 0; c < 3; ++c) {
            owned[c] = std::make_unique<GIMG<float>>(w, h);
            raw[c] = owned[c].get();
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    raw[c]->row(y)[x] = value(c, x, y);
        }
    }
    float at(int c, int x, int y) const { return raw[c]->row(y)[x]; }
};

// Busy content with edges and texture, values in 0..1.
float busy(int x, int y) { return 0.5f + 0.3f * std::sin(x * 0.4f + y * 0.1f) * (((x / 9 + y / 7) % 2) ? 1 : -0.5f); }

// The three planes filtered by the grid guided by plane k (what pass k yields).
std::vector<std::vector<float>> guidedPass(const Planes& src, int k, int step, float rangeStep)
{
    const int w = src.raw[0]->width, h = src.raw[0]->height;
    // The grid filters in place, so it works on a copy while the guide stays the unfiltered plane
    // of src.
    Planes copy(w, h, [](int, int, int) { return 0.0f; });
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                copy.raw[c]->row(y)[x] = src.at(c, x, y);
    CBilateralGridCn grid;
    // EXPECT is used because the fatal ASSERT macros need a function that returns void.
    EXPECT_EQ(grid.setup(3, w, h, step, 0.0f, 1.0f, rangeStep), 0);
    IMG<float, 1>* p[3] = {copy.raw[0], copy.raw[1], copy.raw[2]};
    EXPECT_EQ(grid.filter(p, src.raw[k]), 0);
    std::vector<std::vector<float>> out(3, std::vector<float>(w * h));
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out[c][y * w + x] = copy.at(c, x, y);
    return out;
}

TEST(ChannelSmoother, IdenticalPlanesGiveTheCommonFilteredPlane)
{
    const int w = 48, h = 40;
    // The lambda ignores the channel, so the three planes and therefore the three guided passes
    // are equal, and a blend whose weights add up to 1 gives that common result however they are
    // shared out.
    Planes p(w, h, [](int, int x, int y) { return busy(x, y); });
    const auto expected = guidedPass(p, 0, 4, 0.1f);
    const float spatial[3] = {4.0f, 4.0f, 4.0f}, range[3] = {0.1f, 0.1f, 0.1f};
    CChannelSmoother s;
    EXPECT_EQ(s.proc(p.raw, spatial, range), 0);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < w * h; ++i)
            ASSERT_NEAR(p.at(c, i % w, i / w), expected[c][i], 1e-5f) << c << " " << i;
}

TEST(ChannelSmoother, GainsChooseTheGuidingChannel)
{
    // Plane 0 carries the structure; with the other gains 0 their passes get
    // the weight 1e-9 and pass 0 decides wherever it has detail energy.
    const int w = 56, h = 44;
    Planes p(w, h, [](int c, int x, int y) {
        return c == 0 ? busy(x, y) : 0.3f + 0.1f * c + 0.05f * std::sin(x * 0.9f + c * y * 0.7f);
    });
    // Both passes have to be computed before proc, which overwrites p. Their grid steps and range
    // steps repeat the settings that proc gets for channels 0 and 1.
    const auto pass0 = guidedPass(p, 0, 3, 0.08f);
    const auto pass1 = guidedPass(p, 1, 5, 0.2f);
    const float spatial[3] = {3.0f, 5.0f, 5.0f}, range[3] = {0.08f, 0.2f, 0.2f};
    CChannelSmoother s;
    s.gains[1] = s.gains[2] = 0.0f;
    s.proc(p.raw, spatial, range);
    double off0 = 0, off1 = 0;
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < w * h; ++i) {
            // The largest deviation over the three planes counts, so a single pixel led by another
            // pass is enough to fail.
            off0 = std::fmax(off0, std::fabs(p.at(c, i % w, i / w) - pass0[c][i]));
            off1 = std::fmax(off1, std::fabs(p.at(c, i % w, i / w) - pass1[c][i]));
        }
    EXPECT_LT(off0, 1e-4);
    EXPECT_GT(off1, 1e-2);  // the passes do differ, so the choice is visible
}

TEST(ChannelSmoother, RefusedPassesAndMismatchedPlanesLeaveThePlanesAlone)
{
    const int w = 30, h = 20;
    Planes p(w, h, [](int c, int x, int y) { return busy(x + c, y); });
    const float before = p.at(1, 7, 5);
    CChannelSmoother s;
    const float range[3] = {0.1f, 0.1f, 0.1f};
    const float tooFine[3] = {4.0f, 1.7f, 4.0f};  // 1.7 + 0.25 truncates to a step of 1
    EXPECT_THROW(s.proc(p.raw, tooFine, range), std::invalid_argument);
    // The bad range belongs to the last channel, so the first two are acceptable and the planes
    // must still come through unchanged.
    const float spatial[3] = {4.0f, 4.0f, 4.0f}, badRange[3] = {0.1f, 0.1f, 0.0f};
    EXPECT_THROW(s.proc(p.raw, spatial, badRange), std::invalid_argument);
    EXPECT_EQ(p.at(1, 7, 5), before);

    GIMG<float> other(w, h + 1);
    GIMG<float>* mixed[3] = {p.raw[0], &other, p.raw[2]};
    EXPECT_THROW(s.proc(mixed, spatial, range), std::invalid_argument);
    // Moves the region of one plane alone, so that it no longer agrees with the other two. It is
    // reset afterwards because p is used again below.
    p.raw[2]->shiftRoi(1, 0);
    EXPECT_THROW(s.proc(p.raw, spatial, range), std::invalid_argument);
    p.raw[2]->resetRoi();
    // Spatial settings no int step holds or the grid cannot take (a step below
    // 2); a step of 1.5e9 makes one grid cell and is served.
    const float inf = INFINITY;
    // 3e9 is above the largest int, 2147483647, while 1.5e9 is below it; the negative, zero and
    // denormal values fail on the minimum step instead.
    const struct {
        float spatial;
        bool refused;
    } settings[] = {{1.5e9f, false}, {-1.5e9f, true}, {1e10f, true}, {-1e10f, true}, {FLT_MAX, true},
                    {-FLT_MAX, true}, {std::nanf(""), true}, {inf, true}, {-inf, true}, {0.0f, true},
                    {1e-38f, true}, {3e9f, true}};
    for (const auto& c : settings) {
        SCOPED_TRACE(testing::Message() << "spatial " << c.spatial);
        // Fresh planes for each setting, as a served call changes them.
        Planes q(w, h, [](int c, int x, int y) { return busy(x + c, y); });
        const float one[3] = {4.0f, 4.0f, c.spatial};
        if (c.refused) {
            EXPECT_THROW(s.proc(q.raw, one, range), std::invalid_argument);
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(q.at(k, x, y), busy(x + k, y));
        } else {
            // The input lies within 0.2 and 0.8, so weighted means of it must be finite and stay
            // well inside 0 and 1.
            EXPECT_EQ(s.proc(q.raw, one, range), 0);
            for (int k = 0; k < 3; ++k)
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        ASSERT_TRUE(std::isfinite(q.at(k, x, y)) && q.at(k, x, y) > 0.0f && q.at(k, x, y) < 1.0f);
        }
    }
    // A smoother of its own keeps the NaN gain out of s, which is used once more below.
    CChannelSmoother nanGain;
    nanGain.gains[1] = std::nanf("");
    EXPECT_THROW(nanGain.proc(p.raw, spatial, range), std::invalid_argument);
    // Each call on p so far was refused, so the sample must still be the one taken at the start.
    EXPECT_EQ(p.at(1, 7, 5), before);
    // 1.75 + 0.25 is exactly 2. The call also shows that s still works after the exceptions it has
    // thrown.
    const float edge[3] = {1.75f, 1.75f, 1.75f};  // the smallest accepted step
    EXPECT_EQ(s.proc(p.raw, edge, range), 0);
}

}  // namespace
