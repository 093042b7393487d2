#pragma once
// The host's image record: an interleaved pixel buffer named by a type code
// (zvutils/zvhostcodes.h). The engine never owns the pixels.
struct HostImage {
    int type;               // host type code
    unsigned char* pixels;  // first byte of row 0
    int rowBytes;
    int width;
    int height;
};
