/*
 * Builds a luma range with a margin for each pixel from that pixel and its neighbours, and
 * replaces values that leave such a range with fallback pixels. Three entry points only supply a
 * table of neighbour offsets; one shared template reads, chooses and widens. The lower and upper
 * sets it fills are what the replacing function takes as bounds, so the envelope is built first.
 * In both halves the lower set's size fixes the region, and the coverage checks come before the
 * first write.
 */
#include "kplib/src/luma_envelope.h"

#include <algorithm>
#include <stdexcept>

namespace kp {

namespace {

using u8 = std::uint8_t;

struct Offset {
    int dx, dy;
};

bool inside(const PlaneSet3<u8>& s, int x, int y, int w, int h)
{
    // Comparing width - x with w, rather than x + w with width, keeps a large x from overflowing
    // int.
    return s.plane[0] && x >= 0 && y >= 0 && s.width - x >= w && s.height - y >= h;
}

template <int K>
void envelope(const PlaneSet3<u8>& src, int x, int y, u8 margin, PlaneSet3<u8>& lower, PlaneSet3<u8>& upper,
              Plane<u8>& mask, const Offset (&neighbours)[K])
{
    const int w = lower.width, h = lower.height;
    if (w <= 0 || h <= 0)
        return;
    // Just the first and last entries are measured, so a table must hold its greatest dx and dy in
    // one of them. The 2 x 2 table ends in {1, 1}, so the source needs w + 1 columns and h + 1
    // rows from the anchor.
    const int reachX = std::max({0, neighbours[0].dx, neighbours[K - 1].dx});
    const int reachY = std::max({0, neighbours[0].dy, neighbours[K - 1].dy});
    if (!inside(src, x, y, w + reachX, h + reachY) || !inside(upper, 0, 0, w, h) || !mask.data ||
        mask.width < w || mask.height < h)
        throw std::invalid_argument("luma envelope: a record does not cover the region");
    for (int j = 0; j < h; ++j) {
        const u8* a = src.row(0, y + j) + x;
        u8* m = mask.row(j);
        for (int i = 0; i < w; ++i) {
            int hi = 0, lo = 0;  // index into neighbours + 1; 0 = the anchor
            // With anchor 100 and neighbours 120, 110, 90, hi ends at 2 and lo at 3. A margin of 5
            // then gives lumas 115 and 85.
            for (int k = 0; k < K; ++k) {
                const u8 v = src.row(0, y + j + neighbours[k].dy)[x + i + neighbours[k].dx];
                if (v > a[i])
                    hi = k + 1;
                if (v < a[i])
                    lo = k + 1;
            }
            m[i] = src.row(0, y + j + neighbours[K - 1].dy)[x + i + neighbours[K - 1].dx] < a[i] ? 255 : 0;
            const Offset oh = hi ? neighbours[hi - 1] : Offset{0, 0};
            const Offset ol = lo ? neighbours[lo - 1] : Offset{0, 0};
            // Chroma comes from the pixel that luma picked. The sums are int, so 250 + 10 stays
            // 260 until it is capped at 255.
            for (int p = 0; p < 3; ++p) {
                const int up = src.row(p, y + j + oh.dy)[x + i + oh.dx] + margin;
                const int down = src.row(p, y + j + ol.dy)[x + i + ol.dx] - margin;
                upper.row(p, j)[i] = u8(std::min(up, 255));
                lower.row(p, j)[i] = u8(std::max(down, 0));
            }
        }
    }
}

}  // namespace

void lumaEnvelopeH_8u_P3(const PlaneSet3<u8>& src, int x, int y, u8 margin, PlaneSet3<u8>& lower,
                         PlaneSet3<u8>& upper, Plane<u8>& mask)
{
    const Offset n[1] = {{1, 0}};
    envelope(src, x, y, margin, lower, upper, mask, n);
}
void lumaEnvelopeV_8u_P3(const PlaneSet3<u8>& src, int x, int y, u8 margin, PlaneSet3<u8>& lower,
                         PlaneSet3<u8>& upper, Plane<u8>& mask)
{
    const Offset n[1] = {{0, 1}};
    envelope(src, x, y, margin, lower, upper, mask, n);
}
void lumaEnvelope2x2_8u_P3(const PlaneSet3<u8>& src, int x, int y, u8 margin, PlaneSet3<u8>& lower,
                           PlaneSet3<u8>& upper, Plane<u8>& mask)
{
    const Offset n[3] = {{1, 0}, {0, 1}, {1, 1}};
    envelope(src, x, y, margin, lower, upper, mask, n);
}

void replaceOutsideEnvelope_8u_P3(const PlaneSet3<u8>& fallback, PlaneSet3<u8>& values, int x, int y,
                                  const PlaneSet3<u8>& lower, const PlaneSet3<u8>& upper, Plane<u8>& mask)
{
    const int w = lower.width, h = lower.height;
    if (w <= 0 || h <= 0)
        return;
    if (!inside(fallback, x, y, w, h) || !inside(values, x, y, w, h) || !inside(upper, 0, 0, w, h) || !mask.data ||
        mask.width < w || mask.height < h)
        throw std::invalid_argument("luma envelope: a record does not cover the region");
    for (int j = 0; j < h; ++j) {
        u8* m = mask.row(j);
        for (int i = 0; i < w; ++i) {
            // The second test reads through this pointer again and so sees a fallback luma just
            // stored. With bounds 50 and 100 and a value of 130, a fallback of 40 leaves mask 255,
            // while a fallback of 80 leaves mask 0 although the pixel was replaced.
            u8* luma = values.row(0, y + j) + x + i;
            const bool above = *luma > upper.row(0, j)[i];
            if (above)
                for (int p = 0; p < 3; ++p)
                    values.row(p, y + j)[x + i] = fallback.row(p, y + j)[x + i];
            const bool below = *luma < lower.row(0, j)[i];
            if (below)
                for (int p = 0; p < 3; ++p)
                    values.row(p, y + j)[x + i] = fallback.row(p, y + j)[x + i];
            m[i] = below ? 255 : 0;
        }
    }
}

}  // namespace kp
