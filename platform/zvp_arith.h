#pragma once
// Image arithmetic, thresholds and sums over strided buffers.
//
// Conventions: pointers address the first pixel of the region, steps are in
// bytes, sizes in pixels. "IR" operations work in place on srcDst. Integer
// results follow zvp_round.h: exact value / 2^scale, ties to even, saturated.
// Heavy loops run as OpenMP parallel regions over rows; nothing throws.
#include <cstdint>

namespace zvp {

struct Size {
    int width;
    int height;
};

// --- 8-bit scaled arithmetic ------------------------------------------------
// srcDst = sat((srcDst * c) / 2^scale)
void mulC_8u_IRSfs(std::uint8_t c, std::uint8_t* srcDst, int step, Size size, int scale);
// srcDst = sat((srcDst - c) / 2^scale)   (negative results saturate to 0)
void subC_8u_IRSfs(std::uint8_t c, std::uint8_t* srcDst, int step, Size size, int scale);
// srcDst = sat((srcDst + src) / 2^scale)
void add_8u_IRSfs(const std::uint8_t* src, int srcStep, std::uint8_t* srcDst, int step, Size size, int scale);
// srcDst = sat((srcDst * src) / 2^scale)
void mul_8u_IRSfs(const std::uint8_t* src, int srcStep, std::uint8_t* srcDst, int step, Size size, int scale);
// Four-channel pixels, channels 0..2 scaled by c[0..2], channel 3 untouched.
void mulC_8u_AC4IRSfs(const std::uint8_t c[3], std::uint8_t* srcDst, int step, Size size, int scale);

// --- float arithmetic -------------------------------------------------------
void mulC_32f_IR(float c, float* srcDst, int step, Size size);
void mulC_32f(const float* src, int srcStep, float c, float* dst, int dstStep, Size size);
void addC_32f_IR(float c, float* srcDst, int step, Size size);
void add_32f_IR(const float* src, int srcStep, float* srcDst, int step, Size size);
void mul_32f_IR(const float* src, int srcStep, float* srcDst, int step, Size size);
// srcDst = srcDst / src (IEEE: a zero divisor gives an infinity or NaN)
void div_32f_IR(const float* src, int srcStep, float* srcDst, int step, Size size);
// srcDst += src1 * src2
void addProduct_8u32f_IR(const std::uint8_t* src1, int src1Step, const std::uint8_t* src2, int src2Step,
                         float* srcDst, int step, Size size);
void addProduct_32f_IR(const float* src1, int src1Step, const float* src2, int src2Step,
                       float* srcDst, int step, Size size);
void absDiff_32f(const float* src1, int src1Step, const float* src2, int src2Step,
                 float* dst, int dstStep, Size size);
// Signal (1-D) helpers.
void subC_32f_I(float c, float* srcDst, int length);

// --- thresholds (values beyond the threshold are set to it) ----------------
void thresholdLT_8u_IR(std::uint8_t* srcDst, int step, Size size, std::uint8_t threshold);
void thresholdGT_8u_IR(std::uint8_t* srcDst, int step, Size size, std::uint8_t threshold);
void thresholdLT_32f_IR(float* srcDst, int step, Size size, float threshold);
void thresholdGT_32f_IR(float* srcDst, int step, Size size, float threshold);
// Unsigned 16-bit thresholds over one, three or four channels: zvp_threshold.h.

// --- sums -------------------------------------------------------------------
double sum8u(const std::uint8_t* src, int step, Size size);

} // namespace zvp
