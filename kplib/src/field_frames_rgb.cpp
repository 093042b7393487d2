/*
 * Runs nine-field deinterlacing kernels on packed RGB frames. Both entry points wrap their kernel
 * in a lambda and pass it to one template, which copies the fields into separate planes, seeds the
 * two outputs, calls the kernel and interleaves the results into the centre frame. The fields are
 * copied out before the first write, so the centre frame can be both source and destination.
 */
#include "kplib/src/field_frames_rgb.h"

#include "kplib/src/block_ops.h"
#include "kplib/src/field_model.h"
#include "kplib/src/plane_utils.h"
#include "kplib/src/sr_di_v3.h"
#include "kplib/src/sr_difuse9_ycbcr.h"

namespace kp {

using U8 = std::uint8_t;
using Set8 = PlaneSet3<U8>;

namespace {

// Field rows k = 0 .. h2 - 1 at frame rows o + 2k, converted to YCbCr; a row
// below the frame repeats the last one inside it.
void extractField(const U8* frame, int width, int height, int o, Set8& field)
{
    for (int k = 0; k < field.height; ++k) {
        // With height 6 and o = 2 there are three field rows: k = 0 and 1 read rows 2 and 4, and k
        // = 2 would read row 6, so it takes 2 + 2 * (3 / 2) = 4 again.
        const int r = o + 2 * k < height ? o + 2 * k : o + 2 * ((height - 1 - o) / 2);
        const U8* s = frame + std::ptrdiff_t(r) * width * 3;
        U8* y = field.row(0, k);
        U8* cb = field.row(1, k);
        U8* cr = field.row(2, k);
        for (int x = 0; x < width; ++x)
            fieldcolour::toYCbCr(s[3 * x], s[3 * x + 1], s[3 * x + 2], y[x], cb[x], cr[x]);
    }
}

void writeRows(const Set8& rows, U8* frame, int width, int height, int firstRow, bool convert)
{
    // The second condition drops rows that extractField had to repeat: with height 6 and firstRow
    // 2, k = 2 would land on row 6, past the frame.
    for (int k = 0; k < rows.height && firstRow + 2 * k < height; ++k) {
        U8* d = frame + std::ptrdiff_t(firstRow + 2 * k) * width * 3;
        const U8* y = rows.row(0, k);
        const U8* cb = rows.row(1, k);
        const U8* cr = rows.row(2, k);
        for (int x = 0; x < width; ++x) {
            if (convert) {
                fieldcolour::toRGB(y[x], cb[x], cr[x], d[3 * x], d[3 * x + 1], d[3 * x + 2]);
            } else {
                // Y, Cb and Cr take the places of R, G and B unchanged.
                d[3 * x] = y[x];
                d[3 * x + 1] = cb[x];
                d[3 * x + 2] = cr[x];
            }
        }
    }
}

// Cuts the nine fields, runs `kernel` (fields t, t-1 .. t-4, t+1 .. t+4, E, L)
// and writes E and L back into frame 2.
template <class Kernel>
int deinterlaceFrame(U8* const* frames, int width, int height, int currentIsEven, int topFieldFirst, bool convert,
                     Kernel kernel)
{
    if (!frames)
        return 0;
    for (int i = 0; i < 5; ++i)
        if (!frames[i])
            return 0;
    const int h2 = height / 2;
    // The current field has time index 4 or 5, so four steps either way span 0 .. 8 or 1 .. 9;
    // both reach into all five frames, hence the null checks above.
    const FieldWindow win = fieldWindow(currentIsEven != 0, topFieldFirst != 0);
    Set8 fields[9], E, L;
    for (int i = 0; i < 9; ++i) {
        fields[i].alloc(width, h2);
        extractField(frames[win.field[i].frame], width, height, win.field[i].offset, fields[i]);
    }
    copyPlaneSet3_8u(fields[0], E);
    copyPlaneSet3_8u(fields[0], L);
    kernel(fields, E, L);
    const int o = currentIsEven ? 0 : 1;
    // E and L interleave: for an odd current field E fills rows 1, 3, 5 and L rows 2, 4, 6.
    writeRows(E, frames[2], width, height, o, convert);
    writeRows(L, frames[2], width, height, o + 1, convert);
    return 1;
}

}  // namespace

int deinterlaceFrameRGB_Fuse9(U8* const* frames, int width, int height, int currentIsEven, int topFieldFirst,
                              int slots, const float smoothing[2], int diagnostic, float sigma, float gain,
                              float chromaWeight, float balance)
{
    return deinterlaceFrame(frames, width, height, currentIsEven, topFieldFirst, diagnostic == 0,
                            [&](const Set8* f, Set8& E, Set8& L) {
                                sr_DIFuse9FieldYCbCr(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], E, L, slots,
                                                     sigma, gain, chromaWeight, balance, smoothing, diagnostic != 0);
                            });
}

int deinterlaceFrameRGB_DI9(U8* const* frames, int width, int height, int currentIsEven, int topFieldFirst, int mode,
                            int slots, float lineSigma, float fieldSigma)
{
    return deinterlaceFrame(frames, width, height, currentIsEven, topFieldFirst, mode == 0,
                            [&](const Set8* f, Set8& E, Set8& L) {
                                // The kernel takes the field sigma before the line sigma, the
                                // reverse of this function's parameters; both are floats, so a
                                // swap would compile unnoticed.
                                sr_DI9YFieldYCbCr(f[0], f[1], f[2], f[3], f[4], f[5], fieldSigma, lineSigma, 1.0f, 0.05f,
                                                  f[6], f[7], f[8], E, L, mode == 1, slots);
                            });
}

}  // namespace kp
