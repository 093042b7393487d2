/*
 * Builds a cost-to-weight table and blends a region of three planes with its ranked candidates.
 * Each row is summed in float, starting from the values already in the output, which are
 * overwritten only after every slot has been added.
 */
#include "kplib/src/ranked_blend.h"

#include <cmath>
#include <vector>

#include "kplib/src/gauss_weight.h"
#include "platform/zvp_round.h"

namespace kp {

using U8 = std::uint8_t;

std::array<U8, 256> gaussianCostTable(float sigma)
{
    std::array<U8, 256> t{};
    for (int i = 0; i < 255; ++i)
        t[i] = static_cast<U8>(gaussCostWeight255(i, sigma));
    t[255] = 0;
    return t;
}

void blendRankedSlots_8u_P3(PlaneSet3<U8>& out, int x, int y, const Plane<U8>* keys, const PlaneSet3<U8>* values,
                            int slots, const std::array<U8, 256>& table, float w0, Plane<U8>* halfWeightSum)
{
    const int w = keys[0].width, h = keys[0].height;
    std::vector<float> acc(3 * static_cast<std::size_t>(w)), sum(static_cast<std::size_t>(w));
    float* a[3] = {acc.data(), acc.data() + w, acc.data() + 2 * static_cast<std::size_t>(w)};
    float* ws = sum.data();
    for (int j = 0; j < h; ++j) {
        U8* o[3] = {out.row(0, y + j) + x, out.row(1, y + j) + x, out.row(2, y + j) + x};
        for (int k = 0; k < 3; ++k) {
#pragma omp simd
            for (int i = 0; i < w; ++i)
                a[k][i] = float(o[k][i]) * w0;
        }
#pragma omp simd
        for (int i = 0; i < w; ++i)
            ws[i] = w0;
        for (int s = 0; s < slots; ++s) {
            const U8* key = keys[s].row(j);
            const U8* v[3] = {values[s].row(0, j), values[s].row(1, j), values[s].row(2, j)};
            for (int i = 0; i < w; ++i) {
                // An empty slot has key 255 and so weight 0, which keeps whatever its value planes
                // hold out of the sum.
                const float wt = float(table[key[i]]);
                ws[i] += wt;
                a[0][i] += wt * float(v[0][i]);
                a[1][i] += wt * float(v[1][i]);
                a[2][i] += wt * float(v[2][i]);
            }
        }
        // Halving makes room for two full weights: 255 + 255 maps to 255, and larger sums
        // saturate.
        if (halfWeightSum) {
            U8* d = halfWeightSum->row(j);
#pragma omp simd
            for (int i = 0; i < w; ++i)
                d[i] = zvp::cvt32f8u(ws[i] * 0.5f);
        }
        // With w0 = 255, a starting value of 100 and one slot of weight 255 and value 200, the
        // result is 76500 / 510 = 150.
        for (int k = 0; k < 3; ++k) {
#pragma omp simd
            for (int i = 0; i < w; ++i)
                o[k][i] = zvp::cvt32f8u(a[k][i] * (1.0f / ws[i]));
        }
    }
}

}  // namespace kp
