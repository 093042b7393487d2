#include "kpdll/src/preview_export.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <omp.h>

#include "kpdll/src/hardness_export.h"
#include "platform/zvp_round.h"
#include "zvutils/zvimg.h"

namespace {

enum ViewMode { kTrimap = 1, kFlat = 2, kKeep = 3, kCut = 4, kGrey = 5 };

// Whole-view re-renders (after a compute) are worth splitting across threads;
// brush-sized rectangles are not.
constexpr std::int64_t kParallelPixels = 256 * 1024;

inline bool large(int width, int height)
{
    return static_cast<std::int64_t>(width) * height >= kParallelPixels;
}

inline unsigned char* rowAt(unsigned char* base, int step, int y)
{
    return base + static_cast<std::ptrdiff_t>(y) * step;
}

// Mask values bounding the weak tints of the trimap preview: bytes up to `lo`
// get the weak red, bytes from `hi` the weak green (exact 0 and 255 get the
// strong tints). They are the bytes whose hardness-scaled alpha is about 64 and 190.
struct TintBands {
    int lo;
    int hi;
};

inline unsigned char addSat(int a, int b)
{
    const int s = a + b;
    return static_cast<unsigned char>(s > 255 ? 255 : s);
}

inline unsigned char mulScaled(int a, int b, int scale)
{
    return zvp::scaledResult32<unsigned char>(a * b, scale);
}

void renderTrimap(unsigned char* view, int viewStep, int width, int height, const unsigned char* mask,
                  int maskStep, TintBands bands)
{
    enum { kBlue = 0, kGreen = 1, kRed = 2 };
#pragma omp parallel for schedule(static) if (large(width, height))
    for (int y = 0; y < height; ++y) {
        unsigned char* px = rowAt(view, viewStep, y);
        const unsigned char* m = mask + static_cast<std::ptrdiff_t>(y) * maskStep;
        for (int x = 0; x < width; ++x, px += 4) {
            for (int c = 0; c < 3; ++c) px[c] = mulScaled(px[c], 7, 3);
            const int v = m[x];
            int channel, raise;
            if (v == 0) channel = kRed, raise = 85;
            else if (v == 255) channel = kGreen, raise = 85;
            else if (v <= bands.lo) channel = kRed, raise = 40;
            else if (v >= bands.hi) channel = kGreen, raise = 40;
            else channel = kBlue, raise = 85;
            px[channel] = addSat(px[channel], raise);
            px[3] = 255;
        }
    }
}

void renderFlat(unsigned char* view, int viewStep, int width, int height, const unsigned char* mask, int maskStep)
{
#pragma omp parallel for schedule(static) if (large(width, height))
    for (int y = 0; y < height; ++y) {
        unsigned char* px = rowAt(view, viewStep, y);
        const unsigned char* m = mask + static_cast<std::ptrdiff_t>(y) * maskStep;
        for (int x = 0; x < width; ++x, px += 4) {
            const int v = m[x];
            px[0] = (v != 0 && v != 255) ? 255 : 0;
            px[1] = v == 255 ? 255 : 0;
            px[2] = v == 0 ? 255 : 0;
            px[3] = 255;
        }
    }
}

// The mask rectangle as OK would leave it: a copy with the plain hardness stretch.
void scaledAlpha(GIMG<unsigned char>& alpha, const unsigned char* mask, int maskStep, unsigned char keepThr,
                 unsigned char cutThr)
{
    for (int y = 0; y < alpha.height; ++y)
        std::memcpy(alpha.roiRow(y), mask + static_cast<std::ptrdiff_t>(y) * maskStep, std::size_t(alpha.width));
    zvScaleAlpha(alpha.roi, alpha.step, alpha.width, alpha.height, keepThr, cutThr, 0);
}

// view = view * w / 256 + background * (255 - w) / 256 per colour channel, where
// w is the alpha (keep preview) or its complement (cut preview).
void renderComposite(unsigned char* view, int viewStep, const GIMG<unsigned char>& alpha, bool keepPreview,
                     const unsigned char* background)
{
    const int width = alpha.width, height = alpha.height;
    const int rowBytes = width * 4;
    // The background in view byte order blue, green, red; the alpha byte is
    // set afterwards.
    GIMG<unsigned char> backgroundRow(rowBytes, 1);
    unsigned char* bg = backgroundRow.roi;
    for (int i = 0; i < rowBytes; i += 4) {
        bg[i] = background[2];
        bg[i + 1] = background[1];
        bg[i + 2] = background[0];
        bg[i + 3] = 0;
    }
    // The photo's weight per view byte, one row per thread, so the blend runs
    // over plain byte rows. Allocated before the parallel region: nothing may
    // throw inside it.
    const bool parallel = large(width, height);
    GIMG<unsigned char> weightRows(rowBytes, parallel ? omp_get_max_threads() : 1);
#pragma omp parallel if (parallel)
    {
        unsigned char* wr = weightRows.roiRow(omp_get_thread_num());
#pragma omp for schedule(static)
        for (int y = 0; y < height; ++y) {
            unsigned char* px = rowAt(view, viewStep, y);
            const unsigned char* a = alpha.roiRow(y);
#pragma omp simd
            for (int x = 0; x < width; ++x) {
                const unsigned char w = keepPreview ? a[x] : static_cast<unsigned char>(255 - a[x]);
                wr[4 * x] = wr[4 * x + 1] = wr[4 * x + 2] = wr[4 * x + 3] = w;
            }
#pragma omp simd
            for (int i = 0; i < rowBytes; ++i)
                px[i] = addSat(mulScaled(px[i], wr[i], 8), mulScaled(bg[i], 255 - wr[i], 8));
            for (int x = 0; x < width; ++x) px[4 * x + 3] = 255;
        }
    }
}

void renderGrey(unsigned char* view, int viewStep, const GIMG<unsigned char>& alpha)
{
    const int width = alpha.width, height = alpha.height;
#pragma omp parallel for schedule(static) if (large(width, height))
    for (int y = 0; y < height; ++y) {
        unsigned char* px = rowAt(view, viewStep, y);
        const unsigned char* a = alpha.roiRow(y);
        for (int x = 0; x < width; ++x, px += 4) {
            px[0] = px[1] = px[2] = a[x];
            px[3] = 255;
        }
    }
}

TintBands tintBands(unsigned char keepThr, unsigned char cutThr)
{
    const int spread = int(keepThr) - int(cutThr);
    if (spread <= 0) {
        // The hardness stretch is a hard step at keepThr here: below it the
        // scaled alpha is 0 (weak red), from it on 255 (weak green).
        return {int(keepThr) - 1, int(keepThr)};
    }
    const float s = 255.0f / static_cast<float>(spread);
    const float cut = static_cast<float>(cutThr);
    return {static_cast<int>(cut + 0.5f + 64.0f / s), static_cast<int>(190.0f / s + (cut + 0.5f))};
}

}  // namespace

ZV_EXPORT int zvShowImageAlpha(unsigned char* view, int viewStep, int width, int height, unsigned char* mask,
                               int maskStep, unsigned char keepThr, unsigned char cutThr, int mode,
                               unsigned char* background)
{
    if (width <= 0 || height <= 0 || mode < kTrimap || mode > kGrey) return 1;
    if (!view || !mask || ((mode == kKeep || mode == kCut) && !background)) return 0;
    switch (mode) {
    case kTrimap:
        renderTrimap(view, viewStep, width, height, mask, maskStep, tintBands(keepThr, cutThr));
        break;
    case kFlat:
        renderFlat(view, viewStep, width, height, mask, maskStep);
        break;
    case kKeep:
    case kCut: {
        // The composite blends view bytes through work rows of 4 * width
        // bytes, which an int must count: a wider rectangle is refused as the
        // work image it cannot have, before anything is allocated or written.
        if (width > INT_MAX / 4) throw zvcode::kImageAlloc;
        GIMG<unsigned char> alpha(width, height);
        scaledAlpha(alpha, mask, maskStep, keepThr, cutThr);
        renderComposite(view, viewStep, alpha, mode == kKeep, background);
        break;
    }
    case kGrey: {
        GIMG<unsigned char> alpha(width, height);
        scaledAlpha(alpha, mask, maskStep, keepThr, cutThr);
        renderGrey(view, viewStep, alpha);
        break;
    }
    default:
        break;
    }
    return 1;
}
