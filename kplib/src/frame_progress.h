#pragma once
// Progress reporting of the frame-window pipeline and its stages.

namespace kp {

// Called with the caller's user pointer and the progress in thousandths
// (0 .. 1000, never decreasing within one run). A non-zero answer lets the
// work go on, 0 asks it to stop. A null callback is never called.
using FrameProgressFn = int (*)(void* user, int permille);

}  // namespace kp
