#pragma once
// Progress, cancellation and the parallel tile loop of the denoise, enhance
// and 2x stages (denoise_zoom_stages.h).
//
// A run counts from progressStart in steps of
// max(1, (progressEnd - progressStart) / units), one step per tile, never
// past progressEnd. The callback hears each value that moved, so it sees
// strictly increasing values; its first zero answer cancels the run and it
// is not called again. A failed tile ends the run the same way.
#include <atomic>
#include <cstdint>
#include <exception>

#include "kplib/src/frame_progress.h"

namespace kp {

class StageProgress {
public:
    StageProgress(FrameProgressFn callback, void* user, int progressStart, int progressEnd, std::int64_t units);

    // One unit done. Returns whether the run goes on. Calls from several
    // threads must be serialised by the caller (runStageTiles does).
    bool advance();
    // Readable from any thread without a lock: a tile that starts just after
    // a cancellation may still run.
    bool running() const { return running_.load(std::memory_order_relaxed) != 0; }
    void stop() { running_.store(0, std::memory_order_relaxed); }

    int step() const { return step_; }
    int value() const { return value_; }

private:
    FrameProgressFn callback_;
    void* user_;
    int value_;
    int limit_;
    int step_;
    std::atomic<int> running_{1};
};

// Runs tile(t) for t = 0 .. tileCount - 1 in one parallel loop (dynamic
// schedule, one tile a chunk) while the run goes on, and counts every tile,
// also a skipped one. The first exception thrown by a tile stops the run;
// the loop runs out (tiles already started finish) and the exception is
// rethrown after it. Returns 1 when every tile ran, 0 after a cancellation.
template <class TileFn>
int runStageTiles(int tileCount, StageProgress& progress, TileFn&& tile)
{
    std::exception_ptr failure;
#pragma omp parallel for schedule(dynamic, 1)
    for (int t = 0; t < tileCount; ++t) {
        if (progress.running()) {
            try {
                tile(t);
            } catch (...) {
#pragma omp critical(kp_stage_progress)
                {
                    if (!failure)
                        failure = std::current_exception();
                    progress.stop();
                }
            }
        }
#pragma omp critical(kp_stage_progress)
        progress.advance();
    }
    if (failure)
        std::rethrow_exception(failure);
    return progress.running() ? 1 : 0;
}

}  // namespace kp
