#pragma once
// Work objects of ranked candidate fusion: per pixel of a W x H region, up
// to twelve candidate slots sorted by cost, each with its value (three
// planes Y, Cb, Cr, or one plane) and optionally a second cost that the
// fusion weights by. The operations on the slots (insert, bound, fuse) are
// in ranked_slots.h.
//
//   SRWork       8-bit, three value planes per slot
//   SRWork16     16-bit, three value planes per slot
//   SRWorkT<T>   one value plane per slot, T = unsigned char or short
//
// A fresh object has every key and second cost at the empty value (255, or
// 32767 for 16-bit) and every value and diagnostic sample at 0, so nothing
// a fusion reads depends on what memory held. Only the first slotCount
// entries of the slot arrays own buffers; the others stay empty records, as
// do secondCost without withSecondCost and diagnostic without
// withDiagnostic. A zero width or height allocates nothing.
//
// The constructor refuses (std::invalid_argument) a slot count outside
// 1..12 and negative sizes; a failed allocation throws MemoryException after
// releasing what was allocated. One object serves one thread at a time.
#include <cstdint>
#include <limits>

#include "kplib/src/planes.h"

namespace kp {

inline constexpr int kMaxRankedSlots = 12;

namespace detail {
template <class T, int N>
struct SlotValueRecord;
template <class T>
struct SlotValueRecord<T, 1> {
    using type = Plane<T>;
};
template <class T>
struct SlotValueRecord<T, 3> {
    using type = PlaneSet3<T>;
};
}  // namespace detail

// T: sample type of costs and values; N: value planes per slot (1 or 3).
template <class T, int N>
struct RankedSlotWork {
    using Sample = T;
    using Values = typename detail::SlotValueRecord<T, N>::type;
    static constexpr int kPlanes = N;
    // Cost of an empty slot; also the largest cost a candidate can have.
    static constexpr T kEmpty = std::numeric_limits<T>::max();

    bool withDiagnostic = false;
    bool withSecondCost = false;
    int slotCount = 0;
    int width = 0;
    int height = 0;
    int originX = 0;  // where the fusion writes the region in its output
    int originY = 0;
    int lutSize = 256;
    int weightLut[256] = {};  // cost-to-weight table of the 8-bit fusion, refilled by each fusion

    Plane<T> key[kMaxRankedSlots];         // per slot the ranking cost, ascending from slot to slot
    Values value[kMaxRankedSlots];         // per slot the candidate's value planes
    Plane<T> secondCost[kMaxRankedSlots];  // per slot the weighting cost (withSecondCost)
    Plane<T> diagnostic;                   // the fusion's mean weight per slot (withDiagnostic)

    RankedSlotWork(int width, int height, int originX, int originY, int slotCount, bool withSecondCost,
                   bool withDiagnostic);
    ~RankedSlotWork() = default;
    RankedSlotWork(const RankedSlotWork&) = delete;
    RankedSlotWork& operator=(const RankedSlotWork&) = delete;

    // Sets every used key and second cost to kEmpty (values stay as they are).
    void clearSlots();
};

using SRWork = RankedSlotWork<std::uint8_t, 3>;
using SRWork16 = RankedSlotWork<short, 3>;
template <class T>
using SRWorkT = RankedSlotWork<T, 1>;

extern template struct RankedSlotWork<std::uint8_t, 3>;
extern template struct RankedSlotWork<short, 3>;
extern template struct RankedSlotWork<std::uint8_t, 1>;
extern template struct RankedSlotWork<short, 1>;

}  // namespace kp
