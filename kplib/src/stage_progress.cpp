/*
 * Turns finished work units into rising progress values for a callback, whose zero answer ends the
 * run.
 */
#include "kplib/src/stage_progress.h"

#include <algorithm>

#include "kplib/src/denoise_zoom_settings.h"

namespace kp {

StageProgress::StageProgress(FrameProgressFn callback, void* user, int progressStart, int progressEnd,
                             std::int64_t units)
    : callback_(callback),
      user_(user),
      value_(progressStart),
      // A span given backwards reports nothing rather than moving past its end.
      limit_(std::max(progressStart, progressEnd)),
      step_(stageProgressStep(progressStart, progressEnd, units))
{
}

bool StageProgress::advance()
{
    // Added in 64 bits, so the sum cannot overflow before the limit cuts it: value 95, step 10 and
    // limit 100 give 100.
    const int next = static_cast<int>(std::min<long long>(limit_, static_cast<long long>(value_) + step_));
    const bool moved = next > value_;
    value_ = next;
    if (moved && running() && callback_ != nullptr && callback_(user_, value_) == 0)
        stop();
    return running();
}

}  // namespace kp
