// The pickle blob: a pickle table (the flat form the "core.pickle" module makes of script state)
// as compact bytes, and back. Strings and the userdata entries of engine values go into one
// zlib stream; the pairs, tables and offsets follow it uncompressed. Every working table comes
// from the calling thread's frame stack and goes back before the call returns. Blobs come back
// from saves, so the reader takes the blob's length and checks every count, offset and code
// against it before it builds anything. Thread of the Lua state.
//
//   LuaPickleWriter out;
//   LuaPickleWriter_Init(&out, buffer, size);
//   if (!LuaPickleTables(L, &out) && out.total > size) ... // too small: out.total is what it needs
//   LuaUnpickleTables(L, blob, length);                    // pushes the rebuilt pickle table
#pragma once

#include <cstdint>

struct lua_State;

// One pickle's limits (the sizes of the working tables).
constexpr uint32_t kPickleMaxStrings = 256;
constexpr uint32_t kPickleMaxStringBytes = 8191; // terminators included
constexpr uint32_t kPickleMaxTables = 512;
constexpr uint32_t kPickleMaxPairs = 2048;
constexpr uint32_t kPickleMaxUserdata = 512;
constexpr uint32_t kPickleMaxUserdataBytes = 12288; // entry headers included
constexpr uint32_t kPicklePayloadCapacity = 128;
constexpr uint32_t kPickleHeaderBytes = 16;

/// The value codes of the wire.
enum ePickleCode : uint8_t {
    kPickleBool = 0,
    kPickleNumber = 1,
    kPickleString = 2,
    kPickleTableRef = 3,
    kPickleClassRef = 4,
    kPickleUserdata = 5,
};

/// A bounded output: once a piece does not fit, nothing more is written but `total` keeps
/// counting every byte the blob needs.
struct LuaPickleWriter {
    uint8_t* start;
    uint8_t* end;
    uint8_t* position;
    uint64_t total;
    uint8_t overflow;
};

void LuaPickleWriter_Init(LuaPickleWriter* out, void* buffer, uint32_t size);
inline uint32_t LuaPickleWriter_Written(const LuaPickleWriter* out) {
    return static_cast<uint32_t>(out->position - out->start);
}

/// Writes the pickle table on top of the stack (left there) as one blob at the writer's
/// position. False when "tableref_root" is not numeric (nothing written), when the table breaks
/// a limit or holds what cannot be pickled (logged; the blob is abandoned), and on overflow.
bool LuaPickleTables(lua_State* L, LuaPickleWriter* out);

/// Reads the `length` bytes of a blob and pushes the pickle table it holds; false (logged,
/// nothing pushed) when the blob is malformed in any way or a value cannot be rebuilt.
bool LuaUnpickleTables(lua_State* L, const void* blob, uint32_t length);

/// Where a client's pickle goes: the caller's buffer, or, when the pickle does not fit it, a
/// block of the size needed from the calling thread's frame stack (given back with the caller's
/// own frame-stack bookmark). `bytes` and `written` name the pickle (0: none); `needed` is the
/// size the writer counted.
struct LuaPickleOutput {
    void* buffer = nullptr;
    uint32_t capacity = 0;
    const uint8_t* bytes = nullptr;
    uint32_t written = 0;
    uint64_t needed = 0;
};

/// Writes the pickle table on top of the stack (left there) into `out`; a pickle too large for
/// the buffer is written again into frame memory of its size, or refused (logged) when there is
/// none. False when nothing was written.
bool LuaPickleToOutput(lua_State* L, LuaPickleOutput* out, const char* stateName);
