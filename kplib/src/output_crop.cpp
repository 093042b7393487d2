#include "kplib/src/output_crop.h"

#include <cstring>

#include "platform/zvp_resize_lanczos.h"

namespace kp {

int cropResizeToOutput(const unsigned char* src, int srcStride, int srcWidth, int srcHeight, int top, int bottom,
                       int left, int right, unsigned char* dst, int dstStride, int dstWidth, int dstHeight)
{
    const int cropWidth = srcWidth - left - right;
    const int cropHeight = srcHeight - top - bottom;
    if (cropWidth <= 0 || cropHeight <= 0) return 0;
    const unsigned char* area = src + static_cast<std::ptrdiff_t>(left) * 4 + static_cast<std::ptrdiff_t>(top) * srcStride;

    if (cropWidth == dstWidth && cropHeight == dstHeight) {
        for (int y = 0; y < dstHeight; ++y)
            std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * dstStride, area + static_cast<std::ptrdiff_t>(y) * srcStride,
                        static_cast<std::size_t>(dstWidth) * 4);
        return 1;
    }
    const double fx = static_cast<double>(dstWidth) / cropWidth;
    const double fy = static_cast<double>(dstHeight) / cropHeight;
    const zvp::Size roi{cropWidth, cropHeight};
    const zvp::Size out{dstWidth, dstHeight};
    if (fx < 0.3 || fy < 0.3)
        zvp::resizeSuper_8u_C4(area, srcStride, roi, dst, dstStride, out, fx, fy);
    else
        zvp::resizeLanczos_8u_C4(area, srcStride, zvp::Size{srcWidth - left, srcHeight - top}, roi, dst, dstStride,
                                 out, fx, fy);
    return 1;
}

}  // namespace kp
