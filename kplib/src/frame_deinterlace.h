#pragma once
// CFrameDIP<T>: a frame whose content is one progressive frame made from the
// field current at its position, completed from a window of five source
// frames. A position within a quarter period of a frame's start is its first
// field, one nearer the middle its second (firstFieldOnly: always the first).
// The luma is deinterlaced tile by tile on all threads; Cb and Cr are the
// centre's with the other field's rows replaced by rounded line means.
//
// The builder gives the own luma the sources' size. Entry 2 of the sources
// is the centre; a negative position marks a missing source.
//
// Results: 0 (computed, or centre missing: the frame becomes invalid, planes
// untouched); kDeinterlaceWindow for a window that is not five frames;
// kFrameBadSetup, before any work, for a period that is not positive, a null
// callback or settings, an own luma plane without a column or with fewer
// than kMinFieldFrameRows rows, or a source or own luma plane missing or of
// another size; otherwise the callback's first non-zero answer (the chroma is still
// rebuilt then).
#include <cstdint>

#include "kplib/src/frame_tile_loop.h"
#include "kplib/src/planar_frame.h"

namespace kp {

struct DeinterlaceSettings {
    int fieldOrder = 0;  // 0: the even-row field comes first in time
    int slots = 4;       // candidate slots of the deinterlacer (1..6)
    float sigma = 8.0f;  // spatial strength (8-bit units)
    float gain = 1.0f;   // detail gain
    float balance = 0.5f;  // temporal against spatial; 0 when a neighbour is missing
};

// Field flags of a position: which field is current and which comes first.
struct FieldChoice {
    bool currentIsEven;
    bool topFieldFirst;
};
// A period of 0 or less has no second field: every position is a first one.
FieldChoice chooseField(std::int64_t position, int period, bool firstFieldOnly, int fieldOrder);

template <class T>
class CFrameDIP : public CFrameP<T> {
public:
    int computeFrame() override;

    const DeinterlaceSettings* settings = nullptr;
    FrameCallback callback = nullptr;
    void* user = nullptr;
};

extern template class CFrameDIP<std::uint8_t>;
extern template class CFrameDIP<short>;

}  // namespace kp
