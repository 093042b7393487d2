#pragma once
// Reading the stand-in host's input files into host-style buffers (rows of a
// chosen length) and writing its results.
#include <QImage>
#include <QString>

#include <cstdint>
#include <vector>

// A host buffer: height rows of rowBytes bytes.
struct HostBuffer {
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    std::vector<unsigned char> bytes;
    unsigned char* row(int y) { return bytes.data() + static_cast<std::size_t>(y) * rowBytes; }
    const unsigned char* row(int y) const { return bytes.data() + static_cast<std::size_t>(y) * rowBytes; }
};

// The image as 32-bit ARGB words, rows padded by rowPadding bytes. False with
// error set when the file cannot be read or there is no memory to hold it.
bool loadArgb(const QString& path, int rowPadding, HostBuffer& out, QString& error);
// The trimap as bytes: 0 CUT, 255 KEEP, every other grey COMPUTE (127). False
// as above, and when its size is not width x height.
bool loadTrimap(const QString& path, int width, int height, int rowPadding, HostBuffer& out, QString& error);
// An all-COMPUTE trimap of the given size. Throws std::bad_alloc.
HostBuffer computeEverywhere(int width, int height, int rowPadding);

bool writeMaskPng(const HostBuffer& mask, const QString& path, QString& error);
// The image's colours with the mask as alpha.
bool writeCutoutPng(const HostBuffer& argb, const HostBuffer& mask, const QString& path, QString& error);
