#pragma once
// Reading host pixel buffers (see zvhostcodes.h) into engine float images.
//
// Every reader returns 1 when it read and 0 for a type code it does not
// handle, in which case nothing is touched. The interleaved readers (_C3)
// also return 0, touching nothing, for a destination region wider than
// INT_MAX / 3 pixels: its rows hold more floats than an int counts. Sizes
// come from the destination images' regions of interest: a reader fills the
// whole region.
//
// "Block" readers take the first byte of the whole host image and its size,
// and read the block whose top-left pixel is (x, y); the part of the block
// past the right or bottom edge of the image repeats the last column / row
// read (the corner the last pixel). The block must start inside the image.
//
// Unless marked "plain", values are (sample + 0.49) * s (see zvhostcodes.h);
// plain readers give sample * s.
//
// Temporaries that cannot be allocated throw 102.
#include "zvutils/zvimg.h"

// --- block readers used by the block frames (codes 1 and 3) ----------------
int readHostBlock_P3(int code, unsigned char* buffer, int stride, int imageWidth, int imageHeight, int x, int y,
                     GIMG<float>** planes);
int readHostBlock_C3(int code, unsigned char* buffer, int stride, int imageWidth, int imageHeight, int x, int y,
                     IMG3<float>* block);

// --- other readers -----------------------------------------------------------
// Codes 1, 3, 5, 6; the destination's size at (x, y), no edge handling.
int readHostImage_C3(int code, unsigned char* buffer, int stride, int x, int y, IMG3<float>* dst);
// Codes 1, 3, 5, 6; plane 0's size, starting at the given pixel.
int readHostImage_P3(int code, unsigned char* pixel, int stride, GIMG<float>** planes);
// (Re)creates planes[0..2] as w x h images (a slot of another size is
// replaced, an empty one filled), then reads at (x, y) as readHostImage_P3.
// The image size is not used. Returns 3 in every case, the planes being
// (re)created even for an unsupported code.
int readHostRegion_P3(int code, unsigned char* buffer, int stride, int imageWidth, int imageHeight, int x, int y,
                      int w, int h, GIMG<float>** planes);
// Codes 7, 8; the destination's size from the given pixel.
int readHostGrey(int code, unsigned char* pixel, int stride, GIMG<float>* dst);
// Codes 7, 8; plain block reader.
int readHostGreyBlock(int code, unsigned char* buffer, int stride, int imageWidth, int imageHeight, int x, int y,
                      GIMG<float>* dst);
// Codes 1, 3, 5, 6; plain block reader into three planes.
int readHostBlockPlain_P3(int code, unsigned char* buffer, int stride, int imageWidth, int imageHeight, int x,
                          int y, GIMG<float>** planes);
