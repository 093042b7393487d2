#pragma once
// Finishing of a frame-window output image: a levels stretch in YCbCr (luma
// and chroma separately, driven by the 0.5 % percentiles of the image's own
// histogram) and an edge enhancement whose reach follows the zoom factors.
//
// Images use the window pixel format: four bytes a pixel, bytes 0, 1, 2 =
// R, G, B (or Y, Cb, Cr), byte 3 not colour and never touched; rows `stride`
// bytes apart.

namespace kp {

// Levels stretch of an image already in YCbCr, in place. Luma: the low
// percentile (searched among bins 0..49) scaled by lumaStretch is subtracted
// and the rest spread so the high percentile (searched among 206..255) lands
// near 255; chroma alike with one shift and gain for Cb and Cr, nudged so that
// neutral grey (128) stays grey. A stretch of 0.01 or less leaves its channels
// as they are. Returns 1, or 0 with the image unchanged when a stretch is
// above 2 or not a number.
int stretchLevelsYCbCr(unsigned char* image, int stride, int width, int height, float lumaStretch,
                       float chromaStretch);

// Converts to YCbCr, stretches the levels when either stretch is above 0.01,
// enhances the edges (always, whatever sharpenAmount is) and converts back.
// Settings: sharpenAmount 0..10, scaleX and scaleY 0.01..10 (output size over
// cropped input size), lumaStretch and chromaStretch 0..2. Returns 1, or 0
// with the image unchanged for an image below 8 x 8, a stride below
// 4 width bytes (its work copy would not hold the rows), a setting out of
// range or a failed allocation of the work copy; the enhancer's own allocation
// failures throw MemoryException, also with the image unchanged.
int finishOutput(unsigned char* image, int stride, int width, int height, float sharpenAmount, float scaleX,
                 float scaleY, float lumaStretch, float chromaStretch);

}  // namespace kp
