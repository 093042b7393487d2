#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <utility>
#include <vector>

#include "kpdll/src/preview_export.h"
#include "trimap_engine.h"

namespace {

using trimaptest::Plane;
using Pixel = std::array<int, 4>;  // blue, green, red, alpha

// A one-row strip of the view with one mask byte per pixel, rendered inside a
// larger view and mask so that writes outside the rectangle are caught.
struct Strip {
    std::vector<int> maskBytes;
    Pixel photo;
};

class PreviewExport : public ::testing::Test {
protected:
    ZvShowImageAlphaFn show = trimaptest::resolve<ZvShowImageAlphaFn>("zvShowImageAlpha");
    unsigned char background[3] = {10, 20, 30};  // red, green, blue

    // Renders the strip at (1, 1) of a (n + 2) x 3 view; returns the n rendered
    // pixels and checks that the frame around them and the mask were not touched.
    std::vector<Pixel> render(const Strip& s, unsigned char keep, unsigned char cut, int mode)
    {
        const int n = int(s.maskBytes.size());
        Plane view(4 * (n + 2), 3, 0, 8);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < n + 2; ++x)
                for (int c = 0; c < 4; ++c) view.at(4 * x + c, y) = static_cast<unsigned char>(s.photo[c]);
        Plane mask(n + 2, 3, 99);
        for (int i = 0; i < n; ++i) mask.at(1 + i, 1) = static_cast<unsigned char>(s.maskBytes[i]);
        const Plane viewBefore = view, maskBefore = mask;

        EXPECT_EQ(show(&view.at(4, 1), view.step, n, 1, &mask.at(1, 1), mask.step, keep, cut, mode, background), 1);

        std::vector<Pixel> out;
        for (int i = 0; i < n; ++i) {
            Pixel p;
            for (int c = 0; c < 4; ++c) p[c] = view.at(4 * (1 + i) + c, 1);
            out.push_back(p);
        }
        // Put the photo back into the rectangle: the rest must never have changed.
        std::copy_n(&viewBefore.bytes[std::size_t(view.step) + 4], 4 * n, &view.at(4, 1));
        EXPECT_EQ(view.bytes, viewBefore.bytes) << "pixels outside the rectangle changed";
        EXPECT_EQ(mask.bytes, maskBefore.bytes) << "the mask was written";
        return out;
    }
};

TEST_F(PreviewExport, TrimapTintsByClassOverTheDarkenedPhoto)
{
    // Photo blue 12, green 4, red 200 darkens to 10 (10.5 to even), 4 (3.5 to even), 175.
    const Strip s{{0, 1, 64, 65, 189, 190, 254, 255}, {12, 4, 200, 0}};
    const std::vector<Pixel> want = {
        {10, 4, 255, 255},  // 0: red + 85, saturated
        {10, 4, 215, 255},  // 1: red + 40
        {10, 4, 215, 255},  // 64
        {95, 4, 175, 255},  // 65: blue + 85
        {95, 4, 175, 255},  // 189
        {10, 44, 175, 255}, // 190: green + 40
        {10, 44, 175, 255}, // 254
        {10, 89, 175, 255}, // 255: green + 85
    };
    EXPECT_EQ(render(s, 255, 0, 1), want);
}

TEST_F(PreviewExport, TrimapBandLimitsFollowTheThresholds)
{
    struct Case { unsigned char keep, cut; int lo, hi; };
    const Case cases[] = {{255, 0, 64, 190}, {245, 5, 65, 184}, {155, 50, 76, 128}};
    const Pixel weakRed{0, 0, 40, 255}, blue{85, 0, 0, 255}, weakGreen{0, 40, 0, 255};
    for (const Case& c : cases) {
        const Strip s{{c.lo, c.lo + 1, c.hi - 1, c.hi}, {0, 0, 0, 0}};
        EXPECT_EQ(render(s, c.keep, c.cut, 1), (std::vector<Pixel>{weakRed, blue, blue, weakGreen}))
            << "thresholds " << int(c.keep) << "/" << int(c.cut);
    }
}

TEST_F(PreviewExport, FlatColoursIgnoreTheThresholds)
{
    const Strip s{{0, 3, 127, 250, 255}, {50, 60, 70, 80}};
    const std::vector<Pixel> want = {
        {0, 0, 255, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}};
    EXPECT_EQ(render(s, 245, 5, 2), want);
}

TEST_F(PreviewExport, KeepAndCutCompositesDivideBy256)
{
    struct Case { int mask, photo; unsigned char keep, cut; int mode; Pixel want; };
    const Case cases[] = {
        // full weight on the photo: 255 * 255 / 256 = 254, background contributes 0
        {255, 255, 255, 0, 3, {254, 254, 254, 255}},
        {0, 255, 255, 0, 4, {254, 254, 254, 255}},
        // full weight on the background (red 10, green 20, blue 30 in view order blue, green, red)
        {0, 200, 255, 0, 3, {30, 20, 10, 255}},
        {255, 200, 255, 0, 4, {30, 20, 10, 255}},
        // half weights: 3 * 128 / 256 = 1.5 -> 2, 1 * 128 / 256 = 0.5 -> 0 (halves to even)
        {128, 3, 255, 0, 3, {2 + 15, 2 + 10, 2 + 5, 255}},
        {128, 1, 255, 0, 3, {0 + 15, 0 + 10, 0 + 5, 255}},
        // the mask is hardness-scaled first: 127 -> 130 with 245/5; 200 * 130 / 256 = 101.56 -> 102,
        // 30 * 125 / 256 = 14.6 -> 15, 20 * 125 / 256 = 9.8 -> 10, 10 * 125 / 256 = 4.9 -> 5
        {127, 200, 245, 5, 3, {117, 112, 107, 255}},
        // cut preview of the same pixel: 200 * 125 / 256 = 97.7 -> 98; 30 * 130 / 256 = 15.2 -> 15,
        // 20 * 130 / 256 = 10.2 -> 10, 10 * 130 / 256 = 5.1 -> 5
        {127, 200, 245, 5, 4, {113, 108, 103, 255}},
    };
    for (const Case& c : cases) {
        const Strip s{{c.mask}, {c.photo, c.photo, c.photo, 0}};
        EXPECT_EQ(render(s, c.keep, c.cut, c.mode), std::vector<Pixel>{c.want})
            << "mode " << c.mode << " mask " << c.mask << " photo " << c.photo;
    }
}

TEST_F(PreviewExport, GreyShowsTheScaledMask)
{
    const Strip s{{0, 3, 5, 127, 200, 245, 250, 255}, {1, 2, 3, 4}};
    std::vector<Pixel> want;
    for (int g : {0, 0, 0, 130, 207, 255, 255, 255}) want.push_back({g, g, g, 255});
    EXPECT_EQ(render(s, 245, 5, 5), want);

    want.clear();
    for (int g : s.maskBytes) want.push_back({g, g, g, 255});
    EXPECT_EQ(render(s, 255, 0, 5), want) << "thresholds 255/0 show the mask itself";
}

TEST_F(PreviewExport, ThresholdsWithoutARampRenderAHardStep)
{
    for (auto [keep, cut] : {std::pair{100, 100}, std::pair{100, 180}}) {
        const Strip s{{1, 99, 100, 254}, {0, 0, 0, 0}};
        const std::vector<Pixel> grey = {{0, 0, 0, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {255, 255, 255, 255}};
        EXPECT_EQ(render(s, keep, cut, 5), grey);
        const std::vector<Pixel> tints = {{0, 0, 40, 255}, {0, 0, 40, 255}, {0, 40, 0, 255}, {0, 40, 0, 255}};
        EXPECT_EQ(render(s, keep, cut, 1), tints);
    }
}

TEST_F(PreviewExport, OtherModesAndEmptyRectanglesChangeNothing)
{
    Plane view(4 * 3, 2, 123);
    Plane mask(3, 2, 127);
    const auto before = view.bytes;
    for (int mode : {0, 6, -1, 100}) EXPECT_EQ(show(view.data(), view.step, 3, 2, mask.data(), mask.step, 245, 5, mode, background), 1);
    for (int mode = 1; mode <= 5; ++mode) {
        EXPECT_EQ(show(view.data(), view.step, 0, 2, mask.data(), mask.step, 245, 5, mode, background), 1);
        EXPECT_EQ(show(view.data(), view.step, 3, 0, mask.data(), mask.step, 245, 5, mode, background), 1);
    }
    EXPECT_EQ(view.bytes, before);
}

// The keep and cut previews need the background colour, and every rendering
// mode the view and the mask: without them the call is refused with 0 and
// nothing is written. Modes that do not use the background do without it.
TEST_F(PreviewExport, MissingBuffersAreRefused)
{
    Plane view(4 * 3, 2, 123);
    Plane mask(3, 2, 127);
    const auto before = view.bytes;
    for (int mode : {3, 4})
        EXPECT_EQ(show(view.data(), view.step, 3, 2, mask.data(), mask.step, 245, 5, mode, nullptr), 0) << mode;
    for (int mode = 1; mode <= 5; ++mode) {
        EXPECT_EQ(show(nullptr, view.step, 3, 2, mask.data(), mask.step, 245, 5, mode, background), 0) << mode;
        EXPECT_EQ(show(view.data(), view.step, 3, 2, nullptr, mask.step, 245, 5, mode, background), 0) << mode;
    }
    EXPECT_EQ(view.bytes, before);
    for (int mode : {1, 2, 5}) {
        Plane v(4 * 3, 2, 123);
        EXPECT_EQ(show(v.data(), v.step, 3, 2, mask.data(), mask.step, 245, 5, mode, nullptr), 1) << mode;
        EXPECT_EQ(v.at(3, 0), 255) << "mode " << mode << " renders (alpha 255)";
    }
}

// The keep and cut composites work on rows of 4 * width view bytes: a width
// past INT_MAX / 4 is the work image they cannot have (102), thrown before
// the mask is read or the view written.
TEST_F(PreviewExport, CompositeWiderThanAnIntCountsViewBytesIsRefused)
{
    Plane view(4 * 3, 2, 123);
    Plane mask(3, 2, 127);
    const auto before = view.bytes;
    for (int mode : {3, 4})
        for (int width : {INT_MAX / 4 + 1, INT_MAX}) {
            int code = 0;
            try {
                show(view.data(), view.step, width, 1, mask.data(), mask.step, 245, 5, mode, background);
            } catch (int c) {
                code = c;
            }
            EXPECT_EQ(code, 102) << mode << " " << width;
        }
    EXPECT_EQ(view.bytes, before);
}

TEST_F(PreviewExport, WholeViewRenderEqualsRowByRowRenders)
{
    // Large enough for the renderer to split the rows across threads.
    const int w = 640, h = 480;
    Plane photo(4 * w, h), mask(w, h);
    unsigned seed = 1;
    for (auto& v : photo.bytes) v = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
    for (auto& v : mask.bytes) v = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
    for (int mode = 1; mode <= 5; ++mode) {
        Plane whole = photo, rows = photo;
        show(whole.data(), whole.step, w, h, mask.data(), mask.step, 245, 5, mode, background);
        for (int y = 0; y < h; ++y) show(rows.row(y), rows.step, w, 1, mask.row(y), mask.step, 245, 5, mode, background);
        EXPECT_EQ(whole.bytes, rows.bytes) << "mode " << mode;
    }
}

}  // namespace

namespace {

// An independent model of every rendering mode, written from the rules
// (rational products, halves to even, saturation) rather than from the code.
struct PreviewModel {
    unsigned char keep, cut;

    // q / 2^s rounded to nearest, halves to the even neighbour, saturated at 255.
    static int roundedQuotient(long long product, int s)
    {
        const long long d = 1LL << s;
        long long q = product / d;
        const long long twiceRem = 2 * (product - q * d);
        if (twiceRem > d || (twiceRem == d && (q & 1))) ++q;
        return int(std::min(q, 255LL));
    }

    int scaled(int m) const
    {
        const int spread = int(keep) - int(cut);
        if (spread == 255) return m;
        if (spread <= 0) return m >= keep ? 255 : 0;
        const int factor = std::min(8160 / spread, 255);
        return roundedQuotient(std::max(m - int(cut), 0) * factor, 5);
    }

    std::pair<int, int> bands() const
    {
        const int spread = int(keep) - int(cut);
        if (spread <= 0) return {int(keep) - 1, int(keep)};
        const float s = 255.0f / float(spread);
        return {int(std::trunc(float(cut) + 0.5f + 64.0f / s)), int(std::trunc(190.0f / s + (float(cut) + 0.5f)))};
    }

    Pixel render(const Pixel& photo, int m, int mode, const unsigned char* rgb) const
    {
        const int bgr[3] = {rgb[2], rgb[1], rgb[0]};
        Pixel out = photo;
        switch (mode) {
        case 1: {
            for (int c = 0; c < 3; ++c) out[c] = roundedQuotient(photo[c] * 7, 3);
            const auto [lo, hi] = bands();
            const auto raise = [&](int c, int by) { out[c] = std::min(out[c] + by, 255); };
            if (m == 0) raise(2, 85);
            else if (m == 255) raise(1, 85);
            else if (m <= lo) raise(2, 40);
            else if (m >= hi) raise(1, 40);
            else raise(0, 85);
            break;
        }
        case 2:
            out = {m != 0 && m != 255 ? 255 : 0, m == 255 ? 255 : 0, m == 0 ? 255 : 0, 0};
            break;
        case 3:
        case 4: {
            const int a = scaled(m), b = 255 - a;
            const int photoWeight = mode == 3 ? a : b, backgroundWeight = mode == 3 ? b : a;
            for (int c = 0; c < 3; ++c)
                out[c] = std::min(
                    roundedQuotient(photo[c] * photoWeight, 8) + roundedQuotient(bgr[c] * backgroundWeight, 8), 255);
            break;
        }
        case 5:
            out[0] = out[1] = out[2] = scaled(m);
            break;
        default:
            return out;
        }
        out[3] = 255;
        return out;
    }
};

TEST_F(PreviewExport, EveryMaskByteAgainstAnIndependentModel)
{
    // 512 x 512 pixels: every mask byte meets every photo byte, and the view is
    // large enough for the threaded path.
    const int w = 512, h = 512;
    Plane photo(4 * w, h), mask(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int p = (y + x / 256 * 128) & 255;
            const Pixel px{p, (p * 7 + 3) & 255, 255 - p, (x * 13) & 255};
            for (int c = 0; c < 4; ++c) photo.at(4 * x + c, y) = static_cast<unsigned char>(px[c]);
            mask.at(x, y) = static_cast<unsigned char>((x + 3 * y) & 255);
        }
    const std::pair<int, int> thresholds[] = {{255, 0}, {245, 5},   {250, 10}, {155, 50}, {255, 230}, {200, 199},
                                              {128, 0}, {255, 1},   {160, 32}, {100, 100}, {50, 200}, {0, 0}};
    for (auto [keep, cut] : thresholds) {
        const PreviewModel model{static_cast<unsigned char>(keep), static_cast<unsigned char>(cut)};
        for (int mode = 0; mode <= 6; ++mode) {
            Plane view = photo;
            ASSERT_EQ(show(view.data(), view.step, w, h, mask.data(), mask.step, model.keep, model.cut, mode,
                           background),
                      1);
            int mismatches = 0;
            for (int y = 0; y < h && mismatches < 5; ++y)
                for (int x = 0; x < w && mismatches < 5; ++x) {
                    Pixel before, after;
                    for (int c = 0; c < 4; ++c) {
                        before[c] = photo.at(4 * x + c, y);
                        after[c] = view.at(4 * x + c, y);
                    }
                    const int m = mask.at(x, y);
                    const Pixel want = model.render(before, m, mode, background);
                    if (after != want) {
                        ++mismatches;
                        ADD_FAILURE() << "thresholds " << keep << "/" << cut << " mode " << mode << " mask " << m
                                      << " photo " << before[0] << "," << before[1] << "," << before[2] << ": got "
                                      << after[0] << "," << after[1] << "," << after[2] << "," << after[3]
                                      << " want " << want[0] << "," << want[1] << "," << want[2] << "," << want[3];
                    }
                }
        }
    }
}

}  // namespace
