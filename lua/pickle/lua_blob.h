// A stored pickle or start configuration: {u32 length; length bytes}, allocated from the
// client's Lua heap.
#pragma once

#include <cstdint>

struct LuaBlob {
    uint32_t length;

    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* Bytes() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    static constexpr uint64_t SizeFor(uint32_t length) { return sizeof(LuaBlob) + uint64_t(length); }
};
static_assert(sizeof(LuaBlob) == 4);
