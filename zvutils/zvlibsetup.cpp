#include "zvutils/zvlibsetup.h"

#include <cstdint>

#include <xmmintrin.h>

#include "platform/zvp_sysinfo.h"
#include "platform/zvp_thread_room.h"
#include "zvutils/zvlibutils.h"

// Present only in OpenMP runtimes that take defaults this way; a weak
// reference leaves it null elsewhere (libgomp has no such entry).
extern "C" void kmp_set_defaults(const char* settings) __attribute__((weak));

namespace {

constexpr unsigned kFlushToZero = 1u << 15;
constexpr unsigned kUnderflowMask = 1u << 11;
constexpr unsigned kDenormalsAreZero = 1u << 6;

// Bits the processor lets software set in MXCSR (FXSAVE's MXCSR_MASK field;
// 0 there means the architectural default, which lacks denormals-are-zero).
unsigned mxcsrWritableBits()
{
    alignas(16) unsigned char area[512] = {};
    __asm__ volatile("fxsave %0" : "=m"(area));
    std::uint32_t mask;
    __builtin_memcpy(&mask, area + 28, sizeof mask);
    return mask ? mask : 0xFFBFu;
}

} // namespace

void engineLoadInit()
{
    // Our primitives are compiled for the baseline instruction set, so there
    // is no per-processor dispatch to choose here.
    const unsigned writable = mxcsrWritableBits();
    unsigned csr = _mm_getcsr();
    if (writable & kFlushToZero)
        csr |= kFlushToZero | kUnderflowMask;
    if (writable & kDenormalsAreZero)
        csr |= kDenormalsAreZero;
    _mm_setcsr(csr);

    progressClear();
    if (kmp_set_defaults)
        kmp_set_defaults("KMP_WARNINGS=0");
    traceSetup(0);

    // Our own step after the usual ones: under an address-space limit, one
    // malloc arena before any engine thread allocates (zvp_thread_room.h).
    // Without a limit it does nothing.
    zvp::limitArenasUnderAddressSpaceLimit();
}

int traceSetup(int) { return 0; }

int debugTrace(const char*, int) { return 0; }

int getCpuCount()
{
    const long n = zvp::processorCountReported();
    return (n >= 0 && n <= 32) ? static_cast<int>(n) : 1;
}
