#include "kplib/src/frame_grain.h"

#include <algorithm>
#include <cstddef>
#include <random>

namespace kp {

void addFrameGrain(unsigned char* image, int stride, int width, int height, int level)
{
    const int sd = std::min(level, kMaxGrainLevel);
    if (sd <= 0 || width <= 0 || height <= 0) return;

    std::mt19937 engine(1234);
    std::normal_distribution<double> normal(0.0, 1.0);
    for (int y = 0; y < height; ++y) {
        unsigned char* row = image + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                // The conversion to int truncates toward zero.
                const int delta = static_cast<int>(normal(engine) * sd);
                // In 64 bits: one row of more than INT_MAX / 4 pixels is a valid image.
                unsigned char& sample = row[4 * std::ptrdiff_t{x} + c];
                sample = static_cast<unsigned char>(std::clamp(sample + delta, 0, 255));
            }
    }
}

}  // namespace kp
