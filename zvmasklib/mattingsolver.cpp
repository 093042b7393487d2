#include "zvmasklib/mattingsolver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <new>

#include "platform/zvp_cg.h"
#include "zvmasklib/maskpyr.h"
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

// The alpha of a w x h region (row step w) with its unknown pixels estimated
// by solving the region at half size on the iterative route and up-sampling
// that solve as the pyramid does; known pixels keep their alpha. When the
// half-size region has nothing to solve the alpha comes back unchanged.
std::vector<unsigned char> halfSizeEstimate(unsigned char* const planes[3], int planeStep, int w, int h,
                                            const unsigned char* constraint, int constraintStep,
                                            const unsigned char* alpha, int alphaStep)
{
    std::vector<unsigned char> estimate((size_t)w * h);
    for (int y = 0; y < h; ++y)
        std::copy_n(alpha + (size_t)y * alphaStep, w, estimate.data() + (size_t)y * w);
    GIMG<unsigned char> red(w, h, planes[0], planeStep), green(w, h, planes[1], planeStep),
        blue(w, h, planes[2], planeStep);
    // Only read: the pyramid samples the protect map into its own levels.
    GIMG<unsigned char> protect(w, h, const_cast<unsigned char*>(constraint), constraintStep);
    GIMG<unsigned char> estimateMap(w, h, estimate.data(), w);
    GIMG<unsigned char>* const full[3] = {&red, &green, &blue};
    MaskPyr pyr;
    pyr.build(full, &protect, &estimateMap, 1);
    GIMG<unsigned char>* half[3];
    pyr.planesAt(1, half);
    unsigned char* raw[3] = {half[0]->roi, half[1]->roi, half[2]->roi};
    int solved;
    {
        MattingSolver coarse;
        coarse.useDirect = false;
        solved = coarse.solveRegion(raw, half[0]->step, half[0]->roiWidth, half[0]->roiHeight, pyr.protect[1]->roi,
                                    pyr.protect[1]->step, pyr.alpha[1]->roi, pyr.alpha[1]->step);
    }
    if (solved != MattingSolver::kNothingSolved)
        pyr.upLevel(1);
    return estimate;
}

// Iterative route: it stops at a mean squared residual per variable of this
// size. The system is so badly conditioned (epsilon 1e-7) that the alpha keeps
// moving long after the residual looks small; this keeps the fixture
// photographs' alpha within about 1% (SAD) of the direct route's. A bound per
// variable rather than relative to ||b|| holds the same accuracy whatever the
// share of known pixels in the region.
constexpr double kMeanSquaredResidual = 1e-13;
constexpr int kMaxIterations = 1000;
// Below this many windows a half-size solve for the starting vector costs
// more than the iterations it saves.
constexpr long long kCoarseStartWindows = 12000;

std::atomic<MattingRoute> gRoute{MattingRoute::Direct};

// Conjugate gradient from x; the solution comes back in `solution`. Returns
// false, with `solution` untouched, when it did not converge within the
// iteration limit or broke down.
bool solveIteratively(zvmatting::MattingSystem& sys, std::vector<double>& x, std::vector<float>& solution,
                      long long& iterations)
{
    const int n = sys.n;
    const double rhsSquared = zvp::cgDot(sys.rhs.data(), sys.rhs.data(), n);
    if (!(rhsSquared > 0.0)) {
        // Every target is 0 (all known pixels CUT): so is the solution.
        std::fill(solution.begin(), solution.begin() + n, 0.0f);
        return true;
    }
    std::vector<double> work(4 * (size_t)n + 8);
    progressKick();
    const int limit = std::min(n, kMaxIterations);
    // The wrapper's tolerance is relative to ||b||^2.
    const double tol = kMeanSquaredResidual * n / rhsSquared;
    const int done = solveIterativeIncompleteCholesky(n, sys.values.data(), sys.rowStart.data(), sys.cols.data(),
                                                      sys.rhs.data(), x.data(), tol, work.data(),
                                                      limit);
    iterations = std::max(done, 0);
    if (done < 0 || done >= limit)
        return false;
    for (int i = 0; i < n; ++i)
        solution[i] = (float)x[i];
    return true;
}

} // namespace

MattingRoute mattingRoute()
{
    return gRoute.load();
}

bool mattingUsesDirect(bool alphaIsEstimate)
{
    switch (gRoute.load()) {
    case MattingRoute::Direct:
        return true;
    case MattingRoute::Iterative:
        return false;
    case MattingRoute::IterativeWhenWarm:
        break;
    }
    return !alphaIsEstimate;
}

ScopedMattingRoute::ScopedMattingRoute(MattingRoute route) : previous_(gRoute.exchange(route)) {}

ScopedMattingRoute::~ScopedMattingRoute()
{
    gRoute.store(previous_);
}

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
    const long long windows = zvmatting::countMattingWindows(windowMap.roi, windowMap.step, w, h);
    if (windows == 0)
        return kNothingSolved;
    zvmatting::erode3x3Replicate(windowMap.roi, windowMap.step, varMap.roi, varMap.step, w, h);

    // Iterative route: the starting alpha. Solved before this region's system
    // is built, so the two solves never hold their memory at once.
    std::vector<unsigned char> start;
    const bool halfSizeStart = !useDirect && !alphaIsEstimate && windows >= kCoarseStartWindows;
    if (halfSizeStart) {
        try {
            start = halfSizeEstimate(planes, planeStep, w, h, constraint, constraintStep, alpha, alphaStep);
        } catch (const std::bad_alloc&) {
            releaseArrays();
            throw zvcode::kSolverArrays;
        }
    }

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
    long long iterations = 0;
    bool fellBack = false;
    try {
        bool solved = false;
        if (!useDirect) {
            // x = the starting alpha (the targets, or the half-size estimate
            // at the unknown pixels).
            std::vector<double> x((size_t)sys.n);
            for (int i = 0; i < sys.n; ++i)
                x[i] = varTargets[i] / 255.0;
            if (halfSizeStart)
                for (int y = 0; y < h; ++y) {
                    const int* vi = varIndex.data() + (size_t)y * w;
                    const unsigned char* c = constraint + (size_t)y * constraintStep;
                    const unsigned char* e = start.data() + (size_t)y * w;
                    for (int x0 = 0; x0 < w; ++x0)
                        if (vi[x0] >= 0 && c[x0] == 0)
                            x[vi[x0]] = e[x0] / 255.0;
                }
            std::vector<unsigned char>().swap(start);
            solved = solveIteratively(sys, x, solution, iterations);
            fellBack = !solved;
        }
        if (!solved)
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
    {
        timing.solve += solveSeconds;
        timing.iterations += iterations;
        timing.fallbacks += fellBack;
    }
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
