// Static mesh sets: the data read and checked once, the instances set up, and the group
// registry in the package's dictionary that shows and hides runs of instance positions with
// the game-object contexts that own them.
#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/system/assert.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/guid.h"
#include "core/text/hash_id_tree.h"
#include "core/text/string_hash.h"
#include "core/threads/thread.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/server/go_server.h"
#include "render/ren/draw/ren_draw_item.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/scene/ren_wind.h"
#include "render/ren/views/ren_frame_blocks.h"
#include "render/streaming/ren_model.h"
#include "render/streaming/ren_static_mesh_draw.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

// One key's entries in the package's dictionary.
struct GroupList {
    // Owned by the list. The dictionary holds the address of the GroupList alone, so this array
    // can move when it grows.
    renStaticMeshGroupEntry* entries;
    uint32_t count;
    uint32_t capacity;
};

GroupList* FindList(wadContext* package, uint64_t key) {
    void** found = package->dictionary.Find(key);
    return found != nullptr ? static_cast<GroupList*>(*found) : nullptr;
}

bool Append(GroupList* list, const renStaticMeshGroupEntry& entry) {
    if (list->count == list->capacity) {
        // Room goes 0, 4, 8, 16, so the fifth entry is the first whose arrival copies older ones.
        const uint32_t capacity = std::max<uint32_t>(4, list->capacity * 2);
        auto* grown = static_cast<renStaticMeshGroupEntry*>(
            Mem_GlobalAlloc(sizeof(renStaticMeshGroupEntry) * capacity, alignof(renStaticMeshGroupEntry)));
        if (grown == nullptr) return false;
        if (list->count > 0) std::memcpy(grown, list->entries, sizeof(renStaticMeshGroupEntry) * list->count);
        Mem_GlobalFree(list->entries);
        list->entries = grown;
        list->capacity = capacity;
    }
    list->entries[list->count++] = entry;
    return true;
}

// The list under the key, made and inserted when there is none; null when the dictionary is
// full (that group's instances stay hidden) or memory ran out.
GroupList* ListFor(wadContext* package, uint64_t key) {
    if (GroupList* list = FindList(package, key)) return list;
    auto& dictionary = package->dictionary;
    // Checked before anything is allocated, so a full dictionary leaves no list to free.
    if (key != 0 && dictionary.FindOrFree(key).free < 0) {
        tb::DebugPrintf("renStaticMesh: the group dictionary of '%s' is full; group %016llx stays hidden\n",
                        package->name, static_cast<unsigned long long>(key));
        return nullptr;
    }
    auto* list = static_cast<GroupList*>(Mem_GlobalAlloc(sizeof(GroupList), alignof(GroupList)));
    if (list == nullptr) return nullptr;
    *list = GroupList{nullptr, 0, 0};
    dictionary.Insert(key, list);
    return list;
}

// Takes out one entry per call. A set with two groups of equal key has two entries in the list,
// and Release, calling this once per group, removes both. When the list ends up empty, it goes
// together with its key, even if it never had an entry.
void RemoveFromList(wadContext* package, uint64_t key, const renStaticMeshClientParm* parm) {
    GroupList* list = FindList(package, key);
    if (list == nullptr) return;
    for (uint32_t i = 0; i < list->count; ++i) {
        if (list->entries[i].parm != parm) continue;
        std::memmove(list->entries + i, list->entries + i + 1,
                     sizeof(renStaticMeshGroupEntry) * (list->count - i - 1));
        --list->count;
        break;
    }
    if (list->count > 0) return;
    Mem_GlobalFree(list->entries);
    Mem_GlobalFree(list);
    package->dictionary.Remove(key);
}

// Walks the sorted index once. For the index 0, 0, 2 and three groups, group 0 gets positions 0
// and 1, group 1 is skipped as empty and group 2 gets position 2. A position doubles as an
// instance number, which holds because the reader refuses more positions than instances.
void RegisterGroups(renStaticMeshClientParm* parm, wadContext* package) {
    const renStaticMeshData& d = parm->data;
    uint32_t position = 0;
    for (uint32_t g = 0; g < d.groupCount; ++g) {
        // The positions of group g: the index is sorted, so they are one run.
        while (position < d.positionCount && d.GroupOfPosition(position) < g) ++position;
        uint32_t end = position;
        while (end < d.positionCount && d.GroupOfPosition(end) == g) ++end;
        if (end == position) continue;
        GroupList* list = ListFor(package, d.GroupKey(g));
        if (list == nullptr) continue;
        // The part run goes from the first instance's first part to the last instance's end part
        // and takes in everything between: instances with parts 4 to 6 and 6 to 9 (ends not
        // included) give 4 and 9.
        const renStaticMeshGroupEntry entry{parm, static_cast<uint16_t>(position), static_cast<uint16_t>(end),
                                            d.InstanceFirstPart(position), d.InstanceEndPart(end - 1)};
        if (!Append(list, entry)) {
            tb::DebugPrintf("renStaticMesh: no memory for group %016llx of '%s'\n",
                            static_cast<unsigned long long>(d.GroupKey(g)), package->name);
            // ListFor may just have made this list; left empty, it would hold a dictionary place
            // for nothing.
            if (list->count == 0) RemoveFromList(package, d.GroupKey(g), parm);
        }
        position = end;
    }
}

// The registry index of the first wind leaves client of the game object the id names in the
// package; -1 when there is none.
int32_t LeavesIndexOf(wadContext* package, uint64_t id) {
    goGameObject* object = nullptr;
    for (HashIdNode* n = package->objectsByPath.Find(id);
         n != nullptr && n != HashIdTree_Nil() && n->key == id && object == nullptr; n = HashIdTree_Next(n))
        if (auto* entry = static_cast<goGameObject*>(n->value); entry != nullptr && entry->IsGameObject())
            object = entry;
    if (object == nullptr) return kWindLeavesNone;
    goClientIterator it;
    for (goClientIterator::StartForType(&it, object, tb::WindServer::kServerId); it.Current() != nullptr;
         it.Next()) {
        goClient* client = it.Current();
        const auto* data = client->Kind() == 3 ? dynamic_cast<const windLeaves::Client*>(client) : nullptr;
        const auto* plain =
            client->Kind() == 5 ? dynamic_cast<const windLeaves::ClientNew*>(client) : nullptr;
        if (data == nullptr && plain == nullptr) continue;
        return data != nullptr ? data->registryIndex : plain->registryIndex;
    }
    return kWindLeavesNone;
}

} // namespace

// Fills the table that BuildDrawInfo allocates. Before that table exists the call returns without
// setting leavesResolved, so a later one can still do the work; after that the lookup runs a
// single time. Without a package the parts keep kWindLeavesNone.
void renStaticMeshClientParm_ResolveLeavesIndices(renStaticMeshClientParm* parm) {
    if (parm == nullptr || parm->leavesResolved != 0 || parm->leavesIndices == nullptr) return;
    TB_ASSERT(Thread_IsMainThread(), "renStaticMeshClientParm_ResolveLeavesIndices off the main thread");
    parm->leavesResolved = 1;
    const renStaticMeshData& d = parm->data;
    if (parm->package == nullptr || d.partNodeCount == 0) return;
    uint64_t previous = 0;
    int32_t index = kWindLeavesNone;
    for (uint32_t p = 0; p < d.partCount; ++p) {
        const uint64_t id = LoadLe64(d.PartNode(d.PartNodeOfPart(p)));
        // A part with the id of the one before reuses its index: ids A, A, B, A make three
        // lookups. p == 0 is tested apart because a first id of 0 equals the starting value of
        // previous.
        if (p == 0 || id != previous) index = LeavesIndexOf(parm->package, id);
        previous = id;
        parm->leavesIndices[p] = index;
    }
}

int32_t renStaticMeshClientParm_GetPartLeavesIndex(const renStaticMeshClientParm* parm, uint32_t part) {
    if (parm == nullptr || parm->leavesIndices == nullptr || part >= parm->data.partCount)
        return kWindLeavesNone;
    return parm->leavesIndices[part];
}

// Works once per set: a non-null data.bytes marks one that is already resolved. Reading into a
// local leaves the set untouched when the record is refused. The stored data points into dataCopy,
// which must live as long as the set reads it.
bool renStaticMeshClientParm_Resolve(renStaticMeshClientParm* parm, svrClientParm* dataCopy,
                                     wadContext* package) {
    TB_ASSERT(Thread_IsMainThread(), "renStaticMeshClientParm_Resolve off the main thread");
    if (parm == nullptr || dataCopy == nullptr || parm->data.bytes != nullptr) return false;
    renStaticMeshData data;
    if (!renStaticMeshData_Read(dataCopy, renModelRecord_Length(dataCopy),
                                renModelRecord_BlockBytes(dataCopy), &data))
        return false;
    parm->data = data;
    // Setup is given the member's address, so the data must be stored first; clearing it on
    // failure lets Resolve be called again.
    if (!parm->instances.Setup(&parm->data)) {
        parm->data = renStaticMeshData{};
        return false;
    }
    // All positions start hidden. The counts have to start at zero with the bits, since Apply
    // adjusts them one flipped bit at a time.
    std::memset(parm->visibleBits, 0, sizeof parm->visibleBits);
    parm->visibleInstanceCount = 0;
    parm->visiblePartCount = 0;
    // Rows come from the component record; the geometry block is the one the data names.
    uint32_t rows = 0;
    if (parm->record != nullptr && renModelRecord_Length(parm->record) >= 34)
        rows = LoadLe16(reinterpret_cast<const uint8_t*>(parm->record) + 32);
    const uint64_t blockBytes = renModelRecord_BlockBytes(dataCopy);
    const auto* block =
        blockBytes > 0
            ? reinterpret_cast<const uint8_t*>(LoadLe64(parm->data.bytes + kRenStaticMeshHeaderBytes - 8))
            : nullptr;
    renStaticMeshClientParm_CreateGeometry(
        parm, block, blockBytes, rows,
        package != nullptr ? static_cast<LodBindingTable*>(package->lodBindings) : nullptr);
    // Registration comes last, so the instances are set up before a group lookup can reach the
    // set. Without a package it has no entries, and ShowGroup cannot find it.
    if (package != nullptr) {
        parm->instances.ResolveAttachments(package);
        parm->package = package;
        RegisterGroups(parm, package);
    }
    return true;
}

// Takes the set out of the group lists before its resources go, so no list leads to it afterwards.
// Clearing package makes a second call skip that walk.
void renStaticMeshClientParm_Release(renStaticMeshClientParm* parm) {
    if (parm == nullptr) return;
    if (parm->package != nullptr) {
        for (uint32_t g = 0; g < parm->data.groupCount; ++g)
            RemoveFromList(parm->package, parm->data.GroupKey(g), parm);
        parm->package = nullptr;
    }
    // Normally gone with the package's materials already; a set without a package keeps them here.
    renStaticMeshClientParm_ReleasePartMaterials(parm);
    parm->instances.ReleaseSlots();
    if (parm->geometry != nullptr) parm->geometry->Release(nullptr);
}

// The first call builds everything in one block. Later calls only renew instance pointers, and
// just when partMaterials has gone back to null; batch keys and flags keep their first values.
void renStaticMeshClientParm_BuildDrawInfo(renStaticMeshClientParm* parm) {
    if (parm == nullptr) return;
    if (parm->prepared != 0) {
        // Per-object parts whose instances went with their package's materials get new ones.
        if (parm->drawInfo == nullptr || parm->partMaterials != nullptr) return;
        renStaticMeshClientParm_BuildPartMaterials(parm);
        if (parm->partMaterials == nullptr) return;
        for (uint32_t p = 0; p < parm->data.partCount; ++p)
            if (parm->partMaterials[p].entries != nullptr)
                parm->drawInfo[p].instance = renStaticMeshClientParm_PartInstance(parm, p);
        return;
    }
    // Set before the work, so a set without parts or a failed allocation is not tried again.
    parm->prepared = 1;
    const renStaticMeshData& d = parm->data;
    const uint32_t parts = d.partCount;
    const uint32_t slots = parm->materialCount;
    if (parts == 0) return;
    // One block: the draw information and draw slots per part, the part records per primitive,
    // the material records and the parts' leaves indices.
    const uint32_t primitives = d.primitiveCount;
    const size_t infoBytes = sizeof(renStaticMeshPartDrawInfo) * parts;
    const size_t slotBytes = sizeof(renPartDrawSlot) * parts;
    // Rounded up to a multiple of 8 so the next array is not pushed off an 8-byte boundary: 20
    // bytes become 24, and 24 stay 24.
    const size_t partBytes = (sizeof(renPartRecord) * primitives + 7) & ~size_t{7};
    const size_t materialBytes = (sizeof(renDrawMaterial) * slots + 7) & ~size_t{7};
    auto* block = static_cast<uint8_t*>(
        Mem_GlobalAlloc(infoBytes + slotBytes + partBytes + materialBytes + sizeof(int32_t) * parts,
                        alignof(renStaticMeshPartDrawInfo)));
    if (block == nullptr) {
        tb::DebugPrintf("renStaticMesh: no memory for the draw information of %u parts\n", parts);
        return;
    }
    // Each offset must be the sum of all sizes before it, in the order used for the allocation, or
    // two arrays overlap.
    parm->drawInfo = new (block) renStaticMeshPartDrawInfo[parts]{};
    parm->drawSlots = new (block + infoBytes) renPartDrawSlot[parts]{};
    parm->partRecords = new (block + infoBytes + slotBytes) renPartRecord[primitives]{};
    parm->drawMaterials = new (block + infoBytes + slotBytes + partBytes) renDrawMaterial[slots]{};
    parm->leavesIndices =
        reinterpret_cast<int32_t*>(block + infoBytes + slotBytes + partBytes + materialBytes);
    std::fill_n(parm->leavesIndices, parts, kWindLeavesNone);
    for (uint32_t p = 0; p < primitives; ++p) {
        // The primitive's box: what its items' bounds read. Whole records also give the centre.
        renPartRecord& record = parm->partRecords[p];
        const uint8_t* primitive = d.Primitive(p);
        std::memcpy(record.halfExtents, primitive + 16, sizeof record.halfExtents);
        if (parm->geometry != nullptr && parm->geometry->records != nullptr && parm->geometry->records[p])
            std::memcpy(record.centre, primitive + 28, sizeof record.centre);
    }
    for (uint32_t m = 0; m < slots; ++m)
        if (const renMaterialClientParm* definition = parm->materials[m]) {
            parm->drawMaterials[m].flags = definition->Flags();
            parm->drawMaterials[m].secondFlags = definition->FeatureWord();
        }
    renStaticMeshClientParm_BuildPartMaterials(parm);
    uint32_t passMask = 0;
    for (uint32_t p = 0; p < parts; ++p) {
        // Parts of one primitive share its record, so their instances batch together.
        renPartRecord& record = parm->partRecords[d.PrimitiveOfPart(p)];
        const uint32_t slot = d.PartMaterialSlot(p);
        const renMaterialClientParm* definition = slot < slots ? parm->materials[slot] : nullptr;
        renBatchTemplate batch{};
        renBuildBatchTemplate(&batch, &record, definition != nullptr ? &parm->drawMaterials[slot] : nullptr,
                              d.PartFlags(p));
        parm->drawInfo[p] = {renStaticMeshClientParm_PartInstance(parm, p), batch.batchKey, batch.listFlags,
                             batch.stateFlags};
        // A union over the parts: 0x1 and 0x4 give 0x5, so a clear bit means no part asks for that
        // list.
        passMask |= batch.listFlags;
    }
    parm->passMask = passMask;
    renStaticMeshClientParm_BuildDrawSlots(parm);
}

// Keeps both counts in step with the bits. Repeating a call with the same show flips nothing and
// leaves the counts alone.
void renStaticMeshGroupEntry_Apply(const renStaticMeshGroupEntry& entry, bool show) {
    renStaticMeshClientParm* parm = entry.parm;
    const renStaticMeshData& d = parm->data;
    // Only the node slots the draw code made on demand go; set-up's stay with their instances.
    if (!show) parm->instances.FreeNodeSlots(entry.firstPart, entry.endPart, true);
    for (uint32_t p = entry.firstPosition; p < entry.endPosition && p < d.positionCount; ++p) {
        // 64 positions per word: position 70 is bit 6 of word 1.
        uint64_t& word = parm->visibleBits[p >> 6];
        const uint64_t bit = uint64_t{1} << (p & 63);
        if (((word & bit) != 0) == show) continue; // already so: the counts stay
        word ^= bit;
        // Cannot wrap, since the reader refuses an instance whose first part lies past its end.
        const uint32_t parts = d.InstanceEndPart(p) - d.InstanceFirstPart(p);
        if (show) {
            ++parm->visibleInstanceCount;
            parm->visiblePartCount += parts;
        } else {
            --parm->visibleInstanceCount;
            parm->visiblePartCount -= parts;
        }
    }
}

// Returns the number of parts whose material was set, not of parts visited. Hidden positions are
// swapped as well, as visibleBits is not consulted.
uint32_t renStaticMesh_ApplySwapToGroup(wadContext* package, uint64_t key, const renSwapKeyList& keys) {
    TB_ASSERT(Thread_IsMainThread(), "renStaticMesh_ApplySwapToGroup off the main thread");
    GroupList* list = package != nullptr ? FindList(package, key) : nullptr;
    if (list == nullptr) return 0;
    uint32_t changed = 0;
    for (uint32_t i = 0; i < list->count; ++i) {
        const renStaticMeshGroupEntry& entry = list->entries[i];
        renStaticMeshClientParm* parm = entry.parm;
        const uint32_t end = std::min<uint32_t>(entry.endPart, parm->data.partCount);
        for (uint32_t part = entry.firstPart; part < end; ++part) {
            // The variant of the definition the set names for the part's slot: keys matching
            // nothing give that definition back. A part that draws it already stays.
            const uint32_t slot = parm->data.PartMaterialSlot(part);
            // Starts from the slot's own definition and not from the variant now drawn, so one
            // swap does not build on the last.
            const renMaterialClientParm* named = slot < parm->materialCount ? parm->materials[slot] : nullptr;
            const renMaterialClientParm* variant = named != nullptr ? named->FindSwapVariant(keys) : nullptr;
            const renMaterial* current = renStaticMeshClientParm_PartInstance(parm, part);
            if (variant == nullptr || (current != nullptr && current->Definition() == variant)) continue;
            if (!renStaticMeshClientParm_SetPartMaterial(parm, part, variant)) continue;
            ++changed; // a part's list flags come from its slot's definition: the set's pass mask stays
        }
    }
    return changed;
}

// The placed object's data flag that lets level 1 swaps reach the parts under its path.
constexpr uint32_t kRenSwapPathPartsFlag = 0x80000;

// Level 2 and above reach the parts and 0 and below do not. Level 1 depends on the record: flags
// of 0x80001 contain the bit and pass, 0x1 fails, and so does a record that is no instance record.
bool renModel_SwapReachesPathParts(const svrClientParm* record, int32_t level) {
    if (level >= 2) return true;
    if (level != 1) return false;
    // Level 1 only for placed objects (not templates) that ask for it.
    const goInstanceRecord* instance = goRecord_AsInstance(record);
    return instance != nullptr && (instance->flags & kRenSwapPathPartsFlag) != 0;
}

void renModel_ApplySwapToPathParts(goGameObject* object, const renSwapKeyList& keys, int32_t level) {
    if (object == nullptr || !renModel_SwapReachesPathParts(object->parameters, level)) return;
    GuidList path{};
    object->GetGuidPath(&path);
    if (path.count == 0) return;
    renStaticMesh_ApplySwapToGroup(goGameObject_GetPackageContext(object), renStaticMeshGroupKey(path), keys);
}

// Hashes the raw entries, so their order counts, and a key stored in the data matches only if it
// was made the same way. A path longer than kGuidListCapacity is hashed by its first
// kGuidListCapacity entries.
uint64_t renStaticMeshGroupKey(const GuidList& path) {
    const uint32_t count = std::min<uint32_t>(path.count, kGuidListCapacity);
    return BytesHash64(path.entries, size_t{count} * sizeof(Guid));
}

// Returns the number of entries, whether or not they changed. A call for an unknown key is not
// remembered, so a set registered later still starts hidden.
uint32_t renStaticMesh_ShowGroup(wadContext* package, uint64_t key, bool show) {
    if (package == nullptr) return 0;
    GroupList* list = FindList(package, key);
    if (list == nullptr) return 0;
    for (uint32_t i = 0; i < list->count; ++i) renStaticMeshGroupEntry_Apply(list->entries[i], show);
    return list->count;
}

namespace {

// Folds a client's fade into its set's for the frame: the largest, so a set one of whose
// objects is not faded draws opaque.
void FoldOwnerFade(renStaticMeshClientParm* set, const goGameObject* owner, uint32_t frame) {
    const float read = owner != nullptr ? renObject_Fade(owner) : 1.0f;
    // clamp would let a NaN through; like a missing owner, it counts as 1.
    const float fade = std::isfinite(read) ? std::clamp(read, 0.0f, 1.0f) : 1.0f;
    uint32_t bits;
    std::memcpy(&bits, &fade, 4);
    // Frame and fade share one word, so they are always read as a pair. In frame 7, 0.25
    // (0x3E800000) gives way to 0.5 (0x3F000000) and a later 0.25 changes nothing; a value from
    // another frame is replaced whatever its size.
    const uint64_t mine = uint64_t{frame} << 32 | bits;
    // Relaxed order is enough because the word guards no other memory. A failed exchange reloads
    // seen, and the loop tests again whether this fade still has to go in.
    uint64_t seen = set->ownerFade.load(std::memory_order_relaxed);
    // Non-negative floats order as their bits.
    while ((seen >> 32 != frame || static_cast<uint32_t>(seen) < bits) &&
           !set->ownerFade.compare_exchange_weak(seen, mine, std::memory_order_relaxed)) {
    }
}

} // namespace

// A word from another frame gives 1, so an old fade does not carry over. Read while clients are
// still folding, the result can be below the frame's final maximum.
float renStaticMeshClientParm_OwnerFade(const renStaticMeshClientParm* parm, uint32_t frame) {
    const uint64_t value = parm != nullptr ? parm->ownerFade.load(std::memory_order_relaxed) : 0;
    if (value >> 32 != frame) return 1.0f;
    const uint32_t bits = static_cast<uint32_t>(value);
    float fade;
    std::memcpy(&fade, &bits, 4);
    return fade;
}

void renStaticMesh_PrepareFrame(renStaticMesh* const* meshes, uint32_t count) {
    const uint32_t frame = FrameRegion_FrameNumber();
    for (uint32_t i = 0; i < count; ++i) {
        auto* set = const_cast<renStaticMeshClientParm*>(meshes[i]->Parm());
        if (set == nullptr || set->data.bytes == nullptr) continue;
        // Ahead of the claim, since every client of a shared set must add its fade even when
        // another job has claimed the set.
        FoldOwnerFade(set, meshes[i]->owner, frame);
        // A set shared by several clients is refreshed once, by the job that claims the frame.
        uint32_t seen = set->preparedFrame.load(std::memory_order_relaxed);
        // frame + 1 keeps a stored 0 apart from frame 0. The exchange is the strong one because
        // there is no retry: a spurious failure would leave the set without its refresh.
        if (seen == frame + 1 ||
            !set->preparedFrame.compare_exchange_strong(seen, frame + 1, std::memory_order_acq_rel))
            continue;
        set->instances.BeginFrame(frame, set->visibleBits);
    }
}

// The cast to goServerContext is unchecked, so the context must be one. Its id path goes through
// the same hash as a swap's guid path, so equal paths lead to the same list.
void renStaticMesh_ShowContext(svrContextBase* context, bool show) {
    if (context == nullptr) return;
    auto* package = static_cast<wadContext*>(context->ownerPackage);
    if (package == nullptr) return;
    GuidList path{};
    static_cast<goServerContext*>(context)->GetIdPath(&path);
    if (path.count == 0) return;
    renStaticMesh_ShowGroup(package, renStaticMeshGroupKey(path), show);
}
