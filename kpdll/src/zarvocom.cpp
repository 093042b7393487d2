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

// Where the three colour channels of a host pixel lie.
struct Reader {
    bool sixteen;      // 16-bit channels
    int pitch;         // bytes from one pixel to the next
    int firstChannel;  // byte offset of R inside a pixel
};

Reader readerFor(int type)
{
    const int bytesPerChannel = hostBytesPerChannel(type);
    const int pitch = hostBytesPerPixel(type);
    const bool fourChannels = pitch == 4 * bytesPerChannel;  // extra channel before R, G, B
    return {bytesPerChannel != 1, pitch, fourChannels ? bytesPerChannel : 0};
}

// A 16-bit host value (0..32768) as 8 bits: min(v >> 7, 255).
inline std::uint8_t to8(std::uint16_t v)
{
    const unsigned s = v >> 7;
    return static_cast<std::uint8_t>(s < 255 ? s : 255);
}

inline std::uint16_t load16(const unsigned char* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Channel c (0 R, 1 G, 2 B) of the pixel at p, as 8 bits.
inline std::uint8_t channel8(const Reader& r, const unsigned char* pixel, int c)
{
    return r.sixteen ? to8(load16(pixel + r.firstChannel + 2 * c)) : pixel[r.firstChannel + c];
}

const unsigned char* hostRow(const HostImage& img, int y)
{
    return img.pixels + static_cast<std::ptrdiff_t>(y) * img.rowBytes;
}

unsigned char* previewRow(unsigned char* argb, int rowBytes, int y)
{
    return argb + static_cast<std::ptrdiff_t>(y) * rowBytes;
}

void copyToPreview(const HostImage& img, const Reader& r, unsigned char* argb, int argbRowBytes, int outWidth,
                   int outHeight)
{
    const int cols = outWidth < img.width ? outWidth : img.width;
    const int rows = outHeight < img.height ? outHeight : img.height;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < rows; ++y) {
        const unsigned char* s = hostRow(img, y);
        unsigned char* d = previewRow(argb, argbRowBytes, y);
        for (int x = 0; x < cols; ++x) {
            const unsigned char* p = s + static_cast<std::ptrdiff_t>(x) * r.pitch;
            d[4 * x + 0] = channel8(r, p, 2);
            d[4 * x + 1] = channel8(r, p, 1);
            d[4 * x + 2] = channel8(r, p, 0);
            d[4 * x + 3] = 255;
        }
    }
}

// Channel by channel through one source-sized and one preview-sized plane.
// Throws the container's codes (no memory, damaged guard row) and
// std::bad_alloc from the resize; the caller turns them into a result.
void resizeToPreview(const HostImage& img, const Reader& r, unsigned char* argb, int argbRowBytes, int outWidth,
                     int outHeight, double scale)
{
    GIMG<unsigned char> source(img.width, img.height);
    GIMG<unsigned char> target(outWidth, outHeight);
    const zvp::Size out{outWidth, outHeight};

    for (int c = 0; c < 3; ++c) {
#pragma omp parallel for schedule(static)
        for (int y = 0; y < img.height; ++y) {
            const unsigned char* s = hostRow(img, y);
            unsigned char* d = source.row(y);
            for (int x = 0; x < img.width; ++x)
                d[x] = channel8(r, s + static_cast<std::ptrdiff_t>(x) * r.pitch, c);
        }
        zvp::resizeLinear_8u(source.data, source.step, {img.width, img.height}, target.data, target.step, out,
                             scale, scale);
        zvp::copyChannels<std::uint8_t>(target.data, target.step, 1, argb + (2 - c), argbRowBytes, 4, out, 1);
    }
    for (int y = 0; y < outHeight; ++y) {
        unsigned char* d = previewRow(argb, argbRowBytes, y);
        for (int x = 0; x < outWidth; ++x) d[4 * x + 3] = 255;
    }
}

}  // namespace

ZV_EXPORT int PSImage2QImage(const HostImage* img, unsigned char* argb, int argbRowBytes, int outWidth,
                             int outHeight, float scale)
{
    const double factor = scale;
    const bool resize = factor > 1.01 || factor < 0.99;
    if (hostChannelCount(img->type) != 3) return kNotColour;
    try {
        const Reader r = readerFor(img->type);
        if (!resize) {
            copyToPreview(*img, r, argb, argbRowBytes, outWidth, outHeight);
            return 1;
        }
        if (!(factor > 0 && std::isfinite(factor))) return kFailed;
        if (outWidth <= 0 || outHeight <= 0 || img->width <= 0 || img->height <= 0) return 1;
        resizeToPreview(*img, r, argb, argbRowBytes, outWidth, outHeight, factor);
        return 1;
    } catch (...) {
        return kFailed;
    }
}

ZV_EXPORT int PSImageICC2QImage(const IccProfilePair* icc, const HostImage* img, unsigned char* argb,
                                int argbRowBytes, int outWidth, int outHeight, float scale)
{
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
