/*
 * Runs conjugate gradient as a state machine that returns to its caller whenever it needs a matrix
 * product, a preconditioner solve or a user test. stage_ records where the next iterate() call
 * resumes, and the vectors live in the caller's tmp between calls. init() must come first, then
 * any settings changes and check(), then iterate() until it returns zero or a negative code. The
 * step helpers share rr_ and rz_, the latest squared residual and residual-direction product.
 */
#include "platform/zvp_cg.h"

#include <cmath>
#include <cstring>

namespace zvp {

namespace {

constexpr std::int64_t kParallelThreshold = 32768;
// Bounds both the number of blocks and the stack array of partial sums in cgDot.
constexpr int kMaxDotBlocks = 256;
constexpr std::int64_t kMinDotBlock = 8192;

} // namespace

double cgDot(const double* x, const double* y, std::int64_t n)
{
    if (n <= 0)
        return 0.0;
    // Block size depends only on n, so every thread count sums alike.
    std::int64_t block = (n + kMaxDotBlocks - 1) / kMaxDotBlocks;
    if (block < kMinDotBlock)
        block = kMinDotBlock;
    // Rounding both divisions up keeps the count within kMaxDotBlocks. For n = 100000 the block is
    // raised from 391 to 8192, giving 13 blocks, the last with 1696 elements. Blocks grow past
    // 8192 only when n exceeds 2097152.
    const int blocks = static_cast<int>((n + block - 1) / block);
    double partial[kMaxDotBlocks];
#pragma omp parallel for schedule(static) if (blocks > 1)
    for (int k = 0; k < blocks; ++k) {
        const std::int64_t begin = k * block;
        const std::int64_t end = begin + block < n ? begin + block : n;
        double s = 0.0;
        for (std::int64_t i = begin; i < end; ++i)
            s += x[i] * y[i];
        partial[k] = s;
    }
    // Partial sums are added serially in index order, because floating-point addition depends on
    // order and an OpenMP reduction would not fix it.
    double s = 0.0;
    for (int k = 0; k < blocks; ++k)
        s += partial[k];
    return s;
}

int ConjugateGradient::init(int n, double* x, const double* b, double* tmp)
{
    // Resetting the stage before validation means that after a failed init(), iterate() returns
    // CgNotInitialised rather than continuing an earlier solve.
    stage_ = Stage::Unset;
    result_ = CgNotInitialised;
    if (n <= 0 || !x || !b || !tmp)
        return -1;
    n_ = n;
    // The arrays are borrowed, not copied, so they must outlive the solve.
    x_ = x;
    b_ = b;
    tmp_ = tmp;
    // Settings return to their defaults here, so changes made before init() are lost.
    settings_ = CgSettings{};
    iterations_ = 0;
    rr0_ = rr_ = rz_ = threshold_ = 0.0;
    stage_ = Stage::Start;
    return 0;
}

int ConjugateGradient::check()
{
    if (stage_ != Stage::Start)
        return -1;
    const CgSettings& s = settings_;
    // The negated comparisons also reject NaN, for which >= is false.
    if (s.maxIterations <= 0 || !(s.relativeTolerance >= 0.0) || !(s.absoluteTolerance >= 0.0))
        return -1;
    return 0;
}

// Stores the code so that further iterate() calls repeat it until init() is called again.
int ConjugateGradient::finish(int code)
{
    stage_ = Stage::Done;
    result_ = code;
    return code;
}

int ConjugateGradient::iterate()
{
    // The 64-bit n keeps offsets such as 3 * n from overflowing int.
    const std::int64_t n = n_;
    double* p = tmp_;
    double* q = tmp_ + n;
    double* r = tmp_ + 2 * n;
    double* z = tmp_ + 3 * n;

    switch (stage_) {
    case Stage::Unset:
    case Stage::Done:
        return result_;

    case Stage::Start:
        // The product request always reads tmp[0..n), so the starting vector is placed there
        // before a direction exists.
        std::memcpy(p, x_, static_cast<std::size_t>(n) * sizeof(double));
        stage_ = Stage::InitialProduct;
        return CgMultiply;

    case Stage::InitialProduct: {
        const double* b = b_;
#pragma omp parallel for schedule(static) if (n > kParallelThreshold)
        for (std::int64_t i = 0; i < n; ++i)
            r[i] = b[i] - q[i];
        rr0_ = rr_ = cgDot(r, r, n);
        // A NaN residual would fail every <= test and never count as converged, so it is stopped
        // here.
        if (!std::isfinite(rr0_))
            return finish(CgInvalidResidual);
        // Both sides are squared norms: a relative tolerance of 1e-6 asks for a residual norm 1000
        // times smaller.
        threshold_ = settings_.relativeTolerance * rr0_ + settings_.absoluteTolerance;
        if (settings_.residualTest && rr0_ <= threshold_)
            return finish(CgConverged);
        if (settings_.preconditioned) {
            stage_ = Stage::InitialPrecondition;
            return CgPrecondition;
        }
        // Without a preconditioner z is simply a copy of r, so the direction steps need no
        // separate case.
        std::memcpy(z, r, static_cast<std::size_t>(n) * sizeof(double));
        return beginDirection();
    }

    case Stage::InitialPrecondition:
        return beginDirection();

    case Stage::Product: {
        const double pq = cgDot(p, q, n);
        if (!std::isfinite(pq))
            return finish(CgInvalidResidual);
        if (pq == 0.0)
            return finish(CgDivideByZero);
        // For the 1x1 system 2x = 4 from x = 0: r = p = 4, q = 8, pq = 32, alpha = 16 / 32 = 0.5,
        // so x becomes 2 and r becomes 0. Updating r this way avoids a second matrix product.
        const double alpha = rz_ / pq;
        double* x = x_;
#pragma omp parallel for schedule(static) if (n > kParallelThreshold)
        for (std::int64_t i = 0; i < n; ++i) {
            x[i] += alpha * p[i];
            r[i] -= alpha * q[i];
        }
        ++iterations_;
        rr_ = cgDot(r, r, n);
        if (!std::isfinite(rr_))
            return finish(CgInvalidResidual);
        if (settings_.userTest) {
            // The count and rr_ are already current when the caller tests x, and the next call
            // resumes at the residual test.
            stage_ = Stage::AfterUserTest;
            return CgUserTest;
        }
        return afterIteration();
    }

    case Stage::AfterUserTest:
        return afterIteration();

    case Stage::Preconditioned:
        return nextDirection();
    }
    return finish(CgNotInitialised);
}

int ConjugateGradient::beginDirection()
{
    const std::int64_t n = n_;
    const double* r = tmp_ + 2 * n;
    const double* z = tmp_ + 3 * n;
    rz_ = cgDot(r, z, n);
    if (!std::isfinite(rz_))
        return finish(CgInvalidResidual);
    // No step can be formed from a zero product. It means solved if the residual is zero too,
    // otherwise a breakdown.
    if (rz_ == 0.0)
        return finish(rr_ == 0.0 ? CgConverged : CgDivideByZero);
    std::memcpy(tmp_, z, static_cast<std::size_t>(n) * sizeof(double));
    stage_ = Stage::Product;
    return CgMultiply;
}

int ConjugateGradient::afterIteration()
{
    // Tested before the limit, so converging on the last allowed iteration still reports success.
    if (settings_.residualTest && rr_ <= threshold_)
        return finish(CgConverged);
    if (iterations_ >= settings_.maxIterations)
        return finish(CgIterationLimit);
    if (settings_.preconditioned) {
        stage_ = Stage::Preconditioned;
        return CgPrecondition;
    }
    const std::int64_t n = n_;
    std::memcpy(tmp_ + 3 * n, tmp_ + 2 * n, static_cast<std::size_t>(n) * sizeof(double));
    return nextDirection();
}

int ConjugateGradient::nextDirection()
{
    const std::int64_t n = n_;
    double* p = tmp_;
    const double* r = tmp_ + 2 * n;
    const double* z = tmp_ + 3 * n;
    const double rzNew = cgDot(r, z, n);
    if (!std::isfinite(rzNew))
        return finish(CgInvalidResidual);
    if (rzNew == 0.0)
        return finish(rr_ == 0.0 ? CgConverged : CgDivideByZero);
    // beta needs the previous rz_, so it is computed before the overwrite. That value is nonzero,
    // since a zero already ended the solve.
    const double beta = rzNew / rz_;
    rz_ = rzNew;
#pragma omp parallel for schedule(static) if (n > kParallelThreshold)
    for (std::int64_t i = 0; i < n; ++i)
        p[i] = z[i] + beta * p[i];
    stage_ = Stage::Product;
    return CgMultiply;
}

} // namespace zvp
