// Block incomplete Cholesky: the factor against a dense textbook IC(0), the
// shift that rescues a breakdown, rejected input, and thread independence.
#include <gtest/gtest.h>

#include <omp.h>

#include <climits>
#include <cmath>
#include <random>
#include <vector>

#include "platform/zvp_incomplete_cholesky.h"
#include "support/upper_csr.h"

namespace {

using testcsr::Csr;
using testcsr::fromDense;

// Dense IC(0), row-major, on the pattern of A's nonzeros: the Cholesky
// recurrences with every entry outside the pattern kept at zero. Rows of
// different blocks do not couple. Returns false on a non-positive pivot.
bool denseIncompleteCholesky(int n, std::vector<double> a, int blockRows, std::vector<double>& u)
{
    auto block = [&](int i) { return i / blockRows; };
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (block(i) != block(j))
                a[i * n + j] = 0.0;
    const std::vector<double> pattern = a;
    u.assign((size_t)n * n, 0.0);
    for (int i = 0; i < n; ++i) {
        double d = a[i * n + i];
        for (int k = 0; k < i; ++k)
            d -= u[k * n + i] * u[k * n + i];
        if (!(d > 0.0))
            return false;
        u[i * n + i] = std::sqrt(d);
        for (int j = i + 1; j < n; ++j) {
            if (pattern[i * n + j] == 0.0)
                continue;
            double s = a[i * n + j];
            for (int k = 0; k < i; ++k)
                s -= u[k * n + i] * u[k * n + j];
            u[i * n + j] = s / u[i * n + i];
        }
    }
    return true;
}

// z = (U^T U)^-1 r by dense substitutions.
std::vector<double> denseApply(int n, const std::vector<double>& u, const std::vector<double>& r)
{
    std::vector<double> y(n), z(n);
    for (int i = 0; i < n; ++i) {
        double s = r[i];
        for (int k = 0; k < i; ++k)
            s -= u[k * n + i] * y[k];
        y[i] = s / u[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = y[i];
        for (int k = i + 1; k < n; ++k)
            s -= u[i * n + k] * z[k];
        z[i] = s / u[i * n + i];
    }
    return z;
}

// A w x h grid with 8-neighbour couplings of random sign and size, made
// positive definite by a diagonal of the absolute row sums plus `margin`
// (the sign mix is what the matting Laplacian has and an M-matrix has not).
std::vector<double> randomGridMatrix(int w, int h, double margin, unsigned seed)
{
    const int n = w * h;
    std::vector<double> m((size_t)n * n, 0.0);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> value(-1.0, 0.6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            const int dx[] = {1, -1, 0, 1};
            const int dy[] = {0, 1, 1, 1};
            for (int k = 0; k < 4; ++k) {
                const int xx = x + dx[k], yy = y + dy[k];
                if (xx < 0 || xx >= w || yy >= h)
                    continue;
                const int j = yy * w + xx;
                m[i * n + j] = m[j * n + i] = value(rng);
            }
        }
    for (int i = 0; i < n; ++i) {
        double s = 0.0;
        for (int j = 0; j < n; ++j)
            s += j == i ? 0.0 : std::fabs(m[i * n + j]);
        m[i * n + i] = s + margin;
    }
    return m;
}

std::vector<double> ramp(int n)
{
    std::vector<double> r(n);
    for (int i = 0; i < n; ++i)
        r[i] = 1.0 + 0.3 * (i % 7) - 0.2 * (i % 3);
    return r;
}

TEST(IncompleteCholesky, MatchesTheDenseRecurrencesWithAndWithoutBlocks)
{
    const int w = 7, h = 6, n = w * h;
    const std::vector<double> dense = randomGridMatrix(w, h, 0.5, 17);
    const Csr m = fromDense(n, dense);
    const std::vector<double> r = ramp(n);
    for (int blockRows : {0, 10, 16, n}) {
        SCOPED_TRACE(blockRows);
        zvp::IncompleteCholesky ic;
        ASSERT_TRUE(ic.factorise(n, m.a.data(), m.ia.data(), m.ja.data(), blockRows));
        EXPECT_EQ(ic.shift(), 0.0);
        std::vector<double> u;
        ASSERT_TRUE(denseIncompleteCholesky(n, dense, blockRows > 0 ? blockRows : n, u));
        const std::vector<double> expected = denseApply(n, u, r);
        std::vector<double> z(n);
        ic.apply(r.data(), z.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR(z[i], expected[i], 1e-12 * std::fabs(expected[i]) + 1e-13) << i;
        // In place gives the same.
        std::vector<double> inPlace = r;
        ic.apply(inPlace.data(), inPlace.data());
        EXPECT_EQ(inPlace, z);
    }
    // Without dropped entries (a dense pattern) IC(0) is the exact Cholesky
    // factor: the preconditioner solves the system.
    const std::vector<double> full = {4, 1, 0.5, 1, 3, -0.5, 0.5, -0.5, 2};
    const Csr f = fromDense(3, full);
    zvp::IncompleteCholesky exact;
    ASSERT_TRUE(exact.factorise(3, f.a.data(), f.ia.data(), f.ja.data()));
    const std::vector<double> x = {1.0, -2.0, 0.5};
    const std::vector<double> b = f.times(x);
    std::vector<double> solved(3);
    exact.apply(b.data(), solved.data());
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(solved[i], x[i], 1e-14);
}

TEST(IncompleteCholesky, ABreakdownIsRescuedByADiagonalShift)
{
    // Positive definite, yet plain IC(0) meets a negative pivot on it.
    const int n = 4;
    const std::vector<double> dense = {3, -2, 0, 2, -2, 3, -2, 0, 0, -2, 3, -2, 2, 0, -2, 3};
    std::vector<double> u;
    ASSERT_FALSE(denseIncompleteCholesky(n, dense, n, u));
    const Csr m = fromDense(n, dense);
    zvp::IncompleteCholesky ic;
    ASSERT_TRUE(ic.factorise(n, m.a.data(), m.ia.data(), m.ja.data()));
    const double s = ic.shift();
    EXPECT_GT(s, 0.0);
    // The factor is IC(0) of A + s diag(A), and no smaller shift of the
    // sequence would have done.
    std::vector<double> shifted = dense;
    for (int i = 0; i < n; ++i)
        shifted[i * n + i] *= 1.0 + s;
    ASSERT_TRUE(denseIncompleteCholesky(n, shifted, n, u));
    std::vector<double> previous = dense;
    for (int i = 0; i < n; ++i)
        previous[i * n + i] *= 1.0 + s / 4.0;
    std::vector<double> unused;
    EXPECT_FALSE(s > 1e-3 && denseIncompleteCholesky(n, previous, n, unused));
    const std::vector<double> r = ramp(n);
    const std::vector<double> expected = denseApply(n, u, r);
    std::vector<double> z(n);
    ic.apply(r.data(), z.data());
    for (int i = 0; i < n; ++i)
        EXPECT_NEAR(z[i], expected[i], 1e-12 * std::fabs(expected[i]));
}

TEST(IncompleteCholesky, RejectsWhatItCannotFactorise)
{
    const Csr good = fromDense(3, {2, -1, 0, -1, 2, -1, 0, -1, 2});
    struct Case {
        const char* name;
        Csr m;
        int n;
    } cases[] = {
        {"zero diagonal", good, 3},
        {"negative diagonal", good, 3},
        {"row without its diagonal first", good, 3},
        {"column beyond n", good, 3},
        {"empty", good, 0},
        {"row start INT_MIN", good, 3},  // its zero-based end overflowed into a row INT_MAX entries long
    };
    cases[0].m.a[0] = 0.0;
    cases[1].m.a[2] = -2.0;  // the second row's diagonal
    std::swap(cases[2].m.ja[0], cases[2].m.ja[1]);
    cases[3].m.ja[1] = 4;
    cases[5].m.ia[1] = INT_MIN;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        zvp::IncompleteCholesky ic;
        EXPECT_FALSE(ic.factorise(c.n, c.m.a.data(), c.m.ia.data(), c.m.ja.data()));
        EXPECT_EQ(ic.size(), 0);
    }
    // A matrix no shift of the sequence makes factorisable: indefinite with a
    // positive diagonal.
    const Csr indefinite = fromDense(2, {1, 3, 3, 1});
    zvp::IncompleteCholesky ic;
    EXPECT_FALSE(ic.factorise(2, indefinite.a.data(), indefinite.ia.data(), indefinite.ja.data()));
}

TEST(IncompleteCholesky, BlocksGiveTheSameBitsOnAnyThreadCount)
{
    // Large enough for the parallel loops, many blocks.
    const int w = 160, h = 150, n = w * h;
    Csr m;
    m.n = n;
    m.ia.push_back(1);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> value(-1.0, 0.6);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int i = y * w + x;
            m.ja.push_back(i + 1);
            m.a.push_back(9.0);
            if (x + 1 < w) {
                m.ja.push_back(i + 2);
                m.a.push_back(value(rng));
            }
            if (y + 1 < h) {
                m.ja.push_back(i + w + 1);
                m.a.push_back(value(rng));
            }
            m.ia.push_back((int)m.ja.size() + 1);
        }
    const std::vector<double> r = ramp(n);
    auto run = [&](int threads) {
        const int saved = omp_get_max_threads();
        omp_set_num_threads(threads);
        zvp::IncompleteCholesky ic;
        EXPECT_TRUE(ic.factorise(n, m.a.data(), m.ia.data(), m.ja.data(), 3000));
        EXPECT_EQ(ic.blocks(), 8);
        std::vector<double> z(n);
        ic.apply(r.data(), z.data());
        omp_set_num_threads(saved);
        return z;
    };
    EXPECT_EQ(run(1), run(5));
}

} // namespace
