// Golden hashes of the 2x and deinterlace kernels on small synthetic windows.
//
// These pin the kernels' current output bit for bit: the values were taken
// from the straightforward whole-block implementation, so that work on the
// kernels' speed (fused row passes, vector code, reused sums) cannot change
// a single result without failing here. The other tests check what the
// kernels mean; these only check that they keep meaning the same thing.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "kplib/src/multiframe_sr.h"
#include "kplib/src/phase_interpolation.h"
#include "kplib/src/plane_sr2x.h"
#include "kplib/src/planes.h"
#include "kplib/src/sr_di_v3.h"
#include "kplib/src/sr_difuse9_y.h"
#include "kplib/src/sr_difuse9_ycbcr.h"

namespace {

using kp::Plane;
using kp::PlaneSet3;
using u8 = std::uint8_t;

// Integer-only scene (no library random engines, so the hashes do not depend
// on them): hashed noise at twice the frames' resolution, blurred by a 3 x 3
// binomial. Frame k samples it at (2x + k, 2y + k / 2): sub-pixel motion that
// gives the temporal candidates real work.
int scene(int x, int y)
{
    // The multiplications wrap modulo 2^32, which is defined for unsigned types, so the value is
    // the same on every platform. Keeping the top byte of the final product gives 0..255. The
    // offset of 1000 keeps the small negative coordinates that the blur reaches, such as -1,
    // positive before the conversion.
    auto noise = [](int i, int j) {
        std::uint32_t h = std::uint32_t(i + 1000) * 73856093u ^ std::uint32_t(j + 1000) * 19349663u;
        h *= 2654435761u;
        return int(h >> 24);
    };
    // The weights are 1 2 1 across times 1 2 1 down: 4 for the centre, 2 for each edge neighbour,
    // 1 for each corner, 16 in total. Dividing by 16 therefore keeps the result in 0..255.
    int sum = 0;
    for (int b = -1; b <= 1; ++b)
        for (int a = -1; a <= 1; ++a)
            sum += noise(x + a, y + b) * (2 - (a < 0 ? -a : a)) * (2 - (b < 0 ? -b : b));
    return sum / 16;
}

// One frame pixel spans two scene samples, so each step of k moves half a pixel sideways. The
// integer k / 2 moves half a pixel down on every second frame: frame 3 samples (2x + 3, 2y + 1),
// while frames 0 and 1 share their rows.
int frameSample(int k, int x, int y) { return scene(2 * x + k, 2 * y + k / 2); }

// The scale spreads the 8-bit scene over a wider type. With 128 the largest sample is 255 * 128 =
// 32640, which still fits a short.
template <class T>
Plane<T> framePlane(int w, int h, int k, int scale)
{
    Plane<T> p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = T(frameSample(k, x, y) * scale);
    return p;
}

PlaneSet3<u8> frameSet(int w, int h, int k)
{
    PlaneSet3<u8> s(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int v = frameSample(k, x, y);
            // Maps 0..255 to 16..235, for example 255 to 16 + 219.
            s.row(0, y)[x] = u8(16 + v * 219 / 255);
            // Division truncates towards zero, so this plane spans 128 - 42 = 86 to 128 + 42 =
            // 170.
            s.row(1, y)[x] = u8(128 + (v - 128) / 3);
            // Sampled at a displaced position and inverted, so this plane is not a function of the
            // luma at the same pixel. It spans 97 to 160.
            s.row(2, y)[x] = u8(128 - (frameSample(k, x + 7, y + 3) - 128) / 4);
        }
    return s;
}

// FNV-1a over every sample, row by row.
struct Hash {
    // The state carries over from one add to the next, so the order in which planes and sets are
    // added is part of the pinned value.
    std::uint64_t h = 1469598103934665603ull;
    template <class T>
    void add(const T* p, int n)
    {
        for (int i = 0; i < n; ++i) {
            // Both sample widths go through 16 bits: a negative short becomes its two's complement
            // pattern, and a u8 has a zero high byte that still takes its own mixing step.
            const auto v = static_cast<std::uint16_t>(p[i]);
            h = (h ^ (v & 0xFF)) * 1099511628211ull;
            h = (h ^ (v >> 8)) * 1099511628211ull;
        }
    }
    template <class T>
    void add(const Plane<T>& p)
    {
        // Only the first width samples of each row are hashed, so anything stored past them cannot
        // affect the result.
        for (int y = 0; y < p.height; ++y)
            add(p.row(y), p.width);
    }
    template <class T>
    void add(const PlaneSet3<T>& s)
    {
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < s.height; ++y)
                add(s.row(k, y), s.width);
    }
};

// One row of the zoom test's table. The single chroma weight and balance are repeated four times
// before the call, while strength is passed as it stands.
struct ZoomCase {
    const char* name;
    float strength[4];
    float chromaWeight;  // three-plane kernels only
    float balance;
    int slots[2];
    bool smooth;  // the Gaussian-smoothed cost variant
    std::uint64_t expected;
};

TEST(KernelGolden, YCbCrZoom)
{
    const ZoomCase cases[] = {
        {"box, spatial-heavy balance", {0.5f, 3, 3, 3}, 1.0f, 0.62f, {3, 3}, false, 0x96ff9cf220ab8f0aull},
        {"box, temporal-heavy, weighed chroma", {2, 4, 4, 4}, 0.5f, 0.3f, {2, 4}, false, 0x6abca1074569a206ull},
        {"gauss-smoothed costs", {3, 3, 3, 3}, 1.0f, 0.5f, {3, 3}, true, 0x96233af5d0c959e8ull},
    };
    const int W = 84, H = 72;
    for (const ZoomCase& c : cases) {
        std::vector<PlaneSet3<u8>> window;
        for (int k = 0; k < 7; ++k)
            window.push_back(frameSet(W, H, k));
        std::vector<PlaneSet3<u8>> out(4);
        // Each output starts as a copy of the centre frame, so samples a kernel might leave
        // unwritten still have a fixed value in the hash.
        for (auto& o : out)
            o = frameSet(W, H, 3);
        // The entries are not all equal, here and in sigmas, so that using the wrong entry for an
        // output can show up in the hash.
        const float base[4] = {1.0f / 255, 1.0f / 255, 2.0f / 255, 1.0f / 255};
        const float cw[4] = {c.chromaWeight, c.chromaWeight, c.chromaWeight, c.chromaWeight};
        const float bal[4] = {c.balance, c.balance, c.balance, c.balance};
        const float sigmas[4] = {1.0f, 1.2f, 0.9f, 1.5f};
        // The sigmas go only to the smoothed variant, which takes the same array for two
        // parameters. Index 3 is the middle of the seven frames.
        const int r = c.smooth ? kp::sr_2XRankSmooth_NFrameYCbCr(window.data(), 3, out[0], out[1], out[2], out[3],
                                                                 1.8f, c.strength, base, cw, c.slots, bal, sigmas,
                                                                 sigmas, 0)
                               : kp::sr_2XRank_NFrameYCbCr(window.data(), 3, out[0], out[1], out[2], out[3], 1.8f,
                                                           c.strength, base, cw, c.slots, bal, 0);
        // A failed status ends the whole test, since the outputs would not be worth hashing. A
        // hash mismatch below only records a failure, so the remaining cases still run.
        ASSERT_EQ(r, 1) << c.name;
        // One hash covers all four outputs in order, so a mismatch tells the case but not the
        // output.
        Hash h;
        for (const auto& o : out)
            h.add(o);
        EXPECT_EQ(h.h, c.expected) << c.name << std::hex << " got 0x" << h.h;
    }
}

TEST(KernelGolden, YCbCrEnhance)
{
    const int W = 80, H = 64;
    std::vector<PlaneSet3<u8>> window;
    for (int k = 0; k < 7; ++k)
        window.push_back(frameSet(W, H, k));
    // Starts from the same centre frame that the kernel is pointed at with index 3.
    PlaneSet3<u8> out = frameSet(W, H, 3);
    const int slots[2] = {3, 3}, ranges[2] = {2, 2};
    ASSERT_EQ(kp::sr_1XRank_NFrameYCbCr(window.data(), 3, out, slots, ranges, 0, 3.0f, 1.5f, 1.0f / 255, 1.0f, 0.4f),
              1);
    Hash h;
    h.add(out);
    EXPECT_EQ(h.h, 0x14f1907e58c65858ull) << std::hex << " got 0x" << h.h;
}

template <class T>
std::uint64_t planeZoomHash(int scale, const float strength[4], float balance)
{
    const int W = 87, H = 76;
    std::vector<Plane<T>> frames;
    for (int k = 0; k < 7; ++k)
        frames.push_back(framePlane<T>(W, H, k, scale));
    std::vector<Plane<T>> out;
    for (int q = 0; q < 4; ++q)
        out.push_back(framePlane<T>(W, H, 3, scale));
    const float base[4] = {1.0f / 255, 1.0f / 255, 1.0f / 255, 2.0f / 255};
    const float bal[4] = {balance, balance, balance, balance};
    const int slots[2] = {3, 3};
    int r = 0;
    // The branch not taken is discarded at compile time, so each sample type only has to match the
    // parameters of its own kernel.
    if constexpr (sizeof(T) == 1)
        r = kp::sr_2X_7Frame_8u_C1(frames.data(), 3, out[0], out[1], out[2], out[3], 1.8f, strength, base, slots,
                                   bal, 0);
    else
        r = kp::sr_2X_7Frame_16s_C1(frames.data(), 3, out[0], out[1], out[2], out[3], 1.8f, strength, base, slots,
                                    bal, 0);
    // The ASSERT macros return without a value and so cannot be used in a function that returns
    // the hash. After a failed status the hash is still computed and compared.
    EXPECT_EQ(r, 1);
    Hash h;
    for (const auto& o : out)
        h.add(o);
    return h.h;
}

TEST(KernelGolden, PlaneZoom)
{
    const float strength8[4] = {0.5f, 3, 3, 3};
    // Strengths grow by the same 128 as the samples, for example 0.5 to 64 and 3 to 384, while the
    // base and balance values stay the same for both depths.
    const float strength16[4] = {0.5f * 128, 3 * 128, 3 * 128, 3 * 128};
    EXPECT_EQ(planeZoomHash<u8>(1, strength8, 0.62f), 0xa5667454d8164007ull);
    EXPECT_EQ(planeZoomHash<u8>(1, strength8, 0.3f), 0xde5a2ece8a8b3bd5ull);
    EXPECT_EQ(planeZoomHash<short>(128, strength16, 0.62f), 0xc966b4e333f483c0ull);
}

// Fuses nine frames into E and L and hashes E first, then L. The last three frames follow the
// scalar parameters in the call, so the argument order is easy to get wrong.
template <class T>
std::uint64_t fieldFuseHash(int scale, float sigma, float gain, float balance, int slots)
{
    const int W = 100, H = 80;
    std::vector<Plane<T>> f;
    for (int k = 0; k < 9; ++k)
        f.push_back(framePlane<T>(W, H, k, scale));
    Plane<T> E(W, H), L = framePlane<T>(W, H, 0, scale);
    int r = 0;
    if constexpr (sizeof(T) == 1)
        r = kp::sr_DIFuse9FieldY_8u(f[0], f[1], f[2], f[3], f[4], f[5], sigma, gain, balance, f[6], f[7], f[8], E, L,
                                    slots, 0);
    else
        r = kp::sr_DIFuse9FieldY_16s(f[0], f[1], f[2], f[3], f[4], f[5], sigma, gain, balance, f[6], f[7], f[8], E,
                                     L, slots, 0);
    EXPECT_EQ(r, 1);
    Hash h;
    h.add(E);
    h.add(L);
    return h.h;
}

TEST(KernelGolden, FieldFusion)
{
    EXPECT_EQ(fieldFuseHash<u8>(1, 6.0f, 0.05f, 0.62f, 2), 0xc216733c0796845aull);
    EXPECT_EQ(fieldFuseHash<u8>(1, 10.0f, 0.2f, 0.3f, 5), 0x60bfe73089f02f93ull);
    // Sigma is scaled with the samples, 6 * 128 = 768, but gain and balance are not.
    EXPECT_EQ(fieldFuseHash<short>(128, 6.0f * 128, 0.05f, 0.62f, 3), 0x3a70eb32b06a2063ull);
}

TEST(KernelGolden, FieldFusionYCbCr)
{
    const int W = 100, H = 80;
    std::vector<PlaneSet3<u8>> f;
    for (int k = 0; k < 9; ++k)
        f.push_back(frameSet(W, H, k));
    PlaneSet3<u8> E = frameSet(W, H, 1), L = frameSet(W, H, 0);
    const float smoothing[2] = {1.0f, 1.0f};
    ASSERT_EQ(kp::sr_DIFuse9FieldYCbCr(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], E, L, 3, 6.0f, 0.05f,
                                       1.0f, 0.62f, smoothing, false),
              1);
    // The second kernel gets its own pair of outputs, so nothing written by the first can reach
    // its hash.
    PlaneSet3<u8> E3 = frameSet(W, H, 1), L3 = frameSet(W, H, 0);
    ASSERT_EQ(kp::sr_DI9YFieldYCbCr(f[0], f[1], f[2], f[3], f[4], f[5], 6.0f, 4.0f, 0.05f, 0.5f, f[6], f[7], f[8], E3,
                                    L3, 0, 4),
              1);
    // Separate hashes show which of the two kernels changed.
    Hash h;
    h.add(E);
    h.add(L);
    Hash h3;
    h3.add(E3);
    h3.add(L3);
    EXPECT_EQ(h.h, 0xca0a54309a220742ull) << std::hex << " got 0x" << h.h;
    EXPECT_EQ(h3.h, 0x27cd61ba18b56700ull) << std::hex << " got 0x" << h3.h;
}

TEST(KernelGolden, PhaseInterpolation)
{
    const int W = 61, H = 47;
    PlaneSet3<u8> src = frameSet(W, H, 0);
    PlaneSet3<short> src16(W, H);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                src16.row(k, y)[x] = short(src.row(k, y)[x] * 128 + (x * 7 + y) % 128);
    // Each hash gathers all four phases of its depth, in the order of q.
    Hash h8, h16;
    // The low bit of q is the first phase argument and the high bit the second: (0, 0), (1, 0),
    // (0, 1), (1, 1).
    for (int q = 0; q < 4; ++q) {
        // Destinations are rebuilt for each phase with known contents, so no phase sees the
        // results of the one before.
        PlaneSet3<u8> d = frameSet(W, H, 1);
        PlaneSet3<short> d16(W, H);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < H; ++y)
                for (int x = 0; x < W; ++x)
                    d16.row(k, y)[x] = 0;
        kp::interpolatePhase2X_8u_P3(src, d, q & 1, q >> 1);
        kp::interpolatePhase2X_16s_P3(src16, d16, q & 1, q >> 1);
        h8.add(d);
        h16.add(d16);
    }
    EXPECT_EQ(h8.h, 0xf99c2a4f124582bfull) << std::hex << " got 0x" << h8.h;
    EXPECT_EQ(h16.h, 0x714e3ef91d301b5ull) << std::hex << " got 0x" << h16.h;
}

}  // namespace
