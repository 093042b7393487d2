#include "zvmasklib/maskbbox.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/zvp_round.h"

namespace {

constexpr int kGrow = 12;
constexpr int kMinHeight = 24;

template <class S>
struct Region {
    const unsigned char* base;
    int step;
    int width;
    int height;
    int keep;  // thresholds on the sample scale
    int cut;

    const S* row(int y) const { return reinterpret_cast<const S*>(base + static_cast<std::ptrdiff_t>(y) * step); }
    bool compute(S s) const { return s > cut && s < keep; }

    // First / last COMPUTE column of row y in [from, to], or -1.
    int first(int y, int from, int to) const
    {
        const S* r = row(y);
        int x = from;
        constexpr int kChunk = 32;  // branch-free test of a chunk, then locate
        // Chunk ends are tested against the row's end, not formed past it:
        // x + kChunk leaves the int range in a row within a chunk of INT_MAX.
        for (; x <= to + 1 - kChunk; x += kChunk) {
            int any = 0;
            for (int k = 0; k < kChunk; ++k)
                any |= (r[x + k] > cut) & (r[x + k] < keep);
            if (any)
                break;
        }
        for (; x <= to; ++x)
            if (compute(r[x]))
                return x;
        return -1;
    }
    int last(int y, int from, int to) const
    {
        const S* r = row(y);
        for (int x = to; x >= from; --x)
            if (compute(r[x]))
                return x;
        return -1;
    }
    bool rowHolds(int y) const { return first(y, 0, width - 1) >= 0; }
};

template <class S>
MaskBoxResult find(const Region<S>& g, bool count)
{
    MaskBoxResult result;
    const int h = g.height, w = g.width;

    int top = h;
    for (int y = 0; y < h; ++y)
        if (g.rowHolds(y)) {
            top = std::max(y - kGrow, 0);
            break;
        }
    // Scanning up to the top row itself (not just below it) keeps the growth
    // when the only COMPUTE row is the top one. The growth is clipped before
    // it is added: a last COMPUTE row within 12 of INT_MAX has no row + 12.
    int bottom = top;
    for (int y = h - 1; y >= top && top < h; --y)
        if (g.rowHolds(y)) {
            bottom = y + std::min(kGrow, h - 1 - y);
            break;
        }
    bottom = std::min(bottom, h - 1);
    if (bottom - top + 1 < kMinHeight)
        return result;

    int firstCol = -1;
    for (int y = top; y <= bottom; ++y) {
        const int limit = firstCol < 0 ? w - 1 : firstCol - 1;
        const int x = g.first(y, 0, limit);
        if (x >= 0)
            firstCol = x;
        if (firstCol == 0)
            break;
    }
    if (firstCol < 0)  // cannot happen: the box rows hold the first COMPUTE row
        return result;
    const int left = std::max(firstCol - kGrow, 0);
    // Down to `left` itself, so COMPUTE only in column 0 still grows by 12.
    int lastCol = -1;
    for (int y = top; y <= bottom; ++y) {
        const int x = g.last(y, std::max(left, lastCol + 1), w - 1);
        if (x >= 0)
            lastCol = x;
        if (lastCol == w - 1)
            break;
    }
    const int right = lastCol >= 0 ? lastCol + std::min(kGrow, w - 1 - lastCol) : left;

    result.empty = false;
    result.box = {left, right - left + 1, top, bottom - top + 1};
    if (!count)
        return result;

    long long keep = 0, cut = 0;
    const bool parallel = static_cast<long long>(right - left + 1) * (bottom - top + 1) >= (1 << 16);
#pragma omp parallel for schedule(static) reduction(+ : keep, cut) if (parallel)
    for (int y = top; y <= bottom; ++y) {
        const S* r = g.row(y);
        int k = 0, c = 0;
        for (int x = left; x <= right; ++x) {
            k += r[x] >= g.keep;
            c += r[x] <= g.cut;
        }
        keep += k;
        cut += c;
    }
    // A box of more than INT_MAX samples can hold more of either class than
    // an int counts: the counts stop there rather than wrap to small or
    // negative ones, which would read as too few marks.
    result.keepCount = zvp::saturate<int>(keep);
    result.cutCount = zvp::saturate<int>(cut);
    return result;
}

} // namespace

MaskBoxResult findMaskBox(bool sixteenBit, const void* region, int step, int width, int height,
                          int keepThreshold, int cutThreshold, bool count)
{
    const auto* base = static_cast<const unsigned char*>(region);
    if (!base || width <= 0 || height <= 0)
        return {};
    // Any threshold outside -1..512 classifies every sample as a threshold at
    // the end of that range would (512 * 128 lies above every 16-bit sample),
    // so clamping changes no answer and keeps the scaling below from overflowing.
    keepThreshold = std::clamp(keepThreshold, -1, 512);
    cutThreshold = std::clamp(cutThreshold, -1, 512);
    if (sixteenBit)
        return find(Region<std::uint16_t>{base, step, width, height, keepThreshold * 128, cutThreshold * 128}, count);
    return find(Region<std::uint8_t>{base, step, width, height, keepThreshold, cutThreshold}, count);
}
