#include "platform/zvp_sparse_direct.h"

#include <SuiteSparse_config.h>
#include <cholmod.h>
#include <dlfcn.h>
#include <sys/mman.h>
#include <umfpack.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "platform/zvp_sysinfo.h"

namespace zvp {

namespace {

// Diagonal shifts tried, relative to the largest diagonal magnitude, when a
// matrix allowed to be indefinite breaks the Cholesky factorisation. The first
// covers a singular positive semi-definite matrix (round-off sized pivots), the
// second the negative eigenvalues that single-precision values can introduce.
constexpr double kRelativeShifts[] = {1e-10, 1e-6};
// Most refinement steps against the unshifted matrix after a shifted
// factorisation. Over a usable shifted factor each step cuts the residual by
// orders of magnitude; a step that does not at least halve it has stalled.
constexpr int kRefinementSteps = 8;
constexpr double kStallRatio = 0.5;
// A solution is accepted when its normwise backward error against the
// unshifted matrix, |b - A x| / (|A| |x| + |b|) in the infinity norm, is at
// most this. A backward-stable solve lands within a few hundred units of
// round-off of zero; an answer of a shifted factor that hides a negative
// eigenvalue, or of a singular system that has no solution, keeps an error
// near the relative shift (1e-10 or more), however its rows look on their own.
constexpr double kBackwardErrorTolerance = 1e-12;
// The pivoting factorisation calls a matrix singular when its smallest pivot
// is below this fraction of its largest: the answer would be round-off.
constexpr double kSingularPivotRatio = 1e-14;
// Memory the pivoting factorisation is charged, as a multiple of the
// supernodal Cholesky factorisation's estimate (see factoriseLu).
constexpr double kLuOverCholesky = 3.0;

// Allocations from this size on are mappings of their own that ask for
// transparent huge pages: the factor and its update workspace are written
// once right after they are allocated, and with 4 KiB pages the page faults
// of that first write cost as much as the supernodal arithmetic. Each mapping
// goes back to the system when it is freed, so nothing stays resident
// between solves. Smaller blocks, and blocks allocated before these
// functions were installed, stay with malloc.
constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
constexpr std::size_t kLargeBlockBytes = std::size_t(4) << 20;

// The BLAS (OpenBLAS) maps a work buffer of this size for each thread inside
// one of its level-3 or LAPACK routines, and keeps it in a pool afterwards.
// When the mapping fails it retries for ever, so a factorisation whose buffer
// cannot be mapped never returns: the room for it is checked first.
constexpr std::int64_t kBlasBufferBytes = kSparseBlasBufferBytes;

// Room under the address-space limit promised to factorisations that have
// not mapped it yet (the room read from the system already leaves out what
// is mapped), and the factors alive that will give memory back when freed:
// a solve that does not fit now waits for one of them rather than fail.
std::mutex gRoomMutex;
std::condition_variable gRoomReleased;
std::int64_t gPromisedRoom = 0;
int gLiveGrants = 0;
// Live grants whose holders wait for more room: none of them gives memory
// back before it is served.
int gWaitingGrants = 0;

// The room one solver's factor takes under the address-space limit, from its
// factorisation until it is freed.
class RoomGrant {
public:
    RoomGrant() = default;
    RoomGrant(const RoomGrant&) = delete;
    RoomGrant& operator=(const RoomGrant&) = delete;
    ~RoomGrant() { release(); }

    // Without a limit, true at once. Otherwise waits while `bytes` do not fit
    // the room less what other grants still have to map; false when they do
    // not fit and no other live grant that is not waiting itself could give
    // memory back. `alsoHeld`: another live grant of the caller's (it counts
    // as waiting while the caller waits).
    bool acquire(std::int64_t bytes, const RoomGrant* alsoHeld = nullptr)
    {
        if (bytes <= 0 || addressSpaceRoomBytes() == 0)
            return true;
        const int own = alsoHeld && alsoHeld->live_ ? 1 : 0;
        std::unique_lock<std::mutex> lock(gRoomMutex);
        bool waiting = false;
        bool granted = false;
        for (;;) {
            // Read again on every try: what the others mapped or freed meanwhile counts.
            const std::uint64_t room = addressSpaceRoomBytes();
            if (room == 0 || static_cast<std::uint64_t>(gPromisedRoom) + static_cast<std::uint64_t>(bytes) <= room) {
                granted = true;
                break;
            }
            if (gLiveGrants - gWaitingGrants - (waiting ? 0 : own) <= 0)
                break;
            if (!waiting) {
                waiting = true;
                gWaitingGrants += own;
                gRoomReleased.notify_all();   // other waiters may now have to give up
            }
            gRoomReleased.wait(lock);
        }
        if (waiting)
            gWaitingGrants -= own;
        if (!granted)
            return false;
        gPromisedRoom += bytes;
        promised_ = bytes;
        live_ = true;
        ++gLiveGrants;
        return true;
    }
    // The promised room has been mapped (or will not be): the system's figure
    // holds it from now on.
    void settle()
    {
        if (promised_ == 0)
            return;
        {
            std::lock_guard<std::mutex> lock(gRoomMutex);
            gPromisedRoom -= promised_;
        }
        promised_ = 0;
        gRoomReleased.notify_all();
    }
    void release()
    {
        if (!live_)
            return;
        {
            std::lock_guard<std::mutex> lock(gRoomMutex);
            gPromisedRoom -= promised_;
            --gLiveGrants;
        }
        promised_ = 0;
        live_ = false;
        gRoomReleased.notify_all();
    }
    bool live() const { return live_; }

private:
    std::int64_t promised_ = 0;
    bool live_ = false;
};

// Under an address-space limit (a live grant), has the BLAS map its work
// buffer now, while the room checked for it is still free, rather than in
// the middle of the factorisation after the factor's own allocations: a
// factor larger than estimated then fails its allocation (a result) instead
// of leaving the buffer unmappable (a hang). The pool keeps the buffer, so
// later calls on this thread reuse it.
void primeBlasBuffer()
{
    using Potrf = void (*)(const char*, const int*, double*, const int*, int*);
    static const Potrf potrf = reinterpret_cast<Potrf>(dlsym(RTLD_DEFAULT, "dpotrf_"));
    if (!potrf)
        return;
    const int one = 1;
    double a = 1.0;
    int info = 0;
    potrf("L", &one, &a, &one, &info);
}

class LargeBlocks {
public:
    void* allocate(std::size_t bytes)
    {
        const std::size_t length = (bytes + kHugePageBytes - 1) & ~(kHugePageBytes - 1);
        void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            return nullptr;
        madvise(p, length, MADV_HUGEPAGE);   // advice only: a refusal changes nothing
        try {
            std::lock_guard<std::mutex> lock(mutex_);
            blocks_.emplace(p, length);
        } catch (...) {
            munmap(p, length);
            return nullptr;
        }
        return p;
    }
    // Length of a block of ours, 0 for any other pointer.
    std::size_t lengthOf(void* p)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = blocks_.find(p);
        return it == blocks_.end() ? 0 : it->second;
    }
    bool release(void* p)
    {
        std::size_t length = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto it = blocks_.find(p);
            if (it == blocks_.end())
                return false;
            length = it->second;
            blocks_.erase(it);
        }
        munmap(p, length);
        return true;
    }

private:
    std::mutex mutex_;
    std::map<void*, std::size_t> blocks_;
};

LargeBlocks& largeBlocks()
{
    static LargeBlocks* blocks = new LargeBlocks;   // never destroyed: frees may come at exit
    return *blocks;
}

void* allocateForSolver(std::size_t bytes)
{
    return bytes < kLargeBlockBytes ? std::malloc(bytes) : largeBlocks().allocate(bytes);
}

void freeForSolver(void* p)
{
    if (p && !largeBlocks().release(p))
        std::free(p);
}

void* reallocateForSolver(void* p, std::size_t bytes)
{
    const std::size_t length = p ? largeBlocks().lengthOf(p) : 0;
    if (length == 0 && bytes < kLargeBlockBytes)
        return std::realloc(p, bytes);
    if (length != 0 && bytes <= length)
        return p;
    void* q = allocateForSolver(bytes);
    if (!q || !p)
        return q;
    std::memcpy(q, p, length != 0 ? length : std::min(bytes, malloc_usable_size(p)));
    freeForSolver(p);
    return q;
}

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

// When the code holding these functions is unloaded (the engine library
// closed by its host), the sparse library must not keep calling into it.
__attribute__((destructor)) void restoreSolverAllocation()
{
    if (SuiteSparse_config.malloc_func == allocateForSolver)
        SuiteSparse_config.malloc_func = std::malloc;
    if (SuiteSparse_config.realloc_func == reallocateForSolver)
        SuiteSparse_config.realloc_func = std::realloc;
    if (SuiteSparse_config.free_func == freeForSolver)
        SuiteSparse_config.free_func = std::free;
}

} // namespace

void configureSparseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // aligned_alloc memory is released by free, so blocks allocated before
        // this point and after it are freed alike by the library's free.
        // Zeroed blocks stay with calloc, whose fresh pages cost nothing
        // until they are written.
        SuiteSparse_config.malloc_func = allocateForSolver;
        SuiteSparse_config.realloc_func = reallocateForSolver;
        SuiteSparse_config.free_func = freeForSolver;
    });
    pinBlasThreads();
}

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
    double normA = 0.0;            // infinity norm of A, set when a solve is judged
    std::int64_t memoryLimit = 0;  // of the last factorisation, for a pivoting fallback
    RoomGrant factorGrant;         // room of the Cholesky factor and the BLAS buffer
    RoomGrant luGrant;             // room of the pivoting factors
    // Pivoting LU of the full symmetric matrix (both triangles, by columns).
    std::vector<int> fullP, fullI;
    std::vector<double> fullX;
    void* luNumeric = nullptr;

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
    void freeLu()
    {
        if (luNumeric)
            umfpack_di_free_numeric(&luNumeric);
        luNumeric = nullptr;
        std::vector<int>().swap(fullP);
        std::vector<int>().swap(fullI);
        std::vector<double>().swap(fullX);
        luGrant.release();
    }
    void freeFactor()
    {
        if (L)
            cholmod_free_factor(&L, &c);
        L = nullptr;
        shift = 0.0;
        freeLu();
        factorGrant.release();
    }
    // LU with partial pivoting (UMFPACK, symmetric strategy) of the matrix held
    // in A, which needs no definiteness at all.
    SparseStatus factoriseLu()
    {
        // A Cholesky factorisation before this one on this object mapped
        // this thread's BLAS buffer already.
        const bool bufferMapped = factorGrant.live();
        freeLu();
        // The failed Cholesky factor's values are of no further use.
        if (L && L->xtype != CHOLMOD_PATTERN)
            cholmod_change_factor(CHOLMOD_PATTERN, L->is_ll, L->is_super, /*packed*/ 1, /*monotonic*/ 1, L, &c);
        const int n = static_cast<int>(A->nrow);
        const int* p = static_cast<const int*>(A->p);
        const int* r = static_cast<const int*>(A->i);
        const double* x = static_cast<const double*>(A->x);
        try {
            // Column counts of the full matrix: each stored (i, j), i > j, also appears as (j, i).
            fullP.assign(static_cast<std::size_t>(n) + 1, 0);
            std::int64_t entries = 0;
            for (int j = 0; j < n; ++j)
                for (int k = p[j]; k < p[j + 1]; ++k) {
                    ++fullP[j + 1];
                    ++entries;
                    if (r[k] != j) {
                        ++fullP[r[k] + 1];
                        ++entries;
                    }
                }
            // The LU's int column starts hold no more entries than INT_MAX;
            // the full matrix of a triangle with more than about INT_MAX / 2
            // entries has more (its running sums overflowed): no memory would do.
            if (entries > std::numeric_limits<int>::max()) {
                freeLu();
                return SparseStatus::OutOfMemory;
            }
            for (int j = 0; j < n; ++j)
                fullP[j + 1] += fullP[j];
            fullI.resize(static_cast<std::size_t>(fullP[n]));
            fullX.resize(static_cast<std::size_t>(fullP[n]));
            std::vector<int> next(fullP.begin(), fullP.end() - 1);
            // Column j's rows come out ascending: the mirrored entries (rows < j,
            // from earlier columns) are placed before the column's own (rows >= j).
            for (int j = 0; j < n; ++j)
                for (int k = p[j]; k < p[j + 1]; ++k) {
                    const int i = r[k];
                    if (i != j) {
                        fullI[next[i]] = j;
                        fullX[next[i]++] = x[k];
                    }
                }
            for (int j = 0; j < n; ++j)
                for (int k = p[j]; k < p[j + 1]; ++k) {
                    fullI[next[j]] = r[k];
                    fullX[next[j]++] = x[k];
                }
        } catch (const std::bad_alloc&) {
            freeLu();
            return SparseStatus::OutOfMemory;
        }
        double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
        umfpack_di_defaults(control);
        control[UMFPACK_STRATEGY] = UMFPACK_STRATEGY_SYMMETRIC;
        void* symbolic = nullptr;
        int status = umfpack_di_symbolic(n, n, fullP.data(), fullI.data(), fullX.data(), &symbolic, control, info);
        // UMFPACK's estimate is a bound for the worst pivoting; on these
        // matrices, whose diagonal pivots mostly hold, the numeric peak stays
        // within about 1.5 times the supernodal Cholesky factor's estimate
        // while the bound runs 10 to 30 times higher and would refuse most
        // solves that fit. A factor that fills beyond the charge fails its
        // own allocation (a result) where the address space is capped.
        double peak = info[UMFPACK_PEAK_MEMORY_ESTIMATE] * info[UMFPACK_SIZE_OF_UNIT];
        peak = std::isnan(peak) ? 0.0 : std::clamp(peak, 0.0, 1e18);
        if (L)
            peak = std::min(peak, kLuOverCholesky * static_cast<double>(estimateBytes()));
        if (status == UMFPACK_OK &&
            (peak > static_cast<double>(memoryLimit) ||
             !luGrant.acquire(static_cast<std::int64_t>(peak) + (bufferMapped ? 0 : kBlasBufferBytes),
                              &factorGrant))) {
            umfpack_di_free_symbolic(&symbolic);
            freeLu();
            return SparseStatus::OutOfMemory;
        }
        if (status == UMFPACK_OK) {
            if (luGrant.live())
                primeBlasBuffer();
            status = umfpack_di_numeric(fullP.data(), fullI.data(), fullX.data(), symbolic, &luNumeric, control,
                                        info);
        }
        luGrant.settle();
        if (symbolic)
            umfpack_di_free_symbolic(&symbolic);
        // A NaN estimate is as singular as a tiny one.
        if (status == UMFPACK_OK && !(info[UMFPACK_RCOND] >= kSingularPivotRatio))
            status = UMFPACK_WARNING_singular_matrix;
        if (status == UMFPACK_OK)
            return SparseStatus::Ok;
        freeLu();
        // A singular matrix has no solution to offer.
        return status == UMFPACK_ERROR_out_of_memory ? SparseStatus::OutOfMemory
               : status == UMFPACK_WARNING_singular_matrix ? SparseStatus::NotPositiveDefinite
                                                           : SparseStatus::Failed;
    }
    // x = A^-1 b with the LU factors (with UMFPACK's own refinement steps).
    SparseStatus solveLu(const double* b, double* x)
    {
        double control[UMFPACK_CONTROL], info[UMFPACK_INFO];
        umfpack_di_defaults(control);
        const int status = umfpack_di_solve(UMFPACK_A, fullP.data(), fullI.data(), fullX.data(), x, b, luNumeric,
                                            control, info);
        return status == UMFPACK_OK ? SparseStatus::Ok
               : status == UMFPACK_ERROR_out_of_memory ? SparseStatus::OutOfMemory
                                                       : SparseStatus::Failed;
    }
    // Infinity norm of the unshifted symmetric matrix (both triangles).
    double infinityNorm() const
    {
        const std::size_t n = A->nrow;
        const int* p = static_cast<const int*>(A->p);
        const int* r = static_cast<const int*>(A->i);
        const double* a = static_cast<const double*>(A->x);
        std::vector<double> rowSum(n, 0.0);
        for (std::size_t j = 0; j < n; ++j)
            for (int k = p[j]; k < p[j + 1]; ++k) {
                rowSum[static_cast<std::size_t>(r[k])] += std::fabs(a[k]);
                if (static_cast<std::size_t>(r[k]) != j)
                    rowSum[j] += std::fabs(a[k]);
            }
        double m = 0.0;
        for (const double v : rowSum)
            m = std::max(m, v);
        return m;
    }
    // residual = b - A x with A the unshifted matrix; returns its infinity norm.
    double residual(const double* b, const double* x, double* res) const
    {
        const std::size_t n = A->nrow;
        const int* p = static_cast<const int*>(A->p);
        const int* r = static_cast<const int*>(A->i);
        const double* a = static_cast<const double*>(A->x);
        std::copy(b, b + n, res);
        for (std::size_t j = 0; j < n; ++j)
            for (int k = p[j]; k < p[j + 1]; ++k) {
                const std::size_t i = static_cast<std::size_t>(r[k]);
                res[i] -= a[k] * x[j];
                if (i != j)
                    res[j] -= a[k] * x[i];
            }
        // A NaN must not vanish in the maximum: it makes the norm infinite.
        double m = 0.0;
        for (std::size_t i = 0; i < n; ++i)
            if (!(std::fabs(res[i]) <= m))
                m = std::fabs(res[i]);
        return std::isfinite(m) ? m : INFINITY;
    }
    // Normwise backward error of x from its residual norm; NaN counts as infinite.
    double backwardError(double residualNorm, const double* b, const double* x) const
    {
        const std::size_t n = A->nrow;
        double bNorm = 0.0, xNorm = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            bNorm = std::max(bNorm, std::fabs(b[i]));
            xNorm = std::max(xNorm, std::fabs(x[i]));
        }
        if (residualNorm == 0.0)
            return 0.0;
        const double scale = normA * xNorm + bNorm;
        const double error = residualNorm / scale;
        return std::isfinite(error) ? error : INFINITY;
    }
    // Iterative refinement of x (the shifted factor's answer to b) against the
    // unshifted matrix. Ok once the backward error meets the tolerance;
    // NotPositiveDefinite when a step stalls or the steps run out above it,
    // which is what a hidden negative eigenvalue or a singular system without
    // solution looks like.
    SparseStatus refineShifted(const double* b, double* x)
    {
        const std::size_t n = A->nrow;
        std::vector<double> res, next;
        try {
            res.resize(n);
            next.resize(n);
        } catch (const std::bad_alloc&) {
            return SparseStatus::OutOfMemory;
        }
        cholmod_dense R;
        std::memset(&R, 0, sizeof R);
        R.nrow = R.nzmax = R.d = n;
        R.ncol = 1;
        R.x = res.data();
        R.xtype = CHOLMOD_REAL;
        R.dtype = CHOLMOD_DOUBLE;
        double residualNorm = residual(b, x, res.data());
        for (int step = 0;; ++step) {
            if (backwardError(residualNorm, b, x) <= kBackwardErrorTolerance)
                return SparseStatus::Ok;
            if (step == kRefinementSteps)
                return SparseStatus::NotPositiveDefinite;
            cholmod_dense* D = cholmod_solve(CHOLMOD_A, L, &R, &c);
            if (!D)
                return statusOf(c) == SparseStatus::OutOfMemory ? SparseStatus::OutOfMemory : SparseStatus::Failed;
            const double* d = static_cast<const double*>(D->x);
            for (std::size_t i = 0; i < n; ++i)
                next[i] = x[i] + d[i];
            cholmod_free_dense(&D, &c);
            const double nextNorm = residual(b, next.data(), res.data());
            if (!(nextNorm <= kStallRatio * residualNorm))
                return SparseStatus::NotPositiveDefinite;
            std::copy(next.begin(), next.end(), x);
            residualNorm = nextNorm;
        }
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
    configureSparseLibrary();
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
        // Row starts ascend from ia[0] = 1 (every row holds its diagonal), so
        // each is 1 or more and the zero-based bounds below cannot overflow:
        // compared after the subtraction, a row start of INT_MIN wrapped to
        // a row INT_MAX entries long.
        if (ia[i + 1] <= ia[i])
            return SparseStatus::Failed;
        const int begin = ia[i] - 1;
        const int end = ia[i + 1] - 1;
        if (ja[begin] != i + 1)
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

std::int64_t SparseCholesky::factorRoomBytes() const
{
    return impl_->estimateBytes() + kBlasBufferBytes;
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
    s.freeLu();
    s.memoryLimit = memoryLimit;
    if (!s.L)
        return SparseStatus::Failed;
    if (s.estimateBytes() > memoryLimit)
        return SparseStatus::OutOfMemory;
    s.factorGrant.release();
    if (!s.factorGrant.acquire(factorRoomBytes()))
        return SparseStatus::OutOfMemory;
    if (s.factorGrant.live())
        primeBlasBuffer();

    cholmod_factorize(s.A, s.L, &s.c);
    s.factorGrant.settle();
    SparseStatus st = statusOf(s.c);
    if (st == SparseStatus::Ok) {
        kind_ = SparseFactorKind::Cholesky;
        return st;
    }
    if (st != SparseStatus::NotPositiveDefinite || !allowIndefinite)
        return st;

    // Singular or slightly indefinite: a small shift keeps the fast supernodal
    // factor; the solves refine against the real matrix and judge the answer
    // by its backward error there.
    s.normA = s.infinityNorm();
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

    // Truly indefinite: an LU factorisation with pivoting, which checks its
    // own room.
    st = s.factoriseLu();
    if (st == SparseStatus::Ok)
        kind_ = SparseFactorKind::PivotedLu;
    return st;
}

SparseStatus SparseCholesky::solve(double* b, int nrhs)
{
    Impl& s = *impl_;
    if (kind_ == SparseFactorKind::None || !b || nrhs <= 0)
        return SparseStatus::Failed;
    const std::size_t n = s.A->nrow;
    if (kind_ == SparseFactorKind::PivotedLu)
        return solveWithLu(b, nrhs);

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
        double* xs = static_cast<double*>(X->x);
        for (int r = 0; r < nrhs && result == SparseStatus::Ok; ++r)
            result = s.refineShifted(b + static_cast<std::size_t>(r) * n, xs + static_cast<std::size_t>(r) * n);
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
    if (result == SparseStatus::NotPositiveDefinite) {
        // The shifted factor cannot give this system's answer: refactorise
        // with pivoting and solve again (b is still the right-hand side).
        result = s.factoriseLu();
        if (result == SparseStatus::Ok) {
            kind_ = SparseFactorKind::PivotedLu;
            return solveWithLu(b, nrhs);
        }
        kind_ = SparseFactorKind::None;
        return result == SparseStatus::OutOfMemory ? result : SparseStatus::Failed;
    }
    return result;
}

SparseStatus SparseCholesky::solveWithLu(double* b, int nrhs)
{
    Impl& s = *impl_;
    const std::size_t n = s.A->nrow;
    const std::size_t total = n * static_cast<std::size_t>(nrhs);
    // Every column is solved into scratch first: b is left as it was unless
    // all of them pass.
    std::vector<double> x, res;
    try {
        x.resize(total);
        res.resize(n);
    } catch (const std::bad_alloc&) {
        return SparseStatus::OutOfMemory;
    }
    for (int r = 0; r < nrhs; ++r) {
        const double* br = b + static_cast<std::size_t>(r) * n;
        double* xr = x.data() + static_cast<std::size_t>(r) * n;
        const SparseStatus st = s.solveLu(br, xr);
        if (st != SparseStatus::Ok)
            return st;
        if (!(s.backwardError(s.residual(br, xr, res.data()), br, xr) <= kBackwardErrorTolerance))
            return SparseStatus::Failed;
    }
    std::memcpy(b, x.data(), total * sizeof(double));
    return SparseStatus::Ok;
}

} // namespace zvp
