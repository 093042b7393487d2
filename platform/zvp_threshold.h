#pragma once
// In-place clamps of unsigned 16-bit samples against a level, compared as
// unsigned values (so 32768 and above are large, never negative), for pixels
// of one, three or four channels.
//
// The raster is given like a channel move (see zvp_channels.h): a pointer to
// the first channel to treat, the row step in bytes, the pixel pitch in
// elements and the number of consecutive channels of each pixel to treat.
// A four-channel pixel whose colour sits in channels 1..3 is treated with
// (first + 1, step, 4, size, 3).
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

// Every treated sample above `level` becomes `level`.
void thresholdGreater16u(std::uint16_t* first, int step, int pitch, Size size, int channels,
                         std::uint16_t level);

// Every treated sample below `level` becomes `level`.
void thresholdLess16u(std::uint16_t* first, int step, int pitch, Size size, int channels, std::uint16_t level);

// Three interleaved channels in place, one level per channel: every sample
// above its channel's level becomes that level.
void thresholdGT_16u_C3IR(std::uint16_t* srcDst, int step, Size size, const std::uint16_t threshold[3]);

}  // namespace zvp
