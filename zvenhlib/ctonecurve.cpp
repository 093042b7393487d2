/*
 * Turns a handful of control values into a sampled curve and remaps image rows through it in
 * place. An operation typically leaves early when its controls are neutral, fills the image with a
 * constant at an extreme setting, or else writes matching input and output points and hands the
 * image to the shared clamp-and-interpolate step. The point arrays belong to the object and are
 * overwritten by the next curve, so a curve must be applied before another is built. Colour work
 * first changes representation (polar or HLS), bends only the magnitude or saturation with the
 * same curve builder, and converts back at the end.
 */
#include "zvenhlib/ctonecurve.h"

#include <cmath>
#include <initializer_list>
#include <memory>

#include "platform/zvp_arith.h"
#include "platform/zvp_lut.h"
#include "zvutils/zvcolorfloat.h"

namespace {

constexpr float kPi = 3.1415925f;      // one float step below pi
constexpr float kTwoPi = 6.283185f;    // one float step below 2 pi
// Images below 32768 pixels, such as 128 x 128, are processed on the calling thread; 256 x 128
// just reaches the parallel path.
constexpr long long kParallelPixels = 1 << 15;

// NaN fails both comparisons and so counts as outside the neutral zone; a caller that must ignore
// NaN has to test for it separately.
bool within(float x) { return x >= -0.001f && x <= 0.001f; }
bool allFinite(std::initializer_list<float> controls)
{
    for (float x : controls)
        if (!std::isfinite(x))
            return false;
    return true;
}
bool strictlyWithin(float x) { return x > -0.001f && x < 0.001f; }

zvp::Size regionOf(const GIMG<float>* image) { return {image->roiWidth, image->roiHeight}; }

// Rows may run concurrently and in no fixed order, so fn may write only to the row it is given and
// must not change shared state.
template <class Fn>
void forEachRow(GIMG<float>* image, Fn&& fn)
{
    const int w = image->roiWidth;
    const int h = image->roiHeight;
#pragma omp parallel for schedule(static) if (static_cast<long long>(w) * h >= kParallelPixels)
    for (int y = 0; y < h; ++y)
        fn(image->roiRow(y), w, y);
}

void fill(GIMG<float>* image, float v)
{
    forEachRow(image, [v](float* row, int w, int) {
        for (int x = 0; x < w; ++x)
            row[x] = v;
    });
}

// Levels from `start` by adding `step` to a running float sum.
void accumulatedLevels(float* levels, int n, float start, float step)
{
    // Rounding errors build up in the sum, so a level can differ in its last digits from start + i
    // * step.
    float t = start;
    for (int i = 0; i < n; ++i) {
        levels[i] = t;
        t += step;
    }
}

// Exponent of a power control: 1 / (1 + 2p) above 0.01, 1 - p below -0.01,
// none (0) in between.
float powerExponent(float p)
{
    // For example p = 0.5 gives 0.5 and p = -0.5 gives 1.5. The 0 returned for small p is a marker
    // that callers test for, not an exponent to use.
    if (p > 0.01f)
        return 1.0f / (1.0f + 2.0f * p);
    if (p < -0.01f)
        return 1.0f - p;
    return 0.0f;
}

} // namespace

void CToneCurve::apply(GIMG<float>* image, float lo, float hi) const
{
    const zvp::Size size = regionOf(image);
    // The clamp has to come before the lookup, since it confines pixels to the range the curve was
    // built for. It limits input only: output may leave [lo, hi].
    zvp::thresholdLT_32f_IR(image->roi, image->step, size, lo);
    zvp::thresholdGT_32f_IR(image->roi, image->step, size, hi);
    const zvp::CubicCurve curve(levels, values, pointCount() - 1);
    forEachRow(image, [&curve](float* row, int w, int) { curve.apply(row, w); });
    image->status = 0;
}

void CToneCurve::brightnessContrast(GIMG<float>* image, float b, float c, float gb, float gc)
{
    if (!allFinite({b, c, gb, gc}) || (within(b) && within(c)))
        return;
    if (c <= -0.99f) {
        fill(image, 0.5f);
        return;
    }
    // With gb = 1, b = 1 gives exponent 0.5 and lifts 0.25 to 0.5, while b = -1 gives exponent 2
    // and lowers 0.5 to 0.25. Both branches meet at 1 when b is 0.
    const float g = b >= 0.0f ? 1.0f / (1.0f + gb * b) : 1.0f - gb * b;
    constexpr float kLow = 1e-9f, kHigh = 1.1f;  // the curve's input range
    if (c >= 0.0f) {
        const float p = gc * c;
        const float span = 1.0f - 2.0f * p;  // [p, 1 - p] is stretched onto [0, 1]
        // Slope of the straight line from 0 to the power curve's value at 0.01; for g = 0.5 it is
        // 0.1 / 0.01 = 10. It replaces the power below the black point, where the base would be
        // negative and the power NaN.
        const double below = std::pow(0.01, static_cast<double>(g)) / 0.01;
        for (int i = 0; i < pointCount(); ++i) {
            const float t = static_cast<float>(i) * 1.12f / static_cast<float>(pointCount() - 1);
            levels[i] = t;
            if (t < p) {
                values[i] = static_cast<float>(static_cast<double>(t - p) * below);
                continue;
            }
            // At span 0 the stretch is infinitely steep: its limit is a hard
            // step at the black point, which a black point past 0.5 keeps.
            // Every value it would send to infinity (also a power that
            // overflows) stays at the top of the curve's range.
            float v = t > p ? kHigh : 0.0f;
            if (span > 0.0f) {
                // With p = 0.1 the span is 0.8, so t = 0.1 gives 0, 0.5 gives 0.5 raised to g, and
                // 0.9 gives 1. Points above 1 - p exceed 1 and are kept.
                v = std::pow((t - p) / span, g);  // float overload
                if (!std::isfinite(v))
                    v = kHigh;
            }
            values[i] = v;
        }
    } else {
        // With gc = 0.5 and c = -0.5, k is 0.25 and inputs 0 and 1 land on 0.25 and 0.75.
        const float k = -(gc * c);
        for (int i = 0; i < pointCount(); ++i) {
            const float t = static_cast<float>(i) * 1.1f / static_cast<float>(pointCount() - 1);
            levels[i] = t;
            values[i] = static_cast<float>(k + (1.0f - 2.0f * k) * std::pow(static_cast<double>(t), static_cast<double>(g)));
        }
    }
    apply(image, kLow, kHigh);
}

void CToneCurve::shadowsHighlights(GIMG<float>* image, float s, float h)
{
    if (!allFinite({s, h}) || (within(s) && within(h)))
        return;
    constexpr float kLow = -1.0f, kHigh = 2.0f;  // the curve's input range
    // At s or h = -0.5 the exponent has its pole: the powers (of bases above
    // 1) run to infinity as the control approaches it, so the shadows drop
    // to the bottom of the curve's range and the highlights rise to its top.
    // Such values -- also powers that overflow near the pole -- take that
    // limit; every other value keeps the formula.
    const double gs = 1.0f / (1.0f + 2.0f * s);
    const double gh = 1.0f / (1.0f + 2.0f * h);
    for (int i = 0; i < pointCount(); ++i) {
        // Both power branches have base 1 at their threshold, so they join the untouched middle at
        // 0.25 and 0.75 whatever the exponent. With s = 0.5 the exponent is 0.5 and input 0 rises
        // to 1.25 - sqrt(1.25), about 0.13; with h = 0.5 input 1 falls to about 0.87.
        const float t = static_cast<float>(i) * 3.1f / static_cast<float>(pointCount() - 1) - 1.0f;
        levels[i] = t;
        float v = t;
        if (t > 0.75f && !within(h))
            v = static_cast<float>(std::pow(t + 0.25, gh) - 0.25);
        else if (t < 0.25f && !within(s))
            v = static_cast<float>(1.25 - std::pow(1.25 - t, gs));
        values[i] = std::isfinite(v) ? v : (v > 0.0f ? kHigh : kLow);
    }
    apply(image, kLow, kHigh);
    const zvp::Size size = regionOf(image);
    zvp::thresholdLT_32f_IR(image->roi, image->step, size, 0.0f);
    zvp::thresholdGT_32f_IR(image->roi, image->step, size, 1.0f);
}

void CToneCurve::toneLevels(GIMG<float>* image, float a, float c, float k, float w)
{
    if (strictlyWithin(a) && strictlyWithin(c) && strictlyWithin(k) && strictlyWithin(w))
        return;
    if (static_cast<double>(c) < -0.99) {
        fill(image, 0.5f);
        return;
    }
    accumulatedLevels(levels, pointCount(), -1.0f, 3.0f / static_cast<float>(pointCount() - 1));
    // The mid point moves in opposite directions on the two axes: a = 0.2 maps input 0.41 to 0.59,
    // which brightens.
    const float midIn = 0.5f - 0.45f * a;
    const float midOut = 0.5f + 0.45f * a;
    // k = 0.4 maps input -0.1 to 0.1. The 0.01 gap to the mid point, kept on the white side too,
    // stops the segment divisors below from reaching zero or changing sign.
    float blackIn = -0.25f * k;
    if (0.01f + blackIn > midIn)
        blackIn = midIn - 0.01f;
    float blackOut = 0.25f * k;
    if (0.01f + blackOut > midOut)
        blackOut = midOut - 0.01f;
    float whiteIn = 1.0f - 0.25f * w;
    if (midIn > whiteIn - 0.01f)
        whiteIn = midIn + 0.01f;
    float whiteOut = 1.0f + 0.25f * w;
    if (midOut > whiteOut - 0.01f)
        whiteOut = midOut + 0.01f;
    const float q = c > 0.01f ? 1.0f / (1.0f + 3.0f * c) : (c < -0.01f ? 1.0f - 3.0f * c : 0.0f);
    for (int i = 0; i < pointCount(); ++i) {
        const float x = levels[i];
        // Two straight segments meet at (midIn, midOut) and run on past the black and white points
        // without a clamp.
        float y = x < midIn ? blackOut + (x - blackIn) * (midOut - blackOut) / (midIn - blackIn)
                            : midOut + (x - midIn) * (whiteOut - midOut) / (whiteIn - midIn);
        if (q != 0.0f) {
            const double dq = q;
            // Splitting at 0.5 keeps the base non-negative and the bend symmetric about 0.5. For c
            // = 0.5, q is 0.4 and y = 0.6 becomes 0.5 + 0.5 * 0.2^0.4, about 0.76.
            y = y < 0.5f ? static_cast<float>(0.5 - 0.5 * std::pow(2.0 * (0.5 - y), dq))
                         : static_cast<float>(0.5 + 0.5 * std::pow(2.0 * (y - 0.5), dq));
        }
        values[i] = y;
    }
    apply(image, -0.9999f, 1.9999f);
}

void CToneCurve::detailCurve(GIMG<float>* layer, float p, float a, float s, float lo, float hi, float e)
{
    if (a < -0.99f) {
        fill(layer, 0.0f);
        return;
    }
    if (strictlyWithin(p) && strictlyWithin(a))
        return;
    const float gain = a > 0.0f ? 1.0f + e * a : 1.0f + a;
    accumulatedLevels(levels, pointCount(), lo, (hi - lo) / static_cast<float>(pointCount() - 1));
    const float q = powerExponent(p);
    // The power leaves 0 and +-S in place and bends the values around them. With s = 0.1, gain 2
    // and q = 0.5, S is 0.2, so x = 0.05 becomes 0.1 and then 0.2 after the gain.
    const double S = static_cast<double>(s * gain);
    // A scale that is not positive has no power curve to bend: plain gain.
    const bool bend = q != 0.0f && S > 0.0;
    for (int i = 0; i < pointCount(); ++i) {
        const double x = levels[i];
        double y = x;
        // The sign is taken out first because a fractional power of a negative base is NaN.
        if (bend)
            y = x >= 0.0 ? S * std::pow(x / S, static_cast<double>(q)) : -S * std::pow(-x / S, static_cast<double>(q));
        values[i] = gain * static_cast<float>(y);
    }
    apply(layer, lo, hi);
}

void CToneCurve::magnitudeCurve(float g, float p)
{
    const float gain = g > 0.0f ? 1.0f + 2.0f * g : 1.0f + g;
    accumulatedLevels(levels, pointCount(), 0.0f, 1.2f / static_cast<float>(pointCount() - 1));
    const float q = powerExponent(p);
    for (int i = 0; i < pointCount(); ++i) {
        const double x = levels[i];
        const double G = gain;
        // At x = G the result equals the plain gain. With G = 2 and q = 0.5, x = 0.5 gives 2 * (2
        // * 0.5) = 2 instead of 1.
        values[i] = q != 0.0f ? static_cast<float>(G * (G * std::pow(x / G, static_cast<double>(q))))
                              : gain * levels[i];
    }
}

void CToneCurve::chromaAdjust(GIMG<float>* a, GIMG<float>* b, float g, float p, float r, float d, float e)
{
    const int w = a->roiWidth;
    const int h = a->roiHeight;
    // Magnitude and angle need their own buffers because each output plane is rebuilt from both of
    // them.
    auto mag = std::make_unique<GIMG<float>>(w, h);
    auto ang = std::make_unique<GIMG<float>>(w, h);
    const bool parallel = static_cast<long long>(w) * h >= kParallelPixels;

#pragma omp parallel for schedule(static) if (parallel)
    for (int y = 0; y < h; ++y) {
        const float* ra = a->roiRow(y);
        const float* rb = b->roiRow(y);
        float* m = mag->row(y);
        float* t = ang->row(y);
        for (int x = 0; x < w; ++x) {
            m[x] = std::sqrt(ra[x] * ra[x] + rb[x] * rb[x]);
            t[x] = std::atan2(rb[x], ra[x]);
        }
    }

    // When both controls are neutral the magnitudes also escape the clamp to 1.2.
    if (!within(g) || !within(p)) {
        if (g < -0.99f) {
            fill(mag.get(), 0.0f);
        } else {
            magnitudeCurve(g, p);
            apply(mag.get(), 0.0f, 1.2f);
        }
    }

    const bool rotate = !within(r);
    const float turn = 0.785f * r;
#pragma omp parallel for schedule(static) if (parallel)
    for (int y = 0; y < h; ++y) {
        float* ra = a->roiRow(y);
        float* rb = b->roiRow(y);
        const float* m = mag->row(y);
        float* t = ang->row(y);
        if (rotate) {
            // One wrap, on the side the rotation moves towards.
            for (int x = 0; x < w; ++x) {
                float v = t[x] + turn;
                // A single wrap is enough while the turn stays below a full circle: angle 3.0 with
                // r = 1 becomes 3.785, then about -2.498.
                if (turn > 0.0f ? v > kPi : v < -kPi)
                    v += turn > 0.0f ? -kTwoPi : kTwoPi;
                t[x] = v;
            }
        }
        for (int x = 0; x < w; ++x) {
            ra[x] = m[x] * std::cos(t[x]);
            rb[x] = m[x] * std::sin(t[x]);
        }
    }

    if (static_cast<double>(d) > 0.001) {
        // Added after the rotation, so the offset is neither turned nor scaled and also tints
        // pixels without colour. d = 0.2 and e = 0.5 add about 0 to a and 0.1 to b.
        const float length = 0.5f * d;
        const float angle = e * kPi;
        const float da = length * std::cos(angle);
        const float db = length * std::sin(angle);
        zvp::addC_32f_IR(da, a->roi, a->step, regionOf(a));
        zvp::addC_32f_IR(db, b->roi, b->step, {w, h});
    }
}

void CToneCurve::hlsAdjust(GIMG<float>* const rgb[3], float g, float p, float hueShift)
{
    // The planes are converted in place: until the call at the end they hold hue, lightness and
    // saturation, and lightness is not changed here.
    rgbToHLS_32f(rgb);
    GIMG<float>* hue = rgb[0];
    GIMG<float>* sat = rgb[2];
    if (!within(g) || !within(p)) {
        if (g < -0.99f) {
            fill(sat, 0.0f);
        } else {
            magnitudeCurve(g, p);
            apply(sat, 0.0f, 1.2f);
        }
    }
    if (!within(hueShift)) {
        const float shift = 0.5f * hueShift;
        forEachRow(hue, [shift](float* row, int w, int) {
            for (int x = 0; x < w; ++x) {
                // One correction per side suffices for hues in [0, 1] and shifts up to one full
                // turn: hue 0.9 with hueShift 0.5 gives 1.15, then 0.15.
                float v = row[x] + shift;
                if (v < 0.0f)
                    v += 1.0f;
                if (v > 1.0f)
                    v -= 1.0f;
                row[x] = v;
            }
        });
    }
    hlsToRGB_32f(rgb);
}
