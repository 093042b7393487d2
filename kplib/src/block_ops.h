#pragma once
// Pixel rules and small block passes shared by the motion-compensated
// matching helpers (pair errors, deinterlace matching, candidate ranking).
//
// Samples are 8-bit unsigned or 16-bit signed. The pixel rules are the
// engine's integer arithmetic:
//   absDiff  |a - b|; 16-bit: the saturated difference, then its saturated
//            absolute value
//   avg2     (a + b) / 2, nearest with halves to even
//   addSat   a + b, saturated
//   subSat   a - b, saturated (8-bit: negative results become 0)
//   weigh64  u * w / 64, nearest with halves to even, saturated (8-bit:
//            w a weight byte, 0..255)
//
// Blocks are addressed as (pointer to the top-left sample, row step in
// bytes); passes run on the calling thread (the kernels that use them already
// run one call per tile on their callers' threads) and their inner loops
// vectorise. Nothing is checked: every block must lie inside its buffer.
#include <cstdint>
#include <cstring>
#include <limits>

#include "kplib/src/planes.h"
#include "kplib/src/row_access.h"
#include "platform/zvp_round.h"

namespace kp::blk {

template <class T>
inline constexpr int kMaxSample = std::numeric_limits<T>::max();
template <class T>
inline constexpr int kMinSample = std::numeric_limits<T>::min();

template <class T>
inline T clampSample(int v)
{
    return static_cast<T>(v < kMinSample<T> ? kMinSample<T> : (v > kMaxSample<T> ? kMaxSample<T> : v));
}

template <class T>
inline T absDiff(T a, T b)
{
    if constexpr (kMinSample<T> == 0) {
        return static_cast<T>(a > b ? a - b : b - a);
    } else {
        const int d = clampSample<T>(int(a) - int(b));
        return clampSample<T>(d < 0 ? -d : d);
    }
}

// The 8-bit forms stay in 8-bit arithmetic so that their loops vectorise
// on whole byte vectors: the rounded-up mean (a + b + 1) >> 1 is one vector
// instruction, and it is one too high exactly when a + b is odd and the
// rounded-up mean is odd.
template <class T>
inline T avg2(T a, T b)
{
    if constexpr (kMinSample<T> == 0 && sizeof(T) == 1) {
        const T up = static_cast<T>((unsigned(a) + unsigned(b) + 1) >> 1);
        return static_cast<T>(up - ((a ^ b) & up & 1));
    } else {
        const int s = int(a) + int(b);
        return static_cast<T>((s + ((s >> 1) & 1)) >> 1);
    }
}

template <class T>
inline T addSat(T a, T b)
{
    if constexpr (kMinSample<T> == 0 && sizeof(T) == 1) {
        const T s = static_cast<T>(a + b);
        return s < a ? T(kMaxSample<T>) : s;
    } else {
        return clampSample<T>(int(a) + int(b));
    }
}

template <class T>
inline T subSat(T a, T b)
{
    return clampSample<T>(int(a) - int(b));
}

// 8-bit: w must lie in 0..255 (a weight byte), so u * w fits 16 bits and
// the rounding runs in 16-bit lanes.
template <class T>
inline T weigh64(T u, int w)
{
    if constexpr (kMinSample<T> == 0 && sizeof(T) == 1) {
        // q = p / 64 goes up one when the remainder is above 32, or is 32
        // and q is odd: exactly when remainder + (q & 1) + 31 reaches 64.
        const std::uint16_t p = static_cast<std::uint16_t>(static_cast<std::uint16_t>(u) * static_cast<std::uint16_t>(w));
        const std::uint16_t q = p >> 6;
        const std::uint16_t up = static_cast<std::uint16_t>(q + (((p & 63) + (q & 1) + 31) >> 6));
        return static_cast<T>(up > kMaxSample<T> ? kMaxSample<T> : up);
    } else {
        return zvp::scaledResult32<T>(int(u) * w, 6);
    }
}

// Sample (x, y) of a plane or of plane k of a set.
template <class T>
inline T* at(Plane<T>& p, int x, int y)
{
    return rowAt(p.data, p.step, y) + x;
}
template <class T>
inline const T* at(const Plane<T>& p, int x, int y)
{
    return rowAt(p.data, p.step, y) + x;
}
template <class T>
inline T* at(PlaneSetN<T, 3>& s, int k, int x, int y)
{
    return rowAt(s.plane[k], s.step, y) + x;
}
template <class T>
inline const T* at(const PlaneSetN<T, 3>& s, int k, int x, int y)
{
    return rowAt(s.plane[k], s.step, y) + x;
}

// A read-only block view: pointer to its top-left sample and row step.
template <class T>
struct In {
    const T* p;
    int step;
    const T* row(int y) const { return rowAt(p, step, y); }
};
template <class T>
struct Out {
    T* p;
    int step;
    T* row(int y) const { return rowAt(p, step, y); }
};

template <class T>
inline In<T> in(const Plane<T>& p, int x = 0, int y = 0)
{
    return {at(p, x, y), p.step};
}
template <class T>
inline In<T> in(const PlaneSetN<T, 3>& s, int k, int x = 0, int y = 0)
{
    return {at(s, k, x, y), s.step};
}
template <class T>
inline Out<T> out(Plane<T>& p, int x = 0, int y = 0)
{
    return {at(p, x, y), p.step};
}
template <class T>
inline Out<T> out(PlaneSetN<T, 3>& s, int k, int x = 0, int y = 0)
{
    return {at(s, k, x, y), s.step};
}

// --- element-wise passes over w x h ------------------------------------------

// d = a op b per sample; d may be a or b.
template <class T, class Op>
inline void apply2(In<T> a, In<T> b, Out<T> d, int w, int h, Op op)
{
    for (int y = 0; y < h; ++y) {
        const T* ra = a.row(y);
        const T* rb = b.row(y);
        T* rd = d.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            rd[x] = op(ra[x], rb[x]);
    }
}

template <class T>
inline void absDiffBlock(In<T> a, In<T> b, Out<T> d, int w, int h)
{
    apply2(a, b, d, w, h, [](T u, T v) { return absDiff(u, v); });
}
template <class T>
inline void avgBlock(In<T> a, In<T> b, Out<T> d, int w, int h)
{
    apply2(a, b, d, w, h, [](T u, T v) { return avg2(u, v); });
}
template <class T>
inline void addSatBlock(In<T> a, In<T> b, Out<T> d, int w, int h)
{
    apply2(a, b, d, w, h, [](T u, T v) { return addSat(u, v); });
}
template <class T>
inline void weighBlock(Out<T> d, int w, int h, int weight)
{
    for (int y = 0; y < h; ++y) {
        T* r = d.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            r[x] = weigh64(r[x], weight);
    }
}
// d = d + k, saturated (nothing for k = 0).
template <class T>
inline void biasBlock(Out<T> d, int w, int h, int k)
{
    if (k == 0)
        return;
    for (int y = 0; y < h; ++y) {
        T* r = d.row(y);
#pragma omp simd
        for (int x = 0; x < w; ++x)
            r[x] = clampSample<T>(int(r[x]) + k);
    }
}
template <class T>
inline void copyBlock(In<T> s, Out<T> d, int w, int h)
{
    for (int y = 0; y < h; ++y) {
        const T* rs = s.row(y);
        T* rd = d.row(y);
        if (rs != rd && w > 0)
            std::memmove(rd, rs, static_cast<std::size_t>(w) * sizeof(T));
    }
}

// Plane-by-plane mean of two blocks of three-plane sets into o at its origin.
template <class T>
inline void meanSets(const PlaneSetN<T, 3>& a, int xa, int ya, const PlaneSetN<T, 3>& b, int xb, int yb,
                     PlaneSetN<T, 3>& o, int w, int h)
{
    for (int k = 0; k < 3; ++k)
        avgBlock(in(a, k, xa, ya), in(b, k, xb, yb), out(o, k), w, h);
}

// --- neighbourhood passes on w x h planes ---------------------------------------

// Every sample of e except its outer ring of one becomes the median of the
// five-sample cross of the block as it was; `scratch` (at least w x h) holds
// that copy afterwards.
void medianCross5(Out<std::uint8_t> e, Out<std::uint8_t> scratch, int w, int h);

// dst's samples two or more in from every edge become the n x n mean (n = 3
// or 5) of the same position in src, rounded to nearest; dst's outer ring of
// two keeps its values. src and dst must differ.
template <class T>
void boxMeanInset2(In<T> src, Out<T> dst, int w, int h, int n);

// The Gaussian of the matching helpers: when sigma, widened to double,
// exceeds the double 0.8, the plane is smoothed in place by the 9-tap integer
// Gaussian (guass9Filter) with `work` as its intermediate plane.
void gaussIfWide(Plane<std::uint8_t>& plane, Plane<std::uint8_t>& work, float sigma);
void gaussIfWide(Plane<short>& plane, Plane<short>& work, float sigma);

}  // namespace kp::blk
