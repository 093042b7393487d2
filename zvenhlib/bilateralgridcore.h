#pragma once
// The machinery shared by the bilateral grid filters: grid sizing, guarded
// grid arrays, splatting, the smoothing passes, normalisation and trilinear
// slicing.
//
// A grid is a float array of cellsX x cellsY x rangeBins elements; the
// element of cell (cx, cy) and bin b lies at (cy * cellsX + cx) * rangeBins + b
// (range fastest, then x, then y). Each axis carries two padding cells at
// either end: one pad cell plus one border cell that the smoothing fills by
// replication. Pixel (x, y) with guide value g falls into cell
// (2 + x / spatialStep, 2 + y / spatialStep) and bin
// trunc((clamp(g) - rangeMin) / rangeStep + 2); it is read back at the
// continuous position (x / spatialStep + 1.5, y / spatialStep + 1.5,
// (clamp(g) - rangeMin) / rangeStep + 1.5), i.e. at cell centres.
//
// Every grid array is followed by one guard word that release checks.
//
// All arithmetic is single precision, every element is computed in one fixed
// order, so results do not depend on the number of threads.
#include <cstdint>
#include <limits>

#include "zvutils/zvimg.h"

namespace zvenh {

// Thrown when a grid array cannot be allocated.
inline constexpr int kGridAlloc = 1;
// Written after the last element of every grid array.
inline constexpr std::uint32_t kGridGuardWord = 0x6D6D6D6Du;

// Padding cells at each end of every axis besides the border cell.
inline constexpr int kGridPad = 1;

struct GridShape {
    int cellsX = 0;
    int cellsY = 0;
    int rangeBins = 0;

    std::int64_t planeElements() const { return static_cast<std::int64_t>(cellsX) * rangeBins; }
    std::int64_t elements() const { return planeElements() * cellsY; }
    bool operator==(const GridShape& o) const
    {
        return cellsX == o.cellsX && cellsY == o.cellsY && rangeBins == o.rangeBins;
    }
    bool operator!=(const GridShape& o) const { return !(*this == o); }
};

// Where pixels fall in the grid.
struct GridMapping {
    int spatialStep = 2;   // pixels per cell along x and y
    float rangeMin = 0.0f; // guide values are clamped to [rangeMin, rangeMax]
    float rangeMax = 0.0f;
    float rangeStep = 1.0f; // guide units per bin
};

// Cells along an axis of `pixels` pixels: ceil(pixels / spatialStep) plus two
// padding cells at each end. Returns -1 for an axis of no pixels (0 or
// below), a step below 1, or a count beyond the int range.
int gridCells(int pixels, int spatialStep);

// Bins for the guide range: q + 4 with q = ceil((rangeMax - rangeMin) /
// rangeStep) (the quotient truncated in double precision, raised by one when
// rangeMax - rangeMin exceeds q * rangeStep in single precision); an empty
// range gives 4 bins, padding and border only. Returns -1 for a
// mapping outside the domain: a step that is not a positive finite number, a
// reversed or non-finite range, or more bins than kMaxGridBins.
std::int64_t gridRangeBins(float rangeMin, float rangeMax, float rangeStep);
// The smoothing passes take a cell's bins as one image row whose byte step
// is an int.
inline constexpr std::int64_t kMaxGridBins = std::numeric_limits<int>::max() / static_cast<int>(sizeof(float));

// A grid array of `elements` floats plus its guard word; throws kGridAlloc
// when it cannot be had (also for a size that cannot be represented).
float* allocateGrid(std::int64_t elements);
// True while the guard word after `elements` floats is unchanged.
bool gridGuardIntact(const float* grid, std::int64_t elements);

// Checks the guard word of `grid` (when not null), frees it and sets it to
// null; returns false when the guard word was damaged (the array is freed all
// the same).
bool releaseGrid(float*& grid, std::int64_t elements);

// Fills every plane of `weights` with `weightFill` and of each of the
// `count` (1 to 8) value grids with 0, then accumulates every pixel: 1 into the
// weight element of its cell and bin and the pixel's value of plane k into
// value grid k. Per element the pixels add up in row-major order (the grid
// planes are split among threads, each plane holding only its own band of
// rows). Guide values are clamped; plane values are used as they are. All
// images are read over the guide's region size from their region origins.
// A spatial step below 1 accumulates no pixel.
void splatGrid(const IMG<float, 1>& guide, const IMG<float, 1>* const* planes, int count, float* weights,
               float* const* values, const GridShape& shape, const GridMapping& map, float weightFill);

// The two smoothing passes, in place on `grid`, through `scratch`:
// 1. per plane: replicate the edge of the inner region (cells and bins
//    1 .. n - 2) into its outer ring, then 3x3 Gaussian of that region into
//    the same region of scratch;
// 2. copy scratch plane 2 over plane 1 and plane cellsY - 3 over cellsY - 2,
//    then grid = 2 scratch[cy] + scratch[cy - 1] + scratch[cy + 1] over the
//    inner region of planes 1 .. cellsY - 2.
// The total weight is 4. Outside the inner region scratch is read as the
// caller left it (zero it once before the first smoothing of a filter pass).
void smoothGrid(float* grid, float* scratch, const GridShape& shape);

// Fills the whole grid with value.
void fillGrid(float* grid, const GridShape& shape, float value);

// values[i] = values[i] / weights[i] over every element.
void normaliseGrid(float* values, const float* weights, const GridShape& shape);

// Temporal blend: with w in [0, 1], previous = previous * w, values = values *
// (1 - w) + previous, then previous = values.
void blendGrid(float* values, float* previous, const GridShape& shape, float w);

// Writes into every plane k the trilinear interpolation of grid k at each
// pixel's position and clamped guide value. The guide is read once per pixel
// before any plane is written, so it may be one of the planes. `columns` is
// scratch for guide-width 64-bit entries and guide-width float entries
// (see sliceScratchBytes). A spatial step below 1, which no grid has,
// leaves the planes as they are.
void sliceGrid(const IMG<float, 1>& guide, IMG<float, 1>* const* planes, const float* const* grids, int count,
               const GridShape& shape, const GridMapping& map, void* columns);
std::int64_t sliceScratchBytes(int width);

}  // namespace zvenh
