/*
 * Assembles the sparse linear system of image matting from three colour planes and byte maps of
 * constraints. A caller erodes the constraint map once for the window centres and again for the
 * variables, then asks for the system. The build counts variables and entries per row, numbers the
 * variables, stores colour statistics for each participating window, and finally fills the matrix
 * rows from them. Those passes must run in that order, since each reads what the earlier ones
 * stored. Every image row has its own output range fixed in advance, so threads never write to the
 * same place.
 */
#include "zvmasklib/mattinglaplacian.h"

#include <algorithm>
#include <cstddef>
#include <memory>

namespace zvmatting {

namespace {

// Offsets (dy, dx) of the neighbours after a pixel in raster order that can
// share a 3x3 window with it: its upper stencil without the diagonal.
constexpr int kUpper = 12;
// Read in pairs with the next array, the offsets run in raster order. The fill loop depends on
// this to get ascending column numbers within a row.
constexpr int kUpperDy[kUpper] = {0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2};
constexpr int kUpperDx[kUpper] = {1, 2, -2, -1, 0, 1, 2, -2, -1, 0, 1, 2};

// Bit (wy + 1) * 3 + (wx + 1) stands for the window centred at p + (wy, wx).
// kShared[k] holds the windows around p that also contain p + upper offset k.
struct SharedWindows {
    // Example: for offset (0, 2) only windows with wx = 1 reach both pixels, so bits 2, 5 and 8
    // are set and the mask is 292. For offset (2, 2) only the window at (1, 1) does, which leaves
    // bit 8.
    unsigned mask[kUpper];
    constexpr SharedWindows() : mask{} {
        for (int k = 0; k < kUpper; ++k) {
            unsigned m = 0;
            for (int wy = -1; wy <= 1; ++wy)
                for (int wx = -1; wx <= 1; ++wx) {
                    // The offset pixel as seen from the window's centre; it lies in the window
                    // when both coordinates are within -1..1. p itself always does, because wy and
                    // wx have that range.
                    const int ry = wy - kUpperDy[k], rx = wx - kUpperDx[k];
                    if (ry >= -1 && ry <= 1 && rx >= -1 && rx <= 1) m |= 1u << ((wy + 1) * 3 + (wx + 1));
                }
            mask[k] = m;
        }
    }
};
constexpr SharedWindows kShared;

// Bytes mapped to 0..1 by table, so 0 gives 0.0, 51 gives 0.2 and 255 gives exactly 1.0.
struct ByteLut {
    double v[256];
    ByteLut() {
        for (int i = 0; i < 256; ++i) v[i] = i / 255.0;
    }
};
const ByteLut kUnit;

// Below these sizes a parallel region costs more than it saves: waking a
// team for a small tile is slower than the work itself on a busy machine.
constexpr long long kParallelPixels = 2000000;
constexpr long long kParallelWindows = 50000;

inline bool windowTakesPart(const uint8_t* windowMap, int windowStep, int w, int h, int cy, int cx) {
    // The range tests come first so that the map is never read outside the region. They also drop
    // centres on the frame, whose 3x3 window would stick out of it; code that walks a
    // participating window therefore needs no bounds checks.
    return cy >= 1 && cy <= h - 2 && cx >= 1 && cx <= w - 2 && windowMap[(size_t)cy * windowStep + cx] == 0;
}

// Participating windows among the nine centred around (y, x).
inline unsigned windowsAround(const uint8_t* windowMap, int windowStep, int w, int h, int y, int x) {
    unsigned m = 0;
    for (int wy = -1; wy <= 1; ++wy)
        for (int wx = -1; wx <= 1; ++wx)
            if (windowTakesPart(windowMap, windowStep, w, h, y + wy, x + wx)) m |= 1u << ((wy + 1) * 3 + (wx + 1));
    return m;
}

// The colour planes read as values in 0..1.
struct ColourPlanes {
    const PlaneSet& planes;
    double at(int c, int y, int x) const { return kUnit.v[planes.plane[c][(size_t)y * planes.step + x]]; }
};

// Mean colour and inverse regularised covariance of the window centred at
// (cy, cx).
void windowStatistics(const ColourPlanes& col, int cy, int cx, double epsilon, double* mean, double* inv) {
    // One pass gathers the sums and the six distinct products (rr, rg, rb, gg, gb, bb); the
    // covariance is then the mean product minus the product of the means.
    double sum[3] = {0, 0, 0};
    double sq[6] = {0, 0, 0, 0, 0, 0};
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const double r = col.at(0, cy + dy, cx + dx), g = col.at(1, cy + dy, cx + dx),
                         b = col.at(2, cy + dy, cx + dx);
            sum[0] += r;
            sum[1] += g;
            sum[2] += b;
            sq[0] += r * r;
            sq[1] += r * g;
            sq[2] += r * b;
            sq[3] += g * g;
            sq[4] += g * b;
            sq[5] += b * b;
        }
    const double m0 = sum[0] / 9, m1 = sum[1] / 9, m2 = sum[2] / 9;
    // Added to the diagonal only. In a window of one flat colour the covariance is zero and the
    // matrix is just this value times the identity, so epsilon must be above 0 for the inverse to
    // exist.
    const double e = epsilon / 9;
    const double a = sq[0] / 9 - m0 * m0 + e, b = sq[1] / 9 - m0 * m1, cc = sq[2] / 9 - m0 * m2;
    const double d = sq[3] / 9 - m1 * m1 + e, f = sq[4] / 9 - m1 * m2;
    const double g = sq[5] / 9 - m2 * m2 + e;
    // Symmetric 3x3 inverse by cofactors.
    const double c00 = d * g - f * f, c01 = cc * f - b * g, c02 = b * f - cc * d;
    const double c11 = a * g - cc * cc, c12 = b * cc - a * f, c22 = a * d - b * b;
    const double det = a * c00 + b * c01 + cc * c02;
    const double s = 1.0 / det;
    mean[0] = m0;
    mean[1] = m1;
    mean[2] = m2;
    // Upper triangle by rows: 00, 01, 02, 11, 12, 22. The row fill indexes these six values in the
    // same order.
    inv[0] = c00 * s;
    inv[1] = c01 * s;
    inv[2] = c02 * s;
    inv[3] = c11 * s;
    inv[4] = c12 * s;
    inv[5] = c22 * s;
}

}  // namespace

// Takes the minimum in two passes, first along rows into a packed buffer and then down columns,
// which equals the full 3x3 minimum. Example: the row 5 0 7 9 becomes 0 0 0 7 after the first
// pass.
void erode3x3Replicate(const uint8_t* src, int srcStep, uint8_t* dst, int dstStep, int w, int h) {
    if (w <= 0 || h <= 0) return;
    std::vector<uint8_t> rowMin((size_t)w * h);
    const bool parallel = (long long)w * h >= kParallelPixels;
#pragma omp parallel for schedule(static) if (parallel)
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src + (size_t)y * srcStep;
        uint8_t* o = rowMin.data() + (size_t)y * w;
        // A single column has no s[1] to read, so it is copied as it is.
        if (w == 1) {
            o[0] = s[0];
            continue;
        }
        o[0] = std::min(s[0], s[1]);
        for (int x = 1; x < w - 1; ++x) o[x] = std::min(std::min(s[x - 1], s[x]), s[x + 1]);
        o[w - 1] = std::min(s[w - 2], s[w - 1]);
    }
#pragma omp parallel for schedule(static) if (parallel)
    for (int y = 0; y < h; ++y) {
        // Clamping the row number replicates the top and bottom edges. Reading neighbouring rows
        // is possible because the first parallel loop has finished completely before this one
        // starts.
        const uint8_t* a = rowMin.data() + (size_t)std::max(y - 1, 0) * w;
        const uint8_t* b = rowMin.data() + (size_t)y * w;
        const uint8_t* c = rowMin.data() + (size_t)std::min(y + 1, h - 1) * w;
        uint8_t* o = dst + (size_t)y * dstStep;
        for (int x = 0; x < w; ++x) o[x] = std::min(std::min(a[x], b[x]), c[x]);
    }
}

long long countMattingWindows(const uint8_t* windowMap, int windowStep, int w, int h) {
    // Without an interior pixel no window fits, and the caller gets 0.
    if (w < 3 || h < 3) return 0;
    long long count = 0;
#pragma omp parallel for schedule(static) reduction(+ : count) if ((long long)w * h >= kParallelPixels)
    for (int y = 1; y < h - 1; ++y) {
        const uint8_t* row = windowMap + (size_t)y * windowStep;
        long long c = 0;
        for (int x = 1; x < w - 1; ++x) c += row[x] == 0;
        count += c;
    }
    return count;
}

// Counts first, then fills arrays of the exact size. It relies on varMap being windowMap eroded
// once more: then every pixel of a participating window is a variable and has a number in
// varIndex.
long long buildMattingSystem(const PlaneSet& planes, int w, int h,
                             const uint8_t* windowMap, int windowStep,
                             const uint8_t* varMap, int varStep,
                             const uint8_t* weights, int weightStep,
                             const uint8_t* targets, int targetStep,
                             double epsilon, std::vector<int>& varIndex,
                             MattingSystem& out) {
    // Reset before the early return, so a region without windows leaves an empty system and not
    // the previous one; varIndex is not touched in that case.
    out = MattingSystem();
    const long long windows = countMattingWindows(windowMap, windowStep, w, h);
    if (windows == 0) return 0;
    const size_t N = (size_t)w * h;
    const bool parallelPixels = (long long)N >= kParallelPixels;
    const bool parallelWindows = windows >= kParallelWindows;

    // Variables and stored entries per row, then their starts.
    const std::size_t rowSlots = static_cast<std::size_t>(h) + 1;
    // Counts go in at y + 1, so after the running sum element y holds the total of all rows before
    // y, which is where row y starts, and element h holds the grand total.
    std::vector<long long> rowVars(rowSlots, 0), rowEntries(rowSlots, 0);
#pragma omp parallel for schedule(dynamic, 8) if (parallelWindows || parallelPixels)
    for (int y = 0; y < h; ++y) {
        const uint8_t* vrow = varMap + (size_t)y * varStep;
        long long nv = 0, ne = 0;
        for (int x = 0; x < w; ++x) {
            if (vrow[x] != 0) continue;
            ++nv;
            // One entry for the diagonal, then one for each later neighbour that shares at least
            // one participating window with this pixel. The fill loop repeats the same test, so it
            // writes exactly as many entries as are counted here.
            ++ne;
            const unsigned around = windowsAround(windowMap, windowStep, w, h, y, x);
            for (int k = 0; k < kUpper; ++k) ne += (around & kShared.mask[k]) != 0;
        }
        rowVars[y + 1] = nv;
        rowEntries[y + 1] = ne;
    }
    for (int y = 0; y < h; ++y) {
        rowVars[y + 1] += rowVars[y];
        rowEntries[y + 1] += rowEntries[y];
    }
    const long long n = rowVars[h], nnz = rowEntries[h];
    // The output uses int with one-based positions; this limit keeps nnz + 1 representable. Beyond
    // it the int 130 is thrown before varIndex or the output arrays are sized.
    if (n > 0x7fffff00LL || nnz > 0x7fffff00LL) throw 130;

    // Variable numbers in raster order; other entries are -1.
    varIndex.resize(N);
#pragma omp parallel for schedule(static) if (parallelPixels)
    for (int y = 0; y < h; ++y) {
        const uint8_t* vrow = varMap + (size_t)y * varStep;
        // Starting from the row's prefix sum gives each thread the same numbers a single raster
        // scan would.
        int k = (int)rowVars[y];
        int* vi = varIndex.data() + (size_t)y * w;
        for (int x = 0; x < w; ++x)
            vi[x] = vrow[x] == 0 ? k++ : -1;
    }

    // Window statistics (mean colour, inverse covariance), stored under the
    // variable number of the window's centre: every centre is a variable.
    const ColourPlanes col{planes};
    // Nine doubles per variable: three for the mean, six for the inverse. The array starts
    // uninitialised and only slots of participating centres are filled, so it may be read only for
    // windows that take part.
    std::unique_ptr<double[]> stats(new double[9 * (size_t)std::max<long long>(n, 1)]);
#pragma omp parallel for schedule(dynamic, 8) if (parallelWindows)
    for (int y = 1; y < h - 1; ++y) {
        const uint8_t* row = windowMap + (size_t)y * windowStep;
        const int* vi = varIndex.data() + (size_t)y * w;
        for (int x = 1; x < w - 1; ++x)
            if (row[x] == 0) {
                double* st = &stats[9 * (size_t)vi[x]];
                windowStatistics(col, y, x, epsilon, st, st + 3);
            }
    }

    out.n = (int)n;
    out.rowStart.resize(n + 1);
    out.cols.resize(nnz);
    out.values.resize(nnz);
    out.rhs.resize(n);

#pragma omp parallel for schedule(dynamic, 4) if (parallelWindows)
    for (int y = 0; y < h; ++y) {
        const uint8_t* vrow = varMap + (size_t)y * varStep;
        const uint8_t* crow = weights + (size_t)y * weightStep;
        const uint8_t* trow = targets + (size_t)y * targetStep;
        // Zero-based start of this image row's entries; it advances through the row's variables,
        // so the result does not depend on which thread takes the row.
        long long pos = rowEntries[y];
        for (int x = 0; x < w; ++x) {
            if (vrow[x] != 0) continue;
            const size_t p = (size_t)y * w + x;
            const int var = varIndex[p];
            const unsigned around = windowsAround(windowMap, windowStep, w, h, y, x);
            // acc[(oy + 2) * 5 + (ox + 2)]: summed affinity between p and p + (oy, ox).
            double acc[25] = {};
            // The 5 x 5 colours around p (only those inside the region are read).
            double nb[3][25];
            // Offsets are tested against the room on each side, so no
            // position past the last row or column is formed.
            for (int oy = -2; oy <= 2; ++oy) {
                // Example: at y = 0 only oy = 0..2 pass. Skipped cells of nb stay uninitialised
                // but are never used, since a participating window lies wholly inside the region.
                if (oy < -y || oy >= h - y) continue;
                const int yy = y + oy;
                for (int ox = -2; ox <= 2; ++ox) {
                    if (ox < -x || ox >= w - x) continue;
                    const int xx = x + ox;
                    for (int c = 0; c < 3; ++c) nb[c][(oy + 2) * 5 + ox + 2] = col.at(c, yy, xx);
                }
            }
            // Index 12 is the centre of the 5x5 block, the pixel p itself.
            const double p0 = nb[0][12], p1 = nb[1][12], p2 = nb[2][12];
            for (int wy = -1; wy <= 1; ++wy)
                for (int wx = -1; wx <= 1; ++wx) {
                    if (!(around & (1u << ((wy + 1) * 3 + (wx + 1))))) continue;
                    const size_t c = p + (std::ptrdiff_t)wy * w + wx;
                    const double* m = &stats[9 * (size_t)varIndex[c]];
                    const double* s = m + 3;
                    // u is the inverse covariance times p's deviation from the window mean. It is
                    // the same for all nine pixels of the window, so each of them then costs only
                    // a dot product.
                    const double v0 = p0 - m[0], v1 = p1 - m[1], v2 = p2 - m[2];
                    const double u0 = s[0] * v0 + s[1] * v1 + s[2] * v2;
                    const double u1 = s[1] * v0 + s[3] * v1 + s[4] * v2;
                    const double u2 = s[2] * v0 + s[4] * v1 + s[5] * v2;
                    for (int qy = -1; qy <= 1; ++qy) {
                        // Index of the window's leftmost pixel in this row. Example: wy = 1, wx =
                        // -1, qy = 0 gives 15, and cells 15 to 17 are the offsets (1, -2), (1, -1)
                        // and (1, 0).
                        const int base = (wy + qy + 2) * 5 + (wx + 1);
                        double* a = acc + base;
                        for (int qx = 0; qx < 3; ++qx) {
                            const int k = base + qx;
                            const double d = 1.0 + u0 * (nb[0][k] - m[0]) + u1 * (nb[1][k] - m[1]) +
                                             u2 * (nb[2][k] - m[2]);
                            // Overlapping windows add up in the same cell. In a flat-coloured
                            // window d is 1, so each pixel receives 1/9.
                            a[qx] += d * (1.0 / 9.0);
                        }
                    }
                }
            // Laplacian row: degree minus self affinity on the diagonal, which
            // equals the summed affinity to every other pixel.
            double offSum = 0;
            // Within a window the deviations from the mean cancel, so its nine affinities add up
            // to 1. A pixel in a single flat window therefore gets 8/9 here.
            for (int k = 0; k < 25; ++k)
                if (k != 12) offSum += acc[k];
            // The weight enters as the raw byte while the target is scaled to 0..1: weight 100 and
            // target 51 give a right-hand side of 20. With weight 0 the right-hand side is 0 and
            // only the affinities tie the pixel to its neighbours.
            const double cw = crow[x];
            out.rhs[var] = cw * trow[x] / 255.0;
            out.rowStart[var] = (int)pos + 1;
            out.cols[pos] = var + 1;
            out.values[pos] = cw + offSum;
            ++pos;
            // Only neighbours after p are stored; the mirrored entry is implied by symmetry. Since
            // variables are numbered in raster order, the columns ascend after the diagonal.
            for (int k = 0; k < kUpper; ++k) {
                if (!(around & kShared.mask[k])) continue;
                const size_t q = p + (std::ptrdiff_t)kUpperDy[k] * w + kUpperDx[k];
                out.cols[pos] = varIndex[q] + 1;
                out.values[pos] = -acc[(kUpperDy[k] + 2) * 5 + (kUpperDx[k] + 2)];
                ++pos;
            }
        }
    }
    // Closing entry, one past the last stored value, so the length of each row, including the
    // last, is the difference of two neighbouring starts.
    out.rowStart[n] = (int)nnz + 1;
    return windows;
}

}  // namespace zvmatting
