#pragma once
// Saturating 8-bit and 16-bit image operations beyond zvp_arith.h: image
// subtraction, constant addition, extremes, comparison masks, gradient sums,
// scaled 16-bit multiplication, 16-to-8-bit conversion and constant-alpha
// blending. Same conventions as zvp_arith.h (region pointers, byte steps,
// results of scaled operations rounded to nearest with halves to even and
// saturated).
#include <cstdint>

#include "platform/zvp_arith.h"

namespace zvp {

// srcDst = sat((srcDst - src) / 2^scale)   (negative results saturate to 0)
void sub_8u_IRSfs(const std::uint8_t* src, int srcStep, std::uint8_t* srcDst, int step, Size size, int scale);
// srcDst = sat((srcDst + c) / 2^scale)
void addC_8u_IRSfs(std::uint8_t c, std::uint8_t* srcDst, int step, Size size, int scale);

std::uint8_t min8u(const std::uint8_t* src, int step, Size size);  // 255 for an empty region
std::uint8_t max8u(const std::uint8_t* src, int step, Size size);  // 0 for an empty region

// dst = 255 where src1 > src2, else 0.
void compareGreater8u(const std::uint8_t* src1, int src1Step, const std::uint8_t* src2, int src2Step,
                      std::uint8_t* dst, int dstStep, Size size);

// dst = round((alpha * src1 + (255 - alpha) * src2) / 255); dst may be either source.
void blendConstAlpha8u(const std::uint8_t* src1, int src1Step, const std::uint8_t* src2, int src2Step,
                       std::uint8_t alpha, std::uint8_t* dst, int dstStep, Size size);

// dst = sat(|x| + |y|)
void absSum16s(const std::int16_t* x, int xStep, const std::int16_t* y, int yStep, std::int16_t* dst, int dstStep,
               Size size);
// srcDst = sat((srcDst * c) / 2^scale)
void mulC_16s_IRSfs(std::int16_t c, std::int16_t* srcDst, int step, Size size, int scale);
// dst = src saturated to 0..255
void convert_16s8u(const std::int16_t* src, int srcStep, std::uint8_t* dst, int dstStep, Size size);

}  // namespace zvp
