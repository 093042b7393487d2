#pragma once
// Morphological simplification of float planes (values 0..1) through 8 bits:
// alternating area openings and closings at growing areas (Simplify), a signed
// band of structures between two areas (Bandpass), and an edge-strength map
// from Sobel gradients, optionally restricted to Canny edges (Edge); with the
// building blocks (area opening, toggle filters, iterated 3x3 dilation and
// Gaussian-weighted grey dilation and erosion).
//
// Failures are thrown as ints: 102 a work image (or a work copy of the grey
// morphology) cannot be allocated, 103 a work image's guard row was
// overwritten, 108 the gradient or edge buffers cannot be allocated, 109 an
// area opening ran out of memory. Simplify and Edge work on their three planes
// in parallel; a failure in one plane lets the others finish and is rethrown
// afterwards, the failed plane keeping its input values.
#include "zvutils/zvimg.h"

class CSimplify {
public:
    // Result of the plane operations for a setting they cannot use: NaN
    // where a number is needed, areaFactor not finite or not positive,
    // numScales above 64, a Bandpass gamma not above 0, an Edge spread
    // above 512 (the planes are then left as they are).
    static constexpr int kBadSetting = 4;

    double areaFactor = 2.0;  // ratio of successive areas of the alternating filter
    int numScales = 3;        // areas of the alternating filter

    // Alternating area filter of three planes in place, after a toggle
    // prefilter of size `toggle` when toggle > 0.01: for c = area /
    // areaFactor^(numScales - 1), area opening then closing at trunc(c + 0.49)
    // for numScales areas growing by areaFactor (nothing when c <= 1). The
    // planes come back quantised to steps of 1/255.5. Returns 0, or 2 with
    // nothing changed when the planes' regions differ in size, or
    // kBadSetting.
    int Simplify(GIMG<float>* planes[3], int area, float toggle);
    // The same for one plane without the toggle step, on the calling thread;
    // 0 or kBadSetting.
    int SimplifyPlane(GIMG<float>* plane, int area);

    // Replaces the plane by gain/255.5 x (bright minus dark structures whose
    // area lies between lowArea and highArea), contrast-shaped by strength and
    // passed through a signed power curve of exponent gamma. lowArea >=
    // highArea gives a zero plane. Returns 0, or kBadSetting (NaN strength,
    // gain not finite, gamma not finite or not above 0).
    int Bandpass(GIMG<float>* plane, int lowArea, int highArea, float strength, float gain, float gamma);

    // Replaces each of three planes by its edge strength (0..1): Sobel 3x3
    // (modes 1, 3) or 5x5 (others), with Canny thinning in modes 2, 3 and 4
    // and above; see the definition for floor, the area cleaning and the soft
    // dilation by `spread`. gain below 0.001 does nothing. Returns 0, or 2 with
    // nothing changed when the planes' regions differ in size, or kBadSetting
    // (a NaN setting, spread above 512).
    int Edge(GIMG<float>* planes[3], int mode, int floor, float preArea, float gain, float postArea, float spread);

    // Area opening in place (no minimum offset, so the darkest region becomes
    // 0); area <= 1 does nothing. Returns 1.
    int areaOpening(GIMG<unsigned char>* img, int area);
    // Each pixel moves to the nearer of its local maximum and minimum over a
    // (2n + 1) square, n = min(size, 32); ties keep the maximum. Returns 1.
    int toggleFilter(GIMG<unsigned char>* img, int size);
    // The toggle filter with a fractional size: the fraction above 0.06 blends
    // in the next size with weight trunc(fraction x 255) / 255. Returns 1.
    int toggleFilterFrac(GIMG<unsigned char>* img, float size);
    // count iterated 3x3 maximum filters with replicated borders (counts past
    // width + height, where the image stops changing, run that many). Returns
    // 1.
    int dilate3x3(GIMG<unsigned char>* img, int count);
    // Grey dilation / erosion of src into dst with the Gaussian structuring
    // function trunc((exp(-d^2 / (2 radius)) - 1) x 255) (negated for the
    // erosion) over a (2b + 1) square, b = max(1, trunc(1.5 radius + 0.49)).
    // Returns 1; 0 with dst untouched for a radius that is not finite or above
    // 512.
    int softDilate(GIMG<unsigned char>* src, GIMG<unsigned char>* dst, float radius);
    int softErode(GIMG<unsigned char>* src, GIMG<unsigned char>* dst, float radius);
};
