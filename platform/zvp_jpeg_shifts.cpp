#include "platform/zvp_jpeg_shifts.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/zvp_alloc.h"
#include "platform/zvp_size_math.h"

namespace zvp {

namespace {

constexpr int kMargin = 4;  // the largest shift either way

template <class T>
T* rowAt(T* base, int step, int y)
{
    using Byte = std::conditional_t<std::is_const_v<T>, const char, char>;
    return reinterpret_cast<T*>(reinterpret_cast<Byte*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}

// The source at column ox, row oy of the canvas, every other canvas pixel
// taking the nearest source pixel.
void placeReplicated(const std::uint8_t* src, int srcStep, int w, int h, std::uint8_t* canvas, int canvasStep,
                     int ox, int oy)
{
    const int cw = w + 2 * kMargin, ch = h + 2 * kMargin;
    for (int py = 0; py < ch; ++py) {
        const std::uint8_t* s = rowAt(src, srcStep, std::clamp(py - oy, 0, h - 1));
        std::uint8_t* d = rowAt(canvas, canvasStep, py);
        for (int px = 0; px < ox; ++px)
            std::memcpy(d + 3 * px, s, 3);
        std::memcpy(d + 3 * ox, s, static_cast<std::size_t>(w) * 3);
        for (int px = ox + w; px < cw; ++px)
            std::memcpy(d + 3 * px, s + 3 * (w - 1), 3);
    }
}

}  // namespace

int jpegShiftsPerAxis(int step)
{
    if (step < 1)
        return 0;
    // Any step of 8 or more leaves only the first offset; computing that
    // without step + 7 keeps steps near INT_MAX from overflowing.
    return step >= 8 ? 1 : (step + 7) / step;
}

void jpegShiftOffset(int index, int step, int* dx, int* dy)
{
    // A step below 1 has no offsets to divide the index among.
    const int n = jpegShiftsPerAxis(step);
    if (n == 0)
        return;
    // Formed in 64 bits: an index past the round trips times a large step
    // leaves the int range, and such an offset is not given either.
    const std::int64_t y = -kMargin + std::int64_t{index / n} * step;
    const std::int64_t x = -kMargin + std::int64_t{index % n} * step;
    if (!fitsInt(x) || !fitsInt(y))
        return;
    *dy = static_cast<int>(y);
    *dx = static_cast<int>(x);
}

JpegShiftStatus sumShiftedJpegRoundTrips(const std::uint8_t* src, int srcStep, int width, int height,
                                         const JpegSettings& settings, int step, bool parallel, float* sum,
                                         int sumStep, int* count)
{
    *count = 0;
    // An empty source has no pixel to place (the margins would replicate
    // pixels it does not have) and nothing to sum.
    if (width < 1 || height < 1)
        return JpegShiftStatus::Ok;
    // The canvas's row bytes and rows are ints for the allocator and the codec.
    constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
    if (3 * (static_cast<std::int64_t>(width) + 2 * kMargin) > kIntMax ||
        static_cast<std::int64_t>(height) + 2 * kMargin > kIntMax)
        return JpegShiftStatus::NoCanvas;
    const int n = jpegShiftsPerAxis(step);
    const int trips = n * n;
    const int cw = width + 2 * kMargin, ch = height + 2 * kMargin;
    JpegShiftStatus failure = JpegShiftStatus::Ok;
    int added = 0;

#pragma omp parallel if (parallel)
    {
        // One canvas and one JPEG buffer per thread, reused by its round trips.
        int canvasStep = 0;
        auto* canvas = static_cast<std::uint8_t*>(imageMalloc(3 * cw, ch, &canvasStep));
        JpegBuffer buffer;
        JpegShiftStatus own = JpegShiftStatus::Ok;
        if (!canvas)
            own = JpegShiftStatus::NoCanvas;
        else if (!buffer.reserve(static_cast<std::size_t>(canvasStep) * ch / 4 + 256))
            own = JpegShiftStatus::NoBuffer;
        if (own != JpegShiftStatus::Ok) {
#pragma omp critical(zvp_jpeg_shift_failure)
            if (failure == JpegShiftStatus::Ok)
                failure = own;
        }
#pragma omp for schedule(dynamic, 1)
        for (int i = 0; i < trips; ++i) {
            bool stop;
#pragma omp critical(zvp_jpeg_shift_failure)
            stop = failure != JpegShiftStatus::Ok;
            if (stop)
                continue;
            int dx = 0, dy = 0;  // always set: i is one of the step's round trips
            jpegShiftOffset(i, step, &dx, &dy);
            const int ox = kMargin + dx, oy = kMargin + dy;
            placeReplicated(src, srcStep, width, height, canvas, canvasStep, ox, oy);
            if (roundTripJpeg(canvas, canvasStep, cw, ch, 3, settings, buffer) == JpegStatus::NoMemory) {
#pragma omp critical(zvp_jpeg_shift_failure)
                if (failure == JpegShiftStatus::Ok)
                    failure = JpegShiftStatus::NoBuffer;
                continue;
            }
#pragma omp critical(zvp_jpeg_shift_sum)
            {
                for (int y = 0; y < height; ++y) {
                    const std::uint8_t* s = rowAt(canvas, canvasStep, oy + y) + 3 * ox;
                    float* d = rowAt(sum, sumStep, y);
#pragma omp simd
                    for (int x = 0; x < 3 * width; ++x)
                        d[x] += static_cast<float>(s[x]);
                }
                ++added;
            }
        }
        imageFree(canvas);
    }
    *count = added;
    return failure;
}

}  // namespace zvp
