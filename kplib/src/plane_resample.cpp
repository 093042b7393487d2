#include "kplib/src/plane_resample.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/zvp_round.h"

namespace kp {
namespace {

constexpr double kPi = 3.14159265358979323846;

double lanczos3(double d)
{
    if (d == 0)
        return 1.0;
    if (d <= -3 || d >= 3)
        return 0.0;
    const double a = kPi * d;
    return 3 * std::sin(a) * std::sin(a / 3) / (a * a);
}

// Taps of one axis: for each destination index, the first source index and
// normalised weights (edges replicated into the clamped indices).
struct AxisTaps {
    int width = 0;  // taps per destination sample
    std::vector<int> index;
    std::vector<float> weight;
};

// The taps a destination sample reads, from the window's width in source
// pixels (at least 2, both axes having pixels). The tables are walked with
// int counts, so a window past the int range (a shrink of more than about
// 2^31 / 6 source pixels into one) is a table that cannot be had.
int tapCount(double window)
{
    if (!(window <= double(std::numeric_limits<int>::max())))
        throw MemoryException();
    return static_cast<int>(window);
}

// A tap table of n entries. The tables are the resampler's work as much as
// its intermediate plane: one the allocator cannot give (or one past what a
// vector can hold) is memory that cannot be had, reported as the plane's is.
template <class T>
std::vector<T> tapTable(std::size_t n)
{
    try {
        return std::vector<T>(n);
    } catch (const std::bad_alloc&) {
        throw MemoryException();
    } catch (const std::length_error&) {
        throw MemoryException();
    }
}

// The source index of tap j, edges replicated. j is 64-bit: a window's first
// tap lies up to its width before 0 and its last as far past srcN.
int replicatedIndex(std::int64_t j, int srcN) { return int(std::clamp<std::int64_t>(j, 0, srcN - 1)); }

// srcN and dstN are 1 or more (the entries return before an axis of none).
AxisTaps axisTaps(int srcN, int dstN, ResampleMethod method)
{
    const double f = double(dstN) / srcN;
    AxisTaps t;
    if (method == ResampleMethod::Supersample) {
        const double span = 1.0 / f;  // source pixels under one destination pixel
        t.width = tapCount(std::ceil(span) + 1);
        t.index = tapTable<int>(std::size_t(dstN) * t.width);
        t.weight = tapTable<float>(t.index.size());
        for (int x = 0; x < dstN; ++x) {
            const double a = x * span, b = a + span;
            const std::int64_t j0 = std::int64_t(std::floor(a));  // 0 .. srcN - 1
            for (int k = 0; k < t.width; ++k) {
                const std::int64_t j = j0 + k;
                const double cover = std::max(0.0, std::min(b, j + 1.0) - std::max(a, double(j)));
                t.index[std::size_t(x) * t.width + k] = replicatedIndex(j, srcN);
                t.weight[std::size_t(x) * t.width + k] = float(cover / span);
            }
        }
        return t;
    }
    const double scale = std::min(1.0, f);  // widen the kernel when shrinking
    const double radius = 3.0 / scale;
    t.width = tapCount(std::ceil(2 * radius) + 1);
    t.index = tapTable<int>(std::size_t(dstN) * t.width);
    t.weight = tapTable<float>(t.index.size());
    std::vector<double> w = tapTable<double>(std::size_t(t.width));  // one sample's raw weights, all rewritten
    for (int x = 0; x < dstN; ++x) {
        const double u = (x + 0.5) / f - 0.5;  // -0.5 .. srcN - 0.5
        // radius is below 2^30 once the width fits an int, so this is too.
        const std::int64_t j0 = std::int64_t(std::floor(u - radius)) + 1;
        double sum = 0;
        for (int k = 0; k < t.width; ++k)
            sum += w[k] = lanczos3((u - double(j0 + k)) * scale);
        for (int k = 0; k < t.width; ++k) {
            t.index[std::size_t(x) * t.width + k] = replicatedIndex(j0 + k, srcN);
            t.weight[std::size_t(x) * t.width + k] = float(w[k] / sum);
        }
    }
    return t;
}

template <class T>
void resample(const Plane<T>& src, Plane<T>& dst, ResampleMethod method, float lo, float hi)
{
    if (dst.width <= 0 || dst.height <= 0)
        return;  // nothing to write
    if (src.width <= 0 || src.height <= 0) {
        // No sample to replicate: every read is below the floor (lo holds a
        // sample value of T, exactly).
        for (int y = 0; y < dst.height; ++y)
            std::fill(dst.row(y), dst.row(y) + dst.width, T(lo));
        return;
    }
    const AxisTaps tx = axisTaps(src.width, dst.width, method);
    const AxisTaps ty = axisTaps(src.height, dst.height, method);
    Plane<float> rows(dst.width, src.height);  // horizontal pass
    for (int y = 0; y < src.height; ++y) {
        const T* s = src.row(y);
        float* o = rows.row(y);
        for (int x = 0; x < dst.width; ++x) {
            const int* idx = &tx.index[std::size_t(x) * tx.width];
            const float* wt = &tx.weight[std::size_t(x) * tx.width];
            float acc = 0;
            for (int k = 0; k < tx.width; ++k)
                acc += wt[k] * std::max(lo, float(s[idx[k]]));
            o[x] = acc;
        }
    }
    for (int y = 0; y < dst.height; ++y) {
        const int* idx = &ty.index[std::size_t(y) * ty.width];
        const float* wt = &ty.weight[std::size_t(y) * ty.width];
        T* o = dst.row(y);
        for (int x = 0; x < dst.width; ++x) {
            float acc = 0;
            for (int k = 0; k < ty.width; ++k)
                acc += wt[k] * rows.row(idx[k])[x];
            o[x] = T(std::nearbyint(std::clamp(acc, lo, hi)));
        }
    }
}

}  // namespace

void resamplePlane_8u(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, ResampleMethod method)
{
    resample(src, dst, method, 0.0f, 255.0f);
}

void resamplePlane_16s(const Plane<short>& src, Plane<short>& dst, ResampleMethod method, short lo, short hi)
{
    resample(src, dst, method, float(lo), float(hi));
}

}  // namespace kp
