/*
 * Sets up and tears down a loaded package: its heap scope, name registry, dependencies, tracked
 * pools, sub-packages and ties to the renderer and other servers. The constructor takes the
 * tracked blocks over from the scope record. The destructor has the outside servers let go first
 * and frees the registry and those blocks last, because the parm read along the way lives in one
 * of them. Unload and Reinit are a pair for restarting in place: Unload remembers the parm of the
 * game-object context, and Reinit makes the context again from it.
 */
#include "resources/wad_context.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_client_block.h"
#include "framework/server/svr_globals.h"
#include "resources/external_file_loader.h"
#include "resources/name_registry.h"
#include "resources/seams.h"
#include "resources/wad_guid_table.h"
#include "resources/wad_package.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

constexpr uint32_t kMaxLodBindings = 1u << 20;

// A small list node {next, item} in the package's heap: allocation lists, animation parms.
struct ItemNode {
    ItemNode* next;
    void* item;
};

// New nodes go to the head, so a list runs newest first. On a failed allocation the list is
// unchanged and the item stays with the caller.
bool PushItem(PooledListNode** head, void* item) {
    auto* node = static_cast<ItemNode*>(Mem_GlobalAlloc(sizeof(ItemNode), 16));
    if (node == nullptr) return false;
    node->item = item;
    node->next = reinterpret_cast<ItemNode*>(*head);
    *head = reinterpret_cast<PooledListNode*>(node);
    return true;
}

// The callback decides the fate of the item: pools are destroyed, animation parms are left alone.
// The node itself is freed here, so its next pointer is read beforehand.
template <class Fn> void FreeItems(PooledListNode** head, Fn&& onItem) {
    for (auto* node = reinterpret_cast<ItemNode*>(*head); node != nullptr;) {
        ItemNode* next = node->next;
        onItem(node->item);
        Mem_GlobalFree(node);
        node = next;
    }
    *head = nullptr;
}

// A null heap, or one whose bounds are equal or reversed, counts as 0 instead of a wrapped
// difference.
uint64_t HeapBytes(const HeapZone* heap) {
    return heap != nullptr && heap->ownerHigh > heap->ownerLow ? heap->ownerHigh - heap->ownerLow : 0;
}

} // namespace

wadContext::wadContext(const wadContextParm* wadParm)
    : svrContext<svrEmptyContainer>(wadParm), registry(wadParm->scope.registry),
      guidTable(wadParm->scope.guidTable), scope(wadParm->scope), ownsScope(1),
      ownsHeap(wadParm->scope.ownsHeap), unloadList(this),
      dictionary(dictionarySlots, kWadDictionarySlots - 1) {
    // The scope's tracked blocks (the parm among them) are this package's from now on.
    if (WadNameScope* record = wadParm->scopeRecord) {
        // This is a move, not a copy: the record is emptied so that the blocks have one owner and
        // are not freed twice.
        scope.tracked = record->tracked;
        scope.trackedCount = record->trackedCount;
        record->tracked = nullptr;
        record->trackedCount = 0;
    }
    scope.owner = this;
    scope.open = 0;
    heapSize = HeapBytes(scope.heap);

    // The base name with which the load started; outside a load the chunk name without "WAD_".
    const char* base = ExternalFileLoader_IsLoading() ? ExternalFileLoader_GetPackageName() : "";
    // "WAD_Foo" gives "Foo"; a name without the prefix is taken whole.
    if (base[0] == '\0')
        base = strncasecmp(wadParm->name, "WAD_", 4) == 0 ? wadParm->name + 4 : wadParm->name;
    // At most 31 characters are kept, and the hash is taken from this shortened text.
    std::snprintf(name, sizeof name, "%.31s", base);
    nameHash = StringHash64NoCase(name);
    wadId = ExternalFileLoader_GetPendingWadId();
    // The comparison uses the full chunk name, since the base name above may have lost its prefix.
    for (const char* character : {"WAD_R_HeroA00", "WAD_R_Son00", "WAD_R_UI"})
        if (strcasecmp(wadParm->name, character) == 0) wadFlags |= kWadFlagCharacter;

    if (wadParm->lodIndex != nullptr && wadParm->lodIndexSize >= kWadLodIndexHeader) {
        uint32_t bindings;
        // The binding count sits at byte 8 of the index; copying it out puts no alignment demand
        // on the pointer.
        std::memcpy(&bindings, wadParm->lodIndex + 8, sizeof bindings);
        if (bindings > kMaxLodBindings) {
            tb::DebugPrintf("wadContext '%s': %u level-of-detail bindings are more than %u; none are made\n",
                            name, bindings, kMaxLodBindings);
        } else if (bindings != 0) {
            // The binding table is the renderer's; it checks the index before using it.
            lodBindings =
                renStreamedLodManager_AttachPackage(this, wadParm->lodIndex, wadParm->lodIndexSize, bindings);
        }
    }
    // Without a heap the pool stays null. Reinit makes it again with the same arguments after
    // Unload has destroyed it.
    if (scope.heap != nullptr) blockPool512 = Mem_CreatePool(scope.heap, 512, 0, 8, 64, 0, 0);
    linkQueueEnabled = 1;
    wadFlags |= kWadFlagLoading;
}

const char* wadContext::ChunkName() const {
    // The text is reached through the parm, so this must not be called once ReleaseOwnedContents
    // has freed the tracked blocks.
    return WadParm()->name;
}

wadContext::~wadContext() {
    // Nothing calls the list again once the package goes: actions that finish on another thread
    // (a sound bank the kit unloads on its bank thread) are waited for before the memory they
    // read goes with the package.
    constexpr uint32_t kFinalUnloadWaitMs = 2000;
    // A false result means actions are still outstanding, and only then is there a wait, of at
    // most two seconds.
    if (!unloadList.Unload(true)) (void)unloadList.FinishWaiting(kFinalUnloadWaitMs);
    // The wad parm's registration goes, and a second one further along the search as well; a
    // registration of the name that holds another package's parm stays.
    wadRemoveRegistrationOf(this, ChunkName(), parm);
    wadRemoveRegistrationOf(this, ChunkName(), parm);
    // Nodes the interface left in the package's lists go back to the shared pool.
    for (PooledListNode* list : {&uiMachines, &uiObjects})
        if (list->next != nullptr) PooledList::FreeAll(list);

    svrServerBase* server = Server();
    // The package is the current context during the releases below; the matching pop depends on
    // the same null test.
    if (server != nullptr) server->PushContext(this);
    fxBlender_ReleaseWad(this);
    // Hooks run in the order they were added, while the parm and the sub-packages still exist.
    for (int32_t i = 0; i < releaseHookCount; ++i) releaseHooks[i].hook(releaseHooks[i].user);
    releaseHookCount = 0;
    const wadContextParm* wadParm = WadParm();
    {
        particle_ReleaseWadParms(this);
        wadResourceIter models(&wadParm->index, 12, -1);
        while (svrClientParm* model = models.Next())
            if (model->Kind() == 2 || model->Kind() == 5) renModel_ReleaseForWad(model, this);
        renMaterialServer_ReleaseWadHandles(this);
        wadResourceIter textures(&wadParm->index, 21, -1);
        while (svrClientParm* texture = textures.Next()) renTextureServer_ReleaseTextureParm(texture);
    }
    if (server != nullptr) server->PopContext();

    clientsByPath.Clear();
    objectsByPath.Clear();
    effectParms.Clear();
    while (packages != nullptr) DeletePackage(packages);
    if (lodBindings != nullptr) {
        renStreamedLodManager_DetachPackage(this, lodBindings);
        lodBindings = nullptr;
    }
    FreeFinishState();
    for (PooledListNode*& list : allocationLists)
        FreeItems(&list, [](void* pool) { Mem_DestroyPool(static_cast<MemPool*>(pool)); });
    // Only the nodes go here; the list does not own the parms it names.
    FreeItems(&animationParms, [](void*) {});
    if (blockPool512 != nullptr) Mem_DestroyPool(blockPool512);
    blockPool512 = nullptr;
    // Scopes adopted by a package made outside the server's DeleteContext.
    for (int32_t i = adoptedScopeCount - 1; i >= 0; --i)
        if (wadServer* wads = wadServer_Get()) wads->ReleaseScope(adoptedScopes[i]);
    adoptedScopeCount = 0;
    // This has to come last, because the steps above still read the parm. With ownsScope cleared,
    // the registry, GUID table, scope pools and tracked blocks are left alone.
    if (ownsScope) ReleaseOwnedContents();
}

void wadForgetResources(wadContext* wad, const svrClientParm** parms, uint32_t count) {
    wadServer* wads = wadServer_Get();
    // The server is asked whether it holds the package before the package's index is touched, so a
    // pointer it does not know has no effect.
    if (count == 0 || wads == nullptr || !wads->Holds(wad)) return;
    wad->ResourceIndex().Remove(parms, count);
}

void wadContext::ReleaseOwnedContents() {
    NameRegistry_Delete(registry);
    registry = nullptr;
    WadGuidTable_Delete(guidTable);
    guidTable = nullptr;
    Mem_GlobalFree(scope.third);
    scope.third = nullptr;
    for (MemPool*& pool : scope.pools) {
        if (pool != nullptr) Mem_DestroyPool(pool);
        pool = nullptr;
    }
    // Blocks kept in a borrowed heap, the parm among them: the parm is not read after this.
    for (WadTrackedBlock* tracked = scope.tracked; tracked != nullptr;) {
        // Read first, because both the block and its node are gone two lines later.
        WadTrackedBlock* next = tracked->next;
        Mem_GlobalFree(tracked->block);
        Mem_GlobalFree(tracked);
        tracked = next;
    }
    scope.tracked = nullptr;
    scope.trackedCount = 0;
}

// Dependencies

int32_t wadContext::AddDependency(wadContext* other) {
    if (other == nullptr || other == this) return -1;
    // The array is kept packed, with null marking the end, so the first null ends the search for a
    // duplicate and is also the slot to fill. With {A, B}, adding B again returns 1 and adding C
    // returns 2. A full array gives -1.
    for (int32_t i = 0; i < kWadDependencyCount; ++i) {
        if (dependencies[i] == other) return i;
        if (dependencies[i] == nullptr) {
            dependencies[i] = other;
            return i;
        }
    }
    return -1;
}

bool wadContext::RemoveDependency(wadContext* other) {
    for (int32_t i = 0; i < kWadDependencyCount && dependencies[i] != nullptr; ++i) {
        if (dependencies[i] != other) continue;
        // Closes the gap: removing B from {A, B, C} leaves {A, C, null}. A hole would hide C,
        // since the searches stop at the first null.
        for (int32_t j = i; j + 1 < kWadDependencyCount; ++j) dependencies[j] = dependencies[j + 1];
        dependencies[kWadDependencyCount - 1] = nullptr;
        return true;
    }
    return false;
}

bool wadContext::HasDependency(const wadContext* other) const {
    for (int32_t i = 0; i < kWadDependencyCount && dependencies[i] != nullptr; ++i)
        if (dependencies[i] == other) return true;
    return false;
}

namespace {

// Walks dependencies of dependencies, depth first. Packages that depend on each other in a ring
// would recurse without end; past the depth limit a branch answers false instead.
bool DependsOnDepth(const wadContext* wad, const wadContext* other, int32_t depth) {
    if (depth > kWadDependencyCount) return false;
    for (int32_t i = 0; i < kWadDependencyCount && wad->dependencies[i] != nullptr; ++i) {
        if (wad->dependencies[i] == other) return true;
        if (DependsOnDepth(wad->dependencies[i], other, depth + 1)) return true;
    }
    return false;
}

} // namespace

// Indirect dependencies count here, while HasDependency sees direct ones only. In a ring A to B to
// A, A depends on itself.
bool wadContext::DependsOn(const wadContext* other) const {
    return DependsOnDepth(this, other, 0);
}

int32_t wadContext::DependencyCount() const {
    int32_t count = 0;
    while (count < kWadDependencyCount && dependencies[count] != nullptr) ++count;
    return count;
}

void wadContext::ClearDependencies() {
    for (wadContext*& dependency : dependencies) dependency = nullptr;
}

// Makes a pool in the package's heap and files it under its kind. The destructor destroys filed
// pools, so callers must not do so themselves.
MemPool* wadContext::AllocTracked(int32_t kind, uint32_t blockSize, uint32_t alignment,
                                  uint32_t blocksPerChunk) {
    if (kind < 0 || kind >= kWadAllocationKinds || scope.heap == nullptr) return nullptr;
    ScopedHeap scoped(scope.heap);
    MemPool* pool = Mem_CreatePool(scope.heap, blockSize, blocksPerChunk,
                                   static_cast<int32_t>(blocksPerChunk), alignment, 0, 0);
    if (pool == nullptr) return nullptr;
    // A pool that could not be filed would have nobody to free it, so it is destroyed at once and
    // the caller gets null.
    if (!PushItem(&allocationLists[kind], pool)) {
        Mem_DestroyPool(pool);
        return nullptr;
    }
    return pool;
}

// Does nothing when no hook is installed. Reinit calls this and Unload calls its counterpart, both
// only for a wadId of 0 or more.
void goServer_RegisterWadId(wadContext* wad) {
    if (auto hook = Wad_GetObjectHooks().poolCreate) hook(wad);
}

void goServer_ReleaseWadId(wadContext* wad) {
    if (auto hook = Wad_GetObjectHooks().poolRelease) hook(wad);
}

// Writes the pools oldest first and returns the full number, which may exceed the capacity.
int32_t wadContext::TrackedPools(int32_t kind, MemPool** out, int32_t capacity) const {
    if (kind < 0 || kind >= kWadAllocationKinds) return 0;
    int32_t count = 0;
    for (auto* node = reinterpret_cast<const ItemNode*>(allocationLists[kind]); node != nullptr;
         node = node->next)
        ++count;
    // The list is newest first.
    int32_t i = count;
    // Filled from the back: with three pools and a capacity of 2, i runs 2, 1, 0, so the newest is
    // skipped and out[1] and then out[0] are written.
    for (auto* node = reinterpret_cast<const ItemNode*>(allocationLists[kind]); node != nullptr;
         node = node->next) {
        --i;
        if (i < capacity) out[i] = static_cast<MemPool*>(node->item);
    }
    return count;
}

svrClient* wadContext::GetGoContext() const {
    return FindClient(1);
}

bool wadContext::AddAnimationParm(svrClientParm* animationParm) {
    return PushItem(&animationParms, animationParm);
}

// Unlike TrackedPools this keeps the list's own order, newest first. The result is again the full
// number, so a capacity of 0 can be used to ask for the size.
int32_t wadContext::AnimationParms(svrClientParm** out, int32_t capacity) const {
    int32_t count = 0;
    for (auto* node = reinterpret_cast<const ItemNode*>(animationParms); node != nullptr; node = node->next) {
        if (count < capacity) out[count] = static_cast<svrClientParm*>(node->item);
        ++count;
    }
    return count;
}

void wadContext::RemoveAnimationParm(const svrClientParm* animationParm) {
    // Follows the pointer that leads to each node, so the head needs no special case. Only the
    // first match is removed; for an unknown parm the walk ends at the final null and nothing
    // changes.
    auto** link = reinterpret_cast<ItemNode**>(&animationParms);
    while (*link != nullptr && (*link)->item != animationParm) link = &(*link)->next;
    if (ItemNode* found = *link) {
        *link = found->next;
        Mem_GlobalFree(found);
    }
}

bool wadContext::AddReleaseHook(void (*hook)(void*), void* user) {
    // The destructor calls the hook with this user pointer, so what it points to must live until
    // then. When the table is full the hook is not stored and will not run.
    if (hook == nullptr || releaseHookCount >= kWadReleaseHookCapacity) return false;
    releaseHooks[releaseHookCount++] = {hook, user};
    return true;
}

// Packages

WadPackage* wadContext::FindPackage(uint32_t packageHash) const {
    // Packages are compared by hash alone; if two share one, the package added first is found.
    for (WadPackage* package = packages; package != nullptr; package = package->nextInWad)
        if (package->nameHash == packageHash) return package;
    return nullptr;
}

void wadContext::AddPackage(WadPackage* package) {
    package->owner = this;
    package->nextInWad = nullptr;
    // The tail pointer lets a package be appended without a walk and keeps the list in order of
    // addition.
    if (lastPackage != nullptr)
        lastPackage->nextInWad = package;
    else
        packages = package;
    lastPackage = package;
}

void wadContext::DeletePackage(WadPackage* package) {
    WadPackage* previous = nullptr;
    // The package is unlinked before it is deleted, which lets the destructor pass in the head
    // until the list is empty. A package that is not in this list is not deleted.
    for (WadPackage* p = packages; p != nullptr; previous = p, p = p->nextInWad) {
        if (p != package) continue;
        if (previous != nullptr)
            previous->nextInWad = p->nextInWad;
        else
            packages = p->nextInWad;
        // Deleting the tail moves it back one entry; for a sole entry it becomes null, and the
        // next AddPackage starts a new list.
        if (lastPackage == p) lastPackage = previous;
        WadPackage_Delete(p);
        return;
    }
}

bool wadContext::AdoptScope(WadNameScope* adopted) {
    // An adopted scope is kept until the destructor gives it back to the wad server. When this
    // returns false the scope has not been taken.
    if (adoptedScopeCount >= kWadAdoptedScopeCapacity) return false;
    adoptedScopes[adoptedScopeCount++] = adopted;
    return true;
}

bool wadContext::UsesHeap(const HeapZone* heap) const {
    if (heap == nullptr) return false;
    // Looks at where the memory lies as well as at the recorded heaps: the object, its registry
    // and parts of its adopted scopes may sit in a heap other than scope.heap.
    auto in = [heap](const void* p) { return p != nullptr && heap->contains(heap, p); };
    if (in(this) || scope.heap == heap || in(registry)) return true;
    for (int32_t i = 0; i < adoptedScopeCount; ++i) {
        const WadNameScope* adopted = adoptedScopes[i];
        if (adopted->heap == heap || in(adopted->registry) || in(adopted->pools[0])) return true;
    }
    return false;
}

// Hands the block over to the package, which frees it with Mem_GlobalFree in ReleaseOwnedContents;
// it must therefore come from the matching allocator. On false the block remains the caller's.
bool wadContext::TrackBlock(void* block) {
    auto* node = static_cast<WadTrackedBlock*>(Mem_GlobalAlloc(sizeof(WadTrackedBlock), 16));
    if (node == nullptr) return false;
    node->block = block;
    node->next = scope.tracked;
    scope.tracked = node;
    ++scope.trackedCount;
    return true;
}

// In-place unload and re-initialisation

void wadContext::Unload() {
    // The package object, its parm, registry and dependencies remain, so Reinit can start it up
    // again from them.
    svrServerBase* server = Server();
    if (server == nullptr) return;
    server->PushContext(this);
    {
        ScopedHeap scoped(scope.heap);
        server->QueueDestroy(this);
    }
    wadFlags |= kWadFlagUnloadingInPlace;
    counter = 0;
    fxBlender_ReleaseWad(this);
    wadResourceIter models(&WadParm()->index, 12, 5);
    while (svrClientParm* model = models.Next()) renModel_ReleaseForWad(model, this);
    // Game-object clients keep their parm for Reinit; they leave the component blocks.
    if (svrClient* go = GetGoContext()) {
        auto* goContext = static_cast<svrContextBase*>(go);
        // Taken before the context is destroyed below, since it is read from that context. Reinit
        // makes the new one from it.
        bootParm = const_cast<svrMultiClientParm*>(goContext->parm);
        svrServerBase* goServer = goContext->Server();
        if (goServer != nullptr) {
            svrImmediateScope immediate;
            if (goContext->IsActive()) goServer->Deactivate(goContext);
            goServer->Destroy(goContext);
        }
    }
    // Reinit registers under the same test, so release and registration stay paired.
    if (wadId >= 0) goServer_ReleaseWadId(this);
    server->PopContext();
    renMaterialServer_ReleaseWadHandles(this);
    spawnPools = nullptr;
    if (blockPool512 != nullptr) Mem_DestroyPool(blockPool512);
    // Reinit makes a new pool only when it finds null here.
    blockPool512 = nullptr;
    FreeFinishState();
    // The tracked pools, the 4032-byte one among them, stay until the package goes: its other
    // contexts (cameras, scripts, lights, ...) live through an in-place unload and go on making
    // clients from the pools they took, and the remade game-object context takes its set again.
    // Destroyed here, their memory went back to the heap while those contexts still handed it out.
    clientsByPath.Clear();
    objectsByPath.Clear();
    effectParms.Clear();
    server->CancelRequest(this);
    // Both unload flags drop and the loading flag is raised, as the constructor does for a new
    // package.
    wadFlags &= ~(kWadFlagUnloadRequested | kWadFlagUnloadingInPlace);
    wadFlags |= kWadFlagLoading;
}

void wadContext::Reinit() {
    svrServerBase* server = Server();
    if (server == nullptr) return;
    server->PushContext(this);
    // A pool that is still there is kept, so calling this without a preceding Unload does not make
    // a second one.
    if (blockPool512 == nullptr && scope.heap != nullptr)
        blockPool512 = Mem_CreatePool(scope.heap, 512, 0, 8, 64, 0, 0);
    linkQueueEnabled = 1;
    // This pool outlives Unload, so it is made only if there is none yet. Its 64 blocks of 4032
    // bytes come to 258,048 bytes a chunk.
    if (blockPool == nullptr) blockPool = AllocTracked(10, 4032, 16, 64);
    if (wadId >= 0) goServer_RegisterWadId(this);
    if (bootParm != nullptr) {
        if (svrServerBase* owner = svrGetServer(bootParm->ServerId())) {
            svrClient* made = owner->Create(bootParm, nullptr);
            if (made != nullptr && made->IsContext()) {
                auto* component = static_cast<svrContextBase*>(made);
                // The component gets its owner only if the component blocks accepted it.
                if (svrAddComponent(&componentBlocks, component)) component->componentOwner = this;
                owner->PushContext(component);
            }
        }
        // Cleared even if creation failed, so another Reinit makes no second context until Unload
        // has stored a parm again.
        bootParm = nullptr;
    }
    // Counterpart of the blender release in Unload, done while the package is still the current
    // context.
    fxBlender_SetUpWad(this);
    server->PopContext();
}
