#pragma once
// Moves of channels between rasters with 1, 3 or 4 interleaved channels.
//
// A raster is given by a pointer to the first channel to move (so a channel
// other than the first is reached by offsetting the pointer), its row step in
// bytes and its pixel pitch in elements (1, 3 or 4; other pitches work too).
// `channels` consecutive elements of every pixel are copied, for every pixel
// of `size`. Examples, with T the element type:
//   one channel out of RGB:       copyChannels(rgb + c, step, 3, plane, pstep, 1, size, 1)
//   a plane into channel 2 of 4:  copyChannels(plane, pstep, 1, argb + 2, step, 4, size, 1)
//   RGB out of the last 3 of 4:   copyChannels(argb + 1, step, 4, rgb, rstep, 3, size, 3)
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

template <class T>
void copyChannels(const T* src, int srcStep, int srcPitch, T* dst, int dstStep, int dstPitch, Size size,
                  int channels);

extern template void copyChannels<std::uint8_t>(const std::uint8_t*, int, int, std::uint8_t*, int, int, Size,
                                                int);
extern template void copyChannels<std::int16_t>(const std::int16_t*, int, int, std::int16_t*, int, int, Size,
                                                int);
extern template void copyChannels<std::uint16_t>(const std::uint16_t*, int, int, std::uint16_t*, int, int,
                                                 Size, int);
extern template void copyChannels<float>(const float*, int, int, float*, int, int, Size, int);

}  // namespace zvp
