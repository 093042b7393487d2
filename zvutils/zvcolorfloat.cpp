/*
 * Converts three float planes in place between RGB and luma / colour-difference or HLS values, and
 * reduces three planes to one grey plane. The luma transforms pass the planes and a 3 x 4 matrix
 * to one platform call; the HLS transforms interleave the planes into a work image, convert there
 * and split the result back. In both, plane 0's region sets the size, while each plane keeps its
 * own origin and row step.
 */
#include "zvutils/zvcolorfloat.h"

#include <algorithm>

#include "platform/zvp_channels.h"
#include "platform/zvp_color.h"

namespace {

// Rows give the outputs; the fourth column is the added offset.
constexpr float kRgbToYcc[3][4] = {
    {0.299f, 0.587f, 0.114f, 0.0f},
    {-0.1306f, -0.2564f, 0.3871f, 0.0f},
    {0.3729f, -0.3122f, -0.0606f, 0.0f},
};
// The colour weights of the second and third rows sum to about 0, so a grey pixel (0.5, 0.5, 0.5)
// gives Y 0.5 and the bare offsets 0.61176 and 0.53725.
constexpr float kRgbToYccOffset[3][4] = {
    {0.299f, 0.587f, 0.114f, 0.0f},
    {-0.13062f, -0.25644f, 0.38706f, 0.61176f},
    {0.37288f, -0.31224f, -0.060639f, 0.53725f},
};
constexpr float kYccToRgb[3][4] = {
    {1.0f, 0.0f, 1.88f, 0.0f},
    {1.0f, -0.4446f, -0.9576f, 0.0f},
    {1.0f, 2.289f, 0.0f, 0.0f},
};
// The forward offsets carried through the inverse matrix.
constexpr float kYccToRgbOffset[3][4] = {
    {1.0f, 0.0f, 1.88f, -1.0100299f},
    {1.0f, -0.4446f, -0.9576f, 0.7864285f},
    {1.0f, 2.289f, 0.0f, -1.4003187f},
};

// The transforms start at the region's origin, so they walk the region, not
// the whole plane: an inset region would otherwise run off the buffer.
zvp::Size regionSize(GIMG<float>* const planes[3])
{
    return zvp::Size{planes[0]->roiWidth, planes[0]->roiHeight};
}

void twist(GIMG<float>* const planes[3], const float matrix[3][4])
{
    float* const p[3] = {planes[0]->roi, planes[1]->roi, planes[2]->roi};
    const int steps[3] = {planes[0]->step, planes[1]->step, planes[2]->step};
    zvp::colorTwist32fP3I(p, steps, regionSize(planes), matrix);
}

enum class Hls { FromRgb, ToRgb };

// Planes 1 and 2 are read over plane 0's region size, so they need that many samples from their
// own origins; the copy back is cut to each plane's region.
int convertHls(GIMG<float>* const planes[3], Hls direction)
{
    const zvp::Size size = regionSize(planes);
    IMG3<float> work(size.width, size.height);
    for (int c = 0; c < 3; ++c)
        zvp::copyChannels<float>(planes[c]->roi, planes[c]->step, 1, work.roi + c, work.step, 3, size, 1);
    // Clamping does not wrap the hue: 1.2 becomes 1.0, not 0.2.
    if (direction == Hls::ToRgb) {
        for (int y = 0; y < size.height; ++y) {
            float* row = work.row(y);
            for (int i = 0; i < 3 * size.width; ++i)
                row[i] = std::clamp(row[i], 0.0f, 1.0f);
        }
        zvp::hlsToRgb32fC3(work.roi, work.step, work.roi, work.step, size);
    } else {
        zvp::rgbToHls32fC3(work.roi, work.step, work.roi, work.step, size);
    }
    for (int c = 0; c < 3; ++c) {
        const zvp::Size back{std::min(planes[c]->roiWidth, size.width), std::min(planes[c]->roiHeight, size.height)};
        zvp::copyChannels<float>(work.roi + c, work.step, 3, planes[c]->roi, planes[c]->step, 1, back, 1);
    }
    return 1;
}

}  // namespace

// Each input region must cover dst's. Rows are shared among threads from 65536 pixels (256 x 256)
// on, counted in 64 bits so the product cannot overflow.
void rgbToGray_32f(const GIMG<float>* r, const GIMG<float>* g, const GIMG<float>* b, GIMG<float>* dst)
{
    const int width = dst->roiWidth;
    const int height = dst->roiHeight;
#pragma omp parallel for schedule(static) if (static_cast<long long>(width) * height >= 65536)
    for (int y = 0; y < height; ++y) {
        const float* rr = r->roiRow(y);
        const float* gg = g->roiRow(y);
        const float* bb = b->roiRow(y);
        float* out = dst->roiRow(y);
#pragma omp simd
        for (int x = 0; x < width; ++x) {
            float v = rr[x] * 0.299f;
            v = v + gg[x] * 0.587f;
            out[x] = v + bb[x] * 0.114f;
        }
    }
}

void rgbToGray_32f(GIMG<float>* const rgb[3], GIMG<float>* dst)
{
    rgbToGray_32f(rgb[0], rgb[1], rgb[2], dst);
}

int rgbToYcc_32f(GIMG<float>* const planes[3], bool noOffsets)
{
    twist(planes, noOffsets ? kRgbToYcc : kRgbToYccOffset);
    return 1;
}

// The flag must match the forward call: a mismatch shifts red by about 1.01.
int yccToRGB_32f(GIMG<float>* const planes[3], bool noOffsets)
{
    twist(planes, noOffsets ? kYccToRgb : kYccToRgbOffset);
    return 1;
}

int rgbToHLS_32f(GIMG<float>* const planes[3])
{
    return convertHls(planes, Hls::FromRgb);
}

int hlsToRGB_32f(GIMG<float>* const planes[3])
{
    return convertHls(planes, Hls::ToRgb);
}
