#pragma once
// Slider-style tone and colour controls turned into a 32-point curve and
// applied in place through the cubic look-up table (platform/zvp_lut.h).
//
// Every curve operation clamps the image to the curve's input range, then
// maps it through the first 31 of the 32 points (the last point is computed
// but lies beyond the clamp range): the cost per pixel is a clamp and one
// cubic interpolation, and at most 32 powers per call.
//
// Controls are centred on 0. A control is "within 0.001" when
// -0.001 <= x <= 0.001 and "strictly within" when -0.001 < x < 0.001; an
// operation whose controls are all (strictly) within leaves the image
// untouched -- not even clamped.
//
// Images are worked on over their region of interest. The object is scratch
// for one thread at a time; every call rewrites both point arrays.
#include "zvutils/zvimg.h"

class CToneCurve {
public:
    static constexpr int kPoints = 32;

    int nPoints = kPoints;
    float values[kPoints] = {};   // curve output at each point
    float levels[kPoints] = {};   // curve input at each point, ascending

    // Brightness b and contrast c (-1..1) with their gains gb and gc:
    // c <= -0.99 gives 0.5 everywhere; otherwise a power curve with exponent
    // 1 / (1 + gb b) (b >= 0) or 1 - gb b, stretched about a black point
    // gc c (c >= 0, continuing linearly below it into negative values) or
    // compressed into [k, 1 - k], k = -gc c. Input clamped to [1e-9, 1.1].
    // Where gc c reaches 0.5 the stretch becomes a step at the black point:
    // values above it go to 1.1, the top of the range, as does any stretched
    // value too large for a float. A control that is not finite leaves the
    // image untouched.
    void brightnessContrast(GIMG<float>* image, float brightness, float contrast, float brightnessGain,
                            float contrastGain);
    // Lifts shadows (below 0.25) and lowers or raises highlights (above
    // 0.75) with exponents 1 / (1 + 2s) and 1 / (1 + 2h); the result is
    // clamped to [0, 1]. At the exponents' pole (s or h = -0.5) the curve
    // takes its limit: shadows go to the bottom of the range, highlights to
    // the top. A control that is not finite leaves the image untouched.
    void shadowsHighlights(GIMG<float>* image, float shadows, float highlights);
    // Mid point, black and white points and a contrast power about 0.5;
    // contrast below -0.99 gives 0.5 everywhere. Input clamped to
    // [-0.9999, 1.9999].
    void toneLevels(GIMG<float>* image, float brightness, float contrast, float blacks, float whites);
    // Signed curve for a detail layer over [low, high]: odd power
    // S (x / S)^q with S = scale x G, then gain G = 1 + boost x amount
    // (amount > 0) or 1 + amount. amount < -0.99 removes the layer (zeros).
    void detailCurve(GIMG<float>* layer, float power, float amount, float scale, float low, float high,
                     float boost);
    // Colour-difference pair (a, b) in polar form: magnitude through a gain
    // and power curve over [0, 1.2] (gain < -0.99 removes colour), angle
    // rotated by 0.785 x rotation radians, then a constant offset of length
    // 0.5 x offsetLength at offsetAngle half-turns when offsetLength > 0.001.
    // The two planes may have different row steps; the region size is a's.
    // Throws 102 when its work images cannot be had.
    void chromaAdjust(GIMG<float>* a, GIMG<float>* b, float gain, float power, float rotation, float offsetLength,
                      float offsetAngle);
    // R, G, B planes through HLS: saturation by the chroma magnitude curve,
    // hue shifted by half a turn per unit of hueShift and wrapped into [0, 1].
    void hlsAdjust(GIMG<float>* const rgb[3], float gain, float power, float hueShift);

private:
    // nPoints held to the arrays: a count above kPoints acts as kPoints; one
    // of 0 or below makes no point (the curve then leaves values as clamped).
    int pointCount() const { return nPoints < 0 ? 0 : (nPoints > kPoints ? kPoints : nPoints); }
    // Clamp to [lo, hi], then the cubic table through points 0 .. 30.
    void apply(GIMG<float>* image, float lo, float hi) const;
    // Points of the chroma magnitude (and HLS saturation) curve over [0, 1.2].
    void magnitudeCurve(float gain, float power);
};
