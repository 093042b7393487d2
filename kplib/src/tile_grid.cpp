#include "kplib/src/tile_grid.h"

namespace kp {
namespace {

int ceilDiv(int a, int b) { return a / b + (a % b != 0 ? 1 : 0); }

}  // namespace

int TileGrid::init(int tileWidth, int tileHeight, int ovX, int ovY, int sx, int sy, int totalWidth, int totalHeight)
{
    if (ovX < 0 || ovY < 0 || tileWidth <= 2 * ovX || tileHeight <= 2 * ovY || totalWidth <= 0 || totalHeight <= 0)
        return 0;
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
