/*
 * Recomputes a bilateral grid filter in plain scalar loops and supplies images to compare with.
 * Pixels are summed into a weight grid and a value grid with one shared index layout. Both pass
 * through the same smoothing, their quotient becomes the normalised grid, and the output is
 * interpolated from that. The plane helpers convert between flat row-major vectors and GIMG
 * planes.
 */
#include "zvenhlib/support/gridreference.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <random>

namespace zvtest {

// The grid algorithm written out plainly: splat into the cell and bin that
// hold each pixel (the top border bin folded into the last data bin, when
// the range has one), smooth
// each plane by replicating its inner region's edge and a 3x3 binomial,
// smooth across planes with (1 2 1) after replicating the edge planes,
// normalise, and read back trilinearly at cell centres. Positions are formed
// in single precision as the filter forms them; sums run in double.
std::vector<float> referenceBilateralGrid(const std::vector<float>& img, const std::vector<float>& guide, int w,
                                          int h, int s, float lo, float hi, float step, int CX, int CY, int R)
{
    // Range bins lie next to each other, then cells along x, then rows of cells.
    auto at = [&](int cy, int cx, int b) { return (std::size_t(cy) * CX + cx) * R + b; };
    // The tiny starting weight keeps the later division defined in cells no pixel reached; their
    // value sum of 0 then gives 0.
    std::vector<double> W(std::size_t(CX) * CY * R, 1e-11), V(W.size(), 0.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float g = std::clamp(guide[std::size_t(y) * w + x], lo, hi);
            // Data bins start at 2, after the padding. With lo 0, step 0.25 and R = 8, a guide of
            // 0.6 gives 4.4 and bin 4, while 1.0 gives 6 and is folded into bin 5. The inner max
            // matters for an empty range: R = 4 would otherwise cap at bin 1, below the first data
            // bin.
            const int b = std::min(int((g - lo) / step + 2.0f), std::max(R - 3, 2));
            W[at(2 + y / s, 2 + x / s, b)] += 1.0;
            V[at(2 + y / s, 2 + x / s, b)] += img[std::size_t(y) * w + x];
        }
    auto smooth = [&](std::vector<double>& G) {
        // Smoothing writes to a second array so that neighbours are still read unsmoothed.
        std::vector<double> S(G.size(), 0.0);
        for (int cy = 0; cy < CY; ++cy) {
            for (int b = 1; b <= R - 2; ++b) {
                G[at(cy, 1, b)] = G[at(cy, 2, b)];
                G[at(cy, CX - 2, b)] = G[at(cy, CX - 3, b)];
            }
            // Runs after the x edges are filled and includes cells 1 and CX - 2, so the corners
            // pick up values already replicated.
            for (int cx = 1; cx <= CX - 2; ++cx) {
                G[at(cy, cx, 1)] = G[at(cy, cx, 2)];
                G[at(cy, cx, R - 2)] = G[at(cy, cx, R - 3)];
            }
            for (int cx = 1; cx <= CX - 2; ++cx)
                for (int b = 1; b <= R - 2; ++b) {
                    double sum = 0;
                    // The weights are 4 at the centre, 2 at the sides and 1 at the corners, 16 in
                    // total.
                    for (int i = -1; i <= 1; ++i)
                        for (int j = -1; j <= 1; ++j)
                            sum += (2 - std::abs(i)) * (2 - std::abs(j)) * G[at(cy, cx + i, b + j)];
                    S[at(cy, cx, b)] = sum / 16;
                }
        }
        // Edge planes are replicated after the in-plane pass, so their copies are already smoothed
        // in x and range.
        for (int cx = 0; cx < CX; ++cx)
            for (int b = 0; b < R; ++b) {
                S[at(1, cx, b)] = S[at(2, cx, b)];
                S[at(CY - 2, cx, b)] = S[at(CY - 3, cx, b)];
            }
        // The sum is not divided by 4: weights and values carry the same factor, which cancels in
        // V / W.
        for (int cy = 1; cy <= CY - 2; ++cy)
            for (int cx = 1; cx <= CX - 2; ++cx)
                for (int b = 1; b <= R - 2; ++b)
                    G[at(cy, cx, b)] = 2 * S[at(cy, cx, b)] + S[at(cy - 1, cx, b)] + S[at(cy + 1, cx, b)];
    };
    smooth(W);
    smooth(V);
    for (std::size_t i = 0; i < V.size(); ++i)
        V[i] /= W[i];

    std::vector<float> out(img.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float g = std::clamp(guide[std::size_t(y) * w + x], lo, hi);
            // The offset is 1.5, not the 2 of the splat, because a cell's value belongs to its
            // centre. With s = 4, y = 2 lands exactly on cell 2, while y = 0 lands at 1.5, halfway
            // into padding cell 1, which is why the edges were replicated.
            const float pr = (g - lo) / step + 1.5f;
            const double pos[3] = {double(float(y) / float(s) + 1.5f), double(float(x) / float(s) + 1.5f),
                                   double(pr)};
            // Truncation equals floor here, as the clamped guide and the offsets keep positions at
            // 1.5 or more.
            const int i0[3] = {int(pos[0]), int(pos[1]), int(pos[2])};
            double sum = 0;
            for (int corner = 0; corner < 8; ++corner) {
                double wt = 1;
                int idx[3];
                for (int a = 0; a < 3; ++a) {
                    // Bit a of corner picks the upper neighbour on axis a: corner 5 is up in y and
                    // range but not in x. The eight weights add up to 1.
                    const int up = (corner >> a) & 1;
                    const double f = pos[a] - i0[a];
                    wt *= up ? f : 1 - f;
                    idx[a] = i0[a] + up;
                }
                sum += wt * V[at(idx[0], idx[1], idx[2])];
            }
            out[std::size_t(y) * w + x] = float(sum);
        }
    return out;
}

std::vector<float> randomValues(int n, unsigned seed, float lo, float hi)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    std::vector<float> v(static_cast<std::size_t>(n));
    // Index 0 is hi, and lo is first forced at index 23, so shorter vectors may lack it. Forced
    // entries draw nothing from the engine.
    for (int i = 0; i < n; ++i)
        v[std::size_t(i)] = i % 17 == 0 ? hi : (i % 23 == 0 ? lo : d(rng));
    return v;
}

std::vector<float> patchy(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.03f, 0.03f);
    std::vector<float> v(std::size_t(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The left third is dark over the full height; the rest splits into 0.55 above and 0.9
            // below, steps far larger than the noise of 0.03.
            const float base = x < w / 3 ? 0.15f : (y < h / 2 ? 0.55f : 0.9f);
            v[std::size_t(y) * w + x] = std::clamp(base + noise(rng), 0.0f, 1.0f);
        }
    return v;
}

double maxAbsDiff(const std::vector<float>& a, const std::vector<float>& b)
{
    double m = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        m = std::max(m, std::abs(double(a[i]) - double(b[i])));
    return m;
}

void fillPlane(GIMG<float>& p, const std::vector<float>& v)
{
    // Covers the full plane, so v needs width * height values; going through row() allows for a
    // stride wider than the image.
    for (int y = 0; y < p.height; ++y)
        std::copy_n(v.begin() + std::ptrdiff_t(y) * p.width, p.width, p.row(y));
}

std::vector<float> planePixels(const GIMG<float>& p)
{
    std::vector<float> v;
    for (int y = 0; y < p.height; ++y)
        v.insert(v.end(), p.row(y), p.row(y) + p.width);
    return v;
}

}  // namespace zvtest
