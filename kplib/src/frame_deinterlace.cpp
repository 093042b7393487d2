/*
 * Builds one progressive frame out of five interlaced ones: the position selects the current
 * field, the luma is deinterlaced in tiles, and the chroma is interpolated within the centre
 * frame. Small overloads settle the sample type, so one template serves 8 and 16 bits. The output
 * planes are not touched until every check has passed, and the tiles share their sources and
 * settings read-only while writing separate rectangles.
 */
#include "kplib/src/frame_deinterlace.h"

#include <algorithm>
#include <type_traits>

#include "kplib/src/field_tiles.h"
#include "kplib/src/plane_utils.h"
#include "platform/zvp_round.h"

namespace kp {
namespace {

int tileDeinterlace(const Plane<std::uint8_t>* const* f, Plane<std::uint8_t>& out, int x, int y, int w, int h,
                    int even, int top, int slots, float sigma, float gain, float balance)
{
    return deinterlaceTile_8u(f, 5, out, x, y, w, h, even, top, slots, sigma, gain, balance);
}
int tileDeinterlace(const Plane<short>* const* f, Plane<short>& out, int x, int y, int w, int h, int even, int top,
                    int slots, float sigma, float gain, float balance)
{
    // sigma is set in 8-bit units; the factor 128 scales it to the 16-bit samples, so 8.0 becomes
    // 1024.
    return deinterlaceTile_16s(f, 5, out, x, y, w, h, even, top, slots, sigma * 128.0f, gain, balance);
}
void copyBorder(const Plane<std::uint8_t>& s, Plane<std::uint8_t>& d) { copyPlaneBorder_8u_C1(s, d, 2, 2); }
void copyBorder(const Plane<short>& s, Plane<short>& d) { copyPlaneBorder_16s_C1(s, d, 2, 2); }
void copyP(const Plane<std::uint8_t>& s, Plane<std::uint8_t>& d) { copyPlane_8u(s, d); }
void copyP(const Plane<short>& s, Plane<short>& d) { copyPlane_16s(s, d); }

// Rows of the field that is not current := rounded mean of the current
// field's rows above and below, over `width` columns.
template <class T>
void averageOtherField(Plane<T>& p, int width, int H, bool currentIsEven)
{
    // Row 0 has no row above it, so when the odd rows are current the first rebuilt row is 2. Rows
    // r - 1 and r + 1 belong to the current field and are not written, which lets the plane be
    // rebuilt in place.
    const int first = currentIsEven ? 1 : 2;
    for (int k = 0; k <= H / 2 - 3; ++k) {
        const int r = 2 * k + first;
        const T* a = p.row(r - 1);
        const T* b = p.row(r + 1);
        T* o = p.row(r);
#pragma omp simd
        for (int x = 0; x < width; ++x)
            o[x] = zvp::scaledResult32<T>(std::int32_t(a[x]) + b[x], 1);
    }
}

}  // namespace

FieldChoice chooseField(std::int64_t position, int period, bool firstFieldOnly, int fieldOrder)
{
    // Without a positive period there is no second field to be in (0
    // divided by zero, and INT64_MIN % -1 overflows).
    const bool cycle = period > 0;
    const std::int64_t r = cycle ? position % period : 0;
    // With a period of 40, remainders 0 to 10 and 30 to 39 fall in the first field, 11 to 29 in
    // the second. The 64-bit product keeps 3 * period from overflowing.
    const bool first = firstFieldOnly || !cycle || r <= period / 4 || r >= (3 * std::int64_t(period)) / 4;
    const bool topFirst = fieldOrder == 0;
    return FieldChoice{first ? topFirst : !topFirst, topFirst};
}

template <class T>
int CFrameDIP<T>::computeFrame()
{
    FrameWindow* win = this->window;
    if (!win || !this->sources || win->period <= 0)
        return kFrameBadSetup;
    // settings may still be null here: its test comes after the one on the window count, and that
    // order decides which error code is returned.
    const FieldChoice field = chooseField(this->position, win->period, win->firstFieldOnly != 0,
                                          settings ? settings->fieldOrder : 0);
    if (win->count != 5)
        return kDeinterlaceWindow;
    if (!settings || !callback || this->sources->count() < 5 || this->planeCount < 1)
        return kFrameBadSetup;
    Plane<T>& out = this->planes[0];
    const int W = out.width, H = out.height;
    if (W < 1 || H < kMinFieldFrameRows)
        return kFrameBadSetup;
    const CFrameP<T>* src[5];
    const Plane<T>* luma[5];
    // The cast gives null for a null entry and for a frame of the other sample type alike, and
    // both are refused.
    for (int i = 0; i < 5; ++i)
        if (!(src[i] = dynamic_cast<const CFrameP<T>*>(this->sources->entries[i])))
            return kFrameBadSetup;
    // No centre: nothing to compute for this position.
    if (src[2]->position < 0) {
        this->position = InvalidPosition;
        return 0;
    }
    for (int i = 0; i < 5; ++i) {
        const bool present = src[i]->position >= 0;
        if (present && (src[i]->planeCount < 1 || src[i]->planes[0].width != W || src[i]->planes[0].height != H))
            return kFrameBadSetup;
        // The front end needs five planes; with a source missing the balance is
        // 0 (no temporal candidates), so the centre stands in for it.
        luma[i] = present ? &src[i]->planes[0] : &src[2]->planes[0];
    }

    float balance = settings->balance;
    for (const CFrameP<T>* s : src)
        if (s->position < 0)
            balance = 0.0f;

    // 1920 x 1080 gives 15 x 8 tiles of 130 x 140. The added 2 makes up for the division rounding
    // down: 15 * 130 = 1950 covers all 1920 columns, and the last tile is clipped.
    const int nx = std::max(2, W / 128), ny = std::max(2, H / 128);
    const int tw = (std::min(W, W / nx + 2) + 1) & ~1;
    const int th = (std::min(H, H / ny + 2) + 3) & ~3;
    // Must stay ahead of the tile loop: the tiles cover the whole frame, and a later copy would
    // put centre samples over deinterlaced ones.
    copyBorder(src[2]->planes[0], out);
    const DeinterlaceSettings* s = settings;
    const int rc = runFrameTiles(nx * ny, callback, user, [&](int t) {
        // In a tiny frame a tile can lie wholly outside: with W = 1, tw is 2 and the second tile
        // starts at column 2.
        const int x = (t % nx) * tw, y = (t / nx) * th;
        if (x < W && y < H)
            tileDeinterlace(luma, out, x, y, tw, th, field.currentIsEven, field.topFieldFirst, s->slots, s->sigma,
                            s->gain, balance);
    });

    if (this->planeCount >= 3 && src[2]->planeCount >= 3) {
        // averageOtherField reads the current field's rows from the own planes, so both copies
        // must come first.
        copyP(src[2]->planes[1], this->planes[1]);
        copyP(src[2]->planes[2], this->planes[2]);
#pragma omp parallel for schedule(static)
        for (int k = 1; k <= 2; ++k)
            averageOtherField(this->planes[k], std::min(W, this->planes[k].width),
                              std::min(H, this->planes[k].height), field.currentIsEven);
    }
    return rc;
}

template class CFrameDIP<std::uint8_t>;
template class CFrameDIP<short>;

}  // namespace kp
