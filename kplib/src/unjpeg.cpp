#include "kplib/src/unjpeg.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "kplib/src/oriented_edge_filters.h"
#include "kplib/src/planes.h"
#include "platform/zvp_jpeg_shifts.h"
#include "platform/zvp_round.h"
#include "platform/zvp_rows.h"

namespace kp {

namespace {

template <class T>
T* hostPixel(void* host, int pixelStride, int rowStride, int x, int y)
{
    return static_cast<T*>(host) + static_cast<std::ptrdiff_t>(y) * rowStride +
           static_cast<std::ptrdiff_t>(x) * pixelStride;
}

// The 8-bit source the round trips code.
template <class T>
void hostToSource(void* host, int pixelStride, int rowStride, ImageC3<std::uint8_t>& source)
{
    zvp::forEachRow(zvp::Size{source.width, source.height}, [&](int y) {
        std::uint8_t* d = source.row(y);
        for (int x = 0; x < source.width; ++x) {
            const T* s = hostPixel<T>(host, pixelStride, rowStride, x, y);
            for (int c = 0; c < 3; ++c) {
                if constexpr (sizeof(T) == 1)
                    d[3 * x + c] = s[c];
                else
                    d[3 * x + c] = static_cast<std::uint8_t>(std::min(s[c] >> 7, 255));
            }
        }
    });
}

// The averaged sum back into the host's colour samples, truncated and
// saturated.
template <class T>
void sumToHost(const ImageC3<float>& sum, void* host, int pixelStride, int rowStride)
{
    constexpr float kTop = sizeof(T) == 1 ? 255.0f : 32767.0f;
    zvp::forEachRow(zvp::Size{sum.width, sum.height}, [&](int y) {
        const float* s = sum.row(y);
        for (int x = 0; x < sum.width; ++x) {
            T* d = hostPixel<T>(host, pixelStride, rowStride, x, y);
            for (int c = 0; c < 3; ++c) {
                const float v = s[3 * x + c];
                d[c] = v < 0.0f ? T(0) : (v > kTop ? static_cast<T>(kTop) : static_cast<T>(v));
            }
        }
    });
}

// Steps shared by both entries: the source, the summed round trips scaled to
// the host's range. Returns n^2.
int averageRoundTrips(bool sixteenBit, void* host, int pixelStride, int rowStride, int width, int height,
                      std::uint8_t quality, std::uint8_t mode, int step, bool parallel, ImageC3<float>& sum)
{
    ImageC3<std::uint8_t> source(width, height);
    if (sixteenBit)
        hostToSource<std::uint16_t>(host, pixelStride, rowStride, source);
    else
        hostToSource<std::uint8_t>(host, pixelStride, rowStride, source);
    sum.alloc(width, height);
    zvp::forEachRow(zvp::Size{sum.width, sum.height}, [&](int y) { std::fill(sum.row(y), sum.row(y) + 3 * width, 0.0f); });

    int count = 0;
    const zvp::JpegShiftStatus st =
        zvp::sumShiftedJpegRoundTrips(source.data, source.step, width, height, jpegSettingsForMode(quality, mode),
                                      step, parallel, sum.data, sum.step, &count);
    if (st == zvp::JpegShiftStatus::NoCanvas)
        throw MemoryException();
    if (st == zvp::JpegShiftStatus::NoBuffer)
        throw kJpegBufferError;

    const float scale = (sixteenBit ? 128.0f : 1.0f) / static_cast<float>(count);
    zvp::forEachRow(zvp::Size{sum.width, sum.height}, [&](int y) {
        float* s = sum.row(y);
#pragma omp simd
        for (int x = 0; x < 3 * width; ++x)
            s[x] *= scale;
    });
    return count;
}

zvp::JpegSettings codecSettings(int quality, bool ycbcr, int subsampling)
{
    zvp::JpegSettings s;
    s.quality = quality;
    s.color = ycbcr ? zvp::JpegColor::YCbCr : zvp::JpegColor::RGB;
    s.sampling = subsampling == 0 ? zvp::JpegSampling::S444
                                  : (subsampling == 1 ? zvp::JpegSampling::S422 : zvp::JpegSampling::S420);
    return s;
}

// Geometry the round trips cannot take: no buffer, an empty or negative
// size, pixels that overlap, or a row stride whose magnitude is shorter than
// a row (rows would overlap). A negative row stride of a row or more is a
// bottom-up buffer: rows follow at that step from the given pointer. In 64
// bits, so that no product wraps past the check.
bool refused(const void* host, int pixelStride, int rowStride, int width, int height, int step)
{
    using Wide = long long;
    if (host == nullptr || step < 1 || width < 1 || height < 1 || pixelStride < 3)
        return true;
    const Wide rowSpan = Wide{rowStride} < 0 ? -Wide{rowStride} : Wide{rowStride};
    return rowSpan < Wide{width - 1} * pixelStride + 3;
}

// A canvas, like every working image, must stay addressable by int byte
// offsets: one of 2^31 bytes or more (counted with the allocator's 32-byte
// row alignment) cannot be allocated. Checked before anything is allocated or
// the host read, and in 64 bits, since the canvas size itself may pass the int
// range.
void requireCanvas(int width, int height)
{
    using Wide = long long;
    const Wide rowBytes = (3 * (Wide{width} + 8) + 31) / 32 * 32;
    if (rowBytes * (Wide{height} + 8) > INT_MAX)
        throw MemoryException();
}

// Three passes of the oriented edge filter over one channel of the sum.
void edgeFilterChannel(ImageC3<float>& sum, int channel, const float noise[3], const float upper[3])
{
    static constexpr float kSplits[3] = {4.0f, 2.0f, 1.0f};
    Plane<short> plane(sum.width, sum.height);
    zvp::forEachRow(zvp::Size{sum.width, sum.height}, [&](int y) {
        const float* s = sum.row(y);
        short* d = plane.row(y);
        for (int x = 0; x < sum.width; ++x)
            d[x] = zvp::cvt32f16s(s[3 * x + channel]);
    });
    for (int k = 0; k < 3; ++k) {
        const float sigma[2] = {kSplits[k], kSplits[k]};
        zywledgeClip_16s_C1IR(plane, sigma, 0, 4, noise[k], 3.0f, upper[k], 0.1f);
    }
    zvp::forEachRow(zvp::Size{sum.width, sum.height}, [&](int y) {
        float* s = sum.row(y);
        const short* d = plane.row(y);
        for (int x = 0; x < sum.width; ++x)
            s[3 * x + channel] = d[x];
    });
}

}  // namespace

zvp::JpegSettings jpegSettingsForMode(std::uint8_t quality, std::uint8_t mode)
{
    return codecSettings(quality, (mode >> 4) == 0, mode & 0x0F);
}

int jpegRoundTripC3(std::uint8_t* rgb, int rowBytes, int width, int height, zvp::JpegBuffer& buffer, bool ycbcr,
                    int subsampling, int quality)
{
    const zvp::JpegStatus st =
        zvp::roundTripJpeg(rgb, rowBytes, width, height, 3, codecSettings(quality, ycbcr, subsampling), buffer);
    if (st == zvp::JpegStatus::NoMemory)
        throw kJpegBufferError;
    return st == zvp::JpegStatus::Ok ? 1 : 0;
}

int zr_unJpeg(bool sixteenBit, void* host, int pixelStride, int rowStride, int width, int height,
              std::uint8_t quality, std::uint8_t mode, int step)
{
    if (refused(host, pixelStride, rowStride, width, height, step))
        return 0;
    requireCanvas(width, height);
    ImageC3<float> sum;
    const int count =
        averageRoundTrips(sixteenBit, host, pixelStride, rowStride, width, height, quality, mode, step, true, sum);
    if (sixteenBit)
        sumToHost<std::uint16_t>(sum, host, pixelStride, rowStride);
    else
        sumToHost<std::uint8_t>(sum, host, pixelStride, rowStride);
    return count;
}

int zr_unJpegEdge(bool sixteenBit, void* host, int pixelStride, int rowStride, int width, int height,
                  std::uint8_t quality, std::uint8_t mode, int step, const float h[3], const float u[3])
{
    if (refused(host, pixelStride, rowStride, width, height, step))
        return 0;
    requireCanvas(width, height);
    ImageC3<float> sum;
    const int count =
        averageRoundTrips(sixteenBit, host, pixelStride, rowStride, width, height, quality, mode, step, false, sum);
    bool filter = false;
    for (int k = 0; k < 3; ++k)
        filter = filter || static_cast<double>(u[k]) > 1.0 || static_cast<double>(h[k]) > 0.05;
    if (filter) {
        float noise[3];
        for (int k = 0; k < 3; ++k)
            noise[k] = sixteenBit ? h[k] * 128.0f : h[k];
        for (int c = 0; c < 3; ++c)
            edgeFilterChannel(sum, c, noise, u);
    }
    if (sixteenBit)
        sumToHost<std::uint16_t>(sum, host, pixelStride, rowStride);
    else
        sumToHost<std::uint8_t>(sum, host, pixelStride, rowStride);
    return count;
}

}  // namespace kp
