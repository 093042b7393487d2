/*
 * Dumps planes and images as readable numbers and loads them again. The readers follow one path:
 * open, parse the header, fit the record to it, then fill it through readValues. The writers print
 * the size and then the rows. The File handle closes the stream on every return path, so no
 * function calls fclose itself.
 */
#include "kplib/src/debug_text.h"

#include <cstdint>
#include <cstdio>
#include <memory>

namespace kp {
namespace {

// unique_ptr calls its deleter for non-null pointers only, so a failed fopen never reaches fclose.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

File openForRead(const char* path)
{
    File f(std::fopen(path, "r"));
    if (!f)
        std::printf("Cannot open file for read: %s\n", path);
    return f;
}

File openForWrite(const char* path)
{
    File f(std::fopen(path, "w"));
    if (!f)
        std::printf("Cannot open file for write: %s\n", path);
    return f;
}

bool readHeader(std::FILE* f, const char* path, int& width, int& height)
{
    // Zero sizes are accepted and lead to an empty record; only negative ones are refused.
    if (std::fscanf(f, "%d %d", &width, &height) != 2 || width < 0 || height < 0) {
        std::printf("Bad image header in file: %s\n", path);
        return false;
    }
    return true;
}

// Reads rows of `perRow` values with fmt into row(y)[i]; missing values are 0.
// perRow is 64-bit: three values a pixel of a header width past INT_MAX / 3
// (a file of no rows may announce one) are no int.
template <class T, class V, class RowFn>
void readValues(std::FILE* f, const char* fmt, int height, std::int64_t perRow, RowFn row)
{
    if (perRow <= 0)
        return;  // no values: not even a walk over INT_MAX empty rows
    // A token that does not parse stays unread in the stream, so further attempts would fail on it
    // as well. After the first failure everything left is set to zero: "7 8 x 9" read as four
    // values gives 7, 8, 0, 0.
    bool exhausted = false;
    for (int y = 0; y < height; ++y) {
        T* r = row(y);
        for (std::int64_t i = 0; i < perRow; ++i) {
            // V is the type fmt expects and T the stored one. Bytes are scanned as int, because
            // "%d" writes a whole int and would overrun a byte.
            V v{};
            if (!exhausted && std::fscanf(f, fmt, &v) != 1)
                exhausted = true;
            r[i] = exhausted ? T{} : static_cast<T>(v);
        }
    }
}

template <class Rec>
void resizeFor(Rec& rec, const char* name, const char* path, int width, int height)
{
    // A record that already fits keeps its storage. The readers call this after the header has
    // been accepted, so a bad header leaves the record alone.
    if (rec.width == width && rec.height == height)
        return;
    std::printf("Warning: %s: image size not match %s %d %d\n", name, path, width, height);
    rec.alloc(width, height);
}

}  // namespace

int readTxt_32f(const char* path, Plane<float>& plane)
{
    File f = openForRead(path);
    int w = 0, h = 0;
    if (!f || !readHeader(f.get(), path, w, h))
        return 0;
    resizeFor(plane, "readTxt_32f", path, w, h);
    // For fscanf "%e" accepts any usual float notation, so hand-edited values such as 2 or 1.5
    // load too.
    readValues<float, float>(f.get(), "%e", h, w, [&](int y) { return plane.row(y); });
    return 1;
}

int readTxt_8u(const char* path, Plane<std::uint8_t>& plane)
{
    File f = openForRead(path);
    int w = 0, h = 0;
    if (!f || !readHeader(f.get(), path, w, h))
        return 0;
    resizeFor(plane, "readTxt_8u", path, w, h);
    readValues<std::uint8_t, int>(f.get(), "%d", h, w, [&](int y) { return plane.row(y); });
    return 1;
}

int readTxt_8u(const char* path, ImageC3<std::uint8_t>& image)
{
    File f = openForRead(path);
    int w = 0, h = 0;
    if (!f || !readHeader(f.get(), path, w, h))
        return 0;
    resizeFor(image, "readTxt_8u", path, w, h);
    readValues<std::uint8_t, int>(f.get(), "%d", h, 3 * std::int64_t{w}, [&](int y) { return image.row(y); });
    return 1;
}

// "%e" keeps seven significant digits, so a round trip is not exact: 12345678 is written as
// 1.234568e+07 and comes back as 12345680.
int writeTxt_32f(const char* path, const Plane<float>& plane)
{
    File f = openForWrite(path);
    if (!f)
        return 0;
    std::fprintf(f.get(), "%d %d\n", plane.width, plane.height);
    for (int y = 0; y < plane.height; ++y) {
        const float* r = plane.row(y);
        for (int x = 0; x < plane.width; ++x)
            std::fprintf(f.get(), "%e ", static_cast<double>(r[x]));
        std::fputs("\n", f.get());
    }
    return 1;
}

// The header gives the width in complex values while each line holds twice as many numbers.
// readTxt_32f would therefore take just the first half of the numbers in such a file.
int writeTxt_32fc(const char* path, const Plane<Complex32f>& plane)
{
    File f = openForWrite(path);
    if (!f)
        return 0;
    std::fprintf(f.get(), "%d %d\n", plane.width, plane.height);
    for (int y = 0; y < plane.height; ++y) {
        const Complex32f* r = plane.row(y);
        for (int x = 0; x < plane.width; ++x)
            std::fprintf(f.get(), "%e %e ", static_cast<double>(r[x].re), static_cast<double>(r[x].im));
        std::fputs("\n", f.get());
    }
    return 1;
}

int writeTxt_8u(const char* path, const Plane<std::uint8_t>& plane)
{
    File f = openForWrite(path);
    if (!f)
        return 0;
    std::fprintf(f.get(), "%d %d\n", plane.width, plane.height);
    for (int y = 0; y < plane.height; ++y) {
        const std::uint8_t* r = plane.row(y);
        for (int x = 0; x < plane.width; ++x)
            std::fprintf(f.get(), "%d ", r[x]);
        std::fputs("\n", f.get());
    }
    return 1;
}

// The header counts pixels, not samples, and does not record the channel count, so the file has to
// be read back with the ImageC3 overload.
int writeTxt_8u(const char* path, const ImageC3<std::uint8_t>& image)
{
    File f = openForWrite(path);
    if (!f)
        return 0;
    std::fprintf(f.get(), "%d %d\n", image.width, image.height);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* r = image.row(y);
        for (int x = 0; x < 3 * image.width; ++x)
            std::fprintf(f.get(), "%d ", r[x]);
        std::fputs("\n", f.get());
    }
    return 1;
}

// Without a header, the readers here would take the first two values as a size. A count of 0 or
// less writes just the line end.
int writeTxtValues_8u(const char* path, const std::uint8_t* bytes, int count)
{
    File f = openForWrite(path);
    if (!f)
        return 0;
    for (int i = 0; i < count; ++i)
        std::fprintf(f.get(), "%d ", bytes[i]);
    std::fputs("\n", f.get());
    return 1;
}

}  // namespace kp
