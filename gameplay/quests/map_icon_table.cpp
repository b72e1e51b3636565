/*
 * Keeps the icon pairs in two parallel arrays, where an id of 0 marks a free slot. Lookup, adding
 * and removal all find their slot through the same linear search, so an id is held at most once.
 */
#include "gameplay/quests/map_icon_table.h"

#include "core/system/debug_output.h"

namespace {

struct Slots {
    uint64_t ids[MapIconTable::kSlots];
    MapToken* tokens[MapIconTable::kSlots];
};
constinit Slots g_icons{};
constinit bool g_fullLogged = false;

} // namespace

int32_t MapIconTable::IndexOf(uint64_t id) {
    // Without this check, id 0 would match the first free slot.
    if (id == 0) return -1;
    for (int32_t i = 0; i < kSlots; ++i)
        if (g_icons.ids[i] == id) return i;
    return -1;
}

MapToken* MapIconTable::Find(uint64_t id) {
    const int32_t i = IndexOf(id);
    return i < 0 ? nullptr : g_icons.tokens[i];
}

void MapIconTable::Add(uint64_t id, MapToken* token) {
    if (id == 0 || token == nullptr) return;
    int32_t slot = IndexOf(id);
    // Runs only when the id is new; a known id keeps its slot and just gets the new token.
    for (int32_t i = 0; slot < 0 && i < kSlots; ++i)
        if (g_icons.ids[i] == 0) slot = i;
    if (slot < 0) {
        // The icon stays on screen; only picking it answers nothing.
        if (!g_fullLogged)
            tb::DebugPrintf("MapIconTable: all %d slots taken; icon %016llx is not registered\n", kSlots,
                            static_cast<unsigned long long>(id));
        g_fullLogged = true;
        return;
    }
    g_icons.ids[slot] = id;
    g_icons.tokens[slot] = token;
}

void MapIconTable::Remove(uint64_t id) {
    const int32_t i = IndexOf(id);
    if (i < 0) return;
    g_icons.ids[i] = 0;
    g_icons.tokens[i] = nullptr;
}

void MapIconTable::Clear() {
    g_icons = {};
    // Lets a table that fills up again log once more.
    g_fullLogged = false;
}
