/*
 * Converts between image files and host buffers whose rows can carry extra bytes at the end.
 * Loading goes through one reader that fixes the pixel format, then copies row by row into
 * zero-filled storage; the trimap is also reduced to three values. Writing does the reverse,
 * building a QImage from the pixel part of each row. Failures come back as false with a message in
 * error, except in computeEverywhere, which lets std::bad_alloc reach its caller.
 */
#include "hostimages.h"

#include <QImageReader>

#include <cstring>
#include <new>

namespace {

// The file as an image of `format`. A conversion that cannot get its memory
// gives a null image, which would pass for an empty picture: it is an error.
bool readImage(const QString& path, QImage::Format format, QImage& image, QString& error)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so the width and height used from here on are
    // those of the upright picture. An image and trimap with different orientation tags are
    // compared after turning.
    reader.setAutoTransform(true);
    if (!reader.read(&image)) {
        error = QStringLiteral("cannot read %1: %2").arg(path, reader.errorString());
        return false;
    }
    image = image.convertToFormat(format);
    if (image.isNull()) {
        error = QStringLiteral("not enough memory to read %1").arg(path);
        return false;
    }
    return true;
}

} // namespace

bool loadArgb(const QString& path, int rowPadding, HostBuffer& out, QString& error)
{
    QImage image;
    if (!readImage(path, QImage::Format_ARGB32, image, error))
        return false;
    try {
        out.width = image.width();
        out.height = image.height();
        // Four bytes per pixel plus the padding: a width of 5 with padding 3 gives 23 bytes, so
        // rows need not start on a word boundary.
        out.rowBytes = 4 * out.width + rowPadding;
        out.bytes.assign(static_cast<std::size_t>(out.rowBytes) * out.height, 0);
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("not enough memory to read %1").arg(path);
        return false;
    }
    // Rows are copied one at a time because QImage and the host buffer have different strides.
    // Only the pixel bytes are copied, so the padding keeps the zeros from assign.
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.row(y), image.constScanLine(y), 4 * static_cast<std::size_t>(out.width));
    return true;
}

bool loadTrimap(const QString& path, int width, int height, int rowPadding, HostBuffer& out, QString& error)
{
    QImage image;
    if (!readImage(path, QImage::Format_Grayscale8, image, error))
        return false;
    // Compared before the buffer is made. The rows below are read using the caller's width and
    // height, so a smaller trimap would be read past its end.
    if (image.width() != width || image.height() != height) {
        error = QStringLiteral("size mismatch: %1 is %2 x %3, the image is %4 x %5")
                    .arg(path)
                    .arg(image.width())
                    .arg(image.height())
                    .arg(width)
                    .arg(height);
        return false;
    }
    try {
        out = computeEverywhere(width, height, rowPadding);
    } catch (const std::bad_alloc&) {
        error = QStringLiteral("not enough memory to read %1").arg(path);
        return false;
    }
    for (int y = 0; y < height; ++y) {
        const unsigned char* in = image.constScanLine(y);
        unsigned char* row = out.row(y);
        // Only the exact end values count as marks: 0 stays 0, 255 stays 255, and a near miss such
        // as 1 or 254 becomes 127.
        for (int x = 0; x < width; ++x)
            row[x] = in[x] == 0 ? 0 : in[x] == 255 ? 255 : 127;
    }
    return true;
}

HostBuffer computeEverywhere(int width, int height, int rowPadding)
{
    HostBuffer out;
    out.width = width;
    out.height = height;
    out.rowBytes = width + rowPadding;
    out.bytes.assign(static_cast<std::size_t>(out.rowBytes) * height, 0);
    // Fills width bytes, not rowBytes, so the padding stays 0 and only real pixels are marked 127.
    for (int y = 0; y < height; ++y)
        std::memset(out.row(y), 127, width);
    return out;
}

bool writeMaskPng(const HostBuffer& mask, const QString& path, QString& error)
{
    QImage image(mask.width, mask.height, QImage::Format_Grayscale8);
    if (image.isNull()) {
        error = QStringLiteral("not enough memory to write %1").arg(path);
        return false;
    }
    // QImage aligns its lines to 4 bytes while the mask uses width plus padding: 5 pixels without
    // padding take 8 bytes here but 5 there, so one block copy would skew the picture.
    for (int y = 0; y < mask.height; ++y)
        std::memcpy(image.scanLine(y), mask.row(y), mask.width);
    if (!image.save(path, "PNG")) {
        error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}

bool writeCutoutPng(const HostBuffer& argb, const HostBuffer& mask, const QString& path, QString& error)
{
    QImage image(argb.width, argb.height, QImage::Format_ARGB32);
    if (image.isNull()) {
        error = QStringLiteral("not enough memory to write %1").arg(path);
        return false;
    }
    for (int y = 0; y < argb.height; ++y) {
        // Host rows may be padded to any length, so a pixel need not lie on a
        // 4-byte boundary: it is copied out, never read in place as a word.
        const unsigned char* in = argb.row(y);
        unsigned char* out = image.scanLine(y);
        const unsigned char* alpha = mask.row(y);
        for (int x = 0; x < argb.width; ++x) {
            std::uint32_t pixel;
            std::memcpy(&pixel, in + 4 * static_cast<std::size_t>(x), sizeof pixel);
            // Replaces the top byte and keeps the colours: 0x80102030 with mask value 255 becomes
            // 0xFF102030. The photo's own alpha is dropped, not multiplied in.
            pixel = (pixel & 0x00FFFFFFu) | (static_cast<std::uint32_t>(alpha[x]) << 24);
            std::memcpy(out + 4 * static_cast<std::size_t>(x), &pixel, sizeof pixel);
        }
    }
    if (!image.save(path, "PNG")) {
        error = QStringLiteral("cannot write %1").arg(path);
        return false;
    }
    return true;
}
