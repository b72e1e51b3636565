/*
 * Turns a level save slot's lists into one bit stream and back. Writing and reading walk the same
 * sections in the same order, and nothing here lets the reader skip ahead, so a change of width or
 * order on one side must be made on the other too. The writer carries failure along in a running
 * flag, while the reader returns at the first section that fails. Other systems are reached
 * through one shared hook table, which has to be installed before a save or load that needs them.
 * The restore starts only once the last section is in.
 */
#include "save/level_stream.h"

#include "core/system/debug_output.h"

namespace {

// Every hook is null until LevelStream_InstallHooks runs, which is why each use tests its pointer
// first.
constinit LevelStreamHooks g_streamHooks = {};

constexpr int32_t kRenderRecordCountBits = 9;
// Counts up to 65535 fit, so kLevelLuaStateCapacity must stay within that for a full buffer to
// keep its true size.
constexpr int32_t kLuaCountBits = 16;

// Returns the items to their pools as they are written: the list is empty afterwards, also when
// the writer refused one (the next save captures them again).
bool WriteDrained(SaveList* list, SaveBitWriter& out) {
    // The count goes out before the loop takes the list apart; the reader needs it ahead of the
    // items.
    bool ok = out.WriteBits(list->count, kSaveListCountBits);
    while (SaveListItem* item = list->PopFront()) {
        // After a refusal the short circuit stops the writing, but the loop runs on so that the
        // remaining items still reach their pools.
        ok = ok && item->WriteBits(out);
        SaveItems_Release(item);
    }
    return ok;
}

// The items stay in the list, for lists that must outlive the save. ForEach visits them all, so
// after a refusal the rest are passed over without being written.
bool WriteKept(const SaveList& list, SaveBitWriter& out) {
    bool ok = out.WriteBits(list.count, kSaveListCountBits);
    list.ForEach([&](SaveListItem* item) { ok = ok && item->WriteBits(out); });
    return ok;
}

bool WriteLuaState(const uint8_t* bytes, uint32_t count, SaveBitWriter& out) {
    // This is the limit ReadLuaState checks, so a count written here is one it accepts.
    if (count > kLevelLuaStateCapacity) count = kLevelLuaStateCapacity;
    return out.WriteBits(count, kLuaCountBits) && out.WriteBytes(bytes, count);
}

// Reads into the buffer only a count that fits it; the count is kept once the bytes are in.
bool ReadLuaState(uint8_t* bytes, uint32_t* count, SaveBitReader& in, const char* what) {
    uint32_t n = 0;
    if (!in.Read(kLuaCountBits, &n)) return false;
    // Checked before any byte is copied, since the buffer holds no more than the capacity.
    if (n > kLevelLuaStateCapacity) {
        tb::DebugPrintf("SaveLists: a %s of %u bytes is above %u; the level is not read\n", what, n,
                        kLevelLuaStateCapacity);
        return false;
    }
    if (!in.ReadBytes(bytes, n)) return false;
    *count = n;
    return true;
}

// A default item of the kind from its pool; when the pool is empty, a scratch item that the
// caller reads and drops so the stream stays in step. Null when there is neither.
SaveListItem* NewItem(eSaveItemKind kind, bool* pooled, uint32_t* dropped) {
    if (SaveListItem* item = SaveItems_Acquire(kind)) {
        *pooled = true;
        return item;
    }
    *pooled = false;
    // Counted before a scratch item is known to exist, so a null result has raised the count as
    // well.
    ++*dropped;
    return SaveItems_Scratch(kind);
}

void LogDropped(uint32_t dropped, const char* section) {
    if (dropped != 0)
        tb::DebugPrintf("SaveLists: %u %s items dropped, their pool is empty\n", dropped, section);
}

// Appends to what the list already holds; nothing here empties it first.
bool ReadList(SaveList* list, eSaveItemKind kind, SaveBitReader& in, const char* name) {
    uint32_t count = 0;
    if (!in.Read(kSaveListCountBits, &count)) return false;
    uint32_t dropped = 0;
    bool ok = true;
    // With a count of 5 and 3 free pool items, 3 are appended, 2 are read into scratch items and
    // released, and the log reports 2 dropped. The next section still starts at the right bit.
    for (uint32_t i = 0; i < count && ok; ++i) {
        bool pooled = false;
        SaveListItem* item = NewItem(kind, &pooled, &dropped);
        if (item == nullptr) {
            tb::DebugPrintf("SaveLists: no %s item to read into; the level is not read\n", name);
            ok = false;
            break;
        }
        // Appended before it is read: if the read fails, the list still owns the item and nothing
        // leaks.
        if (pooled) list->Append(item);
        ok = item->ReadBits(in);
        if (!pooled) SaveItems_Release(item);
    }
    LogDropped(dropped, name);
    return ok;
}

// Marker respawn items up to kind 0. A stream ending here ends the section only: the Lua state
// count that follows then fails the read. False only when there is no item to read into.
bool ReadMarkerItems(LevelSaveSlot* slot, SaveBitReader& in) {
    uint32_t dropped = 0;
    for (;;) {
        uint32_t respawnKind = 0;
        uint32_t high = 0;
        uint32_t low = 0;
        if (!in.Read(2, &respawnKind) || respawnKind == kSaveRespawnNone) break;
        if (!in.Read(32, &high) || !in.Read(32, &low)) break;
        bool pooled = false;
        SaveListItem* item = NewItem(SaveItem_KindOfRespawn(respawnKind), &pooled, &dropped);
        if (item == nullptr) {
            // NewItem has already counted the item that the next message reports, so it is taken
            // off here.
            LogDropped(dropped - 1, "marker");
            tb::DebugPrintf("SaveLists: no marker item to read into; the level is not read\n");
            return false;
        }
        const bool read = item->ReadBits(in);
        // A failed read ends the section, while a scratch item was read only to move the stream
        // past it and the next entry follows. Both go back before anything is attached.
        if (!read || !pooled) {
            SaveItems_Release(item);
            if (!read) break;
            continue;
        }
        // Widened before the shift, because shifting a 32-bit value by 32 is undefined. High 1 and
        // low 2 give 0x0000000100000002.
        const uint64_t key = (uint64_t(high) << 32) | low;
        UIMarkerElement* element = g_streamHooks.attachSaveItem != nullptr
                                       ? g_streamHooks.attachSaveItem(slot->levelContext, key, item)
                                       : nullptr;
        if (element == nullptr) {
            SaveItems_Release(item); // no object of that identity: back to its pool
            continue;
        }
        if (g_streamHooks.setElementFlags != nullptr)
            g_streamHooks.setElementFlags(element, kMarkerElementFromSave);
    }
    LogDropped(dropped, "marker");
    return true;
}

bool ReadRenderState(LevelSaveSlot* slot, SaveBitReader& in) {
    if (g_streamHooks.readRenderState != nullptr)
        return g_streamHooks.readRenderState(slot->levelContext, in);
    uint32_t count = 0;
    if (!in.Read(kRenderRecordCountBits, &count)) return true; // fails at the Lua state count
    // The size of a record is not known here, so a count above 0 cannot be stepped over and has to
    // fail the read.
    if (count == 0) return true;
    tb::DebugPrintf("SaveLists: %u renderer level records cannot be read; the level is not read\n", count);
    return false;
}

bool ReadBreakables(LevelSaveSlot* slot, SaveBitReader& in) {
    uint32_t high = 0;
    uint32_t low = 0;
    // Peeking leaves the reader where it is, so a missing or different tag consumes nothing.
    // Exactly 64 bits left would hold the tag but no list count, hence the test for more than 64.
    if (in.BitsLeft() <= 64 || !in.Peek(32, &high) || !in.Peek(32, &low, 32) || high != kBreakablesTagHigh ||
        low != kBreakablesTagLow)
        return true; // a save without breakables: the reader stays after the Lua state
    (void)in.ReadBits(32);
    (void)in.ReadBits(32);
    if (!ReadList(&slot->breakableList, eSaveItemKind::kBreakable, in, "breakable")) return false;
    bool full = false;
    slot->breakableList.ForEach([&](SaveListItem* item) {
        BreakableIndex& index = slot->breakableIndex;
        // A key already in the index passes even when all slots are taken, as it needs no new one.
        if (!index.Contains(item->Key()) && index.Count() >= kBreakableIndexSlots) {
            // The return leaves only this visit; the walk goes on, and the item stays in
            // breakableList without being indexed or applied.
            full = true;
            return;
        }
        index.Insert(item->Key(), item);
        // Runs while the stream is read, before Restore and also for a level that is not wanted.
        if (g_streamHooks.applyBreakable != nullptr) g_streamHooks.applyBreakable(slot, item);
    });
    if (full) tb::DebugPrintf("SaveLists: the breakable index is full; later breakables keep their state\n");
    return true;
}

template <class Fn> void Step(Fn* fn, LevelSaveSlot* slot) {
    if (fn != nullptr) fn(slot);
}

// Runs the restore steps in a fixed order: object states first, then markers and parent links,
// then timers and events, and the Lua state last before restoreEnd. A missing hook skips its own
// step only.
void Restore(LevelSaveSlot* slot) {
    Step(g_streamHooks.restoreBegin, slot);
    Step(g_streamHooks.resolveMaterials, slot);
    // Applying consumes the list: each item returns to its pool, even when no hook is there to
    // apply it.
    while (SaveListItem* item = slot->goStateList.PopFront()) {
        if (g_streamHooks.applyGOState != nullptr) g_streamHooks.applyGOState(slot, item);
        SaveItems_Release(item);
    }
    Step(g_streamHooks.respawnMarkers, slot);
    Step(g_streamHooks.resolveParentLinks, slot);
    if (g_streamHooks.resetGpuSlotFreeLists != nullptr) g_streamHooks.resetGpuSlotFreeLists();
    Step(g_streamHooks.applyEntityTimers, slot);
    Step(g_streamHooks.applyEvents, slot);
    if (g_streamHooks.unpickleLua != nullptr)
        g_streamHooks.unpickleLua(slot, slot->luaState, slot->luaStateBytes);
    Step(g_streamHooks.restoreEnd, slot);
}

// The marker hook takes a plain function pointer, which cannot capture, so the writer and the
// result travel through its user pointer.
struct MarkerWalk {
    SaveBitWriter* out;
    bool ok;
};

} // namespace

void LevelStream_InstallHooks(const LevelStreamHooks* hooks) {
    // The table is copied whole, so the caller's struct may go afterwards, and a second install
    // replaces every hook rather than merging.
    g_streamHooks = hooks != nullptr ? *hooks : LevelStreamHooks{};
}

bool SaveLists_WriteRespawnItem(UIMarkerElement* element, EntityContext* context, SaveBitWriter& out) {
    SaveListItem* item = g_streamHooks.elementItem != nullptr ? g_streamHooks.elementItem(element) : nullptr;
    // Remembers that the item is a temporary one. An item held by the element itself must not be
    // released here.
    SaveListItem* captured = nullptr;
    if (item == nullptr && g_streamHooks.elementHasObject != nullptr &&
        g_streamHooks.elementHasObject(element) && g_streamHooks.captureElementItem != nullptr)
        item = captured = g_streamHooks.captureElementItem(element);
    // Nothing to save is a success, not a refusal.
    if (item == nullptr) return true;
    bool ok = true;
    const uint32_t respawnKind = item->GetKind();
    if (respawnKind == kSaveRespawnNone || respawnKind > kSaveRespawnObject) {
        // Kind 0 would end the section early and put the rest of the stream out of step.
        tb::DebugPrintf("SaveLists: a marker element holds an item that cannot respawn; not saved\n");
    } else {
        const uint64_t key = g_streamHooks.contextKey != nullptr ? g_streamHooks.contextKey(context) : 0;
        // High half first, as ReadMarkerItems expects: key 0x0000000100000002 is written as 1,
        // then 2.
        ok = out.WriteBits(respawnKind, 2) && out.WriteBits(uint32_t(key >> 32), 32) &&
             out.WriteBits(uint32_t(key), 32) && item->WriteBits(out);
    }
    if (captured != nullptr) SaveItems_Release(captured);
    return ok;
}

bool SaveLists_Write(LevelSaveSlot* slot, SaveBitWriter& out) {
    bool ok = WriteDrained(&slot->goStateList, out);
    // The call stands left of && so that this list is drained even after an earlier failure. The
    // kept lists below put ok first, as they have no items to give back.
    ok = WriteDrained(&slot->entityList, out) && ok;
    ok = WriteDrained(&slot->eventList, out) && ok;
    ok = ok && WriteKept(slot->binaryList, out) && WriteKept(slot->materialList, out) &&
         WriteKept(slot->reactiveList, out);
    if (ok && g_streamHooks.forEachMarkerElement != nullptr) {
        MarkerWalk walk{&out, true};
        g_streamHooks.forEachMarkerElement(
            slot->levelContext,
            [](UIMarkerElement* element, EntityContext* context, void* user) {
                auto* w = static_cast<MarkerWalk*>(user);
                w->ok = w->ok && SaveLists_WriteRespawnItem(element, context, *w->out);
            },
            &walk);
        ok = walk.ok;
    }
    // Written even when no marker was visited; without it the reader would take the next section's
    // bits for another respawn kind.
    ok = ok && out.WriteBits(kSaveRespawnNone, 2);
    ok = ok && (g_streamHooks.writeEncounterWaves == nullptr ||
                g_streamHooks.writeEncounterWaves(slot->levelId, out));
    if (ok) {
        ok = g_streamHooks.writeRenderState != nullptr
                 ? g_streamHooks.writeRenderState(slot->levelContext, out)
                 : out.WriteBits(0, kRenderRecordCountBits);
    }
    ok = ok && WriteLuaState(slot->luaState, slot->luaStateBytes, out);
    ok = ok && out.WriteBits(kBreakablesTagHigh, 32) && out.WriteBits(kBreakablesTagLow, 32) &&
         WriteKept(slot->breakableList, out);
    return ok;
}

bool SaveLists_Read(LevelSaveSlot* slot, SaveBitReader& in) {
    // The order must match SaveLists_Write, because the lists carry no name or kind in the stream.
    if (!ReadList(&slot->goStateList, eSaveItemKind::kGOState, in, "GOState") ||
        !ReadList(&slot->entityList, eSaveItemKind::kEntity, in, "entity") ||
        !ReadList(&slot->eventList, eSaveItemKind::kEvent, in, "event") ||
        !ReadList(&slot->binaryList, eSaveItemKind::kBinary, in, "binary") ||
        !ReadList(&slot->materialList, eSaveItemKind::kMaterial, in, "material") ||
        !ReadList(&slot->reactiveList, eSaveItemKind::kReactive, in, "reactive"))
        return false;
    if (!ReadMarkerItems(slot, in)) return false;
    // A wave section that does not read leaves the rest of the stream out of step.
    if (g_streamHooks.readEncounterWaves != nullptr && !g_streamHooks.readEncounterWaves(slot->levelId, in))
        return false;
    if (!ReadRenderState(slot, in)) return false;
    if (!ReadLuaState(slot->luaState, &slot->luaStateBytes, in, "Lua state")) return false;
    if (!ReadBreakables(slot, in)) return false;
    // Without the hook, or for a level that is not wanted, the lists just stay filled in the slot.
    if (g_streamHooks.levelWanted != nullptr && g_streamHooks.levelWanted(slot)) Restore(slot);
    return true;
}

bool SoftLuaState_Write(const LevelSaveSlot* slot, SaveBitWriter& out) {
    return WriteLuaState(slot->softLuaState, slot->softLuaStateBytes, out);
}

bool SoftLuaState_Read(LevelSaveSlot* slot, SaveBitReader& in) {
    if (!ReadLuaState(slot->softLuaState, &slot->softLuaStateBytes, in, "soft Lua state")) return false;
    const bool underWay = g_streamHooks.restoreUnderWay != nullptr && g_streamHooks.restoreUnderWay();
    // A restore already under way has had its begin step, so it is not begun twice; restoreEnd
    // follows in either case.
    if (!underWay) Step(g_streamHooks.restoreBegin, slot);
    if (g_streamHooks.softUnpickleLua != nullptr)
        g_streamHooks.softUnpickleLua(slot, slot->softLuaState, slot->softLuaStateBytes);
    Step(g_streamHooks.restoreEnd, slot);
    return true;
}
