#pragma once
// Single-frame denoise entries: a few passes of single-image similarity
// smoothing in exclude-centre mode (sn_smoothing_8u.h, sn_smoothing_32f.h),
// each followed, when its parameters make it worth running, by the oriented
// edge filter zywledge_16s_C1IR (8 orientations, no median, all gains 1,
// floor 0) on the luma plane or on every colour plane.
//
//   entry                 frame (rows packed)          works on
//   snDenoiseYUV_8uC3     8-bit RGB                    8-bit YUV set (offset 128), luma edge-filtered
//   snDenoiseRGB_8uC3     8-bit RGB                    8-bit RGB set
//   snDenoiseYUV_16sC3    signed 16-bit RGB            float analogue YUV set
//   snDenoiseRGB_16sC3    signed 16-bit RGB            float RGB set
//   snDenoise_8uC1        one 8-bit plane              8-bit plane
//   snDenoise_16sC1       one signed 16-bit plane      float plane
//
// The smoothing covers the region grown by 8 pixels on every side, so the
// region needs a 16-pixel margin inside the frame. passes + 1 passes run
// (none when passes < 0); after each the range scales drop to 0.75 of their
// value. The caller's t array is only read. The edge filter runs when
// edgeBlend > 0.1, edgeGain > 1.04 or edgeGain < 0.96 (the floats widened to
// double); 8-bit planes go through it scaled by 64 (noise 2) and come back
// divided by 64 (nearest, halves to even), float planes rounded to 16 bits
// (noise 4). The whole frame is converted in and out again: outside the grown
// region only that round trip and the edge filter change it.
//
// Return 1, or 0 (nothing allocated or written) when the margin is short.
// Allocation failures throw MemoryException before the frame is written.
#include <cstdint>

namespace kp {

int snDenoiseYUV_8uC3(std::uint8_t* frame, int width, int height, int roiX, int roiY, int roiW, int roiH,
                      const float t[2], const float sigma[2], int passes, float edgeSigma, float edgeGain,
                      float edgeBlend);
int snDenoiseRGB_8uC3(std::uint8_t* frame, int width, int height, int roiX, int roiY, int roiW, int roiH,
                      const float t[3], const float sigma[3], int passes, float edgeSigma, float edgeGain,
                      float edgeBlend);
int snDenoiseYUV_16sC3(short* frame, int width, int height, int roiX, int roiY, int roiW, int roiH,
                       const float t[2], const float sigma[2], int passes, float edgeSigma, float edgeGain,
                       float edgeBlend);
int snDenoiseRGB_16sC3(short* frame, int width, int height, int roiX, int roiY, int roiW, int roiH,
                       const float t[3], const float sigma[3], int passes, float edgeSigma, float edgeGain,
                       float edgeBlend);
int snDenoise_8uC1(std::uint8_t* plane, int width, int height, int roiX, int roiY, int roiW, int roiH, int passes,
                   float t, float sigma, float edgeSigma, float edgeGain, float edgeBlend);
int snDenoise_16sC1(short* plane, int width, int height, int roiX, int roiY, int roiW, int roiH, int passes,
                    float t, float sigma, float edgeSigma, float edgeGain, float edgeBlend);

// The edge filter's gate.
inline bool snEdgeFilterRuns(float edgeGain, float edgeBlend)
{
    return static_cast<double>(edgeBlend) > 0.1 || static_cast<double>(edgeGain) > 1.04 ||
           static_cast<double>(edgeGain) < 0.96;
}

}  // namespace kp
