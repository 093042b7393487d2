/*
 * Keeps a float image with a margin that continues the inner area periodically, so filters can
 * read past the edges without tests. A plane enters through load, which crops or tiles it to the
 * inner size and then fills the margin; store copies the inner area out. Code that writes inner
 * cells directly must call wrapBorders before anything reads the margin. Coordinates are relative
 * to the inner area, so negative ones reach the margin.
 */
#include "zvenhlib/cdtcwtband.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/zvp_pages.h"

namespace {

// Index of padded position i (any integer) in a period of n.
inline int wrapIndex(int i, int n)
{
    // The remainder takes the sign of i in C++: -3 % 8 is -3, which becomes 5.
    const int m = i % n;
    return m < 0 ? m + n : m;
}

// Rows ch .. innerHeight + border - 1 and -1 .. -border copy the row of the
// same phase among the first ch rows (all padded columns but the extra one).
void tileRows(CDTCWTBand& band, int ch)
{
    const int b = band.border();
    const std::size_t bytes = sizeof(float) * static_cast<std::size_t>(band.innerWidth() + 2 * b);
    // Runs upwards so that the source row is already filled even when ch is below the border: with
    // ch = 2, row 4 copies row 2, itself a copy of row 0.
    for (int y = ch; y < band.innerHeight() + b; ++y)
        std::memcpy(band.at(-b, y), band.at(-b, y - ch), bytes);
    for (int y = -1; y >= -b; --y)
        std::memcpy(band.at(-b, y), band.at(-b, wrapIndex(y, ch)), bytes);
}

}  // namespace

CDTCWTBand::CDTCWTBand(int width, int height, int kind, int border)
    : kind_(kind), width_(width), height_(height), border_(border)
{
    if ((width & 1) || (height & 1) || width < 0 || height < 0 || border < 0)
        throw 2;
    // Width and height are even by now, so the halves are exact.
    innerWidth_ = kind == 0 ? width : (width + 1) / 2;
    innerHeight_ = kind == 0 ? height : (height + 1) / 2;
    // A padded buffer past the int range has no image: the allocation
    // failure it would be.
    const std::int64_t pad = 2 * std::int64_t{border} + 1;
    if (innerWidth_ + pad > std::numeric_limits<int>::max() || innerHeight_ + pad > std::numeric_limits<int>::max())
        throw zvcode::kImageAlloc;
    image_ = new GIMG<float>(bufferWidth(), bufferHeight());
    // step is in bytes and may exceed the row's pixels, so cells are addressed by stride, not by
    // bufferWidth().
    stride_ = image_->step / static_cast<int>(sizeof(float));
    const std::size_t bytes = static_cast<std::size_t>(image_->step) * static_cast<std::size_t>(image_->height);
    zvp::adviseHugePages(image_->data, bytes);
    const long rows = image_->height;
#pragma omp parallel for schedule(static) if (bytes >= (std::size_t(8) << 20))
    for (long y = 0; y < rows; ++y)
        std::memset(image_->row(static_cast<int>(y)), 0, sizeof(float) * static_cast<std::size_t>(image_->width));
    // Puts cell (0, 0) behind the margin: with border 5 and stride 32 it is float 165 of the
    // buffer, and at(-5, -5) is float 0.
    image_->roi = image_->data + static_cast<std::ptrdiff_t>(border_) * stride_ + border_;
    image_->roiWidth = innerWidth_;
    image_->roiHeight = innerHeight_;
}

CDTCWTBand::~CDTCWTBand() noexcept(false)
{
    GIMG<float>* image = image_;
    image_ = nullptr;
    delete image;  // the pixels are freed even when the guard check throws
}

// For an inner width of 112, a source 56 wide is accepted and one 55 wide gives 2.
int CDTCWTBand::load(const float* src, int srcStepBytes, const int size[2])
{
    // Sizes are the caller's ints: doubled in 64 bits.
    if (2 * std::int64_t{size[0]} < innerWidth_ || 2 * std::int64_t{size[1]} < innerHeight_ || size[0] <= 0 ||
        size[1] <= 0)
        return 2;
    const int cw = std::min(size[0], innerWidth_);
    const int ch = std::min(size[1], innerHeight_);
#pragma omp parallel for schedule(static) if (static_cast<long>(cw) * ch >= 256 * 1024)
    for (int y = 0; y < ch; ++y) {
        const float* s = reinterpret_cast<const float*>(reinterpret_cast<const char*>(src) +
                                                        static_cast<std::ptrdiff_t>(y) * srcStepBytes);
        float* row = at(0, y);
        std::memcpy(row, s, sizeof(float) * static_cast<std::size_t>(cw));
        // Each cell copies the one cw to its left, so x must ascend. With cw = 100 and inner width
        // 112, columns 100 to 111 repeat 0 to 11.
        for (int x = cw; x < innerWidth_; ++x)
            row[x] = row[x - cw];
    }
    // Runs after the loop above because it copies rows already tiled to full inner width.
    for (int y = ch; y < innerHeight_; ++y)
        std::memcpy(at(0, y), at(0, y - ch), sizeof(float) * static_cast<std::size_t>(innerWidth_));
    // Has to come last, since the margin is derived from the finished inner area.
    wrapBorders();
    return 0;
}

int CDTCWTBand::store(float* dst, int dstStepBytes, const int size[2]) const
{
    const int cw = std::min(size[0], innerWidth_);
    const int ch = std::min(size[1], innerHeight_);
    // Returns before a negative size could turn into a huge byte count in the copy.
    if (cw <= 0 || ch <= 0)
        return 0;
#pragma omp parallel for schedule(static) if (static_cast<long>(cw) * ch >= 256 * 1024)
    for (int y = 0; y < ch; ++y) {
        float* d = reinterpret_cast<float*>(reinterpret_cast<char*>(dst) + static_cast<std::ptrdiff_t>(y) * dstStepBytes);
        std::memcpy(d, at(0, y), sizeof(float) * static_cast<std::size_t>(cw));
    }
    return 0;
}

void CDTCWTBand::wrapBorders()
{
    // An empty band has no period, and wrapIndex would divide by zero.
    if (innerWidth_ <= 0 || innerHeight_ <= 0)
        return;
    const int limit = innerWidth_ + border_;
    for (int y = 0; y < innerHeight_; ++y) {
        float* row = at(0, y);
        // With inner width 8, column 8 copies column 0 and column -1 copies column 7. The extra
        // last column is left as it is.
        for (int x = innerWidth_; x < limit; ++x)
            row[x] = row[x - innerWidth_];
        for (int x = -1; x >= -border_; --x)
            row[x] = row[wrapIndex(x, innerWidth_)];
    }
    // Rows come after columns because whole padded rows are copied, which fills the corners too.
    tileRows(*this, innerHeight_);
}

bool sameShape(const CDTCWTBand& a, const CDTCWTBand& b)
{
    // Kind and nominal size are not compared: a full-size band matches a subband with the same
    // inner size.
    return a.border() == b.border() && a.innerWidth() == b.innerWidth() && a.innerHeight() == b.innerHeight();
}

// The two bands must be different objects: a square band transposed onto itself would overwrite
// cells still to be read.
bool transposeBand(const CDTCWTBand& src, CDTCWTBand& dst)
{
    if (src.border() != dst.border() || src.innerWidth() != dst.innerHeight() ||
        src.innerHeight() != dst.innerWidth())
        return false;
    const int b = src.border();
    const int w = src.bufferWidth(), h = src.bufferHeight();
    for (int y = 0; y < h; ++y) {
        const float* s = src.at(-b, y - b);
        for (int x = 0; x < w; ++x)
            *dst.at(y - b, x - b) = s[x];
    }
    return true;
}

bool addBand(CDTCWTBand& dst, const CDTCWTBand& src)
{
    if (!sameShape(dst, src))
        return false;
    const int b = src.border();
    const int w = src.bufferWidth(), h = src.bufferHeight();
    for (int y = 0; y < h; ++y) {
        // The restrict qualifiers promise that the bands do not overlap, so a band must not be
        // added to itself. Margins are summed as well, so two wrapped bands give a wrapped sum.
        float* __restrict d = dst.at(-b, y - b);
        const float* __restrict s = src.at(-b, y - b);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            d[x] += s[x];
    }
    return true;
}
