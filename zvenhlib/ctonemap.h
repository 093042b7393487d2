#pragma once
// Tone mapping of one float plane in 0..1, in place: split into an
// edge-preserving base and a detail layer, optionally equalise the base
// locally, and add the detail back through a power curve and a gain.
#include "zvutils/zvimg.h"

class CToneMap {
public:
    float localAmount = 0.0f;
    float localClipLimit = 0.5f;
    int localSpatialStep = 50;
    // The two output levels of the local equalisation: the equalised base
    // spans the lower of them to the higher (0.1 .. 0.9 by default).
    float localOutScale = 0.1f;
    float localOutLow = 0.9f;
    float localMidGain = 0.0f;  // also enables the local step when |gain| > 0.01
    float smoothRange = 0.0f;   // range step of the base layer; must be set (> 0)
    int smoothSpatialStep = 16;
    float detailGain = 1.0f;
    float detailPower = 1.0f;

    // Result code: smoothRange not positive (or finer than the grid can
    // index), equal output levels or levels outside 0..1, or an image whose
    // region is not the whole image; nothing is changed.
    static constexpr int kRefused = 4;

    // Returns 0 or kRefused. Throws 102 / 103 from work images and the grids'
    // failures.
    int proc(GIMG<float>* image);
};
