/*
 * Takes a plane to wavelet coefficients and back, so a test can change single coefficients in
 * between. The object from forwardOf holds the coefficients, scaleAt edits them in place, and
 * inverseOf rebuilds an image from whatever they then contain. Image access goes through the
 * region of interest, not the full area.
 */
#include "tests/zvenhlib/support/dtcwt_shrink_reference.h"

#include <algorithm>
#include <cmath>

namespace dtref {

PlanePtr randomImage(int w, int h, unsigned seed, float lo, float hi)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(lo, hi);
    auto img = std::make_unique<GIMG<float>>(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img->roiRow(y)[x] = dist(rng);
    return img;
}

PlanePtr copyImage(const GIMG<float>& src)
{
    // Sized by the region, so a shifted region of the source becomes the whole copy.
    auto img = std::make_unique<GIMG<float>>(src.roiWidth, src.roiHeight);
    for (int y = 0; y < src.roiHeight; ++y)
        std::copy(src.roiRow(y), src.roiRow(y) + src.roiWidth, img->roiRow(y));
    return img;
}

double maxDiff(const GIMG<float>& a, const GIMG<float>& b)
{
    double m = 0;
    for (int y = 0; y < a.roiHeight; ++y)
        for (int x = 0; x < a.roiWidth; ++x)
            m = std::max(m, std::fabs(double(a.roiRow(y)[x]) - b.roiRow(y)[x]));
    return m;
}

TransformPtr forwardOf(const GIMG<float>& plane, int levels)
{
    auto t = std::make_unique<CDTCWT2d>(plane.roiWidth, plane.roiHeight, levels);
    const int size[2] = {plane.roiWidth, plane.roiHeight};
    t->input()->load(plane.roi, plane.step, size);
    t->forward();
    return t;
}

PlanePtr inverseOf(CDTCWT2d& t, int w, int h)
{
    // Must run before the store below, because the rebuilt plane is read from the same input()
    // buffer that forwardOf loaded.
    t.inverse(false);
    auto img = std::make_unique<GIMG<float>>(w, h);
    const int size[2] = {w, h};
    t.input()->store(img->roi, img->step, size);
    return img;
}

float magnitudeAt(CDTCWT2d& t, int level, int o, int x, int y)
{
    const float re = t.band(level, o, true)->roiRow(y)[x];
    const float im = t.band(level, o, false)->roiRow(y)[x];
    return std::sqrt(re * re + im * im);
}

void scaleAt(CDTCWT2d& t, int level, int o, int x, int y, float gain)
{
    // One gain for both parts scales the magnitude without turning the phase when it is positive:
    // 3 and 4 with gain 0.5 become 1.5 and 2, magnitude 5 becoming 2.5.
    t.band(level, o, true)->roiRow(y)[x] *= gain;
    t.band(level, o, false)->roiRow(y)[x] *= gain;
}

}  // namespace dtref
