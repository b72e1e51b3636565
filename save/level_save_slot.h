// The fields of one level's save slot that its level stream carries: the seven lists, the index
// of the breakable items by key, the Lua state and soft Lua state buffers, and what names the
// level (its record in the level section, its id and its level context). Main thread.
//
//   LevelSaveSlot& slot = *new LevelSaveSlot;       // large: keep it off the stack
//   slot.breakableIndex.Insert(item->key, item);    // the later item of a key wins
#pragma once

#include "framework/containers/fixed_dictionary.h"
#include "save/save_list.h"

#include <cstdint>

class svrContextBase;

constexpr uint32_t kLevelLuaStateCapacity = 18432;
/// Breakable items keyed modulo 1463, key 0 beside the slots.
constexpr uint64_t kBreakableIndexSlots = 1463;

using BreakableIndex = FixedDictionary<uint64_t, SaveListItem*>;

struct LevelSaveSlot {
    LevelSaveSlot() : breakableIndex(breakableSlots, kBreakableIndexSlots - 1) {}
    LevelSaveSlot(const LevelSaveSlot&) = delete;
    LevelSaveSlot& operator=(const LevelSaveSlot&) = delete;

    SaveList goStateList;
    SaveList entityList;
    SaveList eventList;
    SaveList binaryList;
    SaveList reactiveList;
    SaveList materialList;
    SaveList breakableList;
    BreakableIndex::Slot breakableSlots[kBreakableIndexSlots];
    BreakableIndex breakableIndex;
    uint32_t luaStateBytes = 0;
    uint32_t softLuaStateBytes = 0;
    uint8_t luaState[kLevelLuaStateCapacity];
    uint8_t softLuaState[kLevelLuaStateCapacity];
    int32_t recordIndex = -1;
    int32_t levelId = -1;
    svrContextBase* levelContext = nullptr;
};

/// Every list returned to its pools, the index and both Lua states emptied; what names the
/// level stays.
void LevelSaveSlot_ClearLists(LevelSaveSlot* slot);
