#pragma once
// Debug text images of the frame library: a plane written to a text file and
// read back.
//
// Format: a first line "%d %d\n" (width, height), then one line per row with
// the row's values in order, each followed by one blank. Floats are written
// "%e" (1.500000e+00), bytes "%d"; a three-channel image writes the three
// values of each pixel in turn, a complex plane the real then the imaginary
// part. Readers parse numbers separated by any white space.
//
// Results: 1 done, 0 when the file cannot be opened (a message on standard
// output, the record unchanged) or its header is not two sizes. A reader
// whose record differs in size from the header prints a warning and
// reallocates it (MemoryException when that fails). Values missing at the
// end of a short file are stored as 0; byte readers keep each value's low
// byte (300 -> 44).
#include <cstdint>

#include "kplib/src/planes.h"
#include "kplib/src/value_types.h"

namespace kp {

int readTxt_32f(const char* path, Plane<float>& plane);
int readTxt_8u(const char* path, Plane<std::uint8_t>& plane);
int readTxt_8u(const char* path, ImageC3<std::uint8_t>& image);

int writeTxt_32f(const char* path, const Plane<float>& plane);
int writeTxt_32fc(const char* path, const Plane<Complex32f>& plane);
int writeTxt_8u(const char* path, const Plane<std::uint8_t>& plane);
int writeTxt_8u(const char* path, const ImageC3<std::uint8_t>& image);
// count bytes on one line ("%d " each, then "\n"), no header.
int writeTxtValues_8u(const char* path, const std::uint8_t* bytes, int count);

}  // namespace kp
