#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "support/address_space.h"
#include "kpdll/src/zarvocom.h"
#include "trimap_engine.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Rgb = std::array<int, 3>;

// The picture every host record of a test carries, as 8-bit R, G, B.
struct Picture {
    int width, height;
    std::vector<Rgb> px;
    Picture(int w, int h, unsigned seed) : width(w), height(h), px(std::size_t(w) * h)
    {
        for (std::size_t i = 0; i < px.size(); ++i)
            for (int c = 0; c < 3; ++c) px[i][c] = int((i * (37 + 22 * c) + seed * (c + 3)) % 256);
    }
    const Rgb& at(int x, int y) const { return px[std::size_t(y) * width + x]; }
};

// A host record of the given type code holding the picture. 16-bit channels
// hold v * 128 plus a remainder below 128, so that they narrow back to v; the
// extra channel of codes 5 and 6 holds junk that must never show.
struct HostRecord {
    Bytes bytes;
    HostImage img;
    HostRecord(int type, const Picture& p, int pad = 6)
    {
        const bool sixteen = type == 3 || type == 6;
        const bool extra = type == 5 || type == 6;
        const int channels = extra ? 4 : 3, bpc = sixteen ? 2 : 1;
        const int rowBytes = p.width * channels * bpc + pad;
        bytes.assign(std::size_t(rowBytes) * p.height, 0xEE);
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) {
                unsigned char* px = &bytes[std::size_t(y) * rowBytes + std::size_t(x) * channels * bpc];
                for (int e = 0; e < channels; ++e) {
                    const bool junk = extra && e == 0;
                    const int v = junk ? 0xA5 : p.at(x, y)[e - (extra ? 1 : 0)];
                    if (!sixteen) {
                        px[e] = static_cast<unsigned char>(v);
                    } else {
                        const std::uint16_t w = junk ? 0xA5A5 : static_cast<std::uint16_t>(v * 128 + (x + 3 * y + e) % 128);
                        std::memcpy(px + 2 * e, &w, 2);
                    }
                }
            }
        img = {type, bytes.data(), rowBytes, p.width, p.height};
    }
};

// A preview buffer of w x h pixels with padded rows, full of a marker byte.
struct Preview {
    int width, height, step;
    Bytes bytes;
    Preview(int w, int h, unsigned char fill = 0x5A) : width(w), height(h), step(4 * w + 8), bytes(std::size_t(step) * h, fill) {}
    unsigned char* data() { return bytes.data(); }
    const unsigned char* px(int x, int y) const { return &bytes[std::size_t(y) * step + 4 * std::size_t(x)]; }
};

// The preview a copy of the picture must give: B, G, R, 255 over the
// top-left area both share, the marker everywhere else.
Bytes copied(const Picture& p, int outW, int outH)
{
    Preview want(outW, outH);
    for (int y = 0; y < std::min(outH, p.height); ++y)
        for (int x = 0; x < std::min(outW, p.width); ++x) {
            unsigned char* d = &want.bytes[std::size_t(y) * want.step + 4 * std::size_t(x)];
            d[0] = static_cast<unsigned char>(p.at(x, y)[2]);
            d[1] = static_cast<unsigned char>(p.at(x, y)[1]);
            d[2] = static_cast<unsigned char>(p.at(x, y)[0]);
            d[3] = 255;
        }
    return want.bytes;
}

int meanOfFour(int a, int b, int c, int d)
{
    const int s = a + b + c + d, q = s / 4, r = s % 4;
    return r < 2 ? q : (r > 2 ? q + 1 : q + (q & 1));
}

const int kTypes[] = {1, 3, 5, 6};

class HostPreview : public ::testing::Test {
protected:
    PSImage2QImageFn toPreview = trimaptest::resolve<PSImage2QImageFn>("PSImage2QImage");
    PSImageICC2QImageFn toPreviewIcc = trimaptest::resolve<PSImageICC2QImageFn>("PSImageICC2QImage");

    int run(const HostRecord& r, Preview& out, float scale)
    {
        return toPreview(&r.img, out.data(), out.step, out.width, out.height, scale);
    }
    int runIcc(const IccProfilePair& icc, const HostRecord& r, Preview& out, float scale)
    {
        return toPreviewIcc(&icc, &r.img, out.data(), out.step, out.width, out.height, scale);
    }
};

TEST_F(HostPreview, CopyReadsEveryColourTypeCodeAndCropsOrLeavesTheRest)
{
    const Picture pic(7, 5, 1);
    struct Size { int w, h; };
    for (const Size out : {Size{7, 5}, Size{10, 8}, Size{4, 3}, Size{10, 2}})
        for (int type : kTypes) {
            const HostRecord rec(type, pic);
            Preview p(out.w, out.h);
            ASSERT_EQ(run(rec, p, 1.0f), 1) << "type " << type;
            EXPECT_EQ(p.bytes, copied(pic, out.w, out.h)) << "type " << type << " into " << out.w << "x" << out.h;
        }
}

TEST_F(HostPreview, SixteenBitChannelsNarrowByShifting)
{
    // min(v >> 7, 255): 32639 -> 254, 32640 and 32768 -> 255, and values above
    // the host range saturate rather than wrap.
    const std::uint16_t in[] = {0, 127, 128, 255, 16383, 32639, 32640, 32767, 32768, 40000, 65535};
    const int want[] = {0, 0, 1, 1, 127, 254, 255, 255, 255, 255, 255};
    const int n = int(std::size(in));
    std::vector<std::uint16_t> host(3 * n);
    for (int i = 0; i < n; ++i) host[3 * i] = host[3 * i + 1] = host[3 * i + 2] = in[i];
    const HostImage img{3, reinterpret_cast<unsigned char*>(host.data()), 6 * n, n, 1};
    Preview p(n, 1);
    ASSERT_EQ(toPreview(&img, p.data(), p.step, n, 1, 1.0f), 1);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(p.px(i, 0)[c], want[i]) << in[i];
}

TEST_F(HostPreview, OnlyThreeColourCodesAreAccepted)
{
    const Picture pic(4, 3, 2);
    for (int type : {7, 8, 0, 2, 4, 9, -1}) {
        HostRecord rec(1, pic);
        rec.img.type = type;
        for (float scale : {1.0f, 0.5f}) {
            Preview p(4, 3);
            EXPECT_EQ(run(rec, p, scale), -3) << "type " << type;
            EXPECT_EQ(p.bytes, Preview(4, 3).bytes) << "type " << type;
        }
    }
}

TEST_F(HostPreview, ScalesWithinOnePercentCopyAndOthersResize)
{
    const Picture pic(20, 9, 3);
    const HostRecord rec(1, pic);
    struct Case { float scale; bool copies; };
    const Case cases[] = {{1.0f, true},    {0.99f, true},    {1.01f, true}, {std::nanf(""), true},
                          {0.989f, false}, {1.011f, false}, {0.5f, false}};
    for (const Case& c : cases) {
        // Wider and taller than the host image: a copy leaves the margin alone,
        // a resize writes the whole area (the uncovered part black).
        Preview p(23, 11);
        ASSERT_EQ(run(rec, p, c.scale), 1) << c.scale;
        if (c.copies) {
            EXPECT_EQ(p.bytes, copied(pic, 23, 11)) << c.scale;
            continue;
        }
        EXPECT_NE(p.bytes, copied(pic, 23, 11)) << c.scale;
        for (int y = 0; y < p.height; ++y)
            for (int x = 0; x < p.width; ++x) ASSERT_EQ(p.px(x, y)[3], 255) << c.scale << " at " << x << "," << y;
        const int right = std::min(23, int(std::floor(20 * double(c.scale) + 0.5)));
        for (int y = 0; y < p.height; ++y)
            for (int x = right; x < p.width; ++x)
                for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(p.px(x, y)[ch], 0) << c.scale << " at " << x << "," << y;
    }
}

TEST_F(HostPreview, ResizeByHalfIsTheMeanOfEach2x2BlockForEveryTypeCode)
{
    const Picture pic(12, 8, 4);
    for (int type : kTypes) {
        Preview p(6, 4);
        ASSERT_EQ(run(HostRecord(type, pic), p, 0.5f), 1) << "type " << type;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                for (int c = 0; c < 3; ++c) {
                    const int want = meanOfFour(pic.at(2 * x, 2 * y)[c], pic.at(2 * x + 1, 2 * y)[c],
                                                pic.at(2 * x, 2 * y + 1)[c], pic.at(2 * x + 1, 2 * y + 1)[c]);
                    ASSERT_EQ(p.px(x, y)[2 - c], want) << "type " << type << " at " << x << "," << y;
                }
    }
    // Enlarging: every type code gives the preview of the 8-bit record.
    Preview reference(21, 14);
    ASSERT_EQ(run(HostRecord(1, pic), reference, 1.7f), 1);
    for (int type : {3, 5, 6}) {
        Preview p(21, 14);
        ASSERT_EQ(run(HostRecord(type, pic), p, 1.7f), 1);
        EXPECT_EQ(p.bytes, reference.bytes) << "type " << type;
    }
}

TEST_F(HostPreview, ResizeNeverLeavesStaleBytesAndRejectsUnusableScales)
{
    // A first resize fills work memory with white; the second, smaller picture
    // covers only 4 x 3 of the 16 x 12 preview and the rest must come out black.
    const Picture white(8, 6, 0);
    HostRecord bright(1, white);
    std::fill(bright.bytes.begin(), bright.bytes.end(), 255);
    Preview first(16, 12);
    ASSERT_EQ(run(bright, first, 2.0f), 1);
    Preview p(16, 12);
    ASSERT_EQ(run(HostRecord(1, Picture(8, 6, 5)), p, 0.5f), 1);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 16; ++x) {
            if (x < 4 && y < 3) continue;
            const unsigned char* px = p.px(x, y);
            ASSERT_EQ((std::array<int, 4>{px[0], px[1], px[2], px[3]}), (std::array<int, 4>{0, 0, 0, 255}))
                << x << "," << y;
        }

    const float inf = std::numeric_limits<float>::infinity(), big = std::numeric_limits<float>::max();
    // 1e-38 lies below the smallest normal float, which the engine reads as 0.
    for (float scale : {-2.0f, 0.0f, 1e-38f, inf, -inf, -1.5e9f, -1e10f, -big}) {
        Preview q(8, 6);
        EXPECT_EQ(run(bright, q, scale), -1001) << scale;
        EXPECT_EQ(q.bytes, Preview(8, 6).bytes) << scale;
    }
    // Finite scales of any size resize: the whole preview is written, the
    // picture reduced to one pixel or its first pixel spread over the preview.
    for (float scale : {1.5e9f, 1e10f, big, 1e-30f}) {
        Preview q(8, 6);
        std::fill(q.bytes.begin(), q.bytes.end(), 7);
        EXPECT_EQ(run(bright, q, scale), 1) << scale;
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                const unsigned char* px = q.px(x, y);
                const int shade = scale < 1.0f && (x > 0 || y > 0) ? 0 : 255;
                ASSERT_EQ((std::array<int, 4>{px[0], px[1], px[2], px[3]}),
                          (std::array<int, 4>{shade, shade, shade, 255}))
                    << scale << " at " << x << "," << y;
            }
    }
}

TEST_F(HostPreview, WorkPlanesThatCannotBeAllocatedAreReported)
{
    ZV_SKIP_UNLESS_ADDRESS_SPACE_CAP_FITS(std::size_t(256) << 20);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            omp_set_num_threads(1);  // no team stacks or arenas inside the cap
            if (!zvtest::limitAddressSpace(std::size_t(256) << 20)) std::_Exit(2);
            const HostRecord rec(1, Picture(8, 8, 6));
            Bytes sentinel(64, 0x5A);
            // A 40000 x 40000 destination plane does not fit in the limit.
            const int r = toPreview(&rec.img, sentinel.data(), 16, 40000, 40000, 2.0f);
            std::fprintf(stderr, "result %d %s\n", r, sentinel == Bytes(64, 0x5A) ? "untouched" : "written");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "result -1001 untouched");
}

// --- the colour-managed form -------------------------------------------------

Bytes readProfile(const char* name)
{
    std::ifstream in(std::string("/usr/share/color/icc/") + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class HostPreviewIcc : public HostPreview {
protected:
    Bytes srgb = readProfile("sRGB.icc");
    Bytes adobe = readProfile("compatibleWithAdobeRGB1998.icc");
    void SetUp() override
    {
        if (srgb.empty() || adobe.empty()) GTEST_SKIP() << "ICC profiles of icc-profiles-free not installed";
    }
    IccProfilePair pair(const Bytes* src, const Bytes* dst) const
    {
        return {src ? src->data() : nullptr, src ? int(src->size()) : 0, dst ? dst->data() : nullptr,
                dst ? int(dst->size()) : 0};
    }
};

TEST_F(HostPreviewIcc, WithoutProfilesItIsThePlainConversion)
{
    const Picture pic(9, 6, 7);
    for (int type : kTypes)
        for (float scale : {1.0f, 0.6f}) {
            const HostRecord rec(type, pic);
            Preview plain(11, 7), managed(11, 7);
            ASSERT_EQ(run(rec, plain, scale), 1);
            ASSERT_EQ(runIcc(pair(nullptr, nullptr), rec, managed, scale), 1);
            EXPECT_EQ(managed.bytes, plain.bytes) << "type " << type << " scale " << scale;
        }
    // The type check comes first in this form too.
    HostRecord grey(1, pic);
    grey.img.type = 7;
    Preview p(9, 6);
    EXPECT_EQ(runIcc(pair(&srgb, &adobe), grey, p, 1.0f), -3);
    EXPECT_EQ(p.bytes, Preview(9, 6).bytes);
}

TEST_F(HostPreviewIcc, SrgbToSrgbStaysWithinOneAndOtherProfilesConvert)
{
    const Picture pic(9, 40, 8);
    const HostRecord rec(3, pic);
    Preview plain(9, 40), same(9, 40), wide(9, 40);
    ASSERT_EQ(run(rec, plain, 1.0f), 1);
    ASSERT_EQ(runIcc(pair(&srgb, nullptr), rec, same, 1.0f), 1);
    for (std::size_t i = 0; i < plain.bytes.size(); ++i)
        ASSERT_NEAR(same.bytes[i], plain.bytes[i], 1) << "byte " << i;

    // Into the wider gamut with more threads than a fixed table of 32 would
    // hold: the same as with one thread, and visibly converted.
    const int saved = omp_get_max_threads();
    omp_set_num_threads(1);
    ASSERT_EQ(runIcc(pair(nullptr, &adobe), rec, wide, 1.0f), 1);
    omp_set_num_threads(64);
    Preview many(9, 40);
    const int r = runIcc(pair(nullptr, &adobe), rec, many, 1.0f);
    omp_set_num_threads(saved);
    ASSERT_EQ(r, 1);
    EXPECT_EQ(many.bytes, wide.bytes);
    EXPECT_NE(wide.bytes, plain.bytes);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 9; ++x) ASSERT_EQ(wide.px(x, y)[3], 255);
}

TEST_F(HostPreviewIcc, UnusableProfileReturnsZeroAfterTheConversion)
{
    const Picture pic(6, 4, 9);
    const HostRecord rec(1, pic);
    Bytes corrupt = srgb;
    corrupt.resize(100);
    for (const Bytes* bad : {&corrupt}) {
        Preview p(6, 4);
        EXPECT_EQ(runIcc(pair(bad, &adobe), rec, p, 1.0f), 0);
        EXPECT_EQ(p.bytes, copied(pic, 6, 4)) << "the preview holds the unconverted picture";
    }
    const Bytes grey = readProfile("Gray.icc");
    if (!grey.empty()) {
        Preview p(6, 4);
        EXPECT_EQ(runIcc(pair(&srgb, &grey), rec, p, 1.0f), 0);
    }
}

// Missing records and profile sizes that promise more bytes than the profile
// has are refused, never read: the pair, the record or the preview missing
// give -1001 with nothing written; a size beyond the profile's own length, or
// too small for its header, fails the colour step (0).
TEST_F(HostPreviewIcc, MissingArgumentsAndOversizedProfilesAreRefused)
{
    const Picture pic(6, 4, 11);
    const HostRecord rec(1, pic);
    Preview p(6, 4);
    EXPECT_EQ(toPreviewIcc(nullptr, &rec.img, p.data(), p.step, 6, 4, 1.0f), -1001);
    const IccProfilePair none = pair(nullptr, nullptr);
    EXPECT_EQ(toPreviewIcc(&none, nullptr, p.data(), p.step, 6, 4, 1.0f), -1001);
    EXPECT_EQ(toPreviewIcc(&none, &rec.img, nullptr, p.step, 6, 4, 1.0f), -1001);
    EXPECT_EQ(toPreview(nullptr, p.data(), p.step, 6, 4, 0.5f), -1001);
    EXPECT_EQ(p.bytes, Preview(6, 4).bytes);

    // The profile's bytes exactly, on the heap: any read past them is a fault
    // the address checker reports.
    const std::unique_ptr<unsigned char[]> exact(new unsigned char[srgb.size()]);
    std::memcpy(exact.get(), srgb.data(), srgb.size());
    const int size = int(srgb.size());
    for (const int claimed : {size + 4096, size + 1, 127, 4}) {
        SCOPED_TRACE(claimed);
        for (const bool source : {true, false}) {
            const IccProfilePair icc = source ? IccProfilePair{exact.get(), claimed, adobe.data(), int(adobe.size())}
                                              : IccProfilePair{adobe.data(), int(adobe.size()), exact.get(), claimed};
            Preview q(6, 4);
            EXPECT_EQ(runIcc(icc, rec, q, 1.0f), 0);
            EXPECT_EQ(q.bytes, copied(pic, 6, 4)) << "the preview holds the unconverted picture";
        }
    }
    // The exact size still converts.
    Preview q(6, 4);
    EXPECT_EQ(runIcc(IccProfilePair{exact.get(), size, adobe.data(), int(adobe.size())}, rec, q, 1.0f), 1);
}

TEST_F(HostPreviewIcc, FailureInsideTheColourStepIsReported)
{
    ZV_SKIP_UNLESS_ADDRESS_SPACE_CAP_FITS(std::size_t(256) << 20);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const IccProfilePair icc = pair(&srgb, nullptr);
    EXPECT_EXIT(
        {
            // One thread: a team's stacks and malloc arenas alone could exhaust the cap.
            omp_set_num_threads(1);
            if (!zvtest::limitAddressSpace(std::size_t(256) << 20)) std::_Exit(2);
            const HostRecord rec(1, Picture(4, 4, 10));
            Bytes p(4 * 4 * 4, 0x5A);
            // The copy fills 4 pixels of a 200-million-pixel-wide preview row;
            // the colour step's row buffers for that width cannot be had.
            const int r = toPreviewIcc(&icc, &rec.img, p.data(), 16, 200000000, 1, 1.0f);
            std::fprintf(stderr, "result %d\n", r);
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "result -500");
}

}  // namespace
