#pragma once
// Thick lines for the brush: a straight stroke drawn as a chain of filled
// discs, each disc a stack of clipped horizontal spans, written with one byte
// value into a caller's 8-bit raster (pixel (x, y) at buf + y * step + x).
//
// Disc of radius r >= 1: for row offsets i = -r..r the span cx-h..cx+h with
// h = trunc(sqrt(r*r - i*i) + 0.49) (so r = 1 is a plus sign, r = 2 rows
// 1-5-5-5-1). Radius 0 is a single pixel, a negative radius draws nothing.
// Every write is clipped to the raster; points may lie anywhere.

// Fills columns min(xa,xb)..max(xa,xb) of row y, clipped. 1 when a byte was
// written, 0 when the row is outside or the clipped span is empty.
int fillHSpan(unsigned char* buf, int step, int width, int height, int xa, int xb, int y, unsigned char value);

// One disc. 0 for r < 0; for r = 0, 1 when the pixel was inside and written;
// for r >= 1 always 1 (even when everything was clipped away).
int drawDisc(unsigned char* buf, int step, int width, int height, int cx, int cy, int r, unsigned char value);

// Stamps (x0, y0), then one disc per step of the major axis up to and
// including (x1, y1); the minor coordinate is trunc(t + 0.49999) of the line
// t = position * slope + intercept evaluated in single precision. Stamps
// whose disc cannot reach the raster are not visited, so far-away end points
// cost nothing, and the pixels of the stamps after the first are written
// once per row (the union of their spans), so a wide brush costs its area,
// not its area times its width. Returns 1.
int drawThickLine(unsigned char* buf, int step, int width, int height, int x0, int y0, int x1, int y1, int r,
                  unsigned char value);
