/*
 * Filters a sequence of images in place with five weights, using three rotating copies of
 * unfiltered images. Images are handled in ascending order: each is saved before it is
 * overwritten, the two earlier neighbours come from the saved copies, and the two later ones are
 * read directly because they are not filtered yet. One template serves one and three channels by
 * treating a row as a flat run of floats.
 */
#include "zvutils/zvseqfilter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

template <class Image, int C>
int filterSequence(Image** images, int n, const float* weights)
{
    if (n <= 4 || !images || !weights)
        return 0;
    const int w = images[0]->roiWidth, h = images[0]->roiHeight;
    if (w <= 0 || h <= 0)
        return 0;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * C * sizeof(float);
    const float w0 = weights[0], w1 = weights[1], w2 = weights[2], w3 = weights[3], w4 = weights[4];

    // Unfiltered copies: image k lives in slot k % 3 while it is still needed.
    Image slot0(w, h), slot1(w, h), slot2(w, h);
    // Three slots suffice because a step needs only images i - 2, i - 1 and i. At i = 4, save(4)
    // overwrites image 1 in slot 1, while slots 2 and 0 still hold images 2 and 3.
    Image* history[3] = {&slot0, &slot1, &slot2};
    // The slots hold rows of w * C floats, so that count fits an int here (a
    // wider region throws 102 from the slots before it is formed).
    const int elements = w * C;
    auto save = [&](int k) {
        Image* to = history[k % 3];
        for (int y = 0; y < h; ++y)
            std::memcpy(to->row(y), images[k]->roiRow(y), rowBytes);
    };
    save(0);
    save(1);

    const bool parallel = static_cast<std::int64_t>(elements) * h >= 64 * 1024;
    for (int i = 2; i <= n - 3; ++i) {
        // Must come before the pixel loop: the next two steps need this image's unfiltered values,
        // which the loop destroys.
        save(i);
        Image* before2 = history[(i - 2) % 3];
        Image* before1 = history[(i - 1) % 3];
        Image* current = images[i];
        Image* after1 = images[i + 1];
        Image* after2 = images[i + 2];
#pragma omp parallel for schedule(static) if (parallel)
        // Rows can run in parallel, but the images cannot, as each step depends on the history
        // left by the one before.
        for (int y = 0; y < h; ++y) {
            float* out = current->roiRow(y);
            const float* p2 = before2->row(y);
            const float* p1 = before1->row(y);
            const float* n1 = after1->roiRow(y);
            const float* n2 = after2->roiRow(y);
            for (int x = 0; x < elements; ++x) {
                float v = w2 * out[x];
                const float t0 = w0 * p2[x];
                v = v + t0;
                const float t1 = w1 * p1[x];
                v = v + t1;
                const float t3 = w3 * n1[x];
                v = v + t3;
                const float t4 = w4 * n2[x];
                v = v + t4;
                out[x] = v;
            }
        }
    }
    return 0;
}

} // namespace

int filterSequence5_32f(GIMG<float>** images, int n, const float* weights)
{
    return filterSequence<GIMG<float>, 1>(images, n, weights);
}

int filterSequence5_32f_C3(IMG3<float>** images, int n, const float* weights)
{
    return filterSequence<IMG3<float>, 3>(images, n, weights);
}
