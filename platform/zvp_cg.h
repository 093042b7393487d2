#pragma once
// Conjugate gradient by reverse communication: the solver never sees the
// matrix. Each call to iterate() advances the method until it needs something
// from the caller, and returns a request saying what:
//
//   CgMultiply              tmp[n..2n) = A * tmp[0..n)
//   CgUserTest              the caller may run its own stopping test on x;
//                           to go on, call iterate() again
//   CgPrecondition          tmp[3n..4n) = M^-1 * tmp[2n..3n)
//   CgConverged             (0) the residual test passed
//   negative                stopped: CgIterationLimit, CgDivideByZero, CgInvalidResidual
//
// The caller's work array tmp (4n doubles) also holds the method's vectors: the
// search direction in tmp[0..n), A times it in tmp[n..2n), the residual in
// tmp[2n..3n) and the preconditioned residual in tmp[3n..4n). Nothing is
// allocated.
//
// Request order. Start: CgMultiply (the starting vector, for the initial
// residual); then, with a preconditioner, CgPrecondition; then CgMultiply (first
// direction). Each CgMultiply after that completes an iteration: the stopping
// tests run in the order CgUserTest (when enabled), residual test (CgConverged),
// iteration limit; then CgPrecondition (when enabled) and CgMultiply for the next
// direction. So with a preconditioner iteration k ends on call 2k + 2, without
// one on call k + 2 (not counting the calls that answer CgUserTest requests).
//
// Stopping test: ||r||^2 <= relativeTolerance * ||r0||^2 + absoluteTolerance,
// with r0 the initial residual; it is also applied to r0 itself, so a starting
// vector that already solves the system stops at once with 0 iterations.
//
// Dot products are summed in fixed blocks in a fixed order, so results do not
// depend on the number of threads.
#include <cstdint>

namespace zvp {

enum CgRequest : int {
    CgConverged = 0,
    CgMultiply = 1,
    CgUserTest = 2,
    CgPrecondition = 3,
    CgIterationLimit = -1,
    CgDivideByZero = -2,
    CgInvalidResidual = -10,
    CgNotInitialised = -100,
};

struct CgSettings {
    int maxIterations = 150;           // capped at n by check()
    bool residualTest = true;
    bool userTest = false;
    bool preconditioned = false;
    double relativeTolerance = 1e-6;   // on squared norms
    double absoluteTolerance = 0.0;    // on squared norms
};

class ConjugateGradient {
public:
    // Binds the system (x starting vector and result, b right-hand side, tmp
    // work of 4n values). Returns 0, or -1 for n <= 0 or a null pointer.
    int init(int n, double* x, const double* b, double* tmp);
    CgSettings& settings() { return settings_; }
    // Validates the settings (positive iteration limit, tolerances neither
    // negative nor NaN). Returns 0 or -1.
    int check();
    // Advances to the next request (see the header comment).
    int iterate();
    int iterations() const { return iterations_; }
    double initialResidualSquared() const { return rr0_; }
    double residualSquared() const { return rr_; }

private:
    enum class Stage { Unset, Start, InitialProduct, InitialPrecondition, Product, AfterUserTest, Preconditioned, Done };

    int beginDirection();   // z ready: rz, first direction, ask for its product
    int afterIteration();   // stopping tests, then the next preconditioning or direction
    int nextDirection();    // z ready: beta, new direction, ask for its product
    int finish(int code);

    int n_ = 0;
    double* x_ = nullptr;
    const double* b_ = nullptr;
    double* tmp_ = nullptr;
    CgSettings settings_;
    Stage stage_ = Stage::Unset;
    int iterations_ = 0;
    int result_ = CgNotInitialised;
    double rr0_ = 0.0, rr_ = 0.0, rz_ = 0.0, threshold_ = 0.0;
};

// Sum of x[i] * y[i], in fixed blocks (parallel, independent of thread count).
double cgDot(const double* x, const double* y, std::int64_t n);

} // namespace zvp
