#pragma once
// Border filling for images whose interior a filter has produced.
//
// Replication: the outer rows and columns of a region repeat the nearest inner
// row or column. Rows are done first, then the columns over every row, so each
// corner takes the value of the inner corner pixel; the inner part is never
// changed. Meant for left + right < width and top + bottom < height; a width
// that reaches across the whole region is cut to leave one source row or
// column, so nothing outside the region is ever read or written.
//
// Strip copies: the frame of one image is copied into the same place of
// another. They work within the region of interest (`roi`, `roiWidth`,
// `roiHeight`) of both images -- the smaller of the two when they differ -- so
// a shifted region never reaches past its buffer; strips wider than the region
// are cut to it.
//
// A width of 0 or less leaves that side alone everywhere.
//
// NOTE the argument orders: the container routines take (left, top, right,
// bottom), the raw routines (top, bottom, left, right).
#include <cstdint>

#include "platform/zvp_arith.h"
#include "zvutils/zvimg.h"

// --- replication inside a container's region -------------------------------
void replicateBorder_8u(GIMG<unsigned char>* image, int left, int top, int right, int bottom);
void replicateBorder_16s(GIMG<short>* image, int left, int top, int right, int bottom);
void replicateBorder_16u(GIMG<unsigned short>* image, int left, int top, int right, int bottom);
void replicateBorder_32f(GIMG<float>* image, int left, int top, int right, int bottom);
// Whole three-float pixels are repeated.
void replicateBorder_32f_C3(IMG3<float>* image, int left, int top, int right, int bottom);

// --- replication in a raw buffer (first element, row step in bytes, size) --
void replicateBorderRaw_8u(unsigned char* data, int step, zvp::Size size, int top, int bottom, int left, int right);
// Whole three-byte pixels are repeated.
void replicateBorderRaw_8u_C3(unsigned char* data, int step, zvp::Size size, int top, int bottom, int left,
                              int right);
void replicateBorderRaw_32f(float* data, int step, zvp::Size size, int top, int bottom, int left, int right);

// --- strip copies -----------------------------------------------------------
// Each strip only when its width is greater than 0: top rows, bottom rows,
// left columns, right columns.
void copyBorderStrips_32f(const GIMG<float>* src, GIMG<float>* dst, int top, int bottom, int left, int right);
// The top and bottom y rows and the left and right x columns.
void copyBorderStrips_8u(const GIMG<unsigned char>* src, GIMG<unsigned char>* dst, int x, int y);
void copyBorderStrips_16s(const GIMG<short>* src, GIMG<short>* dst, int x, int y);
void copyBorderStrips_16u(const GIMG<unsigned short>* src, GIMG<unsigned short>* dst, int x, int y);
// As copyBorderStrips_16s on raw buffers of the given size.
void copyBorderStripsRaw_16s(const short* src, int srcStep, short* dst, int dstStep, zvp::Size size, int x, int y);

// Sets the top and bottom y rows and the left and right x columns of the
// image's region to value.
void setBorderStrips_8u(GIMG<unsigned char>* image, unsigned char value, int x, int y);

// dst's region receives the top-left part of src's region that fits; where dst
// is wider its extra columns repeat its last copied column, where it is taller
// its extra rows repeat its last copied row (the corner takes src's last
// pixel). Returns 1.
int extendReplicate_32f(const GIMG<float>* src, GIMG<float>* dst);
