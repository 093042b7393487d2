#pragma once
// Global lightness contrast and offset and saturation gain and power of an RGB
// image held as three float planes, by way of HLS.
#include "zvutils/zvimg.h"

class CAdjustHLS {
public:
    // planes: R, G, B of one size (0..1), replaced in place:
    //   L = (L - 0.5) x lightnessContrast + lightnessOffset + 0.5
    //   S = S x saturationGain, then, when saturationPower differs from 1 by
    //   more than 1e-4, the nine-point power curve with M = min(1, max S)
    // and back to RGB (H, L, S clamped to 0..1 first). Returns 1; throws 102 /
    // 103 from the conversions' work images.
    int Proc(GIMG<float>* planes[3], float lightnessContrast, float lightnessOffset, float saturationGain,
             float saturationPower);
};
