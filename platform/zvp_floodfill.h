#pragma once
// Flood fill of an 8-bit single-channel raster: the connected component of
// pixels equal to the seed's value is set to a new value.
//
// The fill walks horizontal runs with an explicit stack (no recursion), so its
// memory stays proportional to the number of runs it meets and its time to the
// area it fills plus the neighbouring rows it scans.

namespace zvp {

struct FillBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

enum class Connectivity { Four, Eight };

enum class FillStatus {
    Done,          // filled, or nothing to fill (seed value already equals the new value)
    SeedOutside,   // seed not inside 0 <= x < width, 0 <= y < height; nothing written
    NoMemory,      // its work memory (system allocator) could not be had; the raster may be partly filled
};

// Fills from (seedX, seedY) every pixel connected to it (4- or 8-connected)
// whose value equals the seed's, writing newValue. On Done, box holds the
// bounding rectangle of the filled pixels (all zero when nothing was filled);
// otherwise box is all zero.
FillStatus floodFill8u(unsigned char* pixels, int step, int width, int height,
                       int seedX, int seedY, unsigned char newValue,
                       Connectivity connectivity, FillBox& box);

}  // namespace zvp
