#include "zvenhlib/cblf3cnjoint.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/zvp_lut.h"
#include "platform/zvp_round.h"

namespace {

// Samples of exp(-a^2) at the unscaled levels a.
constexpr float kLevels[12] = {0.0f, 0.15f, 0.25f, 0.5f, 1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.25f, 3.0f, 5.0f};
constexpr float kValues[13] = {1.0f,      0.97775f,    0.93941f,   0.7788f,     0.36788f,   0.20961f, 0.1054f,
                               0.046771f, 0.018316f, 0.0063297f, 0.00012341f, 1.3888e-11f, 1e-20f};

struct Offset {
    int dx, dy;
    float spatial;  // w(0) w(1) w(2)
};

}  // namespace

void CBLF3CnJoint::rangeTable(float scale, float levels[13], float values[13])
{
    for (int i = 0; i < 12; ++i)
        levels[i] = scale * kLevels[i];
    levels[12] = 1e20f;
    std::copy(kValues, kValues + 13, values);
}

int CBLF3CnJoint::windowRadius(const float sigmas[3]) const
{
    int r = 0;
    for (int c = 0; c < 3; ++c) {
        // Saturated: a sigma past the int range takes the largest radius, a
        // NaN one the smallest.
        int rc = zvp::truncSaturate<int>(static_cast<double>(sigmas[c]) * 1.25 + 0.49);
        rc = std::clamp(rc, 1, std::max(1, maxRadius));
        r = std::max(r, rc);
    }
    return r;
}

int CBLF3CnJoint::Proc(IMG<float, 1>* planes[3], const IMG<float, 1>* guides[3], const float* rangeScale,
                       const float sigmas[3])
{
    const int R = windowRadius(sigmas);
    const int W = planes[0]->width, H = planes[0]->height;
    // In 64 bits: maxRadius may be any int. A frame wider than the plane is
    // refused, which bounds the window by the plane's size.
    const std::int64_t innerW = std::int64_t{W} - 2 * std::int64_t{R}, innerH = std::int64_t{H} - 2 * std::int64_t{R};
    if (innerW < 2 || innerH < 2)
        return 0;
    const int iw = static_cast<int>(innerW), ih = static_cast<int>(innerH);
    float levels[13], values[13];
    rangeTable(*rangeScale, levels, values);

    std::vector<Offset> offsets;
    for (int j = -R; j <= R; ++j)
        for (int i = -R; i <= R; ++i) {
            if (i == 0 && j == 0)
                continue;
            // The squared distance in 64 bits: a window past a radius of
            // 32767 (planes of more than 65536 pixels each way) leaves int.
            const float d2 = static_cast<float>(std::int64_t{i} * i + std::int64_t{j} * j);
            float w[3];
            for (int c = 0; c < 3; ++c)
                w[c] = std::exp(-d2 / (sigmas[c] * sigmas[c]));
            if (w[0] > 0.01f && w[1] > 0.01f && w[2] > 0.01f)
                offsets.push_back({i, j, w[0] * w[1] * w[2]});
        }

    // Sums of the inner region; the planes are written only once every row
    // has been read, since the guides may be the planes themselves.
    GIMG<float> acc0(iw, ih), acc1(iw, ih), acc2(iw, ih), sum(iw, ih);
    GIMG<float>* acc[3] = {&acc0, &acc1, &acc2};
    const float eps = epsilon;
#pragma omp parallel for schedule(dynamic, 4)
    for (int y = 0; y < ih; ++y) {
        const int py = y + R;
        float* a[3] = {acc0.row(y), acc1.row(y), acc2.row(y)};
        float* s = sum.row(y);
        for (int c = 0; c < 3; ++c) {
            const float* p = planes[c]->roiRow(py) + R;
            for (int x = 0; x < iw; ++x)
                a[c][x] = p[x] * eps;
        }
        for (int x = 0; x < iw; ++x)
            s[x] = eps;
        for (const Offset& o : offsets) {
            const float* gc[3];
            const float* gn[3];
            const float* pn[3];
            for (int c = 0; c < 3; ++c) {
                gc[c] = guides[c]->roiRow(py) + R;
                gn[c] = guides[c]->roiRow(py + o.dy) + R + o.dx;
                pn[c] = planes[c]->roiRow(py + o.dy) + R + o.dx;
            }
            for (int x = 0; x < iw; ++x) {
                float j0 = zvp::lutLinearValue(std::fabs(gn[0][x] - gc[0][x]), levels, values, 13);
                const float j1 = zvp::lutLinearValue(std::fabs(gn[1][x] - gc[1][x]), levels, values, 13);
                const float j2 = zvp::lutLinearValue(std::fabs(gn[2][x] - gc[2][x]), levels, values, 13);
                j0 = j0 * j1;
                j0 = j0 * j2;
                j0 = j0 * o.spatial;
                s[x] = s[x] + j0;
                a[0][x] = a[0][x] + j0 * pn[0][x];
                a[1][x] = a[1][x] + j0 * pn[1][x];
                a[2][x] = a[2][x] + j0 * pn[2][x];
            }
        }
    }
#pragma omp parallel for schedule(static)
    for (int y = 0; y < ih; ++y) {
        const float* s = sum.row(y);
        for (int c = 0; c < 3; ++c) {
            const float* a = acc[c]->row(y);
            float* p = planes[c]->roiRow(y + R) + R;
            for (int x = 0; x < iw; ++x) {
                const float r = 1.0f / s[x];
                p[x] = a[x] * r;
            }
        }
    }
    return 1;
}
