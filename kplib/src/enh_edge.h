#pragma once
// Edge-aware detail enhancement of float planes.
//
// The plane is split into a 7-tap Gaussian `smooth` and `detail` = plane -
// smooth; the detail is amplified by base + min(boost * ratio, cap), where
//   ratio = min(plane - local min, local max - plane) / (smoothed local range + epsilon)
// over 3x3 neighbourhoods. At a clean step every pixel is a local extreme and
// the ratio is 0 (no overshoot); in fine texture it rises toward one half.
// The cap applies only when cap < 99. With the defaults (boost 0, base 1) the
// result equals the input.
//
// Callers tune boost, cap, base and the sigmas by assigning the fields. The
// three working planes are kept between calls, so frame after frame of one
// size allocates only transient scratch. Not for concurrent use of one object.
#include "kplib/src/planes.h"

namespace kp {

class EnhEdge {
public:
    // epsilon below 1e-5 is raised to 1e-5. Scale factors further than 1e-4
    // from 1 resize the plane (cubic) before it is processed.
    EnhEdge(float sigmaX, float sigmaY, float epsilon, double scaleX, double scaleY);
    virtual ~EnhEdge();

    // Enhances src into dst (given the working size); dst may be src. Returns 1,
    // or 0 with dst untouched when src has no pixel or the scale factors leave
    // the working plane without one (zero, negative, not a number) or beyond
    // int. Planes of any size from 1 x 1 work: rows and columns within three
    // of an edge are not smoothed. Throws MemoryException when a plane cannot
    // be had.
    int process(const Plane<float>& src, Plane<float>& dst);
    // Recombines the planes of the last process() with the current boost, cap
    // and base into dst. Returns 1.
    int apply(Plane<float>& dst);

    float sigmaX;
    float sigmaY;
    float epsilon;
    float boost = 0.0f;
    float cap = 1000.0f;
    float base = 1.0f;
    double scaleX;
    double scaleY;
    int width = 0;   // working size of the last process()
    int height = 0;
    Plane<float> smooth;
    Plane<float> detail;
    Plane<float> ratio;
};

}  // namespace kp
