#pragma once
// Joint bilateral filter of 8-bit maps guided by 8-bit colour planes.
//
// Every pixel of the inner rectangle (r pixels in from each edge) of each map
// becomes the weighted mean of its (2r + 1)^2 - 1 neighbours' map values, a
// neighbour's weight falling with its distance and with the summed absolute
// difference between its guide values and the pixel's own:
//
//   w_d(p) = round(rangeTable[min(255, sum_g |g(p + d) - g(p)|)] * k(d) / 128)
//   out(p) = round((255e * map(p) + sum_d w_d(p) * map(p + d)) / (255e + sum_d w_d(p)))
//
// with ties to even throughout. The pixel's own value enters with the tiny
// weight 255e, so a pixel without similar neighbours keeps its value. The
// outer frame of width r is read but never written.
//
// The sums are accumulated per pixel with the offsets in row-major order, so
// the result is the same on every run and for any number of threads.

// Filters mapCount maps in place. All maps share mapStep, all guides share
// guideStep (bytes); all are width x height. Returns 1 when the maps were
// filtered, 0 with nothing changed when radius is outside 1..3, the inner
// rectangle is smaller than 2 x 2, mapCount is outside 1..4, there is no guide,
// or a pointer is missing (sizes of any int, INT_MIN too). Throws
// zvcode::kImageAlloc, nothing changed, when its work buffers cannot be
// allocated, also when the inner rows of all maps together (its result
// image) exceed the int range.
int CBLFRGB(int width, int height, unsigned char** maps, int mapStep, int mapCount,
            unsigned char** guides, int guideStep, int guideCount,
            int radius, float rangeScale, float spatialScale, float selfWeight);

namespace zvenh {

// The filter's weight tables, exposed for inspection.
// rangeTable[v] = (int)(255 * exp(-3 * (v / rangeScale)^2)), double precision.
void bilateralRangeTable(float rangeScale, unsigned char table[256]);
// (int)(128 * expf(-(dx^2 + dy^2) / (2 * spatialScale^2))), single precision.
int bilateralSpatialFactor(int dx, int dy, float spatialScale);

} // namespace zvenh
