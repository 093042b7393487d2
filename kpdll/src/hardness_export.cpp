/*
 * Steepens an 8-bit mask between two thresholds, writing into the caller's buffer. The plain path
 * runs stretch directly on that buffer. The protecting path stretches and clamps a scratch copy,
 * then merges it back, so the caller's bytes stay unchanged until the merge and a failed
 * allocation leaves them as they were.
 */
#include "kpdll/src/hardness_export.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/zvp_arith.h"
#include "zvutils/zvimg.h"

namespace {

inline unsigned char* rowAt(unsigned char* base, int step, int y)
{
    return base + static_cast<std::ptrdiff_t>(y) * step;
}

// The plain stretch in place.
void stretch(unsigned char* mask, int step, int width, int height, unsigned char keepThr, unsigned char cutThr)
{
    const zvp::Size size{width, height};
    const int spread = int(keepThr) - int(cutThr);
    if (spread <= 0) {
        // No ramp between the thresholds: a hard step instead of a division
        // by zero or a negative factor.
        for (int y = 0; y < height; ++y) {
            unsigned char* row = rowAt(mask, step, y);
            for (int x = 0; x < width; ++x) row[x] = row[x] >= keepThr ? 255 : 0;
        }
        return;
    }
    // With keepThr 151 and cutThr 100 the spread is 51 and the factor 160, so m = 120 becomes 20 *
    // 160 / 32 = 100. The cap takes effect for spreads below 32 and keeps the factor within the
    // byte it is cast to.
    const int factor = std::min(8160 / spread, 255);  // 255 / spread in units of 1/32
    zvp::subC_8u_IRSfs(cutThr, mask, step, size, 0);
    zvp::mulC_8u_IRSfs(static_cast<unsigned char>(factor), mask, step, size, 5);
}

}  // namespace

ZV_EXPORT int zvScaleAlpha(unsigned char* mask, int step, int width, int height, unsigned char keepThr,
                           unsigned char cutThr, int protect)
{
    if (int(keepThr) - int(cutThr) == 255 || width <= 0 || height <= 0) return 1;

    if (protect == 0) {
        stretch(mask, step, width, height, keepThr, cutThr);
        return 1;
    }

    GIMG<unsigned char> scaled(width, height);
    for (int y = 0; y < height; ++y) std::memcpy(scaled.roiRow(y), rowAt(mask, step, y), std::size_t(width));
    stretch(scaled.roi, scaled.step, width, height, keepThr, cutThr);
    const zvp::Size size{width, height};
    zvp::thresholdLT_8u_IR(scaled.roi, scaled.step, size, 1);
    zvp::thresholdGT_8u_IR(scaled.roi, scaled.step, size, 254);

#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y) {
        unsigned char* row = rowAt(mask, step, y);
        const unsigned char* src = scaled.roiRow(y);
        for (int x = 0; x < width; ++x) {
            const unsigned char m = row[x];
            // The test needs the unstretched byte, which is why the stretch ran on a copy.
            row[x] = (m == 0 || m == 255) ? m : src[x];
        }
    }
    return 1;
}
