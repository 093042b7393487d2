/*
 * Copies a run of channels per pixel between rasters whose pixel pitches may differ. copyChannels
 * walks the rows and hands each to copyRow, which picks a fixed-pitch loop, a single memcpy or a
 * general loop. All three give the same result, so the choice affects speed only.
 */
#include "platform/zvp_channels.h"

#include <cstddef>
#include <cstring>

#include "platform/zvp_rows.h"

namespace zvp {
namespace {

// Fixed pitches let the compiler unroll and vectorise the common moves.
template <class T, int SrcPitch, int DstPitch, int Channels>
void copyFixed(const T* s, T* d, int width)
{
    // Indices are widened before multiplying, since x * pitch can exceed INT_MAX on wide rows.
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < Channels; ++c)
            d[static_cast<std::ptrdiff_t>(x) * DstPitch + c] = s[static_cast<std::ptrdiff_t>(x) * SrcPitch + c];
}

template <class T>
void copyRow(const T* s, int srcPitch, T* d, int dstPitch, int width, int channels)
{
    // The key names a fixed move only when all three are single digits:
    // other values overflowed it (a pitch near INT_MAX) or spelt one of the
    // fixed moves with other pitches (0, 13, 1 reads as 131).
    auto digit = [](int v) { return v >= 1 && v <= 9; };
    // The digits read as source pitch, destination pitch, channels: 4, 3, 3 gives 433. Zero
    // matches no case and falls through to the general paths.
    const int key = digit(srcPitch) && digit(dstPitch) && digit(channels) ? srcPitch * 100 + dstPitch * 10 + channels
                                                                          : 0;
    switch (key) {
    case 131: copyFixed<T, 1, 3, 1>(s, d, width); return;
    case 311: copyFixed<T, 3, 1, 1>(s, d, width); return;
    case 141: copyFixed<T, 1, 4, 1>(s, d, width); return;
    case 411: copyFixed<T, 4, 1, 1>(s, d, width); return;
    case 433: copyFixed<T, 4, 3, 3>(s, d, width); return;
    case 343: copyFixed<T, 3, 4, 3>(s, d, width); return;
    // Three of four channels are moved, so the destination's fourth is left as it was; a memcpy
    // would overwrite it.
    case 443: copyFixed<T, 4, 4, 3>(s, d, width); return;
    default:
        break;
    }
    // Packed on both sides, the row is one contiguous block, for example 4, 4, 4. memcpy requires
    // that source and destination do not overlap.
    if (srcPitch == channels && dstPitch == channels) {
        std::memcpy(d, s, sizeof(T) * static_cast<std::size_t>(width) * channels);
        return;
    }
    for (int x = 0; x < width; ++x)
        for (int c = 0; c < channels; ++c)
            d[static_cast<std::ptrdiff_t>(x) * dstPitch + c] = s[static_cast<std::ptrdiff_t>(x) * srcPitch + c];
}

}  // namespace

template <class T>
void copyChannels(const T* src, int srcStep, int srcPitch, T* dst, int dstStep, int dstPitch, Size size,
                  int channels)
{
    // A negative count equal to both pitches would otherwise reach memcpy and convert to a huge
    // size.
    if (channels <= 0)
        return;
    forEachRow(size, [&](int y) {
        copyRow(rowAt(src, srcStep, y), srcPitch, rowAt(dst, dstStep, y), dstPitch, size.width, channels);
    });
}

// The template body is visible only in this file, so a new element type needs an instantiation
// here and a matching extern declaration in the header, or callers fail to link.
template void copyChannels<std::uint8_t>(const std::uint8_t*, int, int, std::uint8_t*, int, int, Size, int);
template void copyChannels<std::int16_t>(const std::int16_t*, int, int, std::int16_t*, int, int, Size, int);
template void copyChannels<std::uint16_t>(const std::uint16_t*, int, int, std::uint16_t*, int, int, Size, int);
template void copyChannels<float>(const float*, int, int, float*, int, int, Size, int);

}  // namespace zvp
