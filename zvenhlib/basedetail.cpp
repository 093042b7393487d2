/*
 * Splits a plane into an edge-preserving base and the detail left over, and later adds that detail
 * back with its contrast reshaped. splitBaseDetail leaves the base in the caller's image and the
 * difference in detail, so the two planes carry all the state between the calls. With gain 1 and
 * the power curve skipped, addDetail undoes the split up to float rounding.
 */
#include "zvenhlib/basedetail.h"

#include <cmath>

#include "platform/zvp_arith.h"
#include "platform/zvp_convert.h"
#include "platform/zvp_median.h"
#include "platform/zvp_round.h"
#include "platform/zvp_rows.h"
#include "zvenhlib/BilateralFilter.h"
#include "zvenhlib/planestats.h"
#include "zvenhlib/powercurve.h"

namespace {

// The loops below pair the full width and height with region rows, so a smaller region would be
// overrun.
bool wholeImage(const GIMG<float>* g) { return g->roiWidth == g->width && g->roiHeight == g->height; }

void medianPrefilter(GIMG<float>* image)
{
    const int w = image->width, h = image->height;
    const zvp::Size size{w, h};
    GIMG<short> q(w, h), m(w, h);
    zvp::forEachRow(size, [&](int y) {
        const float* s = image->roiRow(y);
        short* d = q.row(y);
        for (int x = 0; x < w; ++x)
            d[x] = zvp::cvt32f16s(s[x] * 32767.0f);
    });
    // The median leaves a 2-pixel frame unwritten; this copy gives the frame its quantised values.
    zvp::copy(static_cast<const short*>(q.data), q.step, m.data, m.step, size);
    zvp::medianCross16s(q.data, q.step, m.data, m.step, size, 2);
    const float back = 3.0518509447574615e-05f;  // 1 / 32767
    zvp::forEachRow(size, [&](int y) {
        const short* s = m.row(y);
        float* d = image->roiRow(y);
        for (int x = 0; x < w; ++x)
            d[x] = static_cast<float>(s[x]) * back;
    });
}

}  // namespace

int splitBaseDetail(GIMG<float>* image, GIMG<float>* detail, float rangeStep, int spatialStep, bool prefilter)
{
    const int w = image->width, h = image->height;
    // The negated comparison also refuses a NaN step.
    if (!wholeImage(image) || detail->roiWidth != w || detail->roiHeight != h || !(rangeStep > 0.0f) ||
        spatialStep < 2)
        return kBaseDetailRefused;
    // Settings the grid refuses are found before anything changes.
    CBilateralGrid grid;
    const bool twoPasses = rangeStep >= 0.05f;
    // The full step is set up last because the first filter pass runs with it: for 0.08, 0.02 is
    // tried, then 0.08 stays.
    if (grid.setup(w, h, spatialStep, 0, 0.0f, 1.0f, twoPasses ? 0.25f * rangeStep : rangeStep) != CBilateralGrid::kDone ||
        grid.setup(w, h, spatialStep, 0, 0.0f, 1.0f, rangeStep) != CBilateralGrid::kDone)
        return kBaseDetailRefused;
    const zvp::Size size{w, h};
    // Taken before the median, so detail also holds whatever the prefilter removes.
    zvp::copy(static_cast<const float*>(image->roi), image->step, detail->roi, detail->step, size);
    if (prefilter)
        medianPrefilter(image);
    if (!twoPasses) {
        grid.filter(image, image, 0.0f);
    } else {
        GIMG<float> first(w, h);
        zvp::copy(static_cast<const float*>(image->roi), image->step, first.data, first.step, size);
        // Smooths first, with image as guide; image stays unsmoothed for the second pass, which
        // first then guides.
        grid.filter(&first, image, 0.0f);
        grid.setup(w, h, spatialStep, 0, 0.0f, 1.0f, 0.25f * rangeStep);
        grid.filter(image, &first, 0.0f);
    }
    zvp::forEachRow(size, [&](int y) {
        const float* b = image->roiRow(y);
        float* d = detail->roiRow(y);
        for (int x = 0; x < w; ++x)
            d[x] = d[x] - b[x];
    });
    return 0;
}

void addDetail(GIMG<float>* image, GIMG<float>* detail, float power, float gain, bool skippable)
{
    const int w = detail->roiWidth, h = detail->roiHeight;
    const zvp::Size size{w, h};
    if (!(skippable && std::fabs(power - 1.0f) <= 0.001f)) {
        GIMG<float> t(w, h);
        zvp::forEachRow(size, [&](int y) {
            float* d = detail->roiRow(y);
            float* m = t.row(y);
            for (int x = 0; x < w; ++x) {
                // The small offset keeps a zero detail from dividing by zero; its sign becomes 0.
                m[x] = std::fabs(d[x]) + 9.999999960041972e-13f;
                d[x] = d[x] / m[x];  // the sign of each value
            }
        });
        // The largest magnitude maps to itself. With maximum 0.5 and power 0.5, a detail of -0.125
        // becomes about -0.25.
        applyPowerCurve(&t, planeMax(&t), power);
        zvp::forEachRow(size, [&](int y) {
            float* d = detail->roiRow(y);
            const float* m = t.row(y);
            for (int x = 0; x < w; ++x)
                d[x] = d[x] * m[x];
        });
    }
    zvp::forEachRow(size, [&](int y) {
        const float* d = detail->roiRow(y);
        float* v = image->roiRow(y);
        for (int x = 0; x < w; ++x)
            v[x] = v[x] + d[x] * gain;
    });
}
