#include "zvutils/zvsparse.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <vector>

#include "platform/zvp_cg.h"
#include "platform/zvp_incomplete_cholesky.h"
#include "platform/zvp_sparse_direct.h"
#include "platform/zvp_sparse_symv.h"
#include "platform/zvp_sysinfo.h"
#include "zvutils/zvlibutils.h"

namespace {

constexpr std::int64_t kNoOverride = -1;
std::atomic<std::int64_t> gMemoryLimitOverride{kNoOverride};

// Share of the known memory limit (container or physical memory) a direct
// solve may hold at most.
constexpr std::uint64_t kFactorLimitNumerator = 3;
constexpr std::uint64_t kFactorLimitDenominator = 4;

// CG steps between two progress kicks.
constexpr int kCgCallsPerKick = 21;

enum class OutOfMemoryAction { Return, Throw };

struct DirectOptions {
    bool kickAfterAnalysis = true;
    OutOfMemoryAction onOutOfMemory = OutOfMemoryAction::Return;
};

// Thrown code of a phase (1 analysis, 2 factorisation, 3 solve).
int phaseCode(int phase)
{
    return phase == 1 ? zvcode::kSolverAnalysis : phase == 2 ? zvcode::kSolverFactor : zvcode::kSolverSolve;
}

// Maps a phase status: true to go on; false when the caller should report out
// of memory; throws for every other failure (and for out of memory when asked).
bool phaseSucceeded(zvp::SparseStatus st, int phase, const DirectOptions& options)
{
    if (st == zvp::SparseStatus::Ok)
        return true;
    if (st == zvp::SparseStatus::OutOfMemory && options.onOutOfMemory == OutOfMemoryAction::Return)
        return false;
    throw phaseCode(phase);
}

// Solves in phases; the solver's memory is released on every way out. `rhs` is
// solved in place: n * nrhs doubles. Returns true after a solve, false for out
// of memory.
template <class Value>
bool solveDirect(int n, const Value* a, const int* ia, const int* ja, double* rhs, int nrhs, int mtype,
                 const DirectOptions& options)
{
    std::unique_ptr<zvp::SparseCholesky> owner;
    zvp::SparseStatus st = zvp::SparseStatus::Failed;
    try {
        owner = std::make_unique<zvp::SparseCholesky>();
        st = owner->analyse(n, ia, ja);
    } catch (const std::bad_alloc&) {
        st = zvp::SparseStatus::OutOfMemory;
    }
    if (!phaseSucceeded(st, 1, options))
        return false;
    zvp::SparseCholesky& solver = *owner;
    if (options.kickAfterAnalysis)
        progressKick();

    try {
        st = solver.factorise(a, mtype == -2, sparseFactorMemoryLimit());
    } catch (const std::bad_alloc&) {
        st = zvp::SparseStatus::OutOfMemory;
    }
    if (!phaseSucceeded(st, 2, options))
        return false;
    progressKick();

    try {
        st = solver.solve(rhs, nrhs);
    } catch (const std::bad_alloc&) {
        st = zvp::SparseStatus::OutOfMemory;
    }
    if (!phaseSucceeded(st, 3, options))
        return false;
    progressKick();
    return true;
}

bool validDirectCall(int n, const void* a, const int* ia, const int* ja, const void* b, int nrhs, int mtype)
{
    return n > 0 && a && ia && ja && b && nrhs > 0 && (mtype == 2 || mtype == -2);
}

// Single-precision entry: returns true after a solve, false for out of memory.
bool solveFloat(int n, const float* a, const int* ia, const int* ja, float* b, int nrhs, int mtype)
{
    if (!validDirectCall(n, a, ia, ja, b, nrhs, mtype))
        throw zvcode::kSolverAnalysis;
    const std::size_t total = static_cast<std::size_t>(n) * static_cast<std::size_t>(nrhs);
    std::vector<double> rhs;
    try {
        rhs.assign(b, b + total);
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (!solveDirect(n, a, ia, ja, rhs.data(), nrhs, mtype, DirectOptions{}))
        return false;
    std::copy(rhs.begin(), rhs.end(), b);
    return true;
}

enum class Preconditioner { None, Jacobi, IncompleteCholesky };

// Rows per block of the incomplete Cholesky preconditioner: blocks apply in
// parallel, but every cut drops couplings and costs iterations, so systems of
// a photo's size keep one block.
constexpr int kIncompleteCholeskyBlockRows = 1 << 18;

struct CgOptions {
    Preconditioner preconditioner = Preconditioner::Jacobi;
    bool reportProgress = true;
    // false: tol is relative to the initial residual; true: to the right-hand
    // side, so a good starting vector ends the solve sooner instead of
    // tightening the target.
    bool toleranceOnRhs = false;
};

int solveConjugateGradient(int n, const double* a, const int* ia, const int* ja, const double* b, double* x,
                           double tol, double* tmp, int maxIter, const CgOptions& options)
{
    zvp::SymmetricSparseMatrix matrix;
    zvp::IncompleteCholesky factor;
    try {
        if (!matrix.assign(n, a, ia, ja))
            return -1;
        if (options.preconditioner == Preconditioner::IncompleteCholesky &&
            !factor.factorise(n, a, ia, ja, kIncompleteCholeskyBlockRows))
            return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    zvp::ConjugateGradient cg;
    if (cg.init(n, x, b, tmp) != 0)
        return -1;
    const bool preconditioned = options.preconditioner != Preconditioner::None;
    zvp::CgSettings& settings = cg.settings();
    settings.maxIterations = maxIter;
    settings.residualTest = true;
    settings.userTest = false;
    settings.preconditioned = preconditioned;
    if (options.toleranceOnRhs) {
        settings.relativeTolerance = 0.0;
        settings.absoluteTolerance = tol * zvp::cgDot(b, b, n);
    } else {
        settings.relativeTolerance = tol;
    }
    if (cg.check() != 0)
        return -1;
    const std::int64_t len = n;
    const double* diagonal = matrix.diagonal().data();
    // Solver steps are counted in 64 bits: an iteration limit near INT_MAX
    // takes more steps than an int (or a 32-bit long) counts.
    for (std::int64_t calls = 1;; ++calls) {
        const int request = cg.iterate();
        if (options.reportProgress && calls % kCgCallsPerKick == 0)
            progressKick();
        switch (request) {
        case zvp::CgConverged:
        case zvp::CgIterationLimit:
            return cg.iterations();
        case zvp::CgMultiply:
            matrix.multiply(tmp, tmp + len);
            break;
        case zvp::CgPrecondition: {
            if (!preconditioned)
                return -1;
            const double* r = tmp + 2 * len;
            double* z = tmp + 3 * len;
            if (options.preconditioner == Preconditioner::IncompleteCholesky) {
                factor.apply(r, z);
                break;
            }
#pragma omp parallel for schedule(static) if (len > 32768)
            for (std::int64_t i = 0; i < len; ++i)
                z[i] = r[i] / diagonal[i];
            break;
        }
        default:   // breakdown, or a request this driver does not serve
            return -1;
        }
    }
}

} // namespace

std::int64_t sparseFactorMemoryLimit()
{
    const std::int64_t forced = gMemoryLimitOverride.load();
    if (forced != kNoOverride)
        return forced;
    // The budget counts usable memory in units of 1250 bytes, but never less
    // than 500 MB: in a smaller container that floor would let a factor grow
    // until the kernel kills the process, so the known limit caps it, with
    // room left for the caller's own buffers.
    const std::uint64_t memory = zvp::machineMemoryBytes();
    const std::int64_t budgetBytes = static_cast<std::int64_t>(memoryBudgetFor(memory)) * 1250;
    if (memory == 0)
        return budgetBytes;
    const std::uint64_t cap = memory / kFactorLimitDenominator * kFactorLimitNumerator;
    return static_cast<std::int64_t>(std::min<std::uint64_t>(cap, static_cast<std::uint64_t>(budgetBytes)));
}

ScopedSparseMemoryLimit::ScopedSparseMemoryLimit(std::int64_t bytes)
    : previous_(gMemoryLimitOverride.exchange(bytes < 0 ? 0 : bytes))
{
}

ScopedSparseMemoryLimit::~ScopedSparseMemoryLimit()
{
    gMemoryLimitOverride.store(previous_);
}

int solveSparsePardiso(int n, const float* a, const int* ia, const int* ja, float* b, float* x, int nrhs, int mtype)
{
    (void)x;
    return solveFloat(n, a, ia, ja, b, nrhs, mtype) ? 0 : 1;
}

int solveSparsePardiso(int n, const double* a, const int* ia, const int* ja, double* b, double* x, int nrhs,
                       int mtype)
{
    (void)x;
    if (!validDirectCall(n, a, ia, ja, b, nrhs, mtype))
        throw zvcode::kSolverAnalysis;
    return solveDirect(n, a, ia, ja, b, nrhs, mtype, DirectOptions{}) ? 0 : 1;
}

int trySolveSparsePardiso(int n, const float* a, const int* ia, const int* ja, float* b, float* x, int nrhs,
                          int mtype)
{
    (void)x;
    return solveFloat(n, a, ia, ja, b, nrhs, mtype) ? 1 : 0;
}

int solveSparsePardisoOoc(int n, const float* a, const int* ia, const int* ja, float* b, float* x, int nrhs,
                          int mtype)
{
    (void)x;
    return solveFloat(n, a, ia, ja, b, nrhs, mtype) ? 1 : 0;
}

int solveSparsePardiso_64f(int n, const double* a, const int* ia, const int* ja, const double* b, double* x,
                           int nrhs, int mtype)
{
    if (!validDirectCall(n, a, ia, ja, b, nrhs, mtype) || !x)
        throw zvcode::kSolverAnalysis;
    std::copy(b, b + static_cast<std::size_t>(n) * static_cast<std::size_t>(nrhs), x);
    DirectOptions options;
    options.kickAfterAnalysis = false;
    options.onOutOfMemory = OutOfMemoryAction::Throw;
    solveDirect(n, a, ia, ja, x, nrhs, mtype, options);
    return 1;
}

int solveIterativeRci(int n, const double* a, const int* ia, const int* ja, const double* b, double* x, double tol,
                      double* tmp, int maxIter)
{
    return solveConjugateGradient(n, a, ia, ja, b, x, tol, tmp, maxIter, CgOptions{});
}

int solveIterativeRciPlain(int n, const double* a, const int* ia, const int* ja, const double* b, double* x,
                           double tol, double* tmp, int maxIter)
{
    CgOptions options;
    options.preconditioner = Preconditioner::None;
    options.reportProgress = false;
    return solveConjugateGradient(n, a, ia, ja, b, x, tol, tmp, std::min(n, maxIter), options);
}

int solveIterativeIncompleteCholesky(int n, const double* a, const int* ia, const int* ja, const double* b,
                                     double* x, double tol, double* tmp, int maxIter)
{
    CgOptions options;
    options.preconditioner = Preconditioner::IncompleteCholesky;
    options.toleranceOnRhs = true;
    return solveConjugateGradient(n, a, ia, ja, b, x, tol, tmp, maxIter, options);
}
