#pragma once
// Cutting the crop margins off a frame-window work image and fitting the rest
// into the caller's output image (four bytes a pixel, all four carried).

namespace kp {

// The cropped area is (srcWidth - left - right) x (srcHeight - top - bottom)
// from (left, top). Copied row by row when it already has the output's size;
// otherwise resized with Lanczos (which may read the right and bottom margins,
// never the left and top ones), or by area averaging when either factor is
// below 0.3. Returns 1, or 0 with dst untouched when a margin is negative,
// the crop leaves nothing or dst has no pixel.
int cropResizeToOutput(const unsigned char* src, int srcStride, int srcWidth, int srcHeight, int top, int bottom,
                       int left, int right, unsigned char* dst, int dstStride, int dstWidth, int dstHeight);

}  // namespace kp
