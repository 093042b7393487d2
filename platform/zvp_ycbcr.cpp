#include "platform/zvp_ycbcr.h"

#include <cstddef>

#include "platform/zvp_round.h"

namespace zvp {
namespace {

constexpr int kShift = 16;
constexpr std::int32_t kOne = 1 << kShift;

// Forward rows (x 2^16).
constexpr std::int32_t kYR = 16843, kYG = 33030, kYB = 6423;
constexpr std::int32_t kCbR = -9699, kCbG = -19071, kCbB = 28770;
constexpr std::int32_t kCrR = 28770, kCrG = -24117, kCrB = -4653;
// Inverse (x 2^16).
constexpr std::int32_t kLuma = 76284, kRCr = 104595, kGCr = -53281, kGCb = -25690, kBCb = 132186;

static_assert(kCbR + kCbG + kCbB == 0 && kCrR + kCrG + kCrB == 0, "grey must have neutral chroma");

inline std::uint8_t fixedToByte(std::int32_t exact) { return scaledResult32<std::uint8_t>(exact, kShift); }

template <class T>
T* rowOf(T* base, int step, int y)
{
    return base + static_cast<std::ptrdiff_t>(y) * step;
}

}  // namespace

void rgbToYCbCrRow_8u(const std::uint8_t* rgb, std::uint8_t* py, std::uint8_t* pb, std::uint8_t* pr, int width)
{
#pragma omp simd
    for (int x = 0; x < width; ++x) {
        const std::int32_t r = rgb[3 * x], g = rgb[3 * x + 1], b = rgb[3 * x + 2];
        py[x] = fixedToByte(16 * kOne + kYR * r + kYG * g + kYB * b);
        pb[x] = fixedToByte(128 * kOne + kCbR * r + kCbG * g + kCbB * b);
        pr[x] = fixedToByte(128 * kOne + kCrR * r + kCrG * g + kCrB * b);
    }
}

void yCbCrToRgbRow_8u(const std::uint8_t* py, const std::uint8_t* pb, const std::uint8_t* pr, std::uint8_t* rgb,
                      int width)
{
#pragma omp simd
    for (int x = 0; x < width; ++x) {
        const std::int32_t luma = kLuma * (py[x] - 16);
        const std::int32_t cb = pb[x] - 128, cr = pr[x] - 128;
        rgb[3 * x] = fixedToByte(luma + kRCr * cr);
        rgb[3 * x + 1] = fixedToByte(luma + kGCr * cr + kGCb * cb);
        rgb[3 * x + 2] = fixedToByte(luma + kBCb * cb);
    }
}

void rgbToYCbCr_8u_C3P3(const std::uint8_t* rgb, int rgbStep, std::uint8_t* const planes[3], int planeStep,
                        Size size)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < size.height; ++y)
        rgbToYCbCrRow_8u(rowOf(rgb, rgbStep, y), rowOf(planes[0], planeStep, y), rowOf(planes[1], planeStep, y),
                         rowOf(planes[2], planeStep, y), size.width);
}

void yCbCrToRgb_8u_P3C3(const std::uint8_t* const planes[3], int planeStep, std::uint8_t* rgb, int rgbStep,
                        Size size)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < size.height; ++y)
        yCbCrToRgbRow_8u(rowOf(planes[0], planeStep, y), rowOf(planes[1], planeStep, y),
                         rowOf(planes[2], planeStep, y), rowOf(rgb, rgbStep, y), size.width);
}

}  // namespace zvp
