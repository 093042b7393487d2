#pragma once
// Multi-image similarity smoothing of float planes and plane sets (the float
// snSmoothing routines). Inside roi every pixel of dst (which holds the
// reference values on entry) becomes the weighted mean of the samples of up
// to seven images around the same position; a sample's weight is the spatial
// weight of its offset (similarity_walk.h) times the range weight g of its
// absolute difference from the reference value at the output pixel.
//
// g is the piecewise-linear curve through (t * L_k, V_k) with
//   L = 0, .15, .25, .5, 1, 1.25, 1.5, 1.75, 2, 2.25, 3, 5 and 1e20 (unscaled)
//   V = exp(-L^2) to five digits (1, .97775, ... 1.3888e-11) and 1e-20,
// so the difference t weighs about 1/e and beyond 5t about 1.4e-11.
//
// includeCentre != 0: dst = S / W at every roi pixel whose weight sum rose
// above its start (1e-20 one plane, 0 YUV, 1e-11 RGB); the others keep their
// value. includeCentre == 0 (exclude-centre): pixels whose weight sum exceeds
// 1e-10 take S / W, the rest the 3x3 median of dst's values rounded to 16
// bits. Only roi pixels change in either mode. Every result is computed
// before dst is written, so dst may be one of the images.
//
// YUV sets: luma weights use t[0], sigma[0]; the chroma weight of a sample
// is the product of the luma-difference weight (luma curve when sigma[0] >
// sigma[1], else chroma curve) and the U and V weights, each times the chroma
// spatial weight. RGB sets: one weight per sample, the product of the three
// channel weights with their own curves and spatial weights (double-
// precision exponential).
//
// Return 1 when done, 0 when refused (n outside 1..7, a margin narrower than
// the mask radius; nothing allocated or written). Work planes are allocated
// per call; a failure throws MemoryException with dst unchanged.
#include "kplib/src/planes.h"
#include "kplib/src/value_types.h"

namespace kp {

int snSmoothing_32fFn(const Plane<float>* const* images, int n, Plane<float>& dst, const Rect& roi,
                      const float* weights, int includeCentre, float t, float sigma);
int snSmoothing_32fYUVFn(const PlaneSet3<float>* const* images, int n, PlaneSet3<float>& dst, const Rect& roi,
                         const float t[2], const float sigma[2], const float* weights, int includeCentre);
int snSmoothing_32fRGBFn(const PlaneSet3<float>* const* images, int n, PlaneSet3<float>& dst, const Rect& roi,
                         const float t[3], const float sigma[3], const float* weights, int includeCentre);

// The range weight g(d) for a range scale t.
class RangeCurve32f {
public:
    explicit RangeCurve32f(float t);
    float operator()(float d) const;

private:
    float levels_[13];
};

}  // namespace kp
