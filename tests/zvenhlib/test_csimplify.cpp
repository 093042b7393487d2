// Simplification filters: quantisation, the toggle filters against their
// step-by-step definition, Gaussian grey morphology against the window,
// structures removed or kept by area, band-pass and edge maps, and failures
// that leave the planes as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "platform/zvp_alloc.h"
#include "platform/zvp_round.h"
#include "zvenhlib/csimplify.h"

namespace {

using Bytes = std::vector<unsigned char>;

struct Plane {
    std::unique_ptr<GIMG<float>> img;
    int w, h;
    Plane(int w_, int h_, float v = 0.0f) : img(std::make_unique<GIMG<float>>(w_, h_)), w(w_), h(h_)
    {
        for (int y = 0; y < h; ++y)
            std::fill(img->row(y), img->row(y) + w, v);
    }
    float& at(int x, int y) { return img->row(y)[x]; }
};

struct Three {
    Plane p[3];
    GIMG<float>* ptr[3];
    Three(int w, int h) : p{Plane(w, h), Plane(w, h), Plane(w, h)}
    {
        for (int c = 0; c < 3; ++c)
            ptr[c] = p[c].img.get();
    }
};

std::unique_ptr<GIMG<unsigned char>> bytesImage(const Bytes& v, int w, int h)
{
    auto g = std::make_unique<GIMG<unsigned char>>(w, h);
    for (int y = 0; y < h; ++y)
        std::copy(v.begin() + y * w, v.begin() + (y + 1) * w, g->row(y));
    return g;
}

Bytes bytesOf(const GIMG<unsigned char>& g)
{
    Bytes v(g.width * g.height);
    for (int y = 0; y < g.height; ++y)
        std::copy(g.row(y), g.row(y) + g.width, v.begin() + y * g.width);
    return v;
}

// One 3x3 step on the inset region, then the outer rows and columns copied
// from their inner neighbours (rows first).
Bytes step3x3(const Bytes& in, int w, int h, bool dilate)
{
    Bytes out = in;
    for (int y = 1; y < h - 1; ++y)
        for (int x = 1; x < w - 1; ++x) {
            int v = dilate ? 0 : 255;
            for (int j = -1; j <= 1; ++j)
                for (int i = -1; i <= 1; ++i)
                    v = dilate ? std::max<int>(v, in[(y + j) * w + x + i]) : std::min<int>(v, in[(y + j) * w + x + i]);
            out[y * w + x] = static_cast<unsigned char>(v);
        }
    for (int x = 0; x < w; ++x) {
        out[x] = out[w + x];
        out[(h - 1) * w + x] = out[(h - 2) * w + x];
    }
    for (int y = 0; y < h; ++y) {
        out[y * w] = out[y * w + 1];
        out[y * w + w - 1] = out[y * w + w - 2];
    }
    return out;
}

Bytes referenceToggle(const Bytes& img, int w, int h, int n, Bytes* dOut = nullptr, Bytes* eOut = nullptr)
{
    Bytes d = img, e = img;
    for (int i = 0; i < n; ++i) {
        d = step3x3(d, w, h, true);
        e = step3x3(e, w, h, false);
    }
    Bytes out(img.size());
    for (std::size_t i = 0; i < img.size(); ++i)
        out[i] = (d[i] - img[i]) > (img[i] - e[i]) ? e[i] : d[i];
    if (dOut)
        *dOut = d;
    if (eOut)
        *eOut = e;
    return out;
}

Bytes randomBytes(int w, int h, unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes v(w * h);
    for (auto& b : v)
        b = static_cast<unsigned char>(rng() % 200 + 20);
    return v;
}

TEST(Simplify, ToggleFiltersFollowTheirDefinition)
{
    const int w = 19, h = 13;
    const Bytes img = randomBytes(w, h, 1);
    CSimplify s;
    for (int n : {1, 2, 5}) {
        auto g = bytesImage(img, w, h);
        EXPECT_EQ(s.toggleFilter(g.get(), n), 1);
        EXPECT_EQ(bytesOf(*g), referenceToggle(img, w, h, n)) << "size " << n;
    }
    // Sizes above 32 act as 32; a constant image is left alone.
    auto a = bytesImage(img, w, h), b = bytesImage(img, w, h);
    s.toggleFilter(a.get(), 40);
    s.toggleFilter(b.get(), 32);
    EXPECT_EQ(bytesOf(*a), bytesOf(*b));
    auto flat = bytesImage(Bytes(w * h, 90), w, h);
    s.toggleFilter(flat.get(), 3);
    EXPECT_EQ(bytesOf(*flat), Bytes(w * h, 90));

    // Fractional sizes: 2.5 is the 2-step result blended with the 3-step one
    // compared against it, weight trunc(0.5 x 255) = 127.
    {
        Bytes d, e;
        const Bytes t = referenceToggle(img, w, h, 2, &d, &e);
        d = step3x3(d, w, h, true);
        e = step3x3(e, w, h, false);
        Bytes want(img.size());
        for (std::size_t i = 0; i < img.size(); ++i) {
            const int next = (d[i] - t[i]) > (t[i] - e[i]) ? e[i] : d[i];
            want[i] = static_cast<unsigned char>((127 * next + 128 * t[i] + 127) / 255);
        }
        auto g = bytesImage(img, w, h);
        s.toggleFilterFrac(g.get(), 2.5f);
        EXPECT_EQ(bytesOf(*g), want);
    }
    for (float small : {0.05f, 0.005f}) {
        auto g = bytesImage(img, w, h);
        s.toggleFilterFrac(g.get(), small);
        EXPECT_EQ(bytesOf(*g), img) << "toggle " << small << " does nothing";
    }
    // The dilation alone: count steps, none for a count of 0 or below. The
    // image stops changing by width + height steps, so any larger count (up
    // to INT_MAX) gives that result at once.
    for (const auto& [cw, ch] : {std::pair{w, h}, std::pair{3, 3}, std::pair{2, 5}, std::pair{40, 3}}) {
        const Bytes src = randomBytes(cw, ch, 2 + cw);
        std::vector<Bytes> steps{src};
        for (int i = 0; i < cw + ch + 3; ++i)
            steps.push_back(step3x3(steps.back(), cw, ch, true));
        EXPECT_EQ(steps[cw + ch], steps.back()) << cw << "x" << ch << " settles by width + height steps";
        for (int n : {INT_MIN, -1, 0, 1, 3, cw + ch - 1, cw + ch, cw + ch + 1, INT_MAX - 1, INT_MAX}) {
            auto g = bytesImage(src, cw, ch);
            EXPECT_EQ(s.dilate3x3(g.get(), n), 1);
            const int k = std::clamp(n, 0, cw + ch + 3);
            EXPECT_EQ(bytesOf(*g), steps[k]) << cw << "x" << ch << ", dilation " << n;
        }
    }
}

TEST(Simplify, SoftDilationAndErosionUseTheGaussianStructuringFunction)
{
    const int w = 23, h = 15;
    const Bytes img = randomBytes(w, h, 2);
    CSimplify s;
    // Radii at or just below 0 give weights of 0/0 at the centre and beyond
    // any int elsewhere; the reference takes the centre as 0 (its limit) and
    // adds the others in double, infinities included.
    for (float r : {0.5f, 1.7f, 3.0f, 0.0f, -0.0f, -1e-6f, -1e-3f, -0.05f, -0.3f, -5.0f, 1e-30f})
        for (bool dilate : {true, false}) {
            auto src = bytesImage(img, w, h);
            GIMG<unsigned char> dst(w, h);
            EXPECT_EQ(dilate ? s.softDilate(src.get(), &dst, r) : s.softErode(src.get(), &dst, r), 1);
            const int b = std::max(1, static_cast<int>(1.5f * r + 0.49f));
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    double best = dilate ? -1000.0 : 1000.0;
                    for (int j = -b; j <= b; ++j)
                        for (int i = -b; i <= b; ++i) {
                            const float e = i == 0 && j == 0
                                                ? 0.0f
                                                : std::exp(-0.5f * static_cast<float>(i * i + j * j) / r) - 1.0f;
                            const double wgt = std::trunc(static_cast<double>(e * (dilate ? 255.0f : -255.0f)));
                            const double v = img[std::clamp(y + j, 0, h - 1) * w + std::clamp(x + i, 0, w - 1)] + wgt;
                            best = dilate ? std::max(best, v) : std::min(best, v);
                        }
                    ASSERT_EQ(dst.row(y)[x], std::clamp(best, 0.0, 255.0))
                        << (dilate ? "dilate" : "erode") << " radius " << r << " at " << x << "," << y;
                }
        }
}

TEST(Simplify, AlternatingAreaFilterRemovesSmallStructuresOnly)
{
    const int w = 40, h = 30;
    Three t(w, h);
    std::mt19937 rng(5);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                t.p[c].at(x, y) = 0.3f + 0.001f * static_cast<float>(rng() % 5);
    // Plane 0: a bright speck of 4 pixels and a bright block of 100.
    for (int y = 5; y < 7; ++y)
        for (int x = 5; x < 7; ++x)
            t.p[0].at(x, y) = 0.9f;
    for (int y = 15; y < 25; ++y)
        for (int x = 20; x < 30; ++x)
            t.p[0].at(x, y) = 0.8f;
    // Plane 1: a dark hole of 6 pixels.
    for (int x = 10; x < 16; ++x)
        t.p[1].at(x, 12) = 0.05f;
    Plane copy(w, h);
    for (int y = 0; y < h; ++y)
        std::copy(t.p[2].img->row(y), t.p[2].img->row(y) + w, copy.img->row(y));

    CSimplify s;
    ASSERT_EQ(s.Simplify(t.ptr, 40, 0.0f), 0);
    EXPECT_LT(t.p[0].at(5, 5), 0.35f) << "speck removed";
    EXPECT_NEAR(t.p[0].at(25, 20), std::nearbyint(0.8f * 255.5f) / 255.5f, 1e-6f) << "block kept";
    EXPECT_GT(t.p[1].at(12, 12), 0.29f) << "hole filled";
    // The three-plane form and the single-plane form agree.
    s.SimplifyPlane(copy.img.get(), 40);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(copy.at(x, y), t.p[2].at(x, y));

    // Areas too small to filter: only the quantisation to steps of 1/255.5.
    Three q(7, 5);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 35; ++i)
            q.p[c].at(i % 7, i / 7) = static_cast<float>(rng() % 1000) / 999.0f;
    Three orig(7, 5);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 35; ++i)
            orig.p[c].at(i % 7, i / 7) = q.p[c].at(i % 7, i / 7);
    s.Simplify(q.ptr, 4, 0.01f);
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < 35; ++i)
            ASSERT_EQ(q.p[c].at(i % 7, i / 7),
                      static_cast<float>(zvp::cvt32f8u(orig.p[c].at(i % 7, i / 7) * 255.5f)) * 0.0039138943f);

    // Area opening without the offset: the darkest region becomes 0.
    auto g = bytesImage(Bytes{20, 20, 90, 20, 50, 50}, 3, 2);
    s.areaOpening(g.get(), 2);
    EXPECT_EQ(bytesOf(*g), (Bytes{0, 0, 50, 0, 50, 50})) << "the 90 joins its 50 plateau";
    auto same = bytesImage(Bytes{20, 20, 90, 20, 50, 50}, 3, 2);
    s.areaOpening(same.get(), 1);
    EXPECT_EQ(bytesOf(*same), (Bytes{20, 20, 90, 20, 50, 50}));
}

TEST(Simplify, BandpassKeepsSignedStructuresBetweenTheAreas)
{
    const int w = 30, h = 20;
    Plane p(w, h, 0.5f);
    for (int y = 3; y < 6; ++y)
        for (int x = 3; x < 6; ++x)
            p.at(x, y) = 0.7f;  // bright, 9 pixels
    for (int y = 10; y < 13; ++y)
        for (int x = 20; x < 23; ++x)
            p.at(x, y) = 0.3f;  // dark, 9 pixels
    p.at(15, 15) = 0.9f;        // bright, 1 pixel: below the lower area
    CSimplify s;
    ASSERT_EQ(s.Bandpass(p.img.get(), 3, 20, 0.0f, 1.0f, 1.0f), 0);
    const float bright = (std::nearbyint(0.7f * 255.5f) - std::nearbyint(0.5f * 255.5f)) / 255.5f;
    const float dark = (std::nearbyint(0.3f * 255.5f) - std::nearbyint(0.5f * 255.5f)) / 255.5f;
    EXPECT_NEAR(p.at(4, 4), bright, 1e-6f);
    EXPECT_NEAR(p.at(21, 11), dark, 1e-6f);
    EXPECT_EQ(p.at(15, 15), 0.0f);
    EXPECT_EQ(p.at(10, 10), 0.0f);

    // A signed square keeps the sign; equal areas and flat planes give 0.
    Plane g(w, h, 0.5f);
    for (int y = 3; y < 6; ++y)
        for (int x = 3; x < 6; ++x)
            g.at(x, y) = 0.3f;
    s.Bandpass(g.img.get(), 0, 20, 0.0f, 2.0f, 2.0f);
    EXPECT_LT(g.at(4, 4), 0.0f);
    Plane flat(w, h, 0.4f), equal(w, h, 0.4f);
    equal.at(3, 3) = 0.9f;
    s.Bandpass(flat.img.get(), 2, 50, 0.5f, 3.0f, 0.5f);
    s.Bandpass(equal.img.get(), 7, 7, 0.0f, 1.0f, 1.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            ASSERT_EQ(flat.at(x, y), 0.0f);
            ASSERT_EQ(equal.at(x, y), 0.0f);
        }
}

TEST(Simplify, EdgeMapsMarkSteps)
{
    const int w = 24, h = 16;
    CSimplify s;
    for (int mode : {0, 1, 2, 3}) {
        Three t(w, h);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    t.p[c].at(x, y) = c == 2 ? 0.6f : (x < 12 ? 0.2f : 0.8f);
        ASSERT_EQ(s.Edge(t.ptr, mode, 0, 0.0f, 1.0f, 0.0f, 0.0f), 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool nearStep = x >= 10 && x <= 13;
                if (!nearStep) {
                    ASSERT_EQ(t.p[0].at(x, y), 0.0f) << "mode " << mode << " at " << x << "," << y;
                }
                ASSERT_EQ(t.p[2].at(x, y), 0.0f) << "a flat plane has no edges";
            }
        EXPECT_GT(std::max(t.p[0].at(11, 8), t.p[0].at(12, 8)), 0.3f) << "mode " << mode;
        if (mode >= 2) {
            EXPECT_EQ(t.p[0].at(10, 8) > 0.0f && t.p[0].at(13, 8) > 0.0f, false) << "Canny thins the edge";
        }
    }
    Three unchanged(w, h);
    unchanged.p[0].at(3, 3) = 0.77f;
    s.Edge(unchanged.ptr, 0, 0, 0.0f, 0.0009f, 0.0f, 0.0f);
    EXPECT_EQ(unchanged.p[0].at(3, 3), 0.77f);
}

// Settings without a usable meaning are refused with the planes as they
// were; areas of any size work, those past the plane's pixel count alike.
TEST(Simplify, SettingsItCannotUseAreRefused)
{
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const int w = 30, h = 20;
    auto values = [](const Plane& p) {
        std::vector<float> v;
        for (int y = 0; y < p.h; ++y)
            v.insert(v.end(), p.img->row(y), p.img->row(y) + p.w);
        return v;
    };
    Three three(w, h);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                three.p[c].at(x, y) = ((x * 7 + y * 3 + c) % 11) / 11.0f;
    const std::vector<float> before = values(three.p[1]);

    for (double factor : {double(nan), 0.0, -2.0, double(inf)}) {
        CSimplify s;
        s.areaFactor = factor;
        EXPECT_EQ(s.Simplify(three.ptr, 40, 0.0f), CSimplify::kBadSetting) << factor;
        EXPECT_EQ(s.SimplifyPlane(three.ptr[1], 40), CSimplify::kBadSetting) << factor;
    }
    // Scale counts: more than 64 are refused. No count or a negative one runs
    // no scale, only the quantisation: at INT_MIN the first area 40 /
    // factor^(INT_MIN - 1) is infinite (0 below a factor of 1), and no step
    // follows either way.
    const struct {
        int scales;
        double factor;
        int result;
    } scaleCases[] = {{65, 2.0, CSimplify::kBadSetting}, {INT_MAX, 2.0, CSimplify::kBadSetting},
                      {0, 2.0, 0},  {-1, 2.0, 0},  {INT_MIN, 2.0, 0},  {INT_MIN, 1.0, 0},  {INT_MIN, 0.5, 0}};
    for (const auto& c : scaleCases) {
        SCOPED_TRACE(testing::Message() << c.scales << " scales, factor " << c.factor);
        Three t(w, h);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    t.p[p].at(x, y) = three.p[p].at(x, y);
        Plane one(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                one.at(x, y) = three.p[1].at(x, y);
        CSimplify s;
        s.numScales = c.scales;
        s.areaFactor = c.factor;
        EXPECT_EQ(s.Simplify(t.ptr, 40, 0.0f), c.result);
        EXPECT_EQ(s.SimplifyPlane(one.img.get(), 40), c.result);
        for (int p = 0; p < 3; ++p)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const float v = three.p[p].at(x, y);
                    const float expect =
                        c.result != 0 ? v : static_cast<float>(zvp::cvt32f8u(v * 255.5f)) * 0.0039138943f;
                    ASSERT_EQ(t.p[p].at(x, y), expect) << "plane " << p << " at " << x << "," << y;
                    if (p == 1) {
                        ASSERT_EQ(one.at(x, y), expect) << "single plane at " << x << "," << y;
                    }
                }
    }
    CSimplify s;
    EXPECT_EQ(s.Bandpass(three.ptr[1], 3, 20, nan, 1.0f, 1.0f), CSimplify::kBadSetting);
    EXPECT_EQ(s.Bandpass(three.ptr[1], 3, 20, 0.0f, nan, 1.0f), CSimplify::kBadSetting);
    EXPECT_EQ(s.Bandpass(three.ptr[1], 3, 20, 0.0f, 1.0f, 0.0f), CSimplify::kBadSetting);
    EXPECT_EQ(s.Bandpass(three.ptr[1], 3, 20, 0.0f, 1.0f, -1.0f), CSimplify::kBadSetting);
    EXPECT_EQ(s.Bandpass(three.ptr[1], 3, 20, 0.0f, 1.0f, nan), CSimplify::kBadSetting);
    EXPECT_EQ(s.Edge(three.ptr, 1, 0, 1.0f, nan, 1.0f, 0.0f), CSimplify::kBadSetting);
    EXPECT_EQ(s.Edge(three.ptr, 1, 0, nan, 1.0f, 1.0f, 0.0f), CSimplify::kBadSetting);
    EXPECT_EQ(s.Edge(three.ptr, 1, 0, 1.0f, 1.0f, 1.0f, nan), CSimplify::kBadSetting);
    EXPECT_EQ(s.Edge(three.ptr, 1, 0, 1.0f, 1.0f, 1.0f, 1e6f), CSimplify::kBadSetting);
    EXPECT_EQ(values(three.p[1]), before);

    const Bytes src = randomBytes(w, h, 3);
    auto in = bytesImage(src, w, h), out = bytesImage(Bytes(w * h, 9), w, h);
    EXPECT_EQ(s.toggleFilterFrac(in.get(), nan), 1);
    EXPECT_EQ(bytesOf(*in), src);

    // Soft radii: those above 512 or not finite are refused with dst as it
    // was. Below 0 the window is 3 x 3 whatever the size; a radius of -1.5e9
    // or beyond makes every weight 0 (a flat 3 x 3 maximum or minimum), and a
    // radius of 0 or a denormal one leaves only the centre (dst = src).
    auto flat3x3 = [&](bool dilate) {
        Bytes outV(w * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                int v = dilate ? 0 : 255;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i) {
                        const int p = src[std::clamp(y + j, 0, h - 1) * w + std::clamp(x + i, 0, w - 1)];
                        v = dilate ? std::max(v, p) : std::min(v, p);
                    }
                outV[y * w + x] = static_cast<unsigned char>(v);
            }
        return outV;
    };
    enum Want { kRefused, kFlat, kSame };
    const struct {
        float radius;
        Want want;
    } radii[] = {{1.5e9f, kRefused},  {-1.5e9f, kFlat}, {1e10f, kRefused}, {-1e10f, kFlat},  {FLT_MAX, kRefused},
                 {-FLT_MAX, kFlat},   {nan, kRefused},  {inf, kRefused},   {-inf, kRefused}, {0.0f, kSame},
                 {1e-38f, kSame},     {512.5f, kRefused}};
    for (const auto& r : radii)
        for (bool dilate : {true, false}) {
            SCOPED_TRACE(testing::Message() << (dilate ? "dilate" : "erode") << " radius " << r.radius);
            auto inR = bytesImage(src, w, h), outR = bytesImage(Bytes(w * h, 9), w, h);
            const int result = dilate ? s.softDilate(inR.get(), outR.get(), r.radius)
                                      : s.softErode(inR.get(), outR.get(), r.radius);
            EXPECT_EQ(result, r.want == kRefused ? 0 : 1);
            EXPECT_EQ(bytesOf(*outR), r.want == kRefused ? Bytes(w * h, 9) : r.want == kSame ? src : flat3x3(dilate));
            EXPECT_EQ(bytesOf(*inR), src);
        }

    // Areas beyond the 600 pixels: the upper limit of the band or the edge
    // cleaning at INT_MAX (or a float that no int holds) equals 601.
    Plane a(w, h), b(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            a.at(x, y) = b.at(x, y) = three.p[0].at(x, y);
    ASSERT_EQ(s.Bandpass(a.img.get(), 3, INT_MAX, 0.0f, 1.0f, 1.0f), 0);
    ASSERT_EQ(s.Bandpass(b.img.get(), 3, w * h + 1, 0.0f, 1.0f, 1.0f), 0);
    EXPECT_EQ(values(a), values(b));
    Three e1(w, h), e2(w, h);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                e1.p[c].at(x, y) = e2.p[c].at(x, y) = three.p[c].at(x, y);
    ASSERT_EQ(s.Edge(e1.ptr, 0, 0, 1e30f, 1.0f, 3e9f, 0.0f), 0);
    ASSERT_EQ(s.Edge(e2.ptr, 0, 0, float(w * h + 1), 1.0f, float(w * h + 1), 0.0f), 0);
    EXPECT_EQ(values(e1.p[2]), values(e2.p[2]));
    // Floors at the ends of the int range: INT_MAX is above every gradient
    // (nothing is left); INT_MIN acts as any floor far below the gradients
    // (Canny keeps every thinned pixel, the stretch without it divides by
    // more than 2^20 and keeps none).
    for (int mode : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        Three top(w, h), low(w, h), none(w, h);
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    top.p[c].at(x, y) = low.p[c].at(x, y) = none.p[c].at(x, y) = three.p[c].at(x, y);
        ASSERT_EQ(s.Edge(top.ptr, mode, INT_MAX, 0.0f, 1.0f, 0.0f, 0.0f), 0);
        ASSERT_EQ(s.Edge(low.ptr, mode, INT_MIN, 0.0f, 1.0f, 0.0f, 0.0f), 0);
        ASSERT_EQ(s.Edge(none.ptr, mode, -(1 << 21), 0.0f, 1.0f, 0.0f, 0.0f), 0);
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(values(top.p[c]), std::vector<float>(w * h, 0.0f)) << "plane " << c;
            EXPECT_EQ(values(low.p[c]), values(none.p[c])) << "plane " << c;
        }
        if (mode == 2) {
            EXPECT_NE(values(low.p[0]), std::vector<float>(w * h, 0.0f));
        }
    }
    s.numScales = 3;
    EXPECT_EQ(s.Simplify(three.ptr, INT_MAX, 0.0f), 0);
}

TEST(Simplify, FailuresInOnePlaneReachTheCallerWithInputsKept)
{
    Three t(16, 12);
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 16; ++x)
                t.p[c].at(x, y) = 0.1f * static_cast<float>((x + y + c) % 7);
    const float before = t.p[1].at(5, 5);
    CSimplify s;
    {
        zvp::ScopedAllocFailure noMaxTree(zvp::AllocKind::System);
        try {
            s.Simplify(t.ptr, 40, 0.0f);
            ADD_FAILURE() << "no failure reported";
        } catch (int code) {
            EXPECT_EQ(code, 109);
        }
    }
    EXPECT_EQ(t.p[1].at(5, 5), before);
    // Planes of different sizes are refused.
    Plane odd(15, 12);
    GIMG<float>* mixed[3] = {t.ptr[0], odd.img.get(), t.ptr[2]};
    EXPECT_EQ(s.Simplify(mixed, 40, 0.0f), 2);
    EXPECT_EQ(s.Edge(mixed, 0, 0, 0.0f, 1.0f, 0.0f, 0.0f), 2);
}

}  // namespace
