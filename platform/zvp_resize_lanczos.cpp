#include "platform/zvp_resize_lanczos.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/zvp_round.h"

namespace zvp {

namespace {

constexpr double kPi = 3.14159265358979323846;

// The source samples and normalised weights of each destination position
// along one axis: taps[i * width .. + width), first index first[i].
struct Taps {
    int width = 0;
    std::vector<int> first;
    std::vector<float> weights;
};

double lanczos3(double t)
{
    t = std::fabs(t);
    if (t < 1e-12) return 1.0;
    if (t >= 3.0) return 0.0;
    const double a = kPi * t;
    return 3.0 * std::sin(a) * std::sin(a / 3.0) / (a * a);
}

// Lanczos taps: six around the centre, widened by 1 / factor when reducing
// so the kernel keeps filtering out what the smaller grid cannot hold.
Taps lanczosTaps(int dstCount, double factor)
{
    const double stretch = factor < 1.0 ? 1.0 / factor : 1.0;
    Taps t;
    t.width = static_cast<int>(std::ceil(3.0 * stretch)) * 2 + 1;
    t.first.resize(dstCount);
    t.weights.assign(static_cast<std::size_t>(dstCount) * t.width, 0.0f);
    for (int i = 0; i < dstCount; ++i) {
        const double centre = (i + 0.5) / factor - 0.5;
        const int first = static_cast<int>(std::floor(centre)) - t.width / 2;
        double sum = 0.0;
        std::vector<double> w(t.width);
        for (int k = 0; k < t.width; ++k) sum += w[k] = lanczos3((first + k - centre) / stretch);
        t.first[i] = first;
        for (int k = 0; k < t.width; ++k) t.weights[static_cast<std::size_t>(i) * t.width + k] = float(w[k] / sum);
    }
    return t;
}

// Area taps: each destination pixel averages the source span
// [i / factor, (i + 1) / factor), partial pixels by their covered part.
Taps areaTaps(int dstCount, double factor)
{
    const double span = 1.0 / factor;
    Taps t;
    t.width = static_cast<int>(std::ceil(span)) + 2;
    t.first.resize(dstCount);
    t.weights.assign(static_cast<std::size_t>(dstCount) * t.width, 0.0f);
    for (int i = 0; i < dstCount; ++i) {
        const double lo = i * span, hi = (i + 1) * span;
        const int first = static_cast<int>(std::floor(lo));
        t.first[i] = first;
        for (int k = 0; k < t.width; ++k) {
            const double cover = std::min(hi, first + k + 1.0) - std::max(lo, double(first + k));
            if (cover > 0) t.weights[static_cast<std::size_t>(i) * t.width + k] = float(cover / span);
        }
    }
    return t;
}

bool validFactor(double f) { return std::isfinite(f) && f > 0.0; }

// A reduction by `factor` widens every destination pixel's taps to about
// 6 / factor source pixels (Lanczos; 1 / factor + 2 for the area taps), held
// as ints and in one weight table. Past 2^22 taps a pixel, 2^26 in the
// table or source positions beyond 2^30 the taps are refused rather than
// overflowing an int or asking for gigabytes.
bool tapsFit(int dstCount, double factor)
{
    const double window = 6.0 / factor + 3.0;
    return window <= 4194304.0 && dstCount * window <= 67108864.0 && (dstCount + 1.0) / factor < 1073741824.0;
}

// Separable application: rows first into float, then columns. Source
// indices are clamped to [0, limit) of each axis.
void applyTaps(const std::uint8_t* src, int srcStep, Size limit, const Taps& tx, const Taps& ty, std::uint8_t* dst,
               int dstStep, Size dstSize)
{
    // Source rows any destination row needs.
    int rowLo = limit.height, rowHi = -1;
    for (int i = 0; i < dstSize.height; ++i) {
        rowLo = std::min(rowLo, std::clamp(ty.first[i], 0, limit.height - 1));
        rowHi = std::max(rowHi, std::clamp(ty.first[i] + ty.width - 1, 0, limit.height - 1));
    }
    const int rows = rowHi - rowLo + 1;
    const std::size_t rowLen = static_cast<std::size_t>(dstSize.width) * 4;
    std::vector<float> mid(static_cast<std::size_t>(rows) * rowLen);

#pragma omp parallel for schedule(static)
    for (int r = 0; r < rows; ++r) {
        const std::uint8_t* s = src + static_cast<std::ptrdiff_t>(rowLo + r) * srcStep;
        float* m = mid.data() + static_cast<std::size_t>(r) * rowLen;
        for (int x = 0; x < dstSize.width; ++x) {
            const float* w = tx.weights.data() + static_cast<std::size_t>(x) * tx.width;
            float acc[4] = {0, 0, 0, 0};
            for (int k = 0; k < tx.width; ++k) {
                const int sx = std::clamp(tx.first[x] + k, 0, limit.width - 1);
                // 4 sx passes INT_MAX for columns past 2^29 of a wide source.
                const std::uint8_t* p = s + 4 * static_cast<std::ptrdiff_t>(sx);
                for (int c = 0; c < 4; ++c) acc[c] += w[k] * p[c];
            }
            for (int c = 0; c < 4; ++c) m[4 * x + c] = acc[c];
        }
    }

#pragma omp parallel for schedule(static)
    for (int y = 0; y < dstSize.height; ++y) {
        std::uint8_t* d = dst + static_cast<std::ptrdiff_t>(y) * dstStep;
        const float* w = ty.weights.data() + static_cast<std::size_t>(y) * ty.width;
        std::vector<float> acc(rowLen, 0.0f);
        for (int k = 0; k < ty.width; ++k) {
            if (w[k] == 0.0f) continue;
            const int sy = std::clamp(ty.first[y] + k, 0, limit.height - 1) - rowLo;
            const float* m = mid.data() + static_cast<std::size_t>(sy) * rowLen;
            for (std::size_t j = 0; j < rowLen; ++j) acc[j] += w[k] * m[j];
        }
        for (std::size_t j = 0; j < rowLen; ++j) d[j] = cvt32f8u(acc[j]);
    }
}

}  // namespace

bool resizeLanczos_8u_C4(const std::uint8_t* src, int srcStep, Size srcSize, Size srcRoi, std::uint8_t* dst,
                         int dstStep, Size dstSize, double xFactor, double yFactor)
{
    if (srcRoi.width <= 0 || srcRoi.height <= 0 || dstSize.width <= 0 || dstSize.height <= 0 ||
        srcRoi.width > srcSize.width || srcRoi.height > srcSize.height || !validFactor(xFactor) ||
        !validFactor(yFactor) || !tapsFit(dstSize.width, xFactor) || !tapsFit(dstSize.height, yFactor))
        return false;
    applyTaps(src, srcStep, srcSize, lanczosTaps(dstSize.width, xFactor), lanczosTaps(dstSize.height, yFactor), dst,
              dstStep, dstSize);
    return true;
}

bool resizeSuper_8u_C4(const std::uint8_t* src, int srcStep, Size srcRoi, std::uint8_t* dst, int dstStep,
                       Size dstSize, double xFactor, double yFactor)
{
    if (srcRoi.width <= 0 || srcRoi.height <= 0 || dstSize.width <= 0 || dstSize.height <= 0 ||
        !validFactor(xFactor) || !validFactor(yFactor) || !tapsFit(dstSize.width, xFactor) ||
        !tapsFit(dstSize.height, yFactor))
        return false;
    applyTaps(src, srcStep, srcRoi, areaTaps(dstSize.width, xFactor), areaTaps(dstSize.height, yFactor), dst,
              dstStep, dstSize);
    return true;
}

}  // namespace zvp
