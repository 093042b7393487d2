#include "zvenhlib/cpyramid32f.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/zvp_pyramid.h"
#include "zvutils/zvborder.h"

namespace {

void expandInto(const GIMG<float>* coarse, GIMG<float>* fine)
{
    zvp::pyrExpand5x5_32f(coarse->row(0), coarse->step, zvp::Size{coarse->width, coarse->height}, fine->row(0),
                          fine->step);
}

}  // namespace

CPyramid32f::~CPyramid32f() noexcept(false)
{
    std::unique_ptr<GIMG<float>> owned[8];
    for (int k = 0; k < 8; ++k) owned[k] = std::move(level_[k]);
}

int CPyramid32f::build(const GIMG<float>* src, int n, bool lap)
{
    if (n < 1 || n > 7 || !src) return 4;
    const int f = static_cast<int>(std::exp2(n) + 0.1);
    // Padded in 64 bits: a region within f of INT_MAX pads past the int range.
    // A side below 0 has no pixels, as one of 0: levels of a negative width
    // would turn into negative copy lengths when collapsed.
    const auto padded = [f](int extent) { return (std::int64_t{std::max(extent, 0)} + f - 1) / f * f; };
    const std::int64_t paddedWidth = padded(src->roiWidth), paddedHeight = padded(src->roiHeight);
    if (paddedWidth > std::numeric_limits<int>::max() || paddedHeight > std::numeric_limits<int>::max()) return 4;
    const int W = static_cast<int>(paddedWidth), H = static_cast<int>(paddedHeight);
    const bool rebuild = n != levels || lap != laplacian || !level_[0] || level_[0]->width != W ||
                         level_[0]->height != H;
    levels = n;
    laplacian = lap;
    if (rebuild) {
        for (auto& l : level_) l.reset();
        for (int k = 0; k <= n; ++k) level_[k] = std::make_unique<GIMG<float>>(W >> k, H >> k);
    }
    extendReplicate_32f(src, level_[0].get());
    for (int k = 0; k < n; ++k) {
        GIMG<float>* fine = level_[k].get();
        GIMG<float>* coarse = level_[k + 1].get();
        zvp::pyrReduce5x5_32f(fine->row(0), fine->step, zvp::Size{fine->width, fine->height}, coarse->row(0),
                              coarse->step);
        if (lap) {
            GIMG<float> up(fine->width, fine->height);
            expandInto(coarse, &up);
            for (int y = 0; y < fine->height; ++y) {
                float* d = fine->row(y);
                const float* u = up.row(y);
                for (int x = 0; x < fine->width; ++x) d[x] -= u[x];
            }
        }
    }
    return 0;
}

int CPyramid32f::heldLevels() const
{
    int k = -1;
    while (k < 7 && level_[k + 1]) ++k;
    return k;
}

int CPyramid32f::collapse(GIMG<float>* dst)
{
    if (!level_[0]) return 0;
    // levels is public: a count above what the pyramid holds collapses what
    // it holds (the top it holds is the Gaussian top of a Laplacian build);
    // one of 0 or below collapses nothing.
    const int top = std::clamp(levels, 0, std::max(0, heldLevels()));
    if (laplacian)
        for (int k = top - 1; k >= 0; --k) {
            GIMG<float>* fine = level_[k].get();
            GIMG<float> up(fine->width, fine->height);
            expandInto(level_[k + 1].get(), &up);
            for (int y = 0; y < fine->height; ++y) {
                float* d = fine->row(y);
                const float* u = up.row(y);
                for (int x = 0; x < fine->width; ++x) d[x] += u[x];
            }
        }
    // A destination region of no columns (or a negative width) takes nothing.
    const int w = std::min(level_[0]->width, dst->roiWidth), h = std::min(level_[0]->height, dst->roiHeight);
    if (w <= 0) return 0;
    for (int y = 0; y < h; ++y) std::memcpy(dst->roiRow(y), level_[0]->row(y), sizeof(float) * static_cast<std::size_t>(w));
    return 0;
}

int CPyramid32f::getDetail(int index, GIMG<float>* dst)
{
    // level index + 1 must be held, whatever the public count says.
    if (laplacian || index < 0 || index >= levels || index >= heldLevels()) return 4;
    GIMG<float>* l = level_[index].get();
    if (dst->roiWidth != l->width || dst->roiHeight != l->height) return 2;
    for (int y = 0; y < l->height; ++y) std::memcpy(dst->roiRow(y), l->row(y), sizeof(float) * static_cast<std::size_t>(l->width));
    expandInto(level_[index + 1].get(), l);
    for (int y = 0; y < l->height; ++y) {
        float* d = dst->roiRow(y);
        const float* u = l->row(y);
        for (int x = 0; x < l->width; ++x) d[x] -= u[x];
    }
    return 0;
}

int CPyramid32f::allocate(int width, int height)
{
    if (levels < 0 || levels > 7 || width < 1 || height < 1 || (width >> levels) < 1 || (height >> levels) < 1)
        return 4;
    for (auto& l : level_) l.reset();
    for (int k = 0; k <= levels; ++k) {
        level_[k] = std::make_unique<GIMG<float>>(width >> k, height >> k);
        GIMG<float>* l = level_[k].get();
        for (int y = 0; y < l->height; ++y) std::fill_n(l->row(y), l->width, 0.0f);
    }
    return 1;
}
