// Bilateral grid filters on a 12-megapixel float plane (4000 x 3000): the
// single-plane grid with the image as its own guide, the multi-plane grid
// with three planes and one guide, and the float base/detail split.
#include <omp.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "benchkit.h"
#include "zvenhlib/BilateralFilter.h"
#include "zvenhlib/BilateralFilterCn.h"
#include "zvenhlib/cblf32f.h"
#include "zvutils/zvimg.h"

namespace {

constexpr int kWidth = 4000;
constexpr int kHeight = 3000;
// An odd number of runs, so the median is one actual run and not a mean of two.
constexpr int kRuns = 7;

// A photo-like plane: smooth shading, a few hard edges and fine noise.
void makePlane(GIMG<float>& p, unsigned seed)
{
    // One generator feeds the pixels in scan order, so the plane depends on the seed alone. The
    // loop has to stay serial for that.
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (int y = 0; y < p.height; ++y) {
        float* r = p.row(y);
        for (int x = 0; x < p.width; ++x) {
            float v = 0.3f + 0.2f * std::sin(x * 0.003f) * std::cos(y * 0.004f);
            // Tiles of 500 x 400 are raised along diagonals, one in three: tile column 0 of the
            // top row is raised, 1 and 2 are not, 3 is again. Before noise the values lie between
            // 0.1 and 0.85.
            if ((x / 500 + y / 400) % 3 == 0)
                v += 0.35f;
            // Keeps the samples inside 0..1, the range the grids are set up with below.
            r[x] = std::fmin(1.0f, std::fmax(0.0f, v + noise(rng)));
        }
    }
}

// Copies row by row using the source's size, so the two planes may differ in stride, but the
// target must be at least as large.
void copyPlane(const GIMG<float>& from, GIMG<float>& to)
{
    for (int y = 0; y < from.height; ++y)
        std::copy_n(from.row(y), from.width, to.row(y));
}

}  // namespace

int main()
{
    std::printf("bilateral filters, %d x %d float plane, %d threads, median of %d runs\n", kWidth, kHeight,
                omp_get_max_threads(), kRuns);
    // The source stays untouched, while work is overwritten by the filters and restored from it.
    GIMG<float> source(kWidth, kHeight), work(kWidth, kHeight);
    makePlane(source, 1);

    // A middle, a fine and a coarse setting. A range of 1 divided by the steps gives roughly 20,
    // 50 and 10 levels; the exact grid size is printed from the grid itself.
    const struct {
        int spatialStep;
        float rangeStep;
    } settings[] = {{16, 0.05f}, {8, 0.02f}, {32, 0.1f}};
    for (const auto& s : settings) {
        CBilateralGrid grid;
        grid.setup(kWidth, kHeight, s.spatialStep, 0, 0.0f, 1.0f, s.rangeStep);
        // The filter reads and writes the same plane, hence the copy before a run. The grid is set
        // up once outside the measurement, so its cost is not in the figure.
        const double ms = benchkit::medianMs(
            kRuns, [&] { copyPlane(source, work); }, [&] { grid.filter(&work, &work, 0.0f); });
        std::printf("CBilateralGrid  step %3d range %.3f (grid %d x %d x %d): %7.1f ms\n", s.spatialStep,
                    s.rangeStep, grid.cellsX(), grid.cellsY(), grid.rangeBins(), ms);
    }

    // Three planes smoothed with one separate guide.
    GIMG<float> sourceB(kWidth, kHeight), sourceC(kWidth, kHeight), guide(kWidth, kHeight);
    GIMG<float> workB(kWidth, kHeight), workC(kWidth, kHeight);
    // The seeds change the noise and nothing else, so shading and edges coincide in all four
    // planes and the guide's edges line up with those of the planes it steers.
    makePlane(sourceB, 2);
    makePlane(sourceC, 3);
    makePlane(guide, 4);
    {
        CBilateralGridCn grid;
        grid.setup(3, kWidth, kHeight, 16, 0.0f, 1.0f, 0.05f);
        IMG<float, 1>* planes[3] = {&work, &workB, &workC};
        // All three planes are filtered in place and so all three are restored; the guide is made
        // once.
        const double ms = benchkit::medianMs(
            kRuns,
            [&] {
                copyPlane(source, work);
                copyPlane(sourceB, workB);
                copyPlane(sourceC, workC);
            },
            [&] { grid.filter(planes, &guide); });
        std::printf("CBilateralGridCn 3 planes, step 16 range 0.050 (grid %d x %d x %d): %7.1f ms\n", grid.cellsX(),
                    grid.cellsY(), grid.rangeBins(), ms);
    }

    // Base/detail split: pre-smoothing, grid set-up and filter, all per call.
    for (float strength : {0.0f, 0.1f, 1.0f}) {
        CBLF32f split;
        // The split receives work through a writable pointer, so it is refilled to give the runs
        // equal input.
        const double ms = benchkit::medianMs(
            kRuns, [&] { copyPlane(source, work); }, [&] { split.proc(&work, &workB, strength); });
        std::printf("CBLF32f strength %.1f (range step %.4f, spatial step %d): %7.1f ms\n", strength,
                    CBLF32f::rangeStepFor(strength), CBLF32f::spatialStepFor(strength), ms);
    }
    return 0;
}
