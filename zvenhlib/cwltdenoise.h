#pragma once
// Wavelet denoise driver: splits each RGB plane into an edge-preserving base
// (CBLF32f) and a detail layer, turns the detail into luma/chroma, shrinks it
// in a bank of oriented quadrature filters and adds it back onto the base.
//
// The shrinkage (zywltDn): for each orientation the luma detail is filtered
// with the even and the odd kernel; each response is split into a coarse part
// (its Gaussian blur, sigma 2) and a fine part (the rest). Soft thresholding
// of the local energy |even| + |odd| gives a fine and a coarse gain, never
// below 0.1:
//   fine gain   = max(0.1, (E_fine - Tf) / (E_fine + 1e-10)),   Tf = 2 fineStrength / n + 0.00005
//   coarse gain = max(0.1, (E_coarse - Tc) / (E_coarse + 1e-10)), Tc = 2 coarseStrength / n
// Every channel's even response, split the same way, is weighted by these luma
// gains and summed over the orientations into the result. The 4-pixel frame
// the 9x9 kernels cannot reach becomes 0.
#include "zvutils/zvimg.h"

class CWLTDenoise {
public:
    CWLTDenoise() = default;

    // Denoises three float planes (values 0..1) in place. params[0] is the
    // fine-detail strength (and the base split's strength / 1.5), params[1]
    // the coarse-detail strength. 0 done; 2 with nothing changed when the
    // planes' regions differ in size. Throws 102 / 103 from work images.
    int denoise(GIMG<float>* const planes[3], const float params[2]);

    // Replaces the three planes (Y, C1, C2 of one region size) by their
    // shrunk versions. 1 done; 0 with nothing changed when the region is 24
    // pixels or less in either direction.
    int zywltDn(GIMG<float>* const planes[3], const float params[2]);

    // fine = image, image = its Gaussian blur (sigma 2 both ways), fine -= image. Returns 1.
    int splitBands(IMG<float, 1>* image, IMG<float, 1>* fine);

    int orientations = 8;  // how many of the bank's orientations zywltDn uses (at most 8)
};
