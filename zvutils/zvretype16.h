#pragma once
// Re-typing of 16-bit samples between signed and unsigned order.
#include "platform/zvp_arith.h"

// In place over size->width x size->height samples from `data` (row step in
// bytes): every sample gets 32768 added modulo 65536 (its top bit flipped),
// so signed -32768..32767 becomes unsigned 0..65535 in the same order, and
// back. The two functions are the same operation. Rows run in parallel.
// Return 1.
int zvIppi16sTo16u(void* data, int step, const zvp::Size* size);
int zvIppi16uTo16s(void* data, int step, const zvp::Size* size);
