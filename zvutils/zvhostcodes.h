#pragma once
// Host image type codes.
//
// The host hands the engine interleaved pixel buffers named by a small type
// code:
//
//   code  layout                                   channels  bytes/channel  bytes/pixel
//     1   three 8-bit channels                         3           1             3
//     3   three 16-bit channels                        3           2             6
//     5   four 8-bit channels, colour in 2nd..4th      3           1             4
//     6   four 16-bit channels, colour in 2nd..4th     3           2             8
//     7   one 8-bit channel (grey)                     1           1             0
//     8   one 16-bit channel (grey)                    1           2             0
//   other unsupported                                  0           1             0
//
// Engine channel c is host channel c of codes 1 and 3 and host channel c + 1
// of codes 5 and 6; the first channel of a four-channel pixel is never
// touched. 16-bit host channels are UNSIGNED and hold 0..32768, 32768 being
// full intensity -- never read them as signed (32768 would become -32768).
//
// Engine floats are in the unit range: f = (v + 0.49) * s, s = 1/256 for
// 8-bit and 1/32768 for 16-bit channels; writing back rounds f / s to the
// nearest sample, so a read followed by a write returns the sample.
#include <cstdint>

// Largest 16-bit host sample (full intensity).
inline constexpr std::uint16_t kHost16Max = 32768;
// Offset, in samples, that the readers add before scaling to floats.
inline constexpr float kHostSampleOffset = 0.49f;

// Address of pixel (x, y): buffer + y * stride + x * pixel pitch in bytes
// (codes 7 and 8 step one sample per pixel); null for an unknown code.
unsigned char* hostPixelAddress(int code, unsigned char* buffer, int stride, int x, int y);
int hostChannelCount(int code);
int hostBytesPerChannel(int code);
// 0 for the grey codes 7 and 8 as for unknown codes (see the table above).
int hostBytesPerPixel(int code);

// How the channels of one host pixel lie in memory, for the transfer routines.
struct HostLayout {
    bool supported = false;
    int bytesPerChannel = 1;   // 1 or 2
    int pitch = 0;             // elements (samples) from one pixel to the next
    int firstChannel = 0;      // element index of engine channel 0 inside a pixel
    int channels = 0;          // engine channels: 3, or 1 for grey
};
HostLayout hostLayout(int code);

// 1/256 for 8-bit codes, 1/32768 for 16-bit codes.
inline float hostSampleScale(int code)
{
    const int b = hostBytesPerChannel(code);
    return b == 2 ? 1.0f / 32768.0f : 1.0f / 256.0f;
}

// v when v is a multiple of 16, else (v / 16) * 16 + 16 (division toward zero).
// Formed in 64 bits: past the last multiple of 16 in the int range
// (INT_MAX - 15) no rounded size exists, and INT_MAX, which still covers v,
// stands for it; whoever sizes a buffer from it refuses a size that large.
inline int roundUp16(int v)
{
    const std::int64_t w = v;
    const std::int64_t rounded = w % 16 == 0 ? w : (w / 16) * 16 + 16;
    return rounded > INT32_MAX ? INT32_MAX : static_cast<int>(rounded);
}
// The same with 2 in place of 16: INT_MAX (odd) stands for the even size
// past the int range.
inline int roundUpEven(int v)
{
    const std::int64_t w = v;
    const std::int64_t rounded = w % 2 == 0 ? w : (w / 2) * 2 + 2;
    return rounded > INT32_MAX ? INT32_MAX : static_cast<int>(rounded);
}

// Creates min(n, 8) three-channel float images of width x height, releases
// them and returns 1 when every one could be created. An allocation failure
// throws 102 (the container's code) rather than returning 0.
int canAllocateImages(int width, int height, int n);
