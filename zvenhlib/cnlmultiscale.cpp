#include "zvenhlib/cnlmultiscale.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "zvenhlib/cnlimdenoise.h"

CNLMultiScale::CNLMultiScale()
{
    guidePyr_ = std::make_unique<CPyramid32f>();
    for (auto& p : pyr_) p = std::make_unique<CPyramid32f>();
    for (auto& row : levelSigma) std::fill_n(row, kMaxLevels + 1, 0.002f);
}

CNLMultiScale::~CNLMultiScale() noexcept(false)
{
    std::unique_ptr<CPyramid32f> owned[4] = {std::move(guidePyr_), std::move(pyr_[0]), std::move(pyr_[1]),
                                             std::move(pyr_[2])};
}

void CNLMultiScale::buildPyramids(const IMG3<float>* image)
{
    // A view of a negative size holds no pixels, as one of size 0.
    const int W = std::max(0, image->roiWidth), H = std::max(0, image->roiHeight);
    GIMG<float> t(W, H);
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < H; ++y) {
            const float* s = image->roiRow(y);
            float* d = t.row(y);
            for (int x = 0; x < W; ++x) d[x] = s[3 * x + c];
        }
        pyr_[c]->build(&t, levels, true);
    }
    for (int y = 0; y < H; ++y) {
        const float* s = image->roiRow(y);
        float* d = t.row(y);
        for (int x = 0; x < W; ++x) d[x] = 0.299f * s[3 * x] + 0.587f * s[3 * x + 1] + 0.114f * s[3 * x + 2];
    }
    guidePyr_->build(&t, levels, false);
}

int CNLMultiScale::decompose(const IMG3<float>* image)
{
    if (levels < 1 || levels > kMaxLevels) return 4;
    buildPyramids(image);
    estimateLevelNoise();
    return 0;
}

int CNLMultiScale::estimateLevelNoise()
{
    static const int offset[6] = {4, 2, 1, 1, 1, 1};
    // levels may have changed since the pyramids were built: a count they do
    // not hold (or none at all) has no level to measure, and 2^levels would
    // leave the int range first.
    if (levels < 1 || levels > kMaxLevels || guidePyr_->levels < levels) return 0;
    for (const auto& p : pyr_)
        if (p->levels < levels) return 0;
    for (int c = 0; c < 3; ++c) {
        int f = static_cast<int>(std::exp2(levels) + 0.1) + 4;
        for (int j = 0; j <= levels; ++j) {
            const GIMG<float>* L = pyr_[c]->level(j);
            const GIMG<float>* G = guidePyr_->level(j);
            const int w = L->width - f, h = L->height - f, d = offset[j];
            if (w < 16 || h < 16) return 0;
            std::int64_t bins[256] = {};
            for (int y = 0; y < h; ++y) {
                const float* a = L->row(y);
                const float* b = L->row(y + d);
                const float* g = G->row(y);
                for (int x = 0; x < w; ++x) {
                    if (!(g[x] > darkLimit && g[x] < brightLimit)) continue;
                    const float v = std::nearbyint(std::fabs(b[x + d] - a[x]) * 2550.0f);
                    const int q = std::min(255, static_cast<int>(std::min(255.0f, v)) + 2);
                    ++bins[q];
                }
            }
            std::int64_t total = 0;
            for (int k = 1; k < 256; ++k) total += bins[k];
            const double half = static_cast<double>(total) * 0.5;
            int b = 1;
            double running = 0;
            for (int k = 1; k < 256; ++k) {
                running += static_cast<double>(bins[k]);
                if (running >= half) {
                    b = k;
                    break;
                }
            }
            levelSigma[c][j] = static_cast<float>((b - 2) * 1.048 / 10 / 255);
            f /= 2;
        }
    }
    return 1;
}

int CNLMultiScale::process(IMG3<float>* image, bool measureNoise)
{
    if (strength[0] < 0.1f && strength[1] < 0.1f && strength[2] < 0.1f) return 0;
    if (levels < 1 || levels > kMaxLevels) return 4;
    buildPyramids(image);
    if (measureNoise && estimateLevelNoise() == 0) return 7;

    for (int m = 0; m < levels; ++m) {
        GIMG<float>* guide = guidePyr_->level(m);
        const int wm = guide->width, hm = guide->height;
        // A window larger than the band, or one no block fits, refuses the
        // run below: such bands are left as they are without planning
        // transforms for them (a window may be set to any int).
        if (blockSize[m] >= 1 && fftSize[m] >= 1 && (fftSize[m] > std::min(wm, hm) || blockSize[m] >= fftSize[m]))
            continue;
        CNLImDenoise dn(groupLog2[m], exclude[m], blockSize[m], fftSize[m]);
        dn.stepX = dn.stepY = blockStep[m] <= dn.blockW ? blockStep[m] : dn.blockW - 1;
        dn.groupFactor = groupFactor;
        dn.rampEnd = rampEnd;
        for (int c = 0; c < 3; ++c) {
            dn.thrScale[c] = strength[c];
            dn.sigma[c] = std::max(0.0f, levelSigma[c][m]);
        }
        GIMG<float> o0(wm, hm), o1(wm, hm), o2(wm, hm);
        GIMG<float>* src[3] = {pyr_[0]->level(m), pyr_[1]->level(m), pyr_[2]->level(m)};
        GIMG<float>* out[3] = {&o0, &o1, &o2};
        if (dn.run(guide, 3, src, out) != 0) continue;  // band too small for the window: left as it is
        const bool weighted = std::fabs(levelWeight[m] - 1.0f) >= 0.001f;
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < hm; ++y) {
                float* d = src[c]->row(y);
                const float* s = out[c]->row(y);
                for (int x = 0; x < wm; ++x) d[x] = weighted ? s[x] * levelWeight[m] : s[x];
            }
    }
    // A view of a negative size holds no pixels, as one of size 0.
    const int W = std::max(0, image->roiWidth), H = std::max(0, image->roiHeight);
    GIMG<float> t(W, H);
    for (int c = 0; c < 3; ++c) {
        pyr_[c]->collapse(&t);
        for (int y = 0; y < H; ++y) {
            float* d = image->roiRow(y);
            const float* s = t.row(y);
            for (int x = 0; x < W; ++x) d[3 * x + c] = s[x];
        }
    }
    return 0;
}
