#pragma once
// Where an interleaved host image meets a set of 16-bit planes, and row access
// to host buffers; shared by the YUV conversions and the channel moves.
#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "zvutils/zvimg.h"

// The part of a width x height host image that is moved: min(width, plane
// region width) x min(height, plane region height) pixels, starting at the
// host's first pixel and at (left, top) of the plane's region.
struct HostRegion {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
};

// Centred in the plane's region: left = (region width - width) / 2, likewise top.
inline HostRegion centredHostRegion(const GIMG<short>* plane, int width, int height)
{
    HostRegion r;
    r.width = std::max(0, std::min(width, plane->roiWidth));
    r.height = std::max(0, std::min(height, plane->roiHeight));
    r.left = (plane->roiWidth - r.width) / 2;
    r.top = (plane->roiHeight - r.height) / 2;
    return r;
}

// At the plane region's top-left corner.
inline HostRegion topLeftHostRegion(const GIMG<short>* plane, int width, int height)
{
    HostRegion r = centredHostRegion(plane, width, height);
    r.left = r.top = 0;
    return r;
}

// Pixel x of an interleaved host RGB row (three samples a pixel). The offset
// is formed in 64 bits: 3 * x leaves the int range past INT_MAX / 3 pixels.
template <class T>
T* rgbPixel(T* row, int x)
{
    return row + 3 * static_cast<std::ptrdiff_t>(x);
}

template <class T>
T* hostRow(T* base, int step, int y)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}

// Calls move(host row y, plane row top + y) for every row of the region, rows
// in parallel (static schedule) when the region is large. move must not throw.
template <class HostT, class MoveFn>
void forEachHostRow(const HostRegion& r, HostT* host, int step, MoveFn&& move)
{
#pragma omp parallel for schedule(static) if (static_cast<long long>(r.width) * r.height >= (1 << 15))
    for (int y = 0; y < r.height; ++y)
        move(hostRow(host, step, y), r.top + y);
}
