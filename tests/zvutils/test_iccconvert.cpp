/*
 * Checks in-place colour conversion between ICC profiles, both for B, G, R, A preview rows and for
 * three-channel host buffers of 8 or 16 bits. The fixture loads three profile files from the
 * system and skips its tests when one is absent. Each test fills a buffer, converts it and
 * compares it with a fresh or saved copy, within a small tolerance where a transform really runs
 * and exactly where pixels must stay as they are. A result of 1 means done, 0 means a profile
 * could not be used, and a failed allocation arrives as std::bad_alloc. Thread count and forced
 * allocation failure are process-wide settings or scoped guards, so the tests that change them
 * undo the change before they end.
 */
#include "zvutils/iccconvert.h"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "platform/zvp_alloc.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Rgb = std::array<int, 3>;

// File names are appended directly, so the trailing slash is needed.
const char* kIccDir = "/usr/share/color/icc/";

Bytes readProfile(const std::string& name)
{
    // A file that cannot be opened yields no characters and thus an empty vector, which is what
    // SetUp tests for. Binary mode keeps the profile bytes unaltered.
    std::ifstream in(kIccDir + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A preview row of B, G, R, A pixels; alpha carries the pixel index so that
// any write to it shows.
Bytes preview(const std::vector<Rgb>& colours)
{
    Bytes p;
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const Rgb& c = colours[i];
        // Colours are listed as R, G, B but stored as B, G, R, hence the reversed indices. Alpha
        // runs 1, 8, 15 and so on, reaching 50 for the eighth colour.
        p.insert(p.end(), {static_cast<unsigned char>(c[2]), static_cast<unsigned char>(c[1]),
                           static_cast<unsigned char>(c[0]), static_cast<unsigned char>(i * 7 + 1)});
    }
    return p;
}

// Undoes the byte order of preview(): pixel 1 takes red from byte 6, green from byte 5 and blue
// from byte 4.
Rgb rgbAt(const Bytes& p, std::size_t i) { return {p[4 * i + 2], p[4 * i + 1], p[4 * i]}; }

const std::vector<Rgb> kColours = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                                   {0, 0, 255},   {128, 64, 200},  {17, 230, 99}, {250, 250, 5}};

// The test framework builds a new fixture object for each test, so the profiles are read again
// every time and no test can pass altered bytes to the next.
class IccConvert : public ::testing::Test {
protected:
    Bytes srgb = readProfile("sRGB.icc");
    Bytes adobe = readProfile("compatibleWithAdobeRGB1998.icc");
    Bytes grey = readProfile("Gray.icc");

    void SetUp() override
    {
        // Skipping in SetUp keeps the test body from running, so the tests may use the profile
        // data without checking for empty vectors.
        if (srgb.empty() || adobe.empty() || grey.empty())
            GTEST_SKIP() << "ICC profiles of icc-profiles-free not found in " << kIccDir;
    }

    // Converts the colours in a one-row preview; returns the result code.
    int convert(const unsigned char* src, int srcSize, const unsigned char* dst, int dstSize, Bytes& p)
    {
        // The vector holds four bytes per pixel and no padding, so the stride is exactly 4 * n;
        // the 8 standard colours make a row of 32 bytes.
        const int n = static_cast<int>(p.size() / 4);
        return iccConvertQImage(src, srcSize, dst, dstSize, p.data(), 4 * n, n, 1);
    }
    int size(const Bytes& b) { return static_cast<int>(b.size()); }
};

// With neither side usable there is no conversion to make, which counts as success. A side is
// missing when its pointer is null or its size is 0 or less. The comparison is exact because even
// an sRGB to sRGB transform may shift a value by 1.
TEST_F(IccConvert, NothingToDoLeavesPixelsAlone)
{
    struct Case { const unsigned char* src; int srcSize; const unsigned char* dst; int dstSize; };
    const Case cases[] = {{nullptr, 0, nullptr, 0},
                          {nullptr, 100, nullptr, 100},
                          {adobe.data(), 0, srgb.data(), 0},
                          {adobe.data(), -1, srgb.data(), 0}};
    for (const Case& c : cases) {
        Bytes p = preview(kColours);
        EXPECT_EQ(convert(c.src, c.srcSize, c.dst, c.dstSize, p), 1);
        EXPECT_EQ(p, preview(kColours));
    }
}

TEST_F(IccConvert, SrgbToSrgbIsNearlyIdentityAndAlphaIsKept)
{
    // A real sRGB profile file against the built-in one (missing side), both ways.
    for (int direction = 0; direction < 2; ++direction) {
        Bytes p = preview(kColours);
        const int r = direction == 0 ? convert(srgb.data(), size(srgb), nullptr, 0, p)
                                     : convert(nullptr, 0, srgb.data(), size(srgb), p);
        ASSERT_EQ(r, 1);
        const Bytes before = preview(kColours);
        for (std::size_t i = 0; i < kColours.size(); ++i) {
            // The profile file and the built-in sRGB are not bit-identical, so a colour may move
            // by one step. Alpha takes no part in the transform and is compared exactly.
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgbAt(p, i)[c], kColours[i][c], 1) << "colour " << i;
            EXPECT_EQ(p[4 * i + 3], before[4 * i + 3]) << "alpha of pixel " << i;
        }
    }
}

TEST_F(IccConvert, ConvertsFromSourceToDestinationAndMissingSidesAreSrgb)
{
    // sRGB red lies inside the wider gamut: it loses saturation there
    // (about 219, 0, 0), while the wide-gamut red clips to sRGB red.
    Bytes toWide = preview({{255, 0, 0}});
    ASSERT_EQ(convert(nullptr, 0, adobe.data(), size(adobe), toWide), 1);
    const Rgb wide = rgbAt(toWide, 0);
    EXPECT_NEAR(wide[0], 219, 4);
    EXPECT_LE(wide[1], 3);
    EXPECT_LE(wide[2], 3);

    // The first pixel is the full red of the wide gamut, which sRGB cannot hold and clips to 255.
    // The second is the result of the first conversion and must return to sRGB red, with 2 steps
    // allowed for rounding to 8 bits twice.
    Bytes toNarrow = preview({{255, 0, 0}, wide});
    ASSERT_EQ(convert(adobe.data(), size(adobe), nullptr, 0, toNarrow), 1);
    EXPECT_EQ(rgbAt(toNarrow, 0)[0], 255);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(rgbAt(toNarrow, 1)[c], c == 0 ? 255 : 0, 2) << "round trip of red";

    // A missing source, a null source with a size and a source with size 0 all
    // mean the built-in sRGB; so does a missing destination.
    Bytes reference = preview(kColours);
    ASSERT_EQ(convert(srgb.data(), size(srgb), adobe.data(), size(adobe), reference), 1);
    struct Case { const unsigned char* src; int srcSize; };
    // The grey profile is refused as a source when its size is given, as the next test shows.
    // Success with size 0 therefore means that the size alone makes the side missing and the
    // pointer is not used.
    for (const Case& c : {Case{nullptr, 0}, Case{nullptr, 500}, Case{grey.data(), 0}}) {
        Bytes p = preview(kColours);
        ASSERT_EQ(convert(c.src, c.srcSize, adobe.data(), size(adobe), p), 1);
        for (std::size_t i = 0; i < kColours.size(); ++i)
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(rgbAt(p, i)[ch], rgbAt(reference, i)[ch], 1);
    }
}

TEST_F(IccConvert, UnusableProfilesFailWithPixelsUnchanged)
{
    Bytes garbage(600);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<unsigned char>(i * 31 + 7);
    // Cutting at 200 bytes leaves the 128-byte ICC header whole and removes the data behind it, so
    // a check of the header alone would not be enough. The profile must be at least 200 bytes long
    // for this range to be valid.
    const Bytes truncated(adobe.begin(), adobe.begin() + 200);
    struct Case { const char* what; const Bytes* src; const Bytes* dst; };
    // A null entry stands for a missing side, which means sRGB, so each case has just one profile
    // that can cause the failure. The grey profile is well formed but does not describe
    // three-channel pixels.
    const Case cases[] = {{"garbage source", &garbage, nullptr},  {"garbage destination", nullptr, &garbage},
                          {"truncated source", &truncated, &srgb}, {"grey destination", &srgb, &grey},
                          {"grey source", &grey, nullptr}};
    for (const Case& c : cases) {
        Bytes p = preview(kColours);
        const unsigned char* src = c.src ? c.src->data() : nullptr;
        const unsigned char* dst = c.dst ? c.dst->data() : nullptr;
        EXPECT_EQ(convert(src, c.src ? size(*c.src) : 0, dst, c.dst ? size(*c.dst) : 0, p), 0) << c.what;
        EXPECT_EQ(p, preview(kColours)) << c.what;

        Bytes host = {10, 20, 30, 40, 50, 60};
        EXPECT_EQ(iccConvert(src, c.src ? size(*c.src) : 0, dst, c.dst ? size(*c.dst) : 0, host.data(), true, 6, 2, 1),
                  0)
            << c.what;
        EXPECT_EQ(host, (Bytes{10, 20, 30, 40, 50, 60})) << c.what;
    }
}

TEST_F(IccConvert, MoreThreadsThanAnyFixedTableGiveTheSameResult)
{
    // Tall enough that every thread of a large team gets rows of its own.
    const int w = 9, h = 301, step = 4 * w + 12;
    Bytes start(std::size_t(step) * h);
    for (std::size_t i = 0; i < start.size(); ++i) start[i] = static_cast<unsigned char>((i * 131 + 17) % 251);
    // The thread count outlives this test, so it is saved here and put back after the loop. The
    // loop uses EXPECT because a failing ASSERT would return before the restore.
    const int saved = omp_get_max_threads();
    Bytes results[3];
    const int teams[3] = {1, 48, 97};
    for (int t = 0; t < 3; ++t) {
        omp_set_num_threads(teams[t]);
        results[t] = start;
        EXPECT_EQ(iccConvertQImage(srgb.data(), size(srgb), adobe.data(), size(adobe), results[t].data(), step, w, h),
                  1);
    }
    omp_set_num_threads(saved);
    // Without this check, a conversion that changed nothing would satisfy the two equalities
    // below.
    EXPECT_NE(results[0], start);
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[2], results[0]);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < step; ++x) {
            // Skips the colour bytes, leaving each fourth byte of a pixel and everything from
            // column 36 on. Checking the largest team is enough, as its result has already been
            // compared with the single-threaded one.
            if (x < 4 * w && x % 4 != 3) continue;
            ASSERT_EQ(results[2][std::size_t(y) * step + x], start[std::size_t(y) * step + x]) << "alpha or padding";
        }
}

TEST_F(IccConvert, RowBufferFailureThrowsBeforeTouchingPixels)
{
    Bytes p = preview(kColours);
    {
        // The forced failure lasts until the end of this block. Both entry points must throw while
        // it is active, and the checks after the block rely on allocation working again.
        zvp::ScopedAllocFailure fail(zvp::AllocKind::Signal);
        EXPECT_THROW(convert(srgb.data(), size(srgb), adobe.data(), size(adobe), p), std::bad_alloc);
        Bytes host = {10, 20, 30};
        EXPECT_THROW(iccConvert(srgb.data(), size(srgb), adobe.data(), size(adobe), host.data(), true, 3, 1, 1),
                     std::bad_alloc);
        EXPECT_EQ(host, (Bytes{10, 20, 30}));
    }
    EXPECT_EQ(p, preview(kColours));
    EXPECT_EQ(convert(srgb.data(), size(srgb), adobe.data(), size(adobe), p), 1) << "works again afterwards";
}

TEST_F(IccConvert, HostBuffersOfBothDepths)
{
    // 8-bit: identity within 1; the wide-gamut step changes red like the preview form.
    Bytes host8 = {255, 0, 0, 12, 200, 77};
    ASSERT_EQ(iccConvert(nullptr, 0, srgb.data(), size(srgb), host8.data(), true, 6, 2, 1), 1);
    const int expect8[6] = {255, 0, 0, 12, 200, 77};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(host8[i], expect8[i], 1) << i;

    // 16-bit host range: 32768 goes in as 32767 and nothing comes back above
    // 32767; an identity transform keeps values within one 8-bit step (the
    // file's curves and the built-in ones differ a little in the shadows).
    const std::vector<std::uint16_t> values = {32768, 32768, 32768, 0, 16384, 32767, 1000, 20000, 30000};
    std::vector<std::uint16_t> host16 = values;
    // Three pixels of three 16-bit samples make a stride of 18 bytes; the stride counts bytes at
    // either depth, and false selects 16-bit samples.
    ASSERT_EQ(iccConvert(srgb.data(), size(srgb), nullptr, 0, reinterpret_cast<unsigned char*>(host16.data()), false,
                         18, 3, 1),
              1);
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_LE(host16[i], 32767) << i;
        // An 8-bit step is 32768 / 256 = 128 in host units, which gives the tolerance.
        EXPECT_NEAR(host16[i], values[i] > 32767 ? 32767 : values[i], 128) << i;
    }
    // To the wider gamut, the 16-bit path moves red as the 8-bit path does.
    std::vector<std::uint16_t> red = {32768, 0, 0};
    ASSERT_EQ(iccConvert(nullptr, 0, adobe.data(), size(adobe), reinterpret_cast<unsigned char*>(red.data()), false,
                         6, 1, 1),
              1);
    // Dividing by 128 brings the sample to the 8-bit scale, so the preview test's 219 applies here
    // too, about 28032 in host units. The limit of 400 for green is likewise about 3 steps.
    EXPECT_NEAR(red[0] / 128.0, 219, 4);
    EXPECT_LE(red[1], 400);
}

}  // namespace
