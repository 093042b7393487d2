#pragma once
// Baseline JPEG encoding and decoding in memory (libjpeg API).
//
// Pixels are 8-bit, one channel (grey) or three interleaved channels in R, G, B
// order, addressed by their first sample and a row step in bytes. The codec's
// errors never end the process: every call returns a status instead.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zvp {

// What the JPEG stores for a three-channel image.
enum class JpegColor {
    YCbCr,  // the usual luma / chroma transform
    RGB,    // the three channels as they are
};

// Sampling of the second and third components against the first (for RGB
// storage the first component, R, keeps full resolution and G and B are
// reduced the same way). Grey images ignore it.
enum class JpegSampling {
    S444,  // none
    S422,  // half horizontally
    S420,  // half in both directions
};

struct JpegSettings {
    int quality = 75;  // 1..100 (clamped)
    JpegColor color = JpegColor::YCbCr;
    JpegSampling sampling = JpegSampling::S420;
};

enum class JpegStatus {
    Ok,
    Failed,    // the codec reported an error (bad data, bad arguments)
    NoMemory,  // the output buffer could not be grown
};

// A byte buffer the encoder fills and grows as it needs. Reusing one for many
// encodings avoids reallocating; reserve() sets a starting capacity.
class JpegBuffer {
public:
    JpegBuffer() = default;
    ~JpegBuffer();
    JpegBuffer(const JpegBuffer&) = delete;
    JpegBuffer& operator=(const JpegBuffer&) = delete;

    // Makes room for at least `bytes`; false when that memory cannot be had
    // (the buffer is then unchanged).
    bool reserve(std::size_t bytes);

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }          // bytes of the last encoding
    std::size_t capacity() const { return capacity_; }

    // Raw access for the codec glue.
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// Encodes width x height pixels of `channels` (1 or 3) samples into `out`,
// replacing its contents. A failure leaves out.size() at 0.
JpegStatus encodeJpeg(const std::uint8_t* pixels, int step, int width, int height, int channels,
                      const JpegSettings& settings, JpegBuffer& out, std::string* error = nullptr);

// Size and component count stored in a JPEG stream.
JpegStatus readJpegHeader(const std::uint8_t* data, std::size_t size, int* width, int* height, int* components,
                          std::string* error = nullptr);

// Decodes a JPEG stream into width x height pixels of `channels` (1 or 3;
// colour streams are converted to RGB or grey as asked). The stream must hold
// exactly that size, or Failed is returned with nothing written. On a failure
// part-way through decoding, rows already decoded stay written.
JpegStatus decodeJpeg(const std::uint8_t* data, std::size_t size, std::uint8_t* pixels, int step, int width,
                      int height, int channels, std::string* error = nullptr);

// Encodes the pixels and decodes the stream back into them: one JPEG round
// trip in place, through `buffer`. On a failure the pixels hold whatever the
// decoder wrote (the source itself when encoding failed).
JpegStatus roundTripJpeg(std::uint8_t* pixels, int step, int width, int height, int channels,
                         const JpegSettings& settings, JpegBuffer& buffer, std::string* error = nullptr);

}  // namespace zvp
