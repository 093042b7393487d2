#include "kpdll/src/floodfill_export.h"

#include <cstddef>

#include "platform/zvp_floodfill.h"
#include "zvutils/zvimg.h"

namespace {

enum TrimapClass : unsigned char { kCut = 0, kKeep = 1, kCompute = 2 };

inline unsigned char classify(unsigned char v, unsigned char keepThr, unsigned char cutThr)
{
    return v <= cutThr ? kCut : (v >= keepThr ? kKeep : kCompute);
}

inline bool seedAlreadyInClass(unsigned char s, unsigned char code, unsigned char keepThr, unsigned char cutThr)
{
    return (code == kCut && s <= cutThr) || (code == kKeep && s >= keepThr) ||
           (code == kCompute && s > cutThr && s < keepThr);
}

inline unsigned char* regionRow(unsigned char* region, int step, int y)
{
    return region + static_cast<std::ptrdiff_t>(y) * step;
}

// Writes the painted byte of `code` into every pixel of the box whose class
// map entry is `code` but whose byte is not yet of that class: exactly the
// filled pixels, so marked pixels that already had the class keep their value.
void repaintFilled(unsigned char* region, int step, const GIMG<unsigned char>& classes, const zvp::FillBox& box,
                   unsigned char code, unsigned char keepThr, unsigned char cutThr)
{
    for (int y = box.y; y < box.y + box.height; ++y) {
        unsigned char* row = regionRow(region, step, y);
        const unsigned char* cls = classes.roiRow(y);
        for (int x = box.x; x < box.x + box.width; ++x) {
            if (cls[x] != code) continue;
            const unsigned char v = row[x];
            if (code == kCut && v > cutThr) row[x] = 0;
            else if (code == kKeep && v < keepThr) row[x] = 255;
            else if (code == kCompute && (v <= cutThr || v >= keepThr)) row[x] = 127;
        }
    }
}

}  // namespace

ZV_EXPORT int zvFloodFillAlpha(unsigned char* region, int step, int width, int height, int seedX, int seedY,
                               unsigned char keepThr, unsigned char cutThr, unsigned char code, int connectivity,
                               int* changedBox)
{
    if (!changedBox) return -1;
    changedBox[0] = changedBox[1] = changedBox[2] = changedBox[3] = 0;
    if (!region) return -1;
    if (seedX < 0 || seedY < 0 || seedX >= width || seedY >= height) return -3;

    const unsigned char seed = regionRow(region, step, seedY)[seedX];
    if (seedAlreadyInClass(seed, code, keepThr, cutThr)) return 1;

    GIMG<unsigned char> classes(width, height);
    for (int y = 0; y < height; ++y) {
        const unsigned char* src = regionRow(region, step, y);
        unsigned char* dst = classes.roiRow(y);
        for (int x = 0; x < width; ++x) dst[x] = classify(src[x], keepThr, cutThr);
    }

    // With the seed's class differing from the code, the fill marks exactly the
    // seed's connected component of equal class with the code.
    zvp::FillBox box;
    const auto status = zvp::floodFill8u(classes.roi, classes.step, width, height, seedX, seedY, code,
                                         connectivity == 0 ? zvp::Connectivity::Four : zvp::Connectivity::Eight,
                                         box);
    if (status != zvp::FillStatus::Done) return -1;

    changedBox[0] = box.x;
    changedBox[1] = box.y;
    changedBox[2] = box.width;
    changedBox[3] = box.height;
    repaintFilled(region, step, classes, box, code, keepThr, cutThr);
    return 1;
}
