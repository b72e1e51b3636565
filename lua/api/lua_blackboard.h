// A script object's blackboard as the game-object API makes it: one block (a Lua userdata the
// registry keeps) holding the pair the blackboard map takes, the table the object's scripts
// write, the copy other scripts read, and the slots of both. The pickled form a script or a save
// keeps is little-endian: the entry count n, then n entries of a key (8 bytes) and its 24-byte
// value; the key-0 entry first when in use, then the used slots in slot order. Main thread.
//
//   void* block = lua_newuserdata(L, LuaBlackboard_BlockSize(capacity));
//   LuaBlackboard* board = LuaBlackboard_Build(block, capacity);
//   BlackboardMap_Get().Set(id, &board->pair);
#pragma once

#include "gameobjects/go_blackboard_map.h"

#include <cstddef>
#include <cstdint>

/// The most elements a script may ask for; a larger blackboard is refused.
constexpr int64_t kLuaBlackboardMostElements = 65536;
/// Bytes of one pickled entry and of the count before them.
constexpr size_t kLuaBlackboardEntryBytes = 32;
constexpr size_t kLuaBlackboardCountBytes = 8;

struct LuaBlackboard {
    BlackboardPair pair;
    BlackboardTable own;
    BlackboardTable shared;
    uint64_t capacity; // slots of each table
};

/// The slot count for a script's element count: n / 0.7, truncated (so a table stays at most 70%
/// full); at least 1.
uint64_t LuaBlackboard_CapacityFor(int64_t elements);
/// Bytes of the block for `capacity` slots per table: the fixed part, aligned to 8, and 64 bytes
/// a slot.
size_t LuaBlackboard_BlockSize(uint64_t capacity);
/// Builds both empty tables in a block of LuaBlackboard_BlockSize(capacity) bytes.
LuaBlackboard* LuaBlackboard_Build(void* block, uint64_t capacity);

/// Bytes of the pickled form of the table: 8 + 32 n.
size_t LuaBlackboard_PickledSize(const BlackboardTable& table);
/// Writes the pickled form; false (nothing written) when `capacity` is below its size.
bool LuaBlackboard_Pickle(const BlackboardTable& table, void* out, size_t capacity);
/// Restores the entries of a pickled form. Refused, with the table unchanged and `why` set: a
/// length other than 8 + 32 n, a count other than n, more entries than the table holds (its
/// slots and the key-0 entry), a key-0 entry that is not the first, or a key given twice.
bool LuaBlackboard_Unpickle(BlackboardTable* table, const void* data, size_t length, const char** why);
/// Count 0, the key-0 entry free, every slot's key 0.
void LuaBlackboard_Clear(BlackboardTable* table);
