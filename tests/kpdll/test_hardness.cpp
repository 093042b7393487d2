#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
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

namespace {

// (m - cut) * f / 32 from the rules alone: the rational quotient rounded to
// nearest with halves to the even neighbour, saturated at 255.
int referenceStretch(int m, int keep, int cut)
{
    const int spread = keep - cut;
    if (spread == 255) return m;
    if (spread <= 0) return m >= keep ? 255 : 0;
    const int f = std::min(8160 / spread, 255);
    const int product = std::max(m - cut, 0) * f;
    int q = product / 32;
    const int twiceRem = 2 * (product % 32);
    if (twiceRem > 32 || (twiceRem == 32 && q % 2 == 1)) ++q;
    return std::min(q, 255);
}

TEST(ScaleAlpha, EveryByteAgainstAnIndependentModel)
{
    static const auto scale = trimaptest::resolve<ZvScaleAlphaFn>("zvScaleAlpha");
    const std::pair<int, int> thresholds[] = {{255, 0}, {245, 5}, {250, 10}, {155, 50}, {255, 230}, {200, 199},
                                              {128, 0}, {255, 1}, {160, 32}, {191, 0}, {100, 100}, {50, 200}};
    // Every byte value in each of several rows, shifted per row.
    const int w = 256, h = 40;
    for (auto [keep, cut] : thresholds)
        for (int protect : {0, 1}) {
            Plane p(w, h, 77);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) p.at(x, y) = static_cast<unsigned char>((x + 17 * y) & 255);
            ASSERT_EQ(scale(p.data(), p.step, w, h, static_cast<unsigned char>(keep), static_cast<unsigned char>(cut),
                            protect),
                      1);
            int mismatches = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < p.step; ++x) {
                    const int m = (x + 17 * y) & 255;
                    int want = x < w ? referenceStretch(m, keep, cut) : 77;
                    if (x < w && protect) want = (m == 0 || m == 255) ? m : std::clamp(want, 1, 254);
                    if (p.at(x, y) != want && ++mismatches <= 5)
                        ADD_FAILURE() << "keep " << keep << " cut " << cut << " protect " << protect << " byte " << m
                                      << " (column " << x << "): got " << int(p.at(x, y)) << " want " << want;
                }
        }
}

}  // namespace
