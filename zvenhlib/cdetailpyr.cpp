#include "zvenhlib/cdetailpyr.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

#include "platform/zvp_gauss3x3.h"
#include "zvenhlib/cupsample2x.h"
#include "zvutils/zvborder.h"

namespace {

using Img16 = GIMG<unsigned short>;
constexpr long long kParallelPixels = 1 << 15;

// Deletes an owned level; returns the guard failure code, 0 when intact.
int deleteLevel(Img16*& img) noexcept
{
    Img16* p = img;
    img = nullptr;
    try {
        delete p;
    } catch (int code) {
        return code;
    }
    return 0;
}

// Level i from level i - 1 of the guide track (see the header).
std::unique_ptr<Img16> reduceGuide(Img16* finer, int newWidth, int newHeight, bool oddWidth, bool oddHeight)
{
    auto coarse = std::make_unique<Img16>(newWidth, newHeight);
    const int gw = finer->roiWidth;
    const int gh = finer->roiHeight;
    {
        Img16 scratch(gw, gh);
        if (gw > 2 && gh > 2)
            zvp::filterGauss3x3_16u(finer->roiRow(1) + 1, finer->step, scratch.row(1) + 1, scratch.step,
                                    {gw - 2, gh - 2});
        copyBorderStrips_16u(finer, &scratch, 1, 1);
        // Every second sample up to the last even pair; an extent of 1 keeps
        // its one sample, which has no neighbour to repeat.
        const int rows = std::min(std::max(gh / 2, 1), newHeight);
        const int cols = std::min(std::max(gw / 2, 1), newWidth);
#pragma omp parallel for schedule(static) if (static_cast<long long>(rows) * cols >= kParallelPixels)
        for (int y = 0; y < rows; ++y) {
            const unsigned short* s = scratch.row(2 * y);
            unsigned short* d = coarse->row(y);
            for (int x = 0; x < cols; ++x)
                d[x] = s[2 * x];
        }
    }
    replicateBorder_16u(coarse.get(), 0, 0, oddWidth ? 1 : 0, oddHeight ? 1 : 0);
    return coarse;
}

} // namespace

namespace zvenh {

void completeUpsampled(const Img16* src, Img16* dst)
{
    const int dw = dst->roiWidth;
    const int dh = dst->roiHeight;
    const int hw = dw / 2;
    const int hh = dh / 2;
    if (hw < 3 || hh < 3) {
        for (int y = 0; y < dh; ++y) {
            const unsigned short* s = src->roiRow(std::min(y / 2, src->roiHeight - 1));
            unsigned short* d = dst->roiRow(y);
            for (int x = 0; x < dw; ++x)
                d[x] = s[std::min(x / 2, src->roiWidth - 1)];
        }
        return;
    }
    const int lastX = 2 * hw - 4;  // last column / row written throughout
    const int lastY = 2 * hh - 4;
    unsigned short* top = dst->roiRow(0);
    for (int x = 1; x <= lastX; x += 2)
        top[x] = top[x - 1];
    for (int y = 1; y <= lastY; y += 2)
        dst->roiRow(y)[0] = dst->roiRow(y - 1)[0];
    replicateBorder_16u(dst, 0, 0, dw - 1 - lastX, dh - 1 - lastY);
}

} // namespace zvenh

CDetailPyr::~CDetailPyr() noexcept(false)
{
    release();
}

void CDetailPyr::release()
{
    guides[0] = layers[0] = nullptr;
    int failure = 0;
    for (int i = 1; i <= kMaxLevels; ++i) {
        const int g = deleteLevel(guides[i]);
        const int l = deleteLevel(layers[i]);
        failure = failure ? failure : (g ? g : l);
    }
    nLevels = -1;
    if (failure && std::uncaught_exceptions() == 0)
        throw failure;
}

int CDetailPyr::build(Img16* guide, Img16* layer, int n)
{
    if (n < 0 || n > kMaxLevels)
        return 1;
    release();
    nLevels = n;
    guides[0] = guide;
    layers[0] = layer;
    for (int i = 1; i <= n; ++i) {
        const int w = layers[i - 1]->roiWidth;
        const int h = layers[i - 1]->roiHeight;
        // Rounded up in 64 bits: an extent of INT_MAX has a half of 2^30.
        const int nw = static_cast<int>((std::int64_t{w} + 1) / 2);
        const int nh = static_cast<int>((std::int64_t{h} + 1) / 2);
        guides[i] = reduceGuide(guides[i - 1], nw, nh, w % 2 != 0, h % 2 != 0).release();
        layers[i] = new Img16(nw, nh);
        for (int y = 0; y < nh; ++y)
            std::memset(layers[i]->row(y), 0, sizeof(unsigned short) * static_cast<std::size_t>(nw));
    }
    return 0;
}

void CDetailPyr::upLevel(int k)
{
    if (k <= 0 || nLevels < 1)
        return;
    // nLevels is public: a count above the levels built works on the coarsest
    // level there is, as a k above nLevels does.
    int held = 0;
    while (held < kMaxLevels && guides[held] && layers[held] && layers[held + 1])
        ++held;
    k = std::min({k, nLevels, held});
    if (k < 1)
        return;
    Img16* src[1] = {layers[k]};
    Img16* dst[1] = {layers[k - 1]};
    Img16* guide[1] = {guides[k - 1]};
    CUpSampleZV2X(src, dst, 1, guide, 1, 1024.0f);
    zvenh::completeUpsampled(layers[k], layers[k - 1]);
}
