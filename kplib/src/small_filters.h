#pragma once
// Small fixed filters of frame planes: the 3x3 and 5x5 Gaussians, rectangular
// maximum and minimum with two compositions, and per-plane Gaussian smoothing
// of three-plane sets with a sigma for each plane and direction.
//
// Like the medians, each filter writes the interior inset by the half-size of
// its window; sizes are not checked (destinations, temp and work planes at
// least the source's size, planes larger than the window). Allocation
// failures throw MemoryException before anything is written.
#include <cstdint>

#include "kplib/src/planes.h"

namespace kp {

// --- fixed Gaussians: (1 2 1)^T (1 2 1) / 16 and the 5x5 / 571 kernel; rounded to
// nearest with halves to even, saturated; destination border not written; return 1.
int gaussLuma3x3_8u(const PlaneSet3<std::uint8_t>& set, Plane<std::uint8_t>& dst);  // plane 0 of the set
int gaussLuma5x5_8u(const PlaneSet3<std::uint8_t>& set, Plane<std::uint8_t>& dst);  // plane 0 of the set
int gauss3x3_8u(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst);
int gauss3x3_16s(const Plane<short>& src, Plane<short>& dst);
int gauss5x5_8u_P3(const PlaneSet3<std::uint8_t>& src, PlaneSet3<std::uint8_t>& dst);

// The fixed Gaussian of side n (3 or 5) from the inset (n / 2) of a w x h
// raster into the same inset of another (8-bit and 16-bit samples); another
// side does nothing.
template <class T>
void fixedGaussInset(const T* src, int srcStep, T* dst, int dstStep, int w, int h, int n);

// --- rectangular rank filters over (2 rx + 1) x (2 ry + 1) windows -----------------
// Border strips (rx columns, ry rows) copied, interior maximum / minimum. A
// negative radius, or radii that leave no interior, filter nothing.
void maxFilter_8u_C1(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, int rx, int ry);
void minFilter_8u_C1(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, int rx, int ry);
// Closing: the maximum of the plane's interior into temp at (rx, ry), then the
// minimum read from temp written back to the plane from (ox, oy) (the caller
// keeps ox <= 2 rx and oy <= 2 ry). temp's border ring comes from the plane.
void closeFilter_8u_C1(Plane<std::uint8_t>& plane, Plane<std::uint8_t>& temp, int rx, int ry, int ox, int oy);
// Each interior pixel becomes its window's maximum when it lies above the
// window's mid-range (lo + hi) / 2 (halves to even), else the minimum. lo and
// hi receive the window minimum and maximum at (0, 0), mask 255 where the
// minimum was taken and 0 where the maximum was.
int toggleFilter_8u_C1(Plane<std::uint8_t>& plane, int rx, int ry, Plane<std::uint8_t>& lo, Plane<std::uint8_t>& hi,
                       Plane<std::uint8_t>& mask);

// --- set smoothing: plane k gets the 9-tap integer Gaussian of sigmasY[k]
// vertically and sigmasX[k] horizontally; a pass whose sigma is <= 0.4 is a copy.
// The top and bottom four rows of a vertically smoothed plane are smoothed
// horizontally only; the outer four columns keep their values.
// Returns 0 (nothing done) when all six sigmas are <= 0.4, else 1.
int gaussSmoothSet_16s(PlaneSet3<short>& set, const float sigmasX[3], const float sigmasY[3], Plane<short>& work);
int gaussSmoothSet_16s(PlaneSet3<short>& set, const float sigmasX[3], const float sigmasY[3]);
// Always 1 (with every sigma <= 0.4 the planes go through work unchanged).
int gaussSmoothSet_8u(PlaneSet3<std::uint8_t>& set, const float sigmasX[3], const float sigmasY[3],
                      Plane<std::uint8_t>& work);

}  // namespace kp
