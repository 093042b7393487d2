/*
 * Builds 8x8 threshold tables from a few stored numbers instead of keeping them whole. anchorTable
 * spreads a stored first row over the table by radial frequency and takes the far end of that
 * profile from cornerValue, which interpolates between four measured corners. blendedTable mixes
 * two such tables for a level between anchors. Tables are computed afresh on each call and no
 * state is kept, so calls are independent of each other.
 */
#include "zvenhlib/dct3d_tables.h"

#include <algorithm>
#include <cmath>

namespace dct3d {
namespace {

// First rows, [layer][anchor][frequency].
constexpr float kRow0[kLayers][kAnchors][8] = {
    {{0.384095f, 0.51604f, 0.656079f, 0.817125f, 0.912466f, 0.982634f, 0.984856f, 0.982796f},
     {0.298216f, 0.414296f, 0.535672f, 0.639363f, 0.68248f, 0.671404f, 0.625045f, 0.584135f},
     {0.158894f, 0.242897f, 0.299591f, 0.289086f, 0.218306f, 0.138892f, 0.070795f, 0.029961f},
     {0.107559f, 0.159843f, 0.169373f, 0.124728f, 0.062977f, 0.027341f, 0.015949f, 0.007406f},
     {0.078303f, 0.105504f, 0.09068f, 0.049295f, 0.016789f, 0.009606f, 0.007752f, 0.004601f}},
    {{0.1404f, 0.196882f, 0.260013f, 0.309568f, 0.319728f, 0.297278f, 0.25631f, 0.218818f},
     {0.131421f, 0.186318f, 0.241842f, 0.289536f, 0.300299f, 0.263332f, 0.214744f, 0.17637f},
     {0.111583f, 0.161928f, 0.213011f, 0.240468f, 0.229388f, 0.174084f, 0.119205f, 0.076064f},
     {0.08782f, 0.132802f, 0.171197f, 0.175728f, 0.143737f, 0.098375f, 0.055667f, 0.025848f},
     {0.071988f, 0.109893f, 0.132754f, 0.124308f, 0.08973f, 0.04792f, 0.023062f, 0.008649f}},
    {{0.066051f, 0.092688f, 0.121613f, 0.145272f, 0.149854f, 0.130934f, 0.106335f, 0.084784f},
     {0.06377f, 0.091372f, 0.119766f, 0.141583f, 0.146143f, 0.127243f, 0.101819f, 0.081526f},
     {0.061778f, 0.088886f, 0.117118f, 0.136137f, 0.136693f, 0.114091f, 0.087246f, 0.064388f},
     {0.057197f, 0.083596f, 0.108982f, 0.125203f, 0.121425f, 0.097394f, 0.069934f, 0.046728f},
     {0.051252f, 0.075418f, 0.098636f, 0.112008f, 0.102134f, 0.078491f, 0.051982f, 0.031471f}},
    {{0.118704f, 0.112589f, 0.105179f, 0.091579f, 0.079647f, 0.06428f, 0.051014f, 0.040547f},
     {0.118254f, 0.111276f, 0.104825f, 0.092036f, 0.079489f, 0.064036f, 0.049726f, 0.039294f},
     {0.115249f, 0.110519f, 0.103438f, 0.091475f, 0.077876f, 0.062477f, 0.048734f, 0.037711f},
     {0.117318f, 0.109739f, 0.1026f, 0.089742f, 0.074446f, 0.06086f, 0.046367f, 0.035329f},
     {0.113833f, 0.106215f, 0.099651f, 0.087098f, 0.072147f, 0.056337f, 0.042912f, 0.031833f}},
};

// Measured far-corner values (7, 7): layer 0 and layer 3 at anchors 0 and 2.
constexpr float kCorner0[2] = {0.997697f, 0.000039f};
constexpr float kCorner3[2] = {0.01365f, 0.008286f};

// Corner / last first-row value, as measured.
double cornerRatio(int layerEnd, int anchorEnd)
{
    // Any nonzero argument selects the far end: layer 3, or anchor index 4, which is level 2.
    const float* row = kRow0[layerEnd == 0 ? 0 : 3][anchorEnd == 0 ? 0 : 4];
    const float corner = (layerEnd == 0 ? kCorner0 : kCorner3)[anchorEnd == 0 ? 0 : 1];
    return static_cast<double>(corner) / row[7];
}

double cornerValue(int layer, int anchor)
{
    const double a = anchor / 4.0;  // 0..1 along the anchor levels
    const double l = layer / 3.0;   // 0..1 along the layers
    auto along = [&](int layerEnd) {
        return std::pow(cornerRatio(layerEnd, 0), 1.0 - a) * std::pow(cornerRatio(layerEnd, 4), a);
    };
    // Blending powers needs positive ratios, which the stored values give. At the four measured
    // ends one ratio has weight 1 and the measured corner comes back. Layer 0, anchor 2 takes the
    // root of 1.0152 x 0.00848, about 0.0928, times 0.029961, giving about 0.0028.
    const double ratio = std::pow(along(0), 1.0 - l) * std::pow(along(3), l);
    return kRow0[layer][anchor][7] * ratio;
}

}  // namespace

void anchorTable(int layer, int anchor, float* out)
{
    const float* row = kRow0[layer][anchor];
    const double rhoMax = 7.0 * std::sqrt(2.0);
    const double corner = cornerValue(layer, anchor);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            const double rho = std::sqrt(double(r * r + c * c));
            double v;
            if (rho <= 7.0) {
                // Entry (1, 1) has rho = 1.414 and mixes row[1] and row[2] with weights 0.586 and
                // 0.414; entry (3, 4) has rho = 5 and takes row[5] as it is. At rho = 7, in (0, 7)
                // and (7, 0), the check on i avoids reading row[8].
                const int i = static_cast<int>(rho);
                const double f = rho - i;
                v = i >= 7 ? row[7] : row[i] * (1.0 - f) + row[i + 1] * f;
            } else {
                // Runs from 0 at rho = 7 to 1 at entry (7, 7); entry (5, 5), with rho = 7.071,
                // gets about 0.025.
                const double f = (rho - 7.0) / (rhoMax - 7.0);
                v = row[7] * (1.0 - f) + corner * f;
            }
            out[8 * r + c] = static_cast<float>(v);
        }
}

void blendedTable(int layer, float level, float* out)
{
    if (!(level > 0.0f)) {  // also NaN, which has no interval to blend in
        anchorTable(layer, 0, out);
        return;
    }
    // Returning here also keeps huge or infinite levels away from the conversion to int below.
    if (level > 2.0f) {
        anchorTable(layer, kAnchors - 1, out);
        return;
    }
    // Interval (lower, lower + 0.5] holding the level.
    const int upper = std::min(kAnchors - 1, static_cast<int>(std::ceil(level * 2.0f)));
    const int lower = upper - 1;
    // Level 0.8 gives upper = 2, lower = 1 and w = 0.6. Level 0.5 gives upper = 1 and w = 1, which
    // is anchor 1's table itself, so the blend is continuous across anchors.
    const float w = 2.0f * (level - 0.5f * lower);
    float a[64], b[64];
    anchorTable(layer, lower, a);
    anchorTable(layer, upper, b);
    for (int i = 0; i < 64; ++i)
        out[i] = a[i] * (1.0f - w) + b[i] * w;
}

}  // namespace dct3d
