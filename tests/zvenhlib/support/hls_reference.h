#pragma once
// The textbook RGB <-> HLS formulas in double precision, the reference of the
// HLS adjustment and enhancement pipeline tests. Channels and results in 0..1.
#include <algorithm>

namespace hlsref {

struct Hls {
    double h, l, s;
};

inline Hls toHls(double r, double g, double b)
{
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    Hls o{0, (mx + mn) / 2, 0};
    if (mx == mn)
        return o;
    const double d = mx - mn;
    o.s = o.l <= 0.5 ? d / (mx + mn) : d / (2 - mx - mn);
    double h = r == mx ? (g - b) / d : (g == mx ? 2 + (b - r) / d : 4 + (r - g) / d);
    h /= 6;
    o.h = h < 0 ? h + 1 : h;
    return o;
}

inline double hueToChannel(double m1, double m2, double h)
{
    h = h < 0 ? h + 1 : (h > 1 ? h - 1 : h);
    if (6 * h < 1)
        return m1 + (m2 - m1) * 6 * h;
    if (2 * h < 1)
        return m2;
    if (3 * h < 2)
        return m1 + (m2 - m1) * (2.0 / 3 - h) * 6;
    return m1;
}

inline void toRgb(Hls c, double rgb[3])
{
    if (c.s == 0) {
        rgb[0] = rgb[1] = rgb[2] = c.l;
        return;
    }
    const double m2 = c.l <= 0.5 ? c.l * (1 + c.s) : c.l + c.s - c.l * c.s;
    const double m1 = 2 * c.l - m2;
    rgb[0] = hueToChannel(m1, m2, c.h + 1.0 / 3);
    rgb[1] = hueToChannel(m1, m2, c.h);
    rgb[2] = hueToChannel(m1, m2, c.h - 1.0 / 3);
}

}  // namespace hlsref
