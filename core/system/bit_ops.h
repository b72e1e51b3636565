// Bit counts of plain integers. Pure, any thread.
#pragma once

#include <cstdint>

/// Index of the lowest set bit; 32 for 0.
constexpr uint32_t CountTrailingZeros32(uint32_t value) {
    return value == 0 ? 32u : static_cast<uint32_t>(__builtin_ctz(value));
}
