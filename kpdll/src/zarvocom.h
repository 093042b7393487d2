#pragma once
// Host image to 32-bit preview.
//
// PSImage2QImage turns an RGB image record of the host into a preview buffer
// of 32-bit pixels whose bytes lie in memory as B, G, R, A (alpha 255), rows
// argbRowBytes apart, sized by the caller for outWidth x outHeight pixels.
// PSImageICC2QImage does the same and then colour-manages the outWidth x
// outHeight area from one ICC profile to another (see zvutils/iccconvert.h).
//
// Accepted type codes: 1 (R, G, B, 8-bit), 3 (R, G, B, 16-bit), 5 and 6 (an
// extra channel first, then R, G, B; 8- and 16-bit). 16-bit host channels run
// 0..32768 and become min(v >> 7, 255).
//
// A scale from 0.99 to 1.01 (or not a number) copies: the top-left
// min(outWidth, width) x min(outHeight, height) area is written and nothing
// else. Any other scale resizes by that factor on both axes with linear
// interpolation into the whole outWidth x outHeight area; the part of it that
// the scaled image does not cover is black (alpha 255).
//
// Results:  1 done
//           0 (ICC form) a profile cannot be opened or the transform built
//          -3 the type code is not a three-colour code; the preview is untouched
//       -1001 the conversion failed (no memory for the work planes, a damaged
//             work plane, or a scale that is not positive and finite); the
//             preview may be partly written unless the failure came first.
//             Also, with nothing written, a missing record, preview, pixel
//             pointer or (ICC form) profile pair
//        -500 (ICC form) the colour step failed for want of memory
// Nothing is thrown out of either function and no state is kept.
#include "kpdll/src/zvexport.h"
#include "zvutils/iccconvert.h"
#include "zvutils/zvhostimage.h"


ZV_EXPORT int PSImage2QImage(const HostImage* img, unsigned char* argb, int argbRowBytes, int outWidth,
                             int outHeight, float scale);
ZV_EXPORT int PSImageICC2QImage(const IccProfilePair* icc, const HostImage* img, unsigned char* argb,
                                int argbRowBytes, int outWidth, int outHeight, float scale);

using PSImage2QImageFn = decltype(&PSImage2QImage);
using PSImageICC2QImageFn = decltype(&PSImageICC2QImage);
