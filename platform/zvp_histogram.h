#pragma once
// Histograms of 16-bit signed rasters over arbitrary ascending bin edges.
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

// bins[k] = number of samples v with edges[k] <= v < edges[k + 1], for
// k < nEdges - 1; samples outside [edges[0], edges[nEdges - 1]) are not
// counted. edges must ascend strictly. Rows are counted in parallel. Fewer
// than two edges write no bin; an empty size clears the bins.
void histogramRange16s(const short* src, int step, Size size, const int* edges, int nEdges, std::int64_t* bins);

}  // namespace zvp
