// The direct solver's factorisation routes and its memory refusal.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/zvp_sparse_direct.h"
#include "platform/zvp_sysinfo.h"
#include "support/address_space.h"
#include "support/upper_csr.h"

namespace {

using zvp::SparseCholesky;
using zvp::SparseFactorKind;
using zvp::SparseStatus;

using testcsr::Csr;
using testcsr::fromDense;

// Path graph Laplacian plus `shift` on the diagonal.
Csr pathLaplacian(int n, double shift)
{
    std::vector<double> m(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) {
        m[i * n + i] = (i > 0) + (i + 1 < n) + shift;
        if (i + 1 < n)
            m[i * n + i + 1] = m[(i + 1) * n + i] = -1.0;
    }
    return fromDense(n, m);
}

TEST(SparseCholesky, FactorisationRouteFollowsTheMatrix)
{
    struct Case {
        const char* name;
        Csr m;
        bool allowIndefinite;
        SparseStatus status;
        SparseFactorKind kind;
    } cases[] = {
        {"definite", pathLaplacian(40, 0.1), false, SparseStatus::Ok, SparseFactorKind::Cholesky},
        {"definite, indefinite allowed", pathLaplacian(40, 0.1), true, SparseStatus::Ok, SparseFactorKind::Cholesky},
        {"singular semi-definite", pathLaplacian(40, 0.0), true, SparseStatus::Ok, SparseFactorKind::ShiftedCholesky},
        {"indefinite", fromDense(2, {1, 2, 2, 1}), true, SparseStatus::Ok, SparseFactorKind::PivotedLu},
        {"zero diagonal, needs pivoting", fromDense(2, {0, 1, 1, 0}), true, SparseStatus::Ok,
         SparseFactorKind::PivotedLu},
        {"indefinite, not allowed", fromDense(2, {1, 2, 2, 1}), false, SparseStatus::NotPositiveDefinite,
         SparseFactorKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseCholesky solver;
        ASSERT_EQ(solver.analyse(c.m.n, c.m.ia.data(), c.m.ja.data()), SparseStatus::Ok);
        EXPECT_EQ(solver.factorise(c.m.a.data(), c.allowIndefinite, INT64_MAX), c.status);
        EXPECT_EQ(solver.factorKind(), c.kind);
    }
}

TEST(SparseCholesky, IndefiniteSolveIsExact)
{
    // [1 2; 2 1] x = [3; 3] has x = [1; 1]; [2 1 0; 1 -3 1; 0 1 1] x = [3 -1 2];
    // [0 1; 1 0] needs a row exchange. diag(1, -5e-7) is so slightly indefinite
    // that the shifted Cholesky factor exists, but refinement over it cannot
    // reach the true solution: the residual check must send it to the
    // pivoting factorisation instead of returning the shifted answer.
    struct Case {
        const char* name;
        Csr m;
        std::vector<double> b, x;
        SparseFactorKind factored, solved;
    } cases[] = {
        {"2x2", fromDense(2, {1, 2, 2, 1}), {3, 3}, {1, 1}, SparseFactorKind::PivotedLu, SparseFactorKind::PivotedLu},
        {"3x3", fromDense(3, {2, 1, 0, 1, -3, 1, 0, 1, 1}), {3, -1, 2}, {1, 1, 1}, SparseFactorKind::PivotedLu,
         SparseFactorKind::PivotedLu},
        {"zero diagonal", fromDense(2, {0, 1, 1, 0}), {5, 3}, {3, 5}, SparseFactorKind::PivotedLu,
         SparseFactorKind::PivotedLu},
        {"slightly indefinite", fromDense(2, {1, 0, 0, -5e-7}), {0, -5e-7}, {0, 1},
         SparseFactorKind::ShiftedCholesky, SparseFactorKind::PivotedLu},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseCholesky solver;
        ASSERT_EQ(solver.analyse(c.m.n, c.m.ia.data(), c.m.ja.data()), SparseStatus::Ok);
        ASSERT_EQ(solver.factorise(c.m.a.data(), true, INT64_MAX), SparseStatus::Ok);
        EXPECT_EQ(solver.factorKind(), c.factored);
        ASSERT_EQ(solver.solve(c.b.data(), 1), SparseStatus::Ok);
        EXPECT_EQ(solver.factorKind(), c.solved);
        for (int i = 0; i < c.m.n; ++i)
            EXPECT_NEAR(c.b[i], c.x[i], 1e-12);
    }
}

TEST(SparseCholesky, ShiftedAnswerIsKeptOnlyWhenItSolvesTheUnshiftedSystem)
{
    // A singular Laplacian with a right-hand side in its range: refinement
    // over the shifted factor reaches round-off, no pivoting is needed. The
    // coupled [1 1; 1 1-1e-9] hides its negative eigenvalue under the shift:
    // refinement stalls far from the answer (-1e9, 1e9), so the solve goes
    // over to the pivoting factorisation.
    const Csr laplacian = pathLaplacian(40, 0.0);
    std::vector<double> ramp(40);
    for (int i = 0; i < 40; ++i)
        ramp[i] = 0.1 * i - 1.0;
    const double stored = 1.0 - 1e-9;
    const double e = 1.0 - stored;   // exact
    struct Case {
        const char* name;
        Csr m;
        std::vector<double> b;
        SparseFactorKind solvedWith;
    } cases[] = {
        {"consistent singular", laplacian, laplacian.times(ramp), SparseFactorKind::ShiftedCholesky},
        {"hidden negative eigenvalue", fromDense(2, {1, 1, 1, stored}), {1, 0}, SparseFactorKind::PivotedLu},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseCholesky solver;
        ASSERT_EQ(solver.analyse(c.m.n, c.m.ia.data(), c.m.ja.data()), SparseStatus::Ok);
        ASSERT_EQ(solver.factorise(c.m.a.data(), true, INT64_MAX), SparseStatus::Ok);
        EXPECT_EQ(solver.factorKind(), SparseFactorKind::ShiftedCholesky);
        std::vector<double> x = c.b;
        ASSERT_EQ(solver.solve(x.data(), 1), SparseStatus::Ok);
        EXPECT_EQ(solver.factorKind(), c.solvedWith);
        // Backward error of round-off size: |b - A x| <= 1e-12 |A| |x| (|A| <= 4 here).
        double xMax = 0.0;
        for (const double v : x)
            xMax = std::max(xMax, std::fabs(v));
        const std::vector<double> ax = c.m.times(x);
        for (int i = 0; i < c.m.n; ++i)
            EXPECT_NEAR(ax[i], c.b[i], 1e-12 * (4.0 * xMax + 1.0)) << i;
    }
    // And the answer is the true one.
    std::vector<double> x = {1, 0};
    SparseCholesky solver;
    const Csr coupled = fromDense(2, {1, 1, 1, stored});
    ASSERT_EQ(solver.analyse(2, coupled.ia.data(), coupled.ja.data()), SparseStatus::Ok);
    ASSERT_EQ(solver.factorise(coupled.a.data(), true, INT64_MAX), SparseStatus::Ok);
    ASSERT_EQ(solver.solve(x.data(), 1), SparseStatus::Ok);
    EXPECT_NEAR(x[1], 1.0 / e, 1e-6 / e);
    EXPECT_NEAR(x[0], 1.0 - 1.0 / e, 1e-6 / e);
}

TEST(SparseCholesky, SingularSystemWithoutSolutionIsAFailureNotAnAnswer)
{
    // [0 0; 0 1] x = [1; -1] has no solution: the shifted factor exists, its
    // answer fails the residual check, and the pivoting LU finds the matrix
    // singular.
    const Csr m = fromDense(2, {0, 0, 0, 1});
    SparseCholesky solver;
    ASSERT_EQ(solver.analyse(m.n, m.ia.data(), m.ja.data()), SparseStatus::Ok);
    ASSERT_EQ(solver.factorise(m.a.data(), true, INT64_MAX), SparseStatus::Ok);
    std::vector<double> b = {1, -1};
    EXPECT_EQ(solver.solve(b.data(), 1), SparseStatus::Failed);
    EXPECT_EQ(b, (std::vector<double>{1, -1}));
}

TEST(SparseCholesky, RefusesAFactorBeyondTheLimitBeforeAllocatingIt)
{
    const Csr m = pathLaplacian(500, 0.1);
    SparseCholesky solver;
    ASSERT_EQ(solver.analyse(m.n, m.ia.data(), m.ja.data()), SparseStatus::Ok);
    const std::int64_t bytes = solver.factorBytes();
    // At least the factor's values: a path keeps n + (n - 1) nonzeros.
    EXPECT_GE(bytes, static_cast<std::int64_t>(2 * m.n - 1) * 8);
    EXPECT_EQ(solver.factorise(m.a.data(), true, bytes - 1), SparseStatus::OutOfMemory);
    EXPECT_EQ(solver.factorKind(), SparseFactorKind::None);
    EXPECT_EQ(solver.factorise(m.a.data(), true, bytes), SparseStatus::Ok);
    std::vector<double> b(m.n, 1.0);
    EXPECT_EQ(solver.solve(b.data(), 1), SparseStatus::Ok);
}

// Under an address-space limit the factor and the BLAS work buffer must both
// fit what the limit leaves, however high the caller's own limit is.
TEST(SparseCholesky, RefusesAFactorThatWithTheBlasBufferExceedsTheAddressSpaceRoom)
{
    const Csr m = pathLaplacian(500, 0.1);
    SparseCholesky solver;
    ASSERT_EQ(solver.analyse(m.n, m.ia.data(), m.ja.data()), SparseStatus::Ok);
    const std::int64_t room = solver.factorRoomBytes();
    // The BLAS maps a 128 MiB buffer for the calling thread.
    EXPECT_GE(room, solver.factorBytes() + (std::int64_t(128) << 20));
    struct Case {
        const char* name;
        std::int64_t room;   // 0: no limit
        SparseStatus status;
    } cases[] = {
        {"no address-space limit", 0, SparseStatus::Ok},
        {"room for factor and buffer", room, SparseStatus::Ok},
        {"one byte short", room - 1, SparseStatus::OutOfMemory},
        {"room for the factor alone", solver.factorBytes(), SparseStatus::OutOfMemory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvp::overrideAddressSpaceRoom(static_cast<std::uint64_t>(c.room));
        EXPECT_EQ(solver.factorise(m.a.data(), true, INT64_MAX), c.status);
        EXPECT_EQ(solver.factorKind(),
                  c.status == SparseStatus::Ok ? SparseFactorKind::Cholesky : SparseFactorKind::None);
    }
    zvp::overrideAddressSpaceRoom(std::nullopt);
}

// With the address space really capped so that the factor fits but the
// BLAS buffer does not, the factorisation returns the memory result instead
// of waiting for ever on a mapping that cannot succeed. A fresh process (the
// BLAS keeps buffers once mapped) and an alarm that ends a hang.
TEST(SparseCholesky, FactorisationUnderACappedAddressSpaceEndsWithTheMemoryResult)
{
    ZV_SKIP_UNLESS_ADDRESS_SPACE_CAP_FITS(std::size_t(256) << 20);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            alarm(30);
            omp_set_num_threads(1);   // no team stacks inside the cap
            const Csr m = pathLaplacian(3000, 0.1);
            SparseCholesky solver;
            if (solver.analyse(m.n, m.ia.data(), m.ja.data()) != SparseStatus::Ok)
                std::_Exit(2);
            if (!zvtest::limitAddressSpace(static_cast<std::size_t>(solver.factorBytes()) + (std::size_t(48) << 20)))
                std::_Exit(3);
            const SparseStatus st = solver.factorise(m.a.data(), true, INT64_MAX);
            std::fprintf(stderr, "status %d\n", static_cast<int>(st));
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "status 1");   // SparseStatus::OutOfMemory
}

// A pivoted solve of several right-hand sides that fails on a later column
// leaves every column as it was, the ones already solved included.
TEST(SparseCholesky, FailedPivotedSolveLeavesEveryColumnUnchanged)
{
    const Csr m = fromDense(2, {1, 2, 2, 1});
    SparseCholesky solver;
    ASSERT_EQ(solver.analyse(m.n, m.ia.data(), m.ja.data()), SparseStatus::Ok);
    ASSERT_EQ(solver.factorise(m.a.data(), true, INT64_MAX), SparseStatus::Ok);
    ASSERT_EQ(solver.factorKind(), SparseFactorKind::PivotedLu);
    // The first column solves to (1, 1); the second has no finite answer.
    std::vector<double> b = {3, 3, NAN, 1};
    EXPECT_EQ(solver.solve(b.data(), 2), SparseStatus::Failed);
    EXPECT_EQ(b[0], 3.0);
    EXPECT_EQ(b[1], 3.0);
    EXPECT_TRUE(std::isnan(b[2]));
    EXPECT_EQ(b[3], 1.0);
    // Both columns good: both solved.
    b = {3, 3, 6, 6};
    ASSERT_EQ(solver.solve(b.data(), 2), SparseStatus::Ok);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(b[i], i < 2 ? 1.0 : 2.0, 1e-12) << i;
}

TEST(SparseCholesky, RejectsMalformedPatterns)
{
    struct Case {
        const char* name;
        int n;
        std::vector<int> ia, ja;
    } cases[] = {
        {"row starts not one-based", 2, {0, 1, 2}, {1, 2}},
        {"diagonal not first", 2, {1, 3, 4}, {2, 1, 2}},
        {"column below the diagonal", 2, {1, 2, 4}, {1, 1, 2}},
        {"columns not ascending", 3, {1, 4, 5, 6}, {1, 3, 2, 2, 3}},
        {"column beyond n", 2, {1, 3, 4}, {1, 3, 2}},
        {"empty", 0, {1}, {}},
        {"row start INT_MIN", 2, {1, INT_MIN, 3}, {1, 2}},  // the zero-based end overflowed: a row INT_MAX long
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SparseCholesky solver;
        EXPECT_EQ(solver.analyse(c.n, c.ia.data(), c.ja.data()), SparseStatus::Failed);
    }
}

TEST(SparseCholesky, BlasRunsOnOneThread)
{
    SparseCholesky solver;   // pins on first use
    using GetThreads = int (*)();
    auto get = reinterpret_cast<GetThreads>(dlsym(RTLD_DEFAULT, "openblas_get_num_threads"));
    if (!get)
        GTEST_SKIP() << "the BLAS in use has no thread query";
    EXPECT_EQ(get(), 1);
}

} // namespace
