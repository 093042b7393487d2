#pragma once
// zvShowImageAlpha: renders one of the editor's previews into a rectangle of
// its view image, in place, from the mask bytes of the same rectangle.
//
// The view holds four bytes per pixel in memory order blue, green, red, alpha;
// every rendering mode sets alpha to 255. The mask is only read. The
// background colour points to three bytes red, green, blue.
//
//   mode 1  trimap: photograph darkened to 7/8, tinted red / blue / green by class
//   mode 2  flat class colours (exact 0 red, exact 255 green, anything else blue)
//   mode 3  keep: photograph where the hardness-scaled alpha is high, background where low
//   mode 4  cut: background where the scaled alpha is high, photograph where low
//   mode 5  the scaled alpha as grey
//   other   nothing is changed
//
// Products divided by a power of two round to nearest with halves to even and
// saturate; modes 3 and 4 divide by 256. Returns 1; 0 (nothing written) when
// a rendering mode lacks the view or the mask, or the keep or cut preview its
// background. The work image of modes 3 to 5 throws the int 102 when it
// cannot be allocated, and modes 3 and 4 throw it, with nothing written, for
// a width whose 4 * width view bytes an int cannot count.
#include "kpdll/src/zvexport.h"

ZV_EXPORT int zvShowImageAlpha(unsigned char* view, int viewStep, int width, int height, unsigned char* mask,
                               int maskStep, unsigned char keepThr, unsigned char cutThr, int mode,
                               unsigned char* background);

using ZvShowImageAlphaFn = decltype(&zvShowImageAlpha);
