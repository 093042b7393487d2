// Sparse solver wrappers: results, thrown codes, progress kicks, and the
// solution actually solving the system.
#include <gtest/gtest.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/zvp_sysinfo.h"
#include "support/upper_csr.h"
#include "zvutils/zvlibutils.h"
#include "zvutils/zvsparse.h"

namespace {

using testcsr::Csr;
using testcsr::fromDense;

// Grid graph Laplacian (4- or 8-neighbour) plus `shift` on every diagonal:
// shift 0 gives a singular positive semi-definite matrix, > 0 a definite one.
Csr gridLaplacian(int w, int h, bool eightNeighbours, double shift)
{
    Csr c;
    c.n = w * h;
    c.ia.push_back(1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            std::vector<std::pair<int, double>> row;
            double degree = 0.0;
            auto link = [&](int xx, int yy, double weight) {
                if (xx < 0 || xx >= w || yy < 0 || yy >= h)
                    return;
                degree += weight;
                const int j = yy * w + xx;
                if (j > i)
                    row.push_back({j, -weight});
            };
            // Neighbours in raster order after the pixel, then before it for the degree.
            const int dx[] = {1, -1, 0, 1, -1, 0, 1, -1};
            const int dy[] = {0, 1, 1, 1, 0, -1, -1, -1};
            for (int k = 0; k < 8; ++k) {
                const bool diagonal = dx[k] != 0 && dy[k] != 0;
                if (diagonal && !eightNeighbours)
                    continue;
                link(x + dx[k], y + dy[k], diagonal ? 0.5 : 1.0);
            }
            std::sort(row.begin(), row.end());
            c.ja.push_back(i + 1);
            c.a.push_back(degree + shift);
            for (auto& [j, v] : row) {
                c.ja.push_back(j + 1);
                c.a.push_back(v);
            }
            c.ia.push_back(static_cast<int>(c.ja.size()) + 1);
        }
    return c;
}

double norm2(const std::vector<double>& v)
{
    double s = 0.0;
    for (double e : v)
        s += e * e;
    return s;
}

double relativeResidual(const Csr& m, const std::vector<double>& x, const std::vector<double>& b)
{
    const std::vector<double> ax = m.times(x);
    std::vector<double> r(b.size());
    for (size_t i = 0; i < b.size(); ++i)
        r[i] = b[i] - ax[i];
    return std::sqrt(norm2(r) / norm2(b));
}

int countKick(int, int, void* user)
{
    ++*static_cast<int*>(user);
    return 1;
}

// Counts progress kicks while alive.
class KickCounter {
public:
    KickCounter() { progressInit(countKick, &kicks, 1000000, 1); }
    ~KickCounter() { progressInit(nullptr, nullptr, 0, 0); }
    int kicks = 0;
};

std::vector<double> rampVector(int n)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = 1.0 + 0.37 * (i % 11) - 0.05 * (i % 7);
    return v;
}

// ---------------------------------------------------------------- direct ---

TEST(SparseDirect, OneByOneSolvesIntoRightHandSide)
{
    int ia[] = {1, 2}, ja[] = {1};
    float a[] = {4.0f}, b[] = {2.0f}, x[] = {-7.0f};
    KickCounter counter;
    EXPECT_EQ(solveSparsePardiso(1, a, ia, ja, b, x, 1, 2), 0);
    EXPECT_EQ(b[0], 0.5f);
    EXPECT_EQ(counter.kicks, 3);   // analysis, factorisation, solve
}

struct DirectCase {
    std::string name;
    Csr matrix;
    int mtype;
};

std::vector<DirectCase> directCases()
{
    return {
        {"spd tridiagonal", fromDense(3, {4, -1, 0, -1, 4, -1, 0, -1, 4}), 2},
        {"spd 5-point grid", gridLaplacian(23, 17, false, 0.01), 2},
        {"spd 9-point grid", gridLaplacian(19, 21, true, 0.01), 2},
        {"indefinite 2x2", fromDense(2, {1, 2, 2, 1}), -2},
        {"indefinite 3x3", fromDense(3, {2, 1, 0, 1, -3, 1, 0, 1, 1}), -2},
        {"zero diagonal, needs pivoting", fromDense(3, {0, 1, 0, 1, 0, 2, 0, 2, 0.5}), -2},
        {"slightly indefinite", fromDense(3, {1, 0, 0, 0, 2, 0, 0, 0, -5e-7}), -2},
        {"definite as indefinite", gridLaplacian(15, 9, true, 0.5), -2},
    };
}

TEST(SparseDirect, SolvesDefiniteAndIndefiniteSystemsInBothPrecisions)
{
    for (const DirectCase& c : directCases()) {
        SCOPED_TRACE(c.name);
        const Csr& m = c.matrix;
        const std::vector<double> xTrue = rampVector(m.n);
        const std::vector<double> b = m.times(xTrue);

        std::vector<double> bd = b, work(m.n);
        KickCounter counter;
        ASSERT_EQ(solveSparsePardiso(m.n, m.a.data(), m.ia.data(), m.ja.data(), bd.data(), work.data(), 1, c.mtype),
                  0);
        EXPECT_EQ(counter.kicks, 3);
        for (int i = 0; i < m.n; ++i)
            ASSERT_NEAR(bd[i], xTrue[i], 1e-9 * (1 + std::fabs(xTrue[i]))) << "i=" << i;

        // Single precision: the values are exact in float here, so only the
        // right-hand side and the result are rounded.
        const std::vector<float> af = m.floats();
        std::vector<float> bf(b.begin(), b.end()), wf(m.n);
        ASSERT_EQ(solveSparsePardiso(m.n, af.data(), m.ia.data(), m.ja.data(), bf.data(), wf.data(), 1, c.mtype), 0);
        for (int i = 0; i < m.n; ++i)
            ASSERT_NEAR(bf[i], xTrue[i], 1e-4 * (1 + std::fabs(xTrue[i]))) << "i=" << i;
    }
}

TEST(SparseDirect, SolvesSeveralRightHandSidesStoredOneAfterTheOther)
{
    const Csr m = gridLaplacian(12, 10, false, 0.1);
    std::vector<double> x1 = rampVector(m.n), x2(m.n);
    for (int i = 0; i < m.n; ++i)
        x2[i] = std::sin(0.1 * i);
    std::vector<double> b = m.times(x1);
    const std::vector<double> b2 = m.times(x2);
    b.insert(b.end(), b2.begin(), b2.end());
    ASSERT_EQ(solveSparsePardiso(m.n, m.a.data(), m.ia.data(), m.ja.data(), b.data(), nullptr, 2, 2), 0);
    for (int i = 0; i < m.n; ++i) {
        ASSERT_NEAR(b[i], x1[i], 1e-9);
        ASSERT_NEAR(b[m.n + i], x2[i], 1e-9);
    }
}

TEST(SparseDirect, SingularSemiDefiniteIndefiniteCallGivesConsistentSolution)
{
    // A pure graph Laplacian (constant vectors in its null space) with a
    // consistent right-hand side: the Cholesky factorisation meets a zero
    // pivot, the indefinite route still returns a solution of the system.
    const Csr m = gridLaplacian(30, 20, true, 0.0);
    const std::vector<double> b = m.times(rampVector(m.n));
    std::vector<double> x = b;
    ASSERT_EQ(solveSparsePardiso(m.n, m.a.data(), m.ia.data(), m.ja.data(), x.data(), nullptr, 1, -2), 0);
    EXPECT_LT(relativeResidual(m, x, b), 1e-6);

    // The same with irregular weights rounded to single precision: rows no
    // longer sum to zero exactly, so the matrix may turn slightly indefinite.
    Csr rounded = m;
    for (size_t k = 0; k < rounded.a.size(); ++k)
        if (rounded.a[k] < 0)
            rounded.a[k] = -1.0 / (3.0 + k % 7);
    for (int i = 0; i < rounded.n; ++i)
        rounded.a[rounded.ia[i] - 1] = 0.0;
    std::vector<double> degree(rounded.n, 0.0);
    for (int i = 0; i < rounded.n; ++i)
        for (int k = rounded.ia[i]; k < rounded.ia[i + 1] - 1; ++k) {
            degree[i] -= rounded.a[k];
            degree[rounded.ja[k] - 1] -= rounded.a[k];
        }
    for (int i = 0; i < rounded.n; ++i)
        rounded.a[rounded.ia[i] - 1] = degree[i];
    const std::vector<float> af = rounded.floats();
    for (size_t k = 0; k < af.size(); ++k)
        rounded.a[k] = af[k];   // the matrix the solver really sees
    const std::vector<double> bRounded = rounded.times(rampVector(rounded.n));
    std::vector<float> xf(bRounded.begin(), bRounded.end());
    ASSERT_EQ(solveSparsePardiso(rounded.n, af.data(), rounded.ia.data(), rounded.ja.data(), xf.data(), nullptr, 1, -2),
              0);
    EXPECT_LT(relativeResidual(rounded, std::vector<double>(xf.begin(), xf.end()), bRounded), 1e-4);
}

// Path graph Laplacian of n nodes minus `delta` on the diagonal: one
// eigenvalue -delta, the others from about 4e-3 (n = 50) up to 4.
Csr shiftedPathLaplacian(int n, double delta)
{
    std::vector<double> m(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) {
        m[i * n + i] = (i > 0) + (i + 1 < n) - delta;
        if (i + 1 < n)
            m[i * n + i + 1] = m[(i + 1) * n + i] = -1.0;
    }
    return fromDense(n, m);
}

// Tridiagonal solve (no pivoting) in long double: an independent reference
// for the path matrix, whose pivots stay away from zero.
std::vector<double> tridiagonalReference(const Csr& m, const std::vector<double>& b)
{
    const int n = m.n;
    std::vector<long double> diag(n), upper(n, 0.0L), rhs(b.begin(), b.end());
    for (int i = 0; i < n; ++i) {
        diag[i] = m.a[m.ia[i] - 1];
        if (m.ia[i + 1] - m.ia[i] > 1)
            upper[i] = m.a[m.ia[i]];
    }
    for (int i = 1; i < n; ++i) {
        const long double f = upper[i - 1] / diag[i - 1];
        diag[i] -= f * upper[i - 1];
        rhs[i] -= f * rhs[i - 1];
    }
    std::vector<double> x(n);
    long double next = 0.0L;
    for (int i = n - 1; i >= 0; --i) {
        next = (rhs[i] - upper[i] * next) / diag[i];
        x[i] = static_cast<double>(next);
    }
    return x;
}

// Coupled systems whose indefiniteness a small diagonal shift hides: the
// shifted factor's answer is far off (often of the wrong sign) while every
// row's residual looks small beside |A| |x|. The answer must be the true one.
TEST(SparseDirect, NearlySingularIndefiniteSystemsGetTheirTrueSolution)
{
    struct Case {
        std::string name;
        Csr m;
        std::vector<double> b, x;
    };
    std::vector<Case> cases;
    for (const int exponent : {7, 8, 9, 11}) {
        const double eps = std::pow(10.0, -exponent);
        // [1 1; 1 1-eps] x = (1, 0): x = (1 - 1/e, 1/e) with e = 1 - (1 - eps)
        // as stored (exact by Sterbenz), eigenvalues about 2 and -eps/2.
        const double stored = 1.0 - eps;
        const double e = 1.0 - stored;
        cases.push_back({"2x2 eps 1e-" + std::to_string(exponent), fromDense(2, {1, 1, 1, stored}), {1, 0},
                         {1.0 - 1.0 / e, 1.0 / e}});
    }
    const Csr path = shiftedPathLaplacian(50, 1e-9);
    const std::vector<double> pathB = rampVector(50);
    cases.push_back({"path Laplacian minus 1e-9", path, pathB, tridiagonalReference(path, pathB)});

    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> b = c.b, work(c.m.n);
        ASSERT_EQ(solveSparsePardiso(c.m.n, c.m.a.data(), c.m.ia.data(), c.m.ja.data(), b.data(), work.data(), 1, -2),
                  0);
        double worst = 0.0;
        for (int i = 0; i < c.m.n; ++i)
            worst = std::max(worst, std::fabs(b[i] - c.x[i]) / std::fabs(c.x[i]));
        EXPECT_LT(worst, 1e-6);
    }
}

// A singular system without solution is a failure of the solve phase, not an
// answer; b keeps the right-hand side. In single precision the path Laplacian
// minus 1e-9 rounds to the plain (singular) Laplacian, and e1 is not in its
// range.
TEST(SparseDirect, SingularSystemWithoutSolutionThrowsTheSolveCode)
{
    const Csr ones = fromDense(2, {1, 1, 1, 1});
    std::vector<double> b = {1, 0};
    int thrown = 0;
    try {
        solveSparsePardiso(ones.n, ones.a.data(), ones.ia.data(), ones.ja.data(), b.data(), nullptr, 1, -2);
    } catch (int code) {
        thrown = code;
    }
    EXPECT_EQ(thrown, 123);
    EXPECT_EQ(b, (std::vector<double>{1, 0}));

    const Csr path = shiftedPathLaplacian(50, 1e-9);
    const std::vector<float> af = path.floats();
    std::vector<float> bf(50, 0.0f);
    bf[0] = 1.0f;
    const std::vector<float> bf0 = bf;
    thrown = 0;
    try {
        solveSparsePardiso(path.n, af.data(), path.ia.data(), path.ja.data(), bf.data(), nullptr, 1, -2);
    } catch (int code) {
        thrown = code;
    }
    EXPECT_EQ(thrown, 123);
    EXPECT_EQ(bf, bf0);
}

TEST(SparseDirect, FailuresThrowThePhaseCodeAfterTheKicksOfEarlierPhases)
{
    const Csr notDefinite = fromDense(2, {1, 2, 2, 1});
    Csr missingDiagonal = fromDense(2, {4, 1, 1, 4});
    missingDiagonal.ja[0] = 2;   // row 1 starts with column 2
    const Csr good = fromDense(2, {4, 1, 1, 4});

    struct Case {
        const char* name;
        const Csr* m;
        int mtype;
        int code;
        int kicks;
    } cases[] = {
        {"not positive definite", &notDefinite, 2, 122, 1},
        {"row without leading diagonal", &missingDiagonal, 2, 121, 0},
        {"unsupported matrix type", &good, 11, 121, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> a = c.m->floats(), b(c.m->n, 1.0f), x(c.m->n);
        KickCounter counter;
        int thrown = 0;
        try {
            solveSparsePardiso(c.m->n, a.data(), c.m->ia.data(), c.m->ja.data(), b.data(), x.data(), 1, c.mtype);
        } catch (int code) {
            thrown = code;
        }
        EXPECT_EQ(thrown, c.code);
        EXPECT_EQ(counter.kicks, c.kicks);
        EXPECT_EQ(b, std::vector<float>(c.m->n, 1.0f));
    }
}

TEST(SparseDirect, FactorBeyondMemoryLimitIsReportedAsOutOfMemory)
{
    const Csr m = gridLaplacian(20, 20, false, 0.1);
    const std::vector<float> a = m.floats();
    const std::vector<float> b0(m.n, 1.0f);
    ScopedSparseMemoryLimit limit(1000);

    std::vector<float> b = b0, x(m.n);
    KickCounter counter;
    EXPECT_EQ(solveSparsePardiso(m.n, a.data(), m.ia.data(), m.ja.data(), b.data(), x.data(), 1, -2), 1);
    EXPECT_EQ(counter.kicks, 1);   // the analysis succeeded; the factor was refused
    EXPECT_EQ(b, b0);
    EXPECT_EQ(trySolveSparsePardiso(m.n, a.data(), m.ia.data(), m.ja.data(), b.data(), x.data(), 1, -2), 0);
    EXPECT_EQ(solveSparsePardisoOoc(m.n, a.data(), m.ia.data(), m.ja.data(), b.data(), x.data(), 1, -2), 0);

    // The double-precision variant reports every failure by phase.
    std::vector<double> bd(m.n, 1.0), xd(m.n);
    int thrown = 0;
    try {
        solveSparsePardiso_64f(m.n, m.a.data(), m.ia.data(), m.ja.data(), bd.data(), xd.data(), 1, -2);
    } catch (int code) {
        thrown = code;
    }
    EXPECT_EQ(thrown, 122);
}

// The factor limit follows the memory budget, but where the budget's 500 MB
// floor lies above what the machine or container has, 3/4 of that limit
// caps it, so a solve there is refused instead of killed. The room under an
// address-space limit is left to each factorisation's own check of what it
// maps (SparseCholesky): counted here as well, the budget's reserve and this
// share took what the compute had mapped since off that room a second time.
TEST(SparseDirect, FactorLimitStaysWithinThreeQuartersOfTheMachineOrContainerMemory)
{
    namespace fs = std::filesystem;
    const std::uint64_t MiB = 1024ull * 1024, GiB = 1024 * MiB;
    const fs::path dir = fs::temp_directory_path() / ("zv_factor_limit_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "mountinfo") << "30 1 0:26 / " << dir.string() << " rw - cgroup2 cgroup2 rw\n";
    std::ofstream(dir / "cgroup") << "0::/\n";
    std::ofstream(dir / "memory.max") << 512 * MiB << "\n";

    struct Case {
        const char* name;
        std::uint64_t physical;
        bool container512MiB;
        std::uint64_t addressSpaceRoom;   // 0: no limit
        std::int64_t limit;
    } cases[] = {
        {"512 MiB machine", 512 * MiB, false, 0, 402653184},
        {"512 MiB container on 8 GiB", 8 * GiB, true, 0, 402653184},
        {"512 MiB room under the address-space limit on 8 GiB", 8 * GiB, false, 512 * MiB, 2900000000ll},
        {"the same room on a 512 MiB machine", 512 * MiB, false, 512 * MiB, 402653184},
        {"1 GiB machine: the budget is lower", 1 * GiB, false, 0, 618993ll * 1250},
        {"8 GiB machine: the budget's ceiling", 8 * GiB, false, 0, 2900000000ll},
        {"unknown memory: the budget's floor", 0, false, 0, 500000000ll},
    };
    for (const Case& c : cases) {
        zvp::overridePhysicalMemory(c.physical);
        if (c.container512MiB)
            zvp::overrideCgroupFiles((dir / "mountinfo").string(), (dir / "cgroup").string());
        if (c.addressSpaceRoom)
            zvp::overrideAddressSpaceRoom(c.addressSpaceRoom);
        EXPECT_EQ(sparseFactorMemoryLimit(), c.limit) << c.name;
        zvp::overrideCgroupFiles(std::nullopt, std::nullopt);
        zvp::overrideAddressSpaceRoom(std::nullopt);
    }
    zvp::overridePhysicalMemory(std::nullopt);
    fs::remove_all(dir);
}

TEST(SparseDirect, VariantsReportSuccessTheirWay)
{
    const Csr m = gridLaplacian(9, 7, true, 0.2);
    const std::vector<double> xTrue = rampVector(m.n);
    const std::vector<double> b = m.times(xTrue);
    const std::vector<float> a = m.floats();

    std::vector<float> bf(b.begin(), b.end()), wf(m.n);
    EXPECT_EQ(trySolveSparsePardiso(m.n, a.data(), m.ia.data(), m.ja.data(), bf.data(), wf.data(), 1, 2), 1);
    EXPECT_NEAR(bf[5], xTrue[5], 1e-4);
    bf.assign(b.begin(), b.end());
    EXPECT_EQ(solveSparsePardisoOoc(m.n, a.data(), m.ia.data(), m.ja.data(), bf.data(), wf.data(), 1, 2), 1);
    EXPECT_NEAR(bf[5], xTrue[5], 1e-4);

    // 64f: solution into x, b untouched, no kick after the analysis.
    std::vector<double> bd = b, xd(m.n, 0.0);
    KickCounter counter;
    EXPECT_EQ(solveSparsePardiso_64f(m.n, m.a.data(), m.ia.data(), m.ja.data(), bd.data(), xd.data(), 1, 2), 1);
    EXPECT_EQ(counter.kicks, 2);
    EXPECT_EQ(bd, b);
    for (int i = 0; i < m.n; ++i)
        ASSERT_NEAR(xd[i], xTrue[i], 1e-9);
}

TEST(SparseDirect, ConcurrentSolvesMatchASequentialSolveBitForBit)
{
    // Callers may solve independent systems on several threads at once.
    const Csr m = gridLaplacian(70, 60, true, 0.01);
    const std::vector<double> b = m.times(rampVector(m.n));
    std::vector<double> reference = b;
    ASSERT_EQ(solveSparsePardiso(m.n, m.a.data(), m.ia.data(), m.ja.data(), reference.data(), nullptr, 1, -2), 0);

    constexpr int kRuns = 8;
    std::vector<std::vector<double>> results(kRuns, b);
    int failures = 0;
#pragma omp parallel for num_threads(kRuns) reduction(+ : failures)
    for (int r = 0; r < kRuns; ++r) {
        try {
            failures += solveSparsePardiso(m.n, m.a.data(), m.ia.data(), m.ja.data(), results[r].data(), nullptr, 1,
                                           -2) != 0;
        } catch (...) {
            ++failures;
        }
    }
    EXPECT_EQ(failures, 0);
    for (int r = 0; r < kRuns; ++r)
        EXPECT_EQ(results[r], reference) << "run " << r;
}

// ------------------------------------------------------------- iterative ---

TEST(SparseIterative, ConvergesToTheRelativeSquaredResidualTolerance)
{
    const Csr m = gridLaplacian(40, 30, true, 0.05);
    const std::vector<double> b = m.times(rampVector(m.n));
    for (double tol : {1e-3, 1e-5, 1e-10}) {
        SCOPED_TRACE(tol);
        std::vector<double> x(m.n, 0.0), tmp(4 * m.n);
        const int iterations =
            solveIterativeRci(m.n, m.a.data(), m.ia.data(), m.ja.data(), b.data(), x.data(), tol, tmp.data(), 500);
        ASSERT_GT(iterations, 0);
        ASSERT_LT(iterations, 500);
        // Starting from 0 the initial residual is b: squared norms compare.
        const double r = relativeResidual(m, x, b);
        EXPECT_LE(r * r, tol * 1.0001);
    }
}

TEST(SparseIterative, KicksAfterEveryTwentyFirstSolverStep)
{
    // 1-D Laplacian: far from converged after 20 iterations, so the limit ends
    // every run; with the preconditioner an iteration takes two solver steps
    // and the run ends on step 2k + 2.
    const Csr m = gridLaplacian(200, 1, false, 0.0001);
    const std::vector<double> b = m.times(rampVector(m.n));
    struct Case {
        int maxIter;
        int kicks;
    } cases[] = {{1, 0}, {9, 0}, {10, 1}, {20, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxIter);
        std::vector<double> x(m.n, 0.0), tmp(4 * m.n);
        KickCounter counter;
        EXPECT_EQ(solveIterativeRci(m.n, m.a.data(), m.ia.data(), m.ja.data(), b.data(), x.data(), 1e-12,
                                    tmp.data(), c.maxIter),
                  c.maxIter);
        EXPECT_EQ(counter.kicks, c.kicks);
    }
}

TEST(SparseIterative, BreakdownsAndBadSetUpReturnMinusOne)
{
    const Csr good = gridLaplacian(6, 5, false, 0.1);
    Csr zeroDiagonal = good;
    zeroDiagonal.a[0] = 0.0;   // Jacobi divides by it
    std::vector<double> b = good.times(rampVector(good.n));
    std::vector<double> nanB = b;
    nanB[3] = NAN;

    struct Case {
        const char* name;
        const Csr* m;
        const std::vector<double>* rhs;
        int n;
        int maxIter;
    } cases[] = {
        {"zero diagonal", &zeroDiagonal, &b, good.n, 50},
        {"residual not finite", &good, &nanB, good.n, 50},
        {"empty system", &good, &b, 0, 50},
        {"no iterations allowed", &good, &b, good.n, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<double> x(good.n, 0.0), tmp(4 * good.n);
        EXPECT_EQ(solveIterativeRci(c.n, c.m->a.data(), c.m->ia.data(), c.m->ja.data(), c.rhs->data(), x.data(),
                                    1e-6, tmp.data(), c.maxIter),
                  -1);
    }
}

TEST(SparseIterative, ExactStartStopsWithoutIterating)
{
    const Csr m = gridLaplacian(8, 8, false, 0.1);
    std::vector<double> x = rampVector(m.n);
    const std::vector<double> b = m.times(x), start = x;
    std::vector<double> tmp(4 * m.n);
    // b was computed from x with the same products the solver uses up to
    // summation order; allow the residual test to see a tiny r0.
    const int iterations =
        solveIterativeRci(m.n, m.a.data(), m.ia.data(), m.ja.data(), b.data(), x.data(), 1e-6, tmp.data(), 50);
    EXPECT_LE(iterations, 1);
    for (int i = 0; i < m.n; ++i)
        ASSERT_NEAR(x[i], start[i], 1e-12);
}

TEST(SparseIterative, PlainVariantConvergesWithoutProgress)
{
    const Csr m = gridLaplacian(25, 25, false, 0.05);
    const std::vector<double> b = m.times(rampVector(m.n));
    std::vector<double> x(m.n, 0.0), tmp(4 * m.n);
    KickCounter counter;
    const int iterations =
        solveIterativeRciPlain(m.n, m.a.data(), m.ia.data(), m.ja.data(), b.data(), x.data(), 1e-8, tmp.data(), 1000);
    EXPECT_GT(iterations, 21);
    EXPECT_LE(iterations, m.n);
    EXPECT_EQ(counter.kicks, 0);
    const double r = relativeResidual(m, x, b);
    EXPECT_LE(r * r, 1e-8 * 1.0001);
}

TEST(SparseIterative, ResultDoesNotDependOnThreadCount)
{
    const Csr m = gridLaplacian(220, 200, true, 0.01);   // large enough for the parallel loops
    const std::vector<double> b = m.times(rampVector(m.n));
    auto run = [&](int threads) {
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        std::vector<double> x(m.n, 0.0), tmp(4 * m.n);
        solveIterativeRci(m.n, m.a.data(), m.ia.data(), m.ja.data(), b.data(), x.data(), 1e-8, tmp.data(), 60);
        omp_set_num_threads(saved);
        return x;
    };
    EXPECT_EQ(run(1), run(5));
}

} // namespace

// --------------------------------------- incomplete Cholesky preconditioned ---

namespace {

int solveWithIncompleteCholesky(const Csr& m, const std::vector<double>& b, std::vector<double>& x, double tol,
                                int maxIter)
{
    std::vector<double> tmp(4 * (size_t)m.n);
    return solveIterativeIncompleteCholesky(m.n, m.a.data(), m.ia.data(), m.ja.data(), b.data(), x.data(), tol,
                                            tmp.data(), maxIter);
}

} // namespace

TEST(SparseIterativeIncompleteCholesky, MeetsTheToleranceOnTheRightHandSideInFarFewerSteps)
{
    const Csr m = gridLaplacian(60, 50, true, 0.001);
    const std::vector<double> b = m.times(rampVector(m.n));
    for (double tol : {1e-6, 1e-12}) {
        SCOPED_TRACE(tol);
        std::vector<double> x(m.n, 0.0), xJacobi(m.n, 0.0), tmp(4 * m.n);
        const int steps = solveWithIncompleteCholesky(m, b, x, tol, 1000);
        const int jacobiSteps = solveIterativeRci(m.n, m.a.data(), m.ia.data(), m.ja.data(), b.data(),
                                                  xJacobi.data(), tol, tmp.data(), 1000);
        ASSERT_GT(steps, 0);
        EXPECT_LT(2 * steps, jacobiSteps);
        const double r = relativeResidual(m, x, b);
        EXPECT_LE(r * r, tol * 1.0001);
    }
}

TEST(SparseIterativeIncompleteCholesky, AStartNearTheSolutionNeedsFewerSteps)
{
    // The test is on ||b||, not on the first residual: a good start is not
    // asked to improve by the same factor again.
    const Csr m = gridLaplacian(60, 50, true, 0.001);
    const std::vector<double> truth = rampVector(m.n);
    const std::vector<double> b = m.times(truth);
    std::vector<double> cold(m.n, 0.0), warm(m.n);
    for (int i = 0; i < m.n; ++i)
        warm[i] = truth[i] + 0.01 * std::sin(0.05 * i);
    const int coldSteps = solveWithIncompleteCholesky(m, b, cold, 1e-10, 1000);
    const int warmSteps = solveWithIncompleteCholesky(m, b, warm, 1e-10, 1000);
    ASSERT_GT(warmSteps, 0);
    EXPECT_LT(warmSteps, coldSteps);
    const double r = relativeResidual(m, warm, b);
    EXPECT_LE(r * r, 1e-10 * 1.0001);
}

TEST(SparseIterativeIncompleteCholesky, FailuresReturnMinusOneAndResultsDoNotDependOnThreads)
{
    const Csr good = gridLaplacian(6, 5, false, 0.1);
    Csr zeroDiagonal = good;
    zeroDiagonal.a[0] = 0.0;
    const std::vector<double> b = good.times(rampVector(good.n));
    std::vector<double> nanB = b;
    nanB[3] = NAN;
    std::vector<double> x(good.n, 0.0);
    EXPECT_EQ(solveWithIncompleteCholesky(zeroDiagonal, b, x, 1e-6, 50), -1);
    x.assign(good.n, 0.0);
    EXPECT_EQ(solveWithIncompleteCholesky(good, nanB, x, 1e-6, 50), -1);

    const Csr m = gridLaplacian(220, 200, true, 0.01);   // large enough for the parallel loops
    const std::vector<double> rhs = m.times(rampVector(m.n));
    auto run = [&](int threads) {
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        std::vector<double> solution(m.n, 0.0);
        solveWithIncompleteCholesky(m, rhs, solution, 1e-12, 40);
        omp_set_num_threads(saved);
        return solution;
    };
    EXPECT_EQ(run(1), run(5));
}
