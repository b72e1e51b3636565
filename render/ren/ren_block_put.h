// Values written into GPU-visible blocks at byte offsets: the blocks are byte arrays whose
// fields need not be aligned for their type, so every write is a copy.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>
#include <cstring>

template <typename T> inline void renPut(void* block, uint32_t offset, const T& value) {
    std::memcpy(static_cast<uint8_t*>(block) + offset, &value, sizeof value);
}
/// A handle (a view, a buffer): 8 bytes, null for none.
inline void renPutHandle(void* block, uint32_t offset, const void* handle) {
    renPut(block, offset, handle);
}
/// A matrix as the shaders read it: transposed.
inline void renPutTransposed(void* block, uint32_t offset, const Mat44& m) {
    renPut(block, offset, Mat44_Transpose(m));
}
