#include "platform/zvp_ycbcr.h"

#include <cstddef>

#include "platform/zvp_round.h"

namespace zvp {
namespace {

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
        const std::uint8_t* p = rgb + 3 * static_cast<std::ptrdiff_t>(x);  // 3 x passes INT_MAX on very wide rows
        rgbToYCbCrPixel_8u(p[0], p[1], p[2], py[x], pb[x], pr[x]);
    }
}

void yCbCrToRgbRow_8u(const std::uint8_t* py, const std::uint8_t* pb, const std::uint8_t* pr, std::uint8_t* rgb,
                      int width)
{
#pragma omp simd
    for (int x = 0; x < width; ++x) {
        std::uint8_t* p = rgb + 3 * static_cast<std::ptrdiff_t>(x);
        yCbCrToRgbPixel_8u(py[x], pb[x], pr[x], p[0], p[1], p[2]);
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
