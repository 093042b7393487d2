#include "zvmasklib/mattingsolver.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>

#include "zvmasklib/mattinglaplacian.h"
#include "zvutils/zvimg.h"
#include "zvutils/zvlibutils.h"
#include "zvutils/zvsparse.h"

namespace {

double secondsSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Runs fn on the calling thread inside an active two-thread parallel region,
// so that parallel regions opened inside it (the sparse factorisation opens
// one per supernode) run serially instead of forking a team each time, which
// costs far more than it saves when the machine is busy. Whatever fn throws
// is rethrown after the region.
template <class Fn>
void runWithNestedRegionsSerial(Fn&& fn)
{
    std::exception_ptr failure;
#pragma omp parallel num_threads(2)
    {
#pragma omp master
        {
            try {
                fn();
            } catch (...) {
                failure = std::current_exception();
            }
        }
    }
    if (failure)
        std::rethrow_exception(failure);
}

// Solves the assembled system in double precision; the solution comes back
// in `solution`. A nonzero wrapper result r (1: out of memory) is thrown as
// r + 124.
void solveAssembled(zvmatting::MattingSystem& sys, std::vector<float>& solution)
{
    const int n = sys.n;
    std::vector<double> scratch((size_t)n + 8);
    progressKick();
    int r = 0;
    runWithNestedRegionsSerial([&] {
        r = solveSparsePardiso(n, sys.values.data(), sys.rowStart.data(), sys.cols.data(), sys.rhs.data(),
                               scratch.data(), 1, -2);
    });
    if (r != 0)
        throw r + 124;
    for (int i = 0; i < n; ++i)
        solution[i] = (float)sys.rhs[i];
}

} // namespace

MattingTimings& mattingTimings()
{
    static MattingTimings timings;
    return timings;
}

int MattingSolver::solveRegion(unsigned char* const planes[3], int planeStep, int w, int h,
                               const unsigned char* constraint, int constraintStep,
                               unsigned char* alpha, int alphaStep)
{
    if (w < 3 || h < 3)
        return kNothingSolved;
    const auto t0 = std::chrono::steady_clock::now();

    // Window map: the constraint map eroded once (a window takes part when
    // its centre is 0, i.e. it holds an unknown pixel). Variable map: eroded
    // twice (every pixel within two of an unknown pixel).
    GIMG<unsigned char> windowMap(w, h);
    GIMG<unsigned char> varMap(w, h);
    zvmatting::erode3x3Replicate(constraint, constraintStep, windowMap.roi, windowMap.step, w, h);
    if (zvmatting::countMattingWindows(windowMap.roi, windowMap.step, w, h) == 0)
        return kNothingSolved;
    zvmatting::erode3x3Replicate(windowMap.roi, windowMap.step, varMap.roi, varMap.step, w, h);

    zvmatting::MattingSystem sys;
    try {
        const zvmatting::PlaneSet ps{{planes[0], planes[1], planes[2]}, planeStep};
        zvmatting::buildMattingSystem(ps, w, h, windowMap.roi, windowMap.step, varMap.roi, varMap.step,
                                      constraint, constraintStep, alpha, alphaStep, epsilon, varIndex, sys);
        progressKick();
        varWeights.resize((size_t)sys.n);
        varTargets.resize((size_t)sys.n);
        for (int y = 0; y < h; ++y) {
            const int* vi = varIndex.data() + (size_t)y * w;
            const unsigned char* c = constraint + (size_t)y * constraintStep;
            const unsigned char* a = alpha + (size_t)y * alphaStep;
            for (int x = 0; x < w; ++x)
                if (vi[x] >= 0) {
                    varWeights[vi[x]] = c[x];
                    varTargets[vi[x]] = a[x];
                }
        }
        progressKick();
        solution.assign((size_t)sys.n + 8, 0.0f);
    } catch (const std::bad_alloc&) {
        sys = zvmatting::MattingSystem();
        releaseArrays();
        throw zvcode::kSolverArrays;
    }
    lastVariables_ = sys.n;
    MattingTimings& timing = mattingTimings();
    const double laplacianSeconds = secondsSince(t0);
    // Tiles may solve concurrently.
#pragma omp critical(zv_matting_timings)
    {
        timing.laplacian += laplacianSeconds;
        timing.variables += sys.n;
        timing.maxVariables = std::max<long long>(timing.maxVariables, sys.n);
        ++timing.solves;
    }
    progressKick();

    const auto t1 = std::chrono::steady_clock::now();
    try {
        solveAssembled(sys, solution);
    } catch (const std::bad_alloc&) {
        sys = zvmatting::MattingSystem();
        releaseArrays();
        throw zvcode::kSolverArrays;
    } catch (...) {
        sys = zvmatting::MattingSystem();
        releaseArrays();
        throw;
    }
    const double solveSeconds = secondsSince(t1);
#pragma omp critical(zv_matting_timings)
    timing.solve += solveSeconds;
    sys = zvmatting::MattingSystem();

    // Alpha scale, clamped to 0..255.
    const int n = lastVariables_;
    for (int i = 0; i < n; ++i) {
        float v = solution[i] * 255.0f;
        v = v > 255.0f ? 255.0f : v;
        v = v >= 0.0f ? v : 0.0f;  // also maps a NaN to 0
        solution[i] = v;
    }

    // Write back into the unknown pixels, truncating.
#pragma omp parallel for schedule(static) if ((long long)w * h >= 2000000)
    for (int y = 0; y < h; ++y) {
        const int* vi = varIndex.data() + (size_t)y * w;
        const unsigned char* c = constraint + (size_t)y * constraintStep;
        unsigned char* a = alpha + (size_t)y * alphaStep;
        for (int x = 0; x < w; ++x)
            if (vi[x] >= 0 && c[x] == 0)
                a[x] = (unsigned char)(int)solution[vi[x]];
    }
    std::vector<float>().swap(solution);
    std::vector<int>().swap(varIndex);
    progressKick();
    return 0;
}

void MattingSolver::releaseArrays()
{
    std::vector<int>().swap(varIndex);
    std::vector<std::uint8_t>().swap(varWeights);
    std::vector<std::uint8_t>().swap(varTargets);
    std::vector<float>().swap(solution);
}
