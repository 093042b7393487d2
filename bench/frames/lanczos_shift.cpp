/*
 * Resamples three-channel 8-bit images with a six-tap Lanczos-3 kernel in two one-dimensional
 * passes. Each entry point supplies an output size and the functions from output index to input
 * position. The first pass leaves unrounded doubles, output width by input height, for the second,
 * so rounding to bytes happens once.
 */
#include "bench/frames/lanczos_shift.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zvbench {

using zvtest::Image8;

namespace {

double lanczos3(double d)
{
    // The formula below would be 0 / 0 here; 1 is its limit.
    if (d == 0)
        return 1.0;
    if (d <= -3 || d >= 3)
        return 0.0;
    const double a = 3.14159265358979323846 * d;
    return 3 * std::sin(a) * std::sin(a / 3) / (a * a);
}

// Separable Lanczos-3 resampling of an RGB image to outW x outH: output
// pixel i samples the input at position pos(i) (input pixel units), six
// taps, weights normalised, edges replicated; rows first, then columns.
template <class PosX, class PosY>
Image8 resampleLanczos(const Image8& in, int outW, int outH, PosX posX, PosY posY)
{
    auto taps = [](double u, int n, int* index, double* weight) {
        const int j0 = int(std::floor(u)) - 2;
        double sum = 0;
        for (int t = 0; t < 6; ++t) {
            // Only the index is clamped; the weight keeps the true distance, so taps beyond an
            // edge add their weight to the edge pixel. For u = 0.75, taps -2 .. 3 read pixels 0,
            // 0, 0, 1, 2, 3.
            index[t] = std::clamp(j0 + t, 0, n - 1);
            sum += weight[t] = lanczos3(u - (j0 + t));
        }
        for (int t = 0; t < 6; ++t)
            weight[t] /= sum;
    };
    const int W = in.width, H = in.height;
    std::vector<double> tmp(std::size_t(outW) * H * 3);
    for (int x = 0; x < outW; ++x) {
        int idx[6];
        double wt[6];
        taps(posX(x), W, idx, wt);
        for (int y = 0; y < H; ++y)
            for (int c = 0; c < 3; ++c) {
                double a = 0;
                for (int t = 0; t < 6; ++t)
                    a += wt[t] * in.row(y)[3 * idx[t] + c];
                tmp[(std::size_t(y) * outW + x) * 3 + c] = a;
            }
    }
    Image8 out(outW, outH, 3);
    for (int y = 0; y < outH; ++y) {
        int idx[6];
        double wt[6];
        taps(posY(y), H, idx, wt);
        for (int x = 0; x < outW; ++x)
            for (int c = 0; c < 3; ++c) {
                double a = 0;
                for (int t = 0; t < 6; ++t)
                    a += wt[t] * tmp[(std::size_t(idx[t]) * outW + x) * 3 + c];
                // The kernel's negative lobes can push a sum outside 0 .. 255, so it is clamped
                // before the narrowing cast.
                out.row(y)[3 * x + c] = std::uint8_t(std::clamp(std::nearbyint(a), 0.0, 255.0));
            }
    }
    return out;
}

}  // namespace

Image8 quarterPixelShift(const Image8& in)
{
    return resampleLanczos(in, in.width, in.height, [](int x) { return x - 0.25; }, [](int y) { return y - 0.25; });
}

Image8 lanczos2x(const Image8& in)
{
    // Output pixels 0 and 1 sample at -0.25 and 0.25, either side of input pixel 0's centre.
    auto pos = [](int k) { return (k + 0.5) / 2 - 0.5; };
    return resampleLanczos(in, 2 * in.width, 2 * in.height, pos, pos);
}

}  // namespace zvbench
