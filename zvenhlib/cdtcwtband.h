#pragma once
// One band of the dual-tree complex wavelet transform: a float image padded by
// a border on every side, which periodic continuation of the band fills, so
// that the filters of the transform never test for edges.
//
// Padded coordinates run from -border to innerSize + border; the buffer has
// one column and one row more than that (never filtered). The image's region
// of interest is the inner area.
#include "zvutils/zvimg.h"

class CDTCWTBand {
public:
    // kind 0: a full-size band of width x height; 1..4: a subband (low/low,
    // low-x/high-y, high-x/low-y, high/high) whose inner size is half the
    // nominal one. Throws 2 for an odd width or height, 102 when the pixels
    // cannot be had. The whole buffer starts at 0.
    CDTCWTBand(int width, int height, int kind, int border = 5);
    // Frees the pixels; a damaged guard row throws 103 (unless unwinding).
    ~CDTCWTBand() noexcept(false);
    CDTCWTBand(const CDTCWTBand&) = delete;
    CDTCWTBand& operator=(const CDTCWTBand&) = delete;

    // Copies min(size, inner size) of src into the inner area, tiles the rest
    // of the inner area with it (a smaller plane is repeated up to the band's
    // size) and fills the border periodically from the inner area, so the
    // band is one period of the tiled plane. Returns 0, or 2 with nothing
    // copied when size is under half the inner size in either direction.
    int load(const float* src, int srcStepBytes, const int size[2]);
    // Copies min(size, inner size) of the inner area to dst. Returns 0.
    int store(float* dst, int dstStepBytes, const int size[2]) const;
    // Fills the border: cell(x, y) = inner(x mod w, y mod h).
    void wrapBorders();

    int kind() const { return kind_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int innerWidth() const { return innerWidth_; }
    int innerHeight() const { return innerHeight_; }
    int border() const { return border_; }
    GIMG<float>* image() { return image_; }
    const GIMG<float>* image() const { return image_; }

    // Padded cell (x, y), x and y from -border; stride in floats.
    float* at(int x, int y) { return image_->roi + static_cast<std::ptrdiff_t>(y) * stride_ + x; }
    const float* at(int x, int y) const { return image_->roi + static_cast<std::ptrdiff_t>(y) * stride_ + x; }
    std::ptrdiff_t stride() const { return stride_; }
    // Padded columns and rows of the buffer (inner + 2 border + 1).
    int bufferWidth() const { return innerWidth_ + 2 * border_ + 1; }
    int bufferHeight() const { return innerHeight_ + 2 * border_ + 1; }

private:
    int kind_;
    int width_, height_;
    int innerWidth_, innerHeight_;
    int border_;
    std::ptrdiff_t stride_ = 0;
    GIMG<float>* image_ = nullptr;
};

// true when a and b have the same border and inner size.
bool sameShape(const CDTCWTBand& a, const CDTCWTBand& b);
// dst = src transposed over the whole padded buffer (borders and the extra
// column and row included); needs equal borders and dst's inner size the
// transpose of src's. false and nothing changed otherwise.
bool transposeBand(const CDTCWTBand& src, CDTCWTBand& dst);
// dst += src over the whole padded buffer; needs sameShape. false otherwise.
bool addBand(CDTCWTBand& dst, const CDTCWTBand& src);
