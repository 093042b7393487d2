#pragma once
// The small global motion search of the direct deinterlacers: one
// displacement (x, y) per field step, chosen by a cost the caller computes
// (sums of absolute differences along the trajectory, in a double).
//
// Candidates in order: the zero vector (so a still scene, and any tie with
// it, keeps zero motion); the coarse grid y = -1, 1 (outer), x = -3, -1, 1,
// 3 (inner); then the four diagonal neighbours of the best so far, in the
// order (-1, -1), (+1, -1), (-1, +1), (+1, +1) from it. A candidate replaces
// the best only with a strictly lower cost. The result lies within +-4 and
// +-2.
namespace kp {

struct FieldMotion {
    int x = 0;
    int y = 0;
};

template <class CostFn>
FieldMotion searchDirectFieldMotion(CostFn cost)
{
    FieldMotion best;
    double bestCost = cost(0, 0);
    auto tryAt = [&](int x, int y) {
        const double c = cost(x, y);
        if (c < bestCost) {
            bestCost = c;
            best = {x, y};
        }
    };
    for (int y = -1; y <= 1; y += 2)
        for (int x = -3; x <= 3; x += 2)
            tryAt(x, y);
    const FieldMotion coarse = best;
    tryAt(coarse.x - 1, coarse.y - 1);
    tryAt(coarse.x + 1, coarse.y - 1);
    tryAt(coarse.x - 1, coarse.y + 1);
    tryAt(coarse.x + 1, coarse.y + 1);
    return best;
}

}  // namespace kp
