/*
 * Fills the missing lines of a YCbCr field by ranking three-plane candidates per pixel and fusing
 * the best with a polyphase interpolation. Matching uses smoothed luma planes, with chroma joining
 * in through a weight, while the inserted values carry all three planes. The order is fixed:
 * interpolate into L, insert and bound the spatial candidates, insert the temporal ones, then
 * fuse. `K`, `E1` and `Ec` are refilled for each candidate, and `work` keeps the ranked ones.
 */
#include "kplib/src/sr_difuse9_ycbcr.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "kplib/src/block_motion.h"
#include "kplib/src/block_ops.h"
#include "kplib/src/deinterlace_match.h"
#include "kplib/src/phase_interpolation.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/ranked_slots.h"
#include "kplib/src/small_filters.h"
#include "kplib/src/sr_work.h"
#include "platform/zvp_round.h"

namespace kp {

using U8 = std::uint8_t;
using Set8 = PlaneSet3<U8>;

int sr_DIFuse9FieldYCbCr(const Set8& F0, const Set8& Fm1, const Set8& Fm2, const Set8& Fm3, const Set8& Fm4,
                         const Set8& Fp1, const Set8& Fp2, const Set8& Fp3, const Set8& Fp4, Set8& E, Set8& L,
                         int slots, float sigma, float gain, float chromaWeight, float balance,
                         const float smoothing[2], bool diagnostic)
{
    constexpr int o = 32;
    copyPlaneSet3_8u(F0, E);
    const int w = F0.width, h = F0.height, iw = w - 2 * o, ih = h - 2 * o;
    if (iw < 2 || ih < 2 || slots <= 0 || slots > 6) {
        copyPlaneSet3_8u(F0, L);
        return 0;
    }
    interpolatePhase2X_8u_P3(F0, L, 0, 1);
    if (sigma < 0.50001f)
        return 1;

    const Set8* Fm[4] = {&Fm1, &Fm2, &Fm3, &Fm4};
    const Set8* Fp[4] = {&Fp1, &Fp2, &Fp3, &Fp4};
    Plane<U8> g0(w, h), gl(w, h), gm[4], gp[4];
    gaussLuma3x3_8u(F0, g0);
    gaussLuma3x3_8u(L, gl);
    for (int i = 0; i < 4; ++i) {
        gm[i].alloc(w, h);
        gaussLuma3x3_8u(*Fm[i], gm[i]);
    }
    for (int i = 0; i < 4; ++i) {
        gp[i].alloc(w, h);
        gaussLuma3x3_8u(*Fp[i], gp[i]);
    }
    SRWork work(iw, ih, o, o, slots, true, diagnostic);
    // K holds spatial candidates, then the lower bound, then temporal candidates; M holds only the
    // upper bound.
    Set8 K(iw, ih), M(iw, ih);
    Plane<U8> E1(iw, ih), Ec(iw, ih), T(iw, ih);
    const Size inner{iw, ih};
    const int last = slots - 1;
    // Low bytes of the truncated settings, saturated to 64 bits first: a
    // weight or sigma beyond int (or not a number) has no conversion of its own.
    const U8 cw = static_cast<U8>(zvp::truncSaturate<std::int64_t>(chromaWeight * 64.0));
    const U8 bias = static_cast<U8>(zvp::truncSaturate<std::int64_t>(sigma));

    if (static_cast<double>(balance) < 0.95) {
        const int Bs = balance > 0.5f ? static_cast<U8>(static_cast<int>(balance * 2.0f * 64.0f)) : 64;
        const double dirWeight[5] = {1.1, 1.0, 1.0, 1.0, 1.1};
        for (int d = -2; d <= 2; ++d) {
            const U8 lw = static_cast<U8>(static_cast<int>(dirWeight[d + 2] * Bs + 0.499));
            pairAgainstCentreGauss_8u_P3(F0, g0, gl, &inner, cw, lw, smoothing[0], bias, o, o, o + d, o, o - d, o + 1,
                                         E1, Ec, K, T);
            insertRanked_8u_P3(work, E1, K, Ec, 0, last);
        }
    }
    // Spatial candidates kept so far stay within the luma range of the rows
    // above and below (with the chroma of the row that bounds them).
    for (int k = 0; k < 3; ++k) {
        blk::copyBlock(blk::in(F0, k, o, o + 1), blk::out(K, k), iw, ih);
        blk::copyBlock(blk::in(F0, k, o, o + 1), blk::out(M, k), iw, ih);
    }
    // K and M both start as the row below. The row above replaces K's pixel where its luma is
    // lower and M's where it is higher; Ec serves as a throwaway mask.
    copyWhereLess_8u_P3(F0, o, o, K, Ec);
    copyWhereGreater_8u_P3(F0, o, o, M, Ec);
    // Must precede the temporal part, whose samples aren't confined to these rows and whose calls
    // overwrite K.
    boundRanked_8u_P3(work, K, M, 0, last);

    if (static_cast<double>(balance) > 0.05) {
        int U = 0, V = 0;
        const Size searchBlock{w - 40, h - 40};
        searchFieldMotion_8u_C1(&g0, &gl, &gm[0], &gm[1], &gm[2], &gm[3], &gp[0], &gp[1], &gp[2], &gp[3], 20, 20,
                                &searchBlock, 4, 4, &U, &V);
        // At most one of Bs and Bt leaves 64: a balance of 0.25 gives Bt 96, 0.75 gives Bs 96, and
        // 0.5 leaves both at 64.
        const int Bt = balance <= 0.5f ? static_cast<U8>(static_cast<int>((1.0f - balance) * 128.0f)) : 64;
        const double D[6] = {1.0, 1.0, 1.05, 1.1, 1.15, 1.2};
        auto weightOf = [&](int i, int j) {
            const double a = D[std::abs(i)], b = D[std::abs(j)];
            return static_cast<U8>(static_cast<int>(std::sqrt(a * a + b * b) * Bt + 0.499));
        };
        // Costs one trajectory and inserts its sample at once, since the next call reuses E1, Ec
        // and K. S and Lp must belong to the same field, and so must A3 and La.
        auto offer = [&](U8 lw, const Set8& S, const Plane<U8>& Lp, int xp, int yp, const Set8& A3,
                         const Plane<U8>& La, int xa, int ya, const Plane<U8>& Lq, int xq, int yq) {
            twoCentreErrorGauss_8u_P3(F0, g0, gl, o, o, &inner, smoothing[1], cw, lw, S, Lp, xp, yp, A3, La, xa, ya,
                                      Lq, xq, yq, E1, Ec, K, T);
            insertRanked_8u_P3(work, E1, K, Ec, 0, last);
        };
        // Nine columns by five rows, each tried backwards and forwards in time, give 90
        // candidates. With U = 1 and i = 0, F-1 is read one column left, F-2 two left and F+1 one
        // right.
        for (int i = -4; i <= 4; ++i)
            for (int j = -2; j <= 2; ++j) {
                const U8 lw = weightOf(i, j);
                offer(lw, Fm1, gm[0], o + i - U, o + j - V, Fm2, gm[1], o + 2 * i - 2 * U, o + 2 * j - 2 * V, gp[0],
                      o - i + U, o - j + V);
                offer(lw, Fp1, gp[0], o + i + U, o + j + V, Fp2, gp[1], o + 2 * i + 2 * U, o + 2 * j + 2 * V, gm[0],
                      o - i - U, o - j - V);
            }
        // The other 16 come from F-2 and F+2, which share F0's parity, so at zero motion their
        // rows y and y + 1 lie half a row either side of the missing line. Odd k over two fields
        // means half columns per field.
        for (int k = -3; k <= 3; k += 2)
            for (int r = 0; r <= 1; ++r) {
                const U8 lw = weightOf(k, 0);
                offer(lw, Fm2, gm[1], o + k - 2 * U, o + r - 2 * V, Fm4, gm[3], o + 2 * k - 4 * U,
                      o - 1 + 2 * r - 4 * V, gp[1], o - k + 2 * U, o + 1 - r + 2 * V);
                offer(lw, Fp2, gp[1], o + k + 2 * U, o + r + 2 * V, Fp4, gp[3], o + 2 * k + 4 * U,
                      o - 1 + 2 * r + 4 * V, gm[1], o - k - 2 * U, o + 1 - r - 2 * V);
            }
    }
    fuseRanked_8u_P3(work, L, nullptr, 0, last, sigma, gain);
    // Written after the fusion, which would otherwise replace it in L.
    if (diagnostic) {
        blk::copyBlock(blk::in(work.diagnostic), blk::out(L, 2, o, o), iw, ih);
        blk::copyBlock(blk::in(work.diagnostic), blk::out(E, 2, o, o), iw, ih);
    }
    return 1;
}

}  // namespace kp
