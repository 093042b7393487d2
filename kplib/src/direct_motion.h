#pragma once
// The small global motion search of the direct deinterlacers: one
// displacement (x, y) per field step, chosen by a cost the caller computes
// (sums of absolute differences along the trajectory, in a double).
//
// The result starts at (0, 0) with a running minimum of 1e50. Candidates
// in order: the coarse grid y = -1, 1 (outer), x = -3, -1, 1, 3 (inner);
// then the four diagonal neighbours of the coarse best, in the order
// (-1, -1), (+1, -1), (-1, +1), (+1, +1) from it. A candidate replaces the
// best only with a strictly lower cost. The grid holds no zero vector: a
// still scene reaches (0, 0) as a diagonal neighbour of its nearest grid
// point (+-1, +-1). The result lies within +-4 and +-2.
namespace kp {

struct FieldMotion {
    int x = 0;
    int y = 0;
};

template <class CostFn>
FieldMotion searchDirectFieldMotion(CostFn cost)
{
    FieldMotion best;
    double bestCost = 1e50;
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
