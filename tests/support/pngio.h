// PNG files in and out of tests and benchmarks (libpng's simplified API), and
// the PSNR score the shared fixtures' READMEs define. Not part of the product.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zvtest {

// An 8-bit image, rows packed (step = width * channels), channels interleaved.
struct Image8 {
    int width = 0;
    int height = 0;
    int channels = 0;  // 1 grey, 3 RGB, 4 RGBA
    std::vector<std::uint8_t> pixels;

    Image8() = default;
    Image8(int w, int h, int c) : width(w), height(h), channels(c), pixels(std::size_t(w) * h * c) {}
    std::size_t step() const { return std::size_t(width) * channels; }
    std::uint8_t* row(int y) { return pixels.data() + y * step(); }
    const std::uint8_t* row(int y) const { return pixels.data() + y * step(); }
};

// Reads PATH converted to CHANNELS (1, 3 or 4). Returns false and says why in
// *error when the file is missing or not a PNG.
bool readPng(const std::string& path, int channels, Image8& out, std::string* error = nullptr);

// Writes IMG (1, 3 or 4 channels) as an 8-bit PNG.
bool writePng(const std::string& path, const Image8& img, std::string* error = nullptr);

// 10 log10(255^2 / MSE) over every channel of the pixels at least BORDER
// pixels from each edge; +inf for identical images. Sizes must match.
double psnr(const Image8& a, const Image8& b, int border = 0);

}  // namespace zvtest
