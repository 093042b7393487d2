/*
 * Translates a tool code into its trimap byte and passes the segment to drawThickLine, which
 * paints directly into the caller's region.
 */
#include "kpdll/src/drawline_export.h"

#include "zvutils/zvline.h"

namespace {

inline unsigned char paintedByte(unsigned char code)
{
    return code == 1 ? 255 : (code == 0 ? 0 : 127);
}

}  // namespace

ZV_EXPORT int zvDrawLine8u(unsigned char* region, int step, int width, int height, int x0, int y0, int x1, int y1,
                           int halfWidth, unsigned char code)
{
    drawThickLine(region, step, width, height, x0, y0, x1, y1, halfWidth, paintedByte(code));
    return 1;
}
