#include "kpdll/src/zarvocom.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/zvp_channels.h"
#include "platform/zvp_resize_linear.h"
#include "zvutils/zvhostcodes.h"
#include "zvutils/zvimg.h"

namespace {

constexpr int kNotColour = -3;
constexpr int kFailed = -1001;
constexpr int kColourStepFailed = -500;

// The sample type and the samples per pixel of an accepted type code; R, G, B
// are the last three samples of a pixel (codes 5 and 6 put an extra channel
// first).
template <class S, int Pitch>
struct Layout {
    using Sample = S;
    static constexpr int pitch = Pitch;
    static constexpr int red = Pitch - 3;
};

// Calls fn with the Layout of a three-colour type code, read from the host
// code helpers.
template <class Fn>
void withLayout(int type, Fn&& fn)
{
    const int bytesPerChannel = hostBytesPerChannel(type);
    const bool fourChannels = hostBytesPerPixel(type) == 4 * bytesPerChannel;
    if (bytesPerChannel == 1)
        fourChannels ? fn(Layout<std::uint8_t, 4>{}) : fn(Layout<std::uint8_t, 3>{});
    else
        fourChannels ? fn(Layout<std::uint16_t, 4>{}) : fn(Layout<std::uint16_t, 3>{});
}

inline std::uint8_t to8(std::uint8_t v) { return v; }

// A 16-bit host value (0..32768) as 8 bits: min(v >> 7, 255).
inline std::uint8_t to8(std::uint16_t v)
{
    const unsigned s = v >> 7u;
    return static_cast<std::uint8_t>(s < 255u ? s : 255u);
}

// Sample i of a host row (rows of 16-bit samples need not be 2-byte aligned).
template <class Sample>
inline Sample sampleAt(const unsigned char* row, std::ptrdiff_t i)
{
    Sample v;
    std::memcpy(&v, row + i * static_cast<std::ptrdiff_t>(sizeof(Sample)), sizeof v);
    return v;
}

const unsigned char* hostRow(const HostImage& img, int y)
{
    return img.pixels + static_cast<std::ptrdiff_t>(y) * img.rowBytes;
}

unsigned char* previewRow(unsigned char* argb, int rowBytes, int y)
{
    return argb + static_cast<std::ptrdiff_t>(y) * rowBytes;
}

template <class L>
void copyToPreview(L, const HostImage& img, unsigned char* argb, int argbRowBytes, int outWidth, int outHeight)
{
    using Sample = typename L::Sample;
    const int cols = outWidth < img.width ? outWidth : img.width;
    const int rows = outHeight < img.height ? outHeight : img.height;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y) {
        const unsigned char* s = hostRow(img, y);
        unsigned char* d = previewRow(argb, argbRowBytes, y);
        for (int x = 0; x < cols; ++x) {
            const std::ptrdiff_t p = static_cast<std::ptrdiff_t>(x) * L::pitch + L::red;
            unsigned char* q = d + static_cast<std::ptrdiff_t>(x) * 4;  // 4 * x leaves int past 2^29 pixels
            q[0] = to8(sampleAt<Sample>(s, p + 2));
            q[1] = to8(sampleAt<Sample>(s, p + 1));
            q[2] = to8(sampleAt<Sample>(s, p));
            q[3] = 255;
        }
    }
}

// Channel c (0 R, 1 G, 2 B) of every host pixel, as 8 bits, into the plane.
template <class L>
void extractChannel(L, const HostImage& img, int c, GIMG<unsigned char>& plane)
{
    using Sample = typename L::Sample;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < img.height; ++y) {
        const unsigned char* s = hostRow(img, y);
        unsigned char* d = plane.row(y);
        for (int x = 0; x < img.width; ++x)
            d[x] = to8(sampleAt<Sample>(s, static_cast<std::ptrdiff_t>(x) * L::pitch + L::red + c));
    }
}

// Channel by channel through one source-sized and one preview-sized plane.
// Throws the container's codes (no memory, damaged guard row) and
// std::bad_alloc from the resize, before the preview is touched when the
// planes cannot be had; the caller turns them into a result.
void resizeToPreview(const HostImage& img, unsigned char* argb, int argbRowBytes, int outWidth, int outHeight,
                     double scale)
{
    GIMG<unsigned char> source(img.width, img.height);
    GIMG<unsigned char> target(outWidth, outHeight);
    const zvp::Size out{outWidth, outHeight};

    for (int c = 0; c < 3; ++c) {
        withLayout(img.type, [&](auto layout) { extractChannel(layout, img, c, source); });
        zvp::resizeLinear_8u(source.data, source.step, {img.width, img.height}, target.data, target.step, out,
                             scale, scale);
        zvp::copyChannels<std::uint8_t>(target.data, target.step, 1, argb + (2 - c), argbRowBytes, 4, out, 1);
    }
    for (int y = 0; y < outHeight; ++y) {
        unsigned char* d = previewRow(argb, argbRowBytes, y);
        for (int x = 0; x < outWidth; ++x) d[static_cast<std::ptrdiff_t>(x) * 4 + 3] = 255;
    }
}

}  // namespace

ZV_EXPORT int PSImage2QImage(const HostImage* img, unsigned char* argb, int argbRowBytes, int outWidth,
                             int outHeight, float scale)
{
    const double factor = scale;
    const bool resize = factor > 1.01 || factor < 0.99;
    if (!img || !argb || (!img->pixels && img->width > 0 && img->height > 0)) return kFailed;
    if (hostChannelCount(img->type) != 3) return kNotColour;
    try {
        if (!resize) {
            withLayout(img->type,
                       [&](auto layout) { copyToPreview(layout, *img, argb, argbRowBytes, outWidth, outHeight); });
            return 1;
        }
        // A factor that is not positive and finite has no scaled image to
        // show: reported, nothing written.
        if (!(factor > 0 && std::isfinite(factor))) return kFailed;
        if (outWidth <= 0 || outHeight <= 0 || img->width <= 0 || img->height <= 0) return 1;
        resizeToPreview(*img, argb, argbRowBytes, outWidth, outHeight, factor);
        return 1;
    } catch (...) {
        return kFailed;
    }
}

ZV_EXPORT int PSImageICC2QImage(const IccProfilePair* icc, const HostImage* img, unsigned char* argb,
                                int argbRowBytes, int outWidth, int outHeight, float scale)
{
    if (!icc) return kFailed;
    const int converted = PSImage2QImage(img, argb, argbRowBytes, outWidth, outHeight, scale);
    if (converted != 1) return converted;
    if (!icc->src && !icc->dst) return 1;
    try {
        return iccConvertQImage(icc->src, icc->srcSize, icc->dst, icc->dstSize, argb, argbRowBytes, outWidth,
                                outHeight);
    } catch (...) {
        return kColourStepFailed;
    }
}
