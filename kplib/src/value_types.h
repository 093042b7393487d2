#pragma once
// Small value types of the frame library: sizes, rectangles, points and
// complex float samples, with the makers the filters and kernels use.

namespace kp {

struct Size {
    int width;
    int height;
};

struct Rect {
    int x;
    int y;
    int width;
    int height;
};

struct Point {
    int x;
    int y;
};

// One complex float sample: real part, then imaginary part.
struct Complex32f {
    float re;
    float im;
};

// Each maker fills its first argument.
inline void makeSize(Size& size, int width, int height) { size = Size{width, height}; }
inline void copySize(Size& dst, const Size& src) { dst = src; }
inline void makeRect(Rect& rect, int x, int y, int width, int height) { rect = Rect{x, y, width, height}; }
inline void makeRectAt(Rect& rect, int x, int y, const Size& size) { rect = Rect{x, y, size.width, size.height}; }
inline void copyRect(Rect& dst, const Rect& src) { dst = src; }
inline void makePoint(Point& point, int x, int y) { point = Point{x, y}; }

}  // namespace kp
