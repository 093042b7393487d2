/*
 * Maps numeric host pixel codes to a channel layout, from which pixel addresses and channel counts
 * follow. The byte counts come from separate case lists, so a new code must be added there too.
 */
#include "zvutils/zvhostcodes.h"

#include <algorithm>
#include <cstddef>
#include <memory>

#include "zvutils/zvimg.h"

HostLayout hostLayout(int code)
{
    HostLayout l;
    switch (code) {
    case 1: l = {true, 1, 3, 0, 3}; break;
    case 3: l = {true, 2, 3, 0, 3}; break;
    case 5: l = {true, 1, 4, 1, 3}; break;
    case 6: l = {true, 2, 4, 1, 3}; break;
    case 7: l = {true, 1, 1, 0, 1}; break;
    case 8: l = {true, 2, 1, 0, 1}; break;
    default: break;
    }
    return l;
}

// For code 6, x = 10 adds 10 * 4 * 2 = 80 bytes to the row start.
unsigned char* hostPixelAddress(int code, unsigned char* buffer, int stride, int x, int y)
{
    const HostLayout l = hostLayout(code);
    if (!l.supported)
        return nullptr;
    return buffer + static_cast<std::ptrdiff_t>(y) * stride +
           static_cast<std::ptrdiff_t>(x) * l.pitch * l.bytesPerChannel;
}

int hostChannelCount(int code)
{
    return hostLayout(code).channels;
}

int hostBytesPerChannel(int code)
{
    return (code == 3 || code == 6 || code == 8) ? 2 : 1;
}

int hostBytesPerPixel(int code)
{
    switch (code) {
    case 1: return 3;
    case 3: return 6;
    case 5: return 4;
    case 6: return 8;
    default: return 0;
    }
}

// Holds up to 8 images at once until it returns; a failed allocation leaves as an exception, not
// as 0.
int canAllocateImages(int width, int height, int n)
{
    const int count = std::min(n, 8);
    std::unique_ptr<IMG3<float>> images[8];
    for (int i = 0; i < count; ++i)
        images[i] = std::make_unique<IMG3<float>>(width, height);
    return 1;
}
