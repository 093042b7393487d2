#include "zvutils/zvhostread.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>

#include "platform/zvp_arith.h"
#include "platform/zvp_channels.h"
#include "zvutils/zvborder.h"
#include "zvutils/zvhostcodes.h"
#include "zvutils/zvhostsamples.h"

namespace {

bool isColour(int code)
{
    return code == 1 || code == 3 || code == 5 || code == 6;
}
bool isPlainRgb(int code)
{
    return code == 1 || code == 3;
}
bool isGrey(int code)
{
    return code == 7 || code == 8;
}

zvp::Size regionSize(const IMG<float, 1>& image)
{
    return {image.roiWidth, image.roiHeight};
}

// An interleaved image's rows are scaled as rows of 3 * width floats; a
// region wider than INT_MAX / 3 pixels has rows no int counts, and no int
// step spans, so it is not read.
bool interleavedRowsCountable(const IMG3<float>& image)
{
    return image.roiWidth <= INT_MAX / 3;
}

// The part of a block at (x, y) that lies inside a width x height image,
// at most the block's region. Formed in 64 bits and held at 0 and above, so
// a size or position at either end of the int range gives no part to read
// rather than an overflow.
zvp::Size partInside(int roiWidth, int roiHeight, int width, int height, int x, int y)
{
    const auto within = [](int region, int extent, int at) {
        return static_cast<int>(std::clamp<std::int64_t>(std::int64_t{extent} - at, 0, std::max(region, 0)));
    };
    return {within(roiWidth, width, x), within(roiHeight, height, y)};
}

// Region *= s, then += 0.49 s when asked (single precision, in that order).
void scaleToUnit(float* data, int step, zvp::Size size, float s, bool offset)
{
    zvp::mulC_32f_IR(s, data, step, size);
    if (offset)
        zvp::addC_32f_IR(kHostSampleOffset * s, data, step, size);
}

// Host samples of one engine channel, converted to float. A one-channel
// temporary collects the channel first unless the host pixel has only it.
template <class T>
class ChannelReader {
public:
    ChannelReader(const HostLayout& layout, const unsigned char* first, int stride)
        : layout_(layout), first_(reinterpret_cast<const T*>(first)), stride_(stride)
    {
    }

    void read(int channel, float* dst, int dstStep, zvp::Size part)
    {
        if (part.width <= 0 || part.height <= 0)
            return;
        const T* src = first_ + layout_.firstChannel + channel;
        if (layout_.pitch == 1) {
            zvhost::toFloat(src, stride_, dst, dstStep, part, 1);
            return;
        }
        if (!tmp_ || tmp_->width < part.width || tmp_->height < part.height)
            tmp_ = std::make_unique<GIMG<T>>(part.width, part.height);
        zvp::copyChannels(src, stride_, layout_.pitch, tmp_->data, tmp_->step, 1, part, 1);
        zvhost::toFloat(tmp_->data, tmp_->step, dst, dstStep, part, 1);
    }

private:
    HostLayout layout_;
    const T* first_;
    int stride_;
    std::unique_ptr<GIMG<T>> tmp_;
};

// Reads `count` engine channels of the host area starting at `first` into
// planes; `reach(plane)` gives the part of each plane inside the image.
template <class T, class Reach>
void readPlanes(const HostLayout& layout, const unsigned char* first, int stride, GIMG<float>** planes, int count,
                float s, bool offset, Reach reach)
{
    ChannelReader<T> reader(layout, first, stride);
    for (int c = 0; c < count; ++c) {
        GIMG<float>* plane = planes[c];
        zvp::Size part = reach(*plane);
        part.width = std::min(part.width, plane->roiWidth);
        part.height = std::min(part.height, plane->roiHeight);
        reader.read(c, plane->roi, plane->step, part);
        const int right = plane->roiWidth - part.width;
        const int bottom = plane->roiHeight - part.height;
        if (right > 0 || bottom > 0)
            replicateBorder_32f(plane, 0, 0, right, bottom);
        scaleToUnit(plane->roi, plane->step, regionSize(*plane), s, offset);
    }
}

template <class Reach>
void readPlanesAnyDepth(int code, const unsigned char* first, int stride, GIMG<float>** planes, int count,
                        bool offset, Reach reach)
{
    const HostLayout layout = hostLayout(code);
    const float s = hostSampleScale(code);
    if (layout.bytesPerChannel == 2)
        readPlanes<std::uint16_t>(layout, first, stride, planes, count, s, offset, reach);
    else
        readPlanes<std::uint8_t>(layout, first, stride, planes, count, s, offset, reach);
}

// Block of planes at (x, y) with edge replication past the image.
int readBlockPlanes(int code, unsigned char* buffer, int stride, int imageWidth, int imageHeight, int x, int y,
                    GIMG<float>** planes, int count, bool offset)
{
    const unsigned char* first = hostPixelAddress(code, buffer, stride, x, y);
    readPlanesAnyDepth(code, first, stride, planes, count, offset, [&](const GIMG<float>& plane) {
        return partInside(plane.roiWidth, plane.roiHeight, imageWidth, imageHeight, x, y);
    });
    return 1;
}

// Three interleaved channels into `dst`'s region; `part` is read, the rest
// (if any) replicated.
template <class T>
void readInterleaved(const HostLayout& layout, const unsigned char* first, int stride, IMG3<float>* dst,
                     zvp::Size part, float s)
{
    if (part.width > 0 && part.height > 0) {
        const T* src = reinterpret_cast<const T*>(first) + layout.firstChannel;
        if (layout.pitch == 3) {
            zvhost::toFloat(src, stride, dst->roi, dst->step, part, 3);
        } else {
            IMG3<T> tmp(part.width, part.height);
            zvp::copyChannels(src, stride, layout.pitch, tmp.data, tmp.step, 3, part, 3);
            zvhost::toFloat(tmp.data, tmp.step, dst->roi, dst->step, part, 3);
        }
    }
    const int right = dst->roiWidth - part.width;
    const int bottom = dst->roiHeight - part.height;
    if (right > 0 || bottom > 0)
        replicateBorder_32f_C3(dst, 0, 0, right, bottom);
    // Three floats a pixel are scaled alike: treat a row as 3 * width floats
    // (none for a region of no columns).
    scaleToUnit(dst->roi, dst->step, {3 * std::max(dst->roiWidth, 0), dst->roiHeight}, s, true);
}

void readInterleavedAnyDepth(int code, const unsigned char* first, int stride, IMG3<float>* dst, zvp::Size part)
{
    const HostLayout layout = hostLayout(code);
    if (layout.bytesPerChannel == 2)
        readInterleaved<std::uint16_t>(layout, first, stride, dst, part, hostSampleScale(code));
    else
        readInterleaved<std::uint8_t>(layout, first, stride, dst, part, hostSampleScale(code));
}

}  // namespace

int readHostBlock_P3(int code, unsigned char* buffer, int stride, int imageWidth, int imageHeight, int x, int y,
                     GIMG<float>** planes)
{
    if (!isPlainRgb(code))
        return 0;
    return readBlockPlanes(code, buffer, stride, imageWidth, imageHeight, x, y, planes, 3, true);
}

int readHostBlockPlain_P3(int code, unsigned char* buffer, int stride, int imageWidth, int imageHeight, int x,
                          int y, GIMG<float>** planes)
{
    if (!isColour(code))
        return 0;
    return readBlockPlanes(code, buffer, stride, imageWidth, imageHeight, x, y, planes, 3, false);
}

int readHostGreyBlock(int code, unsigned char* buffer, int stride, int imageWidth, int imageHeight, int x, int y,
                      GIMG<float>* dst)
{
    if (!isGrey(code))
        return 0;
    return readBlockPlanes(code, buffer, stride, imageWidth, imageHeight, x, y, &dst, 1, false);
}

int readHostBlock_C3(int code, unsigned char* buffer, int stride, int imageWidth, int imageHeight, int x, int y,
                     IMG3<float>* block)
{
    if (!isPlainRgb(code) || !interleavedRowsCountable(*block))
        return 0;
    const zvp::Size part = partInside(block->roiWidth, block->roiHeight, imageWidth, imageHeight, x, y);
    readInterleavedAnyDepth(code, hostPixelAddress(code, buffer, stride, x, y), stride, block, part);
    return 1;
}

int readHostImage_C3(int code, unsigned char* buffer, int stride, int x, int y, IMG3<float>* dst)
{
    if (!isColour(code) || !interleavedRowsCountable(*dst))
        return 0;
    readInterleavedAnyDepth(code, hostPixelAddress(code, buffer, stride, x, y), stride, dst,
                            {dst->roiWidth, dst->roiHeight});
    return 1;
}

int readHostImage_P3(int code, unsigned char* pixel, int stride, GIMG<float>** planes)
{
    if (!isColour(code))
        return 0;
    const zvp::Size size = regionSize(*planes[0]);
    readPlanesAnyDepth(code, pixel, stride, planes, 3, true, [&](const GIMG<float>&) { return size; });
    return 1;
}

int readHostGrey(int code, unsigned char* pixel, int stride, GIMG<float>* dst)
{
    if (!isGrey(code))
        return 0;
    readPlanesAnyDepth(code, pixel, stride, &dst, 1, true, [](const GIMG<float>& p) { return regionSize(p); });
    return 1;
}

int readHostRegion_P3(int code, unsigned char* buffer, int stride, int /*imageWidth*/, int /*imageHeight*/, int x,
                      int y, int w, int h, GIMG<float>** planes)
{
    for (int c = 0; c < 3; ++c) {
        if (planes[c] && (planes[c]->width != w || planes[c]->height != h)) {
            GIMG<float>* old = planes[c];
            planes[c] = nullptr;
            delete old;
        }
        if (!planes[c])
            planes[c] = new GIMG<float>(w, h);
    }
    if (unsigned char* pixel = hostPixelAddress(code, buffer, stride, x, y))
        readHostImage_P3(code, pixel, stride, planes);
    return 3;
}
