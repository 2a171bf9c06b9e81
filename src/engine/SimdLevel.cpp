/*
 * Detects the widest vector-instruction level once, from CPU feature queries, and keeps a
 * caller-set cap in an atomic; activeSimdLevel returns the lower of the two, so a cap above the
 * detected level changes nothing.
 */
#include "engine/SimdLevel.h"

#include <algorithm>
#include <atomic>

namespace tarn
{

namespace
{
    SimdLevel detect() noexcept
    {
       #if TARN_X86_KERNELS
        __builtin_cpu_init();
        // AVX-512 is chosen only when all four subsets are present.
        if (__builtin_cpu_supports ("avx512f") && __builtin_cpu_supports ("avx512dq")
            && __builtin_cpu_supports ("avx512bw") && __builtin_cpu_supports ("avx512vl"))
            return SimdLevel::avx512;
        if (__builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
            return SimdLevel::avx2;
       #endif
        return SimdLevel::generic;
    }

    // Starts at the widest level, so nothing is capped until limitSimdLevel runs.
    std::atomic<int> limit { (int) SimdLevel::avx512 };
}

SimdLevel detectedSimdLevel() noexcept
{
    static const SimdLevel level = detect();
    return level;
}

SimdLevel activeSimdLevel() noexcept
{
    // Compares the enum values as ints: for example, detected avx2 (1) and limit avx512 (2) gives
    // avx2.
    return (SimdLevel) std::min ((int) detectedSimdLevel(), limit.load (std::memory_order_relaxed));
}

void limitSimdLevel (SimdLevel highest) noexcept
{
    limit.store ((int) highest, std::memory_order_relaxed);
}

} // namespace tarn
