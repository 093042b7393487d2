#pragma once
// Scalar references of the engine's integer pixel rules for the matching
// helpers' tests, written from their definitions: saturation to the sample
// range, |a - b| (16-bit: saturated difference, then saturated magnitude),
// averages and 1/64 weights rounded to nearest with halves to even, the
// five-sample cross median and n x n means.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <type_traits>

#include "kplib/src/planes.h"
#include "tests/kplib/support/plane_fixtures.h"

namespace kptest {

template <class T>
int sampleMin()
{
    return std::is_same_v<T, std::uint8_t> ? 0 : -32768;
}
template <class T>
int sampleMax()
{
    return std::is_same_v<T, std::uint8_t> ? 255 : 32767;
}
template <class T>
int sat(long long v)
{
    return int(std::clamp<long long>(v, sampleMin<T>(), sampleMax<T>()));
}
template <class T>
int absd(int a, int b)
{
    if (std::is_same_v<T, std::uint8_t>)
        return a > b ? a - b : b - a;
    const int d = sat<T>(a - b);
    return sat<T>(d < 0 ? -d : d);
}
inline int avg(int a, int b) { return int(divideNearestEven(a + b, 2)); }
template <class T>
int weigh(int u, int w)
{
    return sat<T>(divideNearestEven(static_cast<long long>(u) * w, 64));
}

// A w x h plane whose value at (x, y) is f(x, y).
using PixelFn = std::function<int(int, int)>;
template <class T>
kp::Plane<T> mapOf(int w, int h, const PixelFn& f)
{
    return planeOf<T>(w, h, f);
}

template <class T>
kp::Plane<T> crossMedian(const kp::Plane<T>& e)
{
    kp::Plane<T> out = copyOf(e);
    for (int y = 1; y < e.height - 1; ++y)
        for (int x = 1; x < e.width - 1; ++x) {
            int v[5] = {e.at(x, y), e.at(x - 1, y), e.at(x + 1, y), e.at(x, y - 1), e.at(x, y + 1)};
            std::sort(v, v + 5);
            out.at(x, y) = T(v[2]);
        }
    return out;
}

// `ring` with every pixel two or more in from the edges replaced by the
// n x n mean of src.
template <class T>
kp::Plane<T> boxMeanInto(const kp::Plane<T>& src, const kp::Plane<T>& ring, int n)
{
    kp::Plane<T> out = copyOf(ring);
    for (int y = 2; y < src.height - 2; ++y)
        for (int x = 2; x < src.width - 2; ++x) {
            long long s = 0;
            for (int j = -n / 2; j <= n / 2; ++j)
                for (int i = -n / 2; i <= n / 2; ++i) s += src.at(x + i, y + j);
            out.at(x, y) = T(divideNearestEven(s, n * n));
        }
    return out;
}

}  // namespace kptest
