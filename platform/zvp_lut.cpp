/*
 * Sends each pixel through a curve given by sample points, rewriting the raster in place. The
 * float routes first find the interval that holds the pixel, then evaluate a line or a cubic
 * there, and hand the pixel back unchanged when no interval holds it. CubicCurve does the
 * divisions of the cubic case once, in its constructor, so its call operator only locates the
 * interval and combines stored weights. The 16-bit route evaluates its line for every possible
 * input up front and then only looks pixels up.
 */
#include "platform/zvp_lut.h"

#include <vector>

#include "platform/zvp_round.h"
#include "platform/zvp_rows.h"

namespace zvp {
namespace {

// Index k of the interval [levels[k], levels[k + 1]) holding v, or -1.
inline int intervalOf(float v, const float* levels, int n)
{
    // The comparisons are negated so that a NaN, which fails both, also returns -1.
    if (n < 2 || !(v >= levels[0]) || !(v < levels[n - 1]))
        return -1;
    // Last k with levels[k] <= v; it lies below n - 1 and levels[k + 1] > v,
    // which makes it the first interval that holds v.
    int lo = 0, hi = n - 1;
    // Invariant: levels[lo] <= v < levels[hi]. With levels 0, 10, 10, 20 and v = 10, lo goes 0, 1,
    // 2 and ends past the empty interval 1.
    while (hi - lo > 1) {
        const int mid = lo + (hi - lo) / 2;  // lo + hi passes INT_MAX for n past 2^30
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
    // The divisor is positive because intervalOf only returns k with levels[k] <= v < levels[k +
    // 1].
    const double t = (static_cast<double>(v) - x0) / (x1 - x0);
    return static_cast<float>(values[k] + t * (static_cast<double>(values[k + 1]) - values[k]));
}

inline float cubicIn(float v, int k, const float* levels, const float* values, int n)
{
    if (n < 4)
        return linearIn(v, k, levels, values);
    // Centre the four points on the interval, then shift them inside the table: for n = 6, k = 0
    // gives s = 0, k = 2 gives 1 and k = 4 gives 2.
    int s = k - 1;
    if (s > n - 4)
        s = n - 4;
    if (s < 0)
        s = 0;
    const double x[4] = {levels[s], levels[s + 1], levels[s + 2], levels[s + 3]};
    // Coinciding levels would put a zero in a Lagrange divisor. Comparing neighbours is enough,
    // since a strictly rising sequence has no equal pair.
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

// Points past kMaxPoints are dropped, so the curve then ends at levels[kMaxPoints - 1] and values
// from there up are kept. Everything needed later is copied, so the caller's arrays need not
// outlive the constructor.
CubicCurve::CubicCurve(const float* levels, const float* values, int n) : n_(n < kMaxPoints ? n : kMaxPoints)
{
    for (int i = 0; i < n_; ++i)
        levels_[i] = levels[i];
    const float span = n_ >= 2 ? levels_[n_ - 1] - levels_[0] : 0.0f;
    // A zero span leaves the factor at 0, which avoids dividing by it.
    invSpacing_ = span > 0.0f ? static_cast<float>(n_ - 1) / span : 0.0f;
    for (int k = 0; k + 1 < n_; ++k) {
        int s = k - 1;
        if (s > n_ - 4)
            s = n_ - 4;
        if (s < 0)
            s = 0;
        bool cubic = n_ >= 4;
        // With fewer than four points cubic is already false, so this loop never reads past the
        // table.
        for (int i = 0; cubic && i < 3; ++i)
            cubic = levels[s + i] < levels[s + i + 1];
        cubic_[k] = cubic;
        if (!cubic) {  // the straight line of the interval, as linearIn
            x_[k][0] = levels[k];
            x_[k][1] = levels[k + 1];
            w_[k][0] = values[k];
            w_[k][1] = values[k + 1];
            continue;
        }
        for (int i = 0; i < 4; ++i)
            x_[k][i] = levels[s + i];
        for (int i = 0; i < 4; ++i) {
            double d = 1.0;
            for (int j = 0; j < 4; ++j)
                if (j != i)
                    d *= x_[k][i] - x_[k][j];
            // For levels 0, 1, 2, 3 and i = 0, d is (-1)(-2)(-3) = -6, so the weight is values[0]
            // / -6.
            w_[k][i] = values[s + i] / d;
        }
    }
}

float CubicCurve::operator()(float v) const
{
    if (n_ < 2 || !(v >= levels_[0]) || !(v < levels_[n_ - 1]))
        return v;
    // Guess the interval as if the levels were evenly spaced, then walk to
    // the last k with levels[k] <= v (the one the table's search finds).
    // An infinite first level or a span too narrow for its reciprocal makes
    // the guess inf * 0 or infinite: it saturates and the walk below settles k.
    int k = truncSaturate<int>((v - levels_[0]) * invSpacing_);
    k = k < 0 ? 0 : (k > n_ - 2 ? n_ - 2 : k);
    while (k > 0 && levels_[k] > v)
        --k;
    // With levels 0, 1, 2, 100 and v = 50 the guess is 1 (50 * 0.03, truncated), and one step up
    // reaches interval 2.
    while (k + 1 < n_ - 1 && levels_[k + 1] <= v)
        ++k;
    const double* x = x_[k];
    const double* w = w_[k];
    const double xv = v;
    if (!cubic_[k]) {
        const double t = (xv - x[0]) / (x[1] - x[0]);
        return static_cast<float>(w[0] + t * (w[1] - w[0]));
    }
    // Each weight is multiplied by the differences to the other three points, its own being left
    // out.
    const double d0 = xv - x[0], d1 = xv - x[1], d2 = xv - x[2], d3 = xv - x[3];
    return static_cast<float>(w[0] * d1 * d2 * d3 + w[1] * d0 * d2 * d3 + w[2] * d0 * d1 * d3 + w[3] * d0 * d1 * d2);
}

void CubicCurve::apply(float* values, int count) const
{
    for (int i = 0; i < count; ++i)
        values[i] = (*this)(values[i]);
}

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
    // k carries over between inputs because v only rises, so the whole table takes one pass over
    // the levels.
    int k = 0;
    for (int v = -32768; v < 32768; ++v) {
        std::int16_t out = static_cast<std::int16_t>(v);
        if (n >= 2 && v >= levels[0] && v < levels[n - 1]) {
            // Stepping while the next level is <= v also passes empty intervals, so dl below is
            // positive.
            while (k + 1 < n - 1 && levels[k + 1] <= v)
                ++k;
            const std::int64_t dl = static_cast<std::int64_t>(levels[k + 1]) - levels[k];
            // values[k] + (v - levels[k]) * dv / dl, to nearest with halves to even.
            const std::int64_t num = static_cast<std::int64_t>(values[k]) * dl +
                                     (static_cast<std::int64_t>(v) - levels[k]) *
                                         (static_cast<std::int64_t>(values[k + 1]) - values[k]);
            // Division truncates toward zero, so a negative remainder is moved up to get the
            // floor: -7 / 2 gives q = -3, r = -1, which becomes q = -4, r = 1.
            std::int64_t q = num / dl, r = num % dl;
            if (r < 0) {
                r += dl;
                --q;
            }
            // On a tie only an odd q moves up: 5 / 2 stays at 2, while 7 / 2 goes from 3 to 4.
            if (2 * r > dl || (2 * r == dl && (q & 1)))
                ++q;
            out = saturate<std::int16_t>(q);
        }
        // The offset maps input -32768 to index 0; the look-up below must use the same one.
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
