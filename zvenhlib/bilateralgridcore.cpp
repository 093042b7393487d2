#include "zvenhlib/bilateralgridcore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/zvp_alloc.h"
#include "platform/zvp_gauss3x3.h"
#include "zvutils/zvborder.h"

namespace zvenh {
namespace {

// First cell and bin of the data: the pad cell and the border cell come first.
constexpr int kFirstData = kGridPad + 1;
// Splat and slice offsets along every axis: a value falls into the cell that
// contains it and is read back at that cell's centre.
constexpr float kSplatOffset = static_cast<float>(kGridPad + 1);
constexpr float kSliceOffset = static_cast<float>(kGridPad) + 0.5f;

// Below this many grid elements or pixels a parallel region costs more than
// it saves.
constexpr std::int64_t kParallelWork = 32 * 1024;

bool largeGrid(const GridShape& shape)
{
    return shape.elements() >= kParallelWork;
}

// Pixels whose range positions are formed together, vectorised, before they
// are scattered into or gathered from the grid.
constexpr int kChunk = 256;

// Most planes one splat takes.
constexpr int kMaxPlanes = 8;

// Largest grid accepted at all; anything bigger is reported as an allocation
// failure before the size arithmetic could overflow.
constexpr std::int64_t kMaxGridElements = std::int64_t{1} << 36;

float* planeOf(float* grid, const GridShape& shape, int cy)
{
    return grid + cy * shape.planeElements();
}

const float* planeOf(const float* grid, const GridShape& shape, int cy)
{
    return grid + cy * shape.planeElements();
}

template <class T>
const T* pixelRow(const IMG<T, 1>& image, int y)
{
    return image.roiRow(y);
}

// Guide value clamped to the mapping's range (NaN stays NaN).
inline float clampGuide(float g, float lo, float hi)
{
    g = g < lo ? lo : g;
    return g > hi ? hi : g;
}

// trunc(p) limited to 0 .. top; NaN gives 0.
inline int binIndex(float p, float top)
{
    float c = p > 0.0f ? p : 0.0f;
    c = c < top ? c : top;
    return static_cast<int>(c);
}

// One image row's view of the grid: the two rows of cells it lies between
// and the output rows.
struct SliceRow {
    int bins = 0;
    float fy = 0.0f;
    float gy = 0.0f;
    const float* top[kMaxPlanes] = {};
    const float* bottom[kMaxPlanes] = {};
    float* out[kMaxPlanes] = {};
};

// Trilinear reads of n pixels from xs on: for each, the two range bins at
// offset and offset + 1 of its cell and the next cell in both cell rows. N is
// the plane count when fixed at compile time, 0 to take `count`.
template <int N>
void sliceChunk(const SliceRow& row, int count, int xs, int n, const std::int64_t* offset, const float* frac,
                const float* colFrac)
{
    const int planes = N > 0 ? N : count;
    const int bins = row.bins;
    for (int i = 0; i < n; ++i) {
        const int x = xs + i;
        const std::int64_t o = offset[i];
        const float fr = frac[i];
        const float gr = 1.0f - fr;
        const float fx = colFrac[x];
        const float gx = 1.0f - fx;
        for (int k = 0; k < planes; ++k) {
            const float* t = row.top[k] + o;
            const float* b = row.bottom[k] + o;
            const float a00 = gr * t[0] + fr * t[1];
            const float a01 = gr * t[bins] + fr * t[bins + 1];
            const float a10 = gr * b[0] + fr * b[1];
            const float a11 = gr * b[bins] + fr * b[bins + 1];
            row.out[k][x] = row.gy * (gx * a00 + fx * a01) + row.fy * (gx * a10 + fx * a11);
        }
    }
}

}  // namespace

int gridCells(int pixels, int spatialStep)
{
    // An axis of no pixels has no cell, a step below 1 no quotient; with a
    // step of 1 the padding carries a width near INT_MAX past the int range.
    if (pixels < 1 || spatialStep < 1)
        return -1;
    const std::int64_t q = pixels / spatialStep + (pixels % spatialStep != 0 ? 1 : 0);
    const std::int64_t cells = q + 2 * kGridPad + 2;
    return cells > std::numeric_limits<int>::max() ? -1 : static_cast<int>(cells);
}

std::int64_t gridRangeBins(float rangeMin, float rangeMax, float rangeStep)
{
    if (!(rangeStep > 0.0f) || !std::isfinite(rangeStep) || !std::isfinite(rangeMin) ||
        !std::isfinite(rangeMax) || !(rangeMax >= rangeMin))
        return -1;
    const float d = rangeMax - rangeMin;
    if (!std::isfinite(d))
        return -1;
    const double quotient = static_cast<double>(d) / static_cast<double>(rangeStep);
    if (!(quotient < static_cast<double>(std::numeric_limits<int>::max() - 16)))
        return -1;
    std::int64_t q = static_cast<std::int64_t>(quotient);
    if (d > static_cast<float>(q) * rangeStep)
        ++q;
    const std::int64_t bins = q + 2 * kGridPad + 2;
    return bins > kMaxGridBins ? -1 : bins;
}

float* allocateGrid(std::int64_t elements)
{
    if (elements <= 0 || elements > kMaxGridElements)
        throw kGridAlloc;
    const std::size_t bytes = static_cast<std::size_t>(elements + 1) * sizeof(float);
    auto* grid = static_cast<float*>(zvp::signalMalloc(bytes));
    if (!grid)
        throw kGridAlloc;
    std::memcpy(grid + elements, &kGridGuardWord, sizeof kGridGuardWord);
    return grid;
}

bool gridGuardIntact(const float* grid, std::int64_t elements)
{
    if (!grid)
        return true;
    std::uint32_t word;
    std::memcpy(&word, grid + elements, sizeof word);
    return word == kGridGuardWord;
}

bool releaseGrid(float*& grid, std::int64_t elements)
{
    const bool intact = gridGuardIntact(grid, elements);
    zvp::signalFree(grid);
    grid = nullptr;
    return intact;
}

void fillGrid(float* grid, const GridShape& shape, float value)
{
#pragma omp parallel for schedule(dynamic, 1) if (largeGrid(shape))
    for (int cy = 0; cy < shape.cellsY; ++cy)
        std::fill_n(planeOf(grid, shape, cy), shape.planeElements(), value);
}

void splatGrid(const IMG<float, 1>& guide, const IMG<float, 1>* const* planes, int count, float* weights,
               float* const* values, const GridShape& shape, const GridMapping& map, float weightFill)
{
    const int width = guide.roiWidth;
    const int height = guide.roiHeight;
    const int step = map.spatialStep;
    const int bins = shape.rangeBins;
    // The top border bin is overwritten by the smoothing: values at the very
    // top of the range go into the last data bin. An empty range has no data
    // bin: its values stay in the top border bin, which the smoothing's edge
    // replication copies into both inner bins.
    const float topBin = static_cast<float>(std::max(bins - 1 - kFirstData, kFirstData));
    const float lo = map.rangeMin;
    const float hi = map.rangeMax;
    const float rstep = map.rangeStep;

    // Each plane cy holds the rows whose cell row is cy, so planes are
    // independent and every element still sums its pixels in row-major order.
#pragma omp parallel for schedule(dynamic, 1) if (std::int64_t{width} * height >= kParallelWork)
    for (int cy = 0; cy < shape.cellsY; ++cy) {
        float* wPlane = planeOf(weights, shape, cy);
        std::fill_n(wPlane, shape.planeElements(), weightFill);
        for (int k = 0; k < count; ++k)
            std::fill_n(planeOf(values[k], shape, cy), shape.planeElements(), 0.0f);

        // Row and column bounds in 64 bits: a step near the int range puts
        // the first pixel of the next cell past it. A step below 1 has no
        // band of rows (a negative one would count rows from below 0).
        const std::int64_t y0 = std::int64_t{cy - kFirstData} * step;
        if (cy < kFirstData || step < 1 || y0 >= height)
            continue;
        const int y1 = static_cast<int>(std::min<std::int64_t>(height, y0 + step));
        int bin[kChunk];
        for (int y = static_cast<int>(y0); y < y1; ++y) {
            const float* g = pixelRow(guide, y);
            for (int xs = 0; xs < width; xs += kChunk) {
                const int n = std::min(kChunk, width - xs);
#pragma omp simd
                for (int i = 0; i < n; ++i)
                    bin[i] = binIndex((clampGuide(g[xs + i], lo, hi) - lo) / rstep + kSplatOffset, topBin);
                // The pixels of a chunk walk through the cells of the row.
                const int firstCell = kFirstData + xs / step;
                const std::int64_t firstEdge = std::int64_t{xs / step + 1} * step - xs;
                // Weights and values go in one walk: their additions are
                // independent, so a run of pixels in one bin does not wait on
                // a single chain of dependent additions.
                std::int64_t cell = static_cast<std::int64_t>(firstCell) * bins;
                if (count == 1) {
                    const float* v = pixelRow(*planes[0], y) + xs;
                    float* vPlane = planeOf(values[0], shape, cy);
                    std::int64_t edge = firstEdge;
                    for (int i = 0; i < n; ++i) {
                        if (i == edge) {
                            cell += bins;
                            edge += step;
                        }
                        wPlane[cell + bin[i]] += 1.0f;
                        vPlane[cell + bin[i]] += v[i];
                    }
                } else {
                    const float* v[kMaxPlanes];
                    float* vPlane[kMaxPlanes];
                    for (int k = 0; k < count; ++k) {
                        v[k] = pixelRow(*planes[k], y) + xs;
                        vPlane[k] = planeOf(values[k], shape, cy);
                    }
                    std::int64_t edge = firstEdge;
                    for (int i = 0; i < n; ++i) {
                        if (i == edge) {
                            cell += bins;
                            edge += step;
                        }
                        const std::int64_t e = cell + bin[i];
                        wPlane[e] += 1.0f;
                        for (int k = 0; k < count; ++k)
                            vPlane[k][e] += v[k][i];
                    }
                }
            }
        }
    }
}

void smoothGrid(float* grid, float* scratch, const GridShape& shape)
{
    const int bins = shape.rangeBins;
    const int rowBytes = bins * static_cast<int>(sizeof(float));
    // The inner region of a plane: cells 1 .. cellsX - 2, bins 1 .. bins - 2.
    const zvp::Size inner{bins - 2, shape.cellsX - 2};
    const std::int64_t innerOffset = bins + 1;

#pragma omp parallel for schedule(dynamic, 1) if (largeGrid(shape))
    for (int cy = 0; cy < shape.cellsY; ++cy) {
        float* plane = planeOf(grid, shape, cy) + innerOffset;
        replicateBorderRaw_32f(plane, rowBytes, inner, 1, 1, 1, 1);
        zvp::filterGauss3x3_32f(plane, rowBytes, planeOf(scratch, shape, cy) + innerOffset, rowBytes, inner);
    }

    const std::size_t planeBytes = static_cast<std::size_t>(shape.planeElements()) * sizeof(float);
    std::memcpy(planeOf(scratch, shape, 1), planeOf(scratch, shape, 2), planeBytes);
    std::memcpy(planeOf(scratch, shape, shape.cellsY - 2), planeOf(scratch, shape, shape.cellsY - 3), planeBytes);

#pragma omp parallel for schedule(dynamic, 1) if (largeGrid(shape))
    for (int cy = 1; cy < shape.cellsY - 1; ++cy) {
        for (int r = 1; r < shape.cellsX - 1; ++r) {
            const std::int64_t row = static_cast<std::int64_t>(r) * bins;
            const float* __restrict below = planeOf(scratch, shape, cy - 1) + row;
            const float* __restrict here = planeOf(scratch, shape, cy) + row;
            const float* __restrict above = planeOf(scratch, shape, cy + 1) + row;
            float* __restrict out = planeOf(grid, shape, cy) + row;
#pragma omp simd
            for (int b = 1; b < bins - 1; ++b) {
                float s = here[b] * 2.0f;
                s += below[b];
                s += above[b];
                out[b] = s;
            }
        }
    }
}

void normaliseGrid(float* values, const float* weights, const GridShape& shape)
{
    const std::int64_t n = shape.planeElements();
#pragma omp parallel for schedule(dynamic, 1) if (largeGrid(shape))
    for (int cy = 0; cy < shape.cellsY; ++cy) {
        float* __restrict v = planeOf(values, shape, cy);
        const float* __restrict w = planeOf(weights, shape, cy);
#pragma omp simd
        for (std::int64_t i = 0; i < n; ++i)
            v[i] = v[i] / w[i];
    }
}

void blendGrid(float* values, float* previous, const GridShape& shape, float w)
{
    const std::int64_t n = shape.planeElements();
    const float keep = 1.0f - w;
#pragma omp parallel for schedule(dynamic, 1) if (largeGrid(shape))
    for (int cy = 0; cy < shape.cellsY; ++cy) {
        float* __restrict v = planeOf(values, shape, cy);
        float* __restrict p = planeOf(previous, shape, cy);
#pragma omp simd
        for (std::int64_t i = 0; i < n; ++i) {
            const float old = p[i] * w;
            const float blended = v[i] * keep + old;
            v[i] = blended;
            p[i] = blended;
        }
    }
}

std::int64_t sliceScratchBytes(int width)
{
    return static_cast<std::int64_t>(std::max(width, 1)) *
           static_cast<std::int64_t>(sizeof(std::int64_t) + sizeof(float));
}

void sliceGrid(const IMG<float, 1>& guide, IMG<float, 1>* const* planes, const float* const* grids, int count,
               const GridShape& shape, const GridMapping& map, void* columns)
{
    const int width = guide.roiWidth;
    const int height = guide.roiHeight;
    if (width <= 0 || height <= 0 || map.spatialStep < 1)
        return;
    const int bins = shape.rangeBins;
    const float step = static_cast<float>(map.spatialStep);
    const float lo = map.rangeMin;
    const float hi = map.rangeMax;
    const float rstep = map.rangeStep;
    // Never past the last data bin's upper neighbour (only NaN gets that far).
    const float topBin = static_cast<float>(bins - 1 - kFirstData);

    // Column table: the cell's offset within a plane row and the fraction.
    // Offsets in 64 bits: a plane row of a wide grid holds more elements
    // than an int counts.
    auto* colOffset = static_cast<std::int64_t*>(columns);
    auto* colFrac = reinterpret_cast<float*>(colOffset + width);
    for (int x = 0; x < width; ++x) {
        const float tx = static_cast<float>(x) / step + kSliceOffset;
        const int ix = static_cast<int>(tx);
        colFrac[x] = tx - static_cast<float>(ix);
        colOffset[x] = std::int64_t{ix} * bins;
    }

#pragma omp parallel for schedule(static) if (std::int64_t{width} * height >= kParallelWork)
    for (int y = 0; y < height; ++y) {
        const float ty = static_cast<float>(y) / step + kSliceOffset;
        const int iy = static_cast<int>(ty);
        const float fy = ty - static_cast<float>(iy);
        const std::int64_t row0 = static_cast<std::int64_t>(iy) * shape.cellsX * bins;
        const std::int64_t row1 = row0 + static_cast<std::int64_t>(shape.cellsX) * bins;
        SliceRow row;
        row.bins = bins;
        row.fy = fy;
        row.gy = 1.0f - fy;
        for (int k = 0; k < count; ++k) {
            row.top[k] = grids[k] + row0;
            row.bottom[k] = grids[k] + row1;
            row.out[k] = planes[k]->roiRow(y);
        }
        const float* g = pixelRow(guide, y);
        std::int64_t offset[kChunk];
        float frac[kChunk];
        for (int xs = 0; xs < width; xs += kChunk) {
            const int n = std::min(kChunk, width - xs);
#pragma omp simd
            for (int i = 0; i < n; ++i) {
                const float p = (clampGuide(g[xs + i], lo, hi) - lo) / rstep + kSliceOffset;
                const int ri = binIndex(p, topBin);
                frac[i] = p - static_cast<float>(ri);
                offset[i] = colOffset[xs + i] + ri;
            }
            // The guide's chunk is read in full before any plane is written.
            if (count == 1)
                sliceChunk<1>(row, 1, xs, n, offset, frac, colFrac);
            else
                sliceChunk<0>(row, count, xs, n, offset, frac, colFrac);
        }
    }
}

}  // namespace zvenh
