#include "platform/zvp_floodfill.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/zvp_alloc.h"

namespace zvp {
namespace {

struct RunSeed {
    int x;
    int y;
};

// The fill's work memory: a stack of run seeds from the engine's system
// allocator, doubled when full. push() reports false when it cannot grow.
class SeedStack {
public:
    SeedStack() = default;
    SeedStack(const SeedStack&) = delete;
    SeedStack& operator=(const SeedStack&) = delete;
    ~SeedStack() { systemFree(seeds_); }

    bool empty() const { return size_ == 0; }
    RunSeed pop() { return seeds_[--size_]; }
    bool push(RunSeed s)
    {
        if (size_ == capacity_ && !grow()) return false;
        seeds_[size_++] = s;
        return true;
    }

private:
    bool grow()
    {
        const std::size_t capacity = capacity_ ? 2 * capacity_ : 256;
        auto* seeds = static_cast<RunSeed*>(systemMalloc(capacity * sizeof(RunSeed)));
        if (!seeds) return false;
        if (size_) std::memcpy(seeds, seeds_, size_ * sizeof(RunSeed));
        systemFree(seeds_);
        seeds_ = seeds;
        capacity_ = capacity;
        return true;
    }

    RunSeed* seeds_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

inline unsigned char* rowAt(unsigned char* pixels, int step, int y)
{
    return pixels + static_cast<std::ptrdiff_t>(y) * step;
}

// Pushes the first pixel of every run of `target` bytes in row[a..b].
// Each run is pushed once per filled run that borders it, so the stack holds
// at most a few entries per filled run. False when the stack cannot grow.
bool pushRuns(SeedStack& stack, const unsigned char* row, int a, int b, int y, unsigned char target)
{
    int x = a;
    while (x <= b) {
        while (x <= b && row[x] != target) ++x;
        if (x > b) break;
        if (!stack.push({x, y})) return false;
        while (x <= b && row[x] == target) ++x;
    }
    return true;
}

}  // namespace

FillStatus floodFill8u(unsigned char* pixels, int step, int width, int height,
                       int seedX, int seedY, unsigned char newValue,
                       Connectivity connectivity, FillBox& box)
{
    box = FillBox{};
    if (seedX < 0 || seedY < 0 || seedX >= width || seedY >= height) return FillStatus::SeedOutside;

    const unsigned char target = rowAt(pixels, step, seedY)[seedX];
    if (target == newValue) return FillStatus::Done;  // filling would change nothing

    const int reach = connectivity == Connectivity::Eight ? 1 : 0;
    int left = seedX, right = seedX, top = seedY, bottom = seedY;

    SeedStack stack;
    if (!stack.push({seedX, seedY})) return FillStatus::NoMemory;
    while (!stack.empty()) {
        const RunSeed s = stack.pop();
        unsigned char* row = rowAt(pixels, step, s.y);
        if (row[s.x] != target) continue;  // already filled through another run

        int xl = s.x;
        while (xl > 0 && row[xl - 1] == target) --xl;
        int xr = s.x;
        while (xr < width - 1 && row[xr + 1] == target) ++xr;
        std::fill(row + xl, row + xr + 1, newValue);

        left = std::min(left, xl);
        right = std::max(right, xr);
        top = std::min(top, s.y);
        bottom = std::max(bottom, s.y);

        const int a = std::max(xl - reach, 0);
        const int b = std::min(xr + reach, width - 1);
        if ((s.y > 0 && !pushRuns(stack, rowAt(pixels, step, s.y - 1), a, b, s.y - 1, target)) ||
            (s.y < height - 1 && !pushRuns(stack, rowAt(pixels, step, s.y + 1), a, b, s.y + 1, target)))
            return FillStatus::NoMemory;
    }

    box = FillBox{left, top, right - left + 1, bottom - top + 1};
    return FillStatus::Done;
}

}  // namespace zvp
