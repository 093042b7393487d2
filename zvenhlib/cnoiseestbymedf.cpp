#include "zvenhlib/cnoiseestbymedf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/zvp_histogram.h"
#include "platform/zvp_median.h"

namespace {

constexpr float kPercentile = 0.5f;
constexpr float kDarkFraction = 0.1f;
constexpr float kBrightFactor = 1.0f;
constexpr int kBlock = 16;  // block side of estNoiseByBlocks

short toShort(double v) { return static_cast<short>(std::min(32767.0, std::max(-32768.0, v))); }

double meanOf(const GIMG<short>& img, int x0, int y0, int x1, int y1)
{
    double s = 0;
    for (int y = y0; y < y1; ++y) {
        const short* r = img.row(y);
        std::int64_t row = 0;
        for (int x = x0; x < x1; ++x) row += r[x];
        s += static_cast<double>(row);
    }
    const double n = static_cast<double>(x1 - x0) * (y1 - y0);
    return n > 0 ? s / n : 0.0;
}

bool hasPixels(const GIMG<float>* image) { return image && image->roi && image->roiWidth > 0 && image->roiHeight > 0; }

// Mean of |B(x + 2 + i, y + 2 + j) - B(x + i, y + j)| over a 16 x 16 block,
// each difference and its magnitude saturated to 16 bits.
double blockDifferenceMean(const GIMG<short>& B, int x, int y)
{
    std::int64_t sum = 0;
    for (int j = 0; j < kBlock; ++j) {
        const short* near = B.row(y + j) + x;
        const short* far = B.row(y + 2 + j) + x + 2;
        int row = 0;
#pragma omp simd reduction(+ : row)
        for (int i = 0; i < kBlock; ++i) {
            const int d = std::clamp(far[i] - near[i], -32768, 32767);
            row += std::min(d < 0 ? -d : d, 32767);
        }
        sum += row;
    }
    return static_cast<double>(sum) / (kBlock * kBlock);
}

}  // namespace

CNoiseEstbyMedf::~CNoiseEstbyMedf() noexcept(false)
{
    // All three are released even when one finds its guard row damaged.
    std::unique_ptr<GIMG<short>> a(std::move(a_)), b(std::move(b_)), c(std::move(c_));
}

void CNoiseEstbyMedf::allocWorkImages(int width, int height)
{
    if (width < 1 || height < 1) return;
    if (a_ && a_->width == width && a_->height == height) return;
    {
        std::unique_ptr<GIMG<short>> a(std::move(a_)), b(std::move(b_)), c(std::move(c_));
    }
    a_ = std::make_unique<GIMG<short>>(width, height);
    b_ = std::make_unique<GIMG<short>>(width, height);
    c_ = std::make_unique<GIMG<short>>(width, height);
}

float CNoiseEstbyMedf::estNoise(const GIMG<float>* image)
{
    if (!hasPixels(image)) return -1.0f;
    const int W = image->roiWidth, H = image->roiHeight;
    allocWorkImages(W, H);
    if (window != 3 && window != 5) return -1.0f;
    GIMG<short>& A = *a_;
    GIMG<short>& B = *b_;
    GIMG<short>& C = *c_;
    const zvp::Size size{W, H};

    short m = 32767;
    for (int y = 0; y < H; ++y) {
        const float* s = image->roiRow(y);
        short* a = A.row(y);
        for (int x = 0; x < W; ++x) {
            a[x] = toShort(std::trunc(static_cast<double>(s[x] * 32767.0f)));
            m = std::min(m, a[x]);
        }
    }
    minimum = static_cast<float>(m) / 32767.0f;

    // B: cross median of A inside the two-pixel frame, A's values on it. The
    // 3x3 cross runs on the region one pixel in so it writes the same interior.
    for (int y = 0; y < H; ++y) std::memcpy(B.row(y), A.row(y), sizeof(short) * W);
    if (window == 3) {
        if (W > 2 && H > 2)
            zvp::medianCross16s(A.row(1) + 1, A.step, B.row(1) + 1, B.step, zvp::Size{W - 2, H - 2}, 1);
    } else {
        zvp::medianCross16s(A.row(0), A.step, B.row(0), B.step, size, 2);
    }
    for (int y = 0; y < H; ++y) std::memcpy(C.row(y), B.row(y), sizeof(short) * W);
    localMean = static_cast<float>(meanOf(C, 0, 0, W, H) / 32767.0);

    for (int y = 0; y < H; ++y) {
        short* b = B.row(y);
        const short* a = A.row(y);
        for (int x = 0; x < W; ++x) b[x] = toShort(std::abs(static_cast<int>(toShort(b[x] - a[x]))));
    }
    // Smoothed residual. The median leaves A's two-pixel frame holding the
    // converted image values; they take part in the mean and the histogram
    // like every other pixel, which the calibration of sigma and of the
    // callers' thresholds assumes.
    zvp::medianCross16s(B.row(0), B.step, A.row(0), A.step, size, 2);
    const double q = meanOf(A, 0, 0, W, H);
    const float top = static_cast<float>(std::min(32767.0, 2.0 * q));

    const float M = localMean * 32767.0f;
    const short low = toShort(std::trunc(m + (M - m) * kDarkFraction));
    const short high = toShort(std::trunc(kBrightFactor * M));
    for (int y = 0; y < H; ++y) {
        short* a = A.row(y);
        const short* c = C.row(y);
#pragma omp simd
        for (int x = 0; x < W; ++x) {
            const short counted = a[x] == 32767 ? short{32767} : static_cast<short>(a[x] + 1);
            a[x] = (c[x] < low || c[x] > high) ? short{0} : counted;
        }
    }

    const int w = std::max(1, static_cast<int>(top / 110.0f));
    int edges[111];
    edges[0] = 0;
    for (int k = 1; k <= 109; ++k) edges[k] = 1 + (k - 1) * w;
    edges[110] = 32767;
    std::int64_t bins[110];
    zvp::histogramRange16s(A.row(0), A.step, size, edges, 111, bins);
    float total = 0;
    for (int k = 1; k <= 109; ++k) total += static_cast<float>(bins[k]);
    const float half = total * kPercentile;
    int k = 1;
    float running = 0;
    for (; k <= 109; ++k) {
        running += static_cast<float>(bins[k]);
        if (running > half) break;
    }
    sigma = (static_cast<float>(edges[k] - 1) + 0.5f * w) / 32767.0f * 1.54f;
    return sigma;
}

float CNoiseEstbyMedf::estNoiseByBlocks(const GIMG<float>* image)
{
    if (!hasPixels(image)) return -1.0f;
    const int W = image->roiWidth, H = image->roiHeight;
    allocWorkImages(W, H);
    GIMG<short>& A = *a_;
    GIMG<short>& B = *b_;
    GIMG<short>& C = *c_;

    short m = 32767;
    for (int y = 0; y < H; ++y) {
        const float* s = image->roiRow(y);
        short* a = A.row(y);
        for (int x = 0; x < W; ++x) {
            // Nearest, halves to even (the current rounding mode).
            a[x] = toShort(std::nearbyint(static_cast<double>(s[x] * 32767.0f)));
            m = std::min(m, a[x]);
        }
    }
    minimum = static_cast<float>(m) / 32767.0f;

    // B: the 5x5-cross median inside the two-pixel frame, A's values on it;
    // C keeps it as the local level; then B becomes the signed residual.
    for (int y = 0; y < H; ++y) std::memcpy(B.row(y), A.row(y), sizeof(short) * W);
    zvp::medianCross16s(A.row(0), A.step, B.row(0), B.step, zvp::Size{W, H}, 2);
    for (int y = 0; y < H; ++y) std::memcpy(C.row(y), B.row(y), sizeof(short) * W);
    for (int y = 0; y < H; ++y) {
        short* b = B.row(y);
        const short* a = A.row(y);
        for (int x = 0; x < W; ++x) b[x] = toShort(b[x] - a[x]);
    }

    const double J = meanOf(C, 0, 0, W, H);
    localMean = static_cast<float>(J / 32767.0);
    const double lower = std::min(J, std::max(327.67, 0.2 * J));
    const double upper = std::min(29490.3, 1.5 * J);

    // The calmest 16 x 16 block of residual differences among those whose
    // local level is neither very dark nor very bright.
    double best = 1e30;
    if (W > 36 && H > 36) {
        const int rows = (H - 32 - 4 + 1) / 2;  // y = 4, 6, ... < H - 32
#pragma omp parallel for schedule(dynamic, 4) reduction(min : best)
        for (int r = 0; r < rows; ++r) {
            const int y = 4 + 2 * r;
            const short* c = C.row(y);
            for (int x = 4; x < W - 32; x += 2) {
                if (c[x] < lower || c[x] > upper) continue;
                best = std::min(best, blockDifferenceMean(B, x, y));
            }
        }
    }
    sigma = best < 1e20 ? static_cast<float>(best * 1.09 / 32767.0) : 1e-5f;
    return sigma;
}

float CNoiseEstbyMedf::grainForRatio(float r)
{
    static const float ratio[12] = {0.88206f, 0.82103f, 0.72558f, 0.61749f, 0.53407f, 0.47339f,
                                    0.42193f, 0.38045f, 0.34528f, 0.31717f, 0.28241f, 0.25626f};
    static const float grain[12] = {0.0f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.1f, 1.2f, 1.3f, 1.4f, 1.5f};
    if (r > ratio[0]) return 0.0f;
    if (r >= ratio[1]) return 0.5f;
    if (r <= ratio[11]) return 1.5f;
    for (int s = 1; s < 11; ++s)
        if (ratio[s] >= r && r > ratio[s + 1]) {
            const float t = (ratio[s] - r) / (ratio[s] - ratio[s + 1]);
            return grain[s] * (1 - t) + grain[s + 1] * t;
        }
    return 1.5f;
}

int CNoiseEstbyMedf::estimate(const GIMG<float>* image, NoiseEstimate* out)
{
    if (!hasPixels(image) || !out) return 0;
    window = 3;
    const float s3 = estNoise(image);
    window = 5;
    const float s5 = estNoise(image);
    out->sigma = s5;
    out->grain = grainForRatio(s3 / (s5 + 1e-8f));
    return 1;
}

int estimateImageNoise(const GIMG<float>* image, NoiseEstimate* out)
{
    CNoiseEstbyMedf est;
    return est.estimate(image, out);
}
