// Times the host image exchange exports on a 12-megapixel host image
// (4000 x 3000): copies of 8- and 16-bit records, a resize to a 1000-pixel
// wide preview, the colour-managed copy into a wide-gamut profile, the auto
// level and a chroma view, and the 15-bit round trip of one channel. Prints the
// median of several runs per operation.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "bench/benchkit.h"
#include "kpdll/src/hostrange15.h"
#include "kpdll/src/prevAutoLevel.h"
#include "kpdll/src/zarvocom.h"

using benchkit::medianMs;
using benchkit::symbol;

// Opens the engine library at run time, looks up its exports by name and times each on synthetic
// 8-bit and 16-bit images. The single-channel conversions come last because their round trip also
// decides the exit status: 0 when the bytes come back unchanged and 2 when they differ. A library
// that does not open, or a missing export, gives 1.
int main()
{
    void* lib = benchkit::openEngine();
    if (!lib)
        return 1;
    const auto toPreview = symbol<PSImage2QImageFn>(lib, "PSImage2QImage");
    const auto toPreviewIcc = symbol<PSImageICC2QImageFn>(lib, "PSImageICC2QImage");
    const auto level = symbol<ZvPreviewAutoLevelFn>(lib, "zvPreviewAutoLevel");
    const auto view = symbol<ZvRGB2YCbCrAutoLevelFn>(lib, "zvRGB2YCbCrAutoLevel");
    const auto widen = symbol<PsC1U8toU15Fn>(lib, "psC1U8toU15");
    const auto narrow = symbol<PsC1U15toU8Fn>(lib, "psC1U15toU8");
    // Checking all the lookups here stops the program before any buffer is built or figure
    // printed, and no null function pointer can be called later.
    if (!toPreview || !toPreviewIcc || !level || !view || !widen || !narrow) return 1;

    const int w = 4000, h = 3000;
    std::vector<unsigned char> rgb8(std::size_t(w) * h * 3);
    std::vector<std::uint16_t> rgb16(rgb8.size());
    for (std::size_t i = 0; i < rgb8.size(); ++i) {
        // A multiplicative hash gives a scattered but repeatable pattern. The cast keeps bits 24
        // to 31 of the product: i = 1 gives 0x9E3779B1, so the byte is 0x9E, or 158.
        rgb8[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
        // Multiplying by 128 maps 0..255 to 0..32640, which stays inside 15 bits.
        rgb16[i] = static_cast<std::uint16_t>(rgb8[i] * 128);
    }
    // The records point into rgb8 and rgb16, which must therefore not be resized while in use. Row
    // strides are in bytes: 12000 for the 8-bit image and 24000 for the 16-bit one.
    const HostImage host8{1, rgb8.data(), 3 * w, w, h};
    const HostImage host16{3, reinterpret_cast<unsigned char*>(rgb16.data()), 6 * w, w, h};
    std::vector<unsigned char> argb(std::size_t(w) * h * 4);
    const auto none = [] {};

    std::printf("host image %d x %d\n", w, h);
    std::printf("copy, 8-bit record:          %8.2f ms\n",
                medianMs(7, none, [&] { toPreview(&host8, argb.data(), 4 * w, w, h, 1.0f); }));
    std::printf("copy, 16-bit record:         %8.2f ms\n",
                medianMs(7, none, [&] { toPreview(&host16, argb.data(), 4 * w, w, h, 1.0f); }));
    // 4000 x 3000 times 0.25 is 1000 x 750. The stride follows the small width, so the preview
    // fills only the first 3,000,000 bytes of argb.
    std::printf("resize x0.25, 8-bit record:  %8.2f ms\n",
                medianMs(7, none, [&] { toPreview(&host8, argb.data(), 4 * 1000, 1000, 750, 0.25f); }));

    std::ifstream in("/usr/share/color/icc/compatibleWithAdobeRGB1998.icc", std::ios::binary);
    const std::vector<unsigned char> wide((std::istreambuf_iterator<char>(in)), {});
    // If the profile file is absent, the stream yields no bytes and this measurement is left out
    // without failing the program.
    if (!wide.empty()) {
        const IccProfilePair icc{nullptr, 0, wide.data(), int(wide.size())};
        std::printf("copy + ICC to wide gamut:    %8.2f ms\n",
                    medianMs(5, none, [&] { toPreviewIcc(&icc, &host8, argb.data(), 4 * w, w, h, 1.0f); }));
    }

    std::vector<unsigned char> work(rgb8.size());
    // Set-up step for the two level operations, which work directly on work. It restores a dark
    // image with no sample above 255 / 4 = 63, so a run never starts from one that is already
    // levelled.
    const auto dark = [&] {
        for (std::size_t i = 0; i < work.size(); ++i) work[i] = static_cast<unsigned char>(rgb8[i] / 4);
    };
    std::printf("auto level:                  %8.2f ms\n",
                medianMs(5, dark, [&] { level(work.data(), 3 * w, w, h, 180.0f); }));
    std::printf("chroma view with auto level: %8.2f ms\n",
                medianMs(5, dark, [&] { view(work.data(), 3 * w, w, h, 2, 60); }));

    std::vector<unsigned char> plane(std::size_t(w) * h), back(plane.size());
    std::vector<std::uint16_t> plane15(plane.size());
    // The plane is simply the first 12,000,000 bytes of the interleaved pattern, not one extracted
    // channel.
    std::copy_n(rgb8.begin(), plane.size(), plane.begin());
    std::printf("8-bit -> 15-bit, one channel: %7.2f ms\n",
                medianMs(7, none, [&] { widen(plane.data(), w, w, h, plane15.data(), 2 * w); }));
    // Needs plane15 as the widening runs left it, so it must follow them.
    std::printf("15-bit -> 8-bit, one channel: %7.2f ms\n",
                medianMs(7, none, [&] { narrow(plane15.data(), 2 * w, w, h, back.data(), w); }));
    // Compares every sample after widening and narrowing, so a lossy round trip shows up as status
    // 2 although the timings were printed.
    return back == plane ? 0 : 2;
}
