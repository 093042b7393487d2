#pragma once
// Measurement of horizontal banding in a 16-bit plane: a brightness offset
// constant along each row that changes from row to row. The offset of a row is
// the median, over the row's trustworthy pixels, of a vertical median
// high-pass of the horizontally median-smoothed plane. Callers subtract the
// offsets themselves.
#include "zvutils/zvimg.h"

struct DebandParams {
    int hRadius;    // horizontal median window 2 hRadius + 1
    int vRadius;    // vertical median window 2 vRadius + 1
    int maxOffset;  // estimates beyond +-maxOffset become 0
    int reserved;
    int validMax;   // source pixels above this are not trusted
    int validMin;   // source pixels below this are not trusted
};

// One offset per row of src's region into offsets (region height entries);
// rows of 400 pixels or fewer, rows with too few trusted pixels and estimates
// beyond maxOffset give 0. Returns 0, or kBadDebandArgument with offsets
// untouched for a missing argument or a negative radius (a radius past the
// row or column length works as that length). Throws 102 / 103 from its
// work plane.
constexpr int kBadDebandArgument = 4;
int estBandingHor(const DebandParams* params, const IMG<short, 1>* src, int* offsets);

// The robust median of one row: hp (len values, overwritten: marked and
// sorted) with the pixels whose source value lies outside [validMin, validMax]
// left out. 0 for rows of 400 pixels or fewer and rows with too few trusted
// pixels (see the definition).
short lineMedian(const DebandParams* params, short* hp, const short* srcRow, int len);

// dst = the horizontal median (window 2 hRadius + 1) of src, row by row, over
// src's region.
void horLPF(const DebandParams* params, const IMG<short, 1>* src, IMG<short, 1>* dst);

// In place: every column minus its vertical median (window 2 vRadius + 1),
// saturated to 16 bits.
void vertMedHPF(const DebandParams* params, IMG<short, 1>* img);
