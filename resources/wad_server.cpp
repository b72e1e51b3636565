/*
 * Runs the life of a wad package, from the stored wad parm to the freed heap. OpenScope makes or
 * borrows a heap and adds a name registry, GUID table and pools; CreateClientParm checks the
 * payload and records the innermost scope in the parm; NewContext builds the package in that
 * scope's heap, and InitContext ties it to the package current at that moment. DeleteContext
 * undoes this in a strict order, because other packages and scopes may lie in the same heap. The
 * name registry stack moves in step with the context stack, and heap destruction can be put off
 * until DestroyDeferredHeaps.
 */
#include "resources/wad_server.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_pool.h"
#include "core/memory/pooled_list.h"
#include "core/memory/split_range.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "filesystem/sys_file_mem.h"
#include "framework/pools/named_pool_registry.h"
#include "framework/server/svr_client_block.h"
#include "framework/server/svr_globals.h"
#include "resources/external_file_loader.h"
#include "resources/name_registry.h"
#include "resources/seams.h"
#include "resources/wad_context.h"
#include "resources/wad_guid_table.h"
#include "resources/wad_load_journal.h"

#include <cstring>
#include <new>
#include <strings.h>

namespace {

// The embedded-file lookup (data blocks): the current registry, then the current package and its
// chain, then the registry of each active package.
const void* WadMemFileLookup(uint64_t hash) {
    if (NameRegistry* current = NameRegistry_Current()) {
        if (void* found = current->FindData(hash)) return found;
    }
    wadServer* server = wadServer_Get();
    if (server == nullptr) return nullptr;
    if (wadContext* wad = server->CurrentWad()) {
        if (void* found = wadContext::LookupInTree(
                wad, hash, nullptr, kWadLookupDependencies | kWadLookupPermanent | kWadLookupData))
            return found;
    }
    for (int32_t i = 0; i < server->activeContexts.count; ++i) {
        auto* wad = static_cast<wadContext*>(server->activeContexts.entries[i]);
        if (wad->registry == nullptr) continue;
        if (void* found = wad->registry->FindData(hash)) return found;
    }
    return nullptr;
}

// The list-node pool of the package that is loading, else of the current package.
MemPool* WadListNodePool() {
    // pools[1] is the second 24-byte pool made by OpenScope; the innermost scope goes first
    // because during a load the package context may not exist yet.
    if (WadNameScope* scope = ExternalFileLoader_InnermostScope()) return scope->pools[1];
    wadServer* server = wadServer_Get();
    wadContext* wad = server != nullptr ? server->CurrentWad() : nullptr;
    return wad != nullptr ? wad->scope.pools[1] : nullptr;
}

bool IsWadContext(const svrContextBase* context) {
    return context != nullptr && context->ServerId() == kWadServerId;
}

} // namespace

wadServer* wadServer_Get() {
    return static_cast<wadServer*>(svrGetServer(kWadServerId));
}

uint64_t wadServer_LevelMemoryRoom() {
    // The difference is signed, so taking more pages than the budget yields no room instead of a
    // huge number: a budget of 100 with 103 taken gives -3 and so 0.
    const int64_t pages = int64_t(kMemPageBudget) - Mem_GetPagesTaken();
    return pages > 0 ? uint64_t(pages) * kMemPageSize : 0;
}

wadServer::wadServer() : svrMultiContext(kWadServerId), scopePool(nullptr) {
    // Without a current heap the pool stays null, and OpenScope then takes its records from the
    // global allocator.
    if (HeapZone* heap = Mem_GetCurrentHeap())
        scopePool =
            Mem_CreatePool(heap, sizeof(WadNameScope), kWadScopePoolRecords, kWadScopePoolRecords, 8, 0, 0);
    MemFile_SetLookup(&WadMemFileLookup);
    Mem_SetPackageListNodePoolHook(&WadListNodePool);
}

wadServer::~wadServer() {
    MemFile_SetLookup(nullptr);
    Mem_SetPackageListNodePoolHook(nullptr);
    if (scopePool != nullptr) Mem_DestroyPool(scopePool);
}

wadContext* wadServer::CurrentWad() {
    svrContextBase* current = GetCurrentContext();
    return IsWadContext(current) ? static_cast<wadContext*>(current) : nullptr;
}

// Client parms: the wad parm

svrClientParm* wadServer::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    const auto* header = static_cast<const WadChunkHeader*>(chunkHeader);
    const auto* payload = reinterpret_cast<const uint8_t*>(record);
    if (header == nullptr || payload == nullptr || header->length < 4) return nullptr;
    const uint32_t length = header->length;
    const uint32_t word = LoadLe32(payload);
    if ((word & kSvrContextBit) == 0) return nullptr;
    if (length < kWadParmHeader) {
        ExternalFileLoader_Refuse("the wad parm is %u bytes, shorter than its %u-byte head", length,
                                  kWadParmHeader);
        return nullptr;
    }
    const uint32_t entries = LoadLe32(payload + kWadParmEntryCountOffset);
    const uint32_t records = LoadLe32(payload + kWadParmIndexCountOffset);
    const uint32_t lodOffset = LoadLe32(payload + kWadParmLodOffset);
    // Counts are widened before the multiplication: 0x10000000 records of 16 bytes would wrap to 0
    // in 32 bits and pass.
    if (uint64_t(kWadParmHeader) + uint64_t(records) * sizeof(WadResourceRecord) > length) {
        ExternalFileLoader_Refuse("the wad parm's %u index records run past its %u bytes", records, length);
        return nullptr;
    }
    if (entries > kWadResourceEntryMax) {
        ExternalFileLoader_Refuse("the wad parm announces %u resource entries (at most %u)", entries,
                                  kWadResourceEntryMax);
        return nullptr;
    }
    const uint8_t* recordBytes = payload + kWadParmHeader;
    for (uint32_t i = 0; i < records; ++i) {
        WadResourceRecord r;
        std::memcpy(&r, recordBytes + uint64_t(i) * sizeof r, sizeof r);
        // Append writes at first plus used count without comparing it to the entry count, so this
        // check is what keeps its positions inside the entry array.
        if (uint64_t(r.first) + r.reservedCount > entries) {
            ExternalFileLoader_Refuse("resource index record %u reserves entries past the %u announced", i,
                                      entries);
            return nullptr;
        }
    }
    uint64_t lodSize = 0;
    if (lodOffset != 0) {
        // The head is bounded before its two counts are read, and the size computed from them is
        // bounded again below.
        if (uint64_t(lodOffset) + kWadLodIndexHeader > length) {
            ExternalFileLoader_Refuse("the embedded level-of-detail index starts past the wad parm");
            return nullptr;
        }
        const uint64_t blocks = LoadLe32(payload + lodOffset);
        const uint64_t meshes = LoadLe32(payload + lodOffset + 4);
        lodSize = kWadLodIndexHeader + kWadLodIndexRecord * (blocks + meshes);
        if (uint64_t(lodOffset) + lodSize > length) {
            ExternalFileLoader_Refuse("the embedded level-of-detail index runs past the wad parm");
            return nullptr;
        }
    }

    // One block holds the parm, its index and the index copy, so that one free releases all.
    const uint64_t recordBytesSize = uint64_t(records) * sizeof(WadResourceRecord);
    const uint64_t entryBytes = uint64_t(entries) * sizeof(WadResourceEntry);
    // Each part is rounded up to 16 bytes so that the next one starts aligned; 100 bytes take 112.
    const uint64_t parmBytes = (sizeof(wadContextParm) + 15) & ~uint64_t(15);
    const uint64_t total =
        parmBytes + ((recordBytesSize + 15) & ~uint64_t(15)) + ((entryBytes + 15) & ~uint64_t(15)) + lodSize;
    auto* block = static_cast<uint8_t*>(ExternalFileLoader_AllocKept(total, 16));
    if (block == nullptr) {
        ExternalFileLoader_Refuse("no memory for the wad parm (%llu bytes)",
                                  static_cast<unsigned long long>(total));
        return nullptr;
    }
    std::memset(block, 0, parmBytes);
    auto* parm = new (block) wadContextParm;
    parm->typeWord = word | kWadParmWordBits;
    parm->value = LoadLe32(payload + kWadParmValueOffset);
    parm->indexCount = records;
    parm->entryCount = entries;
    if (WadNameScope* scope = ExternalFileLoader_InnermostScope()) {
        // The scope is kept by value and by pointer. The copy serves registry and heap later,
        // while pointer and serial let NewContext see whether the record still belongs to the same
        // opening.
        parm->scope = *scope;
        parm->scopeRecord = scope;
        parm->scopeSerial = scope->serial;
    }
    const uint32_t nameLength = WadChunk_NameLength(*header);
    const uint32_t kept = nameLength < sizeof parm->name - 1 ? nameLength : sizeof parm->name - 1;
    std::memcpy(parm->name, header->name, kept);
    parm->name[kept] = '\0';
    uint8_t* cursor = block + parmBytes;
    // The arrays lie inside the parm's block, so WadResourceIndex::Release, which frees each on
    // its own, must not be called on this index.
    parm->index.records = records > 0 ? reinterpret_cast<WadResourceRecord*>(cursor) : nullptr;
    if (records > 0) std::memcpy(cursor, recordBytes, recordBytesSize);
    for (uint32_t i = 0; i < records; ++i) parm->index.records[i].usedCount = 0;
    cursor += (recordBytesSize + 15) & ~uint64_t(15);
    parm->index.entries = entries > 0 ? reinterpret_cast<WadResourceEntry*>(cursor) : nullptr;
    if (entries > 0) std::memset(cursor, 0, entryBytes);
    cursor += (entryBytes + 15) & ~uint64_t(15);
    parm->index.recordCount = records;
    parm->index.entryCount = entries;
    if (lodSize > 0) {
        std::memcpy(cursor, payload + lodOffset, lodSize);
        parm->lodIndex = cursor;
        parm->lodIndexSize = static_cast<uint32_t>(lodSize);
    }
    WadJournal_MarkFresh(&parm->index);

    // Registered under the header name where lookups of a type-19 chunk find it.
    wadContext* current = CurrentWad();
    NameRegistry* registry = current != nullptr ? current->registry : NameRegistry_GetPermanent();
    if (registry == nullptr) {
        ExternalFileLoader_Refuse("no registry to register the wad parm '%s' in", parm->name);
        return nullptr;
    }
    if (!WadJournal_Register(registry, StringHash64NoCase(parm->name), parm, true, kRegistryClient)) {
        ExternalFileLoader_Refuse("the wad parm '%s' could not be registered", parm->name);
        return nullptr;
    }
    return parm;
}

// Current package

void wadServer::PushContext(svrContextBase* context) {
    wadContext* wad = IsWadContext(context) ? static_cast<wadContext*>(context) : nullptr;
    // A refused push shows as an unchanged depth. A registry pushed for a refused context would
    // stay behind and shift later pops.
    const int32_t before = StackDepth();
    svrMultiContext::PushContext(context);
    if (StackDepth() == before) return; // refused: the pop is absorbed too
    // A null or foreign context still pushes a registry, the permanent one, so that PopContext can
    // pop exactly one per context.
    NameRegistry_Push(wad != nullptr && wad->registry != nullptr ? wad->registry
                                                                 : NameRegistry_GetPermanent());
    if (context != nullptr) context->PushComponentContexts();
}

svrContextBase* wadServer::PopContext() {
    const int32_t before = StackDepth();
    svrContextBase* top = svrMultiContext::PopContext();
    if (StackDepth() == before) return top;
    // Reverse order of PushContext: the component contexts leave while the package's registry is
    // still on the stack.
    if (top != nullptr) top->PopComponentContexts();
    NameRegistry_Pop();
    return top;
}

// Contexts

svrContextBase* wadServer::NewContext(const svrMultiClientParm* parm, void*) {
    if (parm == nullptr || parm->ServerId() != kWadServerId) return nullptr;
    const auto* wadParm = static_cast<const wadContextParm*>(parm);
    WadNameScope* record = wadParm->scopeRecord;
    // The record must be open, not yet owned and of the same serial. A parm made under serial 7 is
    // refused once the record has been reused and carries serial 8.
    if (record != nullptr &&
        (!record->open || record->owner != nullptr || record->serial != wadParm->scopeSerial)) {
        tb::DebugPrintf("wadServer: the package '%s' is begun outside its scope or a second time\n",
                        wadParm->name);
        ExternalFileLoader_Refuse("the package '%s' is begun outside its scope or a second time",
                                  wadParm->name);
        return nullptr;
    }
    // A package lives in its scope: a parm built outside any scope names no registry or heap.
    if (wadParm->scope.registry == nullptr || wadParm->scope.guidTable == nullptr) {
        ExternalFileLoader_Refuse("the package '%s' was declared outside a name scope", wadParm->name);
        return nullptr;
    }
    HeapZone* heap = wadParm->scope.heap != nullptr ? wadParm->scope.heap : Mem_GetCurrentHeap();
    void* memory = nullptr;
    {
        ScopedHeap scoped(heap);
        // The context is placed in its scope's heap, so when the package owns that heap
        // DeleteContext gives the memory back with the heap and not by itself.
        memory = heap != nullptr ? Mem_HeapAlloc(heap, sizeof(wadContext), 16)
                                 : Mem_GlobalAlloc(sizeof(wadContext), 16);
        if (memory == nullptr) {
            tb::DebugPrintf("wadServer: no memory for the package context '%s'\n", wadParm->name);
            return nullptr;
        }
        auto* wad = new (memory) wadContext(wadParm);
        if (record != nullptr) record->owner = wad;
        WadJournal_MarkFresh(wad);
        WadJournal_MarkFresh(&wad->unloadList);
        return wad;
    }
}

bool wadServer::InitContext(svrContextBase* context, void* owner) {
    auto* wad = static_cast<wadContext*>(context);
    if (wad->wadId >= 0) goServer_RegisterWadId(wad);
    // Read before PushContext puts the new package on top; afterwards it would name the package
    // itself and the dependency on the previous one would be lost.
    wadContext* current = CurrentWad();
    if (!svrMultiContext::InitContext(context, owner)) return false;
    if (current != nullptr) wad->AddDependency(current);
    // The package and its registry are current while the material context and the block pool are
    // made, and the pop restores the previous ones.
    PushContext(wad);
    wad->materialContext = renMaterialServer_NewWadContext(wad, wad->name);
    wad->blockPool = wad->AllocTracked(10, 4032, 16, 64);
    PopContext();
    return true;
}

bool wadServer::ReleaseContext(svrContextBase* context) {
    auto* wad = static_cast<wadContext*>(context);
    // The hook is optional and runs before the base class releases the package, as the spawn pools
    // name its objects.
    if (Wad_GetObjectHooks().spawnPoolsClear != nullptr) Wad_GetObjectHooks().spawnPoolsClear(wad);
    if (wad->materialContext != nullptr) {
        renMaterialServer_DestroyWadContext(wad, wad->materialContext);
        wad->materialContext = nullptr;
    }
    if (!svrMultiContext::ReleaseContext(context)) return false;
    if (wad->wadId >= 0) goServer_ReleaseWadId(wad);
    return true;
}

bool wadServer::Destroy(svrClient* object) {
    // An in-place unload queues the package's destruction and cancels it at its end. The package's
    // game objects go in between, and the loading fiber may yield after any of them: the frame's
    // flush must not release the package (its spawn pools name objects already gone) and delete
    // it under the unload.
    if (object != nullptr && object->IsContext() && object->ServerId() == kWadServerId &&
        (static_cast<wadContext*>(object)->wadFlags & kWadFlagUnloadingInPlace) != 0)
        return false;
    return svrMultiContext::Destroy(object);
}

// Takes the package apart from the outside in. Packages living in its heap are destroyed first,
// then the remaining packages drop their references to it, then the destructor runs, then adopted
// scopes are released, and an own heap goes last. Each stage may still need memory that a later
// one gives up. A package on a borrowed heap is freed by itself and leaves that heap standing.
void wadServer::DeleteContext(svrContextBase* context) {
    auto* wad = static_cast<wadContext*>(context);
    HeapZone* heap = wad->scope.heap;
    // Only a heap made for this package is destroyed, reset or shut to frees: a borrowed one
    // belongs to someone else.
    const bool ownHeap = wad->ownsScope && wad->ownsHeap && heap != nullptr;
    const bool keepHeap = (wad->wadFlags & kWadFlagKeepHeap) != 0;
    // A package that lies in this one's heap, borrowed it, or adopted a scope living in it (nested
    // scopes) goes first.
    if (ownHeap) {
        // Destroying one package can change both arrays and take further packages with it, so the
        // search starts over after each success and ends with a pass that destroys none.
        for (bool found = true; found;) {
            found = false;
            for (svrContextArray* array : {&activeContexts, &inactiveContexts}) {
                for (int32_t i = 0; i < array->count && !found; ++i) {
                    auto* inner = static_cast<wadContext*>(array->entries[i]);
                    if (inner == wad || !inner->UsesHeap(heap)) continue;
                    svrImmediateScope immediate;
                    if (inner->IsActive()) Deactivate(inner);
                    found = Destroy(inner);
                    // This package has left the arrays: its own list is cleaned here.
                    if (found) wad->RemoveDependency(inner);
                }
                if (found) break;
            }
        }
    }
    // No package keeps searching a package that is gone.
    for (svrContextArray* array : {&activeContexts, &inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i)
            if (array->entries[i] != wad) static_cast<wadContext*>(array->entries[i])->RemoveDependency(wad);
    if (ownHeap) {
        // Actions that other packages' unload lists keep in this heap have to go while their
        // memory can still be read.
        for (int32_t i = 0; i < activeContexts.count; ++i) {
            auto* other = static_cast<wadContext*>(activeContexts.entries[i]);
            if (other != wad) other->unloadList.DropActionsIn(heap);
        }
        // From here on single frees into the heap are ignored, since it is destroyed or reset
        // whole; the destructor below may free its members as usual.
        heap->flags |= kZF_IgnoreFrees;
    }
    anmContext_DropWadReferences(wad, heap);
    ExternalFileLoader_ForgetContext(wad);
    // Scopes the package adopted go after it: the package itself may lie in one's heap.
    WadNameScope* adopted[kWadAdoptedScopeCapacity];
    // Copied to the stack because the package's own list ends with the destructor, and the count
    // is zeroed so that the destructor finds no scopes.
    const int32_t adoptedCount = wad->adoptedScopeCount;
    for (int32_t i = 0; i < adoptedCount; ++i) adopted[i] = wad->adoptedScopes[i];
    wad->adoptedScopeCount = 0;
    wad->~wadContext();
    if (!ownHeap) Mem_GlobalFree(wad);
    // Last adopted goes first: three scopes are released as 2, 1, 0, so a scope nested in an
    // earlier one's heap is gone before that heap.
    for (int32_t i = adoptedCount - 1; i >= 0; --i) ReleaseScope(adopted[i]);
    if (!ownHeap) return;
    NamedPoolRegistry_DestroyPools(heap);
    if (!keepHeap) {
        DestroyOwnHeap(heap);
        return;
    }
    // A kept heap outlives the package: frees count again and the reset empties it for the next
    // use.
    heap->flags &= ~kZF_IgnoreFrees;
    Mem_ResetHeap(heap);
}

bool wadServer::OnContextActivate(svrContextBase* context) {
    auto* wad = static_cast<wadContext*>(context);
    const bool levelResource = wadIsLevelResourceName(wad->name);
    const wadContextParm* parm = wad->WadParm();
    wadResourceIter textures(&parm->index, 21, -1);
    while (svrClientParm* record = textures.Next()) {
        // Bit 0 of the word at byte 4 marks a record for the streamer. A record the streamer
        // declines loses the bit, so the next activation passes it over.
        auto* flagsWord = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(record) + 4);
        if ((*flagsWord & 1) == 0) continue;
        if (!renTextureStreamer_AddTextureRecord(record, (wad->wadFlags & kWadFlagCharacter) != 0,
                                                 levelResource))
            *flagsWord &= ~1u;
    }
    if (wad->materialContext != nullptr) {
        if (svrServerBase* server = wad->materialContext->Server()) server->Activate(wad->materialContext);
    }
    if (wad->luaContext != nullptr && !wad->luaContext->IsActive()) {
        if (svrServerBase* server = wad->luaContext->Server()) server->Activate(wad->luaContext);
    }
    wadResourceIter particles(&parm->index, 13, 3);
    while (svrClientParm* system = particles.Next()) particle_System_RefreshWadParm(system);
    return svrMultiContext::OnContextActivate(context);
}

bool wadServer::OnContextDeactivate(svrContextBase* context) {
    auto* wad = static_cast<wadContext*>(context);
    if (wad->luaContext != nullptr && wad->luaContext->IsActive()) {
        if (svrServerBase* server = wad->luaContext->Server()) server->Deactivate(wad->luaContext);
    }
    // Held back so that the material context is deactivated after the base class has run, whatever
    // the answer is.
    const bool answer = svrMultiContext::OnContextDeactivate(context);
    if (wad->materialContext != nullptr) {
        if (svrServerBase* server = wad->materialContext->Server()) server->Deactivate(wad->materialContext);
    }
    return answer;
}

// Finders

namespace {

template <class Match> wadContext* FindIn(const svrContextArray& array, Match&& match) {
    for (int32_t i = 0; i < array.count; ++i) {
        auto* wad = static_cast<wadContext*>(array.entries[i]);
        if (match(wad)) return wad;
    }
    return nullptr;
}

} // namespace

wadContext* wadServer::FindContextByName(const char* name) {
    if (name == nullptr) return nullptr;
    return FindIn(activeContexts, [&](wadContext* wad) { return strcasecmp(wad->ChunkName(), name) == 0; });
}

wadContext* wadServer::FindContextById(int32_t id, bool alsoInactive) {
    auto match = [&](wadContext* wad) { return wad->wadId == id; };
    if (wadContext* found = FindIn(activeContexts, match)) return found;
    return alsoInactive ? FindIn(inactiveContexts, match) : nullptr;
}

wadContext* wadServer::FindContextByNameHash(uint64_t key) {
    auto match = [&](wadContext* wad) {
        const char* name = wad->ChunkName();
        // The first four characters of the chunk name are left out of the hash: "abcdharbor" is
        // matched by the hash of "harbor". The length test keeps the pointer inside shorter names.
        return std::strlen(name) >= 4 && StringHash64NoCase(name + 4) == key;
    };
    if (wadContext* found = FindIn(activeContexts, match)) return found;
    return FindIn(inactiveContexts, match);
}

wadContext* wadServer::FindContextOwning(const void* address) {
    auto match = [&](wadContext* wad) {
        HeapZone* heap = wad->scope.heap;
        // Packages on a borrowed heap are skipped, so the answer is the package that owns the
        // memory and not one that shares it.
        return wad->ownsHeap && heap != nullptr && heap->contains(heap, address);
    };
    if (wadContext* found = FindIn(activeContexts, match)) return found;
    return FindIn(inactiveContexts, match);
}

bool wadServer::Holds(const wadContext* wad) {
    if (wad == nullptr) return false;
    // The pointer is looked up among the array entries and not read through here, which lets a
    // caller ask about a package that may be gone.
    return activeContexts.IndexOf(wad) >= 0 || inactiveContexts.IndexOf(wad) >= 0;
}

void wadServer::ForEachContext(bool (*fn)(wadContext*, void*), void* user) {
    // Active packages come first. The arrays are walked by index, so fn must not add or remove
    // packages if each is to be visited once.
    for (svrContextArray* array : {&activeContexts, &inactiveContexts})
        for (int32_t i = 0; i < array->count; ++i)
            if (!fn(static_cast<wadContext*>(array->entries[i]), user)) return;
}

namespace {

// Visits matching objects of a block chain and goes down into nested game-object contexts. fn runs
// first and the object is read again afterwards, so fn must not delete it. The depth starts at 0
// and a descent needs a depth below 8, which gives at most nine levels and ends even a cyclic
// nesting.
void VisitBlocks(svrClientBlock* chain, uint8_t serverId, void (*fn)(svrClient*, void*), void* user,
                 int32_t depth) {
    svrForEachComponent(chain, [&](svrClient* object, svrServerBase*, uint32_t) {
        if (object == nullptr) return;
        if (object->ServerId() == serverId) fn(object, user);
        // A game-object context carries component blocks of its own.
        if (object->ServerId() == 1 && object->IsContext() && depth < 8)
            VisitBlocks(static_cast<svrContextBase*>(object)->componentBlocks, serverId, fn, user, depth + 1);
    });
}

} // namespace

void wadServer::ForEachClientOf(wadContext* wad, uint8_t serverId, void (*fn)(svrClient*, void*),
                                void* user) {
    if (wad != nullptr && fn != nullptr) VisitBlocks(wad->componentBlocks, serverId, fn, user, 0);
}

void wadServer::ForEachActiveClientOf(uint8_t serverId, void (*fn)(svrClient*, void*), void* user) {
    for (int32_t i = 0; i < activeContexts.count; ++i)
        ForEachClientOf(static_cast<wadContext*>(activeContexts.entries[i]), serverId, fn, user);
}

// Name scopes

WadNameScope* wadServer::OpenScope(uint32_t heapSize, uint32_t guidCount, const char* name) {
    if (guidCount > kWadGuidTableMaxCount) {
        tb::DebugPrintf("wadServer: scope '%s' announces %u GUIDs (at most %u)\n", name, guidCount,
                        kWadGuidTableMaxCount);
        return nullptr;
    }
    HeapZone* heap = nullptr;
    bool ownsHeap = false;
    // Sizes 0 and 0xFFFFFFFF both mean no heap of its own: the scope borrows the current one and
    // ownsHeap stays false, which keeps ReleaseScope from destroying it.
    if (heapSize == 0 || heapSize == 0xFFFFFFFFu) {
        heap = Mem_GetCurrentHeap();
    } else {
        // Rounded up to whole pages in 64 bits, so a size near 4 GB does not wrap. With pages of
        // 0x10000 bytes, for example, 0x12345 becomes 0x20000.
        uint64_t size = (uint64_t(heapSize) + kMemPageSize - 1) & ~(kMemPageSize - 1);
        const uint64_t room = wadServer_LevelMemoryRoom();
        // A request beyond the remaining room is cut down to it, as long as the minimum for a
        // scope heap is left. The room is itself a whole number of pages, so the rounding holds.
        if (size > room) {
            tb::DebugPrintf("*** WARNING: Could not allocate %zu bytes for '%s', got %zu\n",
                            static_cast<size_t>(size), std::strlen(name) > 4 ? name + 4 : "",
                            static_cast<size_t>(room));
            if (room < kWadMinScopeHeap) {
                tb::DebugPrintf("wadServer: level memory left (%zu bytes) is too little for '%s'\n",
                                static_cast<size_t>(room), name);
                return nullptr;
            }
            size = room;
        }
        heap = Mem_PreAllocVirtualAddrRange(size, name);
        if (heap == nullptr) return nullptr;
        ownsHeap = true;
    }
    WadNameScope* scope = scopePool != nullptr
                              ? static_cast<WadNameScope*>(Mem_PoolAlloc(scopePool))
                              : static_cast<WadNameScope*>(Mem_GlobalAlloc(sizeof(WadNameScope), 8));
    if (scope == nullptr) {
        if (ownsHeap) Mem_DestroyHeap(heap);
        return nullptr;
    }
    // A record from the pool may carry its former contents. Zeroing makes an early ReleaseScope
    // see null for parts not made yet, and leaves the scope closed, which NewContext refuses until
    // open is set.
    std::memset(static_cast<void*>(scope), 0, sizeof *scope);
    scope->serial = ++scopeSerials;
    scope->heap = heap;
    scope->ownsHeap = ownsHeap ? 1 : 0;
    std::snprintf(scope->name, sizeof scope->name, "%s", name);
    {
        ScopedHeap scoped(heap);
        scope->registry = NameRegistry_New();
        scope->guidTable = WadGuidTable_New(guidCount);
        if (heap != nullptr) {
            scope->pools[0] = Mem_CreatePool(heap, 24, 128, 128, 8, 0, 0);
            scope->pools[1] = Mem_CreatePool(heap, 24, 32, 32, 8, 0, 0);
        }
    }
    if (scope->registry == nullptr || scope->guidTable == nullptr ||
        (heap != nullptr && (scope->pools[0] == nullptr || scope->pools[1] == nullptr))) {
        tb::DebugPrintf("wadServer: scope '%s' could not be made in its heap\n", name);
        ReleaseScope(scope);
        return nullptr;
    }
    return scope;
}

// Gives back the bare record; its heap, tables and pools have to be released or taken over
// beforehand.
void wadServer::ReturnScope(WadNameScope* scope) {
    if (scope == nullptr) return;
    if (scopePool != nullptr && Mem_PoolOwns(scopePool, scope))
        Mem_PoolFree(scopePool, scope);
    else
        Mem_GlobalFree(scope);
}

// Releases what the scope holds, then its heap, then the record. With a borrowed heap the single
// frees are what returns the memory; with an own heap they must still come before the heap is
// destroyed.
void wadServer::ReleaseScope(WadNameScope* scope) {
    if (scope == nullptr) return;
    for (WadTrackedBlock* tracked = scope->tracked; tracked != nullptr;) {
        WadTrackedBlock* next = tracked->next;
        Mem_GlobalFree(tracked->block);
        Mem_GlobalFree(tracked);
        tracked = next;
    }
    for (MemPool*& pool : scope->pools) {
        if (pool != nullptr) Mem_DestroyPool(pool);
        pool = nullptr;
    }
    WadGuidTable_Delete(scope->guidTable);
    NameRegistry_Delete(scope->registry);
    Mem_GlobalFree(scope->third);
    if (scope->ownsHeap && scope->heap != nullptr) {
        NamedPoolRegistry_DestroyPools(scope->heap);
        DestroyOwnHeap(scope->heap);
    }
    ReturnScope(scope);
}

void wadServer::DestroyOwnHeap(HeapZone* heap) {
    if (!deferHeaps_) {
        Mem_DestroyHeap(heap);
        return;
    }
    // A heap queued twice would be destroyed twice by DestroyDeferredHeaps.
    for (int32_t i = 0; i < deferredHeapCount_; ++i)
        if (deferredHeaps_[i] == heap) return;
    if (deferredHeapCount_ < kDeferredHeapCapacity) {
        // Frees into it are ignored from now on; it goes whole at the end.
        heap->flags |= kZF_IgnoreFrees;
        deferredHeaps_[deferredHeapCount_++] = heap;
        return;
    }
    Mem_DestroyHeap(heap);
}

// Switching the deferral off leaves the queued heaps waiting; DestroyDeferredHeaps has to be
// called to destroy them.
void wadServer::DeferHeapDestruction(bool defer) {
    deferHeaps_ = defer;
}

// The last queued heap goes first, and the count drops before each destruction, so a finished heap
// is not met again.
void wadServer::DestroyDeferredHeaps() {
    while (deferredHeapCount_ > 0) Mem_DestroyHeap(deferredHeaps_[--deferredHeapCount_]);
}
