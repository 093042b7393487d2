// JPEG artefact removal of host buffers by shifted re-compression.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "kplib/src/frame_errors.h"
#include "kplib/src/unjpeg.h"
#include "platform/zvp_alloc.h"
#include "platform/zvp_jpeg.h"
#include "tests/support/pngio.h"

namespace {

// Smooth shading with one soft-edged disc: JPEG at low quality blocks it.
std::vector<std::uint8_t> scene(int w, int h)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
            const double r = std::hypot(x - 40.0, y - 30.0);
            const double disc = 1.0 / (1.0 + std::exp((r - 15.0) / 1.5));
            p[0] = static_cast<std::uint8_t>(110 + 60 * std::sin(x / 11.0) * std::cos(y / 13.0) + 60 * disc);
            p[1] = static_cast<std::uint8_t>(70 + x + 40 * disc);
            p[2] = static_cast<std::uint8_t>(90 + 50 * std::cos((x + y) / 17.0) - 50 * disc);
        }
    return rgb;
}

double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    double se = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    return 10 * std::log10(255.0 * 255.0 * a.size() / se);
}

std::vector<std::uint8_t> jpegAt(const std::vector<std::uint8_t>& rgb, int w, int h, int quality)
{
    std::vector<std::uint8_t> out = rgb;
    zvp::JpegBuffer buffer;
    EXPECT_EQ(kp::jpegRoundTripC3(out.data(), 3 * w, w, h, buffer, true, 2, quality), 1);
    return out;
}

TEST(UnJpeg, ModeByteSelectsColourAndSampling)
{
    const struct {
        std::uint8_t mode;
        zvp::JpegColor color;
        zvp::JpegSampling sampling;
    } cases[] = {{0x00, zvp::JpegColor::YCbCr, zvp::JpegSampling::S444},
                 {0x12, zvp::JpegColor::RGB, zvp::JpegSampling::S420},
                 {0x11, zvp::JpegColor::RGB, zvp::JpegSampling::S422},
                 {0x05, zvp::JpegColor::YCbCr, zvp::JpegSampling::S420},
                 {0xF1, zvp::JpegColor::RGB, zvp::JpegSampling::S422}};
    for (const auto& c : cases) {
        const zvp::JpegSettings s = kp::jpegSettingsForMode(40, c.mode);
        EXPECT_EQ(s.quality, 40);
        EXPECT_EQ(s.color, c.color) << int(c.mode);
        EXPECT_EQ(s.sampling, c.sampling) << int(c.mode);
    }
}

TEST(UnJpeg, RoundTripCountFollowsTheStep)
{
    const int w = 20, h = 12;
    const struct {
        int step, trips;
    } cases[] = {{1, 64}, {2, 16}, {3, 9}, {4, 4}, {5, 4}, {8, 1}, {50, 1}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> rgb = scene(w, h);
        EXPECT_EQ(kp::zr_unJpeg(false, rgb.data(), 3, 3 * w, w, h, 90, 0x00, c.step), c.trips) << c.step;
    }
    std::vector<std::uint8_t> rgb = scene(w, h);
    const std::vector<std::uint8_t> before = rgb;
    EXPECT_EQ(kp::zr_unJpeg(false, rgb.data(), 3, 3 * w, w, h, 90, 0x00, 0), 0);
    const float gates[3] = {0, 0, 0};
    EXPECT_EQ(kp::zr_unJpegEdge(false, rgb.data(), 3, 3 * w, w, h, 90, 0x00, -1, gates, gates), 0);
    EXPECT_EQ(rgb, before);

    // Geometry no round trip can take is refused before the host is read. A
    // canvas of 2^31 bytes or more cannot be allocated: MemoryException, also
    // before the host is read (none of these buffers holds such an image). A
    // canvas row of w = 20 takes 3 (20 + 8) = 84 bytes, 96 with the allocator's
    // alignment, so 22369614 + 8 rows reach 2^31 + 64 bytes; 715827882 is the
    // widest image whose row of samples an int stride spans.
    enum Outcome { Refused, NoMemory };
    const struct {
        bool null;
        int pixelStride, rowStride, width, height;
        Outcome outcome;
    } refusals[] = {{false, 3, 3 * w, -w, h, Refused},
                    {false, 3, 3 * w, w, -1, Refused},
                    {false, 3, 3 * w, 0, h, Refused},
                    {false, 3, 3 * w, w, 0, Refused},
                    {false, 3, 3 * w, INT_MIN, h, Refused},
                    {true, 3, 3 * w, w, h, Refused},
                    {true, 3, -3 * w, -w, h, Refused},
                    {false, 3, -(3 * w - 1), w, h, Refused},
                    {false, -3, 3 * w, w, h, Refused},
                    {false, 2, 3 * w, w, h, Refused},
                    {false, 3, 3 * w - 1, w, h, Refused},
                    {false, 3, 3 * w, INT_MAX, h, Refused},
                    {true, 3, 3 * w, w, INT_MAX, Refused},
                    {false, 3, 3 * w, w, INT_MAX, NoMemory},
                    {false, 3, -3 * w, w, INT_MAX, NoMemory},
                    {false, 3, 3 * w, w, 22369614, NoMemory},
                    {false, 3, 3 * 40000, 40000, 20000, NoMemory},
                    {false, 3, 3 * 715827882, 715827882, 1, NoMemory}};
    for (const auto& r : refusals) {
        SCOPED_TRACE(testing::Message() << (r.null ? "null host, " : "") << "strides " << r.pixelStride << ", "
                                        << r.rowStride << ", size " << r.width << "x" << r.height);
        void* host = r.null ? nullptr : rgb.data();
        for (bool sixteen : {false, true}) {
            auto plain = [&] {
                return kp::zr_unJpeg(sixteen, host, r.pixelStride, r.rowStride, r.width, r.height, 90, 0x00, 4);
            };
            auto edge = [&] {
                return kp::zr_unJpegEdge(sixteen, host, r.pixelStride, r.rowStride, r.width, r.height, 90, 0x00, 4,
                                         gates, gates);
            };
            if (r.outcome == Refused) {
                EXPECT_EQ(plain(), 0);
                EXPECT_EQ(edge(), 0);
            } else {
                EXPECT_THROW(plain(), kp::MemoryException);
                EXPECT_THROW(edge(), kp::MemoryException);
            }
        }
    }
    EXPECT_EQ(rgb, before);
}

// A negative row stride whose magnitude spans a row addresses the rows
// bottom-up from the pointer: the image it holds is served as it would be
// top-down, so the results are each other's row mirror. Rows padded past
// their pixels, and a fourth sample, stay as they were.
TEST(UnJpeg, BottomUpBuffersAreServedAsTheirRowMirror)
{
    const int w = 26, h = 19, stride = 4 * w + 6;
    const float hOn[3] = {4.0f, 4.0f, 4.0f}, uOn[3] = {1.0f, 1.0f, 1.0f};
    const std::vector<std::uint8_t> rgb = scene(w, h);
    auto run = [&](auto sample, bool sixteen, bool edge) {
        using T = decltype(sample);
        // Top-down buffer, and the same image stored with its rows reversed.
        std::vector<T> down(static_cast<std::size_t>(stride) * h), up(down.size());
        for (std::size_t i = 0; i < down.size(); ++i)
            down[i] = static_cast<T>(i * 7 % 251);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c)
                    down[static_cast<std::size_t>(y) * stride + 4 * x + c] =
                        static_cast<T>(rgb[3 * (static_cast<std::size_t>(y) * w + x) + c] * (sixteen ? 128 : 1));
        for (int y = 0; y < h; ++y)
            std::copy(down.begin() + y * stride, down.begin() + (y + 1) * stride, up.begin() + (h - 1 - y) * stride);
        const std::vector<T> downBefore = down;
        T* last = up.data() + static_cast<std::size_t>(h - 1) * stride;
        if (edge) {
            ASSERT_EQ(kp::zr_unJpegEdge(sixteen, down.data(), 4, stride, w, h, 40, 0x01, 4, hOn, uOn), 4);
            ASSERT_EQ(kp::zr_unJpegEdge(sixteen, last, 4, -stride, w, h, 40, 0x01, 4, hOn, uOn), 4);
        } else {
            ASSERT_EQ(kp::zr_unJpeg(sixteen, down.data(), 4, stride, w, h, 40, 0x01, 4), 4);
            ASSERT_EQ(kp::zr_unJpeg(sixteen, last, 4, -stride, w, h, 40, 0x01, 4), 4);
        }
        ASSERT_NE(down, downBefore);
        for (int y = 0; y < h; ++y)
            ASSERT_TRUE(std::equal(down.begin() + y * stride, down.begin() + (y + 1) * stride,
                                   up.begin() + (h - 1 - y) * stride))
                << "row " << y;
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < stride; ++i)
                if (i >= 4 * w || i % 4 == 3) {
                    ASSERT_EQ(down[y * stride + i], downBefore[y * stride + i]) << "row " << y << ", sample " << i;
                }
    };
    for (bool edge : {false, true}) {
        SCOPED_TRACE(edge ? "with the edge filter" : "plain");
        run(std::uint8_t{}, false, edge);
        run(std::uint16_t{}, true, edge);
    }
}

TEST(UnJpeg, AveragingRemovesArtefactsOfALowQualityJpeg)
{
    // A 192 x 160 crop of a shared photograph, saved at quality 30.
    zvtest::Image8 photo;
    if (!zvtest::readPng(std::string(ZV_SHARED_DATA_DIR "/denoise/clean/GT02.png"), 3, photo))
        GTEST_SKIP() << "shared denoise photos not found under " << ZV_SHARED_DATA_DIR;
    const int w = 192, h = 160;
    std::vector<std::uint8_t> clean(3 * w * h);
    for (int y = 0; y < h; ++y)
        std::copy(photo.row(y + 200) + 3 * 300, photo.row(y + 200) + 3 * (300 + w), &clean[3 * w * y]);
    const std::vector<std::uint8_t> jpeg = jpegAt(clean, w, h, 30);
    std::vector<std::uint8_t> fixed = jpeg;
    EXPECT_EQ(kp::zr_unJpeg(false, fixed.data(), 3, 3 * w, w, h, 30, 0x01, 2), 16);
    EXPECT_GT(psnr(fixed, clean), psnr(jpeg, clean) + 0.3) << psnr(fixed, clean) << " " << psnr(jpeg, clean);

    // The serial entry with its edge filter gated off gives the same result
    // (the sums are whole numbers, so their order does not matter).
    std::vector<std::uint8_t> gated = jpeg;
    const float hOff[3] = {0.04f, 0.01f, 0.0f}, uOff[3] = {1.0f, 1.0f, 0.5f};
    EXPECT_EQ(kp::zr_unJpegEdge(false, gated.data(), 3, 3 * w, w, h, 30, 0x01, 2, hOff, uOff), 16);
    EXPECT_EQ(gated, fixed);
    // A float 0.05 lies above 0.05: the edge filter runs.
    const float hGate[3] = {0.05f, 0.0f, 0.0f};
    std::vector<std::uint8_t> opened = jpeg;
    kp::zr_unJpegEdge(false, opened.data(), 3, 3 * w, w, h, 30, 0x01, 2, hGate, uOff);
    EXPECT_NE(opened, fixed);
}

TEST(UnJpeg, EdgeFilterSmoothsNoiseInFlatAreas)
{
    const int w = 64, h = 48;
    std::vector<std::uint8_t> noisy(3 * w * h);
    std::mt19937 rng(9);
    std::normal_distribution<float> noise(0.0f, 6.0f);
    for (auto& v : noisy)
        v = static_cast<std::uint8_t>(std::lround(std::clamp(120.0f + noise(rng), 0.0f, 255.0f)));
    auto spread = [&](const std::vector<std::uint8_t>& img) {
        double s = 0, s2 = 0;
        int n = 0;
        for (int y = 12; y < h - 12; ++y)
            for (int x = 12; x < w - 12; ++x) {
                const double v = img[3 * (w * y + x) + 1];
                s += v;
                s2 += v * v;
                ++n;
            }
        return std::sqrt(s2 / n - (s / n) * (s / n));
    };
    const float off[3] = {0, 0, 0}, noiseLevel[3] = {6.0f, 6.0f, 6.0f}, upper[3] = {1.0f, 1.0f, 1.0f};
    std::vector<std::uint8_t> plain = noisy, filtered = noisy;
    kp::zr_unJpegEdge(false, plain.data(), 3, 3 * w, w, h, 95, 0x00, 4, off, off);
    kp::zr_unJpegEdge(false, filtered.data(), 3, 3 * w, w, h, 95, 0x00, 4, noiseLevel, upper);
    EXPECT_LT(spread(filtered), 0.6 * spread(plain)) << spread(filtered) << " " << spread(plain);

    // Thresholds and bounds the gate cannot use. An infinite or NaN threshold
    // turns every weight into NaN, which carries no detail: each pass then
    // leaves its low band, as an upper bound of 0 does with a finite
    // threshold. An upper bound of -inf gives infinite weights, whose results
    // saturate. Either way every colour sample is written: 16-bit samples at
    // 65535 (coded as 255) come back within the 16-bit range.
    const float inf = INFINITY, nan = std::nanf("");
    const float one[3] = {1.0f, 1.0f, 1.0f}, zero[3] = {0.0f, 0.0f, 0.0f};
    const struct {
        float h, u;
        bool lowBandsOnly;
    } nonFinite[] = {{inf, 1.0f, true}, {inf, inf, true}, {-inf, 2.0f, true},
                     {nan, 2.0f, true}, {inf, -inf, true}, {1.0f, -inf, false}};
    for (bool sixteen : {false, true}) {
        // The 16-bit host: the noisy samples scaled by 128, every fifth pixel at
        // 65535, and a fourth sample the routine must not touch.
        std::vector<std::uint16_t> wide(4 * static_cast<std::size_t>(w) * h);
        for (std::size_t i = 0; i < static_cast<std::size_t>(w) * h; ++i) {
            for (int c = 0; c < 3; ++c)
                wide[4 * i + c] = static_cast<std::uint16_t>(i % 5 == 0 ? 65535 : noisy[3 * i + c] * 128);
            wide[4 * i + 3] = 4321;
        }
        auto runEdge = [&](const float* hk, const float* uk) {
            if (sixteen) {
                std::vector<std::uint16_t> out = wide;
                EXPECT_EQ(kp::zr_unJpegEdge(true, out.data(), 4, 4 * w, w, h, 95, 0x00, 4, hk, uk), 4);
                return out;
            }
            std::vector<std::uint8_t> out8 = noisy;
            EXPECT_EQ(kp::zr_unJpegEdge(false, out8.data(), 3, 3 * w, w, h, 95, 0x00, 4, hk, uk), 4);
            return std::vector<std::uint16_t>(out8.begin(), out8.end());
        };
        const std::vector<std::uint16_t> lowBands = runEdge(one, zero);
        for (const auto& c : nonFinite) {
            SCOPED_TRACE(testing::Message() << (sixteen ? "16-bit" : "8-bit") << ", h " << c.h << ", u " << c.u);
            const float hk[3] = {c.h, c.h, c.h}, uk[3] = {c.u, c.u, c.u};
            const std::vector<std::uint16_t> out = runEdge(hk, uk);
            if (c.lowBandsOnly) {
                EXPECT_EQ(out, lowBands);
            }
            for (std::size_t i = 0; i < out.size(); ++i) {
                if (sixteen && i % 4 == 3) {
                    ASSERT_EQ(out[i], 4321) << "sample " << i;
                } else {
                    ASSERT_LE(out[i], sixteen ? 32767 : 255) << "sample " << i;
                }
            }
        }
    }
}

TEST(UnJpeg, SixteenBitSamplesAndTheFourthChannel)
{
    const int w = 24, h = 16;
    // R, G, B and an untouched fourth sample; full-scale and near-full samples.
    std::vector<std::uint16_t> host(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < host.size(); i += 4) {
        host[i] = 32768;
        host[i + 1] = 32640;
        host[i + 2] = 16000;
        host[i + 3] = 12345;
    }
    EXPECT_EQ(kp::zr_unJpeg(true, host.data(), 4, 4 * w, w, h, 95, 0x00, 4), 4);
    for (std::size_t i = 0; i < host.size(); i += 4) {
        ASSERT_LE(host[i], 32640);
        ASSERT_GE(host[i], 32640 - 2 * 128);
        ASSERT_LE(host[i + 1], 32640);
        ASSERT_NEAR(host[i + 2], 125 * 128, 2 * 128);
        ASSERT_EQ(host[i + 3], 12345);
    }
}

TEST(UnJpeg, NoiseAtQualityHundredNeedsMoreThanTheRawSize)
{
    // Random pixels at quality 100 without subsampling code to more bytes than
    // the raw pixels: the compressed buffer must grow.
    const int w = 64, h = 48;
    std::vector<std::uint8_t> rgb(3 * w * h);
    std::mt19937 rng(3);
    for (auto& v : rgb)
        v = static_cast<std::uint8_t>(rng());
    const std::vector<std::uint8_t> before = rgb;
    zvp::JpegBuffer buffer;
    EXPECT_EQ(kp::jpegRoundTripC3(rgb.data(), 3 * w, w, h, buffer, true, 0, 100), 1);
    EXPECT_GT(buffer.size(), rgb.size() + 128);
    EXPECT_GT(psnr(rgb, before), 35.0);

    std::vector<std::uint8_t> host = before;
    EXPECT_EQ(kp::zr_unJpeg(false, host.data(), 3, 3 * w, w, h, 100, 0x00, 4), 4);
    EXPECT_GT(psnr(host, before), 35.0);
}

TEST(UnJpeg, AllocationFailuresLeaveTheHostUnchanged)
{
    const int w = 32, h = 20;
    std::vector<std::uint8_t> rgb = scene(w, h);
    const std::vector<std::uint8_t> before = rgb;
    {
        zvp::ScopedAllocFailure noImages(zvp::AllocKind::Image);
        EXPECT_THROW(kp::zr_unJpeg(false, rgb.data(), 3, 3 * w, w, h, 50, 0x00, 2), kp::MemoryException);
    }
    {
        zvp::ScopedAllocFailure noBuffers(zvp::AllocKind::System);
        try {
            kp::zr_unJpeg(false, rgb.data(), 3, 3 * w, w, h, 50, 0x00, 2);
            ADD_FAILURE() << "no failure reported";
        } catch (int code) {
            EXPECT_EQ(code, kp::kJpegBufferError);
        }
    }
    EXPECT_EQ(rgb, before);
}

}  // namespace
