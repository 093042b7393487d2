/*
 * Rejects crops that leave no pixels, then works straight on the source through a pointer to the
 * first kept pixel: an equal size is copied, anything else goes to one of two resizers.
 */
#include "kplib/src/output_crop.h"

#include <cstring>

#include "platform/zvp_resize_lanczos.h"

namespace kp {

int cropResizeToOutput(const unsigned char* src, int srcStride, int srcWidth, int srcHeight, int top, int bottom,
                       int left, int right, unsigned char* dst, int dstStride, int dstWidth, int dstHeight)
{
    // A negative margin would read before the buffer; 64-bit sums keep huge
    // margins from wrapping into a valid size.
    if (top < 0 || bottom < 0 || left < 0 || right < 0) return 0;
    const long long wideWidth = static_cast<long long>(srcWidth) - left - right;
    const long long wideHeight = static_cast<long long>(srcHeight) - top - bottom;
    if (wideWidth <= 0 || wideHeight <= 0 || dstWidth <= 0 || dstHeight <= 0) return 0;
    const int cropWidth = static_cast<int>(wideWidth), cropHeight = static_cast<int>(wideHeight);
    // With left 2, top 3 and a stride of 400, the area starts 2 * 4 + 3 * 400 = 1208 bytes in.
    const unsigned char* area = src + static_cast<std::ptrdiff_t>(left) * 4 + static_cast<std::ptrdiff_t>(top) * srcStride;

    if (cropWidth == dstWidth && cropHeight == dstHeight) {
        // Each copy stops after dstWidth * 4 bytes, so padding between the rows of dst is left
        // alone.
        for (int y = 0; y < dstHeight; ++y)
            std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * dstStride, area + static_cast<std::ptrdiff_t>(y) * srcStride,
                        static_cast<std::size_t>(dstWidth) * 4);
        return 1;
    }
    // Output over crop, per axis: a crop 200 wide going to 50 gives 0.25, which selects area
    // averaging even if fy is 1.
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
