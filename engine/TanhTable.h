#pragma once

#include <cstdint>

/** Size of the shared tanh table: entry k = lround(2^24 tanh((k - 2048) / 128)), k = 0..4097. */
inline constexpr int tanhTableSize = 4098;

/** The process-wide tanh table (Q24), built on the first call under a one-time guard and never freed.
    Call it once outside the per-sample loop and keep the pointer. */
const int32_t* tanhTable() noexcept;

/** T(x) for a Q24 x: tanh(x) in Q24 by 17-bit linear interpolation; |x| >= 16 saturates to -+2^24. */
inline int32_t tanhLookup(const int32_t* table, int64_t xQ24) noexcept
{
    const int64_t u = xQ24 + (int64_t{1} << 28);
    if (u <= 0)
        return table[0];
    if (u > (int64_t{1} << 29) - 1)
        return table[4096];
    const int64_t k = u >> 17;
    const int64_t frac = u & 0x1FFFF;
    const int64_t a = table[k];
    const int64_t b = table[k + 1];
    return static_cast<int32_t>(a + ((frac * (b - a)) >> 17));
}
