// Lanczos-3 resampling for lining the video fixtures up with our 2x zoom.
//
// The zoom places 2x sample 2x on source sample x (phase 00 at the source
// samples); the fixtures' 2x pixel k is centred on source position
// k / 2 - 1/4 (pixel areas, as common resizers align). Zoomed as it is, a
// low-resolution frame comes out a quarter source pixel off the truth.
#pragma once

#include "tests/support/pngio.h"

namespace zvbench {

// in'(x) = in(x - 1/4) in both directions (edges replicated): zoomed by our
// 2x, it lines up with the fixtures' truth.
zvtest::Image8 quarterPixelShift(const zvtest::Image8& in);

// The single-frame reference: Lanczos-3 2x with pixel-area alignment.
zvtest::Image8 lanczos2x(const zvtest::Image8& in);

}  // namespace zvbench
