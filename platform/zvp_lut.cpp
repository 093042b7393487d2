#include "platform/zvp_lut.h"

#include <vector>

#include "platform/zvp_round.h"
#include "platform/zvp_rows.h"

namespace zvp {
namespace {

// Index k of the interval [levels[k], levels[k + 1]) holding v, or -1.
inline int intervalOf(float v, const float* levels, int n)
{
    if (n < 2 || !(v >= levels[0]) || !(v < levels[n - 1]))
        return -1;
    // Last k with levels[k] <= v; it lies below n - 1 and levels[k + 1] > v,
    // which makes it the first interval that holds v.
    int lo = 0, hi = n - 1;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (levels[mid] <= v)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

inline float linearIn(float v, int k, const float* levels, const float* values)
{
    const double x0 = levels[k], x1 = levels[k + 1];
    const double t = (static_cast<double>(v) - x0) / (x1 - x0);
    return static_cast<float>(values[k] + t * (static_cast<double>(values[k + 1]) - values[k]));
}

inline float cubicIn(float v, int k, const float* levels, const float* values, int n)
{
    if (n < 4)
        return linearIn(v, k, levels, values);
    int s = k - 1;
    if (s > n - 4)
        s = n - 4;
    if (s < 0)
        s = 0;
    const double x[4] = {levels[s], levels[s + 1], levels[s + 2], levels[s + 3]};
    for (int i = 0; i < 3; ++i)
        if (!(x[i] < x[i + 1]))
            return linearIn(v, k, levels, values);
    // Lagrange form through the four points.
    const double xv = v;
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) {
        double w = values[s + i];
        for (int j = 0; j < 4; ++j)
            if (j != i)
                w *= (xv - x[j]) / (x[i] - x[j]);
        sum += w;
    }
    return static_cast<float>(sum);
}

template <class Map>
void applyRows(float* srcDst, int step, Size size, Map&& map)
{
    forEachRow(size, [&](int y) {
        float* p = rowAt(srcDst, step, y);
        for (int x = 0; x < size.width; ++x)
            p[x] = map(p[x]);
    });
}

}  // namespace

float lutLinearValue(float v, const float* levels, const float* values, int n)
{
    const int k = intervalOf(v, levels, n);
    return k < 0 ? v : linearIn(v, k, levels, values);
}

float lutCubicValue(float v, const float* levels, const float* values, int n)
{
    const int k = intervalOf(v, levels, n);
    return k < 0 ? v : cubicIn(v, k, levels, values, n);
}

void lutLinear32f_IR(float* srcDst, int step, Size size, const float* levels, const float* values, int n)
{
    applyRows(srcDst, step, size, [&](float v) { return lutLinearValue(v, levels, values, n); });
}

void lutCubic32f_IR(float* srcDst, int step, Size size, const float* levels, const float* values, int n)
{
    applyRows(srcDst, step, size, [&](float v) { return lutCubicValue(v, levels, values, n); });
}

void lutLinear16s_IR(std::int16_t* srcDst, int step, Size size, const int* levels, const int* values, int n)
{
    if (size.width <= 0 || size.height <= 0)
        return;
    std::vector<std::int16_t> table(65536);
    int k = 0;
    for (int v = -32768; v < 32768; ++v) {
        std::int16_t out = static_cast<std::int16_t>(v);
        if (n >= 2 && v >= levels[0] && v < levels[n - 1]) {
            while (k + 1 < n - 1 && levels[k + 1] <= v)
                ++k;
            const std::int64_t dl = static_cast<std::int64_t>(levels[k + 1]) - levels[k];
            // values[k] + (v - levels[k]) * dv / dl, to nearest with halves to even.
            const std::int64_t num = static_cast<std::int64_t>(values[k]) * dl +
                                     (static_cast<std::int64_t>(v) - levels[k]) *
                                         (static_cast<std::int64_t>(values[k + 1]) - values[k]);
            std::int64_t q = num / dl, r = num % dl;
            if (r < 0) {
                r += dl;
                --q;
            }
            if (2 * r > dl || (2 * r == dl && (q & 1)))
                ++q;
            out = saturate<std::int16_t>(q);
        }
        table[static_cast<std::size_t>(v + 32768)] = out;
    }
    const std::int16_t* t = table.data();
    forEachRow(size, [&](int y) {
        std::int16_t* p = rowAt(srcDst, step, y);
        for (int x = 0; x < size.width; ++x)
            p[x] = t[p[x] + 32768];
    });
}

}  // namespace zvp
