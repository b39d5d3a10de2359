#pragma once
// The processor's floating-point mode for audio and analysis work: denormal results
// flushed to zero, denormal inputs read as zero, every exception masked, rounding to
// nearest. The process call and the analysis worker both run in it, so the analysis
// gives the same bits on either thread. The caller's mode comes back when the guard goes.

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <xmmintrin.h>
#define ZORVELT_HAS_MXCSR 1
#endif

class ScopedFloatMode
{
public:
    ScopedFloatMode()
    {
#ifdef ZORVELT_HAS_MXCSR
        constexpr unsigned kFlushToZero = 0x8000;
        constexpr unsigned kDenormalsAreZero = 0x0040;
        constexpr unsigned kAllExceptionMasks = 0x1F80;
        constexpr unsigned kRoundingMask = 0x6000; // 00 = to nearest
        mSaved = _mm_getcsr();
        _mm_setcsr((mSaved & ~kRoundingMask) | kFlushToZero | kDenormalsAreZero | kAllExceptionMasks);
#endif
    }
    ~ScopedFloatMode()
    {
#ifdef ZORVELT_HAS_MXCSR
        _mm_setcsr(mSaved);
#endif
    }
    ScopedFloatMode(const ScopedFloatMode&) = delete;
    ScopedFloatMode& operator=(const ScopedFloatMode&) = delete;

private:
    unsigned mSaved = 0;
};
