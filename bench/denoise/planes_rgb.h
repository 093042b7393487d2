// 8-bit RGB to three float planes (0..1) and back, for the denoise methods
// that work on planes.
#pragma once

#include <array>
#include <cmath>
#include <memory>

#include "tests/support/pngio.h"
#include "zvutils/zvimg.h"

namespace zvbench {

// plane owns the images and ptr holds the same three addresses as a plain array for the denoisers,
// so ptr is valid only while plane is.
struct RgbPlanes {
    std::array<std::unique_ptr<GIMG<float>>, 3> plane;
    GIMG<float>* ptr[3];

    // Expects three interleaved bytes per pixel: channel c of pixel x is byte 3 * x + c.
    explicit RgbPlanes(const zvtest::Image8& img)
    {
        for (int c = 0; c < 3; ++c) {
            plane[c] = std::make_unique<GIMG<float>>(img.width, img.height);
            ptr[c] = plane[c].get();
        }
        for (int y = 0; y < img.height; ++y) {
            const std::uint8_t* s = img.row(y);
            for (int c = 0; c < 3; ++c) {
                float* d = plane[c]->row(y);
                for (int x = 0; x < img.width; ++x) d[x] = s[3 * x + c] / 255.0f;
            }
        }
    }

    // Replaces out entirely, taking the size from plane 0.
    void store(zvtest::Image8& out) const
    {
        const int w = plane[0]->width, h = plane[0]->height;
        out = zvtest::Image8(w, h, 3);
        for (int y = 0; y < h; ++y) {
            std::uint8_t* d = out.row(y);
            for (int c = 0; c < 3; ++c) {
                const float* s = plane[c]->row(y);
                for (int x = 0; x < w; ++x) {
                    // Filtered values may leave 0..1, so they are clamped after rounding and
                    // before the cast, which is undefined outside the byte range: 1.01 gives
                    // 257.55, then 258, stored as 255.
                    const float v = std::nearbyint(s[x] * 255.0f);
                    d[3 * x + c] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
            }
        }
    }
};

}  // namespace zvbench
