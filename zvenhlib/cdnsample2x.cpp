/*
 * Halves 8-bit images by keeping every second pixel, optionally smoothed, and handles sizes that
 * are not an exact half with an extra cubic resize. On the way down the resize follows the
 * halving; on the way up it comes first, bringing the coarse maps to half the destination so that
 * the guided up-sampler can do the last doubling. Nothing is kept between calls, and temporary
 * images belong to the call that makes them.
 */
#include "zvenhlib/cdnsample2x.h"

#include <algorithm>
#include <exception>
#include <new>

#include "platform/zvp_resize_cubic.h"
#include "platform/zvp_round.h"
#include "zvenhlib/cupsample2x.h"

namespace {

// Sizes the array in WorkMaps and is the limit upsampleToSize checks before filling it.
constexpr int kMaxMaps = 4;

// The decimated samples, smoothed or not, straight from the source: the
// Gaussian is evaluated only at the sampled positions.
void halve(const GIMG<unsigned char>& src, GIMG<unsigned char>& dst, bool smooth)
{
    const int W = src.roiWidth, H = src.roiHeight;
    const int rows = std::min(H / 2, dst.roiHeight);
    const int cols = std::min(W / 2, dst.roiWidth);
#pragma omp parallel for schedule(static)
    for (int r = 0; r < rows; ++r) {
        const int sy = 2 * r;
        const unsigned char* s = src.roiRow(sy);
        unsigned char* d = dst.roiRow(r);
        if (!smooth || sy == 0) {  // plain samples (row 0 lies in the unfiltered ring)
            for (int c = 0; c < cols; ++c) d[c] = s[2 * c];
            continue;
        }
        if (cols <= 0) continue;  // no column: also no (W - 2) for a width near INT_MIN
        const unsigned char* a = src.roiRow(sy - 1);
        // The row below exists because r < H / 2 keeps sy at H - 2 or less.
        const unsigned char* b = src.roiRow(sy + 1);
        d[0] = s[0];                                          // column 0 lies in the ring
        // For W = 8 and four columns inner is 4, so the last x is 6 and its right neighbour is
        // column 7.
        const int inner = std::min(cols, (W - 2) / 2 + 1);  // filtered while 2c <= W - 2
        for (int c = 1; c < inner; ++c) {
            const int x = 2 * c;
            const int sum = a[x - 1] + 2 * a[x] + a[x + 1] + 2 * (s[x - 1] + 2 * s[x] + s[x + 1]) + b[x - 1] +
                            2 * b[x] + b[x + 1];
            // The weights add up to 16, so the sum is at most 4080 and the result fits a byte. A
            // sum of 1608 is 100.5 and rounds to 100.
            d[c] = static_cast<unsigned char>(zvp::scaleRound32(sum, 4));
        }
        for (int c = std::max(inner, 1); c < cols; ++c) d[c] = s[2 * c];
    }
}

void resizeInto(const GIMG<unsigned char>& src, GIMG<unsigned char>& dst, double xFactor, double yFactor)
{
    try {
        zvp::resizeCubic_8u(src.roi, src.step, {src.roiWidth, src.roiHeight}, dst.roi, dst.step,
                            {dst.roiWidth, dst.roiHeight}, xFactor, yFactor);
    } catch (const std::bad_alloc&) {
        throw zvcode::kImageAlloc;
    }
}

// Up to four owned work images, all released even when one reports a damaged
// guard row; the first such report is rethrown afterwards.
class WorkMaps {
public:
    GIMG<unsigned char>* maps[kMaxMaps] = {};

    WorkMaps() = default;
    WorkMaps(const WorkMaps&) = delete;
    WorkMaps& operator=(const WorkMaps&) = delete;
    // Destructors are noexcept by default, so without noexcept(false) the throw below would end
    // the program.
    ~WorkMaps() noexcept(false)
    {
        int failure = 0;
        for (GIMG<unsigned char>*& m : maps) {
            try {
                delete m;
            } catch (int code) {
                if (!failure) failure = code;
            }
            m = nullptr;
        }
        // Stays silent while another exception is unwinding the stack, since a second one would
        // terminate.
        if (failure && std::uncaught_exceptions() == 0) throw failure;
    }
};

}  // namespace

int CDnsampleZV2X(GIMG<unsigned char>* src, GIMG<unsigned char>* dst, bool smooth)
{
    halve(*src, *dst, smooth);
    return 1;
}

int CDnsampleZV2XCombined(GIMG<unsigned char>* src, GIMG<unsigned char>* dst, bool smooth)
{
    const int hw = src->roiWidth / 2, hh = src->roiHeight / 2;
    if (dst->roiWidth == hw && dst->roiHeight == hh) return CDnsampleZV2X(src, dst, smooth);
    if (hw <= 0 || hh <= 0) return 1;  // nothing to resize from

    GIMG<unsigned char> half(hw, hh);
    halve(*src, half, smooth);
    // A 101 x 51 source has a 50 x 25 half; a 40 x 20 destination then gives factors of 0.8.
    resizeInto(half, *dst, static_cast<double>(dst->roiWidth) / hw, static_cast<double>(dst->roiHeight) / hh);
    return 1;
}

int upsampleToSize(GIMG<unsigned char>** src, GIMG<unsigned char>** dst, int mapCount,
                   GIMG<unsigned char>** guides, int guideCount, float scale)
{
    if (mapCount < 1 || mapCount > kMaxMaps) return 0;
    const int hw = dst[0]->roiWidth / 2, hh = dst[0]->roiHeight / 2;
    const int sw = src[0]->roiWidth, sh = src[0]->roiHeight;
    if (sw == hw && sh == hh) return CUpSampleZV2X(src, dst, mapCount, guides, guideCount, scale);
    if (hw <= 0 || hh <= 0 || sw <= 0 || sh <= 0) return 0;

    WorkMaps resized;
    // The factors come from the first map's size, so all maps must share it.
    for (int i = 0; i < mapCount; ++i) {
        // Stored in its slot before the resize, so a throw there still frees it.
        resized.maps[i] = new GIMG<unsigned char>(hw, hh);
        resizeInto(*src[i], *resized.maps[i], static_cast<double>(hw) / sw, static_cast<double>(hh) / sh);
    }
    return CUpSampleZV2X(resized.maps, dst, mapCount, guides, guideCount, scale);
}
