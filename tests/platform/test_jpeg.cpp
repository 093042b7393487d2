// In-memory JPEG: the streams carry the requested colour space and sampling,
// decode exactly as libjpeg decodes them itself, the output buffer grows, and
// codec errors come back as statuses.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "platform/zvp_alloc.h"
#include "platform/zvp_jpeg.h"
#include "platform/zvp_jpeg_shifts.h"

namespace {

// A smooth picture with some texture, rows padded to `step`.
std::vector<std::uint8_t> picture(int w, int h, int channels, int step, unsigned seed)
{
    std::vector<std::uint8_t> px(static_cast<std::size_t>(step) * h, 0xEE);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const double v = 128 + 90 * std::sin(0.05 * x + 0.9 * c) * std::cos(0.07 * y) + noise(rng);
                px[static_cast<std::size_t>(y) * step + x * channels + c] =
                    static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
            }
    return px;
}

// libjpeg's own decoder with its default settings (rows packed).
struct Reference {
    int width = 0, height = 0;
    J_COLOR_SPACE stored = JCS_UNKNOWN;
    int hSamp[3] = {0, 0, 0}, vSamp[3] = {0, 0, 0};
    std::vector<std::uint8_t> pixels;
};

Reference libjpegDecode(const std::uint8_t* data, std::size_t size, int channels)
{
    Reference r;
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    r.stored = cinfo.jpeg_color_space;
    for (int c = 0; c < cinfo.num_components && c < 3; ++c) {
        r.hSamp[c] = cinfo.comp_info[c].h_samp_factor;
        r.vSamp[c] = cinfo.comp_info[c].v_samp_factor;
    }
    cinfo.out_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_start_decompress(&cinfo);
    r.width = static_cast<int>(cinfo.output_width);
    r.height = static_cast<int>(cinfo.output_height);
    r.pixels.resize(static_cast<std::size_t>(r.width) * r.height * channels);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = r.pixels.data() + static_cast<std::size_t>(cinfo.output_scanline) * r.width * channels;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return r;
}

TEST(Jpeg, StreamsCarryTheSettingsAndDecodeAsLibjpegDoes)
{
    using zvp::JpegColor;
    using zvp::JpegSampling;
    const struct {
        int channels;
        JpegColor color;
        JpegSampling sampling;
        int quality;
        J_COLOR_SPACE stored;
        int h0, v0;
    } cases[] = {
        {3, JpegColor::YCbCr, JpegSampling::S444, 90, JCS_YCbCr, 1, 1},
        {3, JpegColor::YCbCr, JpegSampling::S422, 50, JCS_YCbCr, 2, 1},
        {3, JpegColor::YCbCr, JpegSampling::S420, 30, JCS_YCbCr, 2, 2},
        {3, JpegColor::RGB, JpegSampling::S444, 75, JCS_RGB, 1, 1},
        {3, JpegColor::RGB, JpegSampling::S420, 75, JCS_RGB, 2, 2},
        {1, JpegColor::YCbCr, JpegSampling::S420, 60, JCS_GRAYSCALE, 1, 1},
    };
    const int w = 61, h = 37;  // not a whole number of blocks
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "channels " << c.channels << " quality " << c.quality);
        const int step = w * c.channels + 5;
        const std::vector<std::uint8_t> src = picture(w, h, c.channels, step, 7);
        zvp::JpegBuffer buf;
        zvp::JpegSettings s;
        s.quality = c.quality;
        s.color = c.color;
        s.sampling = c.sampling;
        ASSERT_EQ(zvp::encodeJpeg(src.data(), step, w, h, c.channels, s, buf), zvp::JpegStatus::Ok);
        ASSERT_GT(buf.size(), 100u);

        int hw = 0, hh = 0, comps = 0;
        ASSERT_EQ(zvp::readJpegHeader(buf.data(), buf.size(), &hw, &hh, &comps), zvp::JpegStatus::Ok);
        EXPECT_EQ(hw, w);
        EXPECT_EQ(hh, h);
        EXPECT_EQ(comps, c.channels);

        const Reference ref = libjpegDecode(buf.data(), buf.size(), c.channels);
        EXPECT_EQ(ref.stored, c.stored);
        EXPECT_EQ(ref.hSamp[0], c.h0);
        EXPECT_EQ(ref.vSamp[0], c.v0);
        if (c.channels == 3) {
            EXPECT_EQ(ref.hSamp[1], 1);
            EXPECT_EQ(ref.vSamp[2], 1);
        }

        std::vector<std::uint8_t> out(src.size(), 0xAB);
        ASSERT_EQ(zvp::decodeJpeg(buf.data(), buf.size(), out.data(), step, w, h, c.channels), zvp::JpegStatus::Ok);
        double se = 0;
        for (int y = 0; y < h; ++y) {
            for (int i = 0; i < w * c.channels; ++i) {
                const std::uint8_t got = out[static_cast<std::size_t>(y) * step + i];
                ASSERT_EQ(got, ref.pixels[static_cast<std::size_t>(y) * w * c.channels + i]) << "row " << y;
                const double d = double(got) - src[static_cast<std::size_t>(y) * step + i];
                se += d * d;
            }
            for (int i = w * c.channels; i < step; ++i)
                ASSERT_EQ(out[static_cast<std::size_t>(y) * step + i], 0xAB) << "row padding written";
        }
        // A lossy copy, but a copy of the picture.
        const double psnr = 10 * std::log10(255.0 * 255.0 / (se / (double(w) * h * c.channels)));
        EXPECT_GT(psnr, 24.0);
    }
}

TEST(Jpeg, OutputBufferGrowsAndKeepsEveryByte)
{
    // Noise at quality 100 compresses badly: far more than the first 8 KiB.
    const int w = 200, h = 150;
    std::vector<std::uint8_t> src(static_cast<std::size_t>(w) * h * 3);
    std::mt19937 rng(1);
    for (auto& v : src)
        v = static_cast<std::uint8_t>(rng());
    zvp::JpegSettings s;
    s.quality = 100;
    zvp::JpegBuffer grown, roomy;
    ASSERT_TRUE(roomy.reserve(4 << 20));
    ASSERT_EQ(zvp::encodeJpeg(src.data(), w * 3, w, h, 3, s, grown), zvp::JpegStatus::Ok);
    ASSERT_EQ(zvp::encodeJpeg(src.data(), w * 3, w, h, 3, s, roomy), zvp::JpegStatus::Ok);
    EXPECT_GT(grown.size(), 8192u * 4);
    ASSERT_EQ(grown.size(), roomy.size());
    EXPECT_TRUE(std::equal(grown.data(), grown.data() + grown.size(), roomy.data()));

    // A buffer that cannot grow ends the encoding as out of memory.
    zvp::JpegBuffer small;
    ASSERT_TRUE(small.reserve(1000));
    zvp::ScopedAllocFailure noMemory(zvp::AllocKind::System);
    EXPECT_EQ(zvp::encodeJpeg(src.data(), w * 3, w, h, 3, s, small), zvp::JpegStatus::NoMemory);
    EXPECT_EQ(small.size(), 0u);
}

TEST(Jpeg, CodecErrorsReturnInsteadOfEndingTheProcess)
{
    const int w = 24, h = 16;
    const std::vector<std::uint8_t> src = picture(w, h, 3, w * 3, 2);
    zvp::JpegBuffer buf;
    ASSERT_EQ(zvp::encodeJpeg(src.data(), w * 3, w, h, 3, zvp::JpegSettings{}, buf), zvp::JpegStatus::Ok);

    std::vector<std::uint8_t> out(src.size(), 0x55);
    std::string error;
    // Not a JPEG at all.
    const std::uint8_t garbage[64] = {1, 2, 3, 4, 5};
    EXPECT_EQ(zvp::decodeJpeg(garbage, sizeof garbage, out.data(), w * 3, w, h, 3, &error), zvp::JpegStatus::Failed);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(zvp::readJpegHeader(garbage, sizeof garbage, nullptr, nullptr, nullptr), zvp::JpegStatus::Failed);
    // A stream of another size is refused before anything is written.
    error.clear();
    EXPECT_EQ(zvp::decodeJpeg(buf.data(), buf.size(), out.data(), w * 3, w - 1, h, 3, &error),
              zvp::JpegStatus::Failed);
    EXPECT_NE(error.find("expected"), std::string::npos) << error;
    for (std::uint8_t v : out)
        ASSERT_EQ(v, 0x55);
    // Shapes the codec cannot take.
    EXPECT_EQ(zvp::encodeJpeg(src.data(), w * 3, 0, h, 3, zvp::JpegSettings{}, buf), zvp::JpegStatus::Failed);
    EXPECT_EQ(zvp::encodeJpeg(src.data(), w * 3, w, h, 2, zvp::JpegSettings{}, buf), zvp::JpegStatus::Failed);
    // The codec still works afterwards.
    EXPECT_EQ(zvp::encodeJpeg(src.data(), w * 3, w, h, 3, zvp::JpegSettings{}, buf), zvp::JpegStatus::Ok);
    EXPECT_EQ(zvp::decodeJpeg(buf.data(), buf.size(), out.data(), w * 3, w, h, 3), zvp::JpegStatus::Ok);
}

// Offsets per axis for a shift step: ceil(8 / step), a single one for every
// step of 8 or more (up to INT_MAX, where step + 7 would overflow), none
// below 1. A round trip set at the largest step is that single round trip.
TEST(JpegShifts, OffsetCountsForEveryStep)
{
    const struct {
        int step, perAxis;
    } rows[] = {{1, 8}, {2, 4}, {3, 3}, {7, 2}, {8, 1}, {9, 1}, {INT_MAX - 7, 1}, {INT_MAX, 1}, {0, 0}, {-3, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(zvp::jpegShiftsPerAxis(r.step), r.perAxis) << r.step;

    // Offsets of a round trip, vertical outer. A step below 1 has none (the
    // index was divided by its 0 offsets per axis), and an offset past the
    // int range is not given (index / n * step overflowed): both leave the
    // outputs as they were. Odd indices whose offsets fit are computed as
    // for any other.
    constexpr int kAlone = 12345;
    const struct {
        int index, step, dx, dy;
    } offsets[] = {
        {0, INT_MAX, -4, -4}, {5, 3, 2, -1},         {9, 1, -3, -3},          {-1, 1, -5, -4},
        {1, INT_MAX, -4, INT_MAX - 4}, {INT_MIN, 1, -4, INT_MIN / 8 - 4},
        {0, 0, kAlone, kAlone}, {3, -1, kAlone, kAlone}, {0, INT_MIN, kAlone, kAlone},
        {2, INT_MAX, kAlone, kAlone}, {INT_MAX, 7, kAlone, kAlone}, {INT_MIN, 8, kAlone, kAlone},
    };
    for (const auto& o : offsets) {
        int dx = kAlone, dy = kAlone;
        zvp::jpegShiftOffset(o.index, o.step, &dx, &dy);
        EXPECT_EQ(dx, o.dx) << "round trip " << o.index << " of step " << o.step;
        EXPECT_EQ(dy, o.dy) << "round trip " << o.index << " of step " << o.step;
    }

    const int w = 24, h = 16;
    const std::vector<std::uint8_t> src = picture(w, h, 3, 3 * w, 3);
    for (int step : {8, INT_MAX}) {
        std::vector<float> sum(3 * w * h, 0.0f);
        int count = -1;
        EXPECT_EQ(zvp::sumShiftedJpegRoundTrips(src.data(), 3 * w, w, h, {}, step, true, sum.data(), 12 * w, &count),
                  zvp::JpegShiftStatus::Ok);
        EXPECT_EQ(count, 1) << step;
        EXPECT_GT(sum[3 * w * h / 2], 0.0f);
    }
}

// A source of no columns or rows has nothing to place or sum: no round trip,
// sum untouched (its margins replicated pixels it does not have). A canvas
// whose row bytes or rows pass the int range cannot be allocated, and is
// refused before any size is formed.
TEST(JpegShifts, EmptyOrUnaddressableSourcesAddNothing)
{
    const int w = 4, h = 4;
    const std::vector<std::uint8_t> src = picture(w, h, 3, 3 * w, 3);
    const struct {
        int width, height;
        zvp::JpegShiftStatus status;
    } rows[] = {
        {0, h, zvp::JpegShiftStatus::Ok},         {w, 0, zvp::JpegShiftStatus::Ok},
        {-1, h, zvp::JpegShiftStatus::Ok},        {w, INT_MIN, zvp::JpegShiftStatus::Ok},
        {INT_MIN, INT_MIN, zvp::JpegShiftStatus::Ok},
        {INT_MAX, 1, zvp::JpegShiftStatus::NoCanvas}, {1, INT_MAX, zvp::JpegShiftStatus::NoCanvas},
        {INT_MAX / 3 - 7, 1, zvp::JpegShiftStatus::NoCanvas},  // 3 * (width + 8) is 2^31 + 1
    };
    for (const auto& r : rows)
        for (bool parallel : {false, true}) {
            std::vector<float> sum(3 * w * h, -1.0f);
            int count = -1;
            EXPECT_EQ(zvp::sumShiftedJpegRoundTrips(src.data(), 3 * w, r.width, r.height, {}, 8, parallel, sum.data(),
                                                    12 * w, &count),
                      r.status)
                << r.width << "x" << r.height;
            EXPECT_EQ(count, 0) << r.width << "x" << r.height;
            EXPECT_EQ(sum, std::vector<float>(3 * w * h, -1.0f)) << r.width << "x" << r.height;
        }
}

}  // namespace
