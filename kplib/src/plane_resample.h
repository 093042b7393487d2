#pragma once
// Resampling of one plane to another size, for output at the host's size.
//
// Destination sample x reads the source around (x + 0.5) / xFactor - 0.5
// (pixel centres aligned), xFactor = dst width / src width, likewise down.
// Lanczos: three lobes, taps widened by 1 / factor when shrinking so that no
// detail aliases; Supersample: the exact area mean of the source pixels under
// each destination pixel (meant for factors below 0.5). Edges replicate.
// Results round to nearest (halves to even) and saturate to lo .. hi; source
// samples below lo count as lo, so a negative 16-bit sample reads as 0.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

enum class ResampleMethod { Lanczos, Supersample };

// Writes all of dst (its own size); src is only read. A dst of no pixels
// (width or height 0 or less) is nothing to do; a src of no pixels has no
// sample to replicate and gives lo everywhere in dst. Throws MemoryException
// (and nothing else) when the intermediate plane or a tap table cannot be
// had, or a tap window would pass the int range (about 2^31 / 6 source
// pixels shrunk into one for Lanczos, 2^31 for supersampling).
void resamplePlane_8u(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, ResampleMethod method);
void resamplePlane_16s(const Plane<short>& src, Plane<short>& dst, ResampleMethod method, short lo, short hi);

}  // namespace kp
