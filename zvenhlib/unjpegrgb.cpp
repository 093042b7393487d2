/*
 * Averages shifted JPEG round trips of an RGB image. Proc packs the three float planes into one
 * interleaved byte image, sums the decoded versions in a float image and divides by their count.
 * The planes are written only in the last loop, so an early return or a throw leaves them as they
 * came. jpegRoundTrip is a separate entry for one trip in place; both take their codec settings
 * from settingsFor.
 */
#include "zvenhlib/unjpegrgb.h"

#include <algorithm>

#include "platform/zvp_jpeg_shifts.h"
#include "platform/zvp_rows.h"

zvp::JpegSettings UnjpegRGB::settingsFor(bool ycbcr, int subsampling, int quality)
{
    zvp::JpegSettings s;
    s.quality = quality;
    s.color = ycbcr ? zvp::JpegColor::YCbCr : zvp::JpegColor::RGB;
    s.sampling = subsampling == 0 ? zvp::JpegSampling::S444
                                  : (subsampling == 1 ? zvp::JpegSampling::S422 : zvp::JpegSampling::S420);
    return s;
}

int UnjpegRGB::jpegRoundTrip(std::uint8_t* pixels, int rowBytes, int width, int height, zvp::JpegBuffer& buffer,
                             bool ycbcr, int subsampling, int quality)
{
    const zvp::JpegStatus st =
        zvp::roundTripJpeg(pixels, rowBytes, width, height, 3, settingsFor(ycbcr, subsampling, quality), buffer);
    if (st == zvp::JpegStatus::NoMemory)
        throw zvcode::kJpegBuffer;
    // This code is the int 0, so a handler must not read a caught zero as success.
    if (st != zvp::JpegStatus::Ok)
        throw zvcode::kJpegCodec;
    return 1;
}

int UnjpegRGB::Proc(GIMG<float>* planes[3])
{
    if (shiftStep < 1 || shiftStep > 8)
        return 0;  // a step of 0 would never leave the offset loop
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    if (w <= 0 || h <= 0)
        return 0;
    // The loops below index all three planes with the size of the first, so a smaller plane would
    // be overrun.
    for (int c = 1; c < 3; ++c)
        if (planes[c]->roiWidth != w || planes[c]->roiHeight != h)
            return 0;

    // 8-bit source: v * 255.5 truncated and saturated (the planes stay as they
    // are until the result is ready).
    IMG3<unsigned char> source(w, h);
    const zvp::Size size{w, h};
    zvp::forEachRow(size, [&](int y) {
        unsigned char* d = source.row(y);
        for (int c = 0; c < 3; ++c) {
            const float* s = planes[c]->roiRow(y);
            for (int x = 0; x < w; ++x) {
                // 1.0 gives 255.5 and is stored as 255; 0.5 gives 127.75 and is stored as 127. A
                // NaN fails both comparisons and becomes 0.
                const float v = s[x] * 255.5f;
                d[3 * x + c] = v >= 255.0f ? 255 : (v > 0.0f ? static_cast<unsigned char>(v) : 0);
            }
        }
    });
    IMG3<float> sum(w, h);
    for (int y = 0; y < h; ++y)
        std::fill(sum.row(y), sum.row(y) + 3 * w, 0.0f);

    int count = 0;
    const zvp::JpegShiftStatus st =
        zvp::sumShiftedJpegRoundTrips(source.data, source.step, w, h, settingsFor(ycbcr != 0, subsampling, quality),
                                      shiftStep, true, sum.data, sum.step, &count);
    if (st == zvp::JpegShiftStatus::NoCanvas)
        throw zvcode::kImageAlloc;
    if (st == zvp::JpegShiftStatus::NoBuffer)
        throw zvcode::kJpegBuffer;

    // The sums are whole numbers (at most 64 x 255), so their order does not
    // matter and the result is the same for any thread count.
    const float scale = 1.0f / (static_cast<float>(count) * 255.5f);
    // Sixteen trips that all return 127 sum to 2032, and 2032 / (16 x 255.5) is about 0.497.
    zvp::forEachRow(size, [&](int y) {
        const float* s = sum.row(y);
        for (int c = 0; c < 3; ++c) {
            float* d = planes[c]->roiRow(y);
            for (int x = 0; x < w; ++x)
                d[x] = s[3 * x + c] * scale;
        }
    });
    return count;
}
