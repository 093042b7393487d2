/*
 * Estimates one brightness offset per image row, for removing horizontal banding. estBandingHor
 * smooths along the rows with a running median, subtracts from each column its own running median
 * so that only row-to-row jumps remain, and has lineMedian reduce each row to a single value. The
 * source image is only read; the intermediate image is overwritten at each stage.
 */
#include "zvenhlib/deband.h"

#include <omp.h>

#include <algorithm>
#include <vector>

#include "platform/zvp_median_line.h"
#include "platform/zvp_round.h"

namespace {

// Being the largest short, it sorts behind the other values, which lets lineMedian drop marked
// pixels from the end.
constexpr short kUntrusted = 32767;

short* rowOf(IMG<short, 1>* img, int y) { return img->roiRow(y); }
const short* rowOf(const IMG<short, 1>* img, int y) { return img->roiRow(y); }

// Columns go through per-thread contiguous buffers so that the median runs on
// contiguous data; the buffers are made once per call.
void columnHighPass(int radius, IMG<short, 1>* img)
{
    const int w = img->roiWidth, h = img->roiHeight;
    if (w <= 0 || h <= 0)
        return;
    const int threads = omp_get_max_threads();
    // Each thread's share holds the column, its median and the filter's scratch, in that order.
    const std::size_t perThread = static_cast<std::size_t>(h) * 2 + zvp::medianLineScratch(radius, h);
    std::vector<short> buffers(perThread * threads);
#pragma omp parallel for schedule(static)
    for (int x = 0; x < w; ++x) {
        short* column = buffers.data() + perThread * omp_get_thread_num();
        short* median = column + h;
        short* scratch = median + h;
        for (int y = 0; y < h; ++y)
            column[y] = rowOf(img, y)[x];
        zvp::medianLine16s(column, median, h, radius, scratch);
        // The difference of two shorts can leave the short range: 30000 - (-10000) = 40000 is
        // stored as 32767, which lineMedian then counts as untrusted.
        for (int y = 0; y < h; ++y)
            rowOf(img, y)[x] = zvp::saturate<short>(static_cast<int>(column[y]) - median[y]);
    }
}

void rowMedians(int radius, const IMG<short, 1>* src, IMG<short, 1>* dst)
{
    const int w = src->roiWidth, h = src->roiHeight;
    if (w <= 0 || h <= 0)
        return;
    // Per-thread scratch, made before the parallel loop so that nothing there
    // can throw.
    const std::size_t perThread = zvp::medianLineScratch(radius, w);
    std::vector<short> scratch(perThread * omp_get_max_threads());
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y)
        zvp::medianLine16s(rowOf(src, y), rowOf(dst, y), w, radius, scratch.data() + perThread * omp_get_thread_num());
}

}  // namespace

// Marks and sorts hp in place, so the row's order is lost to the caller.
short lineMedian(const DebandParams* params, short* hp, const short* srcRow, int len)
{
    for (int i = 0; i < len; ++i)
        if (srcRow[i] > params->validMax || srcRow[i] < params->validMin)
            hp[i] = kUntrusted;
    std::sort(hp, hp + std::max(len, 0));
    if (len <= 2)
        return 0;
    int k = len - 1;
    while (hp[k] == kUntrusted) {
        --k;
        if (k <= 1)
            return 0;
    }
    // k is the index of the largest trusted value. The threshold compares the
    // index, not the count: rows of 400 pixels or fewer never give an offset.
    const int t = std::max(std::min(len, 400), len / 3);
    if (k >= t && k >= 30)
        return hp[k / 2];
    return 0;
}

void horLPF(const DebandParams* params, const IMG<short, 1>* src, IMG<short, 1>* dst)
{
    rowMedians(params->hRadius, src, dst);
}

void vertMedHPF(const DebandParams* params, IMG<short, 1>* img)
{
    columnHighPass(params->vRadius, img);
}

int estBandingHor(const DebandParams* params, const IMG<short, 1>* src, int* offsets)
{
    if (!params || !src || !offsets || params->hRadius < 0 || params->vRadius < 0)
        return kBadDebandArgument;
    const int w = src->roiWidth, h = src->roiHeight;
    if (w <= 0 || h <= 0)
        return 0;
    GIMG<short> t(w, h);
    rowMedians(params->hRadius, src, &t);
    columnHighPass(params->vRadius, &t);
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y)
        offsets[y] = lineMedian(params, t.roiRow(y), rowOf(src, y), w);
    // An offset beyond the limit is dropped, not clamped: with maxOffset 20, 25 becomes 0 and 20
    // stays.
    for (int y = 0; y < h; ++y)
        if (offsets[y] > params->maxOffset || offsets[y] < -params->maxOffset)
            offsets[y] = 0;
    return 0;
}
