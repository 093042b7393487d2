#include "platform/zvp_sparse_direct.h"

#include <cholmod.h>
#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace zvp {

namespace {

// Diagonal shifts tried, relative to the largest diagonal magnitude, when a
// matrix allowed to be indefinite breaks the Cholesky factorisation. The first
// covers a singular positive semi-definite matrix (round-off sized pivots), the
// second the negative eigenvalues that single-precision values can introduce.
constexpr double kRelativeShifts[] = {1e-10, 1e-6};
// Refinement steps against the unshifted matrix after a shifted factorisation.
constexpr int kRefinementSteps = 4;

SparseStatus statusOf(const cholmod_common& c)
{
    switch (c.status) {
    case CHOLMOD_OK:
        return SparseStatus::Ok;
    case CHOLMOD_OUT_OF_MEMORY:
    case CHOLMOD_TOO_LARGE:   // sizes overflow the integer type: no memory would do
        return SparseStatus::OutOfMemory;
    case CHOLMOD_NOT_POSDEF:
        return SparseStatus::NotPositiveDefinite;
    default:
        return SparseStatus::Failed;
    }
}

} // namespace

void pinBlasThreads()
{
    static std::once_flag once;
    std::call_once(once, [] {
        using SetThreads = void (*)(int);
        for (const char* name : {"openblas_set_num_threads", "goto_set_num_threads"}) {
            if (void* f = dlsym(RTLD_DEFAULT, name)) {
                reinterpret_cast<SetThreads>(f)(1);
                return;
            }
        }
    });
}

struct SparseCholesky::Impl {
    cholmod_common c;
    cholmod_sparse* A = nullptr;   // lower triangle by columns == the caller's upper triangle by rows
    cholmod_factor* L = nullptr;
    double shift = 0.0;            // > 0: L factors A + shift * I

    Impl()
    {
        cholmod_start(&c);
        c.print = 0;
        c.error_handler = nullptr;
    }
    ~Impl()
    {
        freeAll();
        cholmod_finish(&c);
    }
    void freeFactor()
    {
        if (L)
            cholmod_free_factor(&L, &c);
        L = nullptr;
        shift = 0.0;
    }
    void freeAll()
    {
        freeFactor();
        if (A)
            cholmod_free_sparse(&A, &c);
        A = nullptr;
    }
    // Ordering with AMD alone: the default search over several orderings
    // costs more time than it saves on these matrices.
    cholmod_factor* analyse(int supernodal)
    {
        c.nmethods = 1;
        c.method[0].ordering = CHOLMOD_AMD;
        c.postorder = 1;
        c.supernodal = supernodal;
        c.final_asis = 1;
        c.quick_return_if_not_posdef = 1;
        return cholmod_analyze(A, &c);
    }
    std::int64_t estimateBytes() const
    {
        if (!L || !A)
            return 0;
        const std::int64_t n = static_cast<std::int64_t>(A->nrow);
        const std::int64_t nnzA = static_cast<std::int64_t>(static_cast<int*>(A->p)[n]);
        // The matrix held here plus the permuted copy the factorisation makes.
        const std::int64_t matrixCopy = 2 * (nnzA * (sizeof(double) + sizeof(int)) + (n + 1) * sizeof(int));
        const std::int64_t perColumn = 8 * n * static_cast<std::int64_t>(sizeof(int));
        if (L->is_super) {
            return static_cast<std::int64_t>(L->xsize + L->maxcsize) * static_cast<std::int64_t>(sizeof(double)) +
                   static_cast<std::int64_t>(L->ssize) * static_cast<std::int64_t>(sizeof(int)) +
                   4 * static_cast<std::int64_t>(L->nsuper + 1) * static_cast<std::int64_t>(sizeof(int)) +
                   matrixCopy + perColumn;
        }
        const std::int64_t lnz = static_cast<std::int64_t>(c.lnz);
        return lnz * static_cast<std::int64_t>(sizeof(double) + sizeof(int)) + matrixCopy + perColumn +
               2 * n * static_cast<std::int64_t>(sizeof(double));
    }
    double maxAbsDiagonal() const
    {
        const int* p = static_cast<const int*>(A->p);
        const double* x = static_cast<const double*>(A->x);
        double m = 0.0;
        for (std::size_t j = 0; j < A->ncol; ++j)
            m = std::max(m, std::fabs(x[p[j]]));
        return m;
    }
};

SparseCholesky::SparseCholesky() : impl_(new Impl)
{
    pinBlasThreads();
}

SparseCholesky::~SparseCholesky()
{
    delete impl_;
}

void SparseCholesky::release()
{
    impl_->freeAll();
    kind_ = SparseFactorKind::None;
}

SparseStatus SparseCholesky::analyse(int n, const int* ia, const int* ja)
{
    release();
    if (n <= 0 || !ia || !ja || ia[0] != 1)
        return SparseStatus::Failed;
    for (int i = 0; i < n; ++i) {
        const int begin = ia[i] - 1;
        const int end = ia[i + 1] - 1;
        if (end <= begin || ja[begin] != i + 1)
            return SparseStatus::Failed;
        for (int k = begin + 1; k < end; ++k)
            if (ja[k] <= ja[k - 1] || ja[k] > n)
                return SparseStatus::Failed;
    }
    const std::size_t nnz = static_cast<std::size_t>(ia[n] - 1);

    Impl& s = *impl_;
    s.A = cholmod_allocate_sparse(n, n, nnz, /*sorted*/ 1, /*packed*/ 1, /*stype: lower*/ -1, CHOLMOD_REAL, &s.c);
    if (!s.A)
        return statusOf(s.c) == SparseStatus::Ok ? SparseStatus::Failed : statusOf(s.c);
    int* p = static_cast<int*>(s.A->p);
    int* rows = static_cast<int*>(s.A->i);
    for (int i = 0; i <= n; ++i)
        p[i] = ia[i] - 1;
    for (std::size_t k = 0; k < nnz; ++k)
        rows[k] = ja[k] - 1;

    s.L = s.analyse(CHOLMOD_SUPERNODAL);
    if (!s.L) {
        const SparseStatus st = statusOf(s.c);
        return st == SparseStatus::Ok ? SparseStatus::Failed : st;
    }
    return SparseStatus::Ok;
}

std::int64_t SparseCholesky::factorBytes() const
{
    return impl_->estimateBytes();
}

std::int64_t SparseCholesky::factorNonzeros() const
{
    return impl_->L ? static_cast<std::int64_t>(impl_->c.lnz) : 0;
}

SparseStatus SparseCholesky::factorise(const double* a, bool allowIndefinite, std::int64_t memoryLimit)
{
    if (!impl_->A || !a)
        return SparseStatus::Failed;
    double* x = static_cast<double*>(impl_->A->x);
    const std::int64_t nnz = static_cast<int*>(impl_->A->p)[impl_->A->ncol];
    std::memcpy(x, a, static_cast<std::size_t>(nnz) * sizeof(double));
    return factoriseLoaded(allowIndefinite, memoryLimit);
}

SparseStatus SparseCholesky::factorise(const float* a, bool allowIndefinite, std::int64_t memoryLimit)
{
    if (!impl_->A || !a)
        return SparseStatus::Failed;
    double* x = static_cast<double*>(impl_->A->x);
    const std::int64_t nnz = static_cast<int*>(impl_->A->p)[impl_->A->ncol];
#pragma omp parallel for schedule(static) if (nnz > 100000)
    for (std::int64_t k = 0; k < nnz; ++k)
        x[k] = a[k];
    return factoriseLoaded(allowIndefinite, memoryLimit);
}

SparseStatus SparseCholesky::factoriseLoaded(bool allowIndefinite, std::int64_t memoryLimit)
{
    Impl& s = *impl_;
    kind_ = SparseFactorKind::None;
    s.shift = 0.0;
    if (!s.L)
        return SparseStatus::Failed;
    if (s.estimateBytes() > memoryLimit)
        return SparseStatus::OutOfMemory;

    cholmod_factorize(s.A, s.L, &s.c);
    SparseStatus st = statusOf(s.c);
    if (st == SparseStatus::Ok) {
        kind_ = SparseFactorKind::Cholesky;
        return st;
    }
    if (st != SparseStatus::NotPositiveDefinite || !allowIndefinite)
        return st;

    // Singular or slightly indefinite: a small shift keeps the fast supernodal
    // factor; the solves refine against the real matrix.
    const double scale = s.maxAbsDiagonal();
    if (scale > 0.0 && std::isfinite(scale)) {
        for (const double relative : kRelativeShifts) {
            double beta[2] = {relative * scale, 0.0};
            cholmod_factorize_p(s.A, beta, nullptr, 0, s.L, &s.c);
            st = statusOf(s.c);
            if (st == SparseStatus::Ok) {
                s.shift = beta[0];
                kind_ = SparseFactorKind::ShiftedCholesky;
                return st;
            }
            if (st != SparseStatus::NotPositiveDefinite)
                return st;
        }
    }

    // Truly indefinite: LDL' without pivoting, which takes negative pivots.
    s.freeFactor();
    s.L = s.analyse(CHOLMOD_SIMPLICIAL);
    if (!s.L) {
        st = statusOf(s.c);
        return st == SparseStatus::Ok ? SparseStatus::Failed : st;
    }
    if (s.estimateBytes() > memoryLimit)
        return SparseStatus::OutOfMemory;
    s.c.final_ll = 0;
    cholmod_factorize(s.A, s.L, &s.c);
    st = statusOf(s.c);
    if (st == SparseStatus::Ok)
        kind_ = SparseFactorKind::Ldlt;
    return st;
}

SparseStatus SparseCholesky::solve(double* b, int nrhs)
{
    Impl& s = *impl_;
    if (kind_ == SparseFactorKind::None || !b || nrhs <= 0)
        return SparseStatus::Failed;
    const std::size_t n = s.A->nrow;

    cholmod_dense B;
    std::memset(&B, 0, sizeof B);
    B.nrow = n;
    B.ncol = static_cast<std::size_t>(nrhs);
    B.nzmax = n * B.ncol;
    B.d = n;
    B.x = b;
    B.xtype = CHOLMOD_REAL;
    B.dtype = CHOLMOD_DOUBLE;

    cholmod_dense* X = cholmod_solve(CHOLMOD_A, s.L, &B, &s.c);
    if (!X) {
        const SparseStatus st = statusOf(s.c);
        return st == SparseStatus::Ok ? SparseStatus::Failed : st;
    }

    SparseStatus result = SparseStatus::Ok;
    if (s.shift > 0.0) {
        // Iterative refinement with the shifted factor, per right-hand side;
        // the iterate with the smallest residual is kept.
        std::vector<double> best, residual, correction;
        try {
            best.resize(n);
            residual.resize(n);
        } catch (const std::bad_alloc&) {
            cholmod_free_dense(&X, &s.c);
            return SparseStatus::OutOfMemory;
        }
        double* xs = static_cast<double*>(X->x);
        for (int r = 0; r < nrhs && result == SparseStatus::Ok; ++r) {
            double* xr = xs + static_cast<std::size_t>(r) * n;
            const double* br = b + static_cast<std::size_t>(r) * n;
            cholmod_dense Xr = B, Rr = B;
            Xr.ncol = Rr.ncol = 1;
            Xr.nzmax = Rr.nzmax = n;
            Xr.x = xr;
            Rr.x = residual.data();
            double bestNorm = INFINITY;
            for (int step = 0; step <= kRefinementSteps; ++step) {
                double alpha[2] = {-1.0, 0.0}, beta[2] = {1.0, 0.0};
                std::memcpy(residual.data(), br, n * sizeof(double));
                if (!cholmod_sdmult(s.A, 0, alpha, beta, &Xr, &Rr, &s.c)) {
                    result = statusOf(s.c) == SparseStatus::OutOfMemory ? SparseStatus::OutOfMemory
                                                                        : SparseStatus::Failed;
                    break;
                }
                double norm = 0.0;
                for (std::size_t i = 0; i < n; ++i)
                    norm += residual[i] * residual[i];
                if (!(norm < bestNorm))
                    break;
                bestNorm = norm;
                std::memcpy(best.data(), xr, n * sizeof(double));
                if (step == kRefinementSteps || norm == 0.0)
                    break;
                cholmod_dense* D = cholmod_solve(CHOLMOD_A, s.L, &Rr, &s.c);
                if (!D) {
                    result = statusOf(s.c) == SparseStatus::OutOfMemory ? SparseStatus::OutOfMemory
                                                                        : SparseStatus::Failed;
                    break;
                }
                const double* d = static_cast<const double*>(D->x);
                for (std::size_t i = 0; i < n; ++i)
                    xr[i] += d[i];
                cholmod_free_dense(&D, &s.c);
            }
            if (bestNorm < INFINITY)
                std::memcpy(xr, best.data(), n * sizeof(double));
        }
    }

    if (result == SparseStatus::Ok) {
        const double* xs = static_cast<const double*>(X->x);
        const std::size_t total = n * static_cast<std::size_t>(nrhs);
        for (std::size_t k = 0; k < total; ++k) {
            if (!std::isfinite(xs[k])) {
                result = SparseStatus::Failed;
                break;
            }
        }
        if (result == SparseStatus::Ok)
            std::memcpy(b, xs, total * sizeof(double));
    }
    cholmod_free_dense(&X, &s.c);
    return result;
}

} // namespace zvp
