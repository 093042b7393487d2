// Times the trimap-tool exports on a 24-megapixel view, as the editor calls
// them after a whole-image compute (previews, the OK hardness pass) and for a
// fill of the whole image. Prints the median of several runs per operation.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "bench/benchkit.h"
#include "kpdll/src/drawline_export.h"
#include "kpdll/src/floodfill_export.h"
#include "kpdll/src/hardness_export.h"
#include "kpdll/src/preview_export.h"

using benchkit::medianMs;
using benchkit::symbol;

int main()
{
    void* lib = benchkit::openEngine();
    if (!lib)
        return 1;
    const auto show = symbol<ZvShowImageAlphaFn>(lib, "zvShowImageAlpha");
    const auto scale = symbol<ZvScaleAlphaFn>(lib, "zvScaleAlpha");
    const auto fill = symbol<ZvFloodFillAlphaFn>(lib, "zvFloodFillAlpha");
    const auto line = symbol<ZvDrawLine8uFn>(lib, "zvDrawLine8u");
    if (!show || !scale || !fill || !line) return 1;

    const int w = 6000, h = 4000, runs = 5;
    std::vector<unsigned char> photo(std::size_t(w) * h * 4), view(photo.size()), mask(std::size_t(w) * h),
        work(mask.size());
    for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<unsigned char>(i * 7 % 251);
    for (std::size_t i = 0; i < mask.size(); ++i) mask[i] = static_cast<unsigned char>(i % 256);
    unsigned char background[3] = {255, 255, 255};

    std::printf("trimap tools on %d x %d (%.0f MP), median of %d runs\n", w, h, w * double(h) / 1e6, runs);
    const char* names[] = {"", "trimap", "flat", "keep", "cut", "grey"};
    for (int mode = 1; mode <= 5; ++mode) {
        const double ms = medianMs(
            runs, [&] { view = photo; },
            [&] { show(view.data(), w * 4, w, h, mask.data(), w, 245, 5, mode, background); });
        std::printf("  preview %-6s %8.1f ms\n", names[mode], ms);
    }
    for (int protect : {0, 1}) {
        const double ms = medianMs(
            runs, [&] { work = mask; }, [&] { scale(work.data(), w, w, h, 245, 5, protect); });
        std::printf("  hardness %-10s %5.1f ms\n", protect ? "protecting" : "plain", ms);
    }
    int box[4];
    const double fillMs = medianMs(
        runs, [&] { std::fill(work.begin(), work.end(), 127); },
        [&] { fill(work.data(), w, w, h, w / 2, h / 2, 255, 0, 1, 0, box); });
    std::printf("  flood fill, whole image  %8.1f ms\n", fillMs);
    const double lineMs = medianMs(
        runs, [] {}, [&] { line(work.data(), w, w, h, 10, 10, w - 10, h - 10, 49, 0); });
    std::printf("  brush diagonal, r = 49   %8.1f ms\n", lineMs);
    // A brush as wide as the view: each row of the stroke is filled once.
    const double wideMs = medianMs(
        runs, [] {}, [&] { line(work.data(), w, w, h, 0, 0, w - 1, h - 1, 4000, 1); });
    std::printf("  brush diagonal, r = 4000 %8.1f ms\n", wideMs);
    return 0;
}
