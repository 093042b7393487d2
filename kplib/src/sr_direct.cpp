/*
 * Rebuilds the missing lines (L) and blends the current rows (E) of a field from two fields on
 * either side, for 8- and 16-bit samples. `direct5` finds one global motion, then offers a fixed
 * set of pairs to a `Blend`, which sums them all by cost instead of ranking them. `Member`
 * supplies what differs between the sample types, above all the table from cost to weight. A stage
 * is start, add for each pair, finish; the second reuses the first one's `Blend` and buffers. The
 * functions at the end expose the single pair steps.
 */
#include "kplib/src/sr_direct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "kplib/src/block_motion.h"
#include "kplib/src/block_ops.h"
#include "kplib/src/direct_motion.h"
#include "kplib/src/gauss_filters.h"
#include "kplib/src/gauss_weight.h"
#include "kplib/src/median_filters.h"
#include "kplib/src/phase_interpolation.h"
#include "kplib/src/plane_utils.h"
#include "platform/zvp_lut.h"
#include "platform/zvp_round.h"

namespace kp {

using U8 = std::uint8_t;

namespace {

// Pairs reach 2 * |v.x| + 2 * 3 columns, so the margin of 20 covers a motion of 7, which is also
// as far as the search block's inset of 14 allows at distance 2.
constexpr int kX = 20, kY = 14;

// 16-bit differences of the pair functions: of the values as unsigned.
template <class T>
inline T pairDiff(T a, T b)
{
    // For samples 0 .. 32767 this is the plain absolute difference. A negative sample counts as a
    // large one: -1 against 0 gives 65535, which is then clamped so that the cost fits a short.
    if constexpr (std::is_same_v<T, short>) {
        const int d = int(static_cast<std::uint16_t>(a)) - int(static_cast<std::uint16_t>(b));
        return blk::clampSample<short>(d < 0 ? -d : d);
    } else {
        return blk::absDiff(a, b);
    }
}

// Reads `prev` dx columns left and `next` dx columns right of each pixel; the row offsets arrive
// with the motion already in them. Two costs are kept apart: how well the pair agrees with itself,
// and how far both smoothed fields lie from the smoothed missing line. The size of `cand` sets the
// block, which must stay inside the planes after the shifts.
template <class T>
void missingLinePair(const PlaneSet3<T>& prev, const PlaneSet3<T>& next, const Plane<T>& GL, const Plane<T>& Gp,
                     const Plane<T>& Gn, int x0, int y0, int dx, int rowPrev, int rowNext, Plane<T>& pairCost,
                     Plane<T>& guideCost, PlaneSet3<T>& cand)
{
    const int w = cand.width, h = cand.height;
    for (int j = 0; j < h; ++j) {
        const T* gl = GL.row(y0 + j) + x0;
        const T* gp = Gp.row(y0 + rowPrev + j) + x0 - dx;
        const T* gn = Gn.row(y0 + rowNext + j) + x0 + dx;
        const T* p = prev.row(0, y0 + rowPrev + j) + x0 - dx;
        const T* n = next.row(0, y0 + rowNext + j) + x0 + dx;
        T* g = guideCost.row(j);
        T* c = pairCost.row(j);
        for (int i = 0; i < w; ++i) {
            g[i] = blk::addSat(pairDiff(gn[i], gl[i]), pairDiff(gp[i], gl[i]));
            c[i] = pairDiff(n[i], p[i]);
        }
    }
    for (int k = 0; k < 3; ++k)
        blk::avgBlock(blk::in(next, k, x0 + dx, y0 + rowNext), blk::in(prev, k, x0 - dx, y0 + rowPrev),
                      blk::out(cand, k), w, h);
}

// The current row exists, so both fields are measured against F0 itself: 104 and 98 around 100
// give avg(4, 2) = 3. F0 isn't mixed into the candidate; it enters the mean through Blend::start.
template <class T>
void fieldLinePair(const PlaneSet3<T>& F0, const PlaneSet3<T>& prev, const PlaneSet3<T>& next, int x0, int y0, int dx,
                   int rowPrev, int rowNext, Plane<T>& cost, PlaneSet3<T>& cand)
{
    const int w = cand.width, h = cand.height;
    for (int j = 0; j < h; ++j) {
        const T* f = F0.row(0, y0 + j) + x0;
        const T* p = prev.row(0, y0 + rowPrev + j) + x0 - dx;
        const T* n = next.row(0, y0 + rowNext + j) + x0 + dx;
        T* c = cost.row(j);
        for (int i = 0; i < w; ++i)
            c[i] = blk::avg2(pairDiff(n[i], f[i]), pairDiff(p[i], f[i]));
    }
    for (int k = 0; k < 3; ++k)
        blk::avgBlock(blk::in(next, k, x0 + dx, y0 + rowNext), blk::in(prev, k, x0 - dx, y0 + rowPrev),
                      blk::out(cand, k), w, h);
}

// The member-specific pieces: full scale, detail limit, interpolation,
// median and the cost-to-weight curve.
template <class T>
struct Member;

template <>
struct Member<U8> {
    // Fixed weights are scaled by kFull, the top of the weight table, so a spatial weight of 1
    // counts as much as one perfect pair.
    static constexpr float kFull = 255.0f;
    static constexpr int kDetailLimit = 6;
    static void interpolate(const PlaneSet3<U8>& s, PlaneSet3<U8>& d) { interpolatePhase2X_8u_P3(s, d, 0, 1); }
    static void median(Plane<U8>& p, Plane<U8>& t) { medianSeparable5_8u(p, t); }
    static void smoothLuma(Plane<U8>& p, Plane<U8>& t) { guass9Filter(p, t, 2.5f, 2.5f); }
    // trunc(255 exp(-(j / sigma)^2)) for every cost (even in sigma); the limit for
    // sigma 0 or NaN.
    static std::vector<float> weights(float sigma)
    {
        std::vector<float> t(256);
        for (int j = 0; j < 256; ++j)
            t[j] = float(gaussCostWeight255(j, sigma));
        return t;
    }
};

template <>
struct Member<short> {
    static constexpr float kFull = 32767.0f;
    static constexpr int kDetailLimit = 768;
    static void interpolate(const PlaneSet3<short>& s, PlaneSet3<short>& d) { interpolatePhase2X_16s_P3(s, d, 0, 1); }
    static void median(Plane<short>& p, Plane<short>& t) { medianSeparable5HV_16s(p, t); }
    static void smoothLuma(Plane<short>& p, Plane<short>& t)
    {
        guass9Filter(p, t, 2.5f, 2.5f);
        // pairDiff reads 16-bit samples as unsigned, so a value below 0 left here would count as a
        // very large one in the guide cost.
        for (int y = 0; y < p.height; ++y) {
            short* r = p.row(y);
            for (int x = 0; x < p.width; ++x)
                r[x] = r[x] < 0 ? 0 : r[x];
        }
    }
    // The 13-point piecewise-linear exp(-u^2) over breakpoints b s / 128, for
    // every cost 0 .. 32767. Beyond the last breakpoint the last value (0)
    // holds: a cost past the curve must not weigh as much as it costs.
    static std::vector<float> weights(float sigma)
    {
        // Breakpoints are in 128ths of sigma: with sigma 1280 they fall at 0, 190, 320, 640, 1280
        // and so on. A cost of 1280 then weighs 12054, about 32767 / e, and 960, halfway between
        // two breakpoints, about 18786.
        static const int kB[12] = {0, 19, 32, 64, 128, 160, 192, 224, 256, 288, 384, 640};
        static const int kValues[13] = {32767, 32038, 30782, 25519, 12054, 6868, 3454, 1532, 600, 207, 4, 0, 0};
        // Held to 32767 above; a negative sigma has no lower bound, so the
        // breakpoints saturate there (below 0 they all weigh nothing alike).
        int levels[13];
        for (int i = 0; i < 12; ++i)
            levels[i] = zvp::truncSaturate<int>(std::min(32767.0f, kB[i] * sigma / 128.0f));
        levels[12] = zvp::truncSaturate<int>(std::min(32767.0f, 32767.0f * sigma / 128.0f));
        // The ramp holds each cost at its own index, so interpolating over it in place turns it
        // into the table.
        std::vector<std::int16_t> ramp(32768);
        for (int v = 0; v < 32768; ++v)
            ramp[v] = static_cast<std::int16_t>(v);
        zvp::lutLinear16s_IR(ramp.data(), int(ramp.size() * sizeof(std::int16_t)), zvp::Size{32768, 1}, levels,
                             kValues, 13);
        std::vector<float> t(32768);
        // With sigma 0 all levels are 0, so every cost weighs 0 and the blend returns its starting
        // value.
        for (int v = 0; v < 32768; ++v)
            t[v] = v >= levels[12] ? 0.0f : float(ramp[v]);
        return t;
    }
};

// One stage's weighted mean: acc = t v0 + sum w c, out = acc / sum.
template <class T>
struct Blend {
    int w, h;
    PlaneSet3<float> acc;
    Plane<float> sum;
    Blend(int w_, int h_) : w(w_), h(h_), acc(w_, h_), sum(w_, h_) {}
    // Overwrites both sums, so nothing of an earlier stage remains. The starting value is copied
    // in here, which lets finish() write to the very planes v0 came from.
    void start(const PlaneSet3<T>& v0, float t)
    {
        for (int k = 0; k < 3; ++k)
            for (int j = 0; j < h; ++j) {
                const T* s = v0.row(k, kY + j) + kX;
                float* a = acc.row(k, j);
                for (int i = 0; i < w; ++i)
                    a[i] = float(s[i]) * t;
            }
        setPlane_32f(t, sum);
    }
    // The cost comes from luma, and its one weight applies to all three planes. `table` needs an
    // entry for each cost a sample can hold: 256 or 32768.
    void add(const Plane<T>& cost, const std::vector<float>& table, const PlaneSet3<T>& cand)
    {
        for (int j = 0; j < h; ++j) {
            const T* c = cost.row(j);
            float* s = sum.row(j);
            const T* v[3] = {cand.row(0, j), cand.row(1, j), cand.row(2, j)};
            float* a[3] = {acc.row(0, j), acc.row(1, j), acc.row(2, j)};
            for (int i = 0; i < w; ++i) {
                const float wt = table[static_cast<std::size_t>(c[i] < 0 ? 0 : c[i])];
                s[i] += wt;
                for (int k = 0; k < 3; ++k)
                    a[k][i] += wt * float(v[k][i]);
            }
        }
    }
    // v0 = 100 at weight 255 and a candidate of 110 at weight 127 give (25500 + 13970) / 382 =
    // 103.3, so 103. The divisor stays above 0 because `direct5` starts each blend with at least
    // 0.00001.
    void finish(PlaneSet3<T>& out)
    {
        for (int j = 0; j < h; ++j) {
            const float* s = sum.row(j);
            for (int k = 0; k < 3; ++k) {
                const float* a = acc.row(k, j);
                T* o = out.row(k, kY + j) + kX;
                for (int i = 0; i < w; ++i)
                    o[i] = zvp::roundSaturate<T>(a[i] * (1.0f / s[i]));
            }
        }
    }
};

template <class T>
int direct5(const PlaneSet3<T>& F0, const PlaneSet3<T>& Fm1, const PlaneSet3<T>& Fm2, const PlaneSet3<T>& Fp1,
            const PlaneSet3<T>& Fp2, PlaneSet3<T>& E, PlaneSet3<T>& L, float fieldSigma, float lineSigma,
            float selfWeight, float spatialWeight, int diagnostic)
{
    using M = Member<T>;
    const int w = F0.width, h = F0.height, iw = w - 2 * kX, ih = h - 2 * kY;
    // Allocates its target, so E gets its size on the paths that copy. Stage 2 writes only the
    // inner region and needs E allocated by the caller.
    auto copySet = [](const PlaneSet3<T>& s, PlaneSet3<T>& d) {
        d.alloc(s.width, s.height);
        for (int k = 0; k < 3; ++k)
            blk::copyBlock(blk::in(s, k), blk::out(d, k), s.width, s.height);
    };
    if (iw < 2 || ih < 2) {
        copySet(F0, E);
        copySet(F0, L);
        return 0;
    }
    const float t3 = std::max(spatialWeight * M::kFull, 0.00001f);
    const float t2 = std::max(selfWeight * M::kFull, 0.00001f);
    M::interpolate(F0, L);
    if (static_cast<double>(fieldSigma) < 0.6 && static_cast<double>(lineSigma) < 0.6) {
        copySet(F0, E);
        return 1;
    }
    Blend<T> blend(iw, ih);
    Plane<T> pairCost(iw, ih), guideCost(iw, ih), detail(iw, ih), scratch(iw, ih), work(w, h);
    PlaneSet3<T> cand(iw, ih);
    Plane<T> G[6];  // G0, GL, G-1, G-2, G+1, G+2
    const PlaneSet3<T>* src[6] = {&F0, &L, &Fm1, &Fm2, &Fp1, &Fp2};
    // smoothLuma works in place, so each luma plane is copied first. L must already hold the
    // interpolation, since it becomes GL.
    for (int i = 0; i < 6; ++i) {
        G[i].alloc(w, h);
        blk::copyBlock(blk::in(*src[i], 0), blk::out(G[i]), w, h);
        M::smoothLuma(G[i], work);
    }
    const Plane<T>&G0 = G[0], &GL = G[1], &Gm1 = G[2], &Gm2 = G[3], &Gp1 = G[4], &Gp2 = G[5];

    const int bw = w - 28, bh = h - 16;
    auto sad = [&](const Plane<T>& a, const Plane<T>& b, int xb, int yb) {
        return blockSad(a.row(8) + 14, a.step, b.row(yb) + xb, b.step, bw, bh);
    };
    // F-1 and F+1 have rows on the missing line and are matched against GL; F-2 and F+2 share F0's
    // parity and are matched against G0 with twice the shift. The inset of 14 columns and 8 rows
    // therefore allows |x| up to 7 and |y| up to 4.
    const FieldMotion v = searchDirectFieldMotion([&](int x, int y) {
        return sad(GL, Gm1, 14 - x, 8 - y) + sad(GL, Gp1, 14 + x, 8 + y) + sad(G0, Gm2, 14 - 2 * x, 8 - 2 * y) +
               sad(G0, Gp2, 14 + 2 * x, 8 + 2 * y);
    });

    // Detail allowance: the interpolated line's distance from the rows above
    // and below, / 16, at most the detail limit.
    for (int j = 0; j < ih; ++j) {
        const T* f0 = F0.row(0, kY + j) + kX;
        const T* f1 = F0.row(0, kY + j + 1) + kX;
        const T* l = L.row(0, kY + j) + kX;
        T* d = detail.row(j);
        for (int i = 0; i < iw; ++i) {
            // Rows 40 and 200 around an interpolated 120 differ from it by 160 in sum; a sixteenth
            // is 10, and the 8-bit limit holds it to 6.
            const int s = int(blk::absDiff(f0[i], l[i])) + int(blk::absDiff(f1[i], l[i]));
            d[i] = static_cast<T>(std::min(int(zvp::scaledResult32<T>(s, 4)), M::kDetailLimit));
        }
    }

    // Stage 1: the missing lines.
    struct Pair {
        int dist, dxK, rowPrevV, rowPrevK, rowNextV, rowNextK;
    };
    // dxK equals dist, so k is a step in columns per field. At distance 2 and no motion, rows 1
    // and 0 lie half a row either side of the missing line, while at distance 1 rows 0 and 0 lie
    // on it.
    const Pair lines[5] = {{1, 1, -1, 1, 1, -1}, {2, 2, -2, 1, 2, 0}, {1, 1, -1, 0, 1, 0},
                           {2, 2, -2, 0, 2, 1},  {1, 1, -1, -1, 1, 1}};
    const PlaneSet3<T>* prevOf[3] = {nullptr, &Fm1, &Fm2};
    const PlaneSet3<T>* nextOf[3] = {nullptr, &Fp1, &Fp2};
    const Plane<T>* gPrev[3] = {nullptr, &Gm1, &Gm2};
    const Plane<T>* gNext[3] = {nullptr, &Gp1, &Gp2};
    const std::vector<float> lineTable = M::weights(lineSigma);
    blend.start(L, t3);
    for (int k = -3; k <= 3; ++k)
        for (const Pair& p : lines) {
            const int dx = p.dist * v.x + p.dxK * k;
            missingLinePair(*prevOf[p.dist], *nextOf[p.dist], GL, *gPrev[p.dist], *gNext[p.dist], kX, kY, dx,
                            p.rowPrevV * v.y + p.rowPrevK, p.rowNextV * v.y + p.rowNextK, pairCost, guideCost, cand);
            // The floor at 0 matters for shorts, whose saturating subtraction can go negative and
            // would then cancel part of the guide cost.
            for (int j = 0; j < ih; ++j) {
                T* c = pairCost.row(j);
                const T* d = detail.row(j);
                for (int i = 0; i < iw; ++i)
                    c[i] = static_cast<T>(std::max(int(blk::subSat(c[i], d[i])), 0));
            }
            // The median smooths only the pair cost. The guide cost is added afterwards and keeps
            // its per-pixel detail.
            M::median(pairCost, scratch);
            for (int j = 0; j < ih; ++j) {
                T* c = pairCost.row(j);
                const T* g = guideCost.row(j);
                for (int i = 0; i < iw; ++i)
                    c[i] = blk::addSat(c[i], g[i]);
            }
            blend.add(pairCost, lineTable, cand);
        }
    // Confidence: the weight sum against six full candidates.
    Plane<T> confidence(iw, ih);
    // The sum includes the interpolation's own t3, so with a spatial weight of 1 in 8 bits a pixel
    // that no pair matches shows about 42, and one with five perfect pairs 255. It has to be read
    // before stage 2 restarts the blend.
    for (int j = 0; j < ih; ++j) {
        const float* s = blend.sum.row(j);
        T* c = confidence.row(j);
        for (int i = 0; i < iw; ++i)
            c[i] = zvp::roundSaturate<T>(s[i] * M::kFull / (6.0f * t3));
    }
    blend.finish(L);
    if (diagnostic)
        blk::copyBlock(blk::in(confidence), blk::out(L, 2, kX, kY), iw, ih);

    // Stage 2: the current rows.
    if (fieldSigma >= 0.9f) {
        // At distance 1 and no motion, rows 0 and -1 lie half a row below and above the current
        // row, so the pair is centred on it.
        const Pair rows[3] = {{1, 1, -1, 0, 1, -1}, {2, 2, -2, 0, 2, 0}, {1, 1, -1, -1, 1, 0}};
        const std::vector<float> fieldTable = M::weights(fieldSigma);
        blend.start(F0, t2);
        for (int k = -3; k <= 3; ++k)
            for (const Pair& p : rows) {
                fieldLinePair(F0, *prevOf[p.dist], *nextOf[p.dist], kX, kY, p.dist * v.x + p.dxK * k,
                              p.rowPrevV * v.y + p.rowPrevK, p.rowNextV * v.y + p.rowNextK, pairCost, cand);
                M::median(pairCost, scratch);
                blend.add(pairCost, fieldTable, cand);
            }
        blend.finish(E);
    } else {
        copySet(F0, E);
    }
    // Taken from L, so both outputs show stage 1's confidence, and done last because the blend
    // into E writes the Cr plane too.
    if (diagnostic)
        blk::copyBlock(blk::in(L, 2, kX, kY), blk::out(E, 2, kX, kY), iw, ih);
    return 1;
}

}  // namespace

int sr_DI5YFieldYCbCr(const PlaneSet3<U8>& F0, const PlaneSet3<U8>& Fm1, const PlaneSet3<U8>& Fm2,
                      const PlaneSet3<U8>& Fp1, const PlaneSet3<U8>& Fp2, PlaneSet3<U8>& E, PlaneSet3<U8>& L,
                      float fieldSigma, float lineSigma, float selfWeight, float spatialWeight, int diagnostic)
{
    return direct5(F0, Fm1, Fm2, Fp1, Fp2, E, L, fieldSigma, lineSigma, selfWeight, spatialWeight, diagnostic);
}

// Sigmas are measured against costs of 0 .. 32767 here, yet the 0.6 and 0.9 limits are the same
// numbers as in 8 bits.
int sr_DI5YFieldYCbCr_16s(const PlaneSet3<short>& F0, const PlaneSet3<short>& Fm1, const PlaneSet3<short>& Fm2,
                          const PlaneSet3<short>& Fp1, const PlaneSet3<short>& Fp2, PlaneSet3<short>& E,
                          PlaneSet3<short>& L, float fieldSigma, float lineSigma, float selfWeight,
                          float spatialWeight, int diagnostic)
{
    return direct5(F0, Fm1, Fm2, Fp1, Fp2, E, L, fieldSigma, lineSigma, selfWeight, spatialWeight, diagnostic);
}

// Runs stage 1's pair step alone, without the detail allowance, median or weighting. `dx` and the
// rows are final offsets with the motion included.
void missingLinePairCandidate_8u(const PlaneSet3<U8>& prev, const PlaneSet3<U8>& next, const Plane<U8>& GL,
                                 const Plane<U8>& Gp, const Plane<U8>& Gn, int x0, int y0, int dx, int rowPrev,
                                 int rowNext, Plane<U8>& pairCost, Plane<U8>& guideCost, PlaneSet3<U8>& candidate)
{
    missingLinePair(prev, next, GL, Gp, Gn, x0, y0, dx, rowPrev, rowNext, pairCost, guideCost, candidate);
}

void missingLinePairCandidate_16s(const PlaneSet3<short>& prev, const PlaneSet3<short>& next, const Plane<short>& GL,
                                  const Plane<short>& Gp, const Plane<short>& Gn, int x0, int y0, int dx, int rowPrev,
                                  int rowNext, Plane<short>& pairCost, Plane<short>& guideCost,
                                  PlaneSet3<short>& candidate)
{
    missingLinePair(prev, next, GL, Gp, Gn, x0, y0, dx, rowPrev, rowNext, pairCost, guideCost, candidate);
}

// Stage 2's pair step alone, before the median. `cost` must be at least as large as `candidate`,
// whose size sets the block.
void fieldLinePairCandidate_8u(const PlaneSet3<U8>& F0, const PlaneSet3<U8>& prev, const PlaneSet3<U8>& next, int x0,
                               int y0, int dx, int rowPrev, int rowNext, Plane<U8>& cost, PlaneSet3<U8>& candidate)
{
    fieldLinePair(F0, prev, next, x0, y0, dx, rowPrev, rowNext, cost, candidate);
}

void fieldLinePairCandidate_16s(const PlaneSet3<short>& F0, const PlaneSet3<short>& prev,
                                const PlaneSet3<short>& next, int x0, int y0, int dx, int rowPrev, int rowNext,
                                Plane<short>& cost, PlaneSet3<short>& candidate)
{
    fieldLinePair(F0, prev, next, x0, y0, dx, rowPrev, rowNext, cost, candidate);
}

}  // namespace kp
