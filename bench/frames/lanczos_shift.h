// Lanczos-3 resampling of RGB PNG frames for the 2x modes: the quarter-pixel
// shift that lines the multi-frame zoom up with the fixtures' pixel-area
// alignment, and the single-frame Lanczos-3 2x reference.
#pragma once

#include "tests/support/pngio.h"

namespace zvbench {

// The zoom places 2x sample 2x on source sample x; the fixtures' 2x pixel k
// is centred on source position k / 2 - 1/4 (pixel areas, as common resizers
// align). A quarter-pixel Lanczos shift of the input, in'(x) = in(x - 1/4),
// lines the two up. IN is 3-channel RGB; so is the result.
zvtest::Image8 quarterPixelShift(const zvtest::Image8& in);

// The single-frame reference: Lanczos-3 2x with pixel-area alignment.
zvtest::Image8 lanczos2x(const zvtest::Image8& in);

}  // namespace zvbench
