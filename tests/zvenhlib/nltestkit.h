/*
 * Builds repeatable float images and measures what a filter did to them. Random fills seed their
 * own engine on entry, so a result depends on the arguments and not on earlier calls. Loops cover
 * the full width and height through row(); where two images are taken, the first sets the size and
 * the second must be at least as large.
 */
#pragma once
// Images and measures shared by the block-denoiser tests.
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "zvutils/zvimg.h"

namespace nltest {

using Img = GIMG<float>;

inline std::unique_ptr<Img> makeImage(int w, int h) { return std::make_unique<Img>(w, h); }

inline void fillRandom(Img& img, unsigned seed, float lo = 0.0f, float hi = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(lo, hi);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) img.row(y)[x] = d(rng);
}

// A smooth scene with edges and texture: what denoisers should keep.
inline void fillScene(Img& img, int variant = 0)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            // This wave stays within 0.1 to 0.5, so with the lift below the scene spans 0.1 to
            // 0.75.
            float v = 0.3f + 0.2f * std::sin(0.11f * x + variant) * std::cos(0.07f * y);
            // Lifts alternate 16-pixel squares: with variant 0, x = 16, y = 0 gives 1 and is
            // lifted, x = 16, y = 16 gives 2 and is not.
            if ((x / 16 + y / 16 + variant) % 2) v += 0.25f;
            img.row(y)[x] = v;
        }
}

inline void addNoise(Img& img, float sigma, unsigned seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> n(0.0f, sigma);
    // Sums are not clamped, so noisy pixels may leave the range of the clean image.
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) img.row(y)[x] += n(rng);
}

inline void copy(const Img& src, Img& dst)
{
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) dst.row(y)[x] = src.row(y)[x];
}

inline double rmse(const Img& a, const Img& b)
{
    double s = 0;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const double d = double(a.row(y)[x]) - b.row(y)[x];
            s += d * d;
        }
    return std::sqrt(s / (double(a.width) * a.height));
}

inline std::vector<float> pixels(const Img& img)
{
    std::vector<float> v;
    // Appending row by row leaves out any padding between rows.
    for (int y = 0; y < img.height; ++y) v.insert(v.end(), img.row(y), img.row(y) + img.width);
    return v;
}

inline bool allFinite(const Img& img)
{
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (!std::isfinite(img.row(y)[x])) return false;
    return true;
}

// The int code that call() throws, 0 when it returns.
template <class Call>
int thrownCode(Call&& call)
{
    // Exceptions of other types pass through to the caller, and a thrown 0 looks the same as a
    // normal return.
    try {
        call();
    } catch (int code) {
        return code;
    }
    return 0;
}

}  // namespace nltest
