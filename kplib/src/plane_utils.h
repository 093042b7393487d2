#pragma once
// Whole-record operations on the plane records (planes.h): copies and type
// conversions that first give the destination the source's size, fills,
// masked maximum / minimum and sorted insertion, weighted blending, and the
// border strips of a plane.
//
// Copy and convert family: when the destination's size differs from the
// source's, it is released and allocated at the source size (a failure
// throws MemoryException and leaves it empty); otherwise its buffer is
// reused. A copy onto itself is allowed. Float-to-integer conversions round
// to nearest with halves to even and saturate.
//
// Compare masks are 8-bit planes: 255 where the comparison holds, 0 elsewhere;
// masked copies copy wherever the mask is not 0. Masks and scratch planes
// must be at least the region's size; offsets and border counts must keep
// every access inside the records (border counts that do not leave an inner
// pixel are ignored; a block or rectangle read at an offset that reaches
// outside its source is not copied, and nothing is written).
#include <cstdint>

#include "kplib/src/planes.h"
#include "kplib/src/value_types.h"

namespace kp {

// --- copy and convert family: (source, destination) ------------------------
void copyPlane_8u(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst);
void copyPlane_16s(const Plane<short>& src, Plane<short>& dst);
void copyPlane_32f(const Plane<float>& src, Plane<float>& dst);
void convertPlane_8u32f(const Plane<std::uint8_t>& src, Plane<float>& dst);
void convertPlane_16s32f(const Plane<short>& src, Plane<float>& dst);
void convertPlane_8u16u(const Plane<std::uint8_t>& src, Plane<unsigned short>& dst);
void convertPlane_16s8u(const Plane<short>& src, Plane<std::uint8_t>& dst);
void convertPlane_32f8u(const Plane<float>& src, Plane<std::uint8_t>& dst);
void convertPlane_32f16s(const Plane<float>& src, Plane<short>& dst);

void copyPlaneSet3_8u(const PlaneSet3<std::uint8_t>& src, PlaneSet3<std::uint8_t>& dst);
void copyPlaneSet3_16s(const PlaneSet3<short>& src, PlaneSet3<short>& dst);
void copyPlaneSet3_32f(const PlaneSet3<float>& src, PlaneSet3<float>& dst);
void convertPlaneSet3_16s32f(const PlaneSet3<short>& src, PlaneSet3<float>& dst);
void convertPlaneSet3_16u32f(const PlaneSet3<unsigned short>& src, PlaneSet3<float>& dst);
void convertPlaneSet3_32f16s(const PlaneSet3<float>& src, PlaneSet3<short>& dst);
void convertPlaneSet3_32f16u(const PlaneSet3<float>& src, PlaneSet3<unsigned short>& dst);

void copyImageC3_8u(const ImageC3<std::uint8_t>& src, ImageC3<std::uint8_t>& dst);
void convertImageC3_16s32f(const ImageC3<short>& src, ImageC3<float>& dst);
void convertImageC3_16u32f(const ImageC3<unsigned short>& src, ImageC3<float>& dst);
void convertImageC3_32f16s(const ImageC3<float>& src, ImageC3<short>& dst);
void convertImageC3_32f16u(const ImageC3<float>& src, ImageC3<unsigned short>& dst);

// Interleaves the set: sample c of pixel (x, y) = plane[c] at (x, y).
void copyPlaneSet3ToC3_16s(const PlaneSet3<short>& src, ImageC3<short>& dst);
// dst = a copy of plane `index` (0..2) of the set.
void copyPlaneFromSet_8u(const PlaneSet3<std::uint8_t>& set, unsigned index, Plane<std::uint8_t>& dst);

// --- fills: (value, record) --------------------------------------------------
void setPlane_8u(std::uint8_t value, Plane<std::uint8_t>& plane);
void setPlane_16s(short value, Plane<short>& plane);
void setPlane_32f(float value, Plane<float>& plane);
void setPlaneSet3_16s(short value, PlaneSet3<short>& set);
void setPlaneSet3_32f(float value, PlaneSet3<float>& set);
// Plane k = values[k].
void setPlaneSet3_8u(const std::uint8_t values[3], PlaneSet3<std::uint8_t>& set);

// Gives the float plane that size (contents undefined); keeps it when the
// size already matches.
void reallocPlane_32f(Plane<float>& plane, int width, int height);

// Copies rect (inside src) to the top-left corner of dst (at least rect's size).
void extractRect_16s_C1(const Plane<short>& src, const Rect& rect, Plane<short>& dst);

// Over src's size: mask = (src > dst) (min: src < dst); dst = src where set.
void maxInto_8u_C1(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, Plane<std::uint8_t>& mask);
void minInto_8u_C1(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, Plane<std::uint8_t>& mask);

// Over dst's size, src read from (x, y): mask = src > dst (less: src < dst),
// dst = src where set, so dst becomes the per-pixel maximum (minimum).
void copyWhereGreater_8u_C1(const Plane<std::uint8_t>& src, int x, int y, Plane<std::uint8_t>& dst,
                            Plane<std::uint8_t>& mask);
void copyWhereLess_8u_C1(const Plane<std::uint8_t>& src, int x, int y, Plane<std::uint8_t>& dst,
                         Plane<std::uint8_t>& mask);
void copyWhereGreater_16s_C1(const Plane<short>& src, int x, int y, Plane<short>& dst, Plane<std::uint8_t>& mask);
void copyWhereLess_16s_C1(const Plane<short>& src, int x, int y, Plane<short>& dst, Plane<std::uint8_t>& mask);
// Three planes: the luma planes (plane 0) decide, all three planes follow.
void copyWhereGreater_8u_P3(const PlaneSet3<std::uint8_t>& src, int x, int y, PlaneSet3<std::uint8_t>& dst,
                            Plane<std::uint8_t>& mask);
void copyWhereLess_8u_P3(const PlaneSet3<std::uint8_t>& src, int x, int y, PlaneSet3<std::uint8_t>& dst,
                         Plane<std::uint8_t>& mask);

// stack[0..count-1] hold per pixel the count smallest values seen so far,
// ascending; inserts `fresh` at its sorted place (behind equal values) and
// drops the largest. The stack planes have fresh's size.
void insertSorted_8u(const Plane<std::uint8_t>& fresh, Plane<std::uint8_t>* stack, int count,
                     Plane<std::uint8_t>& mask);
void insertSorted_16s(const Plane<short>& fresh, Plane<short>* stack, int count, Plane<std::uint8_t>& mask);

// Per plane over a's size: b = (a * wA + b * wB) * (float)(1 / 255), rounded
// to nearest (halves to even) and saturated. The weights normally sum to 255.
// The float scratch plane is kept for callers' sake and is not needed.
void blendWeighted_8u_P3(const PlaneSet3<std::uint8_t>& a, const Plane<std::uint8_t>& wA,
                         PlaneSet3<std::uint8_t>& b, const Plane<std::uint8_t>& wB, Plane<float>& scratch);

// Border rows and columns become copies of the nearest inner pixel: rows
// 0..top-1 copy row top, the last `bottom` rows copy the row above them, then
// in every row the first `left` and last `right` columns copy their inner
// neighbour column, so corner blocks hold the nearest inner corner pixel.
void replicatePlaneBorder_8u_C1(Plane<std::uint8_t>& plane, int top, int bottom, int left, int right);
void replicatePlaneBorder_16s_C1(Plane<short>& plane, int top, int bottom, int left, int right);
void replicatePlaneBorder_16u_C1(Plane<unsigned short>& plane, int top, int bottom, int left, int right);
void replicatePlaneBorder_8u_P3(PlaneSet3<std::uint8_t>& set, int top, int bottom, int left, int right);
void replicatePlaneBorder_16s_P3(PlaneSet3<short>& set, int top, int bottom, int left, int right);
void replicatePlaneBorder_32f_P3(PlaneSet3<float>& set, int top, int bottom, int left, int right);
// The same result on one float plane; note the argument order.
void replicatePlaneBorder_32f_C1(Plane<float>& plane, int left, int right, int top, int bottom);

// Copies from src into dst (at least src's size), at the same positions, the
// top and bottom `top` rows and the left and right `side` columns of src;
// the inside of dst is untouched.
void copyPlaneBorder_8u_C1(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, int side, int top);
void copyPlaneBorder_16s_C1(const Plane<short>& src, Plane<short>& dst, int side, int top);
void copyPlaneBorder_32f_C1(const Plane<float>& src, Plane<float>& dst, int side, int top);

// Generic forms the named routines above are built from; later code with
// other sample types uses them directly.
template <class T>
void replicateBorder(T* data, int step, int width, int height, int top, int bottom, int left, int right);

}  // namespace kp
