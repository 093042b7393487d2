#pragma once
// The 2x adapters' benchmark grid: one tile per OpenMP thread, each at least
// 64 x 64. Every tile carries a margin of 38 pixels, so fewer, larger tiles
// waste less than the stage's fixed grid.
#include <omp.h>

namespace zvbench {

struct ThreadTiles {
    int cols = 1, rows = 1;
    int width = 0, height = 0;  // nominal tile size; the last ones are clipped
    int count() const { return cols * rows; }
    int x(int t) const { return (t % cols) * width; }
    int y(int t) const { return (t / cols) * height; }
};

inline ThreadTiles threadTiles(int W, int H)
{
    const int threads = omp_get_max_threads();
    ThreadTiles g;
    while (g.cols * g.rows < threads && (W / (g.cols + 1) >= 64 || H / (g.rows + 1) >= 64)) {
        if (W / (g.cols + 1) >= H / (g.rows + 1) && W / (g.cols + 1) >= 64)
            ++g.cols;
        else
            ++g.rows;
    }
    g.width = (W + g.cols - 1) / g.cols;
    g.height = (H + g.rows - 1) / g.rows;
    return g;
}

}  // namespace zvbench
