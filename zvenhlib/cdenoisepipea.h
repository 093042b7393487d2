#pragma once
// Denoise and sharpen pipeline over a luma plane (0..1) and two chroma planes
// (about -0.61..0.46): NL-means on a half-size copy of all three planes (the
// chroma planes are replaced by their filtered half-size copies enlarged
// back), NL-means on the full-size luma detail, optionally a guided Wiener
// pass, then Richardson-Lucy sharpening of the luma and bilateral-grid
// smoothing of luma and chroma; each stage only when its strength asks.
//
// Order: analyze the luma, setup with the profile, then process any number
// of images of that kind.
#include "zvenhlib/cdenoisepipebase.h"

class CDenoisePipeA : public CDenoisePipeBase {
public:
    // Returns 0.
    int setup(const NoiseProfile* profile, bool fastSearch, bool twoPass);
    // Processes the three planes in place. Returns 0; 2 for planes of unequal
    // size; 4 (planes untouched) without a set-up, for planes without pixels
    // or when the search window exceeds the planes or their half-size copies.
    int process(GIMG<float>** planes, float minGain, float strength, float lumaFactor, float rampEnd,
                float noiseScale, float chromaMatch, float sharpen, float lumaSmooth, float chromaSmooth);
};
