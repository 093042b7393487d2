/*
 * Dumps image regions to text files and reads them back, for debugging. The writers share one row
 * loop and differ in the function that prints a value; the checking readers share one routine and
 * differ in the function that converts a parsed value. Readers collect everything in a scratch
 * buffer and touch the image after the last value has parsed. File handles close themselves on
 * early returns, while a completed write is closed explicitly so that its result can be checked.
 */
#include "zvutils/zvdebugtxt.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr const char* kDebugLogPath = "C:/temp/dbg.log";

// Runs when a File goes out of scope still holding a handle; unique_ptr skips it for null, so a
// failed open never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Mode "w" empties an existing file at once, so an earlier dump is lost even if the new one fails
// later.
File openForWrite(const char* path)
{
    File f(std::fopen(path, "w"));
    if (!f)
        std::printf("Cannot open file for write: %s\n", path);
    return f;
}

File openForRead(const char* path)
{
    File f(std::fopen(path, "r"));
    if (!f)
        std::printf("Cannot open file for read: %s\n", path);
    return f;
}

// A write error (full disk, closed pipe) is a failure, not a success.
int finishWrite(File f)
{
    // The error flag has to be read before fclose ends the stream. The close result counts too,
    // since buffered text may reach the disk only then; release() keeps the deleter from closing a
    // second time.
    const bool ok = !std::ferror(f.get());
    return (std::fclose(f.release()) == 0 && ok) ? 1 : 0;
}

template <class T>
const T* rowOf(const T* base, int step, int y)
{
    // The step counts bytes, not elements, hence the char pointer. The product is formed in
    // ptrdiff_t because y * step can pass the int range: row 600000 at step 4096 starts about 2.4
    // GB in.
    return reinterpret_cast<const T*>(reinterpret_cast<const char*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}
template <class T>
T* rowOf(T* base, int step, int y)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(base) + static_cast<std::ptrdiff_t>(y) * step);
}

float clampMagnitude1000(float v) { return std::clamp(v, -1000.0f, 1000.0f); }

// Writes the header and width x height pixels of `channels` elements.
template <class T, class Emit>
int writeRows(const char* path, const T* pixels, int step, int width, int height, int channels, Emit emit)
{
    File f = openForWrite(path);
    if (!f)
        return 0;
    std::fprintf(f.get(), "%d %d %d\n", width, height, channels);
    // In 64 bits: long is 32 bits on some platforms, and a row of three
    // channels past INT_MAX / 3 pixels holds more values than it counts.
    const std::int64_t perRow = static_cast<std::int64_t>(width) * channels;
    for (int y = 0; y < height; ++y) {
        const T* row = rowOf(pixels, step, y);
        for (std::int64_t i = 0; i < perRow; ++i)
            emit(f.get(), row[i]);
        std::fputc('\n', f.get());
    }
    return finishWrite(std::move(f));
}

// "%e" keeps six decimals, so a float read back may differ in its last bits: 1/3 is stored as
// 3.333333e-01.
void emitFloat(std::FILE* f, float v) { std::fprintf(f, "%e ", v); }
void emitFloatClamped(std::FILE* f, float v) { std::fprintf(f, "%e ", clampMagnitude1000(v)); }
template <class T>
void emitInt(std::FILE* f, T v) { std::fprintf(f, "%d ", static_cast<int>(v)); }

struct Header {
    int width = 0, height = 0, channels = 0;
};

// Accepts zero sizes but not negative ones. The channel count is parsed but not judged here; that
// is left to the caller.
bool readHeader(std::FILE* f, const char* path, Header& h)
{
    if (std::fscanf(f, "%d %d %d\n", &h.width, &h.height, &h.channels) == 3 && h.width >= 0 && h.height >= 0)
        return true;
    std::printf("Error: bad header in %s\n", path);
    return false;
}

bool readValue(std::FILE* f, float& v) { return std::fscanf(f, "%e", &v) == 1; }
bool readValue(std::FILE* f, int& v) { return std::fscanf(f, "%d", &v) == 1; }

// Parses as float, which also accepts the integers of an integer dump. A count of zero or less
// reads nothing and succeeds.
bool skipValues(std::FILE* f, std::int64_t n)
{
    float ignored;
    for (std::int64_t i = 0; i < n; ++i)
        if (!readValue(f, ignored))
            return false;
    return true;
}

// Returns 0 so that a reader can report and fail in one statement.
int shortFile(const char* path)
{
    std::printf("Error: file ends early or holds a value that is not a number: %s\n", path);
    return 0;
}

// Reads a region's values (parsed as V, stored through `store`) into a
// scratch copy first, so a failed read leaves the image untouched. Whole-pixel
// readers want exactly `wantChannels` channels in the file; channel selection
// (selectChannel) reads channel `channelIndex` (1-based, 0 = first) of each
// pixel and skips the file's other channels.
template <class V, class T, int C, class Store>
int readRegion(const char* path, IMG<T, C>* img, int wantChannels, const char* mismatchName, int channelIndex,
               bool selectChannel, Store store)
{
    File f = openForRead(path);
    if (!f)
        return 0;
    Header h;
    if (!readHeader(f.get(), path, h))
        return 0;
    const bool sizeOk = h.width == img->roiWidth && h.height == img->roiHeight;
    // Channel 0 counts as channel 1, so a selecting read needs at least one channel in the file.
    const bool channelsOk = selectChannel ? h.channels >= std::max(channelIndex, 1) : h.channels == wantChannels;
    if (!sizeOk || !channelsOk) {
        std::printf("Error: %s: image size not match %s %d %d %d\n", mismatchName, path, h.width, h.height,
                    h.channels);
        return 0;
    }
    const int w = img->roiWidth, hgt = img->roiHeight;
    std::vector<T> scratch(static_cast<std::size_t>(w) * hgt * C);
    if (selectChannel) {
        // Moves to the wanted channel of the first pixel. With 3 channels and channel 2, two
        // pixels read as skip 1, take, skip 2, take, skip 1: all 6 values are consumed.
        if (channelIndex > 1 && !skipValues(f.get(), channelIndex - 1))
            return shortFile(path);
        // Between pixels skip the other c - 1 channels; after the last pixel
        // only the channels that follow k, so a complete file reads exactly.
        const int first = std::max(channelIndex, 1);
        for (std::size_t i = 0; i < scratch.size(); ++i) {
            V v;
            const std::int64_t skip = i + 1 < scratch.size() ? h.channels - 1 : h.channels - first;
            if (!readValue(f.get(), v) || !skipValues(f.get(), skip))
                return shortFile(path);
            scratch[i] = store(v);
        }
    } else {
        for (auto& e : scratch) {
            V v;
            if (!readValue(f.get(), v))
                return shortFile(path);
            e = store(v);
        }
    }
    // Copied row by row, since the scratch is packed while image rows lie step bytes apart.
    for (int y = 0; y < hgt; ++y)
        std::copy_n(scratch.data() + static_cast<std::size_t>(y) * w * C, static_cast<std::size_t>(w) * C,
                    rowOf(img->roi, img->step, y));
    return 1;
}

float keepFloat(float v) { return v; }
// Wraps rather than clamps: 300 becomes 44 and -1 becomes 255.
unsigned char lowByte(int v) { return static_cast<unsigned char>(v & 0xFF); }
short clamp16s(int v) { return static_cast<short>(std::clamp(v, -32768, 32767)); }
// NaN is caught first because it would pass through std::clamp, and converting it to short is
// undefined. 0.5 gives 16383 and -1 gives -32767, so -32768 is not produced.
short unitTo16s(float v)
{
    if (std::isnan(v))
        return 0;
    return static_cast<short>(std::clamp(v, -1.0f, 1.0f) * 32767.0f);
}

} // namespace

int writeTxt_32f(const char* path, GIMG<float>* img)
{
    return writeRows(path, img->roi, img->step, img->roiWidth, img->roiHeight, 1, emitFloat);
}

// The clamp makes this dump lossy: 1500 is written as 1.000000e+03 and reads back as 1000.
int writeTxt_32f_C3(const char* path, IMG3<float>* img)
{
    return writeRows(path, img->roi, img->step, img->roiWidth, img->roiHeight, 3, emitFloatClamped);
}

int writeTxt_8u(const char* path, GIMG<unsigned char>* img)
{
    return writeRows(path, img->roi, img->step, img->roiWidth, img->roiHeight, 1, emitInt<unsigned char>);
}

int writeTxt_8u_C3(const char* path, IMG3<unsigned char>* img)
{
    return writeRows(path, img->roi, img->step, img->roiWidth, img->roiHeight, 3, emitInt<unsigned char>);
}

int writeTxt_16s(const char* path, GIMG<short>* img)
{
    return writeRows(path, img->roi, img->step, img->roiWidth, img->roiHeight, 1, emitInt<short>);
}

// The step is in bytes, as for the images, not in floats.
int writeTxtRaw_32f(const char* path, float* pixels, int step, int width, int height)
{
    return writeRows(path, pixels, step, width, height, 1, emitFloat);
}

int writeTxtRaw_16s(const char* path, short* pixels, int step, int width, int height)
{
    return writeRows(path, pixels, step, width, height, 1, emitInt<short>);
}

// Needs n of at least 1, since plane 0 gives the size. Looping over planes inside each pixel
// yields the interleaved layout, so a dump of three planes can be read with readTxt_32f_C3.
int writeTxtPlanes_32f(const char* path, GIMG<float>** planes, int n)
{
    File f = openForWrite(path);
    if (!f)
        return 0;
    const int w = planes[0]->roiWidth, h = planes[0]->roiHeight;
    std::fprintf(f.get(), "%d %d %d\n", w, h, n);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            for (int p = 0; p < n; ++p)
                emitFloatClamped(f.get(), rowOf(planes[p]->roi, planes[p]->step, y)[x]);
        std::fputc('\n', f.get());
    }
    return finishWrite(std::move(f));
}

int readTxt_32f_C3(const char* path, IMG3<float>* img)
{
    return readRegion<float>(path, img, 3, "readTxt_32f", 0, false, keepFloat);
}

int readTxt_8u_C3(const char* path, IMG3<unsigned char>* img)
{
    return readRegion<int>(path, img, 3, "readTxt_32f", 0, false, lowByte);
}

int readTxt_8u_C1(const char* path, GIMG<unsigned char>* img)
{
    return readRegion<int>(path, img, 1, "readTxt_32f", 0, false, lowByte);
}

int readTxt_16s(const char* path, GIMG<short>* img)
{
    return readRegion<int>(path, img, 1, "readTxt_32f", 0, false, clamp16s);
}

int readTxtChannel_32f(const char* path, GIMG<float>* img, int channel)
{
    return readRegion<float>(path, img, 1, "readTxt_32f", channel, true, keepFloat);
}

// The success message is printed after the image has been filled; failures have already printed
// their own.
int readTxt_32f16s(const char* path, GIMG<short>* img, int channel)
{
    const int ok = readRegion<float>(path, img, 1, "readTxt32f", channel, true, unitTo16s);
    if (ok)
        std::printf("Read float file to Ipp16s successful\n");
    return ok;
}

// Takes one value per pixel whatever channel count the header gives, so it suits single-channel
// files.
int readTxtFit_32f(const char* path, GIMG<float>* img)
{
    File f = openForRead(path);
    if (!f)
        return 0;
    Header h;
    if (!readHeader(f.get(), path, h))
        return 0;
    // The overlap is measured against the region, so a shifted region is
    // never written past the buffer's end.
    const int w = img->roiWidth, hgt = img->roiHeight;
    const int rows = std::min(hgt, h.height), cols = std::min(w, h.width);
    // Starts at zero, so pixels outside the overlap end up 0 in the image.
    std::vector<float> scratch(static_cast<std::size_t>(std::max(w, 0)) * std::max(hgt, 0), 0.0f);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < cols; ++x)
            if (!readValue(f.get(), scratch[static_cast<std::size_t>(y) * w + x]))
                return shortFile(path);
        // Drops the rest of a wider file row so the next row starts at its first value: with 100
        // columns in the file and 80 in the region, 20 are skipped.
        if (!skipValues(f.get(), static_cast<std::int64_t>(h.width) - cols))
            return shortFile(path);
    }
    for (int y = 0; y < hgt; ++y)
        std::copy_n(scratch.data() + static_cast<std::size_t>(y) * w, w, rowOf(img->roi, img->step, y));
    return 1;
}

// Opens and closes the file on each call, so a line does not wait in a buffer for later ones.
// Append mode creates a missing file but not a missing folder.
int appendDebugLog(const char* text)
{
    std::FILE* f = std::fopen(kDebugLogPath, "a+");
    if (!f)
        return 0;
    std::fprintf(f, "%s\n", text);
    std::fclose(f);
    return 1;
}
