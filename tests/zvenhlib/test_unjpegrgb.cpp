// Shifted re-encoding: the offsets it visits, one round trip against libjpeg's
// own encoder and decoder, refusals and failures, and the gain on a real photo.
#include <gtest/gtest.h>

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include <jpeglib.h>

#include "platform/zvp_alloc.h"
#include "tests/support/pngio.h"
#include "zvenhlib/unjpegrgb.h"

namespace {

// Owns three equally sized planes and keeps the raw pointer array that Proc takes. Moving a Planes
// leaves the pointers valid because the images stay where they are on the heap; the unique_ptr
// members rule out copying, which would make two objects share pointers.
struct Planes {
    std::unique_ptr<GIMG<float>> p[3];
    GIMG<float>* ptr[3];
    Planes(int w, int h)
    {
        for (int c = 0; c < 3; ++c) {
            p[c] = std::make_unique<GIMG<float>>(w, h);
            ptr[c] = p[c].get();
        }
    }
    float& at(int c, int x, int y) { return p[c]->row(y)[x]; }
};

// The waves and the +-0.04 pattern of 5 x 3 blocks keep each value between 0.01 and 0.99, so no
// pixel saturates unless a test sets it. The block edges give the codec sharp steps to distort,
// and the phase shift by c makes the channels differ.
Planes texturedPlanes(int w, int h)
{
    Planes pl(w, h);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pl.at(c, x, y) = 0.5f + 0.45f * std::sin(0.3f * x + c) * std::cos(0.21f * y - c) +
                                 ((x / 5 + y / 3) % 2 ? 0.04f : -0.04f);
    return pl;
}

// libjpeg encode then decode of packed RGB, in place, with the given settings.
void libjpegRoundTrip(std::vector<std::uint8_t>& px, int w, int h, int quality, bool ycbcr, int hs, int vs)
{
    // Starting from a null pointer makes libjpeg allocate the output buffer itself and grow it as
    // needed; the caller then owns it and releases it with free.
    unsigned char* mem = nullptr;
    unsigned long memSize = 0;
    {
        jpeg_compress_struct c;
        jpeg_error_mgr e;
        c.err = jpeg_std_error(&e);
        jpeg_create_compress(&c);
        jpeg_mem_dest(&c, &mem, &memSize);
        c.image_width = w;
        c.image_height = h;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        jpeg_set_defaults(&c);
        // This call resets the sampling factors of the components, so the factors below have to be
        // set after it.
        jpeg_set_colorspace(&c, ycbcr ? JCS_YCbCr : JCS_RGB);
        // Only the first component gets hs and vs, the other two stay at 1: 2 and 2 halves the
        // chroma in both directions, 2 and 1 only horizontally, 1 and 1 keeps it whole.
        c.comp_info[0].h_samp_factor = hs;
        c.comp_info[0].v_samp_factor = vs;
        for (int k = 1; k < 3; ++k)
            c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
        jpeg_set_quality(&c, quality, TRUE);
        jpeg_start_compress(&c, TRUE);
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = px.data() + static_cast<std::size_t>(c.next_scanline) * w * 3;
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
    }
    jpeg_decompress_struct d;
    jpeg_error_mgr e;
    d.err = jpeg_std_error(&e);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, mem, memSize);
    jpeg_read_header(&d, TRUE);
    // Reading the header sets the default output colour space, so the override belongs between it
    // and the start of decompression.
    d.out_color_space = JCS_RGB;
    jpeg_start_decompress(&d);
    while (d.output_scanline < d.output_height) {
        // The decoder can write over the source pixels because the encoder has already finished
        // with them.
        JSAMPROW row = px.data() + static_cast<std::size_t>(d.output_scanline) * w * 3;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    std::free(mem);
}

TEST(UnjpegRGB, VisitsCeilEightOverStepSquaredOffsetsAndRefusesOtherSteps)
{
    // The count is ceil(8 / step) squared: step 3 visits 0, 3 and 6 on each axis, hence 9, and
    // step 5 visits two per axis, hence 4. Steps outside 1 to 8 return 0.
    const struct {
        int step, count;
    } cases[] = {{1, 64}, {2, 16}, {3, 9}, {5, 4}, {8, 1}, {0, 0}, {9, 0}, {-2, 0}};
    for (const auto& c : cases) {
        Planes pl = texturedPlanes(20, 12);
        const float before = pl.at(1, 7, 5);
        UnjpegRGB u;
        u.shiftStep = c.step;
        u.quality = 60;
        EXPECT_EQ(u.Proc(pl.ptr), c.count) << "step " << c.step;
        if (c.count == 0) {
            EXPECT_EQ(pl.at(1, 7, 5), before) << "a refused step changes nothing";
        }
    }
    // Planes of different sizes are refused too.
    Planes a(16, 16);
    // One column less in a single plane is enough for a refusal.
    GIMG<float> small(15, 16);
    GIMG<float>* mixed[3] = {a.ptr[0], &small, a.ptr[2]};
    UnjpegRGB u;
    EXPECT_EQ(u.Proc(mixed), 0);
}

// Step 8 leaves a single offset, so nothing is averaged and the output must equal one encode and
// decode of the padded image, cropped back to w x h. The three cases tie the subsampling values 2,
// 1 and 0 to libjpeg's factors 2x2, 2x1 and 1x1.
TEST(UnjpegRGB, SingleRoundTripEqualsLibjpegOnTheReplicatedPaddedImage)
{
    const int w = 29, h = 18;
    const struct {
        int subsampling, ycbcr, quality, hs, vs;
    } cases[] = {{2, 1, 30, 2, 2}, {1, 1, 80, 2, 1}, {0, 0, 50, 1, 1}};
    for (const auto& c : cases) {
        Planes pl = texturedPlanes(w, h);
        // Values at and beyond the ends of the range.
        pl.at(0, 3, 3) = 1.0f;
        // Out-of-range values check the saturation: 1.7 * 255.5 is about 434 and becomes 255, -0.2
        // gives about -51 and becomes 0.
        pl.at(1, 4, 3) = 1.7f;
        pl.at(2, 5, 3) = -0.2f;
        // Expected: the 8-bit source (v * 255.5 truncated, saturated) placed at
        // the padded image's corner (offset -4 + 4), the rest replicated.
        const int pw = w + 8, ph = h + 8;
        // Built before Proc runs, since Proc overwrites the planes that supply the expected
        // pixels.
        std::vector<std::uint8_t> padded(static_cast<std::size_t>(pw) * ph * 3);
        for (int y = 0; y < ph; ++y)
            for (int x = 0; x < pw; ++x)
                for (int k = 0; k < 3; ++k) {
                    const float v = pl.at(k, std::min(x, w - 1), std::min(y, h - 1)) * 255.5f;
                    padded[(static_cast<std::size_t>(y) * pw + x) * 3 + k] =
                        static_cast<std::uint8_t>(std::clamp(std::trunc(v), 0.0f, 255.0f));
                }
        // Guards the reference itself: 1.0 * 255.5 = 255.5 truncates to 255.
        EXPECT_EQ(padded[(3 * pw + 3) * 3 + 0], 255);
        libjpegRoundTrip(padded, pw, ph, c.quality, c.ycbcr != 0, c.hs, c.vs);

        UnjpegRGB u;
        u.shiftStep = 8;
        u.subsampling = c.subsampling;
        u.ycbcr = c.ycbcr;
        u.quality = static_cast<std::uint8_t>(c.quality);
        ASSERT_EQ(u.Proc(pl.ptr), 1);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(pl.at(k, x, y), padded[(static_cast<std::size_t>(y) * pw + x) * 3 + k] *
                                                  (1.0f / (1.0f * 255.5f)))
                        << "channel " << k << " at " << x << "," << y;
    }
}

TEST(UnjpegRGB, FlatPlaneStaysFlatAndTheResultIsTheSameForAnyThreadCount)
{
    Planes flat(24, 24);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 24; ++y)
            std::fill(flat.p[c]->row(y), flat.p[c]->row(y) + 24, 0.5f);
    UnjpegRGB u;
    u.shiftStep = 4;
    u.quality = 40;
    ASSERT_EQ(u.Proc(flat.ptr), 4);
    // 0.5 * 255.5 = 127.75 truncates to 127, which is the expected level; the tolerance allows one
    // 8-bit step for the codec's rounding.
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                ASSERT_NEAR(flat.at(c, x, y), 127.0f / 255.5f, 1.01f / 255.5f);

    Planes one = texturedPlanes(37, 23), many = texturedPlanes(37, 23);
    // Step 2 visits 16 offsets, enough to share among four threads. Float sums depend on their
    // order, so exact equality demands an accumulation that does not vary with the thread count.
    u.shiftStep = 2;
    const int threads = omp_get_max_threads();
    omp_set_num_threads(1);
    u.Proc(one.ptr);
    omp_set_num_threads(4);
    u.Proc(many.ptr);
    // Restored before the assertions, because a failing ASSERT returns at once and would leave
    // later tests with four threads.
    omp_set_num_threads(threads);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 23; ++y)
            for (int x = 0; x < 37; ++x)
                ASSERT_EQ(one.at(c, x, y), many.at(c, x, y));
}

TEST(UnjpegRGB, FailuresReachTheCallerWithThePlanesUntouched)
{
    Planes pl = texturedPlanes(16, 16);
    const float before = pl.at(2, 9, 9);
    UnjpegRGB u;
    {
        // Both allocator kinds fail until the end of this block, so the pixel check after it runs
        // with memory available again.
        zvp::ScopedAllocFailure noImages(zvp::AllocKind::Image);
        zvp::ScopedAllocFailure noSystem(zvp::AllocKind::System);
        try {
            u.Proc(pl.ptr);
            ADD_FAILURE() << "no failure reported";
        } catch (int code) {
            EXPECT_EQ(code, 102);
        }
    }
    EXPECT_EQ(pl.at(2, 9, 9), before);

    // The lone round trip reports codec failures as the int 0.
    std::vector<std::uint8_t> px(8 * 8 * 3, 100);
    zvp::JpegBuffer buf;
    // The second argument is the row length in bytes, 8 pixels * 3 channels = 24.
    EXPECT_EQ(UnjpegRGB::jpegRoundTrip(px.data(), 24, 8, 8, buf, true, 2, 90), 1);
    EXPECT_NEAR(px[0], 100, 1);
    try {
        // A width of 0 makes libjpeg reject the image as empty, which triggers the codec failure
        // using the buffer left by the successful call.
        UnjpegRGB::jpegRoundTrip(px.data(), 24, 0, 8, buf, true, 2, 90);
        ADD_FAILURE() << "no failure reported";
    } catch (int code) {
        EXPECT_EQ(code, 0);
    }
}

TEST(UnjpegRGB, RemovesArtefactsOfAQuality30Photo)
{
    const std::filesystem::path photo = std::filesystem::path(ZV_SHARED_DATA_DIR) / "denoise/clean/GT05.png";
    if (!std::filesystem::exists(photo))
        GTEST_SKIP() << "fixture photo missing: " << photo;
    zvtest::Image8 full;
    ASSERT_TRUE(zvtest::readPng(photo.string(), 3, full));
    // A 160 x 120 crop keeps the test quick.
    const int w = 160, h = 120;
    // The crop starts at column 200 and row 100, so a replacement photo must be at least 360 x
    // 220.
    zvtest::Image8 clean(w, h, 3);
    for (int y = 0; y < h; ++y)
        std::copy(full.row(y + 100) + 3 * 200, full.row(y + 100) + 3 * (200 + w), clean.row(y));
    zvtest::Image8 jpeg = clean;
    libjpegRoundTrip(jpeg.pixels, w, h, 30, true, 2, 2);

    Planes pl(w, h);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pl.at(c, x, y) = (jpeg.row(y)[3 * x + c] + 0.25f) / 255.5f;
    // The quarter added above makes the truncation recover the decoded byte: v + 0.25 truncates to
    // v, whereas v / 255.5 * 255.5 could land just below v and lose a step.
    UnjpegRGB u;
    u.shiftStep = 2;
    u.quality = 30;
    ASSERT_EQ(u.Proc(pl.ptr), 16);
    zvtest::Image8 out(w, h, 3);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out.row(y)[3 * x + c] =
                    static_cast<std::uint8_t>(std::clamp(std::nearbyint(pl.at(c, x, y) * 255.5f), 0.0f, 255.0f));
    // Both figures are measured against the uncompressed crop, so the gain counts only what the
    // filter wins back over the plain decode.
    const double before = zvtest::psnr(jpeg, clean), after = zvtest::psnr(out, clean);
    RecordProperty("psnr_gain_db", std::to_string(after - before));
    EXPECT_GT(after, before + 0.3) << "decoded " << before << " dB, after " << after << " dB";
}

}  // namespace
