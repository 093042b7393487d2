// The frame benchmark: multi-frame zoom, deinterlacing and the kernels
// below them, one mode per file in bench/frames/.
//
//   bench_frames --list
//   bench_frames --mode NAME ARGS...
//   bench_frames --graph ARGS...      (the same as --mode graph ARGS...)
//
// Each mode prints its own figures (seconds per frame, and mean PSNR where a
// truth folder is given or found beside the input, see
// ../shared/data/video/README).
#include "bench/frames/frame_mode.h"

#include <omp.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace zvbench {

namespace {
std::vector<FrameMode>& registry()
{
    static std::vector<FrameMode> modes;
    return modes;
}
}  // namespace

int registerFrameMode(FrameMode mode)
{
    registry().push_back(std::move(mode));
    return int(registry().size());
}
const std::vector<FrameMode>& frameModes() { return registry(); }

}  // namespace zvbench

namespace {

void usage()
{
    std::fprintf(stderr, "usage: bench_frames --list\n       bench_frames --mode NAME ARGS...\n"
                         "       bench_frames --graph ARGS... (as --mode graph)\nmodes:\n");
    for (const zvbench::FrameMode& m : zvbench::frameModes())
        std::fprintf(stderr, "  --mode %s %s\n      %s\n", m.name.c_str(), m.usage.c_str(), m.about.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        for (const zvbench::FrameMode& m : zvbench::frameModes())
            std::printf("%-14s %s\n", m.name.c_str(), m.about.c_str());
        return 0;
    }
    const bool graph = argc >= 2 && std::strcmp(argv[1], "--graph") == 0;
    if (!graph && (argc < 3 || std::strcmp(argv[1], "--mode") != 0)) {
        usage();
        return 2;
    }
    const std::string name = graph ? "graph" : argv[2];
    char** modeArgs = argv + (graph ? 2 : 3);
    for (const zvbench::FrameMode& m : zvbench::frameModes()) {
        if (m.name != name)
            continue;
        std::printf("bench_frames %s: %d threads\n", m.name.c_str(), omp_get_max_threads());
        return m.run(std::vector<std::string>(modeArgs, argv + argc));
    }
    std::fprintf(stderr, "bench_frames: no mode %s\n", name.c_str());
    usage();
    return 2;
}
