// The trimap entry of the matting solver: known pixels come from trimap
// levels, and the result can be sharpened afterwards.
#include <algorithm>
#include <cstring>

#include "platform/zvp_round.h"
#include "zvmasklib/mattingsolver.h"
#include "zvutils/zvimg.h"
#include "zvutils/zvlibutils.h"

namespace {

using Image8 = GIMG<unsigned char>;

void copyRows(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, int w, int h)
{
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + (std::ptrdiff_t)y * dstStep, src + (std::ptrdiff_t)y * srcStep, (size_t)w);
}

inline unsigned char scaled8(int exact, int scale)
{
    return zvp::saturate<unsigned char>(zvp::scaleRound32(exact, scale));
}

// The 5x5 Gaussian of the primitive library (weights summing to 571, rounded
// to nearest; 571 is odd, so there are no ties) over the pixels two or more in
// from every edge; the two-pixel frame is copied from the source.
void gauss5x5Framed(const Image8& src, Image8& dst)
{
    static constexpr int k[5][5] = {
        {2, 7, 12, 7, 2}, {7, 31, 52, 31, 7}, {12, 52, 127, 52, 12}, {7, 31, 52, 31, 7}, {2, 7, 12, 7, 2}};
    const int w = src.roiWidth, h = src.roiHeight;
    copyRows(src.roi, src.step, dst.roi, dst.step, w, h);
#pragma omp parallel for schedule(static)
    for (int y = 2; y < h - 2; ++y) {
        unsigned char* out = dst.roiRow(y);
        for (int x = 2; x < w - 2; ++x) {
            int sum = 0;
            for (int i = 0; i < 5; ++i) {
                const unsigned char* r = src.roiRow(y + i - 2) + x - 2;
                for (int j = 0; j < 5; ++j)
                    sum += k[i][j] * r[j];
            }
            out[x] = (unsigned char)((sum + 285) / 571);
        }
    }
}

// 3x3 range (maximum minus minimum) over the pixels one or more in from every
// edge; on the one-pixel frame the range is 0 (both extremes are copied from
// the source there).
void range3x3Framed(const Image8& src, Image8& dst)
{
    const int w = src.roiWidth, h = src.roiHeight;
    for (int y = 0; y < h; ++y)
        std::memset(dst.roiRow(y), 0, (size_t)w);
#pragma omp parallel for schedule(static)
    for (int y = 1; y < h - 1; ++y) {
        unsigned char* out = dst.roiRow(y);
        for (int x = 1; x < w - 1; ++x) {
            unsigned char lo = 255, hi = 0;
            for (int i = -1; i <= 1; ++i) {
                const unsigned char* r = src.roiRow(y + i) + x - 1;
                for (int j = 0; j < 3; ++j) {
                    lo = std::min(lo, r[j]);
                    hi = std::max(hi, r[j]);
                }
            }
            out[x] = (unsigned char)(hi - lo);
        }
    }
}

} // namespace

void postSharpenAlpha(unsigned char* alpha, int step, int w, int h, float g)
{
    if (w <= 0 || h <= 0)
        return;
    Image8 t(w, h, alpha, step);
    Image8 smooth(w, h);
    Image8 range(w, h);
    gauss5x5Framed(t, smooth);
    range3x3Framed(t, range);
    // Any k <= 0 already gave every pixel the gain of k = 0, and k is capped at
    // 255: holding it to 0..255 keeps those results and keeps (255 - range) * k
    // within an int for any g (NaN counts as 0).
    const int k = std::clamp(zvp::truncSaturate<int>(64.0f * g), 0, 255);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y) {
        unsigned char* tr = t.roiRow(y);
        const unsigned char* gr = smooth.roiRow(y);
        const unsigned char* rr = range.roiRow(y);
        for (int x = 0; x < w; ++x) {
            // Gain: 64 where the range is 255, growing with flatness.
            unsigned char a = scaled8((255 - rr[x]) * k, 8);
            a = (unsigned char)std::min(a + 64, 255);
            const int gv = gr[x], tv = tr[x];
            const unsigned char below = scaled8(std::max(gv - tv, 0) * a, 6);
            const unsigned char above = scaled8(std::max(tv - gv, 0) * a, 6);
            const int up = std::min(gv + above, 255);
            tr[x] = (unsigned char)std::max(up - below, 0);
        }
    }
}

int MattingSolver::solveTrimap(unsigned char* const planes[3], int planeStep, int w, int h, unsigned char* trimap,
                               int trimapStep)
{
    Image8 work(w, h);
    copyRows(trimap, trimapStep, work.roi, work.step, w, h);
    solveTrimapCore(planes, planeStep, w, h, work.roi, work.step);
    progressKick();
    if (postWeight > 0.2f)
        postSharpenAlpha(work.roi, work.step, w, h, postWeight);
    copyRows(work.roi, work.step, trimap, trimapStep, w, h);
    return 0;
}

int MattingSolver::solveTrimapCore(unsigned char* const planes[3], int planeStep, int w, int h, unsigned char* t,
                                   int tStep)
{
    const long long pixels = (long long)w * h;
    if (pixels < 10 || pixels > 25000000)
        return 2;
    // Levels that are not ordered leave nothing to stretch by: no solve.
    if (trimapHi <= trimapLo)
        return 2;
    if (trimapHi - trimapLo < 255) {
        const int k = std::min(16320 / (trimapHi - trimapLo), 255);
        for (int y = 0; y < h; ++y) {
            unsigned char* r = t + (std::ptrdiff_t)y * tStep;
            for (int x = 0; x < w; ++x)
                r[x] = scaled8(std::max(r[x] - trimapLo, 0) * k, 6);
        }
    }
    Image8 known(w, h);
    for (int y = 0; y < h; ++y) {
        const unsigned char* r = t + (std::ptrdiff_t)y * tStep;
        unsigned char* kr = known.roiRow(y);
        for (int x = 0; x < w; ++x)
            kr[x] = (r[x] == 0 || r[x] == 255) ? 255 : 0;
    }
    progressKick();
    return solveRegion(planes, planeStep, w, h, known.roi, known.step, t, tStep);
}
