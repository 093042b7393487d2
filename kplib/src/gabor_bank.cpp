/*
 * Splits an image into a smooth part and a detail part, reshapes the detail with oriented band
 * filters in the frequency domain, and adds the smooth part back. prepare fills lowPass and
 * highPass; statisticsPass counts filter magnitudes of highPass into one histogram per scale;
 * filterTiles turns these into thresholds and weights each response by them. collectStatistics and
 * filterTiles use the planes of the latest prepare, so analyse or process has to come first.
 * During the tile loops the filters and FFT plans are shared and only read, while each thread owns
 * a TileWork.
 */
#include "kplib/src/gabor_bank.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "kplib/src/frame_errors.h"
#include "kplib/src/gauss_filters.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/row_access.h"
#include "kplib/src/row_loops.h"
#include "platform/zvp_arith.h"
#include "platform/zvp_fft.h"
#include "platform/zvp_median.h"
#include "platform/zvp_rows.h"

namespace kp {

namespace {

constexpr int kN = GaborBank::kTileSize;
constexpr int kPoints = kN * kN;
constexpr float kInversePoints = 1.0f / kPoints;  // a power of two: exact
constexpr int kTaperInset = 16;

// An aligned complex buffer of one tile for the FFTs.
struct FftBuffer {
    Complex32f* data = nullptr;
    FftBuffer()
    {
        // The count is in floats, two for each complex point. Copying is disabled below because
        // the destructor frees this memory.
        data = reinterpret_cast<Complex32f*>(zvp::fftMalloc(2 * static_cast<std::size_t>(kPoints)));
        if (!data)
            throw MemoryException();
    }
    ~FftBuffer() { zvp::fftFree(data); }
    FftBuffer(const FftBuffer&) = delete;
    FftBuffer& operator=(const FftBuffer&) = delete;
    fftwf_complex* fftw() { return reinterpret_cast<fftwf_complex*>(data); }
};

constexpr int kRowBytes = kN * static_cast<int>(sizeof(Complex32f));

// Captures the first exception thrown inside a parallel region.
struct FirstError {
    std::exception_ptr error;
    // An exception must not leave an OpenMP region, so each thread stores it here and the caller
    // throws it again afterwards. Call this only from a catch handler, since it takes the current
    // exception; later ones are dropped.
    void capture()
    {
#pragma omp critical(kp_gabor_error)
        if (!error)
            error = std::current_exception();
    }
    // Reads the pointer without the lock, so it belongs after the parallel region has ended.
    void rethrow() const
    {
        if (error)
            std::rethrow_exception(error);
    }
};

}  // namespace

// FFTW allows several threads to execute one plan at once on arrays of their own, as long as these
// are aligned like the arrays it was planned for. The tile buffers therefore all come from
// fftMalloc.
struct GaborBank::FftPlans {
    fftwf_plan forward = nullptr;
    fftwf_plan inverse = nullptr;
    FftPlans()
    {
        const int dims[2] = {kN, kN};
        forward = zvp::planComplex(2, dims, true);
        inverse = zvp::planComplex(2, dims, false);
        // The destructor does not run when a constructor throws, so a plan that was created has to
        // be released here.
        if (!forward || !inverse) {
            zvp::destroyPlan(forward);
            zvp::destroyPlan(inverse);
            throw MemoryException();
        }
    }
    ~FftPlans()
    {
        zvp::destroyPlan(forward);
        zvp::destroyPlan(inverse);
    }
};

// One thread's buffers for tile work.
struct GaborBank::TileWork {
    // The product has its own buffer because one spectrum is reused for every filter of a tile.
    FftBuffer tile, spectrum, product, response;
    // filterTiles uses this twice: first for the real input tile, then for the sum of the weighted
    // responses.
    Plane<float> accum{kN, kN};
    // This plane and the next serve statisticsPass only.
    Plane<float> magnitude{kN, kN};
    Plane<std::uint8_t> bytes{kN, kN};
};

namespace {

// response = IFFT(spectrum * filter) / N.
void filteredResponse(const FftBuffer& spectrum, const Plane<float>& filter, FftBuffer& product, FftBuffer& response,
                      fftwf_plan inverse)
{
    const Size size{kN, kN};
    mulComplexByReal_32f(filter.data, filter.step, spectrum.data, kRowBytes, product.data, kRowBytes, &size);
    // FFTW leaves its transforms unscaled, so the response comes out kPoints times too large.
    // Callers multiply by kInversePoints when they read it.
    fftwf_execute_dft(inverse, product.fftw(), response.fftw());
}

}  // namespace

GaborBank::GaborBank(int orientations) : orientationCount(orientations)
{
    if (orientations < kMinOrientations || orientations > kMaxOrientations)
        throw std::invalid_argument("GaborBank: the orientation count must lie in 4..12");
    lowPass.alloc(kN, kN);
    highPass.alloc(kN, kN);
    output.alloc(kN, kN);
    buildFilters();
    // Created last: plans_ is a raw pointer, and nothing after it can throw and leave it without
    // an owner.
    plans_ = new FftPlans();
}

GaborBank::~GaborBank()
{
    delete plans_;
}

void GaborBank::buildFilters()
{
    filters_.clear();
    filters_.reserve(static_cast<std::size_t>(scaleCount) * orientationCount);
    for (int i = 0; i < scaleCount * orientationCount; ++i)
        filters_.emplace_back(kN, kN);
    coarseSum23_.alloc(kN, kN);
    coarseSum3_.alloc(kN, kN);

    const double pi = std::acos(-1.0);
    // The angular width shrinks as orientations are added, so neighbouring filters keep the same
    // relative overlap.
    const double sigmaTheta = pi / orientationCount / angularSpacingRatio;
    const double logBandwidth = std::log(radialBandwidth);
    for (int i = 0; i < kN; ++i)
        for (int k = 0; k < kN; ++k) {
            // Frequencies run from -1 up to just below 1, where 1 is the Nyquist limit.
            const double x = 2.0 * k / kN - 1.0;
            const double y = 2.0 * i / kN - 1.0;
            const bool centre = k == kN / 2 && i == kN / 2;
            // At zero frequency the radius is replaced by 1 to keep the logarithm finite, and the
            // radial term is forced to 0 below. The filters therefore pass no constant level.
            const double rho = centre ? 1.0 : std::sqrt(x * x + y * y);
            const double theta = std::atan2(-y, x);
            // Centred on element (0, 0).
            const int col = (k + kN / 2) % kN;
            // Moves zero frequency from the middle of the grid to element 0, where the FFT expects
            // it: index kN / 2 maps to 0 and index 0 maps to kN / 2.
            const int row = (i + kN / 2) % kN;
            double sum23 = 0, sum3 = 0;
            for (int o = 0; o < orientationCount; ++o) {
                const double alpha = o * pi / orientationCount;
                // Taking atan2 of the sine and cosine of the difference wraps it into 0..pi: -175
                // and 135 degrees differ by 310, which becomes 50. The opposite direction is pi
                // away and gets the least weight, so a filter favours one side of the spectrum and
                // its response is complex.
                const double dTheta = std::fabs(std::atan2(std::sin(theta) * std::cos(alpha) -
                                                               std::cos(theta) * std::sin(alpha),
                                                           std::cos(theta) * std::cos(alpha) +
                                                               std::sin(theta) * std::sin(alpha)));
                const double spread = std::exp(-dTheta * dTheta / (2 * sigmaTheta * sigmaTheta));
                for (int s = 0; s < scaleCount; ++s) {
                    const double wavelength = baseWavelength * std::pow(wavelengthRatio, s);
                    // A Gaussian on a logarithmic frequency axis, peaking at 2 / wavelength: a
                    // wavelength of 4 pixels peaks at radius 0.5.
                    const double lr = std::log(rho / (2.0 / wavelength));
                    const double radial = centre ? 0.0 : std::exp(-lr * lr / (2 * logBandwidth * logBandwidth));
                    const double value = radial * filterGain * spread;
                    filters_[static_cast<std::size_t>(s) * orientationCount + o].at(col, row) =
                        static_cast<float>(value);
                    // Sums over all orientations let filterTiles restore the coarse scales with a
                    // single inverse transform instead of one for each filter.
                    if (s == 2 || s == 3)
                        sum23 += value;
                    if (s == 3)
                        sum3 += value;
                }
            }
            coarseSum23_.at(col, row) = static_cast<float>(sum23);
            coarseSum3_.at(col, row) = static_cast<float>(sum3);
        }
}

void GaborBank::setPercentiles(const float* values)
{
    std::copy(values, values + scaleCount, percentile);
}

// Clears what was measured and the thresholds derived from it; percentiles, gains and bounds are
// settings and stay.
int GaborBank::resetStatistics()
{
    for (auto& h : histograms)
        std::fill(std::begin(h), std::end(h), 0);
    std::fill(std::begin(thresholds), std::end(thresholds), 0.0f);
    statTileCount = 0;
    return 1;
}

// Finds, for each scale, the first bin at which the running count reaches the wanted share, and
// converts it back to a magnitude. With 1000 counts and a percentile of 0.9, a running count of
// 880 at bin 11 and 905 at bin 12 selects bin 12; a bin factor of 4 makes the threshold 3. Without
// statistics the thresholds stay as they are.
int GaborBank::computeThresholds()
{
    if (statTileCount <= 0)
        return 0;
    for (int s = 0; s < scaleCount; ++s) {
        double total = 0;
        for (int v : histograms[s])
            total += v;
        const double wanted = percentile[s] * total;
        // Stays at 256, one past the last bin, if the wanted count is never reached, as with a
        // percentile above 1.
        int bin = 256;
        double running = 0;
        for (int k = 0; k < 256; ++k) {
            running += histograms[s][k];
            if (running >= wanted) {
                bin = k;
                break;
            }
        }
        thresholds[s] = static_cast<float>(bin) / binFactors[s];
    }
    return 1;
}

int GaborBank::saveStatistics(GaborBankStats& stats) const
{
    for (int s = 0; s < scaleCount; ++s) {
        stats.percentile[s] = percentile[s];
        stats.gain[s] = gain[s];
        stats.lowerBound[s] = lowerBound[s];
        stats.upperBound[s] = upperBound[s];
        stats.thresholds[s] = thresholds[s];
        stats.binFactors[s] = binFactors[s];
        // Histograms are optional: a null pointer skips the copy, any other must have room for 256
        // counts.
        if (stats.histograms[s])
            std::copy(std::begin(histograms[s]), std::end(histograms[s]), stats.histograms[s]);
    }
    stats.statTileCount = statTileCount;
    stats.prefilterMode = prefilterMode;
    return 1;
}

// Loaded thresholds are used as they stand only while statTileCount is 0; with a positive count
// filterTiles derives them again from the histograms. A null histogram pointer keeps the bank's
// own counts for that scale.
int GaborBank::loadStatistics(const GaborBankStats& stats)
{
    for (int s = 0; s < scaleCount; ++s) {
        percentile[s] = stats.percentile[s];
        gain[s] = stats.gain[s];
        lowerBound[s] = stats.lowerBound[s];
        upperBound[s] = stats.upperBound[s];
        thresholds[s] = stats.thresholds[s];
        binFactors[s] = stats.binFactors[s];
        if (stats.histograms[s])
            std::copy(stats.histograms[s], stats.histograms[s] + 256, histograms[s]);
    }
    statTileCount = stats.statTileCount;
    prefilterMode = stats.prefilterMode;
    return 1;
}

// Adds a replicated border, applies the optional pre-filter, and splits the result into lowPass
// and highPass, both of bordered size. Planes are reallocated only when the size changes. What the
// pre-filter removes is in neither part, so it does not come back in the output.
void GaborBank::prepare(const Plane<std::uint8_t>& input)
{
    const int w = input.width, h = input.height;
    // An input of no rows may still be INT_MAX wide.
    const int bw = sideWithMargins(w, 2 * kBorder), bh = sideWithMargins(h, 2 * kBorder);
    if (lowPass.width != bw || lowPass.height != bh) {
        lowPass.alloc(bw, bh);
        highPass.alloc(bw, bh);
    }
    if (output.width != w || output.height != h)
        output.alloc(w, h);
    imageWidth_ = w;
    imageHeight_ = h;

    Plane<std::uint8_t> bordered(bw, bh);
    for (int y = 0; y < h; ++y)
        std::memcpy(bordered.row(y + kBorder) + kBorder, input.row(y), static_cast<std::size_t>(w));
    replicatePlaneBorder_8u_C1(bordered, kBorder, kBorder, kBorder, kBorder);

    // Pre-filter over the inside, one pixel in from the edge.
    const zvp::Size inside{bw - 2, bh - 2};
    if (prefilterMode == 2) {
        // The median needs unmodified neighbours, so it reads a copy and writes into the bordered
        // plane.
        Plane<std::uint8_t> source(bw, bh);
        copyPlane_8u(bordered, source);
        zvp::medianSquare8u(source.data, source.step, bordered.data, bordered.step, zvp::Size{bw, bh}, 1);
    } else if (prefilterMode == 1) {
        Plane<std::uint8_t> across(bw, bh), down(bw, bh);
        const std::uint8_t* first = bordered.row(1) + 1;
        zvp::medianRow8u(first, bordered.step, across.row(1) + 1, across.step, inside, 3);
        zvp::medianColumn8u(first, bordered.step, down.row(1) + 1, down.step, inside, 3);
        // The scale factor 1 halves the sum, leaving the mean of the two medians in across: 10 and
        // 14 give 12. The outermost pixel ring is not filtered and keeps its replicated values.
        zvp::add_8u_IRSfs(down.row(1) + 1, down.step, across.row(1) + 1, across.step, inside, 1);
        for (int y = 1; y < bh - 1; ++y)
            std::memcpy(bordered.row(y) + 1, across.row(y) + 1, static_cast<std::size_t>(bw - 2));
    }

    Plane<float> image(bw, bh);
    convertPlane_8u32f(bordered, image);
    if (lowPassMode >= 1 && lowPassMode <= 3) {
        // Modes 1 to 3 give radii 2 to 4, that is squares of 5, 7 and 9 pixels. The frame of that
        // width is then filled from the bordered image.
        const int radius = lowPassMode + 1;
        Plane<std::uint8_t> smooth(bw, bh);
        zvp::medianSquare8u(bordered.data, bordered.step, smooth.data, smooth.step, zvp::Size{bw, bh}, radius);
        copyPlaneBorder_8u_C1(bordered, smooth, radius, radius);
        convertPlane_8u32f(smooth, lowPass);
    } else {
        // Modes 4 to 8 select Gaussian types 1 to 5; any other value, 0 included, falls back to
        // type 3.
        const int type = lowPassMode >= 4 && lowPassMode <= 8 ? lowPassMode - 3 : 3;
        Plane<float> work(bw, bh);
        gauss17Filter_32f(image, lowPass, type, work);
        // The filter leaves an 8-pixel frame; no tile reads it, but the
        // high-pass part there is made 0 rather than left undefined.
        copyPlaneBorder_32f_C1(image, lowPass, 8, 8);
    }
    const zvp::Size whole{bw, bh};
    zvp::forEachRow(whole, [&](int y) {
        const float* a = image.row(y);
        const float* l = lowPass.row(y);
        float* d = highPass.row(y);
#pragma omp simd
        for (int x = 0; x < bw; ++x)
            d[x] = a[x] - l[x];
    });
}

// Samples whole tiles of highPass without overlap or taper and adds to the histograms, so callers
// reset first. Pixels beyond the last whole tile are not counted.
void GaborBank::statisticsPass()
{
    const int w = imageWidth_, h = imageHeight_;
    int nx = w / kN, ny = h / kN, tw = kN, th = kN;
    // An image narrower than one tile still gives one tile, with its window cut to the image
    // width.
    if (nx == 0) {
        nx = 1;
        tw = w;
    }
    if (ny == 0) {
        ny = 1;
        th = h;
    }
    // Beyond four tiles in a direction every second one is enough: 9 across gives columns 0, 2, 4,
    // 6 and 8.
    const int stepX = nx > 4 ? 2 : 1, stepY = ny > 4 ? 2 : 1;
    const int cols = (nx + stepX - 1) / stepX, rows = (ny + stepY - 1) / stepY;
    const int tiles = cols * rows;
    const Size window{tw, th};
    FirstError failure;
    int counted[kGaborMaxScales][256] = {};
#pragma omp parallel if (tiles > 1)
    {
        TileWork* work = nullptr;
        int local[kGaborMaxScales][256] = {};
        try {
            work = new TileWork();
        } catch (...) {
            failure.capture();
        }
#pragma omp for schedule(dynamic, 1)
        for (int t = 0; t < tiles; ++t) {
            // Every thread of the team has to reach the loop, so one without buffers takes its
            // tiles and skips them. The gap does no harm because the stored exception is thrown
            // before any result is used.
            if (!work)
                continue;
            const int tx = (t % cols) * stepX, ty = (t / cols) * stepY;
            // A window smaller than the tile leaves zeros around it.
            std::memset(work->tile.data, 0, sizeof(Complex32f) * kPoints);
            const float* src = highPass.row(kBorder + ty * kN) + kBorder + tx * kN;
            realToComplex_32f(src, highPass.step, work->tile.data, kRowBytes, &window);
            fftwf_execute_dft(plans_->forward, work->tile.fftw(), work->spectrum.fftw());
            for (int s = 0; s < scaleCount; ++s)
                for (int o = 0; o < orientationCount; ++o) {
                    filteredResponse(work->spectrum, filter(s, o), work->product, work->response, plans_->inverse);
                    for (int y = 0; y < th; ++y) {
                        const Complex32f* r = work->response.data + y * kN;
                        float* m = work->magnitude.row(y);
#pragma omp simd
                        for (int x = 0; x < tw; ++x) {
                            const float re = r[x].re * kInversePoints, im = r[x].im * kInversePoints;
                            m[x] = std::sqrt(re * re + im * im);
                        }
                    }
                    // All orientations of a scale share one histogram. The bin factor is the one
                    // computeThresholds later divides by, so changing it in between would shift
                    // the thresholds.
                    scaleToHistogram_32f8u(work->magnitude.data, work->magnitude.step, &window, local[s],
                                           work->bytes.data, work->bytes.step, binFactors[s]);
                }
        }
        delete work;
#pragma omp critical(kp_gabor_histograms)
        for (int s = 0; s < scaleCount; ++s)
            for (int k = 0; k < 256; ++k)
                counted[s][k] += local[s][k];
    }
    // Thrown before the members are updated, so a failed pass adds neither counts nor tiles.
    failure.rethrow();
    for (int s = 0; s < scaleCount; ++s)
        for (int k = 0; k < 256; ++k)
            histograms[s][k] += counted[s][k];
    statTileCount += tiles;
}

int GaborBank::analyse(const Plane<std::uint8_t>& input)
{
    prepare(input);
    resetStatistics();
    statisticsPass();
    return 1;
}

// Measures again on the planes already prepared, for instance after a bin factor has changed. Like
// analyse, it replaces earlier statistics and leaves the thresholds to filterTiles.
int GaborBank::collectStatistics()
{
    resetStatistics();
    statisticsPass();
    return 1;
}

int GaborBank::process(const Plane<std::uint8_t>& input)
{
    if (input.width < 1 || input.height < 1)
        return 0;
    prepare(input);
    return filterTiles();
}

int GaborBank::filterTiles()
{
    if (lowPass.width < 1 || lowPass.height < 1 || imageWidth_ < 1 || imageHeight_ < 1)
        return 0;
    // Recomputed on each call, so new percentiles take effect without another statistics pass.
    if (statTileCount > 0)
        computeThresholds();
    const int w = imageWidth_, h = imageHeight_;
    const int cols = (w + kTileStep - 1) / kTileStep, rows = (h + kTileStep - 1) / kTileStep;
    const int tiles = cols * rows;
    // Scales below first are left out of the result altogether. If endScale lies below startScale
    // the range is empty and no scale is weighted.
    const int first = std::clamp(startScale, 0, scaleCount);
    const int last = std::clamp(endScale, first, scaleCount);
    // Scales from endScale upwards return with weight 1: with four scales, endScale 2 restores
    // scales 2 and 3, and endScale 3 restores scale 3.
    const Plane<float>* passThrough = endScale == 2 ? &coarseSum23_ : (endScale == 3 ? &coarseSum3_ : nullptr);
    if (endScale >= scaleCount)
        passThrough = nullptr;
    const Size tileSize{kN, kN};
    const Rect inner{kTaperInset, kTaperInset, kN - 2 * kTaperInset, kN - 2 * kTaperInset};
    FirstError failure;

#pragma omp parallel if (tiles > 1)
    {
        TileWork* work = nullptr;
        try {
            work = new TileWork();
        } catch (...) {
            failure.capture();
        }
#pragma omp for schedule(dynamic, 1)
        for (int t = 0; t < tiles; ++t) {
            if (!work)
                continue;
            const int ox = (t % cols) * kTileStep, oy = (t / cols) * kTileStep;
            // Before the image: its first row and column; after it: up to two
            // bordered rows and columns, then those repeated.
            for (int j = 0; j < kN; ++j) {
                const int by = std::clamp(oy - kTileMargin + j, 0, h + 1) + kBorder;
                const float* src = highPass.row(by);
                float* d = work->accum.row(j);
                for (int i = 0; i < kN; ++i)
                    d[i] = src[std::clamp(ox - kTileMargin + i, 0, w + 1) + kBorder];
            }
            // The FFT treats a tile as periodic, so a jump between opposite edges would show up as
            // false detail; fading the rim reduces it.
            taperBorder_32f(work->accum.data, work->accum.step, &tileSize, &inner, kTaperInset);
            realToComplex_32f(work->accum.data, work->accum.step, work->tile.data, kRowBytes, &tileSize);

            fftwf_execute_dft(plans_->forward, work->tile.fftw(), work->spectrum.fftw());
            // The input now lives in the complex tile, so the plane can be cleared to collect the
            // responses.
            for (int j = 0; j < kN; ++j)
                std::fill(work->accum.row(j), work->accum.row(j) + kN, 0.0f);
            for (int s = first; s < last; ++s) {
                const float threshold = thresholds[s], g = gain[s], lo = lowerBound[s], hi = upperBound[s];
                for (int o = 0; o < orientationCount; ++o) {
                    filteredResponse(work->spectrum, filter(s, o), work->product, work->response, plans_->inverse);
                    for (int j = 0; j < kN; ++j) {
                        const Complex32f* r = work->response.data + j * kN;
                        float* a = work->accum.row(j);
#pragma omp simd
                        for (int i = 0; i < kN; ++i) {
                            const float re = r[i].re * kInversePoints, im = r[i].im * kInversePoints;
                            const float mag = std::sqrt(re * re + im * im);
                            // Shrinks each response by its magnitude. With threshold 3, gain 1 and
                            // bounds 0 and 1, a magnitude of 12 keeps 0.75 of it, while a
                            // magnitude of 2 gives -0.5 and is raised to 0. At magnitude 0 the
                            // quotient is not usable, and the next line takes the lower bound
                            // instead.
                            const float raw = ((mag - threshold) * g) / mag;
                            const float weight = mag > 0.0f ? std::min(std::max(raw, lo), hi) : lo;
                            a[i] += weight * re;
                        }
                    }
                }
            }
            if (passThrough) {
                filteredResponse(work->spectrum, *passThrough, work->product, work->response, plans_->inverse);
                for (int j = 0; j < kN; ++j) {
                    const Complex32f* r = work->response.data + j * kN;
                    float* a = work->accum.row(j);
#pragma omp simd
                    for (int i = 0; i < kN; ++i)
                        a[i] += r[i].re * kInversePoints;
                }
            }
            // Only the part inside the margin is kept, cut at the right and lower image edges.
            // These rectangles do not overlap between tiles, so threads write to output without a
            // lock.
            const int cw = std::min(kTileStep, w - ox), ch = std::min(kTileStep, h - oy);
            for (int j = 0; j < ch; ++j)
                std::memcpy(output.row(oy + j) + ox, work->accum.row(kTileMargin + j) + kTileMargin,
                            sizeof(float) * static_cast<std::size_t>(cw));
        }
        delete work;
    }
    failure.rethrow();

    // Up to here output holds detail only. This step comes after the rethrow, so when a tile fails
    // the low-pass part is not added.
    zvp::forEachRow(zvp::Size{w, h}, [&](int y) {
        const float* l = lowPass.row(y + kBorder) + kBorder;
        float* o = output.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            o[x] += l[x];
    });
    return 1;
}

}  // namespace kp
