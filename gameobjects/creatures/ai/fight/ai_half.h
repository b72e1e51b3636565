// The half-precision widening of decision data (distances, cooldowns, sector bounds): sign,
// the 15 low bits moved into place, times 2^112. Stored data expects this rule, so halves with
// all exponent bits set (infinities, NaNs) widen to finite values from 65536 up, not to
// infinities; one function serves every reader.
#pragma once

#include <bit>
#include <cstdint>

inline float AIHalf_Widen(uint16_t h) {
    const uint32_t bits = (uint32_t(h >> 15) << 31) | (uint32_t(h & 0x7FFFu) << 13);
    return std::bit_cast<float>(bits) * 5.192296858534828e33f; // 2^112
}
