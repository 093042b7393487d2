#pragma once
// Noise-normalising colour conversions.
//
// Sensor noise grows with intensity, while most denoisers assume one noise
// strength everywhere. A CNoiseNormalize holds, for one colour channel, a
// forward table that maps 15-bit intensities (0..32767) onto a scale on which
// the channel's noise has the same standard deviation at every intensity, and
// its inverse. setup() builds the pair from the noise measured at black,
// mid-grey and white (fractions of full scale).
//
// The conversions between interleaved host RGB and three 16-bit planes apply
// the tables on the way in and undo them on the way out:
//   zvRGBToYUV / zvYUVToRGB        one table pair per channel (R, G, B), planes Y, U, V
//   zvPSRGBToGDbDr / zvGDbDrToPSRGB one table pair for all channels, planes
//                                   G, B - G, R - G
// Host buffers hold R, G, B per pixel, 8-bit or 16-bit; 16-bit samples are
// unsigned 0..32768 and are clamped to 32767 before they index a table.
// 8-bit samples index the tables at value * 128 and come back shifted right
// by 7.
//
// Placement: a width x height host image meets the planes in a region of
// min(width, region width) x min(height, region height) pixels, centred in the
// first plane's region (see zvhostregion.h); all three planes share that
// region size. The forward conversions fill the rest of each plane's region by
// replicating the placed image's edge rows and columns. Rows run in parallel.
// Every conversion returns 1, except a forward conversion of a host image of
// no pixels (a width or height of 0 or less) into planes of some region: it
// has nothing to place or replicate, leaves the planes as they were and
// returns 0.
#include <vector>

#include "zvutils/zvimg.h"

class CNoiseNormalize {
public:
    static constexpr int kLevels = 32768;

    // Both tables start as the identity.
    CNoiseNormalize();

    // Builds both tables from the noise standard deviations at intensity 0,
    // 0.5 and 1 (negative values count as 0) and the clipping factor, and
    // returns noiseLevel, the noise deviation on the normalised scale. With all
    // three levels below 1e-6 the tables are the identity and noiseLevel is
    // noiseMid.
    float setup(float noiseLow, float noiseMid, float noiseHigh, float clipScale);

    // The channel's noise deviation at intensity x in (0, 1] after the
    // clipping correction near black and white, limited to [0.01, 0.1]: the
    // model the tables equalise.
    float modelNoise(float x) const;

    std::vector<short> forwardLut;  // kLevels entries, non-decreasing, 0..32767
    std::vector<short> inverseLut;  // kLevels entries, 0..32767
    float noiseLow = 0;
    float noiseMid = 0;
    float noiseHigh = 0;
    float clipScale = 0;
    float noiseLevel = 0;
};

// Host RGB (8-bit, or 16-bit read as unsigned) to Y, U, V planes through the
// forward tables of tables[0..2] (R, G, B). Y, U, V are truncated toward zero.
int zvRGBToYUV(const unsigned char* rgb, int rowBytes, int width, int height, GIMG<short>* const yuv[3],
               const CNoiseNormalize* const tables[3]);
int zvRGBToYUV(const short* rgb, int rowBytes, int width, int height, GIMG<short>* const yuv[3],
               const CNoiseNormalize* const tables[3]);

// Y, U, V planes back to host RGB through the inverse tables; the planes'
// margins are not read.
int zvYUVToRGB(GIMG<short>* const yuv[3], unsigned char* rgb, int rowBytes, int width, int height,
               const CNoiseNormalize* const tables[3]);
int zvYUVToRGB(GIMG<short>* const yuv[3], short* rgb, int rowBytes, int width, int height,
               const CNoiseNormalize* const tables[3]);

// Host RGB (unsigned char, or 16-bit when sixteenBit) to planes G', B' - G',
// R' - G' of the forward-mapped samples.
int zvPSRGBToGDbDr(bool sixteenBit, const void* rgb, int rowBytes, int width, int height,
                   GIMG<short>* const planes[3], const CNoiseNormalize* table);

// Planes G, B - G, R - G back to host RGB through the inverse table.
// Without a mask the buffer is only written. With one, the buffer is first
// read as the unprocessed image and the result is blended with it: with
// a = mask / 255 at the plane position of the pixel and z = colourKeep * a, the
// unprocessed green is kept by a and the unprocessed colour differences by z.
// The mask's region must cover the first plane's region.
int zvGDbDrToPSRGB(GIMG<short>* const planes[3], bool sixteenBit, void* rgb, int rowBytes, int width, int height,
                   float colourKeep, const CNoiseNormalize* table, const GIMG<unsigned char>* mask = nullptr);
