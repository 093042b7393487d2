/*
 * Sets up and resets the buffers in which ranked candidate fusion keeps its sorted slots. The
 * constructor checks its arguments, then allocates and fills slot by slot; clearSlots later puts
 * back only the costs, so one object can serve many rounds without new allocations.
 */
#include "kplib/src/sr_work.h"

#include <algorithm>
#include <stdexcept>

#include "kplib/src/row_access.h"

namespace kp {

namespace {

template <class T>
void fillRows(T* data, int step, int width, int rows, T value)
{
    for (int y = 0; y < rows; ++y)
        std::fill_n(rowAt(data, step, y), width, value);
}

template <class T>
void fill(Plane<T>& p, T value)
{
    // A record without a buffer counts as zero rows, so it is passed over.
    fillRows(p.data, p.step, p.width, p.data ? p.height : 0, value);
}

template <class T>
void fill(PlaneSet3<T>& s, T value)
{
    // One pass over 3 x height rows from plane[0] covers all three planes, which relies on them
    // lying directly below one another with a common step.
    fillRows(s.plane[0], s.step, s.width, s.plane[0] ? 3 * s.height : 0, value);
}

}  // namespace

template <class T, int N>
RankedSlotWork<T, N>::RankedSlotWork(int w, int h, int ox, int oy, int slots, bool secondCosts, bool diagnostics)
    : withDiagnostic(diagnostics), withSecondCost(secondCosts), slotCount(slots), width(w), height(h), originX(ox),
      originY(oy)
{
    // Must come before the loop, since the slot number indexes arrays of kMaxRankedSlots entries.
    if (slots < 1 || slots > kMaxRankedSlots)
        throw std::invalid_argument("ranked slots: the slot count must lie in 1..12");
    if (w < 0 || h < 0)
        throw std::invalid_argument("ranked slots: negative region size");
    // Members release themselves if an allocation below throws.
    for (int s = 0; s < slots; ++s) {
        key[s].alloc(w, h);
        fill(key[s], kEmpty);
        value[s].alloc(w, h);
        fill(value[s], T(0));
        if (secondCosts) {
            secondCost[s].alloc(w, h);
            fill(secondCost[s], kEmpty);
        }
    }
    if (diagnostics) {
        diagnostic.alloc(w, h);
        fill(diagnostic, T(0));
    }
}

template <class T, int N>
void RankedSlotWork<T, N>::clearSlots()
{
    for (int s = 0; s < slotCount; ++s) {
        fill(key[s], kEmpty);
        if (withSecondCost)
            fill(secondCost[s], kEmpty);
    }
}

// The header declares these four as extern templates, so a further sample type or plane count
// needs a line in both places.
template struct RankedSlotWork<std::uint8_t, 3>;
template struct RankedSlotWork<short, 3>;
template struct RankedSlotWork<std::uint8_t, 1>;
template struct RankedSlotWork<short, 1>;

}  // namespace kp
