#pragma once
// Edge enhancement of whole frames: the luma through EnhEdge, then a chroma
// blur, a whole-pixel chroma shift and a luma-guided chroma realignment; and
// the entry points that run it on host buffers of several layouts.
#include <cstdint>

#include "kplib/src/enh_edge.h"
#include "kplib/src/planes.h"

namespace kp {

// Settings of enhanceFrame_32f_P3.
struct EdgeEnhanceParams {
    EnhEdge edge{1.5f, 1.5f, 0.01f, 1.0, 1.0};
    float guideSigmaX = 0;    // luma blur of the chroma alignment, and its search radius
    float guideSigmaY = 0;
    float flatThreshold = 0;  // luma deviation below which a pixel keeps its own chroma
    float chromaSigmaX = 0;   // chroma blur
    float chromaSigmaY = 0;
    int chromaShiftX = 0;     // whole-pixel chroma shift right / down; clamped to -7 .. 7 and stored back
    int chromaShiftY = 0;
    int reserved = 1;

    // The three alignment settings as alignChromaToLuma_32f takes them.
    void alignmentSettings(float out[3]) const
    {
        out[0] = guideSigmaX;
        out[1] = guideSigmaY;
        out[2] = flatThreshold;
    }
};

// In place on one frame: (1) the luma through p.edge when base or boost
// exceeds 1 or an edge sigma exceeds 0.45; (2) the 7-tap blur of both chroma
// planes when a chroma sigma exceeds 0.4; (3) the chroma shift, edges
// replicated; (4) the chroma alignment when a guide sigma exceeds 0.4.
// The planes share one size. Returns 1, or 0 with the planes unchanged when
// their sizes differ or p.edge refuses Y or would resize it (scales other
// than 1); throws MemoryException.
int enhanceFrame_32f_P3(EdgeEnhanceParams& p, Plane<float>& y, Plane<float>& cb, Plane<float>& cr);

// Each pixel at least (rx, ry) = (trunc(sx + 0.4), trunc(sy + 0.4)), each within 0 .. 6,
// from the edges takes the chroma at the offset within +-(rx, ry) whose
// blurred luma is nearest its own luma, distances weighted up to 1.3 at the
// window's far corner (ties: the first offset in scan order), unless its
// luma differs from the blurred luma by less than the threshold (flat: it
// keeps its own chroma). params = {sx, sy, threshold}. outCb and outCr are
// given Y's size. Returns 1, or 0 with the outputs untouched when Cb or Cr
// differs from Y in size.
int alignChromaToLuma_32f(const float params[3], const Plane<float>& y, const Plane<float>& cb,
                          const Plane<float>& cr, Plane<float>& outCb, Plane<float>& outCr);

// --- entries on host buffers -----------------------------------------------------
// Common settings: base, epsilon, sigmaX, sigmaY (the luma smoothing), boost;
// then chromaSigmaX, chromaSigmaY, chromaShiftX, chromaShiftY, guideSigmaX,
// guideSigmaY, flatThreshold. Every entry writes the caller's buffer only after
// all work is done (a MemoryException leaves it untouched) and gives the
// buffer back unchanged when every step is off.

// The first sample of each pixel only (channels 1, 3 or 4): 8-bit (depth 0)
// or unsigned 16-bit host samples 0 .. 32768 (depth 1). Returns 0 for another
// depth or channel count.
int enhanceEdgesChannel(int depth, void* data, int channels, int rowBytes, int width, int height, double base,
                        double epsilon, double sigmaX, double sigmaY, double boost);

// Three 8-bit samples (Y, Cb, Cr) at bytes 0, 1, 2 of each pixel, pixels
// pixelStride bytes apart.
int enhanceEdges_8u(std::uint8_t* data, int pixelStride, int rowStride, int width, int height, double base,
                    double epsilon, double sigmaX, double sigmaY, double boost, double chromaSigmaX,
                    double chromaSigmaY, int chromaShiftX, int chromaShiftY, double guideSigmaX, double guideSigmaY,
                    double flatThreshold);

// Three signed 64-bit samples a pixel, in units of 2^-16; results beyond the
// 64-bit range are saturated.
int enhanceEdges_64s_C3(long long* data, int rowStride, int width, int height, double base, double epsilon,
                        double sigmaX, double sigmaY, double boost, double chromaSigmaX, double chromaSigmaY,
                        int chromaShiftX, int chromaShiftY, double guideSigmaX, double guideSigmaY,
                        double flatThreshold);

// Four samples a pixel, the first untouched: 8-bit (depth 0) or unsigned
// 16-bit host samples 0 .. 32768 (depth 1). Returns 0 for another depth.
int enhanceEdges_AC4(int depth, void* data, int rowStride, int width, int height, double base, double epsilon,
                     double sigmaX, double sigmaY, double boost, double chromaSigmaX, double chromaSigmaY,
                     int chromaShiftX, int chromaShiftY, double guideSigmaX, double guideSigmaY,
                     double flatThreshold);

// Three signed 16-bit samples a pixel (e.g. Y, U, V with chroma centred on
// 0), results truncated and kept within -32767 .. 32767.
int enhanceEdges_16u_C3(short* data, int rowStride, int width, int height, double base, double epsilon,
                        double sigmaX, double sigmaY, double boost, double chromaSigmaX, double chromaSigmaY,
                        int chromaShiftX, int chromaShiftY, double guideSigmaX, double guideSigmaY,
                        double flatThreshold);

// Interleaved R, G, B, 8-bit (is16 = 0) or unsigned 16-bit 0 .. 32767,
// enhanced in analogue YUV. `reserved` is stored in the settings record.
int enhanceEdgesRGB_C3(int is16, void* data, int rowStride, int width, int height, double base, double epsilon,
                       double sigmaX, double sigmaY, double boost, double chromaSigmaX, double chromaSigmaY,
                       int chromaShiftX, int chromaShiftY, double guideSigmaX, double guideSigmaY,
                       double flatThreshold, int reserved);

}  // namespace kp
