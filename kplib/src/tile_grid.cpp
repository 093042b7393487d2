#include "kplib/src/tile_grid.h"

#include <climits>
#include <cstdint>

namespace kp {
namespace {

int ceilDiv(int a, int b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

int TileGrid::init(int tileWidth, int tileHeight, int ovX, int ovY, int sx, int sy, int totalWidth, int totalHeight)
{
    using Wide = std::int64_t;
    // Doubled in 64 bits: an overlap of 2^30 or more wrapped below the tile.
    if (ovX < 0 || ovY < 0 || tileWidth <= 2 * Wide{ovX} || tileHeight <= 2 * Wide{ovY} || totalWidth <= 0 ||
        totalHeight <= 0)
        return 0;
    // The walk's tile count and every block corner it reports must be ints:
    // a grid beyond them (tiny steps over huge sizes, a start near the ends
    // of the int range) is refused like the other unusable ones.
    {
        const Wide sX = tileWidth - 2 * Wide{ovX}, sY = tileHeight - 2 * Wide{ovY};
        const Wide c = (totalWidth + sX - 1) / sX, r = (totalHeight + sY - 1) / sY;
        const Wide firstX = Wide{sx} - ovX, firstY = Wide{sy} - ovY;
        // next() adds the start before it subtracts the overlap (>= 0), so
        // the last column's sum before the subtraction is the largest.
        const Wide lastX = (c - 1) * sX + sx, lastY = (r - 1) * sY + sy;
        if (c * r + 1 > INT_MAX || firstX < INT_MIN || firstY < INT_MIN || lastX > INT_MAX || lastY > INT_MAX)
            return 0;
    }
    overlapX = ovX;
    overlapY = ovY;
    startX = sx;
    startY = sy;
    stepX = tileWidth - 2 * ovX;
    stepY = tileHeight - 2 * ovY;
    cols = ceilDiv(totalWidth, stepX);
    rows = ceilDiv(totalHeight, stepY);
    lastWidth = totalWidth - stepX * (cols - 1);
    lastHeight = totalHeight - stepY * (rows - 1);
    col = row = 0;
    x = startX - overlapX;
    y = startY - overlapY;
    // A single column (row) is also the last one: its core is the remainder.
    width = cols == 1 ? lastWidth : stepX;
    height = rows == 1 ? lastHeight : stepY;
    tileNumber = 1;
    tileLimit = cols * rows + 1;
    return 1;
}

int TileGrid::next()
{
    if (col + 1 < cols) {
        ++col;
        width = col == cols - 1 ? lastWidth : stepX;
    } else {
        ++row;
        if (row >= rows)
            return 0;
        col = 0;
        width = cols == 1 ? lastWidth : stepX;
        height = row == rows - 1 ? lastHeight : stepY;
    }
    ++tileNumber;
    x = col * stepX + startX - overlapX;
    y = row * stepY + startY - overlapY;
    return 1;
}

}  // namespace kp
