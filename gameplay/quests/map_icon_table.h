// The map screen's icons: which token each spawned icon object stands for, so a picked icon can
// be turned back into map information. 256 pairs in static memory, searched linearly, slots used
// in index order. Main thread.
//
//   MapIconTable::Add(iconId, token);
//   if (MapToken* token = MapIconTable::Find(pickedId)) token->PushLuaTable(L);
#pragma once

#include <cstdint>

class MapToken;

namespace MapIconTable {

constexpr int32_t kSlots = 256;

/// The token of the icon, null for id 0 or an unknown id.
MapToken* Find(uint64_t id);
/// The slot holding the id, -1 for id 0 or an unknown id.
int32_t IndexOf(uint64_t id);
/// Reuses the id's slot, else takes the first free one; id 0 or a null token add nothing. A full
/// table drops the pair (logged once).
void Add(uint64_t id, MapToken* token);
/// Frees the id's slot; id 0 does nothing.
void Remove(uint64_t id);
/// Every slot free (each map build).
void Clear();

} // namespace MapIconTable
