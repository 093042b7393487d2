#include "kplib/src/field_tiles.h"

#include <algorithm>
#include <climits>
#include <cstdint>

#include "kplib/src/block_ops.h"
#include "kplib/src/field_model.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/sr_difuse9_y.h"

namespace kp {

using U8 = std::uint8_t;

namespace {

constexpr int kBorder = 38;

// The part of [start, start + length) inside [0, size): its length, <= 0
// when none.
int clippedSpan(int start, int length, int size)
{
    const std::int64_t first = std::max(start, 0);
    const std::int64_t end = std::min(std::int64_t{start} + length, std::int64_t{size});
    return static_cast<int>(std::max<std::int64_t>(end - first, -1));
}

// Where a tile's field planes lie in the frame and which rows it writes.
struct TileGeometry {
    int tileX, tileY, tw, th;
    int base;    // the even frame row the field offsets count from
    int o;       // the current field's offset (0 even, 1 odd)
    int fh;      // field rows of the tile
    int pw, ph;  // plane size
    int originX, originY;

    // The tile is clipped on every side, in 64 bits: a part left of or
    // above the frame was written before its rows and columns, and x + w
    // of two large ints overflowed. A tile inside the frame keeps its
    // position and gets min(w, width - x) columns as before.
    // A tile whose planes (with their border) would pass the int range
    // cannot be allocated: MemoryException, as for any plane too large.
    TileGeometry(int width, int height, int x, int y, int w, int h, bool currentIsEven)
        : tileX(std::max(x, 0)), tileY(std::max(y, 0)), tw(clippedSpan(x, w, width)), th(clippedSpan(y, h, height)),
          base(tileY & ~1), o(currentIsEven ? 0 : 1)
    {
        fh = (tileY + th - base) / 2;
        pw = sideWithMargins(tw, 2 * kBorder);
        ph = (fh + 2 * kBorder + 1) & ~1;
        originX = tileX - kBorder;
        originY = base - 2 * kBorder;
    }
    bool empty() const { return tw <= 0 || th <= 0; }
    // Frame row r of the tile: the plane row of its sample, and whether it is
    // a current-field row (else a missing line below plane row - 1).
    int planeRow(int r, bool& current) const
    {
        const int q = r - base - o;  // >= -1
        current = (q & 1) == 0;
        return kBorder + (current ? q / 2 : (q - 1) / 2);
    }
};

// The part of a field plane that the frame covers, for a plane of pw x ph
// whose origin is (x0, y0) in the frame, cut at row offset o.
struct FieldCut {
    int left, right, top, bottom, x0, y0, cw, n;
    FieldCut(int width, int height, int pw, int ph, int x0_, int y0_, int o)
    {
        x0 = x0_;
        y0 = y0_;
        left = 0;
        if (x0 < 0) {
            left = -x0;
            x0 = 0;
        }
        // Sums in 64 bits: a plane near the frame's far edge reaches past
        // the int range when the frame ends near it.
        cw = std::int64_t{x0} + (pw - left) > width ? width - x0 : pw - left;
        right = pw - left - cw;
        top = 0;
        if (y0 < 0) {
            top = -y0 / 2;
            y0 = 0;
        }
        n = ph - top;
        if (std::int64_t{y0} + o + 2 * std::int64_t{n} - 1 > height)
            n = (height - o - y0 - 1) / 2 + 1;
        n = std::max(n, 1);
        bottom = ph - top - n;
    }
};

void replicate(Plane<U8>& p, const FieldCut& c) { replicatePlaneBorder_8u_C1(p, c.top, c.bottom, c.left, c.right); }
void replicate(Plane<short>& p, const FieldCut& c) { replicatePlaneBorder_16s_C1(p, c.top, c.bottom, c.left, c.right); }

// --- four-byte frames -------------------------------------------------------------

struct ArgbFrame {
    const U8* p;
    int stride;
    int red;
    // In 64 bits: a frame row may hold more than INT_MAX / 4 pixels.
    const U8* pixel(int x, int y) const { return p + std::ptrdiff_t(y) * stride + 4 * std::ptrdiff_t(x) + red; }
};

void extractLuma(const ArgbFrame& f, int width, int height, int x0, int y0, int o, Plane<U8>& dst)
{
    const FieldCut c(width, height, dst.width, dst.height, x0, y0, o);
    for (int k = 0; k < c.n; ++k) {
        const U8* s = f.pixel(c.x0, c.y0 + o + 2 * k);
        U8* d = dst.row(c.top + k) + c.left;
        for (int i = 0; i < c.cw; ++i)
            d[i] = fieldcolour::luma(s[4 * i], s[4 * i + 1], s[4 * i + 2]);
    }
    replicate(dst, c);
}

void extractYCbCr(const ArgbFrame& f, int width, int height, int x0, int y0, int o, PlaneSet3<U8>& dst)
{
    const FieldCut c(width, height, dst.width, dst.height, x0, y0, o);
    for (int k = 0; k < c.n; ++k) {
        const U8* s = f.pixel(c.x0, c.y0 + o + 2 * k);
        U8* y = dst.row(0, c.top + k) + c.left;
        U8* cb = dst.row(1, c.top + k) + c.left;
        U8* cr = dst.row(2, c.top + k) + c.left;
        for (int i = 0; i < c.cw; ++i)
            fieldcolour::toYCbCr(s[4 * i], s[4 * i + 1], s[4 * i + 2], y[i], cb[i], cr[i]);
    }
    replicatePlaneBorder_8u_P3(dst, c.top, c.bottom, c.left, c.right);
}

// Rows of the tile into the output: current rows from C (luma from E), missing
// lines with L's luma and the chroma mean of C's rows above and below.
void mergeARGB(const TileGeometry& g, const PlaneSet3<U8>& C, const Plane<U8>& E, const Plane<U8>& L, U8* out,
               int outStride, int red, bool convert)
{
    for (int r = g.tileY; r < g.tileY + g.th; ++r) {
        bool current;
        const int pr = g.planeRow(r, current);
        U8* o = out + std::ptrdiff_t(r) * outStride + 4 * std::ptrdiff_t(g.tileX) + red;
        const U8* luma = (current ? E.row(pr) : L.row(pr)) + kBorder;
        const U8* cb0 = C.row(1, pr) + kBorder;
        const U8* cr0 = C.row(2, pr) + kBorder;
        const U8* cb1 = current ? cb0 : C.row(1, pr + 1) + kBorder;
        const U8* cr1 = current ? cr0 : C.row(2, pr + 1) + kBorder;
        for (int i = 0; i < g.tw; ++i) {
            const U8 cb = blk::avg2(cb0[i], cb1[i]), cr = blk::avg2(cr0[i], cr1[i]);
            if (convert) {
                fieldcolour::toRGB(luma[i], cb, cr, o[4 * i], o[4 * i + 1], o[4 * i + 2]);
            } else {
                o[4 * i] = luma[i];
                o[4 * i + 1] = cb;
                o[4 * i + 2] = cr;
            }
        }
    }
}

// Runs the kernel on the nine fields (t, t-1 .. t-4, t+1 .. t+4).
int runKernel(Plane<U8>* f, Plane<U8>& E, Plane<U8>& L, int slots, int diagnostic, float sigma, float gain,
              float balance)
{
    return sr_DIFuse9FieldY_8u(f[0], f[1], f[2], f[3], f[4], f[5], sigma, gain, balance, f[6], f[7], f[8], E, L, slots,
                               diagnostic);
}
int runKernel(Plane<short>* f, Plane<short>& E, Plane<short>& L, int slots, int diagnostic, float sigma, float gain,
              float balance)
{
    return sr_DIFuse9FieldY_16s(f[0], f[1], f[2], f[3], f[4], f[5], sigma, gain, balance, f[6], f[7], f[8], E, L,
                                slots, diagnostic);
}

// The kernel leaves L's last row alone; it is given the current field's so
// that nothing the kernel reads is unwritten.
template <class T>
void prepareLines(const Plane<T>& current, Plane<T>& L)
{
    blk::copyBlock(blk::in(current, 0, current.height - 1), blk::out(L, 0, L.height - 1), L.width, 1);
}

// --- plane frames ------------------------------------------------------------------

template <class T>
int deinterlacePlaneTile(const Plane<T>* const* frames, int count, Plane<T>& out, int tileX, int tileY, int tileW,
                         int tileH, int currentIsEven, int topFieldFirst, int slots, float sigma, float gain,
                         float balance)
{
    if (!frames || count < 5)
        return 0;
    for (int i = 0; i < 5; ++i)
        if (!frames[i])
            return 0;
    const int width = frames[0]->width, height = frames[0]->height;
    const TileGeometry g(width, height, tileX, tileY, tileW, tileH, currentIsEven != 0);
    if (g.empty())
        return 1;
    const FieldWindow win = fieldWindow(currentIsEven != 0, topFieldFirst != 0);
    Plane<T> fields[9], E, L(g.pw, g.ph);
    for (int i = 0; i < 9; ++i) {
        fields[i].alloc(g.pw, g.ph);
        const Plane<T>& frame = *frames[win.field[i].frame];
        const FieldCut c(width, height, g.pw, g.ph, g.originX, g.originY, win.field[i].offset);
        for (int k = 0; k < c.n; ++k)
            blk::copyBlock(blk::in(frame, c.x0, c.y0 + win.field[i].offset + 2 * k),
                           blk::out(fields[i], c.left, c.top + k), c.cw, 1);
        replicate(fields[i], c);
    }
    prepareLines(fields[0], L);
    runKernel(fields, E, L, slots, 0, sigma, gain, balance);
    for (int r = g.tileY; r < g.tileY + g.th; ++r) {
        bool current;
        const int pr = g.planeRow(r, current);
        blk::copyBlock(blk::in(current ? E : L, kBorder, pr), blk::out(out, g.tileX, r), g.tw, 1);
    }
    return 1;
}

}  // namespace

int deinterlaceTileARGB(const U8* const* frames, const int* strides, int /*count*/, U8* out, int outStride, int width,
                        int height, int tileX, int tileY, int tileW, int tileH, int currentIsEven, int topFieldFirst,
                        int slots, int diagnostic, float sigma, float gain, float balance, int redByte)
{
    // Bytes redByte .. redByte + 2 must lie in the pixel: another redByte
    // reached into the next pixel, past a row's end, or before the buffer.
    if (!frames || !strides || !out || (redByte != 0 && redByte != 1))
        return 0;
    for (int i = 0; i < 5; ++i)
        if (!frames[i])
            return 0;
    const TileGeometry g(width, height, tileX, tileY, tileW, tileH, currentIsEven != 0);
    if (g.empty())
        return 1;
    const FieldWindow win = fieldWindow(currentIsEven != 0, topFieldFirst != 0);
    Plane<U8> fields[9], E, L(g.pw, g.ph);
    for (Plane<U8>& f : fields)
        f.alloc(g.pw, g.ph);
    PlaneSet3<U8> C(g.pw, g.ph);
    auto frame = [&](int i) { return ArgbFrame{frames[i], strides[i], redByte}; };
    extractLuma(frame(win.field[0].frame), width, height, g.originX, g.originY, g.o, fields[0]);
    extractYCbCr(frame(win.field[0].frame), width, height, g.originX, g.originY, g.o, C);
    for (int i = 1; i < 9; ++i)
        extractLuma(frame(win.field[i].frame), width, height, g.originX, g.originY, win.field[i].offset, fields[i]);
    prepareLines(fields[0], L);
    runKernel(fields, E, L, slots, diagnostic, sigma, gain, balance);
    mergeARGB(g, C, E, L, out, outStride, redByte, diagnostic == 0);
    return 1;
}

int deinterlaceTile_8u(const Plane<U8>* const* frames, int count, Plane<U8>& out, int tileX, int tileY, int tileW,
                       int tileH, int currentIsEven, int topFieldFirst, int slots, float sigma, float gain,
                       float balance)
{
    return deinterlacePlaneTile(frames, count, out, tileX, tileY, tileW, tileH, currentIsEven, topFieldFirst, slots,
                                sigma, gain, balance);
}

int deinterlaceTile_16s(const Plane<short>* const* frames, int count, Plane<short>& out, int tileX, int tileY,
                        int tileW, int tileH, int currentIsEven, int topFieldFirst, int slots, float sigma, float gain,
                        float balance)
{
    return deinterlacePlaneTile(frames, count, out, tileX, tileY, tileW, tileH, currentIsEven, topFieldFirst, slots,
                                sigma, gain, balance);
}

}  // namespace kp
