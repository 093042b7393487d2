#pragma once
// Oriented log-Gabor filter bank of 8-bit grey images.
//
// GaborBank filters an image in the frequency domain with log-Gabor filters
// of 4 scales (wavelengths 2, 5.5, 15.125 and 41.59375 pixels) and 4 to 12
// orientations, shrinking every oriented response by its magnitude, and
// rebuilds the image:
//   1. prepare: the image with a replicated 16-pixel border, optionally
//      pre-filtered by small medians, is split into a low-pass part (a median
//      or a 17-tap Gaussian) and the high-pass rest;
//   2. the high-pass part is cut into 128 x 128 tiles every 68 pixels, each
//      tapered outside its central 96 x 96 square and transformed;
//   3. for scale s and orientation o the complex response r = IFFT(FFT(tile)
//      * filter[s][o]) is weighted by clamp((|r| - thresholds[s]) * gain[s] /
//      |r|, lowerBound[s], upperBound[s]) and the weighted real parts summed;
//      scales at or above endScale pass unweighted (endScale 2 or 3);
//   4. each tile's central 68 x 68 pixels go to `output`, and the low-pass part
//      is added back.
// The per-scale thresholds are percentiles of magnitude histograms gathered
// from sampled tiles (analyse / collectStatistics); statistics can be saved
// and restored (GaborBankStats).
//
// Filters are centred on element (0, 0) (the zero frequency) and stored as
// tileWidth x tileHeight float planes. The FFTs are single-precision complex
// FFTW transforms; the inverse is divided by the number of points.
// Tiles are filtered in parallel, each thread with its own buffers.
// Allocation failures throw MemoryException.
#include <cstdint>
#include <vector>

#include "kplib/src/planes.h"

namespace kp {

inline constexpr int kGaborMaxScales = 8;

// The statistics and shrinkage parameters of a bank, as saveStatistics and
// loadStatistics move them. Only the first scaleCount entries of each array
// are used; the histograms belong to the caller (256 ints each).
struct GaborBankStats {
    float percentile[kGaborMaxScales];
    float gain[kGaborMaxScales];
    float lowerBound[kGaborMaxScales];
    float upperBound[kGaborMaxScales];
    int statTileCount;
    float thresholds[kGaborMaxScales];
    float binFactors[kGaborMaxScales];
    int* histograms[kGaborMaxScales];
    int prefilterMode;
};

class GaborBank {
public:
    static constexpr int kTileSize = 128;     // tile and filter size
    static constexpr int kTileStep = 68;      // distance between tiles
    static constexpr int kTileMargin = 30;    // tile origin before the part it keeps
    static constexpr int kBorder = 16;        // border of the work planes
    static constexpr int kMinOrientations = 4;
    static constexpr int kMaxOrientations = 12;

    // Builds the bank. Throws std::invalid_argument for an orientation count
    // outside 4..12, MemoryException when memory cannot be had.
    explicit GaborBank(int orientations);
    ~GaborBank();
    GaborBank(const GaborBank&) = delete;
    GaborBank& operator=(const GaborBank&) = delete;

    // prepare, resetStatistics and the statistics pass; returns 1.
    int analyse(const Plane<std::uint8_t>& input);
    // resetStatistics and the statistics pass on the prepared image; returns 1.
    int collectStatistics();
    // prepare, then filterTiles; the result is in `output`. Returns 1, or 0
    // for an empty input.
    int process(const Plane<std::uint8_t>& input);

    void setPercentiles(const float* values);  // scaleCount values
    int resetStatistics();                      // histograms, thresholds and tile count to 0; 1
    // thresholds[s] = K / binFactors[s], K the first bin at which the running
    // sum of histograms[s] reaches percentile[s] times its total (256 when
    // none). Returns 0, changing nothing, when no tile was counted.
    int computeThresholds();
    int saveStatistics(GaborBankStats& stats) const;  // 1
    int loadStatistics(const GaborBankStats& stats);  // 1

    // The filter of one scale and orientation, and the sums of the coarse
    // scales' filters over the orientations (scales 2 and 3, scale 3).
    const Plane<float>& filter(int scale, int orientation) const
    {
        return filters_[static_cast<std::size_t>(scale) * orientationCount + orientation];
    }
    const Plane<float>& coarseSum23() const { return coarseSum23_; }
    const Plane<float>& coarseSum3() const { return coarseSum3_; }

    // 0 none, 1 mean of horizontal and vertical 3-point medians, 2 3x3 median.
    int prefilterMode = 0;
    // 1, 2, 3: square median of size 5, 7, 9; 4 .. 8: Gaussian type 1 .. 5 of
    // the 17-tap table; other values: Gaussian type 3.
    int lowPassMode = 6;
    const int scaleCount = 4;
    const int orientationCount;
    const double wavelengthRatio = 2.75;
    const double baseWavelength = 2.0;
    const double radialBandwidth = 0.55;
    const double angularSpacingRatio = 1.6;
    const double filterGain = 0.8630713826833621;

    // Scales startScale .. endScale - 1 are shrunk; with endScale 2 or 3 the
    // coarser scales pass unweighted.
    int endScale = 4;
    int startScale = 0;
    float percentile[kGaborMaxScales] = {};
    float gain[kGaborMaxScales] = {1, 1, 1, 1, 1, 1, 1, 1};
    float lowerBound[kGaborMaxScales] = {0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f};
    float upperBound[kGaborMaxScales] = {1, 1, 1, 1, 1, 1, 1, 1};
    int statTileCount = 0;
    float thresholds[kGaborMaxScales] = {};
    int histograms[kGaborMaxScales][256] = {};
    float binFactors[kGaborMaxScales] = {16, 24, 64, 256, 512, 512, 512, 512};

    // Bordered (W + 32) x (H + 32) low-pass and high-pass parts of the last
    // prepared image, and the W x H result of the last process.
    Plane<float> lowPass;
    Plane<float> highPass;
    Plane<float> output;

private:
    struct TileWork;
    struct FftPlans;

    void buildFilters();
    void prepare(const Plane<std::uint8_t>& input);
    void statisticsPass();
    int filterTiles();

    std::vector<Plane<float>> filters_;
    Plane<float> coarseSum23_;
    Plane<float> coarseSum3_;
    FftPlans* plans_ = nullptr;
    int imageWidth_ = 0;
    int imageHeight_ = 0;
};

}  // namespace kp
