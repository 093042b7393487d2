// Throughput of the block frames on a 12-megapixel image: a host-to-planes
// pass, a planes-to-planes pass and a planes-to-host pass, each with blocks
// left unchanged, so the figures are the frames' own cost.
#include <chrono>
#include <cstdio>
#include <vector>

#include "zvutils/BlockProcC3P3.h"
#include "zvutils/BlockProcC3Pn.h"
#include "zvutils/BlockProcPmPn.h"
#include "zvutils/BlockProcPnC3.h"

namespace {

constexpr int kW = 4000, kH = 3000;

// Drives a whole pass over an initialised frame: next fetches a block and returns false when there
// are no more, and setBlock hands the fetched block back before the following fetch. The frame's
// init has run earlier and is not timed.
template <class Frame, class Next>
double timePass(Frame& frame, Next next)
{
    const auto t0 = std::chrono::steady_clock::now();
    while (next(frame))
        frame.setBlock();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main()
{
    std::vector<unsigned char> host8(static_cast<size_t>(kW) * kH * 3);
    // Since 251 is prime, the bytes run through 0..250 in a scrambled order before repeating (0,
    // 31, 62, ...). A row of 12000 bytes is not a multiple of 251, so neighbouring rows differ.
    for (size_t i = 0; i < host8.size(); ++i)
        host8[i] = static_cast<unsigned char>(i * 31 % 251);
    // Six bytes per pixel: three channels of two bytes.
    std::vector<unsigned char> host16(static_cast<size_t>(kW) * kH * 6, 0x11);
    std::vector<std::vector<short>> planes(4, std::vector<short>(static_cast<size_t>(kW) * kH));
    // The first three planes take the host picture; the fourth is the target of the plane-to-plane
    // pass.
    short* p[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
    // Counted in bytes, not samples: 4000 shorts make 8000.
    const int planeStep = 2 * kW;
    const float mp = kW * static_cast<float>(kH) / 1e6f;
    auto getPlanes = [](auto& f) { return f.getBlock() != nullptr; };

    std::printf("block frames on %d x %d (%.0f MP), blocks of 348, overlap 0.1\n", kW, kH, mp);
    {
        BlockProcC3Pn f;
        f.rampShape = 0.01f;
        // Fills planes 0 to 2, which the two passes after it read.
        f.init(1, host8.data(), 3 * kW, 3, p, 0.1f, planeStep, kW, kH, 348, 348, nullptr, nullptr, nullptr);
        std::printf("  8-bit host -> 3 planes   %8.1f ms\n", timePass(f, getPlanes));
    }
    {
        BlockProcPmPn f;
        f.rampShape = 0.02f;
        // p + 3 is a pointer list of length one that names the fourth plane, so the source plane
        // is left as it was for the next pass.
        f.init(1, p, planeStep, 1, p + 3, 0.1f, planeStep, kW, kH, 348, 348, nullptr, nullptr, nullptr);
        std::printf("  1 plane -> 1 plane       %8.1f ms\n", timePass(f, getPlanes));
    }
    {
        BlockProcPnC3 f;
        f.rampShape = 0.01f;
        f.init(3, p, planeStep, 3, host16.data(), 0.1f, 6 * kW, kW, kH, 348, 348, nullptr, nullptr, nullptr);
        std::printf("  3 planes -> 16-bit host  %8.1f ms\n", timePass(f, getPlanes));
    }
    for (bool planar : {true, false}) {
        BlockProcC3P3 f(planar);
        // Source and target are the same buffer, so the second round of this loop starts from what
        // the first one wrote.
        f.init(1, host8.data(), 3 * kW, host8.data(), 3 * kW, 0.1f, kW, kH, 348, 348, nullptr, nullptr, nullptr);
        // The two fetch functions have different types, so the choice is made between two timePass
        // calls and not between two arguments.
        const double ms = planar ? timePass(f, getPlanes)
                                 : timePass(f, [](BlockProcC3P3& g) { return g.getBlockC3() != nullptr; });
        std::printf("  8-bit host -> host (%s) %6.1f ms\n", planar ? "planar" : "interl", ms);
    }
    return 0;
}
