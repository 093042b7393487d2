// DCT codelets and the 3-D group transform against the plain matrix
// definition, evaluated in double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "zvutils/DCT.h"

namespace {

// The Unnorm pair is not a true inverse pair: running both along an axis multiplies the data by
// 2N, so 16 for N = 8. Ortho and OrthoInverse do undo each other.
enum class Kind { Unnorm, UnnormInverse, Ortho, OrthoInverse };

// Coefficient of input n in output k of an N-point transform.
double weight(Kind kind, int N, int k, int n)
{
    const double pi = 3.14159265358979323846;
    switch (kind) {
    case Kind::Unnorm:
        return 2.0 * std::cos(pi * k * (2 * n + 1) / (2.0 * N));
    case Kind::UnnormInverse:  // output n from input k
        // As reference() sums over n, k is here the sample position and n the frequency. The
        // constant term has weight 1 and the others 2, so a lone first coefficient spreads
        // unchanged to every sample.
        return n == 0 ? 1.0 : 2.0 * std::cos(pi * n * (2 * k + 1) / (2.0 * N));
    case Kind::Ortho:
        // These factors make the rows orthonormal, so the inverse is simply the transpose. For N =
        // 4 they are 0.5 for k = 0 and about 0.707 for the other rows.
        return (k == 0 ? std::sqrt(1.0 / N) : std::sqrt(2.0 / N)) * std::cos(pi * k * (2 * n + 1) / (2.0 * N));
    case Kind::OrthoInverse:
        return (n == 0 ? std::sqrt(1.0 / N) : std::sqrt(2.0 / N)) * std::cos(pi * n * (2 * k + 1) / (2.0 * N));
    }
    return 0.0;
}

// Transforms a row-major array of the given dims (outermost first) along the
// axes whose flag is set.
std::vector<double> reference(std::vector<double> a, std::vector<int> dims, std::vector<bool> axes, Kind kind)
{
    const int rank = static_cast<int>(dims.size());
    // The transform is separable, so one 1-D pass per flagged axis is enough, and each pass works
    // on the result of the one before.
    for (int ax = 0; ax < rank; ++ax) {
        if (!axes[ax])
            continue;
        const int N = dims[ax];
        // Distance in elements between neighbours along this axis. For dims {8, 8, 8} and axis 1,
        // inner is 8 and outer is 512 / 64 = 8.
        int inner = 1;
        for (int j = ax + 1; j < rank; ++j)
            inner *= dims[j];
        const int outer = static_cast<int>(a.size()) / (N * inner);
        // Each output needs all N inputs of its line, so the sums go to a second array. Writing
        // into a would corrupt the inputs of later k.
        std::vector<double> out(a.size());
        for (int o = 0; o < outer; ++o)
            for (int i = 0; i < inner; ++i)
                for (int k = 0; k < N; ++k) {
                    double s = 0.0;
                    for (int n = 0; n < N; ++n)
                        s += weight(kind, N, k, n) * a[(o * N + n) * inner + i];
                    out[(o * N + k) * inner + i] = s;
                }
        a = out;
    }
    return a;
}

std::vector<float> randomValues(int n, unsigned seed)
{
    // A fixed seed lets a failing comparison be repeated with the same input.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = u(rng);
    return v;
}

struct Case {
    std::string name;
    std::vector<int> dims;
    std::vector<bool> axes;
    Kind kind;
    // out arrives zero-filled and as long as in. Codelets that work in place get the input copied
    // into out first.
    std::function<void(std::vector<float>& out, const std::vector<float>& in)> run;
};

TEST(DctCodelets, MatchTheMatrixDefinition)
{
    const std::vector<Case> cases = {
        {"DCT8", {8}, {true}, Kind::Unnorm, [](auto& o, const auto& i) { DCT8(o.data(), i.data()); }},
        {"DCT8x8Cols", {8, 8}, {true, false}, Kind::Unnorm,
         [](auto& o, const auto& i) { DCT8x8Cols(o.data(), i.data()); }},
        {"IDCT8x8", {8, 8}, {true, true}, Kind::UnnormInverse,
         [](auto& o, const auto& i) { IDCT8x8(o.data(), i.data()); }},
        {"IDCT8x8 in place", {8, 8}, {true, true}, Kind::UnnormInverse,
         [](auto& o, const auto& i) { o = i; IDCT8x8(o.data(), o.data()); }},
        {"IDCT8x8x8", {8, 8, 8}, {true, true, true}, Kind::UnnormInverse,
         [](auto& o, const auto& i) { o = i; IDCT8x8x8(o.data()); }},
        {"DCT8x8Plane one block", {8, 8}, {true, true}, Kind::Unnorm,
         [](auto& o, const auto& i) { DCT8x8Plane(o.data(), i.data(), 8, 8, 8); }},
        {"nDCT4x4", {4, 4}, {true, true}, Kind::Ortho, [](auto& o, const auto& i) { o = i; nDCT4x4(o.data()); }},
        {"nDCT4x4Cols", {4, 4}, {true, false}, Kind::Ortho,
         [](auto& o, const auto& i) { nDCT4x4Cols(o.data(), i.data()); }},
        {"nDCT8x8x8", {8, 8, 8}, {true, true, true}, Kind::Ortho,
         [](auto& o, const auto& i) { o = i; nDCT8x8x8(o.data()); }},
        {"nIDCT8x8x8", {8, 8, 8}, {true, true, true}, Kind::OrthoInverse,
         [](auto& o, const auto& i) { o = i; nIDCT8x8x8(o.data()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int n = 1;
        for (int d : c.dims)
            n *= d;
        // The seed depends on the size alone, so all 64-element cases run on the same values (seed
        // 71).
        const std::vector<float> in = randomValues(n, 7u + n);
        std::vector<float> out(n, 0.0f);
        c.run(out, in);
        const std::vector<double> ref = reference(std::vector<double>(in.begin(), in.end()), c.dims, c.axes, c.kind);
        // Float rounding error grows with the size of the coefficients, so the tolerance follows
        // the largest reference value: a peak of 10 allows 2.1e-5. The added 1e-6 keeps it above
        // zero when the reference is tiny.
        double scale = 0.0;
        for (double r : ref)
            scale = std::max(scale, std::abs(r));
        for (int k = 0; k < n; ++k)
            ASSERT_NEAR(out[k], ref[k], 2e-6 * scale + 1e-6) << "index " << k;
    }
}

TEST(DctCodelets, StridedFormsReadAndWriteOnlyTheirElements)
{
    // DCT8Strided: source every 3rd float, destination every 2nd.
    const std::vector<float> src = randomValues(24, 3);
    // The 99s mark the gaps. With stride 2 the last write lands on element 14, and with source
    // stride 3 the last read is element 21 of 24.
    std::vector<float> dst(16, 99.0f), x(8), ref(8);
    DCT8Strided(dst.data(), src.data(), 2, 3);
    for (int n = 0; n < 8; ++n)
        x[n] = src[3 * n];
    DCT8(ref.data(), x.data());
    for (int k = 0; k < 8; ++k) {
        EXPECT_FLOAT_EQ(dst[2 * k], ref[k]);
        EXPECT_EQ(dst[2 * k + 1], 99.0f);
    }
    // nDCT4Strided on a column of a 4x4 block equals nDCT4x4Cols' column.
    std::vector<float> blk = randomValues(16, 4), cols(16);
    nDCT4x4Cols(cols.data(), blk.data());
    std::vector<float> col = blk;
    // Starting at element 1 with stride 4 touches elements 1, 5, 9 and 13, which is column 1. The
    // loop below also checks that column 0 keeps its input.
    nDCT4Strided(col.data() + 1, 4);
    for (int r = 0; r < 4; ++r) {
        EXPECT_FLOAT_EQ(col[4 * r + 1], cols[4 * r + 1]);
        EXPECT_EQ(col[4 * r], blk[4 * r]);
    }
}

TEST(DctCodelets, ConstantInputsGiveOnlyADcTerm)
{
    std::vector<float> v(8, 0.75f), V(8);
    DCT8(V.data(), v.data());
    // Every cosine is 1 for k = 0, so the sum is 2 * 8 * 0.75 = 12. For other k the cosines
    // cancel.
    EXPECT_NEAR(V[0], 16 * 0.75f, 1e-5f);
    for (int k = 1; k < 8; ++k)
        EXPECT_NEAR(V[k], 0.0f, 1e-6f);

    std::vector<float> b(64, 0.0f), x(64);
    // The first coefficient has weight 1 along both axes, so each of the 64 outputs equals it
    // without any division.
    b[0] = -3.0f;
    IDCT8x8(x.data(), b.data());
    for (float e : x)
        EXPECT_NEAR(e, -3.0f, 1e-5f);

    std::vector<float> q(16, 2.0f);
    nDCT4x4(q.data());
    // The orthonormal DC term is the sum over the square root of the count: 32 / 4 = 8.
    EXPECT_NEAR(q[0], 8.0f, 1e-5f);
    for (int i = 1; i < 16; ++i)
        EXPECT_NEAR(q[i], 0.0f, 1e-6f);

    std::vector<float> g(512, 0.5f);
    nDCT8x8x8(g.data());
    EXPECT_NEAR(g[0], 0.5f * std::sqrt(512.0f), 1e-4f);
    for (int i = 1; i < 512; ++i)
        EXPECT_NEAR(g[i], 0.0f, 1e-5f);
}

TEST(DctCodelets, GroupRoundTripKeepsValuesAndEnergy)
{
    const std::vector<float> in = randomValues(512, 11);
    std::vector<float> g = in;
    nDCT8x8x8(g.data());
    double eIn = 0.0, eCoef = 0.0;
    for (int i = 0; i < 512; ++i) {
        eIn += double(in[i]) * in[i];
        eCoef += double(g[i]) * g[i];
    }
    // An orthonormal transform keeps the sum of squares. The round trip alone would not notice a
    // forward scale that the inverse cancels, such as 2 and 1/2.
    EXPECT_NEAR(eCoef, eIn, 1e-5 * eIn);
    nIDCT8x8x8(g.data());
    for (int i = 0; i < 512; ++i)
        ASSERT_NEAR(g[i], in[i], 2e-6f);
}

TEST(DctCodelets, PlaneTransformsWholeBlocksOnly)
{
    // 7 rows, or 7 columns: nothing is written.
    for (auto [rows, cols] : {std::pair{7, 16}, std::pair{16, 7}}) {
        const std::vector<float> src = randomValues(16 * 16, 5);
        std::vector<float> dst(16 * 16, 42.0f);
        DCT8x8Plane(dst.data(), src.data(), 16, rows, cols);
        for (float v : dst)
            ASSERT_EQ(v, 42.0f);
    }
    // 9 rows x 20 columns at stride 24: blocks at columns 0 and 8 of band 0.
    const int stride = 24;
    const std::vector<float> src = randomValues(stride * 9, 6);
    std::vector<float> dst(stride * 9, 42.0f);
    // Stride 24 exceeds the 20 columns, so columns 20 to 23 are padding. 20 / 8 gives two whole
    // blocks, which leaves columns 16 to 19 and row 8 as remainders.
    DCT8x8Plane(dst.data(), src.data(), stride, 9, 20);
    for (int j : {0, 8}) {
        std::vector<double> blk(64);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                blk[8 * r + c] = src[r * stride + j + c];
        const std::vector<double> ref = reference(blk, {8, 8}, {true, true}, Kind::Unnorm);
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c)
                ASSERT_NEAR(dst[r * stride + j + c], ref[8 * r + c], 1e-4);
    }
    // Everything outside the two blocks, remainders and padding alike, must still hold the fill
    // value.
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < stride; ++c)
            if (r == 8 || c >= 16) {
                ASSERT_EQ(dst[r * stride + c], 42.0f) << r << "," << c;
            }
}

}  // namespace
