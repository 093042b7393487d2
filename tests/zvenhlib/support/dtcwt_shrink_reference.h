#pragma once
// Per-coefficient reference for the wavelet shrinkage denoisers: transforms
// planes with CDTCWT2d, lets a test scale single coefficients with gains it
// computes from scalar formulas, and transforms back.
#include <memory>
#include <random>

#include "zvenhlib/cdtcwt2d.h"

namespace dtref {

using PlanePtr = std::unique_ptr<GIMG<float>>;
using TransformPtr = std::unique_ptr<CDTCWT2d>;

PlanePtr randomImage(int w, int h, unsigned seed, float lo = 0.0f, float hi = 1.0f);
PlanePtr copyImage(const GIMG<float>& src);
// Largest absolute difference over the regions.
double maxDiff(const GIMG<float>& a, const GIMG<float>& b);

TransformPtr forwardOf(const GIMG<float>& plane, int levels);
// Inverse transform and store into a new image of the plane size.
PlanePtr inverseOf(CDTCWT2d& t, int w, int h);

// Coefficient (level, orientation, x, y): its float magnitude and its scaling.
float magnitudeAt(CDTCWT2d& t, int level, int o, int x, int y);
void scaleAt(CDTCWT2d& t, int level, int o, int x, int y, float gain);

// Calls fn(level, o, x, y) for every detail coefficient of the transform.
template <class Fn>
void forEachCoefficient(CDTCWT2d& t, Fn&& fn)
{
    for (int l = 0; l < t.levels(); ++l) {
        const GIMG<float>* b = t.band(l, 0, true);
        for (int o = 0; o < 6; ++o)
            for (int y = 0; y < b->roiHeight; ++y)
                for (int x = 0; x < b->roiWidth; ++x)
                    fn(l, o, x, y);
    }
}

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace dtref
