// Times the sparse direct solver and the conjugate gradient on synthetic
// matting-like systems: a grid graph Laplacian (5-point, 9-point, or the
// 25-point stencil of 3x3 matting windows) with random positive weights and a
// strong constraint on a scattered 5% of the pixels; one case without any
// constraint shows the route a singular matrix takes.
//
//   bench_sparse [max_variables]     (default 740000)
//
// Prints per phase wall times, the factor's size and the peak resident memory
// of each case.
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/zvp_sparse_direct.h"
#include "zvutils/zvsparse.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Deterministic hash to (0, 1].
double unit(std::uint64_t k)
{
    // The shifts and multiplications spread nearby keys over all 64 bits, so neighbouring pixels
    // get unrelated values.
    k ^= k >> 33;
    k *= 0xff51afd7ed558ccdULL;
    k ^= k >> 33;
    k *= 0xc4ceb9fe1a85ec53ULL;
    k ^= k >> 33;
    // The shift leaves 53 bits, as many as a double holds exactly. Adding 1 before dividing by
    // 2^53 maps 0 to 2^-53 and the largest value to 1, so the result is never zero.
    return (static_cast<double>(k >> 11) + 1.0) / 9007199254740992.0;
}

// A symmetric matrix as compressed rows of its upper triangle, with indices counted from 1. Row i
// occupies ia[i] - 1 up to ia[i + 1] - 2 in ja and a, its diagonal entry first; b is the
// right-hand side.
struct System {
    int n = 0;
    std::vector<int> ia, ja;
    std::vector<double> a, b;
};

// stencil 5, 9 or 25 points (25: neighbours sharing a 3x3 window).
System makeSystem(int w, int h, int stencil, double knownFraction = 0.05)
{
    std::vector<std::pair<int, int>> after;   // neighbour offsets after a pixel in raster order
    if (stencil == 5) {
        after = {{1, 0}, {0, 1}};
    } else {
        // Only half of the neighbours is listed, since the other half follows from symmetry.
        // Radius 2 gives 2 offsets in the pixel's own row and 5 in each of the two rows below, 12
        // in all; mirrored and with the diagonal that makes 25 points. Radius 1 gives 4, hence 9
        // points.
        const int r = stencil == 9 ? 1 : 2;
        for (int dy = 0; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (dy > 0 || dx > 0)
                    after.push_back({dx, dy});
    }
    System s;
    s.n = w * h;
    std::vector<double> degree(s.n, 0.0);
    s.ia.reserve(s.n + 1);
    // An upper bound: pixels at the border have fewer neighbours, so fewer entries are filled.
    s.ja.reserve(static_cast<size_t>(s.n) * (after.size() + 1));
    s.a.reserve(s.ja.capacity());
    s.ia.push_back(1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            s.ja.push_back(i + 1);
            // Holds the diagonal's place at the start of the row; its value is filled in once the
            // degrees are summed.
            s.a.push_back(0.0);
            for (auto [dx, dy] : after) {
                const int xx = x + dx, yy = y + dy;
                // No test for yy < 0 is needed, because no offset points upwards.
                if (xx < 0 || xx >= w || yy >= h)
                    continue;
                const int j = yy * w + xx;
                const double weight = unit(static_cast<std::uint64_t>(i) * 131 + j);
                s.ja.push_back(j + 1);
                s.a.push_back(-weight);
                // Each edge is stored once but counts for both of its pixels, so the weight goes
                // into both degrees.
                degree[i] += weight;
                degree[j] += weight;
            }
            s.ia.push_back(static_cast<int>(s.ja.size()) + 1);
        }
    s.b.assign(s.n, 0.0);
    for (int i = 0; i < s.n; ++i) {
        // unit never returns 0, so a fraction of 0.0 selects no pixel at all. Every row of the
        // full matrix then sums to zero, constant vectors are mapped to zero, and the system is
        // singular.
        const bool known = unit(0x9e3779b97f4a7c15ULL + i) < knownFraction;
        const double c = known ? 100.0 : 0.0;
        s.a[s.ia[i] - 1] = degree[i] + c;
        // A constrained pixel gets c on the diagonal and c * target on the right, which pulls its
        // solution towards 1 or 0 with weight 100. The other pixels have a zero right-hand side.
        s.b[i] = known ? c * (unit(i) < 0.5 ? 1.0 : 0.0) : 0.0;
    }
    return s;
}

void resetPeakMemory()
{
    // On Linux, writing 5 here resets the peak resident size to the current one, so each case
    // reports its own peak.
    std::ofstream("/proc/self/clear_refs") << "5";
}

// VmHWM is given in KiB, hence the division by 1024. Returns 0 where the entry cannot be read.
double peakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atof(line.c_str() + 6) / 1024.0;
    return 0.0;
}

const char* kindName(zvp::SparseFactorKind k)
{
    switch (k) {
    case zvp::SparseFactorKind::Cholesky: return "cholesky";
    case zvp::SparseFactorKind::ShiftedCholesky: return "shifted";
    case zvp::SparseFactorKind::PivotedLu: return "pivoted lu";
    default: return "none";
    }
}

void runDirect(int w, int h, int stencil, double knownFraction = 0.05)
{
    System s = makeSystem(w, h, stencil, knownFraction);
    // The matrix is already built at this point, so the baseline includes it and the printed
    // difference is the memory added by the solver and the solution vector.
    resetPeakMemory();
    const double baseMiB = peakMemoryMiB();
    // With indices from 1, the last entry of ia is one past the stored count. The count covers the
    // upper triangle only, not both halves.
    const std::int64_t nnz = s.ia[s.n] - 1;

    zvp::SparseCholesky solver;
    auto t0 = Clock::now();
    zvp::SparseStatus st = solver.analyse(s.n, s.ia.data(), s.ja.data());
    const double tAnalyse = seconds(t0);
    if (st != zvp::SparseStatus::Ok) {
        std::printf("%-8d %2d-pt  analysis failed\n", s.n, stencil);
        return;
    }
    t0 = Clock::now();
    // A factorisation that does not succeed within the limit is reported with the estimate beside
    // the limit, and the bench goes on to the next case.
    st = solver.factorise(s.a.data(), true, sparseFactorMemoryLimit());
    const double tFactor = seconds(t0);
    if (st != zvp::SparseStatus::Ok) {
        std::printf("%-8d %2d-pt  factorisation refused or failed (estimate %.0f MiB, limit %.0f MiB)\n", s.n,
                    stencil, solver.factorBytes() / 1048576.0, sparseFactorMemoryLimit() / 1048576.0);
        return;
    }
    // solve takes a single array for input and output, so it works on a copy of the right-hand
    // side.
    std::vector<double> x = s.b;
    t0 = Clock::now();
    st = solver.solve(x.data(), 1);
    const double tSolve = seconds(t0);
    std::printf("%-8d %2d-pt  nnz(A) %9lld  est %7.0f MiB  analyse %6.2f s  factor %6.2f s  "
                "solve %5.2f s  %-8s  peak +%.0f MiB\n",
                s.n, stencil, static_cast<long long>(nnz),
                solver.factorBytes() / 1048576.0, tAnalyse, tFactor, tSolve, kindName(solver.factorKind()),
                peakMemoryMiB() - baseMiB);
    std::fflush(stdout);
}

void runIterative(int w, int h, int stencil)
{
    System s = makeSystem(w, h, stencil);
    // x starts at zero; tmp is the work space of the conjugate gradient, four vectors of length n.
    std::vector<double> x(s.n, 0.0), tmp(4 * static_cast<size_t>(s.n));
    const int maxIter = s.n < 500 ? s.n : 500;
    auto t0 = Clock::now();
    const int it1 = solveIterativeRci(s.n, s.a.data(), s.ia.data(), s.ja.data(), s.b.data(), x.data(), 1e-3,
                                      tmp.data(), maxIter);
    // x is passed on as the first call left it, not reset to zero. The two step counts are
    // therefore printed apart, while the time covers both calls.
    const int it2 = solveIterativeRci(s.n, s.a.data(), s.ia.data(), s.ja.data(), s.b.data(), x.data(), 1e-5,
                                      tmp.data(), maxIter);
    std::printf("%-8d %2d-pt  conjugate gradient 1e-3 then 1e-5: %d + %d iterations  %.2f s\n", s.n, stencil, it1,
                it2, seconds(t0));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    const long maxVariables = argc > 1 ? std::atol(argv[1]) : 740000;
    std::printf("threads %d, factor memory limit %.0f MiB\n", omp_get_max_threads(),
                sparseFactorMemoryLimit() / 1048576.0);
    // These grids have 102400, 300000 and 740000 variables. The default limit equals the largest,
    // and the comparison is <=, so all three run; an argument of 300000 drops the last one.
    const int sides[][2] = {{320, 320}, {600, 500}, {1000, 740}};
    for (int stencil : {5, 9, 25})
        for (auto& side : sides)
            if (static_cast<long>(side[0]) * side[1] <= maxVariables)
                runDirect(side[0], side[1], stencil);
    // No constraint at all: singular in exact arithmetic; the route taken is printed.
    std::printf("unconstrained (singular) system:\n");
    // Runs whatever limit was given, as it is not compared with maxVariables.
    runDirect(600, 500, 25, 0.0);
    for (auto& side : sides)
        if (static_cast<long>(side[0]) * side[1] <= maxVariables)
            runIterative(side[0], side[1], 25);
    return 0;
}
