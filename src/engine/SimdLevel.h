#pragma once

// Which vector instructions the engine's kernels use. The binary runs on any
// x86-64; the kernels with AVX2 (and FMA) or AVX-512 are chosen at run time
// from what the processor has. Versions of one kernel agree to rounding (the
// wider ones may fuse multiply-adds), never in what they decide.

#if defined(__x86_64__) && defined(__GNUC__)
  #define TARN_X86_KERNELS 1
  #define TARN_TARGET_AVX2 __attribute__ ((target ("avx2,fma")))
  #define TARN_TARGET_AVX512 __attribute__ ((target ("avx512f,avx512dq,avx512bw,avx512vl,avx2,fma")))
#else
  #define TARN_X86_KERNELS 0
  #define TARN_TARGET_AVX2
  #define TARN_TARGET_AVX512
#endif

namespace tarn
{

enum class SimdLevel : int
{
    generic = 0,   // plain C++ (SSE2 at most)
    avx2 = 1,      // AVX2 and FMA
    avx512 = 2     // AVX-512 F, DQ, BW and VL
};

// The widest level this processor has.
SimdLevel detectedSimdLevel() noexcept;

// The level the kernels use: the detected one, or less after limitSimdLevel.
SimdLevel activeSimdLevel() noexcept;

// Limits the kernels to a level (never above the detected one), so that the
// narrower versions can be tested on a machine that has the wider ones. Not
// for use while audio runs.
void limitSimdLevel (SimdLevel highest) noexcept;

} // namespace tarn
