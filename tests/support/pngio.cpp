/*
 * Moves 8-bit images between PNG files and packed buffers, and scores how close two images are.
 * Reading and writing both hand libpng a zeroed png_image stamped with its version, and turn a
 * failure into a false return with a message. The score has no such return, so it throws when the
 * images cannot be compared.
 */
#include "tests/support/pngio.h"

#include <png.h>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace zvtest {

namespace {

bool supportedChannels(int channels) { return channels == 1 || channels == 3 || channels == 4; }

// PNG_FORMAT_GRAY is 0, so the format alone cannot say "unsupported".
png_uint_32 formatFor(int channels) {
    switch (channels) {
    case 3: return PNG_FORMAT_RGB;
    case 4: return PNG_FORMAT_RGBA;
    default: return PNG_FORMAT_GRAY;
    }
}

// The constant false lets a caller record the reason and leave in one statement; a null error
// pointer drops the message.
bool fail(std::string* error, const std::string& why) {
    if (error) *error = why;
    return false;
}

}  // namespace

bool readPng(const std::string& path, int channels, Image8& out, std::string* error) {
    if (!supportedChannels(channels)) return fail(error, "unsupported channel count");
    const png_uint_32 format = formatFor(channels);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return fail(error, path + ": " + image.message);
    // Has to sit between begin and finish: begin fills in the file's own format, and finish
    // converts to the one set here.
    image.format = format;
    Image8 result(int(image.width), int(image.height), channels);
    if (!png_image_finish_read(&image, nullptr, result.pixels.data(), png_int_32(result.step()), nullptr)) {
        const std::string why = path + ": " + image.message;
        png_image_free(&image);
        return fail(error, why);
    }
    // Assigned after the whole decode has succeeded, so a failed read leaves the caller's image as
    // it was.
    out = std::move(result);
    return true;
}

bool writePng(const std::string& path, const Image8& img, std::string* error) {
    if (!supportedChannels(img.channels)) return fail(error, "unsupported channel count");
    const png_uint_32 format = formatFor(img.channels);
    // libpng gets a bare pointer and a stride, so a short buffer would be read past its end. A 4x2
    // RGB image needs 12 * 2 = 24 bytes.
    if (img.pixels.size() != img.step() * std::size_t(img.height)) return fail(error, "pixel buffer does not match the size");
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = png_uint_32(img.width);
    image.height = png_uint_32(img.height);
    image.format = format;
    if (!png_image_write_to_file(&image, path.c_str(), 0, img.pixels.data(), png_int_32(img.step()), nullptr))
        return fail(error, path + ": " + image.message);
    return true;
}

double psnr(const Image8& a, const Image8& b, int border) {
    if (a.width != b.width || a.height != b.height || a.channels != b.channels)
        throw std::invalid_argument("psnr: images differ in size");
    double sum = 0;
    std::size_t count = 0;
    for (int y = border; y < a.height - border; ++y) {
        const std::uint8_t* pa = a.row(y) + std::size_t(border) * a.channels;
        const std::uint8_t* pb = b.row(y) + std::size_t(border) * b.channels;
        // Counts samples, not pixels: width 10, border 2 and RGB start at sample 6 and cover 18.
        const int n = (a.width - 2 * border) * a.channels;
        for (int i = 0; i < n; ++i) {
            const double d = double(pa[i]) - double(pb[i]);
            sum += d * d;
        }
        // A border over half the width makes n negative, which would wrap in the unsigned count.
        count += std::size_t(n > 0 ? n : 0);
    }
    if (count == 0) throw std::invalid_argument("psnr: no pixels inside the border");
    if (sum == 0) return std::numeric_limits<double>::infinity();
    // If all samples differ by 1 the mean squared error is 1 and the score about 48.13 dB.
    return 10.0 * std::log10(255.0 * 255.0 / (sum / double(count)));
}

}  // namespace zvtest
