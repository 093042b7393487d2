/*
 * Turns an integer border code into the filter primitive's enum and passes everything else through
 * unchanged. An unknown code is rejected before the primitive runs; any other status is the
 * primitive's own, returned as it is.
 */
#include "zvutils/zvseparable.h"

#include "platform/zvp_filter.h"

namespace {

// Writes *kind only when it returns true. Both callers pass an uninitialised variable, so they
// must return on false before using it.
bool borderKindOf(int borderType, zvp::BorderKind* kind)
{
    switch (borderType) {
    case 0: *kind = zvp::BorderKind::Constant; return true;
    case 1: *kind = zvp::BorderKind::Replicate; return true;
    case 2: *kind = zvp::BorderKind::Mirror; return true;
    case 3: *kind = zvp::BorderKind::Wrap; return true;
    default: return false;
    }
}

}  // namespace

// The primitive's status is returned without mapping, so the public constant has to be the same
// number; if they drift apart, the build stops here.
static_assert(kSeparableNoMemory == zvp::kFilterNoMemory);

int filterSeparable_32f(const float* src, int srcStep, float* dst, int dstStep, zvp::Size size,
                        const float* colKernel, int colLength, const float* rowKernel, int rowLength,
                        int borderType, float borderValue)
{
    zvp::BorderKind kind;
    if (!borderKindOf(borderType, &kind))
        return kSeparableBadBorderType;
    return zvp::filterSeparable32f(src, srcStep, dst, dstStep, size, colKernel, colLength, rowKernel, rowLength,
                                   kind, borderValue);
}

int filterSeparable_16s(const short* src, int srcStep, short* dst, int dstStep, zvp::Size size,
                        const int* colKernel, int colLength, const int* rowKernel, int rowLength,
                        int borderType, short borderValue, short divisor)
{
    zvp::BorderKind kind;
    if (!borderKindOf(borderType, &kind))
        return kSeparableBadBorderType;
    return zvp::filterSeparable16s(src, srcStep, dst, dstStep, size, colKernel, colLength, rowKernel, rowLength,
                                   kind, borderValue, divisor);
}
