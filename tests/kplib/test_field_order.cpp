// Field-order detection from four consecutive frames.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kplib/src/field_order.h"

namespace {

using Image = std::vector<unsigned char>;

// A textured scene moving 3 pixels right per field time; frame f shows its
// even rows at field time 2f + evenLate and its odd rows at 2f + 1 - evenLate.
std::vector<Image> interlacedClip(int w, int h, int frames, int evenLate, bool moving)
{
    std::vector<Image> clip;
    for (int f = 0; f < frames; ++f) {
        Image im(static_cast<std::size_t>(4 * w) * h);
        for (int y = 0; y < h; ++y) {
            // With evenLate 0, frame 1 shows its even rows at time 2 and its odd rows at 3; with
            // evenLate 1 the two swap. A still clip holds t at 0, so its frames are all identical.
            const int t = moving ? 2 * f + ((y % 2 == 0) ? evenLate : 1 - evenLate) : 0;
            for (int x = 0; x < w; ++x) {
                // The two waves add at most 90 to either side of 128, so v stays within 38 to 218
                // and the cast to a byte cannot wrap.
                const double v = 128 + 60 * std::sin(0.09 * (x - 3 * t)) * std::cos(0.04 * y) +
                                 30 * std::sin(0.023 * (x - 3 * t) + 0.05 * y);
                for (int c = 0; c < 3; ++c) im[(y * w + x) * 4 + c] = static_cast<unsigned char>(v);
                im[(y * w + x) * 4 + 3] = 0;
            }
        }
        clip.push_back(std::move(im));
    }
    return clip;
}

// The pointers borrow the images' storage: the clip must outlive them and must not be resized
// while they are in use.
std::vector<const unsigned char*> pointers(const std::vector<Image>& clip)
{
    std::vector<const unsigned char*> p;
    for (const auto& im : clip) p.push_back(im.data());
    return p;
}

TEST(FieldOrder, TellsWhichFieldComesFirstAndStillVideoIsProgressive)
{
    const int w = 720, h = 576;
    struct Case {
        int evenLate;
        bool moving;
        int expected;
    } cases[] = {
        {0, true, kp::kFieldOrderEvenFirst},
        {1, true, kp::kFieldOrderOddFirst},
        {0, false, kp::kFieldOrderProgressive},
    };
    for (const Case& c : cases) {
        const auto clip = interlacedClip(w, h, 4, c.evenLate, c.moving);
        const auto p = pointers(clip);
        EXPECT_EQ(kp::detectFieldOrder(p.data(), 4, 4 * w, w, h, 0.015), c.expected) << c.evenLate << c.moving;
    }
}

TEST(FieldOrder, SmallFramesAreProgressiveUnreadAndTooFewFramesFail)
{
    // Null frames make any pixel read fail, so the two progressive answers must come from the size
    // alone.
    const unsigned char* none[4] = {nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(kp::detectFieldOrder(none, 4, 4 * 499, 499, 576, 0.015), kp::kFieldOrderProgressive);
    EXPECT_EQ(kp::detectFieldOrder(none, 4, 4 * 720, 720, 399, 0.015), kp::kFieldOrderProgressive);
    // The frame size is the one used for detection above, which leaves the count of three as the
    // reason for -1.
    EXPECT_EQ(kp::detectFieldOrder(none, 3, 4 * 720, 720, 576, 0.015), -1);
}

TEST(FieldOrder, PairMeasuresOfIdenticalPlanes)
{
    const int w = 64, h = 48;
    std::vector<unsigned char> a(w * h);
    // Values stop at 250, so the step of 2 added below reaches 252 at most and never wraps.
    for (int i = 0; i < w * h; ++i) a[i] = static_cast<unsigned char>((i * 37) % 251);
    double m[6];
    ASSERT_EQ(kp::measureFieldPair(a.data(), a.data(), w, w, h, m), 1);
    EXPECT_EQ(m[0], m[1]);
    EXPECT_EQ(m[3], m[4]);
    EXPECT_EQ(m[2], 0.0);
    EXPECT_EQ(m[5], 0.0);
    EXPECT_GT(m[0], 0.0);
    // A constant step of 2 between the planes: every pixel of the inner
    // (w - 16) x (h / 2 - 8) field area differs by 2.
    std::vector<unsigned char> b(a);
    for (auto& v : b) v = static_cast<unsigned char>(v + 2);
    ASSERT_EQ(kp::measureFieldPair(a.data(), b.data(), w, w, h, m), 1);
    // Each pixel adds 2 squared: 4 * 48 * 16 = 3072, whose root is about 55.4.
    EXPECT_DOUBLE_EQ(m[2], std::sqrt(4.0 * (w - 16) * (h / 2 - 8)));
    EXPECT_DOUBLE_EQ(m[5], m[2]);
}

}  // namespace
