#pragma once
// Fixtures for the frame library's tests: records filled with seeded random
// samples, and whole-record comparisons that report the first difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "kplib/src/planes.h"

namespace kptest {

// A detailed w x h picture, row-major: seeded noise (0..255) under a 3 x 3
// binomial blur, 128 on the outer ring. Detail down to a few pixels in both
// directions, so that no row or phase can be guessed from its neighbours.
inline std::vector<double> blurredNoise(int w, int h, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(0, 255);
    std::vector<double> noise(std::size_t(w) * h), blurred(noise.size(), 128);
    for (double& v : noise) v = dist(rng);
    for (int j = 1; j < h - 1; ++j)
        for (int i = 1; i < w - 1; ++i) {
            double sum = 0;
            for (int b = -1; b <= 1; ++b)
                for (int a = -1; a <= 1; ++a)
                    sum += noise[std::size_t(j + b) * w + i + a] * (2 - std::abs(a)) * (2 - std::abs(b));
            blurred[std::size_t(j) * w + i] = sum / 16;
        }
    return blurred;
}

// A smooth picture (about 40 .. 200) without a period inside a few hundred
// pixels.
inline double smoothPicture(int x, int y)
{
    return 120 + 50 * std::sin(0.21 * x + 0.05 * y) + 30 * std::cos(0.17 * y - 0.09 * x);
}

// 2n + 1 YCbCr frames of w x h of a still smoothPicture with independent
// Gaussian noise (sigma 8) on the luma and flat chroma (128).
inline std::vector<kp::PlaneSet3<std::uint8_t>> noisyStillWindow(int w, int h, int n)
{
    std::mt19937 rng(1);
    std::normal_distribution<double> noise(0, 8);
    std::vector<kp::PlaneSet3<std::uint8_t>> window;
    for (int f = 0; f <= 2 * n; ++f) {
        kp::PlaneSet3<std::uint8_t> s(w, h);
        for (int k = 0; k < 3; ++k)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    s.row(k, y)[x] = std::uint8_t(
                        std::clamp(std::lround((k ? 128 : smoothPicture(x, y)) + noise(rng)), 0L, 255L));
        window.push_back(std::move(s));
    }
    return window;
}

template <class T>
void fillRandom(kp::Plane<T>& p, std::uint32_t seed, double lo, double hi)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            p.at(x, y) = static_cast<T>(dist(rng));
}

template <class T>
void fillRandom(kp::PlaneSet3<T>& s, std::uint32_t seed, double lo, double hi)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> dist(lo, hi);
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                s.row(k, y)[x] = static_cast<T>(dist(rng));
}

// A plane of w x h whose value at (x, y) is f(x, y).
template <class T, class F>
kp::Plane<T> planeOf(int w, int h, F f)
{
    kp::Plane<T> p(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.at(x, y) = static_cast<T>(f(x, y));
    return p;
}

template <class T>
::testing::AssertionResult samePlanes(const kp::Plane<T>& a, const kp::Plane<T>& b)
{
    if (a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure() << "sizes " << a.width << "x" << a.height << " and " << b.width << "x"
                                             << b.height;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x)
            if (!(a.at(x, y) == b.at(x, y)))
                return ::testing::AssertionFailure() << "differ at (" << x << ", " << y << "): " << +a.at(x, y)
                                                     << " vs " << +b.at(x, y);
    return ::testing::AssertionSuccess();
}

template <class T>
::testing::AssertionResult sameSets(const kp::PlaneSet3<T>& a, const kp::PlaneSet3<T>& b)
{
    if (a.width != b.width || a.height != b.height)
        return ::testing::AssertionFailure() << "sizes " << a.width << "x" << a.height << " and " << b.width << "x"
                                             << b.height;
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if (!(a.row(k, y)[x] == b.row(k, y)[x]))
                    return ::testing::AssertionFailure() << "plane " << k << " differs at (" << x << ", " << y
                                                         << "): " << +a.row(k, y)[x] << " vs " << +b.row(k, y)[x];
    return ::testing::AssertionSuccess();
}

// A new plane holding the same samples.
template <class T>
kp::Plane<T> copyOf(const kp::Plane<T>& p)
{
    kp::Plane<T> c(p.width, p.height);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x)
            c.at(x, y) = p.at(x, y);
    return c;
}

// sum / divisor (divisor > 0) in integer arithmetic: nearest, halves to even.
inline long long divideNearestEven(long long sum, long long divisor)
{
    long long q = sum / divisor, r = sum % divisor;
    if (r < 0) {
        --q;
        r += divisor;
    }
    if (2 * r > divisor || (2 * r == divisor && (q & 1)))
        ++q;
    return q;
}

}  // namespace kptest
