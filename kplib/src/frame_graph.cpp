#include "kplib/src/frame_graph.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kp {

namespace {

// a - b held to the int64 range: positions and tolerances take any value,
// and the plain difference of two far apart (a position near INT64_MAX and
// the invalid one) overflowed.
std::int64_t clampedDifference(std::int64_t a, std::int64_t b)
{
    std::int64_t d;
    if (!__builtin_sub_overflow(a, b, &d))
        return d;
    return a > b ? INT64_MAX : INT64_MIN;
}

}  // namespace

bool Frame::near(std::int64_t a, std::int64_t b) const
{
    // A negative tolerance matches nothing (and -INT64_MIN is no int64); a
    // difference beyond the range is beyond every tolerance.
    std::int64_t d;
    if (tolerance < 0 || __builtin_sub_overflow(a, b, &d))
        return false;
    return d >= -tolerance && d <= tolerance;
}

// computeFrame with the result mapped to update's: no content is success with
// an invalid frame; a failure or an exception leaves the frame invalid so
// that a later update recomputes it.
int Frame::computeGuarded()
{
    int rc;
    try {
        rc = computeFrame();
    } catch (...) {
        position = InvalidPosition;
        throw;
    }
    if (rc == 0)
        return 0;
    position = InvalidPosition;
    return rc == kNoContent ? 0 : rc;
}

int Frame::update(std::int64_t newPosition)
{
    if (near(newPosition, position))
        return 0;
    position = newPosition;
    if (!sources || !window)
        return computeGuarded();
    // An exception from a source's computation leaves this frame's content
    // stale as well: it must not keep the new position.
    try {
        return walkAndCompute(newPosition);
    } catch (...) {
        position = InvalidPosition;
        throw;
    }
}

// Moves the window, brings every slot to its target, then computes.
int Frame::walkAndCompute(std::int64_t newPosition)
{
    if (const int rc = window->setPosition(newPosition)) {
        position = InvalidPosition;
        return rc;
    }
    std::vector<Frame*>& list = sources->entries;
    for (int i = 0; i < window->count; ++i) {
        if (window->count > FrameWindow::kMaxSlots || window->count > sources->count()) {
            position = InvalidPosition;
            return kFrameBadSetup;
        }
        const std::int64_t t = window->targets[i];
        if (near(list[i]->position, t))
            continue;
        const int n = sources->count();
        int found = -1;
        for (int j = i + 1; j < n && found < 0; ++j)
            if (near(list[j]->position, t))
                found = j;
        if (found >= 0) {
            std::swap(list[i], list[found]);
            continue;
        }
        int rc;
        if (list[i]->position == InvalidPosition || i + 1 >= n) {
            // Invalid in place, or the list's last entry with nothing behind it
            // to recycle: recompute this frame at its target.
            rc = list[i]->update(t);
        } else {
            const std::int64_t first = window->targets[0];
            const std::int64_t last = window->targets[window->count - 1];
            int chosen = -1;
            std::int64_t farthest = 0;
            for (int j = i + 1; j < n; ++j) {
                const std::int64_t p = list[j]->position;
                if (p == InvalidPosition) {
                    chosen = j;
                    break;
                }
                const std::int64_t outside = std::max(clampedDifference(first, p), clampedDifference(p, last));
                if (chosen < 0 || outside > farthest) {
                    chosen = j;
                    farthest = outside;
                }
            }
            std::swap(list[i], list[chosen]);
            rc = list[i]->update(t);
        }
        if (rc) {
            position = InvalidPosition;
            return rc;
        }
    }
    return computeGuarded();
}

int Frame::invalidate()
{
    position = InvalidPosition;
    if (sources)
        for (int i = 0; i < sources->count(); ++i)
            sources->entries[i]->invalidate();
    return 0;
}

}  // namespace kp
