/*
 * Hands RGB previews to the auto-level routines and returns their results.
 */
#include "kpdll/src/prevAutoLevel.h"

#include "zvutils/zvautolevel.h"

namespace {
constexpr int kFailed = -1001;
}

ZV_EXPORT int zvPreviewAutoLevel(unsigned char* rgb, int step, int width, int height, float target)
{
    return zvBrightnessAutoLevel(rgb, step, width, height, target);
}

ZV_EXPORT int zvRGB2YCbCrAutoLevel(unsigned char* rgb, int step, int width, int height, int mode, int target)
{
    // Turns whatever is thrown into kFailed, so no exception leaves the exported function.
    try {
        return zvChannelViewAutoLevel(ViewPlanes::YCbCr, rgb, step, width, height, mode, target);
    } catch (...) {
        return kFailed;
    }
}
