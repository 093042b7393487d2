// The JPEG-damaged input of the artefact-removal methods: the clean photo
// through one JPEG round trip (YCbCr, 4:2:0) at the given quality.
#pragma once

#include <stdexcept>

#include "platform/zvp_jpeg.h"
#include "tests/support/pngio.h"

namespace zvbench {

inline zvtest::Image8 jpegRoundTripOf(const zvtest::Image8& clean, int quality)
{
    zvp::JpegSettings s;
    s.quality = quality;
    zvp::JpegBuffer buffer;
    zvtest::Image8 out = clean;
    if (zvp::roundTripJpeg(out.pixels.data(), int(out.step()), out.width, out.height, 3, s, buffer) !=
        zvp::JpegStatus::Ok)
        throw std::runtime_error("JPEG round trip failed");
    return out;
}

}  // namespace zvbench
