#include "zvenhlib/cwlsfilter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

// I + lambda L from its definition: every horizontal and vertical neighbour
// pair (p, q) couples with w = lambda / (|g_p - g_q|^e + eps).
std::vector<double> denseSystem(int w, int h, const std::vector<double>& g, double lambda, double e, double eps)
{
    const int n = w * h;
    std::vector<double> A(std::size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        A[std::size_t(i) * n + i] = 1.0;
    auto couple = [&](int p, int q) {
        const double c = lambda / (std::pow(std::fabs(g[q] - g[p]), e) + eps);
        A[std::size_t(p) * n + p] += c;
        A[std::size_t(q) * n + q] += c;
        A[std::size_t(p) * n + q] -= c;
        A[std::size_t(q) * n + p] -= c;
    };
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (x + 1 < w)
                couple(y * w + x, y * w + x + 1);
            if (y + 1 < h)
                couple(y * w + x, (y + 1) * w + x);
        }
    return A;
}

// Gaussian elimination with partial pivoting.
std::vector<double> denseSolve(std::vector<double> A, std::vector<double> b)
{
    const int n = static_cast<int>(b.size());
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(A[std::size_t(r) * n + c]) > std::fabs(A[std::size_t(p) * n + c]))
                p = r;
        for (int k = 0; k < n; ++k)
            std::swap(A[std::size_t(c) * n + k], A[std::size_t(p) * n + k]);
        std::swap(b[c], b[p]);
        for (int r = c + 1; r < n; ++r) {
            const double f = A[std::size_t(r) * n + c] / A[std::size_t(c) * n + c];
            for (int k = c; k < n; ++k)
                A[std::size_t(r) * n + k] -= f * A[std::size_t(c) * n + k];
            b[r] -= f * b[c];
        }
    }
    std::vector<double> x(n);
    for (int r = n - 1; r >= 0; --r) {
        double s = b[r];
        for (int k = r + 1; k < n; ++k)
            s -= A[std::size_t(r) * n + k] * x[k];
        x[r] = s / A[std::size_t(r) * n + r];
    }
    return x;
}

// The stored upper triangle, expanded to the dense symmetric matrix; fails
// on a repeated or descending column within a row.
template <class R>
std::vector<double> expand(int n, const std::vector<R>& a, const std::vector<int>& ia, const std::vector<int>& ja)
{
    std::vector<double> A(std::size_t(n) * n, 0.0);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(ja[ia[i] - 1], i + 1) << "row " << i << " starts with its diagonal";
        for (int k = ia[i] - 1; k < ia[i + 1] - 1; ++k) {
            const int j = ja[k] - 1;
            if (k > ia[i] - 1) {
                EXPECT_GT(ja[k], ja[k - 1]) << "row " << i;
            }
            A[std::size_t(i) * n + j] += a[k];
            if (j != i)
                A[std::size_t(j) * n + i] += a[k];
        }
    }
    return A;
}

// Image values in 0.1..0.9 and a guide whose neighbours differ by at least
// 0.02, with an edge down the middle.
struct Fixture {
    int w, h;
    std::vector<float> image, guide;
};

Fixture fixture(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.1f, 0.9f);
    Fixture f{w, h, {}, {}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            f.image.push_back(u(rng));
            f.guide.push_back(0.05f + 0.031f * x + 0.047f * y + (x >= w / 2 ? 0.3f : 0.0f) + 0.013f * ((x + y) % 3));
        }
    return f;
}

std::unique_ptr<GIMG<float>> imageOf(int w, int h, const std::vector<float>& v)
{
    auto img = std::make_unique<GIMG<float>>(w + 3, h + 1);
    img->shiftRoi(2, 1);
    img->roiWidth = w;
    img->roiHeight = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img->roiRow(y)[x] = v[std::size_t(y) * w + x];
    return img;
}

std::vector<double> residual(const std::vector<double>& A, const std::vector<double>& u, const std::vector<double>& f)
{
    const std::size_t n = f.size();
    std::vector<double> r(n);
    for (std::size_t i = 0; i < n; ++i) {
        double s = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            s += A[i * n + k] * u[k];
        r[i] = f[i] - s;
    }
    return r;
}

double norm2(const std::vector<double>& v)
{
    double s = 0.0;
    for (double x : v)
        s += x * x;
    return s;
}

// The direct single-precision solve against a dense solve of the same
// operator (to float accuracy of a system whose couplings reach 1000), including the one-pixel-wide and one-pixel-high systems.
TEST(WlsFilter, DirectSolveMatchesADenseSolve)
{
    struct Case { int w, h; float lambda, alpha; bool logGuide; } cases[] = {
        {7, 5, 0.4f, 1.2f, true}, {6, 6, 1.0f, 2.0f, false}, {1, 9, 0.5f, 1.2f, true}, {8, 1, 0.5f, 1.0f, false},
    };
    for (const auto& c : cases) {
        Fixture f = fixture(c.w, c.h, 11);
        std::vector<float> image = f.image, guide = f.guide;
        CWLSFilter32f wls;
        ASSERT_EQ(wls.solve(image.data(), c.w, c.h, guide.data(), c.logGuide, c.lambda, c.alpha), 1);
        std::vector<double> g(f.guide.begin(), f.guide.end());
        if (c.logGuide)
            for (std::size_t i = 0; i < g.size(); ++i) {
                EXPECT_EQ(guide[i], std::log(f.guide[i] + 1e-4f)) << "the guide is left in log form";
                g[i] = guide[i];
            }
        const int n = c.w * c.h;
        const auto A = denseSystem(c.w, c.h, g, c.lambda, c.alpha, 1e-4f);
        const auto stored = expand(n, wls.values(), wls.rowStarts(), wls.columns());
        for (std::size_t i = 0; i < A.size(); ++i)
            ASSERT_NEAR(stored[i], A[i], 1e-4 * std::fabs(A[i]) + 1e-6) << c.w << "x" << c.h << " entry " << i;
        const auto want = denseSolve(A, std::vector<double>(f.image.begin(), f.image.end()));
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(image[i], want[i], 1e-4) << c.w << "x" << c.h << " pixel " << i;
    }
}

// The double-precision filter: its matrix is the dense operator with the
// integer part of alpha as exponent; its conjugate gradient meets the
// relative residual it promises.
TEST(WlsFilter, IterativeRunMatchesTheOperatorAndItsSolution)
{
    struct Case { int w, h; float lambda, alpha; int iterations; double exponent; } cases[] = {
        {9, 7, 0.3f, 1.7f, 30, 1.0}, {9, 7, 0.3f, 0.9f, 30, 0.0}, {1, 12, 0.8f, 2.4f, 60, 2.0},
    };
    for (const auto& c : cases) {
        Fixture f = fixture(c.w, c.h, 5);
        auto src = imageOf(c.w, c.h, f.image);
        auto res = imageOf(c.w, c.h, f.image);  // warm start from the source
        auto gd = imageOf(c.w, c.h, f.guide);
        CWLSFilter64f wls;
        ASSERT_EQ(wls.run(src.get(), res.get(), gd.get(), true, c.iterations, c.lambda, c.alpha), 1);
        std::vector<double> g;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const float v = std::log(f.guide[std::size_t(y) * c.w + x] * 0.8f + 0.1f);
                EXPECT_EQ(gd->roiRow(y)[x], v);
                g.push_back(v);
            }
        const int n = c.w * c.h;
        const auto A = denseSystem(c.w, c.h, g, c.lambda, c.exponent, double(1e-4f));
        const auto stored = expand(n, wls.values(), wls.rowStarts(), wls.columns());
        for (std::size_t i = 0; i < A.size(); ++i)
            ASSERT_NEAR(stored[i], A[i], 1e-12 * std::fabs(A[i]) + 1e-15) << c.w << "x" << c.h << " entry " << i;
        if (c.exponent == 0.0) {  // equal weights whatever the guide
            EXPECT_NEAR(wls.values()[1], -c.lambda / (1.0 + double(1e-4f)), 1e-12);
        }

        const std::vector<double> fd(f.image.begin(), f.image.end());
        std::vector<double> u;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x)
                u.push_back(res->roiRow(y)[x]);
        // Relative tolerance 1e-5 on squared norms, up to the float result.
        EXPECT_LE(norm2(residual(A, u, fd)), 1e-5 * norm2(residual(A, fd, fd)) + n * 1e-12);
        // That residual bound leaves a few hundredths of error on these
        // systems: a sanity check only (the direct test pins the solution).
        const auto want = denseSolve(A, fd);
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(u[i], want[i], 0.05) << i;
    }
}

TEST(WlsFilter, RunEdgeCases)
{
    const std::vector<float> wild = {-0.5f, 0.2f, 1.7f, 0.4f, 0.9f, 1.0f};
    // No iterations: 0 after the clamps, the result otherwise untouched.
    {
        auto src = imageOf(3, 2, wild), res = imageOf(3, 2, wild), gd = imageOf(3, 2, wild);
        CWLSFilter64f wls;
        EXPECT_EQ(wls.run(src.get(), res.get(), gd.get(), true, 0, 0.5f, 1.2f), 0);
        for (auto* img : {src.get(), res.get(), gd.get()})
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(img->roiRow(i / 3)[i % 3], std::min(std::max(wild[i], 0.0f), 1.0f));
    }
    // Lambda 0: the identity; the result is the clamped source.
    {
        auto src = imageOf(3, 2, wild), res = imageOf(3, 2, std::vector<float>(6, 0.5f)), gd = imageOf(3, 2, wild);
        CWLSFilter64f wls;
        EXPECT_EQ(wls.run(src.get(), res.get(), gd.get(), false, 5, 0.0f, 1.2f), 1);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(res->roiRow(i / 3)[i % 3], std::min(std::max(wild[i], 0.0f), 1.0f), 1e-7);
    }
    // Buffers follow the size: a second, larger image reallocates.
    {
        CWLSFilter64f wls;
        Fixture a = fixture(4, 3, 1), b = fixture(6, 5, 2);
        auto s1 = imageOf(4, 3, a.image), r1 = imageOf(4, 3, a.image), g1 = imageOf(4, 3, a.guide);
        wls.run(s1.get(), r1.get(), g1.get(), true, 10, 0.3f, 1.2f);
        EXPECT_EQ(wls.nPixels, 12);
        auto s2 = imageOf(6, 5, b.image), r2 = imageOf(6, 5, b.image), g2 = imageOf(6, 5, b.guide);
        wls.run(s2.get(), r2.get(), g2.get(), true, 10, 0.3f, 1.2f);
        EXPECT_EQ(wls.nPixels, 30);
        EXPECT_EQ(wls.rowStarts().size(), 31u);
    }
}

// Sizes the system cannot have: none at all is refused with 0 and nothing
// read or written (the arrays would be indexed at row 0); more pixels than
// the int CSR indices hold are the allocation failure, before any array is
// sized.
TEST(WlsFilter, SizesWithoutASystemAreRefused)
{
    std::vector<float> image(16, 0.25f), guide(16, 0.5f);
    std::vector<double> rhs(16, 0.25), solution(16, 0.5), dguide(16, 0.5);
    const int big = INT_MAX, small = INT_MIN;
    for (const auto& [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-1, 4}, std::pair{4, -1},
                               std::pair{small, 2}, std::pair{2, small}, std::pair{small, small}}) {
        CWLSFilter32f direct;
        EXPECT_EQ(direct.solve(image.data(), w, h, guide.data(), true, 0.5f, 1.2f), 0) << w << " x " << h;
        CWLSFilter64f iterative;
        EXPECT_EQ(iterative.solve(rhs.data(), solution.data(), w, h, dguide.data(), 0.5, 1.2, 5), 0) << w << " x " << h;
        EXPECT_EQ(direct.nPixels, 0);
        EXPECT_EQ(iterative.nPixels, 0);
    }
    EXPECT_EQ(image, std::vector<float>(16, 0.25f));
    EXPECT_EQ(guide, std::vector<float>(16, 0.5f));
    EXPECT_EQ(solution, std::vector<double>(16, 0.5));

    // 26755^2 pixels pass INT_MAX / 3; INT_MAX x 1 and beyond likewise.
    for (const auto& [w, h] : {std::pair{26755, 26755}, std::pair{big, 1}, std::pair{1, big}, std::pair{big, big},
                               std::pair{65536, 65536}}) {
        CWLSFilter32f direct;
        direct.allocate(4, 4);
        try {
            direct.solve(image.data(), w, h, guide.data(), false, 0.5f, 1.2f);
            ADD_FAILURE() << w << " x " << h << " solved";
        } catch (int code) {
            EXPECT_EQ(code, 120) << w << " x " << h;
        }
        EXPECT_EQ(direct.nPixels, 0);
        EXPECT_TRUE(direct.rowStarts().empty());
        CWLSFilter64f iterative;
        try {
            iterative.solve(rhs.data(), solution.data(), w, h, dguide.data(), 0.5, 1.2, 5);
            ADD_FAILURE() << w << " x " << h << " solved";
        } catch (int code) {
            EXPECT_EQ(code, 120) << w << " x " << h;
        }
    }
    EXPECT_EQ(image, std::vector<float>(16, 0.25f));
}

} // namespace
