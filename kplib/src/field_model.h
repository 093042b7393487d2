#pragma once
// The field model of the deinterlacing front ends, and their per-pixel
// BT.601 conversions.
//
// A frame row r belongs to the even field when r is even, else to the odd
// field. A window of five frames (0 .. 4, frame 2 the centre) holds ten
// fields; `currentIsEven` picks the current field (the even or odd field of
// frame 2) and `topFieldFirst` the temporal order of a frame's two fields
// (even first when set). The kernels take the current field t and the fields
// t - 1 .. t - 4 and t + 1 .. t + 4. A field is cut out of a frame at a row
// offset o of 0, 1 or 2 (field row k = frame row origin + o + 2k): the
// current field's parity at its own offset (0 even, 1 odd), the other parity
// one row further down, so that its row k is the missing line below current
// row k.
#include <cstdint>

#include "platform/zvp_round.h"

namespace kp {

struct FieldSource {
    int frame;   // 0 .. 4
    int offset;  // 0, 1 or 2
};

// Field sources in the order t, t-1, t-2, t-3, t-4, t+1, t+2, t+3, t+4.
struct FieldWindow {
    FieldSource field[9];
};

inline FieldWindow fieldWindow(bool currentIsEven, bool topFieldFirst)
{
    // Ten fields in time order: frame f's first field at 2f, its second at
    // 2f + 1. The current field sits at 4 or 5.
    const int cur = currentIsEven == topFieldFirst ? 4 : 5;
    const int o = currentIsEven ? 0 : 1;
    FieldWindow w{};
    auto at = [&](int timeIndex) {
        const int frame = timeIndex / 2;
        const bool first = timeIndex % 2 == 0;
        const bool even = first == topFieldFirst;
        const bool sameParity = even == currentIsEven;
        return FieldSource{frame, sameParity ? o : o + 1};
    };
    w.field[0] = at(cur);
    for (int d = 1; d <= 4; ++d) {
        w.field[d] = at(cur - d);
        w.field[4 + d] = at(cur + d);
    }
    return w;
}

// BT.601 video range in the front ends' fixed point, where >> rounds down.
namespace fieldcolour {

// Y = ((1053 R + 2064 G + 401 B + 2048) >> 12) + 16, saturated.
inline std::uint8_t luma(int r, int g, int b)
{
    const int y = ((1053 * r + 2064 * g + 401 * b + 2048) >> 12) + 16;
    return static_cast<std::uint8_t>(y > 255 ? 255 : y);
}

inline void toYCbCr(int r, int g, int b, std::uint8_t& y, std::uint8_t& cb, std::uint8_t& cr)
{
    y = static_cast<std::uint8_t>((16843 * r + 33030 * g + 6423 * b + 1081344) >> 16);
    cb = static_cast<std::uint8_t>((-9699 * r - 19071 * g + 28770 * b + 8421376) >> 16);
    cr = static_cast<std::uint8_t>((28770 * r - 24117 * g - 4653 * b + 8421376) >> 16);
}

inline std::uint8_t clampByte(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

inline void toRGB(int y, int cb, int cr, std::uint8_t& r, std::uint8_t& g, std::uint8_t& b)
{
    const int l = 76284 * (y - 16);
    cb -= 128;
    cr -= 128;
    r = clampByte((l + 104595 * cr) >> 16);
    g = clampByte((l - 25690 * cb - 53281 * cr) >> 16);
    b = clampByte((l + 132186 * cb) >> 16);
}

}  // namespace fieldcolour

}  // namespace kp
