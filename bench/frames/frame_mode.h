// The modes bench_frames knows. Each mode lives in its own file in this
// folder and registers itself with ZV_FRAME_MODE; bench_frames.cpp picks one
// by name and hands it the rest of the command line.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zvbench {

struct FrameMode {
    std::string name;   // command-line name, e.g. "zoom2x"
    std::string usage;  // its arguments after "--mode NAME", e.g. "IN_DIR OUT_DIR [TRUTH_DIR]"
    std::string about;  // one line: what runs and what it prints
    // Runs the mode on its arguments; returns the process exit code (2 for
    // bad arguments or unreadable input). Prints its own figures.
    std::function<int(const std::vector<std::string>& args)> run;
};

int registerFrameMode(FrameMode mode);
const std::vector<FrameMode>& frameModes();

}  // namespace zvbench

#define ZV_FRAME_CONCAT2(a, b) a##b
#define ZV_FRAME_CONCAT(a, b) ZV_FRAME_CONCAT2(a, b)
#define ZV_FRAME_MODE(...) \
    static const int ZV_FRAME_CONCAT(zvFrameMode_, __LINE__) = ::zvbench::registerFrameMode(__VA_ARGS__)
