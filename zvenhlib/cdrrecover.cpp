#include "zvenhlib/cdrrecover.h"

#include <algorithm>

#include "platform/zvp_lut.h"
#include "platform/zvp_round.h"

namespace {

// Input levels of the inner knots in units of the strength; their outputs run
// from -2.0 to 2.5 in steps of 0.1.
constexpr float kLevels[46] = {
    0.0f,    0.011f,  0.0143f, 0.0183f, 0.0232f, 0.0293f, 0.0367f, 0.0455f, 0.0562f, 0.0687f, 0.0833f, 0.1005f,
    0.1202f, 0.1428f, 0.1685f, 0.1977f, 0.2307f, 0.2665f, 0.3066f, 0.3507f, 0.3992f, 0.4509f, 0.5071f, 0.5671f,
    0.6307f, 0.698f,  0.7687f, 0.8427f, 0.9197f, 1.0005f, 1.0836f, 1.1691f, 1.2559f, 1.3462f, 1.4365f, 1.5289f,
    1.6229f, 1.7178f, 1.8144f, 1.911f,  2.0082f, 2.1066f, 2.2048f, 2.3035f, 2.4027f, 2.5f};

}  // namespace

void CDRRecover::knots(int amount, int levels[kKnots], int values[kKnots])
{
    const float x = static_cast<float>(std::min(amount, kMaxStrength));
    levels[0] = -32768;
    values[0] = -32768;
    for (int j = 0; j < 46; ++j) {
        const float v = -2.0f + 0.1f * static_cast<float>(j);
        // Saturated: proc never passes an amount below 1, but a caller of
        // knots may pass any int, and 2.5 x INT_MIN has no int.
        levels[j + 1] = zvp::truncSaturate<int>(kLevels[j] * x + 0.5f);
        values[j + 1] = zvp::truncSaturate<int>(v * x + 0.5f);
    }
    levels[47] = 32768;
    values[47] = 32768;
}

int CDRRecover::proc(IMG<short, 1>* img, int amount)
{
    if (amount <= 0)
        return 0;
    int levels[kKnots], values[kKnots];
    knots(amount, levels, values);
    // One tabulated curve for every pixel; rows in parallel inside the look-up.
    zvp::lutLinear16s_IR(img->roi, img->step, zvp::Size{img->roiWidth, img->roiHeight}, levels, values, kKnots);
    return 0;
}
