/*
 * Counts samples through a table that maps every 16-bit value to its bin, so the pixel loop needs
 * one lookup instead of an edge search. Threads count into separate slices of one array, which are
 * added into the caller's bins after the parallel region.
 */
#include "platform/zvp_histogram.h"

#include <omp.h>

#include <cstddef>
#include <vector>

namespace zvp {

void histogramRange16s(const short* src, int step, Size size, const int* edges, int nEdges, std::int64_t* bins)
{
    // Fewer than two edges make no bin (nEdges - 1 overflowed at INT_MIN).
    const int nBins = nEdges > 1 ? nEdges - 1 : 0;
    for (int k = 0; k < nBins; ++k) bins[k] = 0;
    if (nBins < 1 || size.width < 1 || size.height < 1) return;
    // Bin of every possible sample; -1 for samples outside the edges.
    std::vector<int> binOf(65536, -1);
    // Edges may lie beyond the sample range, so the values walked are clamped to it: edges -40000,
    // 0, 10 send -32768..-1 to bin 0 and 0..9 to bin 1.
    for (int k = 0; k < nBins; ++k)
        for (int v = edges[k] < -32768 ? -32768 : edges[k]; v < edges[k + 1] && v <= 32767; ++v)
            binOf[static_cast<std::size_t>(v + 32768)] = k;
    const int threads = omp_get_max_threads();
    std::vector<std::int64_t> partial(static_cast<std::size_t>(threads) * nBins, 0);
#pragma omp parallel num_threads(threads)
    {
        // num_threads caps the team at the number of slices allocated, so this index stays inside
        // partial.
        std::int64_t* mine = &partial[static_cast<std::size_t>(omp_get_thread_num()) * nBins];
#pragma omp for schedule(static)
        for (int y = 0; y < size.height; ++y) {
            const short* r = reinterpret_cast<const short*>(reinterpret_cast<const char*>(src) +
                                                            static_cast<std::ptrdiff_t>(y) * step);
            for (int x = 0; x < size.width; ++x) {
                const int b = binOf[static_cast<std::size_t>(r[x] + 32768)];
                if (b >= 0) ++mine[b];
            }
        }
    }
    for (int t = 0; t < threads; ++t)
        for (int k = 0; k < nBins; ++k) bins[k] += partial[static_cast<std::size_t>(t) * nBins + k];
}

}  // namespace zvp
