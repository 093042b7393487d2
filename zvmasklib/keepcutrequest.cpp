#include "zvmasklib/keepcutrequest.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "platform/zvp_arith.h"
#include "zvmasklib/keepcut.h"
#include "zvmasklib/maskbbox.h"
#include "zvutils/zvimg.h"
#include "zvutils/zvlibutils.h"

namespace {

using Image8 = GIMG<unsigned char>;

// The block must describe two buffers that hold the image, and a region
// inside it; nothing is read before this holds.
bool validBlock(const KeepCutParams* p)
{
    if (!p || !p->image || !p->trimap)
        return false;
    if (p->width <= 0 || p->height <= 0 || p->roiWidth <= 0 || p->roiHeight <= 0)
        return false;
    if (p->left < 0 || p->top < 0)
        return false;
    if ((std::int64_t)p->left + p->roiWidth > p->width || (std::int64_t)p->top + p->roiHeight > p->height)
        return false;
    if ((std::int64_t)p->imageStride < (std::int64_t)p->width * 4 || p->trimapStride < p->width)
        return false;
    return true;
}

struct WorkRegion {
    int x0, y0, w, h;
    int mL, mT, mR, mB;
};

WorkRegion workRegion(const KeepCutParams& p)
{
    WorkRegion r{};
    const int m = p.margin;
    if (m > 0) {
        r.mL = std::min(m, p.left);
        r.mT = std::min(m, p.top);
        r.mR = (std::int64_t)p.left + p.roiWidth + m <= p.width ? m : p.width - p.left - p.roiWidth;
        r.mB = (std::int64_t)p.top + p.roiHeight + m <= p.height ? m : p.height - p.top - p.roiHeight;
    }
    r.x0 = p.left - r.mL;
    r.y0 = p.top - r.mT;
    r.w = p.roiWidth + r.mL + r.mR;
    r.h = p.roiHeight + r.mT + r.mB;
    return r;
}

void copyRows(const unsigned char* src, int srcStep, unsigned char* dst, int dstStep, int w, int h)
{
    for (int y = 0; y < h; ++y)
        std::memcpy(dst + (std::ptrdiff_t)y * dstStep, src + (std::ptrdiff_t)y * srcStep, (size_t)w);
}

// Everything one request allocates. The backup outlives the compute so that
// a failure can put the region back.
struct KeepCutJob {
    Image8* view = nullptr;     // the trimap region, borrowed
    Image8* backup = nullptr;   // the region as the caller left it
    Image8* protect = nullptr;
    Image8* planes[3] = {nullptr, nullptr, nullptr};

    KeepCutJob() = default;
    KeepCutJob(const KeepCutJob&) = delete;
    KeepCutJob& operator=(const KeepCutJob&) = delete;
    ~KeepCutJob() { releaseAll(); }

    void restoreRegion()
    {
        if (view && backup)
            copyRows(backup->roi, backup->step, view->roi, view->step, view->roiWidth, view->roiHeight);
    }

    // Deletes one image; a damaged guard row is reported by the caller's
    // checks before this point, so a failure here is only swallowed.
    static void release(Image8*& img)
    {
        Image8* doomed = img;
        img = nullptr;
        try {
            delete doomed;
        } catch (...) {
        }
    }

    void releasePlanes()
    {
        for (Image8*& plane : planes)
            release(plane);
    }

    void releaseAll()
    {
        releasePlanes();
        release(view);
        release(protect);
        release(backup);
    }
};

int compute(const KeepCutParams& p, int highQuality, KeepCutJob& job)
{
    progressInit(p.progress, p.user, 10000, 10);
    WorkRegion r = workRegion(p);

    if (r.mL == 0 && r.mT == 0 && r.mR == 0 && r.mB == 0) {
        const unsigned char* origin = p.trimap + (std::ptrdiff_t)p.top * p.trimapStride + p.left;
        const MaskBoxResult found = findMaskBox(false, origin, p.trimapStride, p.roiWidth, p.roiHeight, 255, 0, true);
        const MaskBox& b = found.box;
        if (b.width <= 0 || b.height <= 0)
            return 1;
        if ((std::int64_t)b.width * b.height - found.keepCount - found.cutCount < 3)
            return 0;
        if (found.cutCount < 4 || found.keepCount < 4)
            return 1;
        r = WorkRegion{p.left + b.left, p.top + b.top, b.width, b.height, 0, 0, 0, 0};
    }

    // Colour planes of the work region.
    for (Image8*& plane : job.planes)
        plane = new Image8(r.w, r.h);
    {
        Image8& red = *job.planes[0];
        Image8& green = *job.planes[1];
        Image8& blue = *job.planes[2];
#pragma omp parallel for schedule(static)
        for (int y = 0; y < r.h; ++y) {
            const unsigned char* s = p.image + (std::ptrdiff_t)(r.y0 + y) * p.imageStride + (std::ptrdiff_t)r.x0 * 4;
            unsigned char* rr = red.roiRow(y);
            unsigned char* gg = green.roiRow(y);
            unsigned char* bb = blue.roiRow(y);
            for (int x = 0; x < r.w; ++x) {
                bb[x] = s[4 * x];
                gg[x] = s[4 * x + 1];
                rr[x] = s[4 * x + 2];
            }
        }
    }

    // The trimap region in place, its backup, and the protect map.
    unsigned char* origin = p.trimap + (std::ptrdiff_t)r.y0 * p.trimapStride + r.x0;
    job.view = new Image8(r.w, r.h, origin, p.trimapStride);
    job.backup = new Image8(r.w, r.h);
    copyRows(origin, p.trimapStride, job.backup->roi, job.backup->step, r.w, r.h);
    job.protect = new Image8(r.w, r.h);
    {
        Image8& prot = *job.protect;
#pragma omp parallel for schedule(static)
        for (int y = 0; y < r.h; ++y) {
            unsigned char* d = prot.roiRow(y);
            const unsigned char* t = origin + (std::ptrdiff_t)y * p.trimapStride;
            if (y < r.mT || y >= r.h - r.mB) {
                std::memset(d, 255, (size_t)r.w);
                continue;
            }
            for (int x = 0; x < r.w; ++x) {
                const bool margin = x < r.mL || x >= r.w - r.mR;
                d[x] = (margin || t[x] == 0 || t[x] == 255) ? 255 : 0;
            }
        }
    }

    const int result = solveKeepCut(job.planes, job.protect, job.view, highQuality, 1);
    for (Image8* plane : job.planes)
        if (!plane->guardIntact())
            throw zvcode::kImageGuard;
    job.releasePlanes();
    // The final write relies on both maps; a damaged one fails the request
    // while the backup can still put the region back.
    if (!job.protect->guardIntact() || !job.backup->guardIntact())
        throw zvcode::kImageGuard;

    // Computed values into 1..254; protected pixels back to their old values.
    Image8& view = *job.view;
    const Image8& backup = *job.backup;
    const Image8& prot = *job.protect;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < r.h; ++y) {
        unsigned char* v = view.roiRow(y);
        const unsigned char* b = backup.roiRow(y);
        const unsigned char* m = prot.roiRow(y);
        for (int x = 0; x < r.w; ++x) {
            const unsigned char clamped = std::min<unsigned char>(std::max<unsigned char>(v[x], 1), 254);
            v[x] = m[x] ? b[x] : clamped;
        }
    }
    job.releaseAll();
    return result;
}

} // namespace

int keepCutToAlpha(KeepCutParams* params, int highQuality)
{
    if (!validBlock(params))
        return kKeepCutBadParams;
    KeepCutJob job;
    int code = 0;
    try {
        return compute(*params, highQuality, job);
    } catch (int c) {
        code = c - 1000;
    } catch (...) {
        code = -1000;
    }
    // Nothing half-computed reaches the caller: the region goes back to how
    // it was. Work images are released without letting a second failure out.
    job.restoreRegion();
    return code;
}
