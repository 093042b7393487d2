/*
 * Fills the missing lines of a single-plane field by ranking candidates per pixel and blending the
 * best with a plain line average, for 8- and 16-bit samples. The overloads at the top give both
 * integer widths one set of names, so the template `difuse9` holds the whole algorithm and the two
 * public functions only gather the fields into arrays. Inside it, spatial candidates are inserted
 * and bounded first, temporal ones follow, and `fuse` turns the remaining slots into L. One
 * `SRWorkT` object carries the slots through these calls.
 */
#include "kplib/src/sr_difuse9_y.h"

#include <cmath>
#include <cstdlib>

#include "kplib/src/block_motion.h"
#include "kplib/src/block_ops.h"
#include "kplib/src/deinterlace_match.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/ranked_slots.h"
#include "kplib/src/small_filters.h"
#include "kplib/src/sr_work.h"
#include "platform/zvp_round.h"

namespace kp {

using U8 = std::uint8_t;

namespace {

// With a motion of 4 columns the farthest sample lies 2 * 3 + 4 * 4 = 22 columns from its pixel,
// which leaves 10 of the 32 to spare.
constexpr int kInset = 32;

// The 8- and 16-bit members differ only in these calls and in their integer
// width (bytes or 16-bit integers for weights and bias).
void copyField(const Plane<U8>& s, Plane<U8>& d) { copyPlane_8u(s, d); }
void copyField(const Plane<short>& s, Plane<short>& d) { copyPlane_16s(s, d); }
void gaussField(const Plane<U8>& s, Plane<U8>& d) { gauss3x3_8u(s, d); }
void gaussField(const Plane<short>& s, Plane<short>& d) { gauss3x3_16s(s, d); }
void pairAgainstCentre(const Plane<U8>& S, const Plane<U8>& Lc, const Plane<U8>& Lr, const Size* b, int lw, int k,
                       int x1, int y1, int x2, int y2, Plane<U8>& E1, Plane<U8>& E, Plane<U8>& O)
{
    pairAgainstCentreBox_8u_C1(S, Lc, Lr, b, U8(lw), U8(k), kInset, kInset, x1, y1, x2, y2, E1, E, O);
}
void pairAgainstCentre(const Plane<short>& S, const Plane<short>& Lc, const Plane<short>& Lr, const Size* b, int lw,
                       int k, int x1, int y1, int x2, int y2, Plane<short>& E1, Plane<short>& E, Plane<short>& O)
{
    pairAgainstCentreBox_16s_C1(S, Lc, Lr, b, short(lw), short(k), kInset, kInset, x1, y1, x2, y2, E1, E, O);
}
void twoCentre(const Plane<U8>& Lc, const Plane<U8>& Lc2, const Size* b, int lw, const Plane<U8>& S,
               const Plane<U8>& Lp, int xp, int yp, const Plane<U8>& La, int xa, int ya, const Plane<U8>& Lq, int xq,
               int yq, Plane<U8>& E1, Plane<U8>& E, Plane<U8>& O, Plane<U8>& T)
{
    twoCentreErrorBox_8u_C1(Lc, Lc2, kInset, kInset, b, U8(lw), S, Lp, xp, yp, La, xa, ya, Lq, xq, yq, E1, E, O, T);
}
void twoCentre(const Plane<short>& Lc, const Plane<short>& Lc2, const Size* b, int lw, const Plane<short>& S,
               const Plane<short>& Lp, int xp, int yp, const Plane<short>& La, int xa, int ya, const Plane<short>& Lq,
               int xq, int yq, Plane<short>& E1, Plane<short>& E, Plane<short>& O, Plane<short>& T)
{
    twoCentreErrorBox_16s_C1(Lc, Lc2, kInset, kInset, b, short(lw), S, Lp, xp, yp, La, xa, ya, Lq, xq, yq, E1, E, O,
                             T);
}
void insert(SRWorkT<U8>& w, const Plane<U8>& k, const Plane<U8>& v, const Plane<U8>& c, int last)
{
    insertRanked_8u_C1(w, k, v, c, 0, last);
}
void insert(SRWorkT<short>& w, const Plane<short>& k, const Plane<short>& v, const Plane<short>& c, int last)
{
    insertRanked_16s_C1(w, k, v, c, 0, last);
}
void bound(SRWorkT<U8>& w, const Plane<U8>& lo, const Plane<U8>& hi, int last) { boundRanked_8u_C1(w, lo, hi, 0, last); }
void bound(SRWorkT<short>& w, const Plane<short>& lo, const Plane<short>& hi, int last)
{
    boundRanked_16s_C1(w, lo, hi, 0, last);
}
void fuse(SRWorkT<U8>& w, Plane<U8>& out, int last, float sigma, float gain)
{
    fuseRanked_8u_C1(w, out, nullptr, 0, last, sigma, gain);
}
void fuse(SRWorkT<short>& w, Plane<short>& out, int last, float sigma, float gain)
{
    fuseRanked_16s_C1(w, out, nullptr, 0, last, sigma, gain);
}
void copyWhereLess(const Plane<U8>& s, int x, int y, Plane<U8>& d, Plane<U8>& m) { copyWhereLess_8u_C1(s, x, y, d, m); }
void copyWhereLess(const Plane<short>& s, int x, int y, Plane<short>& d, Plane<U8>& m)
{
    copyWhereLess_16s_C1(s, x, y, d, m);
}
void copyWhereGreater(const Plane<U8>& s, int x, int y, Plane<U8>& d, Plane<U8>& m)
{
    copyWhereGreater_8u_C1(s, x, y, d, m);
}
void copyWhereGreater(const Plane<short>& s, int x, int y, Plane<short>& d, Plane<U8>& m)
{
    copyWhereGreater_16s_C1(s, x, y, d, m);
}
void fieldMotion(const Plane<U8>* g0, const Plane<U8>* gl, const Plane<U8>* gm, const Plane<U8>* gp, const Size* b,
                 int* mx, int* my)
{
    searchFieldMotion_8u_C1(g0, gl, &gm[0], &gm[1], &gm[2], &gm[3], &gp[0], &gp[1], &gp[2], &gp[3], 20, 20, b, 4, 4,
                            mx, my);
}
void fieldMotion(const Plane<short>* g0, const Plane<short>* gl, const Plane<short>* gm, const Plane<short>* gp,
                 const Size* b, int* mx, int* my)
{
    searchFieldMotion_16s_C1(g0, gl, &gm[0], &gm[1], &gm[2], &gm[3], &gp[0], &gp[1], &gp[2], &gp[3], 20, 20, b, 4, 4,
                             mx, my);
}

// A weight or bias taken as the member's integer: the low 8 bits (8-bit) or
// the low 16 bits (16-bit).
template <class T>
int asSample(long long v)
{
    // 300 becomes 44 in the 8-bit member and stays 300 in the 16-bit one, where 40000 becomes
    // -25536.
    return std::is_same_v<T, U8> ? int(static_cast<U8>(v)) : int(static_cast<short>(v));
}

template <class T>
int difuse9(const Plane<T>& F0, const Plane<T>* const Fm[4], const Plane<T>* const Fp[4], float sigma, float gain,
            float balance, Plane<T>& E, Plane<T>& L, int slots, int diagnostic)
{
    copyField(F0, E);
    const int w = F0.width, h = F0.height;
    const int iw = w - 2 * kInset, ih = h - 2 * kInset;
    if (iw < 2 || ih < 2 || slots <= 0 || slots > 6) {
        copyField(F0, L);
        return 0;
    }
    // The last row has no row below it, so the loop ends one short. These averages must be in
    // place before the Gaussian plane of L is built, and they are also the result when sigma
    // switches the fusion off.
    for (int y = 0; y + 1 < h; ++y)
        blk::avgBlock(blk::in(F0, 0, y), blk::in(F0, 0, y + 1), blk::out(L, 0, y), w, 1);
    if (sigma < 0.50001f)
        return 1;

    // Gaussian planes: G0, GL, then G-1 .. G-4 and G+1 .. G+4.
    Plane<T> g0(w, h), gl(w, h), gm[4], gp[4];
    gaussField(F0, g0);
    gaussField(L, gl);
    for (int i = 0; i < 4; ++i) {
        gm[i].alloc(w, h);
        gaussField(*Fm[i], gm[i]);
    }
    for (int i = 0; i < 4; ++i) {
        gp[i].alloc(w, h);
        gaussField(*Fp[i], gp[i]);
    }
    SRWorkT<T> work(iw, ih, kInset, kInset, slots, true, diagnostic != 0);
    Plane<T> V(iw, ih), B(iw, ih), K(iw, ih), C(iw, ih), scratch(iw, ih);
    Plane<U8> mask(iw, ih);
    const Size inner{iw, ih};
    const int last = slots - 1;
    // Only the spatial calls take this bias; a sigma of 12.7 gives 12.
    const int bias = asSample<T>(zvp::truncSaturate<long long>(sigma));
    constexpr bool k16 = std::is_same_v<T, short>;

    // Compared as double: 0.95f is slightly below 0.95, so a caller passing 0.95f still gets the
    // spatial candidates. Likewise 0.05f is slightly above 0.05 and still admits the temporal
    // ones.
    if (static_cast<double>(balance) < 0.95) {
        const bool raised = k16 ? balance >= 0.5f : balance > 0.5f;
        // A balance of 0.75 gives 96. The members branch differently at exactly 0.5, but both
        // branches yield 64 there. The outer directions then weigh trunc(1.1 * 64 + 0.499) = 70.
        const int S = raised ? asSample<T>(static_cast<long long>(balance * 2.0f * 64.0f)) : 64;
        const double dirWeight[5] = {1.1, 1.0, 1.0, 1.0, 1.1};
        for (int d = -2; d <= 2; ++d) {
            const int lw = asSample<T>(static_cast<long long>(dirWeight[d + 2] * S + 0.499));
            // The two samples lie on a line through the missing pixel: for d = 1, one column right
            // in the row above and one column left in the row below.
            pairAgainstCentre(F0, g0, gl, &inner, lw, bias, kInset + d, kInset, kInset - d, kInset + 1, K, C, V);
            insert(work, K, V, C, last);
        }
    }
    // The spatial candidates kept so far stay within the rows above and below.
    blk::copyBlock(blk::in(F0, kInset, kInset + 1), blk::out(V), iw, ih);
    blk::copyBlock(blk::in(F0, kInset, kInset + 1), blk::out(B), iw, ih);
    // V starts as the row below and takes the row above where that is lower, so it ends as the
    // minimum; B becomes the maximum in the same way. The mask is not read afterwards.
    copyWhereLess(F0, kInset, kInset, V, mask);
    copyWhereGreater(F0, kInset, kInset, B, mask);
    // Has to run before the temporal candidates go in, or they too would be clamped to the two
    // rows.
    bound(work, V, B, last);

    if (static_cast<double>(balance) > 0.05) {
        int mx = 0, my = 0;
        const Size searchBlock{w - 40, h - 40};
        fieldMotion(&g0, &gl, gm, gp, &searchBlock, &mx, &my);
        // Mirrors S: a balance of 0.25 gives 96 here while S stays 64, so at most one of the two
        // is raised.
        const int Tb = balance <= 0.5f ? asSample<T>(static_cast<long long>((1.0f - balance) * 128.0f)) : 64;
        const double D[6] = {1.0, 1.0, 1.05, 1.1, 1.15, 1.2};
        auto weightOf = [&](int a, int b) {
            // For a = 0, b = 0 and Tb 64 the result is trunc(1.4142 * 64 + 0.499) = 91; a = 3, b =
            // 0 gives 95. The table limits |a| and |b| to 5.
            const double da = D[std::abs(a)], db = D[std::abs(b)];
            return asSample<T>(static_cast<long long>(std::sqrt(da * da + db * db) * Tb + 0.499));
        };
        const int o = kInset;
        // F-1 and F+1 lie on the missing line, so their samples serve as candidates directly. With
        // mx = 2 and a = 1, F-1 is read one column left, F-2 two left and F+1 one right: one
        // velocity through three fields. The second call mirrors this in time.
        for (int a = -3; a <= 3; ++a)
            for (int b = -2; b <= 2; ++b) {
                const int lw = weightOf(a, b);
                twoCentre(g0, gl, &inner, lw, *Fm[0], gm[0], o + a - mx, o + b - my, gm[1], o + 2 * a - 2 * mx,
                          o + 2 * b - 2 * my, gp[0], o - a + mx, o - b + my, K, C, V, scratch);
                insert(work, K, V, C, last);
                twoCentre(g0, gl, &inner, lw, *Fp[0], gp[0], o + a + mx, o + b + my, gp[1], o + 2 * a + 2 * mx,
                          o + 2 * b + 2 * my, gm[0], o - a - mx, o - b - my, K, C, V, scratch);
                insert(work, K, V, C, last);
            }
        // Here k counts columns over two fields, so its odd values are the half-column velocities
        // that the loop above can't reach. F-2 and F+2 straddle the missing line: at zero motion,
        // r = 0 takes row y from one and row y + 1 from the other.
        for (int k = -3; k <= 3; k += 2)
            for (int r = 0; r <= 1; ++r) {
                const int lw = weightOf(k, 0);
                twoCentre(g0, gl, &inner, lw, *Fm[1], gm[1], o + k - 2 * mx, o + r - 2 * my, gm[3],
                          o + 2 * k - 4 * mx, o - 1 + 2 * r - 4 * my, gp[1], o - k + 2 * mx, o + 1 - r + 2 * my, K, C,
                          V, scratch);
                insert(work, K, V, C, last);
                twoCentre(g0, gl, &inner, lw, *Fp[1], gp[1], o + k + 2 * mx, o + r + 2 * my, gp[3],
                          o + 2 * k + 4 * mx, o - 1 + 2 * r + 4 * my, gm[1], o - k - 2 * mx, o + 1 - r - 2 * my, K, C,
                          V, scratch);
                insert(work, K, V, C, last);
            }
    }
    // L still holds the line average here, and the slots are blended with it.
    fuse(work, L, last, sigma, gain);
    if (diagnostic) {
        blk::copyBlock(blk::in(work.diagnostic), blk::out(L, kInset, kInset), iw, ih);
        blk::copyBlock(blk::in(work.diagnostic), blk::out(E, kInset, kInset), iw, ih);
    }
    return 1;
}

}  // namespace

int sr_DIFuse9FieldY_8u(const Plane<U8>& F0, const Plane<U8>& Fm1, const Plane<U8>& Fm2, const Plane<U8>& Fm3,
                        const Plane<U8>& Fm4, const Plane<U8>& Fp1, float sigma, float gain, float balance,
                        const Plane<U8>& Fp2, const Plane<U8>& Fp3, const Plane<U8>& Fp4, Plane<U8>& E, Plane<U8>& L,
                        int slots, int diagnostic)
{
    // Index i holds the field at distance i + 1, which `difuse9` relies on.
    const Plane<U8>* const m[4] = {&Fm1, &Fm2, &Fm3, &Fm4};
    const Plane<U8>* const p[4] = {&Fp1, &Fp2, &Fp3, &Fp4};
    return difuse9(F0, m, p, sigma, gain, balance, E, L, slots, diagnostic);
}

int sr_DIFuse9FieldY_16s(const Plane<short>& F0, const Plane<short>& Fm1, const Plane<short>& Fm2,
                         const Plane<short>& Fm3, const Plane<short>& Fm4, const Plane<short>& Fp1, float sigma,
                         float gain, float balance, const Plane<short>& Fp2, const Plane<short>& Fp3,
                         const Plane<short>& Fp4, Plane<short>& E, Plane<short>& L, int slots, int diagnostic)
{
    const Plane<short>* const m[4] = {&Fm1, &Fm2, &Fm3, &Fm4};
    const Plane<short>* const p[4] = {&Fp1, &Fp2, &Fp3, &Fp4};
    return difuse9(F0, m, p, sigma, gain, balance, E, L, slots, diagnostic);
}

}  // namespace kp
