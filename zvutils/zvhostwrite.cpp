/*
 * Turns unit-range float images, interleaved, planar or grey, back into host samples. A call first
 * tests the type code, then scales the source in place, rounds it into the host's sample type and
 * last caps 16-bit results inside the host buffer. The test has to come before the scaling, or a
 * refused call would still alter the source. Writing the same image twice without restoring its
 * floats would scale it twice.
 */
#include "zvutils/zvhostwrite.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "platform/zvp_channels.h"
#include "platform/zvp_threshold.h"
#include "zvutils/zvhostcodes.h"
#include "zvutils/zvhostsamples.h"

namespace {

bool isColour(int code)
{
    return code == 1 || code == 3 || code == 5 || code == 6;
}

// Inverse of hostSampleScale. The readers' 0.49 offset needs no subtraction because rounding drops
// it: 8-bit sample 10 is read as 10.49 / 256, scales back to 10.49 and rounds to 10.
float sampleFactor(int code)
{
    return hostBytesPerChannel(code) == 2 ? 32768.0f : 256.0f;
}

// 16-bit hosts: lower every written channel above full intensity to it.
void clampWritten(const HostLayout& layout, unsigned char* pixel, int stride, zvp::Size size)
{
    if (layout.bytesPerChannel != 2)
        return;
    // The conversion to unsigned 16-bit saturates at 65535, not at full intensity, so a float of
    // 1.5 is stored as 49152 and lowered here to 32768. Starting at firstChannel and stepping by
    // pitch keeps the untouched channel of a four-channel pixel out of the comparison.
    zvp::thresholdGreater16u(reinterpret_cast<std::uint16_t*>(pixel) + layout.firstChannel, stride, layout.pitch,
                             size, layout.channels, kHost16Max);
}

// Rounds `channels` interleaved float channels into the host channels.
template <class T>
void storeInterleaved(const HostLayout& layout, const float* src, int srcStep, unsigned char* pixel, int stride,
                      zvp::Size size)
{
    T* dst = reinterpret_cast<T*>(pixel) + layout.firstChannel;
    // Rows can be converted straight into the host only when its pixels hold nothing but the
    // engine channels. With a fourth channel the packed triples would land on the wrong samples,
    // so they pass through a temporary.
    if (layout.pitch == layout.channels) {
        zvhost::fromFloat(src, srcStep, dst, stride, size, layout.channels);
        return;
    }
    IMG3<T> tmp(size.width, size.height);
    zvhost::fromFloat(src, srcStep, tmp.data, tmp.step, size, 3);
    zvp::copyChannels(tmp.data, tmp.step, 3, dst, stride, layout.pitch, size, 3);
}

// Rounds three float planes into the three colour channels of the host.
template <class T>
void storePlanes(const HostLayout& layout, float** planes, const int* steps, unsigned char* pixel, int stride,
                 zvp::Size size)
{
    // One temporary serves the three channels in turn, as each is copied out before the next
    // conversion overwrites it.
    GIMG<T> tmp(size.width, size.height);
    T* first = reinterpret_cast<T*>(pixel) + layout.firstChannel;
    for (int c = 0; c < 3; ++c) {
        zvhost::fromFloat(planes[c], steps[c], tmp.data, tmp.step, size, 1);
        zvp::copyChannels(tmp.data, tmp.step, 1, first + c, stride, layout.pitch, size, 1);
    }
}

}  // namespace

int writeHostImage_C3(IMG3<float>* src, int code, unsigned char* pixel, int stride)
{
    // The source is scaled as rows of 3 * width floats (none for a region of
    // no columns), which an int must count.
    if (!isColour(code) || src->roiWidth > INT_MAX / 3)
        return 0;
    const HostLayout layout = hostLayout(code);
    const zvp::Size size{src->roiWidth, src->roiHeight};
    zvp::mulC_32f_IR(sampleFactor(code), src->roi, src->step, {3 * std::max(size.width, 0), size.height});
    if (layout.bytesPerChannel == 2)
        storeInterleaved<std::uint16_t>(layout, src->roi, src->step, pixel, stride, size);
    else
        storeInterleaved<std::uint8_t>(layout, src->roi, src->step, pixel, stride, size);
    clampWritten(layout, pixel, stride, size);
    return 1;
}

int writeHostPlanes_P3(float** planes, int* steps, const zvp::Size* size, int code, unsigned char* pixel,
                       int stride)
{
    if (!isColour(code))
        return 0;
    const HostLayout layout = hostLayout(code);
    for (int c = 0; c < 3; ++c)
        zvp::mulC_32f_IR(sampleFactor(code), planes[c], steps[c], *size);
    if (layout.bytesPerChannel == 2)
        storePlanes<std::uint16_t>(layout, planes, steps, pixel, stride, *size);
    else
        storePlanes<std::uint8_t>(layout, planes, steps, pixel, stride, *size);
    clampWritten(layout, pixel, stride, *size);
    return 1;
}

// Plane 0 sets the size for all three, so the regions of planes 1 and 2 must be at least as large.
int writeHostImage_P3(GIMG<float>** planes, int code, unsigned char* pixel, int stride)
{
    float* data[3] = {planes[0]->roi, planes[1]->roi, planes[2]->roi};
    int steps[3] = {planes[0]->step, planes[1]->step, planes[2]->step};
    const zvp::Size size{planes[0]->roiWidth, planes[0]->roiHeight};
    return writeHostPlanes_P3(data, steps, &size, code, pixel, stride);
}

int writeHostGrey(GIMG<float>* src, int code, unsigned char* pixel, int stride)
{
    if (code != 7 && code != 8)
        return 0;
    const HostLayout layout = hostLayout(code);
    const zvp::Size size{src->roiWidth, src->roiHeight};
    zvp::mulC_32f_IR(sampleFactor(code), src->roi, src->step, size);
    // Grey samples lie side by side in a row, so no temporary is needed for either depth.
    if (layout.bytesPerChannel == 2)
        zvhost::fromFloat(src->roi, src->step, reinterpret_cast<std::uint16_t*>(pixel), stride, size, 1);
    else
        zvhost::fromFloat(src->roi, src->step, pixel, stride, size, 1);
    clampWritten(layout, pixel, stride, size);
    return 1;
}
