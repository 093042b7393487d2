#pragma once
// Noise of a frame window, measured once per run on its middle frame: for each
// of Y, Cb and Cr the median of the absolute differences between pixels two
// columns apart, leaving out differences of 0 (flat areas) and 255 (clipped
// black next to white), which say nothing about the noise.
//
// Frames use the window pixel format: four bytes a pixel, bytes 0, 1, 2 =
// R, G, B, byte 3 not colour; rows frameStride bytes apart.

namespace kp {

// Noise of the Y, Cb and Cr channels in 8-bit steps; the stages start from
// 3 each until the window has been measured.
struct NoiseEstimate {
    float y = 3.0f;
    float cb = 3.0f;
    float cr = 3.0f;
};

// Reads frame frameCount / 2 only. The caller guarantees width and height of
// at least 4 and frameStride >= 4 * width. Writes three whole numbers 1 .. 254
// (254 when a channel has no usable difference) to noise[0..2] in the order Y,
// Cb, Cr and returns 1; returns 0 with noise untouched when the work buffers
// cannot be allocated, frameCount is below 1 or the frame has no pixels
// (width or height below 1).
int noiseEstYCbCr(const unsigned char* const* frames, int frameCount, int frameStride, int width, int height,
                  float* noise);

}  // namespace kp
