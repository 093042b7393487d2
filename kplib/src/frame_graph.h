#pragma once
// Frames of a video graph and the walk that brings them to a position.
//
// A Frame holds the content of one time position. A frame with sources
// computes itself from a FrameList whose first window->count entries are the
// window's slots (oldest first) and whose later entries are spares kept for
// recycling. Frame::update moves the window, brings every slot to its target
// (reusing a frame already there, recomputing an invalid one in place, or
// recycling a spare that nobody needs), then calls computeFrame.
//
// computeFrame contract: called with `position` already set; returns 0 when
// the content now belongs to `position`, kNoContent when there is none (not
// an error), any other value for a failure. It may set `position` to
// InvalidPosition itself and return 0.
//
// The graph is acyclic and has no lock: update it from one thread at a time.
#include <cstdint>
#include <vector>

namespace kp {

constexpr std::int64_t InvalidPosition = -1073741824;

// Results of the frame graph and the frame classes.
enum FrameResult : int {
    kNoContent = 2048,          // computeFrame: nothing for this position
    kFrameBadPlane = 2055,      // plane index, plane count or median type
    kZoomWindowCount = 2060,    // 2x frame: window count is not 7
    kZoomChromaMode = 2061,     // 2x frame: unknown chroma mode
    kDeinterlaceWindow = 2062,  // deinterlaced frame: window count is not 5
    kFrameBadSetup = 2063,      // missing callback, planes or period; window larger than its list
};

class Frame;

// Sources of a frame: window slots first, spares behind them. All entries are
// non-null; the walk only ever swaps entries.
struct FrameList {
    std::vector<Frame*> entries;
    int count() const { return static_cast<int>(entries.size()); }
};

// Places targets around a position; the classes come from the graph's
// builder.
class FrameWindow {
public:
    static constexpr int kMaxSlots = 32;
    virtual ~FrameWindow() = default;
    // Fills targets[0 .. count-1] (ascending) for the new position; 0 on
    // success, anything else is a failure returned by Frame::update.
    virtual int setPosition(std::int64_t position) = 0;

    int count = 0;
    std::int64_t targets[kMaxSlots] = {};
    int period = 0;          // one source frame in position units (deinterlacing)
    int firstFieldOnly = 0;  // every position counts as a first field
};

class Frame {
public:
    virtual ~Frame() = default;
    virtual int computeFrame() = 0;

    // 0 on success (also when already at the position, or no content); the
    // first failure otherwise, the frame then holding InvalidPosition. An
    // exception from computeFrame, this frame's or a source's, leaves the
    // frame invalid and passes on.
    int update(std::int64_t newPosition);
    // Marks this frame and every frame below it as holding nothing; returns 0.
    int invalidate();

    bool valid() const { return position != InvalidPosition; }

    std::int64_t position = InvalidPosition;
    std::int64_t tolerance = 0;
    FrameList* sources = nullptr;
    FrameWindow* window = nullptr;

private:
    int computeGuarded();
    int walkAndCompute(std::int64_t newPosition);
    bool near(std::int64_t a, std::int64_t b) const;
};

}  // namespace kp
