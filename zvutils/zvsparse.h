#pragma once
// Sparse symmetric solvers as the engine drives them.
//
// Every matrix is given as its upper triangle (diagonal included) in
// compressed sparse rows with one-based numbering:
//   ia[0..n]   row starts; row i (1..n) holds entries ia[i-1] .. ia[i]-1
//   ja[]       column numbers, ascending in a row, each row starting with its
//              diagonal
//   a[]        values in the same order
//
// Direct solves run in phases -- analysis, factorisation, solve, release --
// with a progress kick after each successful phase. Out of memory (including a
// factor that would not fit the memory budget) is a result, not an exception:
// the caller decides what it means. Any other failure throws the phase's code:
// zvcode::kSolverAnalysis (121), kSolverFactor (122), kSolverSolve (123).
// The solvers run on the calling thread; a caller inside a parallel region
// catches those codes there.
//
// mtype: 2 = symmetric positive definite (a matrix that is not is a
// factorisation failure); -2 = symmetric, possibly indefinite (a matrix the
// Cholesky factorisation rejects is retried with a small diagonal shift and
// refinement, then with a pivoting LU factorisation, before a failure is
// reported). An answer is only returned when it solves the unshifted system
// to round-off (normwise backward error); a singular system with no solution
// throws the code of the phase that finds it (122 or 123), never a result.
#include <cstdint>

#include "zvutils/zvimg.h"

// Solves A X = B for nrhs right-hand sides stored one after the other (n values
// each) in b; the solutions replace them. x is caller-provided scratch of
// n * nrhs values and holds nothing useful afterwards (may be null).
// Returns 0 after a solve, 1 when memory was insufficient.
int solveSparsePardiso(int n, const float* a, const int* ia, const int* ja, float* b, float* x, int nrhs,
                       int mtype);
// The same with the values and right-hand sides in double precision.
int solveSparsePardiso(int n, const double* a, const int* ia, const int* ja, double* b, double* x, int nrhs,
                       int mtype);

// As solveSparsePardiso, but 1 after a solve and 0 when memory was insufficient.
int trySolveSparsePardiso(int n, const float* a, const int* ia, const int* ja, float* b, float* x, int nrhs,
                          int mtype);
// Historical low-memory entry: the same solve and results as
// trySolveSparsePardiso (the factor is kept in memory here as well).
int solveSparsePardisoOoc(int n, const float* a, const int* ia, const int* ja, float* b, float* x, int nrhs,
                          int mtype);
// Double precision with the solution written to x (b unchanged). Every failure,
// out of memory included, throws the phase's code; no kick after the analysis.
// Returns 1.
int solveSparsePardiso_64f(int n, const double* a, const int* ia, const int* ja, const double* b, double* x,
                           int nrhs, int mtype);

// Jacobi-preconditioned conjugate gradient for a symmetric positive definite
// matrix. x holds the starting vector on entry and the last iterate on return;
// tmp is caller work space of 4n doubles. Stops when the squared residual norm
// is at most tol times the squared initial residual norm, or after maxIter
// iterations. Kicks progress after every 21st solver step.
// Returns the iterations done (converged or not), or -1 when the solver cannot
// be set up or breaks down (division by zero, residual not finite); x is then
// not a solution.
int solveIterativeRci(int n, const double* a, const int* ia, const int* ja, const double* b, double* x, double tol,
                      double* tmp, int maxIter);
// Without preconditioner and without progress kicks; at most min(n, maxIter)
// iterations.
int solveIterativeRciPlain(int n, const double* a, const int* ia, const int* ja, const double* b, double* x,
                           double tol, double* tmp, int maxIter);

// Conjugate gradient with a block incomplete Cholesky preconditioner (see
// platform/zvp_incomplete_cholesky.h) for symmetric positive definite systems
// that Jacobi leaves converging slowly, such as the matting Laplacian. The
// same arguments and results as solveIterativeRci (progress kick after every
// 21st solver step), except the stopping test: the squared residual norm at
// most tol times the squared norm of b, so a starting vector near the
// solution shortens the solve. Results do not depend on the thread count.
// Returns -1 also when the preconditioner cannot be built (a diagonal entry
// that is not positive, or breakdown at every shift tried).
int solveIterativeIncompleteCholesky(int n, const double* a, const int* ia, const int* ja, const double* b,
                                     double* x, double tol, double* tmp, int maxIter);

// Bytes a direct solve may hold at its peak: the usable memory that the
// memory budget of the machine's memory stands for (budget x 1250 bytes, at
// most 2.9 GB), and at most 3/4 of that memory when it is known (the
// container's limit or the physical memory), which the budget's 500 MB floor
// could exceed. The room under an address-space limit is not counted here:
// every factorisation checks it when it starts, against what is mapped then
// (see zvp::SparseCholesky::factorise), where the budget's 300 MB reserve
// and this share would count the buffers the compute has mapped since a
// second time.
std::int64_t sparseFactorMemoryLimit();
// Tests: replaces that limit while the object lives (e.g. 0 forces the
// out-of-memory result after the analysis).
class ScopedSparseMemoryLimit {
public:
    explicit ScopedSparseMemoryLimit(std::int64_t bytes);
    ~ScopedSparseMemoryLimit();
    ScopedSparseMemoryLimit(const ScopedSparseMemoryLimit&) = delete;
    ScopedSparseMemoryLimit& operator=(const ScopedSparseMemoryLimit&) = delete;

private:
    std::int64_t previous_;
};
