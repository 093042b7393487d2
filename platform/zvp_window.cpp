#include "platform/zvp_window.h"

#include <cmath>
#include <numbers>

namespace zvp {

bool windowBlackman32fI(float* v, int n, float alpha)
{
    if (!v || n < 3)
        return false;
    const double a = alpha;
    const double step = 2.0 * std::numbers::pi / (n - 1);
    for (int k = 0; k < n; ++k) {
        const double w = (a + 1.0) / 2.0 - 0.5 * std::cos(step * k) - (a / 2.0) * std::cos(2.0 * step * k);
        v[k] = static_cast<float>(v[k] * w);
    }
    return true;
}

}  // namespace zvp
