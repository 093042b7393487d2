#pragma once
// Scaled integer results for a scale factor of any int.
//
// scaledResult32 shifts by the scale, which only 0..30 allow. The scaled
// operations' exact values stay within 2^30 in magnitude, so from 31 on
// every value / 2^scale lies within one half of 0 and rounds (halves to even)
// to 0; a negative scale multiplies by 2^-scale, saturated, as value / 2^scale
// reads. withScale hands the loop the shifting rule for the usual scales and
// this one otherwise, so the loops over the usual scales stay as they were.
#include <cstdint>

#include "platform/zvp_round.h"

namespace zvp {

template <class T>
struct ScaledPastShift {
    int scale;  // outside 0..30
    T operator()(std::int32_t exact) const
    {
        if (scale > 30)
            return 0;
        // 2^31 is past every saturation bound: |exact| * 2^31 < 2^62.
        const int k = scale < -31 ? 31 : -scale;
        return saturate<T>(static_cast<std::int64_t>(exact) * (std::int64_t{1} << k));
    }
};

template <class T>
struct ScaledByShift {
    int scale;  // 0..30
    T operator()(std::int32_t exact) const { return scaledResult32<T>(exact, scale); }
};

template <class T, class Run>
void withScale(int scale, Run&& run)
{
    if (scale >= 0 && scale <= 30)
        run(ScaledByShift<T>{scale});
    else
        run(ScaledPastShift<T>{scale});
}

}  // namespace zvp
