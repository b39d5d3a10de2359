#pragma once
// The vector lanes the transform and the synthesis kernels are written in: loads, stores
// and the IEEE operations on two doubles (SSE2) or four (AVX), each one instruction. The
// AVX forms carry that instruction set as their own target, so they inline into kernels
// compiled for AVX or AVX2 and nowhere else; the kernels run them only when the
// processor reports the set.

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define ZORVELT_LANES_SSE2 1
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define ZORVELT_LANES_AVX 1
#endif
#endif

#if ZORVELT_LANES_SSE2
namespace lanes::sse2
{
using V = __m128d;
inline V Set1(double x) { return _mm_set1_pd(x); }
// Data at any alignment; LoadAligned for storage aligned to 16 bytes.
inline V Load(const double* p) { return _mm_loadu_pd(p); }
inline V LoadAligned(const double* p) { return _mm_load_pd(p); }
inline void Store(double* p, V v) { _mm_storeu_pd(p, v); }
inline V Add(V a, V b) { return _mm_add_pd(a, b); }
inline V Sub(V a, V b) { return _mm_sub_pd(a, b); }
inline V Mul(V a, V b) { return _mm_mul_pd(a, b); }
inline V Div(V a, V b) { return _mm_div_pd(a, b); }
// The two halves of each complex value {re, im} exchanged.
inline V SwapHalves(V a) { return _mm_shuffle_pd(a, a, 1); }
} // namespace lanes::sse2
#endif

#if ZORVELT_LANES_AVX
#define ZORVELT_LANES_AVX_TARGET __attribute__((target("avx")))
namespace lanes::avx
{
using V = __m256d;
ZORVELT_LANES_AVX_TARGET inline V Set1(double x) { return _mm256_set1_pd(x); }
// Data at any alignment; LoadAligned for storage aligned to 32 bytes.
ZORVELT_LANES_AVX_TARGET inline V Load(const double* p) { return _mm256_loadu_pd(p); }
ZORVELT_LANES_AVX_TARGET inline V LoadAligned(const double* p) { return _mm256_load_pd(p); }
ZORVELT_LANES_AVX_TARGET inline void Store(double* p, V v) { _mm256_storeu_pd(p, v); }
ZORVELT_LANES_AVX_TARGET inline V Add(V a, V b) { return _mm256_add_pd(a, b); }
ZORVELT_LANES_AVX_TARGET inline V Sub(V a, V b) { return _mm256_sub_pd(a, b); }
ZORVELT_LANES_AVX_TARGET inline V Mul(V a, V b) { return _mm256_mul_pd(a, b); }
ZORVELT_LANES_AVX_TARGET inline V Div(V a, V b) { return _mm256_div_pd(a, b); }
// The two halves of each complex value {re, im} exchanged.
ZORVELT_LANES_AVX_TARGET inline V SwapHalves(V a) { return _mm256_permute_pd(a, 0x5); }
} // namespace lanes::avx
#undef ZORVELT_LANES_AVX_TARGET
#endif
