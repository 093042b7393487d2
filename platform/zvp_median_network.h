#pragma once
// Branch-free median networks of a few samples: min/max exchanges only, so
// loops over rows that call them vectorise. Shared by the median filters and
// by passes that fuse a small median into their own row loops.
#include <algorithm>

namespace zvp {

template <class T>
inline void sort2(T& a, T& b)
{
    const T lo = std::min(a, b);
    b = std::max(a, b);
    a = lo;
}

template <class T>
inline T median3(T a, T b, T c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Median of five: the middle of e and the two inner values left after
// discarding the smallest and the largest of a..d.
template <class T>
inline T median5(T a, T b, T c, T d, T e)
{
    const T f = std::max(std::min(a, b), std::min(c, d));
    const T g = std::min(std::max(a, b), std::max(c, d));
    return median3(e, f, g);
}

// Median of nine by a 19-exchange network.
template <class T>
inline T median9(T p0, T p1, T p2, T p3, T p4, T p5, T p6, T p7, T p8)
{
    sort2(p1, p2); sort2(p4, p5); sort2(p7, p8);
    sort2(p0, p1); sort2(p3, p4); sort2(p6, p7);
    sort2(p1, p2); sort2(p4, p5); sort2(p7, p8);
    sort2(p0, p3); sort2(p5, p8); sort2(p4, p7);
    sort2(p3, p6); sort2(p1, p4); sort2(p2, p5);
    sort2(p4, p7); sort2(p4, p2); sort2(p6, p4);
    sort2(p4, p2);
    return p4;
}

}  // namespace zvp
