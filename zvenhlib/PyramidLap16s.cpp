#include "zvenhlib/PyramidLap16s.h"

#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <vector>

#include "platform/zvp_convert.h"
#include "platform/zvp_round.h"
#include "platform/zvp_size_math.h"
#include "zvenhlib/imagerelease.h"
#include "zvutils/zvborder.h"

namespace {

// W[dy + 2][dx + 2], units of 1/16384.
constexpr std::int32_t kW[5][5] = {
    {41, 205, 328, 205, 41},
    {205, 1024, 1638, 1024, 205},
    {328, 1638, 2620, 1638, 328},
    {205, 1024, 1638, 1024, 205},
    {41, 205, 328, 205, 41},
};

// Rows of this many pixels or more run in parallel.
constexpr long long kParallelPixels = 1 << 15;

// dst = sat(dst op src) over dst's region, op + or -.
template <bool Add>
void addSubInPlace(GIMG<short>* dst, const GIMG<short>* src)
{
    const int W = dst->roiWidth, H = dst->roiHeight;
#pragma omp parallel for schedule(static) if (static_cast<long long>(W) * H >= kParallelPixels)
    for (int y = 0; y < H; ++y) {
        short* d = dst->roiRow(y);
        const short* s = src->roiRow(y);
#pragma omp simd
        for (int x = 0; x < W; ++x) {
            const std::int32_t v = Add ? std::int32_t(d[x]) + s[x] : std::int32_t(d[x]) - s[x];
            d[x] = static_cast<short>(std::clamp<std::int32_t>(v, -32768, 32767));
        }
    }
}

} // namespace

CPyramidLap16s::CPyramidLap16s(GIMG<short>* base, int levels) : n_(levels >= kMaxLevels ? -1 : levels), base_(base)
{
    try {
        for (int k = 1; k <= n_; ++k) {
            const GIMG<short>* fine = level(k - 1);
            owned_[k] = new GIMG<short>(fine->roiWidth / 2, fine->roiHeight / 2);
            reduce2xLap(level(k - 1), owned_[k]);
        }
    } catch (...) {
        for (GIMG<short>*& l : owned_)
            deleteImageChecked(l);
        throw;
    }
}

CPyramidLap16s::~CPyramidLap16s() noexcept(false)
{
    bool intact = true;
    for (GIMG<short>*& l : owned_)
        intact = deleteImageChecked(l) && intact;
    if (!intact && std::uncaught_exceptions() == 0)
        throw zvcode::kImageGuard;
}

GIMG<short>* CPyramidLap16s::level(int k) const
{
    if (k < 0 || k > n_)
        return nullptr;
    return k == 0 ? base_ : owned_[k];
}

void CPyramidLap16s::reduce2xLap(GIMG<short>* fine, GIMG<short>* coarse)
{
    const int FW = fine->roiWidth, FH = fine->roiHeight;
    const int w = std::min(coarse->roiWidth, FW / 2), h = std::min(coarse->roiHeight, FH / 2);
    // The two-pixel border on each side is added in 64 bits: a plane within
    // 4 of INT_MAX has no padded copy, the allocation failure it would be.
    if (!zvp::fitsInt(std::int64_t{FW} + 4) || !zvp::fitsInt(std::int64_t{FH} + 4))
        throw zvcode::kImageAlloc;
    {
        GIMG<short> padded(FW + 4, FH + 4);
        padded.shiftRoi(2, 2);
        padded.roiWidth = FW;
        padded.roiHeight = FH;
        zvp::copy<short>(fine->roi, fine->step, padded.roi, padded.step, {FW, FH});
        padded.resetRoi();
        replicateBorder_16s(&padded, 2, 2, 2, 2);
        // Output (y, x) centres on padded (2y + 2, 2x + 2). One accumulator
        // row per thread, allocated here: a bad_alloc inside the region could
        // not reach the caller.
        const std::size_t accLength = static_cast<std::size_t>(std::max(w, 0));
        std::vector<std::int32_t> accRows(accLength * static_cast<std::size_t>(omp_get_max_threads()));
#pragma omp parallel for schedule(static) if (static_cast<long long>(w) * h * 4 >= kParallelPixels)
        for (int y = 0; y < h; ++y) {
            short* out = coarse->roiRow(y);
            std::int32_t* acc = accRows.data() + accLength * static_cast<std::size_t>(omp_get_thread_num());
            std::fill(acc, acc + accLength, 0);
            for (int dy = 0; dy < 5; ++dy) {
                const short* p = padded.row(2 * y + dy);
                const std::int32_t w0 = kW[dy][0], w1 = kW[dy][1], w2 = kW[dy][2], w3 = kW[dy][3], w4 = kW[dy][4];
                for (int x = 0; x < w; ++x) {
                    const short* q = p + 2 * x;
                    acc[x] += w0 * q[0] + w1 * q[1] + w2 * q[2] + w3 * q[3] + w4 * q[4];
                }
            }
            for (int x = 0; x < w; ++x)
                out[x] = static_cast<short>(acc[x] >> 14);
        }
    }
    GIMG<short> expanded(FW, FH);
    expand2x(coarse, &expanded);
    addSubInPlace<false>(fine, &expanded);
}

void CPyramidLap16s::expand2x(const GIMG<short>* coarse, GIMG<short>* fine)
{
    const int FW = fine->roiWidth, FH = fine->roiHeight;
    const int w = std::min(coarse->roiWidth, FW / 2), h = std::min(coarse->roiHeight, FH / 2);
    // Fine pixel X takes coarse columns (X + dx) / 2 for even X + dx, that is
    // i - 1, i, i + 1 for X = 2i and i, i + 1 for X = 2i + 1; coarse pixels
    // outside w x h count as zero (the zero-inserted image's padding).
    const int half = FW / 2 + 1;  // values of i
    // Per-thread rows (the coarse row with a zero either side, the even and
    // the odd sums), allocated before the region so that a bad_alloc reaches
    // the caller.
    const std::size_t perThread = 3 * static_cast<std::size_t>(half) + 2;
    std::vector<std::int32_t> rows(perThread * static_cast<std::size_t>(omp_get_max_threads()));
#pragma omp parallel for schedule(static) if (static_cast<long long>(FW) * FH >= kParallelPixels)
    for (int Y = 0; Y < FH; ++Y) {
        std::int32_t* row = rows.data() + perThread * static_cast<std::size_t>(omp_get_thread_num());
        std::int32_t* even = row + half + 2;
        std::int32_t* odd = even + half;
        std::fill(row, row + perThread, 0);
        for (int dy = -2; dy <= 2; ++dy) {
            // In 64 bits: Y + 2 leaves the int range on the last rows of a
            // plane INT_MAX rows high.
            const std::int64_t cy = std::int64_t{Y} + dy;
            if (cy < 0 || (cy & 1) || cy / 2 >= h)
                continue;
            const short* c = coarse->roiRow(static_cast<int>(cy / 2));
            for (int j = 0; j < w; ++j)
                row[j + 1] = c[j];  // row[j + 1] is coarse column j; row[0] and row[w + 1..] stay 0
            const std::int32_t* k = kW[dy + 2];
            for (int i = 0; i < half; ++i) {
                even[i] += k[0] * row[i] + k[2] * row[i + 1] + k[4] * row[i + 2];
                odd[i] += k[1] * row[i + 1] + k[3] * row[i + 2];
            }
        }
        short* f = fine->roiRow(Y);
        for (int X = 0; X < FW; ++X) {
            const std::int32_t s = (X & 1) ? odd[X / 2] : even[X / 2];
            f[X] = zvp::scaledResult32<short>(s, 12);
        }
    }
}

void CPyramidLap16s::addInPlace(GIMG<short>* dst, const GIMG<short>* src)
{
    addSubInPlace<true>(dst, src);
}

int CPyramidLap16s::expandLevel(GIMG<short>* out, int k) const
{
    const int j = std::min(n_, k);
    if (j <= 0)
        return 0;
    const GIMG<short>* below = level(j - 1);
    if (out->roiWidth != below->roiWidth || out->roiHeight != below->roiHeight)
        return 0;
    expand2x(level(j), out);
    return j - 1;
}

int CPyramidLap16s::collapseTop()
{
    if (n_ < 1)
        return 0;
    GIMG<short>* below = level(n_ - 1);
    {
        GIMG<short> expanded(below->roiWidth, below->roiHeight);
        expand2x(level(n_), &expanded);
        addSubInPlace<true>(below, &expanded);
    }
    const bool intact = deleteImageChecked(owned_[n_]);
    --n_;
    if (!intact)
        throw zvcode::kImageGuard;
    return n_;
}

int CPyramidLap16s::foldLevel(int k)
{
    if (k < 1 || k >= n_)
        return 0;
    GIMG<short>* below = level(k - 1);
    GIMG<short>* detail = level(k);
    {
        GIMG<short> expanded(below->roiWidth, below->roiHeight);
        expand2x(detail, &expanded);
        addSubInPlace<true>(below, &expanded);
    }
    zvp::set<short>(0, detail->roi, detail->step, {detail->roiWidth, detail->roiHeight});
    return n_;
}
