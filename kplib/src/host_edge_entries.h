#pragma once
// Host-buffer entries of the oriented edge and band filters: a region of a
// caller's 8-bit or 16-bit samples is copied with a context margin into
// working planes, scaled, filtered and written back. 16-bit host samples are
// used in the range 0 .. 32767.
//
//   entry                 host pixels                      working form       margin
//   edgeDenoiseHost_C1    one channel, any strides, whole   Plane<short>       none
//   edgeDenoiseRoi_C1     one channel, rows of width        Plane<short>       8
//   bandDenoiseRoi_C1     one channel, rows of width        Plane<short>       12
//   bandDenoiseRoi_C3     three interleaved channels        PlaneSet3<short>   12
//   bandDenoiseTile_AC4   four-sample pixels (channel 0     PlaneSet3<float>   20
//                         untouched)
//
// The region entries read the margin for context but write back only the
// roiW x roiH region itself. They return the filter's result (0 when it
// rejects its arguments; the region then only makes the sample-scale round
// trip), or 0 without reading or writing when the margin does not fit
// (x >= m, y >= m, width - x - roiW >= m, height - y - roiH >= m). Working
// planes that cannot be had throw MemoryException before the host buffer is
// written.
#include <cstdint>

namespace kp {

// The whole image: 8-bit samples times 128, 16-bit clamped to 32767; an
// optional median (types 1 .. 4), similarity smoothing when smooth > 0.2f
// (range scale 128 smooth, sigma smoothSigma, exclude-centre, inside a
// 6-pixel border), then up to three edge passes (coarse clip, fine clip,
// 8-orientation blend, gated by a[i] and c[i]; noise 128 a[i]). The output
// is keep * input + (1 - keep) * result (8-bit: result / 128), truncated and
// clamped to the sample range. Samples lie pixelStride apart in a row and
// rows rowStride apart (both counted in samples). Returns 1.
int edgeDenoiseHost_C1(int is16, void* samples, int pixelStride, int rowStride, int width, int height,
                       int medianType, const float a[3], const float c[3], float smooth, float smoothSigma,
                       float blend3, float keep);

// `region` is the first sample of the padded region, i.e. the image's sample
// (x - 8, y - 8); rows are `width` samples apart. useBlend selects
// zywledge_16s_C1IR, else zywledgeClip_16s_C1IR (k 3, hi gain, lo floor);
// boost > 1.1 adds EnhEdge with sigmas 0.75 sigma.
int edgeDenoiseRoi_C1(int is16, void* region, int width, int height, int x, int y, int roiW, int roiH,
                      int medianType, const float sigma[2], int orientations, int useBlend, const float* gains,
                      float noise, float gain, float blend, float floor, float boost);

// `region` is the image's sample (x - 12, y - 12). 8-bit samples and noise
// levels are scaled by 64, results divided by 64 (nearest, halves to even).
int bandDenoiseRoi_C1(int is16, void* region, int width, int height, int x, int y, int roiW, int roiH,
                      int medianType, const float noise[4], const float* k, const float* hi, int orientations,
                      int bands, float lo);
// `image` is the first sample of the image; noise holds 4 bands x 3 planes.
int bandDenoiseRoi_C3(int is16, void* image, int width, int height, int x, int y, int roiW, int roiH,
                      int medianType, const float noise[12], const float* k, const float* hi, int orientations,
                      int bands, float lo);

// The (w + 40) x (h + 40) window at (x - 20, y - 20) of a W x H image of
// four-sample pixels (mode 0 8-bit, 1 16-bit), replicated where it leaves the
// image, through zywldn4scale_32fRGB_P3IR; the inner w x h goes to the
// destination at (x, y), clipped to W x H. A tile reaching more than 64
// pixels past the image is first clipped there (what it writes is the same),
// so any length up to INT_MAX works; a tile left of or above the image writes
// nothing. Returns 1; 0 for another mode or x > W or y > H.
int bandDenoiseTile_AC4(int mode, const void* src, int srcRowBytes, int W, int H, int x, int y, int w, int h,
                        void* dst, int dstRowBytes, const float* noise, const float* k, const float* hi,
                        int orientations, int bands, float lo);

}  // namespace kp
