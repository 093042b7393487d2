#pragma once
// The tile loop of the computing frames: one parallel loop over the tiles,
// dynamic schedule in chunks of one. Before each tile the progress callback
// is asked under this module's own critical section (so calls never overlap,
// on whichever thread holds the tile); its first non-zero answer becomes the
// result and no further tile starts, tiles already past the question finish.
// An exception from a tile or from the callback is kept, no further tile
// starts, the loop runs out, then it is rethrown.
#include <exception>

namespace kp {

using FrameCallback = int (*)(void* user);

template <class TileFn>
int runFrameTiles(int tileCount, FrameCallback callback, void* user, TileFn&& tile)
{
    int result = 0;
    std::exception_ptr failure;
#pragma omp parallel for schedule(dynamic, 1)
    for (int t = 0; t < tileCount; ++t) {
        int go;
#pragma omp critical(kp_frame_callback)
        {
            if (result == 0 && !failure) {
                try {
                    result = callback(user);
                } catch (...) {
                    failure = std::current_exception();
                }
            }
            go = result == 0 && !failure;
        }
        if (!go)
            continue;
        try {
            tile(t);
        } catch (...) {
#pragma omp critical(kp_frame_callback)
            if (!failure)
                failure = std::current_exception();
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

// The same loop for work that cannot be stopped: every tile runs; an
// exception from a tile is rethrown once the loop has run out.
template <class TileFn>
void runFrameTiles(int tileCount, TileFn&& tile)
{
    runFrameTiles(tileCount, [](void*) { return 0; }, nullptr, tile);
}

}  // namespace kp
