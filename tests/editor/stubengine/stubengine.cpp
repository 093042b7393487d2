// A stand-in engine with the six exports the editor binds, each with a
// simple, exact behaviour:
//   zvShowImageAlpha  writes 0xFF000000 | mask byte into every view pixel
//                     (mode ignored);
//   zvDrawLine8u      paints the clipped axis-aligned box spanned by the two
//                     points (grown by the half width) with 0/255/127;
//   zvFloodFillAlpha  changes nothing and reports an empty box;
//   zvScaleAlpha      leaves 0 and 255 and maps every other byte to 128;
//   zvKeepCutToAlpha  records its request and answers what the test chose
//                     (in another process: $ZV_STUB_KEEPCUT_RESULT until a
//                     test sets or resets it).
// Building with STUB_OMIT_<export> leaves that export out.
#include "stubengine.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

// Control functions set a handful of file-level variables, and zvKeepCutToAlpha reads them to
// decide its answer and writes back what it was asked. The remaining exports keep no state and
// work from their arguments alone. The variables are plain and unlocked although the compute may
// run on another thread, so set and read them only while no compute is running. C linkage and
// default visibility let the exports be resolved by their plain names.
#define STUB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
// Runs once, during the library's static initialisation, so the variable must be set before the
// library is loaded. Unset or non-numeric text gives 0, the success answer.
int resultFromEnvironment()
{
    const char* text = std::getenv("ZV_STUB_KEEPCUT_RESULT");
    return text ? std::atoi(text) : 0;
}

int gKeepCutResult = resultFromEnvironment();
unsigned char gAlpha = 200;
int gProgressSteps = 0;
int gKeepCutCalls = 0;
KeepCutParams gLastKeepCut{};
// -1 means no compute since load or the last reset, which keeps it apart from a real flag of 0.
int gLastHighQuality = -1;
int gPauseMs = 0;
// Until stubReset runs this id matches no running thread, so a compute would report 0.
std::thread::id gResetThread;
int gThreadWasCaller = -1;

// With STUB_OMIT_zvKeepCutToAlpha defined nothing calls this, hence the attribute against an
// unused-function warning.
[[maybe_unused]] void pauseSilently()
{
    if (gPauseMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(gPauseMs));
}
} // namespace

STUB_EXPORT void stubSetKeepCutResult(int result, unsigned char alpha)
{
    gKeepCutResult = result;
    gAlpha = alpha;
}
STUB_EXPORT void stubSetProgressSteps(int steps) { gProgressSteps = steps; }
STUB_EXPORT void stubSetKeepCutPause(int ms) { gPauseMs = ms; }
STUB_EXPORT int stubKeepCutThreadWasCaller() { return gThreadWasCaller; }
STUB_EXPORT int stubKeepCutCalls() { return gKeepCutCalls; }
STUB_EXPORT KeepCutParams stubLastKeepCut() { return gLastKeepCut; }
STUB_EXPORT int stubLastHighQuality() { return gLastHighQuality; }
STUB_EXPORT void stubReset()
{
    // A plain 0, not the environment's value: after a reset that variable no longer counts.
    gKeepCutResult = 0;
    gAlpha = 200;
    gProgressSteps = 0;
    gKeepCutCalls = 0;
    gLastKeepCut = KeepCutParams{};
    gLastHighQuality = -1;
    gPauseMs = 0;
    gResetThread = std::this_thread::get_id();
    gThreadWasCaller = -1;
}

#ifndef STUB_OMIT_zvShowImageAlpha
STUB_EXPORT int zvShowImageAlpha(unsigned char* view, int viewStep, int width, int height, unsigned char* mask,
                                 int maskStep, unsigned char, unsigned char, int, unsigned char*)
{
    for (int y = 0; y < height; ++y) {
        auto* out = reinterpret_cast<unsigned int*>(view + static_cast<long>(y) * viewStep);
        const unsigned char* in = mask + static_cast<long>(y) * maskStep;
        for (int x = 0; x < width; ++x)
            out[x] = 0xFF000000u | in[x];
    }
    return 1;
}
#endif

#ifndef STUB_OMIT_zvMaskBBox
// The box is always empty; the two pointers after height are not written, so the caller's values
// there survive.
STUB_EXPORT int zvMaskBBox(int, const void*, int, int, int, int* left, int* width, int* top, int* height, int*, int*,
                           int, int, int)
{
    *left = *width = *top = *height = 0;
    return 0;
}
#endif

#ifndef STUB_OMIT_zvKeepCutToAlpha
STUB_EXPORT int zvKeepCutToAlpha(KeepCutParams* p, int highQuality, float)
{
    ++gKeepCutCalls;
    // A shallow copy: its image and trimap pointers still refer to the caller's buffers.
    gLastKeepCut = *p;
    gLastHighQuality = highQuality;
    gThreadWasCaller = std::this_thread::get_id() == gResetThread ? 1 : 0;
    pauseSilently();
    // There is one more pause than steps: 2 steps at 600 ms take 3 pauses, 1800 ms in all.
    for (int i = 1; i <= gProgressSteps; ++i) {
        if (p->progress && p->user)
            p->progress(i, gProgressSteps, p->user);
        pauseSilently();
    }
    // Known marks inside the region are overwritten too, and nothing is clipped, so the region
    // must lie within the trimap. Left 5, top 6, size 10 x 15 fills columns 5 to 14 of rows 6 to
    // 20.
    if (gKeepCutResult == 0)
        for (int y = p->top; y < p->top + p->roiHeight; ++y)
            std::memset(p->trimap + static_cast<long>(y) * p->trimapStride + p->left, gAlpha, p->roiWidth);
    return gKeepCutResult;
}
#endif

#ifndef STUB_OMIT_zvFloodFillAlpha
STUB_EXPORT int zvFloodFillAlpha(unsigned char*, int, int width, int height, int seedX, int seedY, unsigned char,
                                 unsigned char, unsigned char, int, int* box)
{
    box[0] = box[1] = box[2] = box[3] = 0;
    // A seed outside the mask gives -3, one inside gives 1.
    return seedX < 0 || seedY < 0 || seedX >= width || seedY >= height ? -3 : 1;
}
#endif

#ifndef STUB_OMIT_zvDrawLine8u
STUB_EXPORT int zvDrawLine8u(unsigned char* region, int step, int width, int height, int x0, int y0, int x1, int y1,
                             int halfWidth, unsigned char code)
{
    if (halfWidth < 0)
        return 1;
    // The points may come in either order: x0 = 10, x1 = 4, half width 2 and width 11 give columns
    // 2 to 10. A box wholly outside leaves left above right, and the loop paints nothing.
    const int left = std::max(0, std::min(x0, x1) - halfWidth), right = std::min(width - 1, std::max(x0, x1) + halfWidth);
    const int top = std::max(0, std::min(y0, y1) - halfWidth), bottom = std::min(height - 1, std::max(y0, y1) + halfWidth);
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            region[static_cast<long>(y) * step + x] = code == 1 ? 255 : code == 0 ? 0 : 127;
    return 1;
}
#endif

#ifndef STUB_OMIT_zvScaleAlpha
STUB_EXPORT int zvScaleAlpha(unsigned char* mask, int step, int width, int height, unsigned char, unsigned char, int)
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            unsigned char& v = mask[static_cast<long>(y) * step + x];
            if (v != 0 && v != 255)
                v = 128;
        }
    return 1;
}
#endif
