#include <gtest/gtest.h>

#include <vector>

#include "kpdll/src/hardness_export.h"
#include "trimap_engine.h"

namespace {

using trimaptest::Plane;

struct Case {
    unsigned char keep, cut;
    int protect;
    std::vector<std::pair<int, int>> inOut;  // mask byte before -> after
};

// Lays the inputs out on a two-row mask with padded rows, runs the export and
// checks every output; the padding bytes must survive.
void expectScaled(const Case& c)
{
    static const auto scale = trimaptest::resolve<ZvScaleAlphaFn>("zvScaleAlpha");
    const int n = int(c.inOut.size());
    const int w = (n + 1) / 2;
    Plane p(w, 2, 77);
    for (int i = 0; i < n; ++i) p.at(i % w, i / w) = static_cast<unsigned char>(c.inOut[i].first);
    if (n % 2) p.at(w - 1, 1) = 0;

    ASSERT_EQ(scale(p.data(), p.step, w, 2, c.keep, c.cut, c.protect), 1);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(p.at(i % w, i / w), c.inOut[i].second)
            << "keep " << int(c.keep) << " cut " << int(c.cut) << " protect " << c.protect << " byte "
            << c.inOut[i].first;
    for (int y = 0; y < 2; ++y)
        for (int x = w; x < p.step; ++x) EXPECT_EQ(p.at(x, y), 77) << "padding written";
}

TEST(ScaleAlpha, PlainFormStretchesWithTiesToEven)
{
    const Case cases[] = {
        // default hardness 10: d = 240, f = 34
        {245, 5, 0, {{0, 0}, {5, 0}, {127, 130}, {200, 207}, {245, 255}, {255, 255}}},
        // 8.5 -> 8 and 25.5 -> 26 (ties to the even neighbour), 9.5625 -> 10
        {245, 5, 0, {{13, 8}, {29, 26}, {14, 10}}},
        // 250/10 has the same factor 34; only the subtraction differs
        {250, 10, 0, {{132, 130}, {10, 0}, {18, 8}, {250, 255}}},
        // d = 25: factor 326 capped at 255, so the ramp tops out below 255
        {255, 230, 0, {{240, 80}, {230, 0}, {255, 199}}},
        // thresholds 255 and 0 change nothing
        {255, 0, 0, {{0, 0}, {1, 1}, {127, 127}, {254, 254}, {255, 255}}},
    };
    for (const Case& c : cases) expectScaled(c);
}

TEST(ScaleAlpha, ProtectingFormKeepsExactMarksAndClampsTheRest)
{
    const Case cases[] = {
        {245, 5, 1, {{0, 0}, {3, 1}, {5, 1}, {127, 130}, {200, 207}, {245, 254}, {252, 254}, {255, 255}}},
        {245, 5, 7, {{1, 1}, {254, 254}, {13, 8}}},  // any nonzero flag protects
        {255, 0, 1, {{0, 0}, {1, 1}, {128, 128}, {254, 254}, {255, 255}}},
    };
    for (const Case& c : cases) expectScaled(c);
}

TEST(ScaleAlpha, ThresholdsWithoutARampGiveAHardStep)
{
    const Case cases[] = {
        {100, 100, 0, {{0, 0}, {99, 0}, {100, 255}, {101, 255}, {255, 255}}},
        {50, 200, 0, {{49, 0}, {50, 255}, {199, 255}, {0, 0}}},
        {100, 100, 1, {{0, 0}, {99, 1}, {100, 254}, {255, 255}}},
        {50, 200, 1, {{10, 1}, {120, 254}, {255, 255}, {0, 0}}},
    };
    for (const Case& c : cases) expectScaled(c);
}

TEST(ScaleAlpha, EmptyMaskIsLeftAlone)
{
    static const auto scale = trimaptest::resolve<ZvScaleAlphaFn>("zvScaleAlpha");
    Plane p(3, 1, 100);
    const auto before = p.bytes;
    for (int protect : {0, 1}) {
        EXPECT_EQ(scale(p.data(), p.step, 0, 1, 245, 5, protect), 1);
        EXPECT_EQ(scale(p.data(), p.step, 3, 0, 245, 5, protect), 1);
    }
    EXPECT_EQ(p.bytes, before);
}

}  // namespace
