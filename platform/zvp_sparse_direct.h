#pragma once
// Sparse symmetric direct solver: supernodal Cholesky with an approximate
// minimum degree ordering, values in double precision.
//
// The matrix arrives as its upper triangle in one-based compressed sparse rows
// (row starts ia[0..n], columns ja ascending with the diagonal first). Work is
// split into the phases callers report progress on: analyse (ordering and
// symbolic factorisation, pattern only), factorise (numbers), solve.
//
// For a matrix that may be indefinite the factorisation does not give up when
// the Cholesky factor breaks down: it retries with a small diagonal shift
// (solves then refine against the unshifted matrix), and otherwise, or when
// refinement stalls or ends short of the answer, factorises with pivoting (LU,
// so any nonsingular matrix is solved). Apart from the plain Cholesky factor
// of a definite matrix, no solution is returned unless its normwise backward
// error against the unshifted matrix, |b - A x| / (|A| |x| + |b|) in the
// infinity norm, is at most 1e-12. A singular matrix (a pivot below 1e-14 of
// the largest) is a failure, not an answer.
#include <cstdint>

namespace zvp {

// Address space the BLAS maps for each thread that factorises at the same
// time (a work buffer it keeps; mostly never touched, so it matters only
// where the address space is capped).
inline constexpr std::int64_t kSparseBlasBufferBytes = (std::int64_t(128) << 20) + 4096;

enum class SparseStatus {
    Ok,
    OutOfMemory,            // an allocation failed, the factor would exceed the caller's limit, or its
                            // sizes pass the int indices the factorisation keeps
    NotPositiveDefinite,    // the factorisation met a pivot it cannot use
    Failed,                 // bad input or any other solver failure
};

// How the last successful factorisation was obtained.
enum class SparseFactorKind { None, Cholesky, ShiftedCholesky, PivotedLu };

class SparseCholesky {
public:
    SparseCholesky();
    ~SparseCholesky();
    SparseCholesky(const SparseCholesky&) = delete;
    SparseCholesky& operator=(const SparseCholesky&) = delete;

    // Orders the matrix and computes the factor's structure. Checks the
    // pattern: a row that does not start with its diagonal, columns not
    // ascending or out of range are Failed.
    SparseStatus analyse(int n, const int* ia, const int* ja);

    // Bytes the solver will hold at the peak of the numeric factorisation
    // (factor, update workspace, the matrix and its permuted copy); valid
    // after analyse.
    std::int64_t factorBytes() const;

    // Bytes the factorisation needs free in the address space: factorBytes()
    // plus the work buffer the BLAS maps for the thread that calls it.
    std::int64_t factorRoomBytes() const;

    // Factorises the analysed matrix with values a (same order as ja). A factor
    // whose estimate exceeds memoryLimit bytes, or that with the BLAS work
    // buffer would not fit the room left under the address-space limit
    // (less what factorisations under way on other threads were granted), is
    // refused as OutOfMemory before any of it is allocated. With
    // allowIndefinite false a matrix that is not positive definite gives
    // NotPositiveDefinite.
    SparseStatus factorise(const double* a, bool allowIndefinite, std::int64_t memoryLimit);
    SparseStatus factorise(const float* a, bool allowIndefinite, std::int64_t memoryLimit);

    // Solves in place for nrhs right-hand sides of n values each, stored one
    // after the other; b is left as it was on any failure. A solution that is
    // not finite is Failed. After a shifted factorisation whose solution fails
    // the backward-error check the matrix is factorised again with pivoting
    // (factorKind() then says so); a singular matrix is Failed.
    SparseStatus solve(double* b, int nrhs);

    SparseFactorKind factorKind() const { return kind_; }

    // Frees the factor and the matrix; the object can analyse again.
    void release();

private:
    struct Impl;
    Impl* impl_;
    SparseFactorKind kind_ = SparseFactorKind::None;

    SparseStatus factoriseLoaded(bool allowIndefinite, std::int64_t memoryLimit);
    SparseStatus solveWithLu(double* b, int nrhs);
};

// Once per process: routes the sparse library's large allocations to memory
// backed by transparent huge pages (where the system offers them) and pins
// the BLAS to one thread. The constructor of SparseCholesky calls it.
void configureSparseLibrary();

// Restricts the BLAS under the solver to one thread (once per process):
// the engine's own loops carry the parallelism, and a threaded BLAS inside the
// supernodal updates is many times slower on these matrices.
void pinBlasThreads();

} // namespace zvp
