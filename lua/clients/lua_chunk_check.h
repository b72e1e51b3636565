// A check of a precompiled chunk before Lua loads it. Lua 5.2 trusts its binary chunks: its
// loader writes past an array for a chunk with more upvalue names than upvalues, and its VM
// reads past registers, constants, upvalues and code for operands out of range. The check walks
// the chunk as the loader will (every count and size against the bytes left) and every
// instruction of every function against its function's limits, so that a damaged or crafted
// chunk is refused before it is loaded. Allocates nothing; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

/// Functions nested deeper are refused (the compiler's own limit).
constexpr int kLuaChunkMaxNesting = 200;

/// Whether the bytes hold one precompiled function of this Lua library that is safe to load and
/// run. On refusal `reason` (when not null) names what is wrong.
bool LuaChunk_Check(const uint8_t* bytes, size_t size, const char** reason);
