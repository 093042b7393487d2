#pragma once
// Debug dumps of images as text files, and a debug log line.
//
// File format: a header line "W H C" (width, height, channel count), then one
// line per image row holding the row's values pixel by pixel and channel by
// channel, each followed by one blank. Floats are written "%e", integers "%d";
// readers accept any white space between values.
//
// Every routine takes the path first and returns 1 on success, 0 on failure
// (with a message on standard output). Images are addressed through their
// region of interest. A reader that fails -- unopenable file, header that
// does not match, or a file that ends early or holds something that is not a
// number -- leaves the image as it was.
#include "zvutils/zvimg.h"

int writeTxt_32f(const char* path, GIMG<float>* img);
int writeTxt_32f_C3(const char* path, IMG3<float>* img);          // values clamped to -1000..1000
int writeTxt_8u(const char* path, GIMG<unsigned char>* img);
int writeTxt_8u_C3(const char* path, IMG3<unsigned char>* img);
int writeTxt_16s(const char* path, GIMG<short>* img);
int writeTxtRaw_32f(const char* path, float* pixels, int step, int width, int height);
int writeTxtRaw_16s(const char* path, short* pixels, int step, int width, int height);
// Header: plane 0's region size and n; per pixel the n planes' values in
// plane order, clamped to -1000..1000. Every plane must cover plane 0's region.
int writeTxtPlanes_32f(const char* path, GIMG<float>** planes, int n);

// Checking readers: the header's width and height must equal the region's
// and its channel count must match.
int readTxt_32f_C3(const char* path, IMG3<float>* img);
int readTxt_8u_C3(const char* path, IMG3<unsigned char>* img);    // keeps each value's low byte
int readTxt_8u_C1(const char* path, GIMG<unsigned char>* img);    // keeps each value's low byte
int readTxt_16s(const char* path, GIMG<short>* img);              // clamps to -32768..32767
// Channel k (counted from 1; 0 also means the first) of a file with at least k channels.
int readTxtChannel_32f(const char* path, GIMG<float>* img, int channel);
// Channel k clamped to -1..1, times 32767, truncated toward zero.
int readTxt_32f16s(const char* path, GIMG<short>* img, int channel);
// No size check: zeroes the region, then fills its top-left corner with the
// overlap of the file and the region.
int readTxtFit_32f(const char* path, GIMG<float>* img);

// Appends text and a newline to the debug log; 0 when it cannot be opened.
int appendDebugLog(const char* text);
