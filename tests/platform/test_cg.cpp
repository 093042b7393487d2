// The reverse-communication conjugate gradient's request protocol.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/zvp_cg.h"

namespace {

using namespace zvp;

// Serves requests for a dense SPD matrix and records them.
struct Driver {
    int n;
    std::vector<double> m;   // row-major
    // tmp holds four vectors of n doubles: a multiply request reads the first and wants the
    // product in the second, a precondition request reads the third and wants its answer in the
    // fourth. The solver is handed raw pointers into x, b and tmp, so none of them may be resized
    // while it runs.
    std::vector<double> x, b, tmp;
    std::vector<int> requests;

    Driver(int size, std::vector<double> matrix, std::vector<double> rhs)
        : n(size), m(std::move(matrix)), x(size, 0.0), b(std::move(rhs)), tmp(4 * size)
    {
    }

    // Calls iterate until it returns something other than a request, and hands that code back.
    // Each request has to be served before the next call, since the solver picks the answer up
    // from tmp.
    int run(ConjugateGradient& cg, int maxCalls = 1000)
    {
        for (int call = 0; call < maxCalls; ++call) {
            const int r = cg.iterate();
            requests.push_back(r);
            if (r == CgMultiply) {
                for (int i = 0; i < n; ++i) {
                    double s = 0.0;
                    for (int j = 0; j < n; ++j)
                        s += m[i * n + j] * tmp[j];
                    tmp[n + i] = s;
                }
            } else if (r == CgPrecondition) {
                // Division by the matrix diagonal, which must therefore have no zero.
                for (int i = 0; i < n; ++i)
                    tmp[3 * n + i] = tmp[2 * n + i] / m[i * n + i];
            } else if (r != CgUserTest) {
                // A user test is answered by doing nothing, which lets the solver go on.
                return r;
            }
        }
        // Reached when the solver is still asking after maxCalls, so that a faulty loop ends in a
        // failed comparison instead of a hang.
        return 999;
    }
};

// 4x4 SPD matrix with distinct eigenvalues (tridiagonal, non-constant diagonal).
Driver makeDriver()
{
    return Driver(4, {4, 1, 0, 0, 1, 3, 1, 0, 0, 1, 5, 1, 0, 0, 1, 2}, {1, 2, 3, 4});
}

TEST(ConjugateGradient, RequestOrderFollowsTheDocumentedSequence)
{
    // Two iterations need three multiplies: one for the starting residual and one per iteration.
    // With preconditioning, a request comes ahead of each iteration's multiply; the user test
    // follows that multiply, the last one included, before the limit is reported.
    struct Case {
        const char* name;
        bool preconditioned, userTest;
        int maxIterations;
        std::vector<int> expected;
    } cases[] = {
        {"plain", false, false, 2, {CgMultiply, CgMultiply, CgMultiply, CgIterationLimit}},
        {"preconditioned", true, false, 2,
         {CgMultiply, CgPrecondition, CgMultiply, CgPrecondition, CgMultiply, CgIterationLimit}},
        {"preconditioned with user test", true, true, 2,
         {CgMultiply, CgPrecondition, CgMultiply, CgUserTest, CgPrecondition, CgMultiply, CgUserTest, CgIterationLimit}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Driver d = makeDriver();
        ConjugateGradient cg;
        ASSERT_EQ(cg.init(d.n, d.x.data(), d.b.data(), d.tmp.data()), 0);
        cg.settings().preconditioned = c.preconditioned;
        cg.settings().userTest = c.userTest;
        cg.settings().maxIterations = c.maxIterations;
        // A zero tolerance keeps the solver from converging early, so that the iteration limit is
        // what ends the run.
        cg.settings().relativeTolerance = 0.0;
        ASSERT_EQ(cg.check(), 0);
        EXPECT_EQ(d.run(cg), CgIterationLimit);
        EXPECT_EQ(d.requests, c.expected);
        EXPECT_EQ(cg.iterations(), 2);
        EXPECT_EQ(cg.iterate(), CgIterationLimit);   // a finished solver keeps its answer
    }
}

TEST(ConjugateGradient, SolvesWithinTheDimensionAndMeetsTheSquaredTest)
{
    Driver d = makeDriver();
    ConjugateGradient cg;
    ASSERT_EQ(cg.init(d.n, d.x.data(), d.b.data(), d.tmp.data()), 0);
    cg.settings().preconditioned = true;
    // The tolerance applies to squared residuals: 1e-20 here asks for a residual norm 1e-10 times
    // the starting one.
    cg.settings().relativeTolerance = 1e-20;
    cg.settings().maxIterations = 10;
    ASSERT_EQ(cg.check(), 0);
    EXPECT_EQ(d.run(cg), CgConverged);
    EXPECT_LE(cg.iterations(), 5);   // n in exact arithmetic, one more for round-off
    EXPECT_LE(cg.residualSquared(), 1e-20 * cg.initialResidualSquared());
    // Exact solution: (9, 55, 8, 178) / 91.
    const double expected[] = {9.0 / 91, 55.0 / 91, 8.0 / 91, 178.0 / 91};
    // First row of the matrix as a check: 4 * 9/91 + 55/91 = 91/91 = 1, the first right-hand side.
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(d.x[i], expected[i], 1e-12);
}

TEST(ConjugateGradient, BreakdownsStopWithTheirCodes)
{
    {   // singular along the search direction: p'Ap = 0
        // From x = 0 the first direction is (1, 1), and the matrix maps it to (0, 0), so the step
        // length would divide by zero.
        Driver d(2, {1, -1, -1, 1}, {1, 1});
        ConjugateGradient cg;
        ASSERT_EQ(cg.init(d.n, d.x.data(), d.b.data(), d.tmp.data()), 0);
        ASSERT_EQ(cg.check(), 0);
        EXPECT_EQ(d.run(cg), CgDivideByZero);
    }
    {   // a right-hand side that is not finite
        // With x = 0 the starting residual is the right-hand side itself, so its squared length is
        // infinite.
        Driver d(2, {2, 0, 0, 2}, {1, INFINITY});
        ConjugateGradient cg;
        ASSERT_EQ(cg.init(d.n, d.x.data(), d.b.data(), d.tmp.data()), 0);
        ASSERT_EQ(cg.check(), 0);
        EXPECT_EQ(d.run(cg), CgInvalidResidual);
    }
}

TEST(ConjugateGradient, SetUpRejectsWhatItCannotRun)
{
    // Twelve doubles are the four work vectors for n = 3.
    std::vector<double> x(3), b(3), tmp(12);
    ConjugateGradient cg;
    EXPECT_EQ(cg.init(0, x.data(), b.data(), tmp.data()), -1);
    EXPECT_EQ(cg.init(3, x.data(), b.data(), nullptr), -1);
    EXPECT_EQ(cg.check(), -1);   // not initialised
    ASSERT_EQ(cg.init(3, x.data(), b.data(), tmp.data()), 0);
    cg.settings().relativeTolerance = NAN;
    EXPECT_EQ(cg.check(), -1);
    // The tolerance is made valid again first, so that the next refusal can come from the
    // iteration limit alone.
    cg.settings().relativeTolerance = 1e-6;
    cg.settings().maxIterations = 0;
    EXPECT_EQ(cg.check(), -1);
}

TEST(ConjugateGradient, DotProductIsTheSameForEveryBlockLayout)
{
    // Lengths around the block boundaries sum to the exact integer result.
    for (std::int64_t n : {1, 8191, 8192, 8193, 3000000}) {
        std::vector<double> x(n), y(n);
        double expected = 0.0;
        for (std::int64_t i = 0; i < n; ++i) {
            // The factors are small integers, 0 to 4 and -1 to 1, so every partial sum is exact in
            // a double. Any split into blocks then gives the same total, which allows the
            // comparison without a tolerance.
            x[i] = static_cast<double>(i % 5);
            y[i] = static_cast<double>(i % 3) - 1.0;
            expected += x[i] * y[i];
        }
        EXPECT_EQ(cgDot(x.data(), y.data(), n), expected) << n;
    }
}

} // namespace
