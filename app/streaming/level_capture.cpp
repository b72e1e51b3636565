/*
 * Turns the state of a loaded level into saved blocks and brings such blocks back to life.
 * LevelState_Capture gathers objects, entity timers, pending responses and the Lua pickle in the
 * level's save slot, then writes them as a full or a soft block into a span of the level's record.
 * On the way back a block is first copied into a static pending buffer, read from there into the
 * slot, and applied to the live level by the LevelRestore functions, which the level stream
 * reaches through the hooks installed at the end. All levels share the one set of buffers in
 * g_blocks, so a pending block has to be applied before the next of its kind is loaded. Entities
 * and objects are matched between save and level by identity keys, not by pointers.
 */
#include "app/streaming/level_capture.h"

#include "app/boot/boot_options.h"
#include "app/seams.h"
#include "app/services/world/wave_services.h"
#include "app/streaming/detail/wad_stream_state.h"
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/system/debug_output.h"
#include "core/text/guid.h"
#include "core/text/hash_id_tree.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/world/saved_state.h"
#include "lua/clients/lua_level_client.h"
#include "lua/pickle/lua_pickle.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/scene/ren_entity_client.h"
#include "resources/wad_context.h"
#include "save/go_state_capture.h"
#include "save/level_save_slot.h"
#include "save/level_stream.h"
#include "save/save_list.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <cctype>
#include <cstring>
#include <type_traits>

namespace {

// Scratch space for writing one block of each kind and for holding one loaded block of each kind
// until its level takes it. Every level uses the same arrays, so two captures must not overlap.
struct PendingBlocks {
    // Static, never on the stack: the writer runs on loading fibers with small stacks.
    uint32_t fullWords[kLevelFullBlockWords];
    uint8_t soft[kLevelSoftBlockBytes];
    uint8_t pendingFull[kLevelFullBlockBytes];
    uint8_t pendingSoft[kLevelSoftBlockBytes];
    // Bytes waiting in pendingFull; 0 means nothing waits. The count is set by each load and put
    // back to 0 by the apply, so a block is applied once at most.
    uint32_t pendingFullCount;
    uint32_t pendingSoftCount;
};
constinit PendingBlocks g_blocks{};
// Replacements for single steps of capture and restore. A null member selects the built-in step;
// for the spawn records, which have none here, it reports a seam instead.
constinit LevelCaptureHooks g_hooks{};

// Carries what LevelRestore_Begin did over to LevelRestore_End. There is one instance, so restores
// cannot nest.
struct RestoreState {
    bool underWay;
    bool connected; // the restore connected the level and disconnects it at its end
};
constinit RestoreState g_restore{};

// Save slots and stream slots are parallel arrays: the distance of the slot from save slot 0 is
// also the index of its stream slot. The slot must therefore come from that array, never be a copy
// of one.
WadLevelSlot* StreamSlotOf(const LevelSaveSlot* slot) {
    const LevelSaveSlot* first = LevelSaveSlot_Get(0);
    if (slot == nullptr || first == nullptr) return nullptr;
    const ptrdiff_t index = slot - first;
    return index >= 0 && index < kWadLevelSlotCount ? &StreamState().levelSlots[index] : nullptr;
}

// Answers null for a null slot as well as for a record index outside 0 to levelCount - 1, so
// callers test this result alone before they touch the slot.
WadLevelRecord* RecordOfSlot(const LevelSaveSlot* slot) {
    WadStreamState& s = StreamState();
    if (slot == nullptr || slot->recordIndex < 0 || slot->recordIndex >= s.levelCount) return nullptr;
    return &s.levels[slot->recordIndex];
}

/// Writes a block behind its 16-bit count into the span, then rewinds it.
void WriteBlock(SaveSpan* span, const void* bytes, uint32_t count) {
    if (SaveData_Stream().shared == nullptr) return; // saves are off: nothing keeps the block
    // The error state outlives a single write. Remembering it keeps the message below to the block
    // that caused the failure, instead of repeating it for each block after it.
    const bool failedBefore = SaveData_Failed();
    SaveSpan_BeginWrite(span);
    // Callers keep count below 0x10000; a block of 65536 bytes would be stored with the count 0
    // and read back as missing.
    const uint16_t length = static_cast<uint16_t>(count);
    SaveData_WriteBytes(&length, sizeof length);
    SaveData_WriteBytes(bytes, count);
    // Leaves the span at its start, ready to be read or copied.
    SaveSpan_Rewind(span);
    if (!failedBefore && SaveData_Failed())
        WadStream_Log("LevelState: the shared save buffer has no room for a block of %u bytes", count + 2);
}

/// A block read from its span into `buffer`; its count, 0 when it is missing or too large. The
/// stream's error word is the save's: a bad block leaves it as it was.
uint32_t LoadBlock(SaveSpan* span, uint8_t* buffer, uint32_t capacity, const char* what) {
    if (span == nullptr || span->start == nullptr || span->count == 0) return 0;
    SaveStream& stream = SaveData_Stream();
    // The old error is set aside and cleared so that the checks below see only what this block's
    // own reads caused. It is put back at the end.
    const int32_t error = stream.error;
    stream.error = kSaveStreamOk;
    SaveSpan* const current = stream.currentSpan;
    SaveSpan_SetCurrent(span);
    // Reading starts at the count whatever position an earlier reader left behind.
    span->cursor = span->start;
    uint16_t count = 0;
    SaveData_ReadBytes(&count, sizeof count);
    // The count comes from the save, so it is compared with the buffer before any byte is copied.
    if (stream.error == kSaveStreamOk && count > capacity) {
        WadStream_Log("LevelState: a %s block of %u bytes passes its buffer of %u; it is not applied", what,
                      count, capacity);
        count = 0;
    } else if (stream.error == kSaveStreamOk) {
        // A read that fails here may have filled part of the buffer; the count of 0 returned below
        // is what keeps that part from being used.
        SaveData_ReadBytes(buffer, count);
    }
    if (stream.error != kSaveStreamOk) {
        WadStream_Log("LevelState: a %s block is shorter than its count; it is not applied", what);
        count = 0;
    }
    SaveSpan_Rewind(span);
    // The span that was current before becomes current again, unless it was this very span, which
    // is finished with and leaves none current.
    stream.currentSpan = current != span ? current : nullptr;
    stream.error = error;
    return count;
}

LuaLevelClient* LuaClientOfLevel(svrContextBase* level) {
    return level != nullptr ? LuaLevelClientOf(static_cast<wadContext*>(level)) : nullptr;
}

/// The level's Lua client pickled into `buffer`; without a VM, the pickle it keeps stands. A
/// pickle past `limit` answers its length and leaves the buffer alone.
bool PickleLevelClient(svrContextBase* level, uint8_t* buffer, uint32_t limit, uint32_t* length, bool soft) {
    LuaLevelClient* client = LuaClientOfLevel(level);
    if (client == nullptr) return false;
    // A client whose VM is not running cannot be pickled, but it may still hold the pickle it was
    // given. That one is passed on, so saving before the VM starts does not lose it.
    if (client->state == nullptr) {
        uint32_t kept = 0;
        // A failed copy has two meanings: a length above the limit is kept so that the caller can
        // report it, and anything else counts as no pickle.
        if (!client->CopyPickleBlob(buffer, limit, &kept, soft) && kept <= limit) kept = 0;
        *length = kept;
        return true;
    }
    LuaPickleOutput out;
    out.buffer = buffer;
    out.capacity = limit;
    if (soft)
        client->SoftPickle(&out);
    else
        client->Pickle(&out);
    // A pickle too large for the buffer was written into frame memory of its own.
    if (out.bytes == nullptr) out.written = 0;
    // memmove, since the pickler may have left its bytes at another place that overlaps the
    // buffer. A pickle above the limit is not moved; its length alone tells the caller.
    if (out.written != 0 && out.written <= limit && out.bytes != buffer)
        std::memmove(buffer, out.bytes, out.written);
    *length = out.written;
    // True with a length of 0 means there is nothing to keep; false means there is no client, and
    // the caller then leaves its old length alone.
    return true;
}

/// A client that has not started keeps the pickle and restores it when its VM starts.
void UnpickleLevelClient(LevelSaveSlot* slot, const uint8_t* bytes, uint32_t count, bool soft) {
    LuaLevelClient* client = slot != nullptr ? LuaClientOfLevel(slot->levelContext) : nullptr;
    if (client == nullptr || bytes == nullptr || count == 0) return;
    if (soft)
        client->SoftUnpickle(bytes, count);
    else
        client->Unpickle(bytes, count);
}

// Leaves the value untouched when the character is no digit, which the version stamp relies on for
// its 0. The cast is needed because isdigit is undefined for negative char values.
bool Digit(char c, uint32_t* value) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
    *value = static_cast<uint32_t>(c - '0');
    return true;
}

} // namespace

// The table is copied, so the caller's need not outlive the call. Null brings back the built-in
// steps.
void LevelCapture_InstallHooks(const LevelCaptureHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : LevelCaptureHooks{};
}

// Packs two version texts of the form "dd.dd" into eight 4-bit digits, the first text in the upper
// half. "01.05" and "02.10" give 0x01050210. Either text being null or empty answers false and
// leaves the stamp as it was.
bool LevelState_VersionStamp(const char* first, const char* second, uint32_t* stamp) {
    if (first == nullptr || second == nullptr || first[0] == '\0' || second[0] == '\0') return false;
    uint32_t packed = 0;
    for (const char* text : {first, second}) {
        const size_t length = std::strlen(text);
        // Index 2, the separator, is skipped, whatever character stands there.
        for (size_t at : {0u, 1u, 3u, 4u}) {
            uint32_t digit = 0;
            // A character that is missing or not a digit counts as 0.
            if (at < length) (void)Digit(text[at], &digit);
            packed = packed << 4 | digit;
        }
    }
    *stamp = packed;
    return true;
}

// Fills the buffer and its length together. When the level has no Lua client the length keeps its
// old value, so the pickle from an earlier capture stays in force.
void LevelState_PickleLua(svrContextBase* level, uint8_t* buffer, uint32_t* length, bool soft) {
    uint32_t taken = *length;
    const auto pickle = g_hooks.pickleLua != nullptr ? g_hooks.pickleLua : &PickleLevelClient;
    if (!pickle(level, buffer, kLevelLuaStateCapacity, &taken, soft)) return;
    if (taken > kLevelLuaStateCapacity) {
        WadStream_Log("LevelState: a Lua pickle of %u bytes passes its %u; none is kept", taken,
                      kLevelLuaStateCapacity);
        // Storing the real length would make later readers run past the buffer, which holds none
        // of this pickle.
        taken = 0;
    }
    *length = taken;
}

// Nine counters: the bytes of both Lua pickles, the number of saved objects, then how many of
// those have each of the flag bits 0 to 5. An object with flags 0x25 (bits 0, 2 and 5) adds one to
// stats[3], stats[5] and stats[8].
void LevelState_WriteStats(uint32_t stats[9], const LevelSaveSlot* slot) {
    std::memset(stats, 0, 9 * sizeof(uint32_t));
    stats[0] = slot->luaStateBytes;
    stats[1] = slot->softLuaStateBytes;
    stats[2] = SaveList_Count(&slot->goStateList);
    slot->goStateList.ForEach([&](SaveListItem* item) {
        const auto* state = static_cast<const GOState_SaveListItem*>(item);
        for (int32_t aspect = 0; aspect < 6; ++aspect)
            if ((state->objectFlags >> aspect & 1u) != 0) ++stats[3 + aspect];
    });
}

// Writes the slot's lists and right behind them, in the same bit stream, the spawn records.
// LevelState_ApplyPending reads them in this order, so the two must change together.
void LevelState_WriteFullBlock(int32_t slotIndex, SaveSpan* span) {
    LevelSaveSlot* slot = LevelSaveSlot_Get(static_cast<uint32_t>(slotIndex));
    WadLevelRecord* record = RecordOfSlot(slot);
    // A null slot ends here too, which is why slot can be used below without a test of its own.
    if (record == nullptr) return;
    SaveBitWriter out(g_blocks.fullWords, sizeof g_blocks.fullWords);
    bool written = true;
    if (slot->levelId != 0) written = LevelState_WriteSlotById(slot->levelId, out);
    // The spawn queue has nothing of level id 0.
    bool spawns = written;
    if (spawns && slot->levelId != 0) {
        if (g_hooks.writeSpawnRecords != nullptr)
            spawns = g_hooks.writeSpawnRecords(slot->levelId, out);
        else
            Seam(eSeam::kLevelCapture_SpawnRecords);
    }
    uint32_t count = out.Finish();
    // The block's count is 16 bits wide, so 65535 bytes is the most that can be stored, even if
    // the buffer were larger.
    if (!written || !spawns || count >= 0x10000u) {
        WadStream_Log(
            "LevelState: the state of '%s' does not fit its %u-byte block (%s); the level restores from "
            "its package",
            record->name, kLevelFullBlockBytes,
            !written  ? "its lists"
            : !spawns ? "its spawn records"
                      : "size");
        // An empty block is still written: it replaces what an earlier capture left in the span,
        // and LoadBlock reports it as nothing to apply.
        count = 0;
    }
    WriteBlock(span, g_blocks.fullWords, count);
    // One mark is taken off per block written, A before B. With both set, the first write leaves B
    // standing and the second clears it.
    if ((record->flags & kWadLevelChangeMarkA) != 0)
        record->flags &= ~kWadLevelChangeMarkA;
    else
        record->flags &= ~kWadLevelChangeMarkB;
}

void LevelState_WriteSoftBlock(int32_t slotIndex, SaveSpan* span) {
    LevelSaveSlot* slot = LevelSaveSlot_Get(static_cast<uint32_t>(slotIndex));
    if (RecordOfSlot(slot) == nullptr) return;
    uint32_t count = 0;
    LevelSaveSlot* byId = slot->levelId != 0 ? LevelSaveSlot_FindByLevelId(slot->levelId) : nullptr;
    // Without a level id or a slot found by it, an empty block goes out, so no older soft state
    // remains in the span.
    if (byId != nullptr) {
        SaveBitWriter out(g_blocks.soft, sizeof g_blocks.soft);
        if (SoftLuaState_Write(byId, out)) count = out.Finish();
    }
    WriteBlock(span, g_blocks.soft, count);
}

// Captures one level and answers whether it did. A level that has not finished initialising or has
// begun to unload is refused, which keeps the blocks of its last good capture. The soft form
// refreshes only the soft Lua state; the full form leaves the soft block alone.
bool LevelState_Capture(int32_t slotIndex, bool softOnly) {
    LevelSaveSlot* slot = LevelSaveSlot_Get(static_cast<uint32_t>(slotIndex));
    WadLevelRecord* record = RecordOfSlot(slot);
    if (record == nullptr || (record->flags & kWadLevelInitialised) == 0 ||
        (record->flags & kWadLevelUnloadBegun) != 0)
        return false;
    if (softOnly) {
        LevelState_PickleLua(slot->levelContext, slot->softLuaState, &slot->softLuaStateBytes, true);
        LevelState_WriteSoftBlock(slotIndex, &record->saved[kWadSavedSoft]);
    } else {
        const char* first = nullptr;
        const char* second = nullptr;
        if (g_hooks.versionStrings != nullptr) {
            g_hooks.versionStrings(&first, &second);
        } else {
            first = BootOptions_Get().build.appVersion;
            second = BootOptions_Get().build.masterVersion;
        }
        // If the texts give no stamp, the record keeps its earlier stamp and flag.
        if (LevelState_VersionStamp(first, second, &record->versionStamp))
            record->flags |= kWadLevelVersionValid;
        // The part arrays of the captures live in the frame allocator until the block is written.
        tb::ScopedStandardBookmarkAllocator arena;
        slot->captureArena = &arena;
        // Each capture starts from empty lists; otherwise a second one would add the same objects
        // to those of the first.
        SaveList_Clear(&slot->goStateList);
        if (g_hooks.captureObjects != nullptr)
            g_hooks.captureObjects(slot);
        else
            (void)GOState_CaptureLevel(slot);
        SaveList_Clear(&slot->entityList);
        SaveList_Clear(&slot->eventList);
        if (g_hooks.captureEntities != nullptr) {
            g_hooks.captureEntities(slot);
        } else {
            LevelEntities_CaptureTimers(slot);
            LevelEntities_CaptureEvents(slot);
        }
        LevelState_PickleLua(slot->levelContext, slot->luaState, &slot->luaStateBytes, false);
        if (g_hooks.captureControllers != nullptr) {
            g_hooks.captureControllers(slot);
        } else {
            // Unlike the lists above, materialList is not cleared here: the built-in step visits
            // the items it already holds.
            slot->materialList.ForEach(
                [](SaveListItem* item) { Material_CaptureAnim(static_cast<Material_SaveListItem*>(item)); });
            (void)Reactive_CaptureLevel(slot);
        }
        // This has to come last, once every list and the pickle are filled, and while the arena
        // still holds the part arrays the lists refer to.
        LevelState_WriteFullBlock(slotIndex, &record->saved[kWadSavedFull]);
        // The arena ends with this scope, so the slot must not keep its address.
        slot->captureArena = nullptr;
    }
    // Runs after the arena is gone; it reads the items' flags and the lengths, not the part
    // arrays.
    LevelState_WriteStats(record->captureStats, slot);
    return true;
}

// A level that refuses its capture does not stop the others.
void LevelState_CaptureAll(bool softOnly) {
    WadStreamState& s = StreamState();
    for (int32_t i = 0; i < kWadLevelSlotCount; ++i)
        if (s.levelSlots[i].context != nullptr) (void)LevelState_Capture(i, softOnly);
}

void LevelState_LoadPendingFull(SaveSpan* span) {
    g_blocks.pendingFullCount = LoadBlock(span, g_blocks.pendingFull, sizeof g_blocks.pendingFull, "full");
}

void LevelState_LoadPendingSoft(SaveSpan* span) {
    g_blocks.pendingSoftCount = LoadBlock(span, g_blocks.pendingSoft, sizeof g_blocks.pendingSoft, "soft");
}

// Applies what waits for this level, the full block before the soft one. Level id 0 applies
// nothing but still drops both blocks, so they cannot reach the next level.
void LevelState_ApplyPending(int32_t levelId) {
    if (g_blocks.pendingFullCount != 0) {
        SaveBitReader in(g_blocks.pendingFull, g_blocks.pendingFullCount);
        // The spawn records begin where the lists end, so they can only be found if the lists were
        // read completely.
        if (levelId != 0 && LevelState_ReadSlotById(levelId, in)) {
            if (g_hooks.readSpawnRecords != nullptr)
                (void)g_hooks.readSpawnRecords(levelId, in);
            else
                Seam(eSeam::kLevelCapture_SpawnRecords);
        }
        g_blocks.pendingFullCount = 0;
    }
    LevelState_ApplyPendingSoft(levelId);
}

void LevelState_ApplyPendingSoft(int32_t levelId) {
    if (g_blocks.pendingSoftCount == 0) return;
    SaveBitReader in(g_blocks.pendingSoft, g_blocks.pendingSoftCount);
    LevelSaveSlot* slot = levelId != 0 ? LevelSaveSlot_FindByLevelId(levelId) : nullptr;
    if (slot != nullptr) (void)SoftLuaState_Read(slot, in);
    // Cleared even when no slot was found or the read failed; the block is not tried again.
    g_blocks.pendingSoftCount = 0;
}

uint32_t LevelState_PendingFullCount() {
    return g_blocks.pendingFullCount;
}

uint32_t LevelState_PendingSoftCount() {
    return g_blocks.pendingSoftCount;
}

bool LevelState_ReadSlot(LevelSaveSlot* slot, SaveBitReader& in) {
    if (slot == nullptr) return false;
    // Arrays read from the block live only until this function returns. The reader belongs to the
    // caller, so its allocator pointer is taken back before the allocator dies.
    tb::ScopedStandardBookmarkAllocator arrays;
    in.allocator = &arrays;
    const bool read = SaveLists_Read(slot, in);
    in.allocator = nullptr;
    return read;
}

bool LevelState_ReadSlotById(int32_t levelId, SaveBitReader& in) {
    return LevelState_ReadSlot(LevelSaveSlot_FindByLevelId(levelId), in);
}

// A null slot is a failure here, whereas LevelState_WriteSlotById treats a missing slot as success
// with nothing written.
bool LevelState_WriteSlot(LevelSaveSlot* slot, SaveBitWriter& out) {
    return slot != nullptr && SaveLists_Write(slot, out);
}

bool LevelState_WriteSlotById(int32_t levelId, SaveBitWriter& out) {
    // A level without a slot writes nothing and still restores from its package.
    LevelSaveSlot* slot = LevelSaveSlot_FindByLevelId(levelId);
    return slot == nullptr || SaveLists_Write(slot, out);
}

// Pushes the level's package and connects the level if it is not active. Each Begin needs its End,
// with the slot's context still the same, since End looks the context up again to decide whether
// to pop.
void LevelRestore_Begin(LevelSaveSlot* slot) {
    g_restore.underWay = true;
    g_restore.connected = false;
    WadLevelSlot* level = StreamSlotOf(slot);
    wadContext* context = level != nullptr ? level->context : nullptr;
    if (context == nullptr) return;
    WadStream_PushPackage(context);
    if (!context->IsActive()) {
        WadStream_Connect(context, true);
        // Noted only if the connect took effect, so that End does not disconnect a level that was
        // active before or never became so.
        g_restore.connected = context->IsActive();
    }
}

void LevelRestore_End(LevelSaveSlot* slot) {
    WadLevelSlot* level = StreamSlotOf(slot);
    wadContext* context = level != nullptr ? level->context : nullptr;
    if (context != nullptr) {
        // Undone in the reverse order of Begin: disconnect while the package is still pushed, then
        // pop it.
        if (g_restore.connected) WadStream_Disconnect(context);
        WadStream_PopPackage();
    }
    g_restore = RestoreState{};
}

bool LevelRestore_UnderWay() {
    return g_restore.underWay;
}

// Turns the saved ages back into times on the present clock and empties the list. A trigger 10
// seconds old at the capture, restored at clock 250, gets the time 240. An item whose entity is
// not found is dropped.
void LevelRestore_ApplyEntityTimers(LevelSaveSlot* slot) {
    const float now = g_hooks.entityClock != nullptr ? g_hooks.entityClock() : Entity_GetClock();
    // The capture stored how long ago each trigger was: the restored times lie that far back.
    const auto back = [now](float elapsed) {
        // The marker for "no time" is passed through, since subtracting it would turn it into an
        // ordinary time.
        return elapsed == kEntityNoTime ? kEntityNoTime : now - elapsed;
    };
    while (SaveListItem* first = slot->entityList.PopFront()) {
        auto* item = static_cast<Entity_SaveListItem*>(first);
        auto* set = g_hooks.setEntityTimers != nullptr ? g_hooks.setEntityTimers : &LevelEntities_SetTimers;
        (void)set(slot->levelContext, item->key, back(item->sinceFirst), back(item->sinceSecond),
                  item->count);
        SaveItems_Release(item);
    }
}

// --- the level entities' part ----------------------------------------------------------------

namespace {

// Every entity client of the level's entity contexts (active and inactive, both of their lists);
// true from `fn` stops.
template <class Fn> void ForEachLevelEntity(const svrContextBase* level, Fn&& fn) {
    using Visit = std::remove_reference_t<Fn>;
    // The visitor travels as the user pointer, and its answer is negated because
    // Entity_ForEachClient goes on while it gets true, whereas fn stops with true.
    if (level == nullptr) return;
    (void)Entity_ForEachClient(
        level, [](EntityClient* entity, void* user) { return !(*static_cast<Visit*>(user))(entity); }, &fn);
}

// The marker elements of the level's entity contexts: the active ones, then the others.
template <class Fn> void ForEachLevelMarker(const svrContextBase* level, Fn&& fn) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || level == nullptr) return;
    for (svrContextArray* contexts : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < contexts->count; ++i) {
            auto* context = static_cast<EntityContext*>(contexts->entries[i]);
            if (context->ownerPackage != level || context->markers == nullptr) continue;
            UIMarkerElement* element = context->markers;
            do {
                // Read before the call, so that the walk does not depend on the links of an
                // element fn may have changed. The list is a ring: it ends on returning to the
                // context's first element, or at a null link.
                UIMarkerElement* next = element->next;
                fn(element, context);
                element = next;
            } while (element != context->markers && element != nullptr);
        }
}

// The owner's id path (its own id with it), the entity's id and its index in its package: the
// package's entities have no ids of their own and share their owner, so the path alone would
// give them all one key.
uint64_t EntityIdentity(EntityClient* entity) {
    // The same parts in the same order must be hashed at capture and at restore. Changing either
    // gives every entity a new key, and saved timers and responses no longer find theirs.
    GuidList path{};
    if (entity->owner != nullptr) entity->owner->GetIdPath(&path);
    (void)GuidList_Append(&path, entity->id);
    Guid index{};
    index.w0 = entity->entitySubId;
    (void)GuidList_Append(&path, index);
    return SaveIdentity_OfGuids(path.entries, path.count);
}

// The package's first object, in its index of object paths, that its identity finds again: the
// one its entity context is keyed by.
goGameObject* ContextOwner(const wadContext* package) {
    if (package == nullptr) return nullptr;
    auto* level = const_cast<wadContext*>(package);
    for (HashIdNode* n = HashIdTree_First(&package->objectsByPath); n != HashIdTree_Nil();
         n = HashIdTree_Next(n)) {
        auto* object = static_cast<goGameObject*>(n->value);
        const uint64_t key = SaveIdentity_OfObject(object);
        // Two objects can share a key, and the search then returns just one of them. Only an
        // object that its own key leads back to is usable, since LevelEntities_AttachSaveItem has
        // nothing but the key.
        if (key != 0 && SaveIdentity_FindObject(level, key) == object) return object;
    }
    return nullptr;
}

} // namespace

void LevelEntities_CaptureTimers(LevelSaveSlot* slot) {
    if (slot == nullptr) return;
    const float now = Entity_GetClock();
    bool full = false;
    ForEachLevelEntity(slot->levelContext, [&](EntityClient* entity) {
        const EntityFireState fire = Entity_GetFireState(entity);
        // Written as a negation so that a time that is not a number is skipped as well.
        if (!(fire.lastFireTime >= 0.0f)) return false; // never fired: the package's state
        const float second =
            fire.previousFireTime == kEntityNeverFired ? kEntityNoTime : now - fire.previousFireTime;
        // Ages are stored instead of clock times, because the clock may stand elsewhere when the
        // level is restored.
        auto* item =
            new Entity_SaveListItem(EntityIdentity(entity), now - fire.lastFireTime, second, fire.fireCount);
        if (item == nullptr) {
            full = true;
            // Stops the walk; the items collected so far remain in the list and are saved.
            return true;
        }
        slot->entityList.Append(item);
        return false;
    });
    if (full) tb::DebugPrintf("LevelState: the entity item pool is empty; later entities fire afresh\n");
}

void LevelEntities_CaptureEvents(LevelSaveSlot* slot) {
    EntityServer* server = EntityServer_Get();
    if (slot == nullptr || server == nullptr || slot->levelContext == nullptr) return;
    bool full = false;
    for (DelayedResponse* r = server->delayedFirst; r != nullptr && !full; r = r->next) {
        // Cancelled responses can still be in the queue and must not come back with the save.
        if (r->entity == nullptr || r->due == kDelayedCancelled) continue;
        if (Entity_GetWadContext(r->entity) != slot->levelContext) continue;
        // The instigator is saved by its marker id, as its pointer means nothing after a load. A
        // response without one gets a reserved id, which the restore turns back into null.
        const uint64_t owner = r->instigator != nullptr ? r->instigator->markerId : kEventNoMarker;
        auto* item = new Event_SaveListItem(EntityIdentity(r->entity), owner, r->due);
        if (item == nullptr) {
            full = true;
            break;
        }
        slot->eventList.Append(item);
    }
    if (full)
        tb::DebugPrintf("LevelState: the event item pool is empty; later pending responses are not saved\n");
}

// Works in two passes over the list. Cancelling and scheduling in one pass would go wrong for an
// entity with two saved responses: the second item's cancel would remove the response just
// scheduled for the first.
void LevelRestore_ApplyEvents(LevelSaveSlot* slot) {
    if (slot == nullptr) return;
    const auto entityOf = [slot](const Event_SaveListItem* item) {
        EntityClient* entity = nullptr;
        ForEachLevelEntity(slot->levelContext, [&](EntityClient* e) {
            if (EntityIdentity(e) != item->key) return false;
            entity = e;
            return true;
        });
        return entity;
    };
    // The saved responses stand for every one their entity had pending: what its fresh start
    // scheduled goes first, or it would fire twice.
    slot->eventList.ForEach([&](SaveListItem* item) {
        if (EntityClient* entity = entityOf(static_cast<Event_SaveListItem*>(item)))
            Entity_CancelDelayed(entity);
    });
    const char* packageName = Entity_PackageName(slot->levelContext);
    // Empties the list; an item whose entity no longer exists is released without scheduling
    // anything.
    while (SaveListItem* first = slot->eventList.PopFront()) {
        auto* item = static_cast<Event_SaveListItem*>(first);
        if (EntityClient* entity = entityOf(item)) {
            UIMarkerElement* marker =
                item->ownerKey != kEventNoMarker ? Marker_FindById(item->ownerKey, packageName) : nullptr;
            Entity_ScheduleDelayed(entity, marker, item->fireTime);
        }
        SaveItems_Release(item);
    }
}

// Sets the fire state of the entity with this key and answers whether there was one. It also
// cancels the entity's pending responses, so it must run before LevelRestore_ApplyEvents, whose
// restored responses it would otherwise remove.
bool LevelEntities_SetTimers(svrContextBase* level, uint64_t key, float lastTrigger, float previousTrigger,
                             uint16_t count) {
    bool found = false;
    ForEachLevelEntity(level, [&](EntityClient* entity) {
        if (EntityIdentity(entity) != key) return false;
        Entity_SetFireState(entity, {lastTrigger, previousTrigger, count});
        // What its fresh start scheduled (a creator's first creation) the save has already had.
        Entity_CancelDelayed(entity);
        found = true;
        return true;
    });
    return found;
}

// The key by which a saved marker finds its entity context again: the identity of an object in the
// context's package. 0 means there is no such object.
uint64_t LevelEntities_ContextKey(EntityContext* context) {
    const goGameObject* owner =
        context != nullptr ? ContextOwner(static_cast<const wadContext*>(context->ownerPackage)) : nullptr;
    return owner != nullptr ? SaveIdentity_OfObject(owner) : 0;
}

// The way back from LevelEntities_ContextKey: key to object, object to package, package to its
// first entity context, active ones before inactive ones. Null if any of these steps finds
// nothing.
UIMarkerElement* LevelEntities_AttachSaveItem(svrContextBase* level, uint64_t key, SaveListItem* item) {
    goGameObject* owner = SaveIdentity_FindObject(level, key);
    const wadContext* package = owner != nullptr ? goGameObject_GetPackageContext(owner) : nullptr;
    EntityContext* context = nullptr;
    EntityServer* server = EntityServer_Get();
    if (server != nullptr && package != nullptr)
        for (svrContextArray* contexts : {&server->activeContexts, &server->inactiveContexts})
            for (int32_t i = 0; i < contexts->count && context == nullptr; ++i) {
                auto* c = static_cast<EntityContext*>(contexts->entries[i]);
                if (c->ownerPackage == package) context = c;
            }
    return context != nullptr ? Marker_CreateForSaveItem(item, context) : nullptr;
}

void LevelRestore_RespawnMarkers(LevelSaveSlot* slot) {
    if (slot == nullptr) return;
    const int32_t levelId = slot->levelId;
    ForEachLevelMarker(slot->levelContext, [levelId](UIMarkerElement* element, EntityContext* context) {
        // Only elements that have a saved item and no live object yet are respawned.
        if (element->saveItem == nullptr || element->object != nullptr) return;
        // Kind and spawn id are read before the respawn, so nothing below relies on the saved item
        // afterwards.
        const bool enemy = element->saveItem->GetKind() == kSaveRespawnEnemy;
        const int32_t spawner = element->saveItem->GetSpawnId();
        goGameObject* object = Marker_RespawnFromSaveItem(element, context);
        // An enemy a wave had made counts in its wave again instead of being made twice.
        if (object != nullptr && enemy) (void)WaveServices_AdoptRestored(levelId, spawner, object);
    });
}

// Connects the level stream with the functions above. The table is static and constant, so its
// address stays valid for as long as the stream uses it.
void LevelRestore_InstallStreamHooks() {
    static constexpr LevelStreamHooks kHooks = [] {
        LevelStreamHooks hooks{};
        hooks.levelWanted = [](const LevelSaveSlot* slot) {
            const WadLevelRecord* record = RecordOfSlot(slot);
            return record != nullptr && (record->flags & kWadLevelWanted) != 0;
        };
        hooks.restoreUnderWay = &LevelRestore_UnderWay;
        hooks.applyBreakable = [](LevelSaveSlot* slot, SaveListItem* item) {
            (void)Breakable_ApplySaved(static_cast<Breakable_SaveListItem*>(item), slot->levelContext);
        };
        // The package is pushed and the level connected before the saved state begins its work on
        // the level.
        hooks.restoreBegin = [](LevelSaveSlot* slot) {
            LevelRestore_Begin(slot);
            SavedState_BeginLevel(slot);
        };
        hooks.applyGOState = &SavedState_ApplyItem;
        hooks.resolveParentLinks = &SavedState_ResolveParentLinks;
        hooks.resolveMaterials = [](LevelSaveSlot* slot) { (void)Material_ResolveAll(slot); };
        hooks.restoreEnd = &LevelRestore_End;
        hooks.resetGpuSlotFreeLists = &renGpuSlotTable::ResetFreeLists;
        hooks.applyEntityTimers = &LevelRestore_ApplyEntityTimers;
        hooks.forEachMarkerElement = [](svrContextBase* level,
                                        void (*visit)(UIMarkerElement*, EntityContext*, void*), void* user) {
            if (visit == nullptr) return;
            ForEachLevelMarker(level, [&](UIMarkerElement* element, EntityContext* context) {
                visit(element, context, user);
            });
        };
        // An element whose live object is an AI's creature writes the creature as it is now (the
        // capture below), not the item it was made from.
        hooks.elementItem = [](UIMarkerElement* element) -> SaveListItem* {
            // Null sends the caller to captureElementItem for a fresh item.
            if (element->object != nullptr && goGameObject_GetAIController(element->object) != nullptr)
                return nullptr;
            return element->saveItem;
        };
        hooks.captureElementItem = [](UIMarkerElement* element) { return Marker_CaptureSaveItem(element); };
        hooks.writeEncounterWaves = &WaveServices_WriteLevel;
        hooks.readEncounterWaves = &WaveServices_ReadLevel;
        hooks.elementHasObject = [](UIMarkerElement* element) { return element->object != nullptr; };
        hooks.contextKey = &LevelEntities_ContextKey;
        hooks.attachSaveItem = &LevelEntities_AttachSaveItem;
        hooks.respawnMarkers = &LevelRestore_RespawnMarkers;
        hooks.applyEvents = &LevelRestore_ApplyEvents;
        // Adds flags to those the element has; none are cleared.
        hooks.setElementFlags = [](UIMarkerElement* element, uint32_t flags) { element->flags |= flags; };
        hooks.unpickleLua = [](LevelSaveSlot* slot, const uint8_t* bytes, uint32_t count) {
            UnpickleLevelClient(slot, bytes, count, false);
        };
        hooks.softUnpickleLua = [](LevelSaveSlot* slot, const uint8_t* bytes, uint32_t count) {
            UnpickleLevelClient(slot, bytes, count, true);
        };
        return hooks;
    }();
    LevelStream_InstallHooks(&kHooks);
}
