#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>

#include "platform/zvp_alloc.h"
#include "zvutils/zvimg.h"

namespace {

// Runs the destructor of a heap container and returns the int it threw, or 0.
template <class Img>
int releaseCode(Img* img)
{
    try {
        delete img;
    } catch (int code) {
        return code;
    }
    return 0;
}

} // namespace

TEST(ImageContainer, OwnedBufferHasGuardRowAndFullRegion)
{
    IMG<unsigned char, 1> img(5, 3);
    EXPECT_FALSE(img.borrowed);
    EXPECT_EQ(img.roi, img.data);
    EXPECT_EQ(img.roiWidth, 5);
    EXPECT_EQ(img.roiHeight, 3);
    EXPECT_EQ(img.status, 1);
    EXPECT_TRUE(img.ippAllocated);
    EXPECT_EQ(img.step, 32);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(img.data) % 32, 0u);
    const unsigned char* guard = img.data + 3 * img.step;
    for (int x = 0; x < 5; ++x)
        EXPECT_EQ(guard[x], 0x6D) << "guard byte " << x;

    // An empty row has nothing for the aligned allocator: system fallback, step 16.
    GIMG<float> empty(0, 4);
    EXPECT_FALSE(empty.ippAllocated);
    EXPECT_EQ(empty.step, 16);
    EXPECT_NE(empty.data, nullptr);
}

TEST(ImageContainer, SentinelPerElementType)
{
    GIMG<short> s(3, 2);
    GIMG<unsigned short> u(3, 2);
    GIMG<float> f(3, 2);
    IMG3<unsigned char> c3(3, 2);
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(static_cast<unsigned short>(s.row(2)[x]), 0x6D6E);
        EXPECT_EQ(u.row(2)[x], 0x6D6F);
        std::uint32_t word;
        std::memcpy(&word, f.row(2) + x, 4);
        EXPECT_EQ(word, 0x6D676EFFu);
        EXPECT_EQ(c3.row(2)[x], 0x6D);
    }
}

TEST(ImageContainer, GuardCoversWidthElementsNotPixels)
{
    // A three-channel float image of width 4 guards 4 words: word 5 is free,
    // word 0 and word 3 are checked.
    struct Case { int word; int expected; };
    for (const Case c : {Case{5, 0}, Case{0, 103}, Case{3, 103}}) {
        auto* img = new IMG3<float>(4, 2);
        img->row(2)[c.word] = 1.0f;
        EXPECT_EQ(releaseCode(img), c.expected) << "word " << c.word;
    }
}

TEST(ImageContainer, DamagedGuardFreesAndThrowsThroughBasePointer)
{
    IMG<short, 1>* img = new GIMG<short>(7, 4);
    img->row(4)[6] = 0;
    EXPECT_EQ(releaseCode(img), zvcode::kImageGuard);  // memory checkers see no leak
}

TEST(ImageContainer, DamagedGuardDoesNotThrowWhileUnwinding)
{
    // A throw from the destructor during unwinding would end the process; the
    // original exception must arrive intact.
    try {
        GIMG<unsigned char> img(4, 4);
        img.row(4)[0] = 0;
        throw std::runtime_error("first");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "first");
    }
}

TEST(ImageContainer, FallbackStepWhenImageAllocatorFails)
{
    struct Case { int width; int expectedStep; };
    // width x 1 byte = row bytes; allocator offers R rounded to 32, the system
    // fallback gets (s/16)*16+16.
    zvp::ScopedAllocFailure fail(zvp::AllocKind::Image);
    for (const Case c : {Case{64, 80}, Case{70, 112}, Case{0, 16}, Case{1, 48}}) {
        GIMG<unsigned char> img(c.width, 3);
        EXPECT_FALSE(img.ippAllocated);
        EXPECT_EQ(img.step, c.expectedStep) << "width " << c.width;
        for (int x = 0; x < c.width; ++x)
            ASSERT_EQ(img.row(3)[x], 0x6D);
    }
}

TEST(ImageContainer, NoBufferThrows102)
{
    {
        zvp::ScopedAllocFailure image(zvp::AllocKind::Image);
        zvp::ScopedAllocFailure system(zvp::AllocKind::System);
        EXPECT_THROW({ GIMG<float> img(8, 8); }, int);
        try {
            GIMG<float> img(8, 8);
        } catch (int code) {
            EXPECT_EQ(code, zvcode::kImageAlloc);
        }
    }
    // Sizes whose byte arithmetic overflows an int must not allocate short.
    struct Case { const char* name; std::function<void()> make; };
    const Case cases[] = {
        {"row bytes past int", [] { IMG3<float> img(1 << 29, 1); }},
        {"allocator rounding past int", [] { GIMG<unsigned char> img(2147483647 - 20, 1); }},
        {"guard row past int", [] { GIMG<unsigned char> img(1, 2147483647); }},
        // Negative sizes are no buffer: a negative width used to give an image
        // of that width over the fallback's 16-byte rows.
        {"width -1", [] { GIMG<unsigned char> img(-1, 4); }},
        {"width INT_MIN", [] { IMG3<float> img(INT_MIN, 4); }},
        {"height -1", [] { GIMG<short> img(4, -1); }},
        {"height INT_MIN", [] { GIMG<short> img(4, INT_MIN); }},
        {"both -1", [] { GIMG<float> img(-1, -1); }},
    };
    for (const Case& c : cases) {
        int code = 0;
        try {
            c.make();
        } catch (int e) {
            code = e;
        }
        EXPECT_EQ(code, zvcode::kImageAlloc) << c.name;
    }
}

TEST(ImageContainer, BorrowedBufferIsNeverTouched)
{
    unsigned char pixels[4] = {1, 2, 3, 4};
    for (int step : {0, 2, -7}) {
        auto* img = new GIMG<unsigned char>(2, 2, pixels, step);
        EXPECT_TRUE(img->borrowed);
        EXPECT_FALSE(img->ippAllocated);
        EXPECT_EQ(img->step, step);
        EXPECT_EQ(img->data, pixels);
        EXPECT_EQ(releaseCode(img), 0);
    }
    EXPECT_EQ(pixels[0] + pixels[1] + pixels[2] + pixels[3], 10);
}

TEST(ImageContainer, ShiftAndResetRegion)
{
    GIMG<short> img(10, 8);
    img.shiftRoi(2, 1);
    EXPECT_EQ(reinterpret_cast<char*>(img.roi) - reinterpret_cast<char*>(img.data), 4 + img.step);
    EXPECT_EQ(img.roiWidth, 8);
    EXPECT_EQ(img.roiHeight, 7);
    img.shiftRoi(-1, -1);  // negative values move back and grow
    EXPECT_EQ(reinterpret_cast<char*>(img.roi) - reinterpret_cast<char*>(img.data), 2);
    EXPECT_EQ(img.roiWidth, 9);
    EXPECT_EQ(img.roiHeight, 8);
    img.resetRoi();
    EXPECT_EQ(img.roi, img.data);
    EXPECT_EQ(img.roiWidth, 10);
    EXPECT_EQ(img.roiHeight, 8);

    IMG3<unsigned char> rgb(6, 4);
    rgb.shiftRoi(1, 2);
    EXPECT_EQ(rgb.roi - rgb.data, 3 + 2 * rgb.step);

    // Shifts whose new width or height no int holds leave the region as it
    // was; shifts up to the ends of the int range are made.
    const struct {
        int dx, dy;
        bool made;
        int width, height;
    } shifts[] = {{INT_MIN, 0, false, 10, 8},        {0, INT_MIN, false, 10, 8},
                  {INT_MIN + 11, 0, true, INT_MAX, 8}, {-1, INT_MIN + 9, true, 11, INT_MAX},
                  {INT_MAX, 0, true, 10 - INT_MAX, 8}, {0, INT_MAX, true, 10, 8 - INT_MAX}};
    for (const auto& s : shifts) {
        SCOPED_TRACE(testing::Message() << s.dx << " " << s.dy);
        GIMG<unsigned char> g(10, 8);
        g.shiftRoi(s.dx, s.dy);
        EXPECT_EQ(g.roiWidth, s.width);
        EXPECT_EQ(g.roiHeight, s.height);
        if (!s.made) {
            EXPECT_EQ(g.roi, g.data);
        }
        g.resetRoi();
    }
}
