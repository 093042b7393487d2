#include "zvutils/iccconvert.h"

#include <lcms2.h>
#include <omp.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "platform/zvp_alloc.h"

namespace {

// Every profile starts with a 128-byte header whose first four bytes give the
// profile's length, big-endian.
constexpr int kProfileHeaderBytes = 128;

std::uint32_t declaredProfileSize(const unsigned char* bytes)
{
    return (std::uint32_t(bytes[0]) << 24) | (std::uint32_t(bytes[1]) << 16) | (std::uint32_t(bytes[2]) << 8) |
           std::uint32_t(bytes[3]);
}

// A missing profile (null or empty) stands for sRGB. The colour library copies
// as many bytes as it is told the profile has, so a size beyond the length the
// profile itself declares (a caller's size larger than its buffer) is refused
// before anything is read past the header's first word.
cmsHPROFILE openProfile(const unsigned char* bytes, int size)
{
    if (!bytes || size <= 0)
        return cmsCreate_sRGBProfile();
    if (size < kProfileHeaderBytes || std::uint64_t(size) > declaredProfileSize(bytes))
        return nullptr;
    return cmsOpenProfileFromMem(bytes, static_cast<cmsUInt32Number>(size));
}

bool nothingToDo(const unsigned char* src, int srcSize, const unsigned char* dst, int dstSize)
{
    return (!src && !dst) || (srcSize <= 0 && dstSize <= 0);
}

// The two profiles and the transform of one call. Whatever was opened is
// released when the object goes out of scope, also on an early return or an
// exception: the transform first, then the source, then the target profile.
class Conversion {
public:
    Conversion() = default;
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;
    ~Conversion()
    {
        if (transform_) cmsDeleteTransform(transform_);
        if (source_) cmsCloseProfile(source_);
        if (target_) cmsCloseProfile(target_);
    }

    // Source profile, then target profile, then the transform; false as soon
    // as one of them cannot be had.
    bool open(const unsigned char* src, int srcSize, const unsigned char* dst, int dstSize, cmsUInt32Number format)
    {
        source_ = openProfile(src, srcSize);
        if (!source_) return false;
        target_ = openProfile(dst, dstSize);
        if (!target_) return false;
        transform_ = cmsCreateTransform(source_, format, target_, format, INTENT_RELATIVE_COLORIMETRIC,
                                        cmsFLAGS_NOCACHE);
        return transform_ != nullptr;
    }

    cmsHTRANSFORM transform() const { return transform_; }

private:
    cmsHPROFILE source_ = nullptr;
    cmsHPROFILE target_ = nullptr;
    cmsHTRANSFORM transform_ = nullptr;
};

// One packed input row and one packed output row per thread of the team that
// will run the rows. The team is limited to the table's size, so whatever the
// thread count no thread indexes past it. Allocated before the parallel
// region: a failure throws std::bad_alloc while no pixel has been touched.
class RowBuffers {
public:
    RowBuffers(int threads, std::size_t bytes) : in_(static_cast<std::size_t>(threads), nullptr),
                                                 out_(static_cast<std::size_t>(threads), nullptr)
    {
        for (std::size_t t = 0; t < in_.size(); ++t) {
            in_[t] = static_cast<unsigned char*>(zvp::signalMalloc(bytes));
            out_[t] = static_cast<unsigned char*>(zvp::signalMalloc(bytes));
            if (!in_[t] || !out_[t]) {
                release();
                throw std::bad_alloc();
            }
        }
    }
    ~RowBuffers() { release(); }
    RowBuffers(const RowBuffers&) = delete;
    RowBuffers& operator=(const RowBuffers&) = delete;

    int threads() const { return static_cast<int>(in_.size()); }
    unsigned char* in(int t) { return in_[static_cast<std::size_t>(t)]; }
    unsigned char* out(int t) { return out_[static_cast<std::size_t>(t)]; }

private:
    void release()
    {
        for (unsigned char* p : in_) zvp::signalFree(p);
        for (unsigned char* p : out_) zvp::signalFree(p);
        in_.assign(in_.size(), nullptr);
        out_.assign(out_.size(), nullptr);
    }
    std::vector<unsigned char*> in_, out_;
};

int teamSize()
{
    const int t = omp_get_max_threads();
    return t > 0 ? t : 1;
}

unsigned char* rowAt(unsigned char* base, int rowBytes, int y)
{
    return base + static_cast<std::ptrdiff_t>(y) * rowBytes;
}

}  // namespace

int iccConvertQImage(const unsigned char* src, int srcSize, const unsigned char* dst, int dstSize,
                     unsigned char* argb, int argbRowBytes, int width, int height)
{
    if (nothingToDo(src, srcSize, dst, dstSize)) return 1;
    Conversion conv;
    if (!conv.open(src, srcSize, dst, dstSize, TYPE_RGB_8)) return 0;
    if (width <= 0 || height <= 0) return 1;

    const std::size_t bytes = (3 * static_cast<std::size_t>(width)) / 16 * 16 + 32;
    RowBuffers buffers(teamSize(), bytes);
    const cmsHTRANSFORM transform = conv.transform();

    // Pixel offsets in 64 bits: 4 * x leaves the int range in previews wider
    // than INT_MAX / 4 pixels (3 * x past INT_MAX / 3).
#pragma omp parallel for num_threads(buffers.threads()) schedule(static)
    for (int y = 0; y < height; ++y) {
        const int t = omp_get_thread_num();
        unsigned char* in = buffers.in(t);
        unsigned char* out = buffers.out(t);
        unsigned char* p = rowAt(argb, argbRowBytes, y);
        for (std::ptrdiff_t x = 0; x < width; ++x) {
            in[3 * x + 0] = p[4 * x + 2];
            in[3 * x + 1] = p[4 * x + 1];
            in[3 * x + 2] = p[4 * x + 0];
        }
        cmsDoTransform(transform, in, out, static_cast<cmsUInt32Number>(width));
        for (std::ptrdiff_t x = 0; x < width; ++x) {
            p[4 * x + 2] = out[3 * x + 0];
            p[4 * x + 1] = out[3 * x + 1];
            p[4 * x + 0] = out[3 * x + 2];
        }
    }
    return 1;
}

int iccConvert(const unsigned char* src, int srcSize, const unsigned char* dst, int dstSize,
               unsigned char* pixels, bool eightBit, int rowBytes, int width, int height)
{
    if (nothingToDo(src, srcSize, dst, dstSize)) return 1;
    Conversion conv;
    if (!conv.open(src, srcSize, dst, dstSize, eightBit ? TYPE_RGB_8 : TYPE_RGB_16)) return 0;
    if (width <= 0 || height <= 0) return 1;

    const std::size_t values = 3 * static_cast<std::size_t>(width);
    const std::size_t bytes = values * (eightBit ? 1 : 2) + 16;
    RowBuffers buffers(teamSize(), bytes);
    const cmsHTRANSFORM transform = conv.transform();

#pragma omp parallel for num_threads(buffers.threads()) schedule(static)
    for (int y = 0; y < height; ++y) {
        const int t = omp_get_thread_num();
        unsigned char* row = rowAt(pixels, rowBytes, y);
        if (eightBit) {
            unsigned char* out = buffers.out(t);
            cmsDoTransform(transform, row, out, static_cast<cmsUInt32Number>(width));
            std::memcpy(row, out, values);
            continue;
        }
        // Host 16-bit values run to 32768; the transform wants the full 16-bit
        // range, so values go in doubled (32768 as 32767) and come back halved.
        std::uint16_t* in = reinterpret_cast<std::uint16_t*>(buffers.in(t));
        std::uint16_t* out = reinterpret_cast<std::uint16_t*>(buffers.out(t));
        std::uint16_t* host = reinterpret_cast<std::uint16_t*>(row);
        for (std::size_t i = 0; i < values; ++i) {
            const std::uint16_t v = host[i];
            in[i] = static_cast<std::uint16_t>((v < 32767 ? v : 32767) * 2);
        }
        cmsDoTransform(transform, in, out, static_cast<cmsUInt32Number>(width));
        for (std::size_t i = 0; i < values; ++i)
            host[i] = static_cast<std::uint16_t>(out[i] >> 1);
    }
    return 1;
}
