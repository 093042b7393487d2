#pragma once
// Engine image containers and the engine's failure codes.
//
// IMG<T, C> is a rectangle of pixels of element type T with C interleaved
// channels plus a region of interest. It either borrows a caller's buffer
// (never freed, never checked) or owns one it allocated, in which case one
// extra "guard" row follows the image: its first `width` elements hold a
// sentinel that the destructor verifies, so a routine that wrote past the last
// row is caught when the image is released.
//
// Failures inside the engine are thrown as plain ints (see zvcode below).
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <type_traits>

#include "platform/zvp_alloc.h"
#include "platform/zvp_size_math.h"

// Codes thrown as plain ints by the engine.
namespace zvcode {
inline constexpr int kBlockBufferAlloc = 100;   // guarded work buffer of a block frame
inline constexpr int kImageAlloc = 102;         // image buffer cannot be allocated
inline constexpr int kImageGuard = 103;         // image guard row overwritten
inline constexpr int kBlockBufferGuard = 104;   // guard of a guarded work buffer / grid overwritten
inline constexpr int kFftPlan = 106;
inline constexpr int kFftBuffer = 107;
inline constexpr int kKernelAlloc = 108;        // filter kernel cannot be allocated
inline constexpr int kMaxTree = 109;
inline constexpr int kSolverAnalysis = 121;     // sparse direct solver, analysis phase
inline constexpr int kSolverFactor = 122;       // factorisation phase
inline constexpr int kSolverSolve = 123;        // solve phase (also conjugate gradient)
inline constexpr int kSolverOutOfMemory = 125;
inline constexpr int kSolverArrays = 130;
} // namespace zvcode

// Sentinel written into the guard row, per element type.
template <class T> struct ImgSentinel;
template <> struct ImgSentinel<unsigned char> { static constexpr unsigned char value = 0x6D; };
template <> struct ImgSentinel<short> { static constexpr short value = 0x6D6E; };
template <> struct ImgSentinel<unsigned short> { static constexpr unsigned short value = 0x6D6F; };
// Compared as a 32-bit word, never as a float value (the pattern is a NaN-free
// but arbitrary float; bit comparison keeps it exact).
template <> struct ImgSentinel<float> { static constexpr std::uint32_t value = 0x6D676EFFu; };

template <class T, int C>
class IMG {
public:
    T* data = nullptr;          // row 0 of the whole buffer
    bool ippAllocated = false;  // from the aligned image allocator (else system malloc or borrowed)
    bool borrowed = false;      // the caller owns the pixels
    T* roi = nullptr;           // first element of the region of interest
    int step = 0;               // bytes between rows
    int width = 0;
    int height = 0;             // rows, not counting the guard row
    int roiWidth = 0;
    int roiHeight = 0;
    int status = 1;             // status of the last primitive run on the image

    // With `pixels` the container borrows them with the caller's `step`;
    // without, it allocates. Throws zvcode::kImageAlloc when no buffer can be had.
    IMG(int w, int h, T* pixels = nullptr, int rowStep = 0)
        : width(w), height(h), roiWidth(w), roiHeight(h)
    {
        if (pixels) {
            borrowed = true;
            step = rowStep;
            data = roi = pixels;
            return;
        }
        allocate();
        roi = data;
        writeGuard();
    }

    IMG(const IMG&) = delete;             // an owning copy would free twice
    IMG& operator=(const IMG&) = delete;

    // Releases an owned buffer. A damaged guard row throws zvcode::kImageGuard
    // after the buffer is freed -- unless another exception is already
    // unwinding, when throwing would end the process.
    virtual ~IMG() noexcept(false)
    {
        if (borrowed)
            return;
        const bool intact = guardIntact();
        release();
        if (!intact && std::uncaught_exceptions() == 0)
            throw zvcode::kImageGuard;
    }

    // Moves the region origin by dx pixels and dy rows; the far corner stays.
    // A shift that leaves the region a width or height no int holds (a width
    // of 5 moved back by INT_MIN) has no far corner to keep: the region stays
    // as it was.
    virtual void shiftRoi(int dx, int dy)
    {
        if (!zvp::fitsInt(std::int64_t{roiWidth} - dx) || !zvp::fitsInt(std::int64_t{roiHeight} - dy))
            return;
        roi = reinterpret_cast<T*>(reinterpret_cast<char*>(roi) + static_cast<std::ptrdiff_t>(dy) * step) +
              static_cast<std::ptrdiff_t>(dx) * C;
        roiWidth -= dx;
        roiHeight -= dy;
    }

    virtual void resetRoi()
    {
        roi = data;
        roiWidth = width;
        roiHeight = height;
    }

    // Row y of the whole image / of the region (64-bit offset arithmetic).
    T* row(int y) { return byteOffset(data, y); }
    const T* row(int y) const { return byteOffset(data, y); }
    T* roiRow(int y) { return byteOffset(roi, y); }
    const T* roiRow(int y) const { return byteOffset(roi, y); }

    // True while the guard row of an owned buffer holds its sentinels.
    bool guardIntact() const
    {
        if (borrowed || !data)
            return true;
        const T* g = row(height);
        for (int i = 0; i < width; ++i)
            if (!isSentinel(g + i))
                return false;
        return true;
    }

private:
    T* byteOffset(T* base, int y) const
    {
        return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + static_cast<std::ptrdiff_t>(y) * step);
    }
    const T* byteOffset(const T* base, int y) const
    {
        return reinterpret_cast<const T*>(reinterpret_cast<const char*>(base) +
                                          static_cast<std::ptrdiff_t>(y) * step);
    }

    void allocate()
    {
        constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();
        const std::int64_t rowBytes = static_cast<std::int64_t>(width) * C * static_cast<std::int64_t>(sizeof(T));
        const std::int64_t rows = static_cast<std::int64_t>(height) + 1;
        // Leave room for the allocator's rounding and the fallback's extra 16
        // bytes: a step that does not fit an int must not wrap into a short buffer.
        // A negative width is no buffer either (a negative height already
        // leaves no rows): it would give an image of negative width over the
        // fallback's 16-byte rows.
        if (width < 0 || rows < 1 || rowBytes > kIntMax - 64 || rows > kIntMax)
            throw zvcode::kImageAlloc;

        step = static_cast<int>(rowBytes);
        void* p = zvp::imageMalloc(static_cast<int>(rowBytes), static_cast<int>(rows), &step);
        if (p) {
            ippAllocated = true;
        } else {
            step = (step / 16) * 16 + 16;
            const std::int64_t bytes = static_cast<std::int64_t>(step) * rows;
            if (rows <= 0 || bytes / rows != step)
                throw zvcode::kImageAlloc;
            p = zvp::systemMalloc(static_cast<std::size_t>(bytes));
            if (!p)
                throw zvcode::kImageAlloc;
            ippAllocated = false;
        }
        data = static_cast<T*>(p);
    }

    void release()
    {
        if (!data)
            return;
        if (ippAllocated)
            zvp::imageFree(data);
        else
            zvp::systemFree(data);
        data = roi = nullptr;
    }

    static bool isSentinel(const T* e)
    {
        if constexpr (std::is_same_v<T, float>) {
            std::uint32_t word;
            std::memcpy(&word, e, sizeof word);
            return word == ImgSentinel<T>::value;
        } else {
            return *e == ImgSentinel<T>::value;
        }
    }

    void writeGuard()
    {
        T* g = row(height);
        if constexpr (std::is_same_v<T, float>) {
            const std::uint32_t word = ImgSentinel<T>::value;
            for (int i = 0; i < width; ++i)
                std::memcpy(g + i, &word, sizeof word);
        } else {
            for (int i = 0; i < width; ++i)
                g[i] = ImgSentinel<T>::value;
        }
    }
};

// One-channel image.
template <class T>
class GIMG : public IMG<T, 1> {
public:
    using IMG<T, 1>::IMG;
    ~GIMG() noexcept(false) override = default;
};

// Three interleaved channels.
template <class T>
class IMG3 : public IMG<T, 3> {
public:
    using IMG<T, 3>::IMG;
    ~IMG3() noexcept(false) override = default;
};
