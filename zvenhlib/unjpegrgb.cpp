#include "zvenhlib/unjpegrgb.h"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "platform/zvp_rows.h"

namespace {

// The source placed at column ox, row oy of a (w + 8) x (h + 8) image, every
// pixel outside it taking the nearest source pixel.
void placeReplicated(const IMG3<unsigned char>& src, IMG3<unsigned char>& padded, int ox, int oy)
{
    const int w = src.width, h = src.height;
    const int pw = padded.width, ph = padded.height;
    for (int py = 0; py < ph; ++py) {
        const int sy = std::clamp(py - oy, 0, h - 1);
        const unsigned char* s = src.row(sy);
        unsigned char* d = padded.row(py);
        for (int px = 0; px < ox; ++px)
            std::memcpy(d + 3 * px, s, 3);
        std::memcpy(d + 3 * ox, s, static_cast<std::size_t>(w) * 3);
        for (int px = ox + w; px < pw; ++px)
            std::memcpy(d + 3 * px, s + 3 * (w - 1), 3);
    }
}

// The int code of a failure caught while setting up a worker: the container's
// own code, or 102 for a failed allocation of the container object itself.
int allocationCode(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (int code) {
        return code;
    } catch (...) {
        return zvcode::kImageAlloc;
    }
}

}  // namespace

zvp::JpegSettings UnjpegRGB::settingsFor(bool ycbcr, int subsampling, int quality)
{
    zvp::JpegSettings s;
    s.quality = quality;
    s.color = ycbcr ? zvp::JpegColor::YCbCr : zvp::JpegColor::RGB;
    s.sampling = subsampling == 0 ? zvp::JpegSampling::S444
                                  : (subsampling == 1 ? zvp::JpegSampling::S422 : zvp::JpegSampling::S420);
    return s;
}

int UnjpegRGB::jpegRoundTrip(std::uint8_t* pixels, int rowBytes, int width, int height, zvp::JpegBuffer& buffer,
                             bool ycbcr, int subsampling, int quality)
{
    const zvp::JpegSettings s = settingsFor(ycbcr, subsampling, quality);
    zvp::JpegStatus st = zvp::encodeJpeg(pixels, rowBytes, width, height, 3, s, buffer);
    if (st == zvp::JpegStatus::Ok)
        st = zvp::decodeJpeg(buffer.data(), buffer.size(), pixels, rowBytes, width, height, 3);
    if (st == zvp::JpegStatus::NoMemory)
        throw zvcode::kJpegBuffer;
    if (st != zvp::JpegStatus::Ok)
        throw zvcode::kJpegCodec;
    return 1;
}

int UnjpegRGB::Proc(GIMG<float>* planes[3])
{
    if (shiftStep < 1 || shiftStep > 8)
        return 0;  // a step of 0 would never leave the offset loop
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    if (w <= 0 || h <= 0)
        return 0;
    for (int c = 1; c < 3; ++c)
        if (planes[c]->roiWidth != w || planes[c]->roiHeight != h)
            return 0;

    // 8-bit source: v * 255.5 truncated and saturated (the planes stay as they
    // are until the result is ready).
    IMG3<unsigned char> source(w, h);
    const zvp::Size size{w, h};
    zvp::forEachRow(size, [&](int y) {
        unsigned char* d = source.row(y);
        for (int c = 0; c < 3; ++c) {
            const float* s = planes[c]->roiRow(y);
            for (int x = 0; x < w; ++x) {
                const float v = s[x] * 255.5f;
                d[3 * x + c] = v >= 255.0f ? 255 : (v > 0.0f ? static_cast<unsigned char>(v) : 0);
            }
        }
    });
    IMG3<float> sum(w, h);
    for (int y = 0; y < h; ++y)
        std::fill(sum.row(y), sum.row(y) + 3 * w, 0.0f);

    const int perAxis = (8 + shiftStep - 1) / shiftStep;
    const int pairs = perAxis * perAxis;
    const zvp::JpegSettings settings = settingsFor(ycbcr != 0, subsampling, quality);
    int count = 0;
    int failure = -1;  // first code thrown inside the region
    bool failed = false;

#pragma omp parallel
    {
        std::unique_ptr<IMG3<unsigned char>> padded;
        zvp::JpegBuffer buffer;
        try {
            padded = std::make_unique<IMG3<unsigned char>>(w + 8, h + 8);
            // Room for a typical encoding; the buffer grows when one needs more.
            if (!buffer.reserve(static_cast<std::size_t>(padded->step) * (h + 8) / 4 + 256))
                throw zvcode::kJpegBuffer;
        } catch (...) {
            const int code = allocationCode(std::current_exception());
#pragma omp critical(zvenh_unjpeg_error)
            if (!failed) {
                failed = true;
                failure = code;
            }
        }
#pragma omp for schedule(dynamic, 1)
        for (int i = 0; i < pairs; ++i) {
            bool stop;
#pragma omp atomic read
            stop = failed;
            if (stop || !padded)
                continue;
            const int dy = -4 + (i / perAxis) * shiftStep;
            const int dx = -4 + (i % perAxis) * shiftStep;
            placeReplicated(source, *padded, dx + 4, dy + 4);
            zvp::JpegStatus st = zvp::encodeJpeg(padded->data, padded->step, w + 8, h + 8, 3, settings, buffer);
            if (st == zvp::JpegStatus::Ok)
                st = zvp::decodeJpeg(buffer.data(), buffer.size(), padded->data, padded->step, w + 8, h + 8, 3);
            if (st == zvp::JpegStatus::NoMemory) {
#pragma omp critical(zvenh_unjpeg_error)
                if (!failed) {
                    failed = true;
                    failure = zvcode::kJpegBuffer;
                }
                continue;
            }
            // A codec failure leaves the shifted source (or what was decoded of
            // it) in the padded image; that still counts as one version.
#pragma omp critical(zvenh_unjpeg_sum)
            {
                for (int y = 0; y < h; ++y) {
                    const unsigned char* s = padded->row(y + dy + 4) + 3 * (dx + 4);
                    float* d = sum.row(y);
                    for (int x = 0; x < 3 * w; ++x)
                        d[x] += static_cast<float>(s[x]);
                }
                ++count;
            }
        }
        // padded's destructor may throw 103 for a damaged guard row.
        try {
            padded.reset();
        } catch (int code) {
#pragma omp critical(zvenh_unjpeg_error)
            if (!failed) {
                failed = true;
                failure = code;
            }
        }
    }
    if (failed)
        throw failure;

    // The sums are whole numbers (at most 64 x 255), so their order does not
    // matter and the result is the same for any thread count.
    const float scale = 1.0f / (static_cast<float>(count) * 255.5f);
    zvp::forEachRow(size, [&](int y) {
        const float* s = sum.row(y);
        for (int c = 0; c < 3; ++c) {
            float* d = planes[c]->roiRow(y);
            for (int x = 0; x < w; ++x)
                d[x] = s[3 * x + c] * scale;
        }
    });
    return count;
}
