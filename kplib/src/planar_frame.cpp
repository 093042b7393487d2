#include "kplib/src/planar_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "kplib/src/frame_tile_loop.h"
#include "kplib/src/host_windows.h"
#include "kplib/src/plane_resample.h"
#include "kplib/src/plane_utils.h"
#include "platform/zvp_median.h"

namespace kp {
namespace {

void writePlanes(const Plane<std::uint8_t>* p, std::uint8_t* buffer, int stride, int width, int height, bool convert)
{
    PlaneSet3<std::uint8_t> work(width, height);
    planesToARGB_8u_P3AC4(p[0], p[1], p[2], 0, 0, buffer, stride, width, height, 0, 0, width, height, convert, work);
}
void writePlanes(const Plane<short>* p, short* buffer, int stride, int width, int height, bool convert)
{
    PlaneSet3<short> work(width, height);
    planesToARGB_16s_P3AC4(p[0], p[1], p[2], 0, 0, reinterpret_cast<unsigned short*>(buffer), stride, width, height,
                           0, 0, width, height, convert, work);
}

void resampleTo(const Plane<std::uint8_t>& src, Plane<std::uint8_t>& dst, ResampleMethod m) { resamplePlane_8u(src, dst, m); }
void resampleTo(const Plane<short>& src, Plane<short>& dst, ResampleMethod m) { resamplePlane_16s(src, dst, m, 0, 32767); }

template <class T>
T* hostRow(T* buffer, int stride, int y)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(buffer) + std::ptrdiff_t(y) * stride);
}

// Standard normal deviates from a seeded engine (Box-Muller, both values
// used), so a seed gives the same grain on every platform.
class GaussianSource {
public:
    explicit GaussianSource(std::uint32_t seed) : engine_(seed) {}
    double next()
    {
        if (haveSpare_) {
            haveSpare_ = false;
            return spare_;
        }
        const double u1 = (double(engine_()) + 1.0) / 4294967296.0;  // (0, 1]
        const double u2 = double(engine_()) / 4294967296.0;
        const double r = std::sqrt(-2.0 * std::log(u1));
        spare_ = r * std::sin(2 * 3.14159265358979323846 * u2);
        haveSpare_ = true;
        return r * std::cos(2 * 3.14159265358979323846 * u2);
    }

private:
    std::mt19937 engine_;
    double spare_ = 0;
    bool haveSpare_ = false;
};

// Sums of a sample and grain or noise, held in 64 bits: grain times a
// deviate (|deviate| < 6.7) and noise draws up to INT_MAX pass 32 bits, the
// width of long on some platforms.
template <class T>
T saturate(std::int64_t v)
{
    return T(std::clamp<std::int64_t>(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

void medianRegion(const std::uint8_t* s, int ss, std::uint8_t* d, int ds, zvp::Size size, int type)
{
    if (type == 3)
        zvp::medianSquare8u(s, ss, d, ds, size, 3);
    else
        zvp::medianCross8u(s, ss, d, ds, size, type);
}
void medianRegion(const short* s, int ss, short* d, int ds, zvp::Size size, int type)
{
    if (type == 3)
        zvp::medianSquare16s(s, ss, d, ds, size, 3);
    else
        zvp::medianCross16s(s, ss, d, ds, size, type);
}

}  // namespace

template <class T>
int CFrameP<T>::convertARGB(HostSample* buffer, int stride, int width, int height, bool convert, int grain) const
{
    if (planeCount < 3)
        return kFrameBadPlane;
    if (width <= 0 || height <= 0)
        return 0;  // a host image of no pixels: nothing to write, no grain
    // Planes of no pixels have no sample to give a host of some size; the
    // resampler's factors would divide by their width or height.
    for (int k = 0; k < 3; ++k)
        if (planes[k].width <= 0 || planes[k].height <= 0)
            return kFrameBadPlane;
    const int w = planes[0].width, h = planes[0].height;
    if (width == w && height == h) {
        writePlanes(planes, buffer, stride, width, height, convert);
    } else {
        Plane<T> sized[3];
        for (Plane<T>& p : sized)
            p.alloc(width, height);
        const double fx = double(width) / w, fy = double(height) / h;
        const ResampleMethod method = fx < 0.49 && fy < 0.49 ? ResampleMethod::Supersample : ResampleMethod::Lanczos;
        // A work plane the resampler cannot have is rethrown here, after the
        // loop, never out of the parallel region.
        runFrameTiles(3, [&](int k) { resampleTo(planes[k], sized[k], method); });
        writePlanes(sized, buffer, stride, width, height, convert);
    }
    // Sample offsets in 64 bits: a host row may hold more than INT_MAX / 4
    // pixels.
    if (grain != 0) {
        GaussianSource noise(static_cast<std::uint32_t>(position));
        for (int y = 0; y < height; ++y) {
            T* row = hostRow(buffer, stride, y);
            for (int x = 0; x < width; ++x)
                for (int c = 1; c <= 3; ++c) {
                    T& sample = row[4 * std::ptrdiff_t{x} + c];
                    sample = saturate<T>(std::int64_t{sample} + std::int64_t(std::trunc(grain * noise.next())));
                }
        }
    }
    if constexpr (std::is_same_v<T, short>) {
        for (int y = 0; y < height; ++y) {
            short* row = hostRow(buffer, stride, y);
            for (int x = 0; x < width; ++x)
                for (int c = 1; c <= 3; ++c) {
                    short& sample = row[4 * std::ptrdiff_t{x} + c];
                    sample = std::max<short>(sample, 0);
                }
        }
    }
    return 0;
}

template <class T>
int CFrameP<T>::medianPlane(int index, int type, bool fieldwise)
{
    if (index < 0 || index >= planeCount || type < 0 || type > 3)
        return kFrameBadPlane;
    if (type == 0)
        return 0;
    Plane<T>& plane = planes[index];
    Plane<T> work;
    if constexpr (std::is_same_v<T, short>)
        copyPlane_16s(plane, work);
    else
        copyPlane_8u(plane, work);
    const int w = plane.width, h = plane.height;
    if (!fieldwise) {
        medianRegion(work.data, work.step, plane.data, plane.step, zvp::Size{w, h}, type);
    } else {
        // Each field as an image of its own: every other row, (h - 1) / 2 rows.
        // A plane of fewer than three rows has no field rows, and its step
        // alone may be past half the int range.
        const zvp::Size field{w, (h - 1) / 2};
        for (int parity = 0; parity < 2 && field.height > 0; ++parity)
            medianRegion(work.row(parity), 2 * work.step, plane.row(parity), 2 * plane.step, field, type);
    }
    return 0;
}

template <class T>
int CFrameP<T>::addPlaneNoise(int index, int amount)
{
    if (index < 0 || index >= planeCount)
        return kFrameBadPlane;
    Plane<T>& plane = planes[index];
    std::mt19937 engine(static_cast<std::uint32_t>(position));
    std::uniform_int_distribution<std::int64_t> draw(0, std::max(0, amount));
    for (int y = 0; y < plane.height; ++y) {
        T* row = plane.row(y);
        for (int x = 0; x < plane.width; ++x)
            row[x] = saturate<T>(std::int64_t{row[x]} + draw(engine));
    }
    return 0;
}

template class CFrameP<std::uint8_t>;
template class CFrameP<short>;

}  // namespace kp
