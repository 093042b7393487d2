// Numbered PNG frame sequences (NNN.png) for the frame modes, and their
// scoring against a truth folder as ../shared/data/video/README defines it.
#pragma once

#include "tests/support/pngio.h"

#include <filesystem>
#include <string>
#include <vector>

namespace zvbench {

// The NNN.png files of DIR, sorted by name (empty when none or no folder).
std::vector<std::filesystem::path> listFrames(const std::filesystem::path& dir);

// Reads PATH as 8-bit RGB; false with the reason on stderr.
bool readFrameRGB(const std::filesystem::path& path, zvtest::Image8& out);

// The truth folder of an input folder: EXPLICIT when given (non-empty),
// else "progressive" beside IN_DIR (IN_DIR/../progressive) when it exists,
// else empty.
std::filesystem::path truthDirFor(const std::filesystem::path& inDir, const std::string& explicitDir);

// Running frame score: PSNR over the pixels at least 8 px from each edge,
// only for frames whose truth exists (the fixtures keep the scored frames).
class TruthScore {
public:
    explicit TruthScore(std::filesystem::path truthDir) : dir_(std::move(truthDir)) {}
    bool active() const { return !dir_.empty(); }
    // Scores OUT as frame NAME (e.g. "005.png"); does nothing without truth.
    void add(const std::string& name, const zvtest::Image8& out);
    int frames() const { return count_; }
    double meanPsnr() const { return count_ ? sum_ / count_ : 0.0; }

private:
    std::filesystem::path dir_;
    double sum_ = 0;
    int count_ = 0;
};

}  // namespace zvbench
