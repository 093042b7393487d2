#include "zvenhlib/ctonecurve.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/hls_reference.h"

namespace {

using Plane = std::unique_ptr<GIMG<float>>;

// A w x h region inside a wider buffer, so that region and step matter.
Plane plane(int w, int h, int pad = 3)
{
    auto p = std::make_unique<GIMG<float>>(w + 2 * pad, h + 2);
    for (int y = 0; y < p->height; ++y)
        for (int x = 0; x < p->width; ++x)
            p->row(y)[x] = -7.0f;
    p->shiftRoi(pad, 1);
    p->roiWidth = w;
    p->roiHeight = h;
    return p;
}

Plane filled(int w, int h, const std::vector<float>& v, int pad = 3)
{
    Plane p = plane(w, h, pad);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p->roiRow(y)[x] = v[std::size_t(y) * w + x];
    return p;
}

std::vector<float> region(const GIMG<float>& p)
{
    std::vector<float> v;
    for (int y = 0; y < p.roiHeight; ++y)
        v.insert(v.end(), p.roiRow(y), p.roiRow(y) + p.roiWidth);
    return v;
}

// The cubic through the four points around the interval of v, in double
// (Lagrange form), over the first m points; outside [levels[0],
// levels[m - 1]) the value is kept.
double cubicReference(double v, const float* lv, const float* vv, int m)
{
    if (!(v >= lv[0]) || v >= lv[m - 1])
        return v;
    int k = 0;
    while (!(lv[k] <= v && v < lv[k + 1]))
        ++k;
    const int s = std::max(0, std::min(k - 1, m - 4));
    double r = 0.0;
    for (int i = s; i < s + 4; ++i) {
        double term = vv[i];
        for (int j = s; j < s + 4; ++j)
            if (j != i)
                term *= (v - lv[j]) / (double(lv[i]) - lv[j]);
        r += term;
    }
    return r;
}

// Inputs spread over and beyond a curve's range.
std::vector<float> ramp(int n, float lo, float hi)
{
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = lo + (hi - lo) * float(i) / float(n - 1);
    return v;
}

// Controls that move every curve operation: the points from their
// definitions, then every pixel as clamp + cubic through points 0..30.
TEST(ToneCurve, PointsAndCubicApplication)
{
    struct Case {
        std::string what;
        std::function<void(CToneCurve&, GIMG<float>*)> run;
        float lo, hi;                       // clamp range
        std::function<double(int)> level;   // expected points
        std::function<double(double)> value;
        bool clampUnit;                     // shadows/highlights: final [0, 1]
    };
    const double g1 = 1.0f / (1.0f + 1.5f * 0.3f);  // brightness 0.3, gain 1.5
    const double p1 = 0.35f * 0.5f;                  // contrast 0.5, gain 0.35
    const double k2 = 0.35f * 0.4f;                  // contrast -0.4
    const double g2 = 1.0f + 1.5f * 0.2f;            // brightness -0.2
    const double G = 1.0f + 2.0f * 0.5f, q = 1.0f / (1.0f + 2.0f * 0.3f), S = 0.5f * G;
    std::vector<Case> cases = {
        {"bright/contrast up", [](CToneCurve& c, GIMG<float>* i) { c.brightnessContrast(i, 0.3f, 0.5f, 1.5f, 0.35f); },
         1e-9f, 1.1f, [](int i) { return i * 1.12 / 31; },
         [=](double t) { return t >= p1 ? std::pow((t - p1) / (1 - 2 * p1), g1) : (t - p1) * std::pow(0.01, g1) / 0.01; },
         false},
        {"bright/contrast down", [](CToneCurve& c, GIMG<float>* i) { c.brightnessContrast(i, -0.2f, -0.4f, 1.5f, 0.35f); },
         1e-9f, 1.1f, [](int i) { return i * 1.1 / 31; },
         [=](double t) { return k2 + (1 - 2 * k2) * std::pow(t, g2); }, false},
        {"shadows/highlights", [](CToneCurve& c, GIMG<float>* i) { c.shadowsHighlights(i, 0.4f, -0.3f); },
         -1.0f, 2.0f, [](int i) { return i * 3.1 / 31 - 1; },
         [](double t) {
             if (t > 0.75)
                 return std::pow(t + 0.25, 1.0 / (1 + 2 * -0.3)) - 0.25;
             if (t < 0.25)
                 return 1.25 - std::pow(1.25 - t, 1.0 / (1 + 2 * 0.4));
             return t;
         },
         true},
        {"detail curve", [](CToneCurve& c, GIMG<float>* i) { c.detailCurve(i, 0.3f, 0.5f, 0.5f, -0.75f, 0.75f, 2.0f); },
         -0.75f, 0.75f, [](int i) { return -0.75 + i * 1.5 / 31; },
         [=](double x) { return G * (x >= 0 ? S * std::pow(x / S, q) : -S * std::pow(-x / S, q)); }, false},
    };
    const std::vector<float> input = ramp(400, -1.3f, 2.4f);
    for (const auto& c : cases) {
        CToneCurve curve;
        Plane img = filled(40, 10, input);
        c.run(curve, img.get());
        ASSERT_EQ(curve.nPoints, 32);
        for (int i = 0; i < 31; ++i) {
            EXPECT_NEAR(curve.levels[i], c.level(i), 2e-6) << c.what << " level " << i;
            EXPECT_NEAR(curve.values[i], c.value(curve.levels[i]), 2e-5) << c.what << " value " << i;
        }
        const std::vector<float> out = region(*img);
        for (std::size_t i = 0; i < input.size(); ++i) {
            const double clamped = std::min(std::max(double(input[i]), double(c.lo)), double(c.hi));
            double want = cubicReference(float(clamped), curve.levels, curve.values, 31);
            if (c.clampUnit)
                want = std::min(std::max(want, 0.0), 1.0);
            ASSERT_NEAR(out[i], want, 1e-5) << c.what << " input " << input[i];
        }
        // Outside the region nothing moved.
        EXPECT_EQ(img->row(0)[0], -7.0f);
        EXPECT_EQ(img->roiRow(0)[-1], -7.0f);
    }
    // Each point maps onto its value (the curve passes through all 31).
    CToneCurve curve;
    Plane probe = plane(32, 1);
    curve.brightnessContrast(probe.get(), 0.3f, 0.5f, 1.5f, 0.35f);  // fills the points
    for (int i = 0; i < 31; ++i)
        probe->roiRow(0)[i] = curve.levels[i];
    const std::vector<float> lv(curve.levels, curve.levels + 32), vv(curve.values, curve.values + 32);
    curve.brightnessContrast(probe.get(), 0.3f, 0.5f, 1.5f, 0.35f);
    for (int i = 1; i < 30; ++i)
        EXPECT_NEAR(probe->roiRow(0)[i], vv[i], 1e-6) << i;
    // The last used level (about 1.0839) is the table's end: it passes unchanged.
    EXPECT_EQ(probe->roiRow(0)[30], lv[30]);
    // Contrast 0.5 at gain 0.35 puts the black point at 0.175: below it the
    // curve continues into negative values.
    EXPECT_LT(vv[4], 0.0f);  // level 0.1445
}

TEST(ToneCurve, NeutralControlsLeaveTheImageUntouched)
{
    const std::vector<float> input = ramp(60, -1.5f, 2.5f);  // far outside every clamp range
    struct Case { std::string what; std::function<void(CToneCurve&, GIMG<float>*)> run; } cases[] = {
        {"brightness/contrast", [](CToneCurve& c, GIMG<float>* i) { c.brightnessContrast(i, 0.001f, -0.001f, 1.5f, 0.35f); }},
        {"shadows/highlights", [](CToneCurve& c, GIMG<float>* i) { c.shadowsHighlights(i, -0.001f, 0.001f); }},
        {"tone levels", [](CToneCurve& c, GIMG<float>* i) { c.toneLevels(i, 0.0009f, 0.0f, -0.0009f, 0.0f); }},
        {"detail curve", [](CToneCurve& c, GIMG<float>* i) { c.detailCurve(i, 0.0009f, -0.0009f, 0.5f, -0.75f, 0.75f, 2.0f); }},
    };
    for (const auto& c : cases) {
        CToneCurve curve;
        Plane img = filled(12, 5, input);
        c.run(curve, img.get());
        EXPECT_EQ(region(*img), input) << c.what;
    }
}

TEST(ToneCurve, DegenerateControls)
{
    const std::vector<float> input = ramp(20, -0.5f, 1.5f);
    CToneCurve curve;
    Plane a = filled(5, 4, input);
    curve.brightnessContrast(a.get(), 0.7f, -0.99f, 1.5f, 0.35f);
    EXPECT_EQ(region(*a), std::vector<float>(20, 0.5f));
    Plane b = filled(5, 4, input);
    curve.toneLevels(b.get(), 0.2f, -0.995f, 0.0f, 0.0f);
    EXPECT_EQ(region(*b), std::vector<float>(20, 0.5f));
    Plane c = filled(5, 4, input);
    curve.detailCurve(c.get(), 0.0f, -0.995f, 0.5f, -0.75f, 0.75f, 2.0f);  // power 0 does not save it
    EXPECT_EQ(region(*c), std::vector<float>(20, 0.0f));
    // Shadows and highlights never leave [0, 1].
    Plane d = filled(5, 4, input);
    curve.shadowsHighlights(d.get(), -0.45f, 0.9f);
    for (float v : region(*d)) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

// Where an exponent or a stretch meets its pole the curve takes the limit:
// a contrast stretch of [p, 1 - p] with p >= 0.5 becomes a step at p (the
// top of the range above it, the straight continuation below), shadows and
// highlights at -0.5 drop to the bottom and rise to the top of their range.
// Every point and every pixel is finite; the points away from the pole keep
// the formula.
TEST(ToneCurve, PolesGiveTheirLimit)
{
    struct Case {
        std::string what;
        std::function<void(CToneCurve&, GIMG<float>*)> run;
        float lo, hi;
        std::function<double(double)> value;
        bool clampUnit;
    };
    // Brightness 0: exponent 1, so below the black point value = t - p.
    auto step = [](double p) { return [p](double t) { return t > p ? 1.1 : (t == p ? 0.0 : t - p); }; };
    const std::vector<Case> cases = {
        {"contrast at the pole", [](CToneCurve& c, GIMG<float>* i) { c.brightnessContrast(i, 0.0f, 0.5f, 1.0f, 1.0f); },
         1e-9f, 1.1f, step(0.5), false},
        {"contrast past the pole", [](CToneCurve& c, GIMG<float>* i) { c.brightnessContrast(i, 0.0f, 0.8f, 1.0f, 1.0f); },
         1e-9f, 1.1f, step(0.8f), false},
        {"shadows at the pole", [](CToneCurve& c, GIMG<float>* i) { c.shadowsHighlights(i, -0.5f, 0.3f); },
         -1.0f, 2.0f,
         [](double t) { return t < 0.25 ? -1.0 : (t > 0.75 ? std::pow(t + 0.25, 1.0 / (1 + 2 * 0.3)) - 0.25 : t); },
         true},
        {"both at the pole", [](CToneCurve& c, GIMG<float>* i) { c.shadowsHighlights(i, -0.5f, -0.5f); },
         -1.0f, 2.0f, [](double t) { return t < 0.25 ? -1.0 : (t > 0.75 ? 2.0 : t); }, true},
    };
    const std::vector<float> input = ramp(64, -1.3f, 2.4f);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CToneCurve curve;
        Plane img = filled(8, 8, input);
        c.run(curve, img.get());
        for (int i = 0; i < 31; ++i)
            EXPECT_NEAR(curve.values[i], c.value(curve.levels[i]), 2e-6) << "point " << i;
        const std::vector<float> out = region(*img);
        for (std::size_t i = 0; i < input.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out[i])) << "input " << input[i];
            const double clamped = std::min(std::max(double(input[i]), double(c.lo)), double(c.hi));
            double want = cubicReference(float(clamped), curve.levels, curve.values, 31);
            if (c.clampUnit)
                want = std::min(std::max(want, 0.0), 1.0);
            ASSERT_NEAR(out[i], want, 1e-5) << "input " << input[i];
        }
    }
    // Next to the pole the powers overflow: the same limit, finite output.
    CToneCurve curve;
    Plane near = filled(8, 8, input);
    curve.shadowsHighlights(near.get(), -0.4999999f, -0.4999999f);
    for (float v : region(*near)) {
        ASSERT_TRUE(std::isfinite(v));
        EXPECT_GE(v, 0.0f);
        EXPECT_LE(v, 1.0f);
    }
}

// Point counts the arrays cannot hold act as the full 32; a count of 0 or
// below makes no curve, so the image is only clamped to the operation's range.
TEST(ToneCurve, PointCountsBeyondTheArraysActAsTheirLimits)
{
    struct Op {
        std::string what;
        std::function<void(CToneCurve&, GIMG<float>*)> run;
        float lo, hi;
    };
    const std::vector<Op> ops = {
        {"bright/contrast", [](CToneCurve& c, GIMG<float>* i) { c.brightnessContrast(i, 0.3f, 0.5f, 1.5f, 0.35f); },
         1e-9f, 1.1f},
        {"shadows/highlights", [](CToneCurve& c, GIMG<float>* i) { c.shadowsHighlights(i, 0.4f, -0.3f); }, 0.0f, 1.0f},
        {"tone levels", [](CToneCurve& c, GIMG<float>* i) { c.toneLevels(i, 0.2f, 0.3f, 0.1f, 0.1f); }, -0.9999f,
         1.9999f},
        {"detail curve", [](CToneCurve& c, GIMG<float>* i) { c.detailCurve(i, 0.3f, 0.5f, 0.5f, -0.75f, 0.75f, 2.0f); },
         -0.75f, 0.75f},
    };
    const std::vector<float> input = ramp(64, -1.3f, 2.4f);
    auto result = [&](const Op& op, int points) {
        CToneCurve curve;
        curve.nPoints = points;
        Plane img = filled(8, 8, input);
        op.run(curve, img.get());
        EXPECT_EQ(img->roiRow(0)[-1], -7.0f);
        return region(*img);
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.what);
        const std::vector<float> full = result(op, 32), none = result(op, 0);
        std::vector<float> clamped(input);
        for (float& v : clamped)
            v = std::min(std::max(v, op.lo), op.hi);
        EXPECT_EQ(none, clamped);
        EXPECT_NE(full, clamped);
        for (int points : {33, INT_MAX})
            EXPECT_EQ(result(op, points), full) << points << " points";
        for (int points : {-1, INT_MIN})
            EXPECT_EQ(result(op, points), none) << points << " points";
    }
}

// A control that is not a finite number leaves the image as it was.
TEST(ToneCurve, NonFiniteControlsLeaveTheImageUntouched)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::vector<float> input = ramp(30, -0.5f, 1.5f);
    struct Case { std::string what; std::function<void(CToneCurve&, GIMG<float>*)> run; } cases[] = {
        {"NaN brightness", [=](CToneCurve& c, GIMG<float>* i) { c.brightnessContrast(i, nan, 0.3f, 1.5f, 0.35f); }},
        {"infinite contrast", [=](CToneCurve& c, GIMG<float>* i) { c.brightnessContrast(i, 0.2f, inf, 1.5f, 0.35f); }},
        {"NaN contrast gain", [=](CToneCurve& c, GIMG<float>* i) { c.brightnessContrast(i, 0.2f, 0.3f, 1.5f, nan); }},
        {"NaN shadows", [=](CToneCurve& c, GIMG<float>* i) { c.shadowsHighlights(i, nan, 0.3f); }},
        {"infinite highlights", [=](CToneCurve& c, GIMG<float>* i) { c.shadowsHighlights(i, 0.3f, -inf); }},
    };
    for (const auto& c : cases) {
        CToneCurve curve;
        Plane img = filled(6, 5, input);
        c.run(curve, img.get());
        EXPECT_EQ(region(*img), input) << c.what;
    }
}

// Planes with different row steps (each read with its own): magnitude
// through the gain curve, angle rotated and wrapped, constant offset.
TEST(ToneCurve, ChromaAdjustRowByRowWithEachPlanesStep)
{
    const int w = 9, h = 6;
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> u(-0.5f, 0.5f);
    std::vector<float> va(w * h), vb(w * h);
    for (int i = 0; i < w * h; ++i) {
        va[i] = u(rng);
        vb[i] = u(rng);
    }
    va[0] = -0.4f;  // angle near +pi, rotated past it
    vb[0] = 0.01f;
    struct Case { float gain, power, rotation, offLen, offAngle; } cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f},   // polar and back only
        {0.0f, 0.0f, 1.3f, 0.0f, 0.0f},   // rotation with the wrap at +pi
        {0.0f, 0.0f, -2.1f, 0.0f, 0.0f},  // the other way
        {0.4f, -0.2f, 0.5f, 0.3f, 0.25f}, // magnitude curve and offset
        {-0.995f, 0.0f, 0.0f, 0.2f, -0.5f},  // colour removed, offset kept
    };
    for (const auto& c : cases) {
        Plane a = filled(w, h, va, 2);
        Plane b = filled(w, h, vb, 7);  // another step
        ASSERT_NE(a->step, b->step);
        CToneCurve curve;
        curve.chromaAdjust(a.get(), b.get(), c.gain, c.power, c.rotation, c.offLen, c.offAngle);
        // The magnitude curve's points from their definition: levels by a
        // running float sum of 1.2 / 31, values G (G (x / G)^q).
        const bool bend = c.gain >= -0.99f && (std::fabs(c.gain) > 0.001f || std::fabs(c.power) > 0.001f);
        float lv[32], vv[32];
        const double G = c.gain > 0 ? 1.0f + 2.0f * c.gain : 1.0f + c.gain;
        const double q = c.power > 0.01f ? 1.0f / (1.0f + 2.0f * c.power) : 1.0f - c.power;
        float t = 0.0f;
        for (int i = 0; i < 32; ++i, t += 1.2f / 31.0f) {
            lv[i] = t;
            vv[i] = float(G * (G * std::pow(t / G, q)));
        }
        for (int i = 0; i < w * h; ++i) {
            double m = std::hypot(double(va[i]), double(vb[i]));
            double t = std::atan2(double(vb[i]), double(va[i]));
            if (c.gain < -0.99f)
                m = 0.0;
            else if (bend)
                m = cubicReference(float(std::min(m, 1.2)), lv, vv, 31);
            t += 0.785 * c.rotation;
            double wantA = m * std::cos(t), wantB = m * std::sin(t);
            if (c.offLen > 0.001f) {
                wantA += 0.5 * c.offLen * std::cos(c.offAngle * M_PI);
                wantB += 0.5 * c.offLen * std::sin(c.offAngle * M_PI);
            }
            ASSERT_NEAR(a->roiRow(i / w)[i % w], wantA, 2e-6) << i;
            ASSERT_NEAR(b->roiRow(i / w)[i % w], wantB, 2e-6) << i;
        }
        EXPECT_EQ(b->roiRow(0)[-1], -7.0f);
        EXPECT_EQ(b->roiRow(0)[w], -7.0f);
    }
}

TEST(ToneCurve, HlsHueShiftOfOneIsHalfATurn)
{
    const std::vector<float> r = {1.0f, 0.2f, 0.5f, 0.3f}, g = {0.0f, 0.6f, 0.5f, 0.9f}, b = {0.0f, 0.4f, 0.5f, 0.1f};
    Plane pr = filled(2, 2, r), pg = filled(2, 2, g), pb = filled(2, 2, b);
    GIMG<float>* rgb[3] = {pr.get(), pg.get(), pb.get()};
    CToneCurve curve;
    curve.hlsAdjust(rgb, 0.0f, 0.0f, 1.0f);
    for (int i = 0; i < 4; ++i) {
        const hlsref::Hls in = hlsref::toHls(r[i], g[i], b[i]);
        double h = in.h + 0.5;
        if (h > 1)
            h -= 1;
        double want[3];
        hlsref::toRgb({h, in.l, in.s}, want);
        EXPECT_NEAR(pr->roiRow(i / 2)[i % 2], want[0], 1e-5) << i;
        EXPECT_NEAR(pg->roiRow(i / 2)[i % 2], want[1], 1e-5) << i;
        EXPECT_NEAR(pb->roiRow(i / 2)[i % 2], want[2], 1e-5) << i;
    }
}

} // namespace
