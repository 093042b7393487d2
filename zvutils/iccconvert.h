#pragma once
// Colour conversion of pixels in place from one ICC profile to another.
//
// A profile is the bytes of an ICC profile in memory. A side whose pointer is
// null or whose size is 0 or less stands for sRGB; when both pointers are null,
// or both sizes are 0 or less, there is nothing to do and the pixels are left
// alone. Transforms use relative colorimetric intent and share one transform
// object between all threads (it is built without a cache).
//
// Results: 1 converted (or nothing to do); 0 a profile cannot be opened (also
// one whose given size is below the 128-byte header or beyond the length its
// header declares) or the transform cannot be built (for instance a profile
// that is not RGB), with
// everything released and the pixels unchanged. A row buffer that cannot be
// allocated throws std::bad_alloc before any pixel is touched.

// The two profiles handed to the ICC step of the host preview export. The
// caller owns the bytes; they are only read during the call.
struct IccProfilePair {
    const unsigned char* src;
    int srcSize;
    const unsigned char* dst;
    int dstSize;
};

// 32-bit preview pixels, bytes B, G, R, A in memory, rows argbRowBytes apart.
// Colour bytes of every pixel in width x height are converted; alpha is never
// touched.
int iccConvertQImage(const unsigned char* src, int srcSize, const unsigned char* dst, int dstSize,
                     unsigned char* argb, int argbRowBytes, int width, int height);

// Interleaved host R, G, B pixels: 8-bit channels when eightBit, otherwise
// 16-bit channels in the host range 0..32768. 16-bit values are converted at
// twice their value (32768 taken as 32767) and come back halved, so results
// lie in 0..32767.
int iccConvert(const unsigned char* src, int srcSize, const unsigned char* dst, int dstSize,
               unsigned char* pixels, bool eightBit, int rowBytes, int width, int height);
