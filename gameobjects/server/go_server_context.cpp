// A game-object context making its objects: parameter records by sub-kind, completion of a new
// object in its fixed component order, activation, removal.
#include "gameobjects/server/go_server.h"

#include "core/memory/global_operators.h"
#include "core/memory/mem_pool.h"
#include "core/memory/pooled_list.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_blackboard_map.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_instance_overrides.h"
#include "gameobjects/go_pool.h"
#include "resources/external_file_loader.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kGoRecordFlagNoObject = 1u << 11;
constexpr uint32_t kGoRecordFlagNoPhysics = 1u << 26;
constexpr uint32_t kGoPlaceholderWord = 0x90040001u;
// Layout of a sub-kind 3 record: 24 header bytes, then 24-byte entries, so entry 2 starts at 24 +
// 2 * 24 = 72. The sub-entries an entry points to have the same 24-byte stride.
constexpr uint32_t kRelocatedHeader = 24;
constexpr uint32_t kRelocatedEntry = 24;

bool IsZeroGuid(const Guid& g) {
    return g.w0 == 0 && g.w1 == 0 && g.w2 == 0 && g.w3 == 0;
}

// The downcast is unchecked, so each client handed in must be a goClient. Clients that are not
// game objects give null, which callers use to skip them.
goGameObject* AsObject(svrClientList* client) {
    auto* c = static_cast<goClient*>(client);
    return c->IsGameObject() ? static_cast<goGameObject*>(c) : nullptr;
}

// An instance answers with its linked template, which stays null when its template was not found
// at load. A template record used directly as parameters answers with itself.
const goTemplateRecord* TemplateOf(const goGameObject* object) {
    if (const goInstanceRecord* instance = goRecord_AsInstance(object->parameters))
        return instance->templateRecord;
    if (object->parameters != nullptr && object->parameters->Kind() == kGoRecordTemplate)
        return reinterpret_cast<const goTemplateRecord*>(object->parameters);
    return nullptr;
}

// Only instance records have these flags. Others read as 0, so flag tests on a template child
// always fail.
uint32_t RecordFlags(const svrClientParm* record) {
    const goInstanceRecord* instance = goRecord_AsInstance(record);
    return instance != nullptr ? instance->flags : 0;
}

// A record whose server is not registered makes nothing and returns null, without a message.
svrClient* CreateComponent(const svrClientParm* record, goGameObject* object) {
    svrServerBase* server = svrGetServer(record->ServerId());
    return server != nullptr ? server->Create(record, object) : nullptr;
}

// Reads an 8-byte offset slot and turns it into a pointer relative to `from`; false when the
// target lies outside the copy.
bool Relocate(uint8_t* copy, uint32_t length, uint32_t slot, uint32_t from) {
    // Written as a subtraction because slot + 8 could wrap in 32 bits. With length 100, slot 96
    // leaves 4 bytes and is refused.
    if (slot > length || length - slot < 8) return false;
    const uint64_t offset = LoadLe64(copy + slot);
    if (from > length || offset >= uint64_t(length - from)) return false;
    uint8_t* target = copy + from + offset;
    // The pointer overwrites the offset in its own 8-byte slot. A slot can therefore be relocated
    // only once, and its offset must be read beforehand if it is still needed.
    std::memcpy(copy + slot, &target, sizeof target);
    return true;
}

} // namespace

// Makes a private copy of the record and turns its offsets into pointers into that copy, checking
// each against the length first. The source record is not changed. Null comes back for a short
// record, a failed allocation or an offset outside the copy.
svrClientParm* goServer_CopyRelocatedRecord(const void* record, uint32_t length) {
    if (record == nullptr || length < kRelocatedHeader) return nullptr;
    auto* copy = static_cast<uint8_t*>(ExternalFileLoader_AllocKept(length, 16));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, record, length);
    // Readers of the copy (override tables) bound their texts by its length.
    std::memcpy(copy + 4, &length, sizeof length);
    const uint16_t entries = LoadLe16(copy + 14);
    // The sum is done in 64 bits so that it cannot wrap. Once it holds, all entry headers lie
    // inside the copy and the loop can read them directly; two entries need 24 + 48 = 72 bytes.
    bool ok = uint64_t(kRelocatedHeader) + uint64_t(entries) * kRelocatedEntry <= length &&
              Relocate(copy, length, 16, kRelocatedHeader);
    for (uint32_t i = 0; ok && i < entries; ++i) {
        const uint32_t entry = kRelocatedHeader + i * kRelocatedEntry;
        const int32_t subCount = static_cast<int32_t>(LoadLe32(copy + entry));
        // Read before the Relocate calls below, because they replace this offset with a pointer
        // and subBase still needs the number.
        const uint64_t subOffset = LoadLe64(copy + entry + 16);
        // The whole sub-entry array must fit. Entry 1 at 48 with offset 24 and 2 sub-entries ends
        // at 48 + 24 + 48 = 120, so length must be at least 120. Even with a count of 0 the
        // offsets must point inside the copy.
        ok = subCount >= 0 && subOffset < length - entry &&
             uint64_t(entry) + subOffset + uint64_t(subCount) * kRelocatedEntry <= length &&
             Relocate(copy, length, entry + 8, entry) && Relocate(copy, length, entry + 16, entry);
        const uint64_t subBase = entry + subOffset;
        for (int32_t s = 0; ok && s < subCount; ++s) {
            const auto sub = static_cast<uint32_t>(subBase + uint64_t(s) * kRelocatedEntry);
            // Offsets in a sub-entry count from that sub-entry, not from the entry or the header.
            ok = Relocate(copy, length, sub, sub) && Relocate(copy, length, sub + 8, sub);
        }
    }
    if (!ok) {
        tb::DebugPrintf("goServer: a record of sub-kind 3 (%u bytes) has an offset or count outside it\n",
                        length);
        // Some slots may already be pointers and others still offsets, so the half-converted copy
        // is dropped as a whole.
        Mem_GlobalFree(copy);
        return nullptr;
    }
    return reinterpret_cast<svrClientParm*>(copy);
}

goServerContext::goServerContext(const svrMultiClientParm* contextParm)
    : svrContext<svrListContainer>(contextParm) {}

goServerContext::~goServerContext() {
    // Contexts can share pools, so they are destroyed only by a context that owns them. The id
    // path and category lists are released in either case.
    if (ownsPools != 0) {
        for (MemPool* pool : {objectPool, skeletonPool, jointDataPool, smallPool})
            if (pool != nullptr) Mem_DestroyPool(pool);
    }
    Mem_GlobalFree(idPath);
    idPath = nullptr;
    for (PooledListNode*& list : categories) PooledList::Destroy(&list);
}

void goServerContext::SendEvent(int32_t number) {
    if (eventCallback == nullptr) return;
    // The event lives on the stack for the length of the call, with every field but the number
    // zeroed.
    bhvrEvent event{};
    event.number = number;
    eventCallback(this, event, eventUser);
}

void goServerContext::GetIdPath(GuidList* out) const {
    *out = GuidList{};
    // The path is stored as a count word followed by that many GUIDs, so a count of 2 takes 4 + 2
    // * sizeof(Guid) bytes. Without a path the output stays empty.
    if (idPath != nullptr) GuidList_AppendArray(out, idPath, 4 + sizeof(Guid) * idPath[0]);
}

goGameObject* goServerContext::ObjectAt(uint32_t n) {
    // Every active client counts towards n, game object or not. The result is null both past the
    // end of the list and when the client at that position is not a game object.
    for (svrClientList* c = active.head; c != nullptr; c = c->next, --n)
        if (n == 0) return AsObject(c);
    return nullptr;
}

// Builds the run-time parameter record for one package record, chosen by sub-kind. The result is a
// separate allocation, and null means that nothing was made.
svrClientParm* goServerContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (chunkHeader == nullptr || record == nullptr) return nullptr;
    const auto* header = static_cast<const WadChunkHeader*>(chunkHeader);
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    const uint32_t length = header->length;
    Guid creationGuid;
    std::memcpy(&creationGuid, header->guid, sizeof creationGuid);
    wadContext* wad = wadCurrentContext();
    switch (record->Kind()) {
    case kGoRecordTemplate: {
        if (length < kGoTemplateRecordBytes) {
            tb::DebugPrintf("goServer: the template record '%.71s' has %u bytes, fewer than %u\n",
                            header->name, length, kGoTemplateRecordBytes);
            return nullptr;
        }
        auto* out =
            static_cast<goTemplateRecord*>(ExternalFileLoader_AllocKept(sizeof(goTemplateRecord), 16));
        if (out == nullptr) return nullptr;
        std::memset(out, 0, sizeof *out);
        // Keeps bits 16 to 23 of the source word and fixes the rest: 0x00AB0007 becomes
        // 0x10AB0001.
        out->typeWord = (record->typeWord & 0xFF0000u) | 0x10000001u;
        out->flags = LoadLe32(bytes + 4);
        out->guid = creationGuid;
        // The length test comes first because the subtraction below is unsigned and would wrap for
        // a shorter record. A skeleton description that does not fit leaves skeletonData null, but
        // the template is still made.
        if ((out->flags & kGoTemplateHasSkeleton) != 0 && length >= kGoTemplateSkeletonOffset) {
            const uint32_t described = LoadLe32(bytes + 8);
            if (described <= length - kGoTemplateSkeletonOffset)
                out->skeletonData =
                    anmSkeletonData_FromTemplateRecord(bytes + kGoTemplateSkeletonOffset, described);
            else
                tb::DebugPrintf("goServer: the skeleton description of '%.71s' lies outside its record\n",
                                header->name);
        }
        size_t nameLength = 0;
        // Stops one short of the destination, so the zeroed buffer keeps its terminator, and also
        // at the end of the header's field in case the name there has none.
        while (nameLength < sizeof out->name - 1 && nameLength < sizeof header->name &&
               header->name[nameLength] != '\0')
            ++nameLength;
        std::memcpy(out->name, header->name, nameLength);
        out->nameHash = nameLength != 0 ? StringHash64NoCase(out->name) : 0;
        // Its component records follow as its children; once the package has loaded, the camera
        // gives it its target parms (goServer_LinkTargetAssets).
        return reinterpret_cast<svrClientParm*>(out);
    }
    case kGoRecordInstance: {
        if (length < kGoInstanceRecordBytes) {
            tb::DebugPrintf("goServer: the instance record '%.71s' has %u bytes, fewer than %u\n",
                            header->name, length, kGoInstanceRecordBytes);
            return nullptr;
        }
        auto* out =
            static_cast<goInstanceRecord*>(ExternalFileLoader_AllocKept(sizeof(goInstanceRecord), 16));
        if (out == nullptr) return nullptr;
        std::memset(out, 0, sizeof *out);
        out->typeWord = (record->typeWord & 0xFF0000u) | 0x10000001u;
        // The two copies move source bytes 84 to 163 up by 4, to 88 to 167 of the new record.
        // These raw offsets depend on the layout of goInstanceRecord, so moving its fields means
        // changing them too.
        std::memcpy(reinterpret_cast<uint8_t*>(out) + 88, bytes + 84, 72);
        std::memcpy(reinterpret_cast<uint8_t*>(out) + 160, bytes + 156, 8);
        size_t nameLength = 0;
        while (nameLength < sizeof out->name - 1 && bytes[28 + nameLength] != '\0') ++nameLength;
        std::memcpy(out->name, bytes + 28, nameLength);
        out->nameHash = nameLength != 0 ? StringHash64NoCase(out->name) : 0;
        Guid templateGuid;
        std::memcpy(&templateGuid, bytes + 12, sizeof templateGuid);
        // A zero GUID means no template. In that case, or when the lookup finds nothing or another
        // kind of record, templateRecord stays null and the instance is still returned.
        if (!IsZeroGuid(templateGuid)) {
            const auto* found = static_cast<const svrClientParm*>(
                wadContext::FindByGuid(wad, templateGuid, kWadLookupPermanent | kWadLookupDependencies));
            if (found != nullptr && found->ServerId() == kGoServerId && !found->IsContext() &&
                found->Kind() == kGoRecordTemplate)
                out->templateRecord = reinterpret_cast<const goTemplateRecord*>(found);
            else if (found != nullptr)
                tb::DebugPrintf("goServer: the template of '%s' is not a template record\n", out->name);
        }
        // The object's id is the creation GUID with its last word less 1, and the table key adds
        // 257 to that. A last word of 1000 gives id 999 and key 1256.
        out->id = creationGuid;
        out->id.w3 -= 1;
        // The override table registered for the object: with the object's own id as the last
        // GUID of its path, the object's GUID path carries its id.
        Guid tableKey = out->id;
        tableKey.w3 += 257;
        const auto* registered = static_cast<const svrClientParm*>(
            wadContext::FindByGuid(wad, tableKey, kWadLookupPermanent | kWadLookupDependencies));
        if (registered != nullptr && registered->ServerId() == kGoServerId && !registered->IsContext() &&
            registered->Kind() == 3) {
            out->registered = registered;
            const GuidList path =
                goOverrideTable_Path(goInstanceRecord_Overrides(reinterpret_cast<svrClientParm*>(out)));
            // AttachClient tests this flag during loading to decide whether to create the clients
            // stored under the GUID derived from the child's template.
            if (path.count > 0 && GuidList_Last(path) == out->id) out->flags |= kGoFlagIdPathIsGuidPath;
        }
        return reinterpret_cast<svrClientParm*>(out);
    }
    case 3:
        return goServer_CopyRelocatedRecord(record, length);
    case 4: {
        // The placeholder is a context parm of this server: it gets the whole context record.
        auto* out = static_cast<goContextParm*>(ExternalFileLoader_AllocKept(sizeof(goContextParm), 16));
        if (out == nullptr) return nullptr;
        std::memset(static_cast<void*>(out), 0, sizeof *out);
        out->typeWord = kGoPlaceholderWord;
        return out;
    }
    default:
        tb::DebugPrintf("goServer: the record '%.71s' has sub-kind %u, which makes nothing\n", header->name,
                        record->Kind());
        return nullptr;
    }
}

// Finds the game object behind whatever a server made: the object itself, or the owner of a
// component. A context gives null and must be ruled out before the casts to client types.
goGameObject* goServer_ObjectOf(svrClient* made) {
    if (made == nullptr || made->IsContext()) return nullptr;
    auto* c = static_cast<goClient*>(static_cast<svrClientList*>(made));
    return c->IsGameObject() ? static_cast<goGameObject*>(c) : c->owner;
}

svrClientList* goServerContext::CreateClient(const svrClientParm* clientParm, void* owner) {
    if (clientParm == nullptr || objectPool == nullptr) return nullptr;
    void* block = Mem_PoolAlloc(objectPool);
    if (block == nullptr) return nullptr;
    std::memset(block, 0, sizeof(goGameObject));
    auto* object = new (block) goGameObject(clientParm, static_cast<goGameObject*>(owner), this);
    return object;
}

void goServerContext::DestroyClient(svrClientList* client) {
    goGameObject* object = AsObject(client);
    if (object == nullptr) return;
    // The object was built with placement new in a pool block, so its destructor is called by hand
    // and the block goes back to the same pool.
    object->~goGameObject();
    Mem_PoolFree(objectPool, object);
    (void)goServer_LoadingYield();
}

// Completes a new object in passes over its template's components: animation, then the main group,
// then Reset, then servers 3 and 5. It returns true even when creation was aborted partway.
bool goServerContext::AttachClient(svrClientList* client) {
    svrContextBase::AttachClient(client);
    goGameObject* object = AsObject(client);
    if (object == nullptr) return true;
    const goTemplateRecord* templateRecord = TemplateOf(object);
    const bool loading = goServer_InitDepth() > 0;
    if (loading) (void)GameObjectPool_RegisterLoaded(object);
    // CanRemoveClient makes the matching call with false, while the object still has its id path.
    goGameObject_IndexByIdPath(object, true);
    auto* wad = static_cast<wadContext*>(ownerPackage);

    // The first animation record comes before everything else.
    goTemplate_ForEachComponent(templateRecord, [&](const svrClientParm* record) {
        // Returning true moves on to the next record and false ends the walk, so at most one
        // animation record is used.
        if (record->ServerId() != 2 || record->Kind() != 0) return true;
        CreateComponent(record, object);
        return false;
    });
    // The skeleton gets its bind pose and world matrices before the main pass creates the
    // remaining components.
    if (object->skeleton != nullptr) {
        anmSkeleton_ResetToBindPose(object->skeleton);
        anmSkeleton_UpdateWorldMatrices(object->skeleton, 1, 1);
    }

    const bool noPhysics = (object->flags & kGoRecordFlagNoPhysics) != 0;
    goTemplate_ForEachComponent(templateRecord, [&](const svrClientParm* record) {
        if (CreationAborted()) return false;
        const uint8_t type = record->ServerId();
        switch (type) {
        case kGoServerId: {
            if ((RecordFlags(record) & kGoRecordFlagNoObject) != 0) return true;
            if (loading) {
                // During loading the child may already exist. Its path is this object's GUID path
                // plus the instance id, so A, B and id C look up A, B, C. A match is attached here
                // instead of being created twice.
                if (const goInstanceRecord* instance = goRecord_AsInstance(record)) {
                    GuidList path{};
                    object->GetGuidPath(&path);
                    GuidList_Append(&path, instance->id);
                    if (goGameObject* existing = goGameObject_FindObjectByIdPath(wad, path)) {
                        // Attaching an object to itself or to one of its own descendants would
                        // make a cycle in the hierarchy, so both cases are left alone.
                        if (existing != object && !object->IsDescendantOf(existing))
                            goServer_AttachToParent(existing, object);
                        return true;
                    }
                }
            }
            svrClient* child = CreateComponent(record, object);
            goGameObject* childObject = goServer_ObjectOf(child);
            if (childObject != nullptr && !CreationAborted() && loading &&
                record->Kind() != kGoRecordTemplate && (RecordFlags(record) & kGoFlagIdPathIsGuidPath) != 0) {
                if (const goTemplateRecord* childTemplate = TemplateOf(childObject)) {
                    const Guid derived = goServer_DerivedGuid(childTemplate->guid);
                    wadContext::CreateClientsFromGuid(wad, &derived, childObject);
                }
            }
            return true;
        }
        case 4:
            // A collision record's word at 56 is read only by its own server's parm.
            if (noPhysics && svrGetServer(type) != nullptr) {
                uint32_t word56;
                std::memcpy(&word56, reinterpret_cast<const uint8_t*>(record) + 56, sizeof word56);
                if (word56 == 0) return true;
            }
            CreateComponent(record, object);
            return true;
        case 15:
            if (!noPhysics) CreateComponent(record, object);
            return true;
        case 6:
        case 7:
        case 8:
        case 9:
        case 11:
        case 12:
        case 13:
        case 14:
        case 16:
        case 17:
        case 18:
        case 19:
        case 20:
            CreateComponent(record, object);
            return true;
        // Type 2 was dealt with before this pass, and types 3 and 5 wait until after Reset, so
        // they fall through here on purpose.
        default:
            return true;
        }
    });
    // An aborted object skips Reset and all later steps but stays attached.
    if (CreationAborted()) return true;

    object->Reset(true, false);

    goTemplate_ForEachComponent(templateRecord, [&](const svrClientParm* record) {
        if (record->ServerId() == 3 || record->ServerId() == 5) CreateComponent(record, object);
        return true;
    });

    // Clients made without an index take the next ones; the counter is kept negated.
    goClientLists::AssignIndices(&object->clientLists);

    if ((object->state & kGoStateMayMove) == 0) goGameObject_MarkStaticOne(object);
    if ((object->state & kGoStateRegistered) != 0) (void)goServer_CategorizeObject(wad, object);

    // This is where a false result from the yield counts: it raises the abort flag. DestroyClient
    // and CanActivateClient ignore the result.
    if (!goServer_LoadingYield()) abortFlag.store(1, std::memory_order_release);
    return true;
}

// Despite its name this does the teardown and always agrees to the removal. The order matters:
// index entries go while the id path exists, and the released event is sent before the clients
// that might handle it are gone.
bool goServerContext::CanRemoveClient(svrClientList* client) {
    goGameObject* object = AsObject(client);
    if (object == nullptr) return true;
    goGameObject_IndexByIdPath(object, false);
    if ((object->state & kGoStateRegistered) != 0) BlackboardMap_Get().Remove(GameObjectId_Of(object));
    goServer_ForgetCategorizedObject(static_cast<wadContext*>(ownerPackage), object);
    object->DetachChildren(0x2);
    goGameObject_SendEvent(object, kGoEventReleased);
    // Behaviour and script clients go first, then every other component. Child objects are
    // clients of a context too: their context removes them.
    goClientLists::ReleaseAll(&object->clientLists);
    evtServer_ForgetObject(object);
    // Destroyed after the component clients are released, so none of them is left holding a
    // skeleton that has gone.
    if (object->skeleton != nullptr) anmSkeleton_DestroyForObject(object, object->skeleton);
    object->skeleton = nullptr;
    Mem_GlobalFree(object->idPath);
    object->idPath = nullptr;
    return true;
}

bool goServerContext::CanDeactivateClient(svrClientList* client) {
    if (goGameObject* object = AsObject(client)) {
        // The event goes out before the clients are switched off, so they can still react.
        // Activation mirrors this by enabling the default client types first and sending its event
        // afterwards.
        goGameObject_SendEvent(object, kGoEventDeactivated);
        goGameObject_DeactivateAll(object);
    }
    return true;
}

bool goServerContext::CanActivateClient(svrClientList* client) {
    if (goGameObject* object = AsObject(client)) {
        goGameObject_EnableDefaultClientTypes(object);
        goGameObject_SendEvent(object, kGoEventActivated);
        (void)goServer_LoadingYield();
    }
    return true;
}
