/*
 * Creates and destroys materials inside contexts and, once a frame, brings the changed ones up to
 * date. Changed materials and changed textures collect in two lists; Update then runs over the
 * material groups twice, first to rebuild or carry each group's index from texture to materials,
 * then to refresh. A group follows from the context's slot and the material's address, so each job
 * works on its own materials. The package layer enters through three hooks that manage a package's
 * shared set, where LinkClientParm puts the shared instances of definitions.
 */
#include "render/ren/materials/ren_material_server.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/block_region.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "core/threads/scheduler.h"
#include "framework/server/svr_client_block.h"
#include "framework/server/svr_globals.h"
#include "render/ren/materials/ren_custom_target.h"
#include "render/ren/materials/ren_custom_targets.h"
#include "render/ren/materials/ren_material_seams.h"
#include "render/textures/texture_server.h"
#include "resources/seams.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_resource_index.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

constexpr uint8_t kAnimationServerId = 2;
constexpr uint32_t kSharedSetWord = kRenParmStandAlone | kMaterialServerId;
constexpr uint32_t kSharedAnimationWord = kRenParmStandAlone | kAnimationServerId;
// A changed-texture entry packs the address into the low 56 bits and the low byte of the texture's
// id into the top eight; that byte is also the bucket in a group's index.
constexpr uint64_t kAddressMask = (uint64_t{1} << 56) - 1;
constexpr int32_t kGroupJobPriority = 1;
constexpr uint16_t kGroupJobTag = 40;

// Set by the constructor and cleared by the destructor. The package hooks test it, so they do
// nothing while there is no server.
constinit renMaterialServer* g_server = nullptr;
using SharedSetHook = void (*)(const renMaterialServerContext*, const wadContext*);
// Called at the end of CreateSharedSet with the finished set; the package is null for the loose
// set.
constinit SharedSetHook g_sharedSetHook = nullptr;
using InstanceHook = void (*)(const renMaterial*, const wadContext*, bool);
// Called with true once a shared instance is active, and with false just before its definition's
// link to it is cleared.
constinit InstanceHook g_instanceHook = nullptr;
using PackageReleaseHook = void (*)(wadContext*);
constinit PackageReleaseHook g_packageReleaseHook = nullptr;
// Each shortage is reported once a run: the frame's jobs would repeat it every frame.
constinit std::atomic<bool> g_noScratchReported{false};
constinit std::atomic<bool> g_noFrameMemoryReported{false};
constinit std::atomic<bool> g_groupFullReported{false};

// The message is a format string that takes one integer. The exchange lets exactly one of several
// concurrent jobs print, and relaxed order is enough because the flag guards no other data.
void ReportOnce(std::atomic<bool>& reported, const char* message, int32_t value) {
    if (!reported.exchange(true, std::memory_order_relaxed)) tb::DebugPrintf(message, value);
}

renMaterialServerContext* AsMaterialContext(svrContextBase* context) {
    return static_cast<renMaterialServerContext*>(context);
}

// The lists hold clients by their list header, which lies inside the material object.
renMaterial* MaterialOf(void* item) {
    // A void pointer must go back to the exact type it was stored as. Casting it straight to
    // renMaterial would give a wrong address wherever the list header is not at the object's
    // start.
    return static_cast<renMaterial*>(static_cast<svrClientList*>(item));
}
// The inverse of MaterialOf; whatever enters a list must go through here.
void* ItemOf(renMaterial* material) {
    return static_cast<svrClientList*>(material);
}

// The kind is tested together with the server id, since another server's parm may carry the same
// kind value.
bool IsMaterialDefinition(const svrClientParm* parm) {
    return parm != nullptr && !parm->IsContext() && parm->ServerId() == kMaterialServerId &&
           parm->Kind() == kRenRecordMaterial;
}

// Null when the context has no owner, or when its owner belongs to a server other than the package
// server.
wadContext* PackageOf(const svrContextBase* context) {
    svrContextBase* package = context != nullptr ? context->ownerPackage : nullptr;
    return package != nullptr && package->ServerId() == kSvrWadServerId ? static_cast<wadContext*>(package)
                                                                        : nullptr;
}

Guid HeaderGuid(const WadChunkHeader& header) {
    return Guid{header.guid[0], header.guid[1], header.guid[2], header.guid[3]};
}

// The scheduler hands over two plain 64-bit values, here the server's address and the choice of
// pass. The job's index is the group number.
void GroupJob(tb::Scheduler::JobParams* params, uint64_t server, uint64_t rebuild) {
    auto* s = reinterpret_cast<renMaterialServer*>(server);
    if (rebuild != 0)
        s->RebuildGroup(params->index);
    else
        s->RefreshGroup(params->index);
}

// The package layer's calls.
svrContextBase* NewWadContext(wadContext* wad, const char* baseName) {
    return g_server != nullptr ? g_server->CreateSharedSet(wad, baseName) : nullptr;
}
void DestroyWadContext(wadContext*, svrContextBase* context) {
    if (g_server != nullptr && context != nullptr) g_server->DestroySharedSet(AsMaterialContext(context));
}
// Works from users to what they use: first the instances other servers made, then each
// definition's shared instance, and last the slots, targets and shaders the records hold.
void ReleaseWadHandles(wadContext* wad) {
    if (g_server == nullptr || wad == nullptr) return;
    // Instances other servers made in the package's set go before the set's own.
    if (g_packageReleaseHook != nullptr) g_packageReleaseHook(wad);
    wadResourceIter definitions(&wad->WadParm()->index, kMaterialServerId, kRenRecordMaterial);
    while (svrClientParm* parm = definitions.Next()) {
        if (!IsMaterialDefinition(parm)) continue;
        auto* definition = static_cast<renMaterialClientParm*>(parm);
        renMaterial* shared = definition->sharedInstance;
        if (shared == nullptr) continue;
        svrImmediateScope immediate;
        // An active instance is deactivated first, which also takes it off its context's
        // activation and custom-target lists.
        if (shared->IsActive()) g_server->Deactivate(shared);
        // Destroying the instance clears the definition's link to it.
        if (!g_server->Destroy(shared)) definition->sharedInstance = nullptr;
    }
    // Comes last, so that no shared instance is still there when the definitions' slots and the
    // shaders are released.
    renMaterialContext_Unload(wad);
}

} // namespace

renMaterialServer* renMaterialServer_Get() {
    return g_server;
}

void renMaterialServer_SetInstanceHook(void (*hook)(const renMaterial*, const wadContext*, bool)) {
    g_instanceHook = hook;
}

void renMaterialServer_SetPackageReleaseHook(void (*hook)(wadContext* package)) {
    g_packageReleaseHook = hook;
}

void renMaterialServer_SetSharedSetHook(void (*hook)(const renMaterialServerContext*, const wadContext*)) {
    g_sharedSetHook = hook;
}

// Releases what the package's records hold but keeps the records' memory. Definitions give up
// their custom-target slots before the targets themselves are released, and shaders follow.
void renMaterialContext_Unload(wadContext* package) {
    if (package == nullptr || package->WadParm() == nullptr) return;
    const auto* index = &package->WadParm()->index;
    wadResourceIter definitions(index, kMaterialServerId, kRenRecordMaterial);
    while (svrClientParm* parm = definitions.Next())
        if (IsMaterialDefinition(parm))
            renCustomTargetSlots_Release(static_cast<renMaterialClientParm*>(parm));
    wadResourceIter targets(index, kMaterialServerId, kRenRecordCustomTarget);
    while (svrClientParm* parm = targets.Next())
        if (!parm->IsContext() && parm->ServerId() == kMaterialServerId)
            customRT::ClientParm_Release(static_cast<customRT::ClientParm*>(parm));
    wadResourceIter shaders(index, kMaterialServerId, kRenRecordShader);
    while (svrClientParm* parm = shaders.Next())
        if (!parm->IsContext() && parm->ServerId() == kMaterialServerId)
            renShaderRecord_Release(static_cast<renShaderRecord*>(parm));
}

// Makes the package's pool on first use; later calls return the same one. Null means no package or
// a failed allocation, and a failed attempt is repeated on the next call.
MemPool* MaterialPool_Create(wadContext* package) {
    if (package == nullptr) return nullptr;
    if (package->blockPool == nullptr)
        package->blockPool = package->AllocTracked(kMaterialServerId, kRenMaterialPoolBlock, 16, 64);
    return package->blockPool;
}

// Server

renMaterialServer::renMaterialServer() : svrMultiContext(kMaterialServerId) {
    // If either list cannot be allocated the server still exists, but Update then does no more
    // than the base class's work.
    refresh_ = static_cast<renMaterialRefreshList*>(Mem_GlobalAlloc(sizeof(renMaterialRefreshList), 64));
    changed_ = static_cast<renChangedTextureList*>(Mem_GlobalAlloc(sizeof(renChangedTextureList), 64));
    if (refresh_ != nullptr) {
        refresh_->count.store(0, std::memory_order_relaxed);
        std::memset(refresh_->entries, 0, sizeof refresh_->entries);
    }
    if (changed_ != nullptr) changed_->count.store(0, std::memory_order_relaxed);
    if (!Ready()) tb::DebugPrintf("renMaterialServer: no memory for the refresh and changed-texture lists\n");
    // Context lists are changed on the loading thread and by the update's jobs' owner: the
    // pool guards itself.
    if (HeapZone* heap = Mem_GetCurrentHeap())
        listPool_ = Mem_CreatePool(heap, kRenListChunkBytes, 16, 64, 16, 1, 0);
    // Without a current heap the pool is null; ListAllocator then hands out the heap's chunk
    // allocator instead of this one.
    listAllocator_ = PoolAllocator(listPool_);
    (void)CustomTargetRegistry_Get();
    (void)renMaterial_CreateSharedEmptyBuffer();
    // Set before the hooks are installed, because they reach the server through this pointer.
    g_server = this;
    const WadMaterialHooks hooks{&NewWadContext, &DestroyWadContext, &ReleaseWadHandles};
    Wad_SetMaterialHooks(&hooks);
}

renMaterialServer::~renMaterialServer() {
    // Only the server that is current removes the hooks, so destroying another one leaves them in
    // place.
    if (g_server == this) {
        Wad_SetMaterialHooks(nullptr);
        g_server = nullptr;
    }
    Mem_GlobalFree(refresh_);
    Mem_GlobalFree(changed_);
    refresh_ = nullptr;
    changed_ = nullptr;
    if (listPool_ != nullptr) {
        // A context's lists may hold chunks from this pool and return them in its destructor, so
        // the pool goes only when no context is left.
        if (activeContexts.count + inactiveContexts.count == 0)
            Mem_DestroyPool(listPool_);
        else
            tb::DebugPrintf("renMaterialServer: %d contexts outlive the server; their list chunks stay\n",
                            activeContexts.count + inactiveContexts.count);
    }
}

// The choice rests on a pool that is created once, in the constructor, so one server's lists all
// draw on the same source.
tb::AllocatorInterface* renMaterialServer::ListAllocator() {
    if (listPool_ != nullptr) return &listAllocator_;
    return HeapChunkAllocator::Get();
}

// Current contexts

void renMaterialServer::PushContextUsingPool(svrContextBase* context, bool usePool) {
    // The base class may refuse a push, which shows only in an unchanged depth. Comparing the
    // depths keeps flagStack_ in step with the context stack.
    const int32_t before = StackDepth();
    svrMultiContext::PushContext(context);
    if (StackDepth() == before) return; // refused: the pop is absorbed too
    if (context != nullptr) context->PushComponentContexts();
    // One flag per accepted push, whatever its value, so that each pop removes exactly one.
    flagStack_[flagDepth_++] = usePool ? 1 : 0;
}

void renMaterialServer::PushContext(svrContextBase* context) {
    PushContextUsingPool(context, false);
}

svrContextBase* renMaterialServer::PopContext() {
    const int32_t before = StackDepth();
    svrContextBase* top = svrMultiContext::PopContext();
    // A pop that leaves the depth unchanged removed no context, so the pool flag and the component
    // contexts must stay too.
    if (StackDepth() == before) return top;
    if (flagDepth_ > 0) --flagDepth_;
    if (top != nullptr) top->PopComponentContexts();
    return top;
}

// Only the innermost push counts. After a push with the pool and then a plain PushContext this is
// false, and it turns true again when the inner one is popped.
bool renMaterialServer::IsUsingPool() const {
    return flagDepth_ > 0 && flagStack_[flagDepth_ - 1] != 0;
}

// Contexts

svrContextBase* renMaterialServer::NewContext(const svrMultiClientParm* parm, void*) {
    void* memory = Mem_GlobalAlloc(sizeof(renMaterialServerContext), 16);
    if (memory == nullptr) return nullptr;
    return new (memory) renMaterialServerContext(parm);
}

void renMaterialServer::DeleteContext(svrContextBase* context) {
    auto* material = AsMaterialContext(context);
    // These members are read now because the context is destroyed before they are needed.
    const bool sharedSet = material->sharedSet != 0;
    auto* setParm = const_cast<svrMultiClientParm*>(material->parm);
    auto* animation = const_cast<svrClientParm*>(material->animationParm);
    // Forgetting the loose set lets LooseSharedSet make a new one later instead of returning freed
    // memory.
    if (material == looseSet_) looseSet_ = nullptr;
    // The package forgets its set, whichever of the two servers goes first at shutdown.
    if (wadContext* package = PackageOf(material); package != nullptr && package->materialContext == material)
        package->materialContext = nullptr;
    material->~renMaterialServerContext();
    Mem_GlobalFree(material);
    // A shared set's two parms are its own.
    if (!sharedSet) return;
    if (setParm != nullptr) {
        // The child list points to the animation parm, so it is taken down before that parm is
        // freed below.
        PooledList::Destroy(&setParm->children);
        setParm->~svrMultiClientParm();
        Mem_GlobalFree(setParm);
    }
    Mem_GlobalFree(animation);
}

bool renMaterialServer::OnContextDeactivate(svrContextBase* context) {
    if (!svrMultiContext::OnContextDeactivate(context)) return false;
    // RebuildGroup indexes active contexts only, so the groups of this slot must be rebuilt
    // without this one.
    MarkContextDirty(context);
    return true;
}

bool renMaterialServer::OnContextActivate(svrContextBase* context) {
    if (!svrMultiContext::OnContextActivate(context)) return false;
    // Makes the next UpdateClients queue all the context's active materials, not just those
    // activated since the last one.
    AsMaterialContext(context)->fullRefresh = 1;
    MarkContextDirty(context);
    return true;
}

// Marks by the low three bits of the slot, one bit for eight groups. Slot 11 sets bit 3 and so
// covers groups 24 to 31, along with any other context whose slot ends in the same bits. Null
// marks all eight bits.
void renMaterialServer::MarkContextDirty(const svrContextBase* context) {
    if (context == nullptr) {
        dirtyMask_ |= 0xFF;
        return;
    }
    dirtyMask_ |= uint64_t{1} << (context->slotIndex & 7u);
}

// Builds the two parms a shared set needs, creates the context from them and binds its animations.
// It returns null with everything freed if memory runs out or the context cannot be made.
renMaterialServerContext* renMaterialServer::CreateSharedSet(wadContext* package, const char* baseName) {
    void* setMemory = Mem_GlobalAlloc(sizeof(svrMultiClientParm), 16);
    void* animationMemory = Mem_GlobalAlloc(sizeof(svrMultiClientParm), 16);
    if (setMemory == nullptr || animationMemory == nullptr) {
        Mem_GlobalFree(setMemory);
        Mem_GlobalFree(animationMemory);
        tb::DebugPrintf("renMaterialServer: no memory for the shared material set of '%s'\n",
                        baseName != nullptr ? baseName : "");
        return nullptr;
    }
    auto* setParm = new (setMemory) svrMultiClientParm;
    setParm->typeWord = kSharedSetWord;
    auto* animationParm = new (animationMemory) svrMultiClientParm;
    animationParm->typeWord = kSharedAnimationWord;
    // The set's animation context is made with it once the animation server exists.
    if (svrGetServer(kAnimationServerId) != nullptr &&
        !PooledList::PushBackLazy(&setParm->children, animationParm))
        tb::DebugPrintf("renMaterialServer: the shared set's animation parm could not be listed\n");
    auto* set = AsMaterialContext(static_cast<svrContextBase*>(Create(setParm, nullptr)));
    // The parms pass to the set only below, so a failed Create leaves them to be freed here.
    if (set == nullptr) {
        PooledList::Destroy(&setParm->children);
        Mem_GlobalFree(setParm);
        Mem_GlobalFree(animationParm);
        return nullptr;
    }
    // From here on DeleteContext frees both parms along with the set.
    set->sharedSet = 1;
    set->animationParm = animationParm;
    // A long package name is cut to the size of the field and stays terminated.
    std::snprintf(set->name, sizeof set->name, "MATX_Shared_%s", baseName != nullptr ? baseName : "");
    for (ChunkedStack& stack : set->active.stacks)
        stack.Init(ListAllocator(), "shared materials", svrArrayListContainer<4>::kChunkItems,
                   svrArrayListContainer<4>::kChunkItems);
    // Needs animationParm, which is set above; without it the call returns at once.
    set->BindMaterialAnimations();
    // Runs last, so the hook sees a named set with its lists and animations in place.
    if (g_sharedSetHook != nullptr) g_sharedSetHook(set, package);
    return set;
}

void renMaterialServer::DestroySharedSet(renMaterialServerContext* set) {
    if (set == nullptr) return;
    svrImmediateScope immediate;
    // Every activation of the owner activated the set once.
    for (int32_t turn = 0; set->IsActive() && turn < 64; ++turn) Deactivate(set);
    // The materials must still exist here, since each one gives up its own animation client;
    // Destroy takes them afterwards.
    set->ReleaseMaterialAnimations();
    if (!Destroy(set))
        tb::DebugPrintf("renMaterialServer: the shared set '%s' could not be destroyed\n", set->name);
}

// Serves definitions that have no package set to go to. It is made on first use, and if that fails
// the next call tries again.
renMaterialServerContext* renMaterialServer::LooseSharedSet() {
    if (looseSet_ != nullptr) return looseSet_;
    looseSet_ = CreateSharedSet(nullptr, "");
    if (looseSet_ == nullptr) return nullptr;
    // It outlives whatever package was current while it was made.
    looseSet_->ownerPackage = nullptr;
    svrImmediateScope immediate;
    // No package activates this set, so it is activated right here.
    Activate(looseSet_);
    return looseSet_;
}

// Refresh list and changed textures

uint16_t renMaterialServer::QueueMaterialRefresh(renMaterial* material) {
    // The atomic add gives each caller a slot of its own. The count keeps growing past the
    // capacity on purpose: RefreshGroup takes a count above the limit as a sign that the list is
    // incomplete.
    const uint32_t slot = refresh_->count.fetch_add(1, std::memory_order_relaxed);
    // The capacity itself is returned as the slot, which marks the material as queued without a
    // place in the list. CancelMaterialRefresh ignores that value.
    if (slot >= kRenRefreshListCapacity) return kRenRefreshListCapacity;
    refresh_->entries[slot] = material;
    return static_cast<uint16_t>(slot);
}

// Same contract as QueueMaterialRefresh, but the load and store are separate steps, so two threads
// at once could take the same slot. Use it only where one thread fills the list.
uint16_t renMaterialServer::QueueMaterialRefreshPlain(renMaterial* material) {
    const uint32_t slot = refresh_->count.load(std::memory_order_relaxed);
    refresh_->count.store(slot + 1, std::memory_order_relaxed);
    if (slot >= kRenRefreshListCapacity) return kRenRefreshListCapacity;
    refresh_->entries[slot] = material;
    return static_cast<uint16_t>(slot);
}

// Empties the entry instead of moving others, because each queued material remembers its own slot.
// RefreshGroup skips null entries.
void renMaterialServer::CancelMaterialRefresh(int32_t slot) {
    if (slot >= 0 && slot < kRenRefreshListCapacity) refresh_->entries[slot] = nullptr;
}

void renMaterialServer::MarkMaterialDirty(renMaterial* material) {
    std::atomic_ref<int16_t> slot(material->dirtySlot);
    int16_t expected = kRenDirtyNone;
    // Of several threads marking the same material, one moves the slot from none to claiming and
    // queues it; the others return. Without the claim the material could be listed twice.
    if (!slot.compare_exchange_strong(expected, kRenDirtyClaiming, std::memory_order_acq_rel)) return;
    // Replaces the claim with the real slot, or with the capacity if the list was full. Refresh
    // resets it to none.
    slot.store(static_cast<int16_t>(QueueMaterialRefresh(material)), std::memory_order_release);
}

void renMaterialServer::QueueTextureChange(const renTexture* texture) {
    if (texture == nullptr) return;
    const uint32_t n = changed_->count.fetch_add(1, std::memory_order_relaxed);
    // A texture past the capacity is not stored, but it is counted, and the excess count makes
    // RefreshGroup refresh all the active materials.
    if (n >= kRenChangedTextureCapacity) return;
    // Example: a texture at 0x12340 with id 0x107 gives 0x07 in the top byte and 0x12340 below it.
    // The address must fit in 56 bits to survive.
    changed_->entries[n] = (reinterpret_cast<uintptr_t>(texture) & kAddressMask) |
                           (uint64_t{renTexture_Id(texture) & 0xFFu} << 56);
}

// Packs entries as QueueTextureChange does, but without an atomic add, so it needs a single
// writer.
void renMaterialServer::QueueTextureChangePlain(const renTexture* texture) {
    if (texture == nullptr) return;
    const uint32_t n = changed_->count.load(std::memory_order_relaxed);
    changed_->count.store(n + 1, std::memory_order_relaxed);
    if (n >= kRenChangedTextureCapacity) return;
    changed_->entries[n] = (reinterpret_cast<uintptr_t>(texture) & kAddressMask) |
                           (uint64_t{renTexture_Id(texture) & 0xFFu} << 56);
}

// Buffers past the capacity are not listed, and unlike the other two lists nothing makes up for
// them.
void renMaterialServer::QueueBufferUpload(const DxBuffer* buffer) {
    if (buffer == nullptr) return;
    const uint32_t n = uploads_.count.fetch_add(1, std::memory_order_relaxed);
    if (n < uint32_t(kRenUploadListCapacity)) uploads_.entries[n] = buffer;
}

uint32_t renMaterialServer::UploadCount() const {
    const uint32_t n = uploads_.count.load(std::memory_order_acquire);
    // The raw count can exceed the capacity, so readers get the clamped value and stay inside the
    // array.
    return n < uint32_t(kRenUploadListCapacity) ? n : uint32_t(kRenUploadListCapacity);
}

const DxBuffer* renMaterialServer::Upload(uint32_t index) const {
    return index < UploadCount() ? uploads_.entries[index] : nullptr;
}

// Update

void renMaterialServer::Update(void* updateArg) {
    // Without the two lists there is nothing to index or refresh from, so only the base update
    // runs.
    if (!Ready()) {
        svrMultiContext::Update(updateArg);
        return;
    }
    // Raised before the contexts update, so all the work of this frame carries the same number;
    // Refresh compares against it to do each step once a frame.
    ++frame_;
    refreshed_.store(0, std::memory_order_relaxed);
    uploads_.count.store(0, std::memory_order_relaxed);
    // Kept in a member because the jobs also allocate from it, for the rebuilt and carried
    // indexes.
    frameMemory_ = FrameRegion_Current();
    svrMultiContext::Update(updateArg);
    // An inactive context can drop its list of fresh activations: when it becomes active again,
    // fullRefresh queues all its active materials anyway.
    for (int32_t i = 0; i < inactiveContexts.count; ++i)
        AsMaterialContext(inactiveContexts.entries[i])->activation.ReleaseChunks();
    // The passes run only when they have something to do: a frame without changes, materials
    // or dirty groups submits no jobs.
    bool indexed = false;
    // The index arrays live in frame memory, so a group that has pairs needs the rebuild pass even
    // when nothing is dirty: its arrays must be carried into this frame.
    for (const renMaterialGroupIndex& group : groups_) indexed |= group.pairCount != 0;
    if (dirtyMask_ != 0 || indexed) RunGroupPass(true);
    // Cleared only after the pass, because each RebuildGroup reads it.
    dirtyMask_ = 0;
    // Follows the rebuild, since RefreshGroup looks up changed textures in the indexes just made.
    if (changed_->count.load(std::memory_order_relaxed) != 0 ||
        refresh_->count.load(std::memory_order_relaxed) != 0)
        RunGroupPass(false);
    // Resetting the counts is enough to empty the lists; old entries are never read past them.
    changed_->count.store(0, std::memory_order_relaxed);
    refresh_->count.store(0, std::memory_order_relaxed);
}

// Runs one of the two passes over all groups, as jobs if possible. Both ways finish before it
// returns.
void renMaterialServer::RunGroupPass(bool rebuild) {
    AtomicFrameAllocator* frame = frameMemory_;
    void* memory = frame != nullptr && Scheduler_IsRunning()
                       ? frame->Allocate(sizeof(tb::Scheduler::JobGroup), 64, "material group jobs")
                       : nullptr;
    if (memory == nullptr) {
        // Without frame memory or a running scheduler the calling thread does the groups one after
        // another, with the same result.
        for (int32_t g = 0; g < kRenMaterialGroups; ++g) rebuild ? RebuildGroup(g) : RefreshGroup(g);
        return;
    }
    tb::Scheduler::JobGroup* group =
        JobGroup_Construct(memory, &frame->range, kGroupJobTag, 0, kGroupJobPriority, false, "Job counter");
    uint64_t entry;
    JobEntry_Make(&entry, &GroupJob, 0);
    // One entry is submitted for kRenMaterialGroups runs, and each run receives its own index.
    group->AddJobs(&entry, reinterpret_cast<uint64_t>(this), rebuild ? 1 : 0, kRenMaterialGroups);
    group->Kick();
    // The jobs read dirtyMask_ and the two lists, which Update resets as soon as this returns.
    group->Wait(true);
}

// Visits a group's materials in active and inactive contexts, and in each context both the active
// and the inactive ones. A caller that wants active materials only must test for it.
template <class Fn> void renMaterialServer::ForEachMaterialOfGroup(int32_t g, Fn&& fn) {
    for (svrContextArray* array : {&activeContexts, &inactiveContexts}) {
        for (int32_t i = 0; i < array->count; ++i) {
            renMaterialServerContext* context = AsMaterialContext(array->entries[i]);
            // The upper bits of the group number select contexts: group 29 takes those whose slot
            // ends in 29 >> 3 = 3.
            if (int32_t(context->slotIndex & 7u) != (g >> 3)) continue;
            context->active.stacks[kRenRecordMaterial].ForEach([&](void* item) {
                auto* material = MaterialOf(item);
                if (material->Group() == g) fn(material);
            });
            // The inactive list mixes kinds, so the kind is tested before the cast; the active
            // stacks are already split by kind.
            for (svrClientList* c = context->inactive.head; c != nullptr; c = c->next)
                if (c->Kind() == kRenRecordMaterial && static_cast<renMaterial*>(c)->Group() == g)
                    fn(static_cast<renMaterial*>(c));
        }
    }
}

// Builds the index as a counting sort on the low byte of the texture id: one walk counts the pairs
// per bucket, the counts become start positions, and a second identical walk fills the arrays.
// Both walks must see the same textures, or the positions would not match the counts.
renMaterialServer::StoreResult renMaterialServer::StoreGroup(renMaterialGroupIndex* group,
                                                             renMaterial* const* materials, uint32_t count) {
    std::memset(group->counts, 0, sizeof group->counts);
    uint32_t pairs = 0;
    auto forEachTexture = [](const renMaterial* material, auto&& fn) {
        const renMaterialClientParm* definition = material->Definition();
        // LinkClientParm sets a bit here for each streamed texture, so other textures never enter
        // the index.
        uint64_t mask = definition->textureFlagMask;
        while (mask != 0) {
            const uint32_t b = static_cast<uint32_t>(std::countr_zero(mask));
            // Clears the lowest set bit, so the loop runs once per texture: 0b1010 gives 1, then
            // 0b1000 gives 3.
            mask &= mask - 1;
            if (b < definition->textureCount && definition->textures[b] != nullptr)
                fn(definition->textures[b]);
        }
    };
    for (uint32_t i = 0; i < count; ++i)
        forEachTexture(materials[i], [&](const renTexture* texture) {
            ++group->counts[renTexture_Id(texture) & 0xFFu];
            ++pairs;
        });
    // Tested before the positions are computed, which are 16-bit and rely on this limit.
    if (pairs > kRenGroupCapacity) return StoreResult::kOverCapacity;
    group->pairCount = pairs;
    // A group without streamed textures is a valid, empty index and needs no memory.
    if (pairs == 0) {
        std::memset(group->starts, 0, sizeof group->starts);
        group->textures = nullptr;
        group->materials = nullptr;
        return StoreResult::kStored;
    }
    uint16_t start = 0;
    for (int32_t b = 0; b < kRenGroupBuckets; ++b) {
        // Counts of 2, 0 and 3 give starts of 0, 2 and 2, and the next bucket starts at 5.
        group->starts[b] = start;
        start = static_cast<uint16_t>(start + group->counts[b]);
    }
    AtomicFrameAllocator* frame = frameMemory_;
    void* textures = frame != nullptr
                         ? BumpRange_AllocLow(&frame->range, uint64_t(pairs) * 8, 16, "material index")
                         : nullptr;
    void* owners = frame != nullptr
                       ? BumpRange_AllocLow(&frame->range, uint64_t(pairs) * 8, 16, "material index")
                       : nullptr;
    if (textures == nullptr || owners == nullptr) {
        ReportOnce(g_noFrameMemoryReported,
                   "renMaterialServer: no frame memory for the texture index (group %d); its materials "
                   "refresh on every texture change\n",
                   int32_t(group - groups_));
        return StoreResult::kNoMemory;
    }
    group->textures = static_cast<const renTexture**>(textures);
    group->materials = static_cast<renMaterial**>(owners);
    // The fill advances a copy, because starts must still name each bucket's beginning when
    // RefreshGroup reads it.
    uint16_t next[kRenGroupBuckets];
    std::memcpy(next, group->starts, sizeof next);
    for (uint32_t i = 0; i < count; ++i)
        forEachTexture(materials[i], [&](const renTexture* texture) {
            const uint16_t position = next[renTexture_Id(texture) & 0xFFu]++;
            group->textures[position] = texture;
            // The two arrays are parallel: one position names a texture and a material that uses
            // it. A material with three streamed textures therefore appears three times.
            group->materials[position] = materials[i];
        });
    return StoreResult::kStored;
}

// Copies an unchanged group's arrays into this frame's memory, since the old ones lie in an
// earlier frame's. Counts and starts are part of the group itself and need no copy.
void renMaterialServer::CarryGroup(renMaterialGroupIndex* group) {
    if (group->fullyChanged || group->pairCount == 0) return;
    const uint64_t bytes = uint64_t(group->pairCount) * 8;
    AtomicFrameAllocator* frame = frameMemory_;
    void* textures =
        frame != nullptr ? BumpRange_AllocLow(&frame->range, bytes, 16, "material index") : nullptr;
    void* owners =
        frame != nullptr ? BumpRange_AllocLow(&frame->range, bytes, 16, "material index") : nullptr;
    if (textures == nullptr || owners == nullptr) {
        // The group then counts as changed until its dirty bit leads to a new index. RefreshGroup
        // tests this flag before it would touch the null arrays.
        group->fullyChanged = 1;
        group->textures = nullptr;
        group->materials = nullptr;
        return;
    }
    std::memcpy(textures, group->textures, bytes);
    std::memcpy(owners, group->materials, bytes);
    group->textures = static_cast<const renTexture**>(textures);
    group->materials = static_cast<renMaterial**>(owners);
}

// Gives the group a fresh index if its context slots are dirty and carries the old one otherwise.
// Whatever prevents an index ends in markFull, which costs extra refreshes but misses no texture
// change.
void renMaterialServer::RebuildGroup(int32_t g) {
    renMaterialGroupIndex* group = &groups_[g];
    // Eight neighbouring groups share a dirty bit: groups 24 to 31 all test bit 3.
    if ((dirtyMask_ & (uint64_t{1} << (g >> 3))) == 0) {
        CarryGroup(group);
        return;
    }
    // Leaves an empty index as well as the flag, so nothing of a partly built one remains.
    auto markFull = [group] {
        group->fullyChanged = 1;
        group->pairCount = 0;
        std::memset(group->counts, 0, sizeof group->counts);
        std::memset(group->starts, 0, sizeof group->starts);
        group->textures = nullptr;
        group->materials = nullptr;
    };
    // The scratch comes from the thread's frame stack; a thread without room for it indexes
    // nothing and lets the group count as changed.
    constexpr uint32_t kScratchBytes = sizeof(renMaterial*) * (kRenGroupCapacity + 1);
    FrameStackAllocator* stack = FrameStack_Current();
    // The extra 64 bytes cover what the allocation may lose to its 64-byte alignment.
    if (stack == nullptr || uint64_t(uint32_t(stack->offset)) + kScratchBytes + 64 > stack->capacity) {
        ReportOnce(g_noScratchReported,
                   "renMaterialServer: no scratch for material group %d; its materials refresh on every "
                   "texture change\n",
                   g);
        markFull();
        return;
    }
    // Gives the scratch back on every return below, so the list of materials must not be kept
    // beyond this call.
    tb::ScopedStandardBookmarkAllocator scratch(stack);
    auto** materials = static_cast<renMaterial**>(scratch.Allocate(kScratchBytes, 64, "material group"));
    uint32_t count = 0;
    bool over = false;
    // Only active contexts are indexed, which is why activating or deactivating one marks its slot
    // dirty.
    for (int32_t i = 0; i < activeContexts.count && !over; ++i) {
        renMaterialServerContext* context = AsMaterialContext(activeContexts.entries[i]);
        if (int32_t(context->slotIndex & 7u) != (g >> 3)) continue;
        context->active.stacks[kRenRecordMaterial].ForEach([&](void* item) {
            auto* material = MaterialOf(item);
            // Bits 7 to 9 of the address choose among the eight groups of a slot: a material at
            // 0x1280 gives 37 & 7 = 5.
            if (((reinterpret_cast<uintptr_t>(material) >> 7) & 7u) != uint32_t(g & 7)) return;
            // The walk over this stack cannot be stopped from here, so the remaining items fall
            // through this test and the outer loop ends afterwards.
            if (count == kRenGroupCapacity) {
                over = true;
                return;
            }
            materials[count++] = material;
        });
    }
    const StoreResult stored = over ? StoreResult::kOverCapacity : StoreGroup(group, materials, count);
    if (stored != StoreResult::kStored) {
        if (stored == StoreResult::kOverCapacity)
            ReportOnce(g_groupFullReported,
                       "renMaterialServer: material group %d holds more than 8192 materials or textures; it "
                       "counts as changed whenever a texture changes\n",
                       g);
        markFull();
        return;
    }
    // The one place that clears the flag, reached only with a complete index.
    group->fullyChanged = 0;
}

// Brings one material up to date. `listed` tells whether it came from the refresh list; otherwise
// one of its textures changed.
void renMaterialServer::Refresh(renMaterial* material, bool listed) {
    // A material can be reached several times a frame, through several textures and through the
    // list, but its constants may flip just once.
    if (material->lastFlipFrame != frame_) {
        material->FlipConstants(frame_);
        refreshed_.fetch_add(1, std::memory_order_relaxed);
    }
    // A texture whose view changed reaches its materials' handles unlisted.
    if (!listed) material->textureFrame = -1;
    // The -1 above makes a texture change fetch the handles again even if that was already done
    // this frame. A listed material fetches them only if it has not yet done so.
    if (material->textureFrame != frame_) material->RefreshTextureHandles(frame_);
    // A material reached through a texture may still be waiting in the refresh list, so its slot
    // must stay as it is.
    if (!listed) return;
    // From here on MarkMaterialDirty can claim the material again.
    std::atomic_ref<int16_t>(material->dirtySlot).store(kRenDirtyNone, std::memory_order_relaxed);
    material->frameCopy = nullptr;
}

// Handles changed textures first and the refresh list second, for the materials of this group
// alone. The raw counts are read, since a count above the capacity means that entries were lost.
void renMaterialServer::RefreshGroup(int32_t g) {
    const renMaterialGroupIndex& group = groups_[g];
    const uint32_t changed = changed_->count.load(std::memory_order_relaxed);
    if (changed > 0) {
        // With lost entries or no index there is no telling which materials use a changed texture,
        // so all active ones are refreshed. A group without an index does not affect the others.
        if (changed > uint32_t(kRenChangedTextureCapacity) || group.fullyChanged) {
            ForEachMaterialOfGroup(g, [&](renMaterial* material) {
                if (material->IsActive()) Refresh(material, false);
            });
        } else {
            for (uint32_t i = 0; i < changed; ++i) {
                const uint64_t entry = changed_->entries[i];
                const uint32_t bucket = uint32_t(entry >> 56);
                const auto* texture = reinterpret_cast<const renTexture*>(uintptr_t(entry & kAddressMask));
                const uint32_t end = uint32_t(group.starts[bucket]) + group.counts[bucket];
                // The bucket spans count entries from its start: start 2 and count 3 cover
                // positions 2, 3 and 4.
                for (uint32_t p = group.starts[bucket]; p < end; ++p)
                    if (group.textures[p] == texture) Refresh(group.materials[p], false);
            }
        }
    }
    const uint32_t listed = refresh_->count.load(std::memory_order_relaxed);
    if (listed > uint32_t(kRenRefreshListCapacity)) {
        // Materials beyond the capacity hold a mark but no entry, and they may be inactive. Going
        // through the whole group, without an activity test, is what clears their marks.
        ForEachMaterialOfGroup(g, [&](renMaterial* material) { Refresh(material, true); });
        return;
    }
    // Each group's job scans the full list and takes its own materials, so no two jobs refresh the
    // same one.
    for (uint32_t i = 0; i < listed; ++i) {
        renMaterial* material = refresh_->entries[i];
        if (material != nullptr && material->Group() == g) Refresh(material, true);
    }
}

// Context

renMaterialServerContext::renMaterialServerContext(const svrMultiClientParm* contextParm)
    : svrContext<svrArrayListContainer<4>>(contextParm) {
    // A context can be made without a server; its lists then take their chunks from the heap.
    renMaterialServer* server = renMaterialServer_Get();
    tb::AllocatorInterface* allocator = server != nullptr
                                            ? server->ListAllocator()
                                            : static_cast<tb::AllocatorInterface*>(HeapChunkAllocator::Get());
    activation.Init(allocator, "material activations", svrArrayListContainer<4>::kChunkItems,
                    svrArrayListContainer<4>::kChunkItems);
    customTargets.Init(allocator, "custom-target materials", svrArrayListContainer<4>::kChunkItems,
                       svrArrayListContainer<4>::kChunkItems);
}

renMaterialServerContext::~renMaterialServerContext() {
    // The chunks go back while the allocator they came from still exists; the server's destructor
    // keeps its pool as long as contexts remain.
    activation.ReleaseChunks();
    customTargets.ReleaseChunks();
}

// Moves the context's fresh activations, and the materials whose custom targets changed, onto the
// server's refresh list.
void renMaterialServerContext::UpdateClients(void*) {
    renMaterialServer* server = renMaterialServer_Get();
    if (server == nullptr) return;
    // A material joins the refresh list once: its slot says whether it is on it.
    auto append = [server](void* item) {
        auto* material = MaterialOf(item);
        // Also true of a material that was queued when the list was full, since its slot then
        // holds the capacity rather than none.
        if (material->dirtySlot != kRenDirtyNone) return;
        material->dirtySlot = static_cast<int16_t>(server->QueueMaterialRefreshPlain(material));
    };
    // After the context's own activation the whole active stack is queued. The custom targets are
    // still refreshed first, but their answer is not needed, as all active materials are appended.
    if (fullRefresh != 0) {
        fullRefresh = 0;
        customTargets.ForEach([](void* item) { (void)MaterialOf(item)->RefreshCustomTargets(); });
        active.stacks[kRenRecordMaterial].ForEach(append);
    } else {
        activation.ForEach(append);
        // These materials are asked on every update, because a target can change without any
        // activation; only those that report a change are queued.
        customTargets.ForEach([&](void* item) {
            if (MaterialOf(item)->RefreshCustomTargets()) append(item);
        });
    }
    // An activation is handled once, so the list is emptied whichever branch ran.
    activation.ReleaseChunks();
}

// Chooses the reader by the record's kind and returns null for an unknown kind or a refused
// record. The chunk header supplies the length, the identifier and the name.
svrClientParm* renMaterialServerContext::CreateClientParm(const void* chunkHeader,
                                                          const svrClientType* record) {
    const auto* header = static_cast<const WadChunkHeader*>(chunkHeader);
    if (header == nullptr || record == nullptr) {
        tb::DebugPrintf("renMaterialServerContext: a record without its chunk header cannot be read\n");
        return nullptr;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    // The kind is the third byte of the 4-byte type word, so a shorter record cannot even be
    // classified.
    if (header->length < 4) return nullptr;
    switch (bytes[2]) {
    case kRenRecordMaterial: {
        renMaterialClientParm* definition =
            renMaterialClientParm_Create(bytes, header->length, HeaderGuid(*header));
        if (definition != nullptr) {
            // The header's name may fill its array without a terminator, so the scan is bounded.
            const size_t length = strnlen(header->name, sizeof header->name);
            // Keeps one byte free for the terminator: were the field 32 bytes, a name of 40
            // characters would keep 31.
            const size_t kept = length < sizeof definition->name ? length : sizeof definition->name - 1;
            std::memcpy(definition->name, header->name, kept);
        }
        return definition;
    }
    case kRenRecordShader:
        return renShaderRecord_Create(bytes, header->length);
    case kRenRecordCustomTarget: {
        // The registry names the package as the target's owner: its activation is the target's.
        svrContextBase* owner = PackageOf(this);
        // Without an owning package the context itself becomes the owner.
        return customRT::ClientParm_Create(header, record, owner != nullptr ? owner : this);
    }
    default:
        return nullptr;
    }
}

// Links a material definition and ignores every other parm; nothing is freed here.
void renMaterialServerContext::ReleaseClientParm(const void*, svrClientParm* parm) {
    if (IsMaterialDefinition(parm)) LinkClientParm(static_cast<renMaterialClientParm*>(parm));
}

// Sorts the definition's links by server and kind into its arrays, builds the shader variants,
// then makes the shared instance. Positions follow link order, so the order of the links decides
// which texture or variant lands in which slot.
void renMaterialServerContext::LinkClientParm(renMaterialClientParm* definition) {
    const uint8_t* data = definition->data;
    const uint32_t flags = definition->Flags();
    uint32_t textureFlags = 0;
    if (data[kMatDataTextureFlag] != 0) textureFlags |= kTexLinkedByteFlag;
    if ((flags & kMatFlagMarkTextures) != 0) textureFlags |= kTexLinkedMarkFlag;

    // Positions start again on every link, so that a second link changes nothing.
    int32_t swapPosition = 0;
    uint32_t texturePosition = 0;
    int32_t shaderCount = 0;
    // Cleared because the loop below only adds bits; a texture that is no longer streamed would
    // otherwise keep its bit.
    definition->textureFlagMask = 0;
    const PooledListNode* head = definition->children;
    // The list is a ring: the walk starts after the head and ends on reaching it again, so the
    // head's own value is not visited. Null means no links.
    auto forEachLink = [head](auto&& fn) {
        if (head == nullptr) return;
        for (const PooledListNode* node = head->next; node != head; node = node->next)
            if (node->value != nullptr) fn(static_cast<svrClientParm*>(node->value));
    };
    forEachLink([&](svrClientParm* link) {
        if (link->IsContext()) return;
        switch (link->ServerId()) {
        case kAnimationServerId:
            definition->animationComponent = link;
            break;
        case kMaterialServerId:
            if (link->Kind() == kRenRecordMaterial) {
                definition->hasSwapVariants = 1;
                // Links past the capacity taken from the record are not stored, although
                // hasSwapVariants is set all the same.
                if (swapPosition < definition->swapVariantCapacity)
                    definition->swapVariants[swapPosition++] = static_cast<renMaterialClientParm*>(link);
            } else if (link->Kind() == kRenRecordShader) {
                ++shaderCount;
            }
            break;
        case kTextureServerId: {
            renTexture* texture = renTexture_FromParm(link);
            if (texture != nullptr) texture->flags |= textureFlags;
            if (texturePosition < definition->textureCount) {
                definition->textures[texturePosition] = texture;
                // Only streamed textures get a bit, and these are the ones StoreGroup indexes for
                // texture changes.
                if (texture != nullptr && (texture->flags & kTexStreamed) != 0)
                    definition->textureFlagMask |= uint64_t{1} << texturePosition;
                // Advances for a null texture as well, so the textures after it keep their places.
                ++texturePosition;
            }
            break;
        }
        default:
            break;
        }
    });

    // Definitions that already have variants skip this on a second link.
    if (shaderCount > 0 && definition->shaderVariants == nullptr) {
        auto** shaders =
            static_cast<const renShaderRecord**>(Mem_GlobalAlloc(sizeof(void*) * shaderCount, 8));
        if (shaders != nullptr) {
            int32_t n = 0;
            forEachLink([&](svrClientParm* link) {
                if (!link->IsContext() && link->ServerId() == kMaterialServerId &&
                    link->Kind() == kRenRecordShader)
                    shaders[n++] = static_cast<const renShaderRecord*>(link);
            });
            renMaterialClientParm_BuildShaderVariants(definition, shaders, n);
            // The list was only needed for the build: the variants point into the shader records,
            // not into this array.
            Mem_GlobalFree(shaders);
        } else {
            tb::DebugPrintf("renMaterialServerContext: no memory to list %d shader records\n", shaderCount);
        }
    }
    definition->linked = 1;

    // A per-object definition gets no shared instance, and a second link keeps the one already
    // made.
    if ((flags & kMatFlagPerObject) != 0 || definition->sharedInstance != nullptr) return;
    renMaterialServer* server = renMaterialServer_Get();
    if (server == nullptr) return;
    // The package being loaded is current on the package server; a context made elsewhere
    // names its own.
    wadContext* package = wadCurrentContext();
    if (package == nullptr) package = PackageOf(this);
    renMaterialServerContext* set = nullptr;
    if (package != nullptr && package->materialContext != nullptr)
        set = AsMaterialContext(package->materialContext);
    else
        set = server->LooseSharedSet();
    if (set == nullptr) {
        tb::DebugPrintf(
            "renMaterialServerContext: no shared material set for a definition's shared instance\n");
        return;
    }
    // The new instance is created with the shared set current. The pop below must run even if
    // Create fails, or the set would stay on the stack.
    server->PushContext(set);
    svrClient* made = server->Create(definition, nullptr);
    if (made != nullptr) {
        auto* material = static_cast<renMaterial*>(made);
        material->shared = 1;
        // DestroyClient compares against this link to recognise the shared instance and clear it.
        definition->sharedInstance = material;
        material->CreateAnimClient();
        // Activated after its animation client exists, because CanActivateClient starts that
        // client along with the material.
        server->Activate(material);
        if (g_instanceHook != nullptr) g_instanceHook(material, package, true);
    }
    server->PopContext();
}

// Never refuses; the activation is the occasion to start the animation and to list the material
// for the next update.
bool renMaterialServerContext::CanActivateClient(svrClientList* client) {
    if (client->Kind() != kRenRecordMaterial) return true;
    auto* material = static_cast<renMaterial*>(client);
    // Only definitions with the animated flag start their animation client here, and only if it is
    // not running yet.
    svrClient* animation = material->animationClient;
    if (animation != nullptr && !animation->IsActive() &&
        (material->Definition()->Flags() & kMatFlagAnimated) != 0) {
        if (svrServerBase* server = svrGetServer(animation->ServerId())) server->Activate(animation);
    }
    // The slot's groups are rebuilt, so the index picks up the newly active material's textures.
    if (renMaterialServer* server = renMaterialServer_Get()) server->MarkContextDirty(this);
    if (!activation.Push(ItemOf(material)))
        tb::DebugPrintf(
            "renMaterialServerContext: no chunk for the activation list; the material refreshes late\n");
    // These materials are also listed for good, since UpdateClients asks them about their targets
    // on every update.
    if ((material->clientFlags & kMatClientCustomTargets) != 0 && !customTargets.Push(ItemOf(material)))
        tb::DebugPrintf("renMaterialServerContext: no chunk for the custom-target list\n");
    return true;
}

// Never refuses either; it undoes the listing of CanActivateClient, so neither list keeps an
// inactive material.
bool renMaterialServerContext::CanDeactivateClient(svrClientList* client) {
    if (renMaterialServer* server = renMaterialServer_Get()) server->MarkContextDirty(this);
    if (client->Kind() != kRenRecordMaterial) return true;
    auto* material = static_cast<renMaterial*>(client);
    (void)activation.RemoveItem(ItemOf(material));
    if ((material->clientFlags & kMatClientCustomTargets) != 0)
        (void)customTargets.RemoveItem(ItemOf(material));
    return true;
}

// Takes a block from the package's pool if the current push asked for it, and from the global
// allocator otherwise or when the pool cannot serve. A parm that is not a material definition
// gives null.
svrClientList* renMaterialServerContext::CreateClient(const svrClientParm* clientParm, void* owner) {
    if (!IsMaterialDefinition(clientParm)) return nullptr;
    const auto* definition = static_cast<const renMaterialClientParm*>(clientParm);
    renMaterialServer* server = renMaterialServer_Get();
    void* block = nullptr;
    MemPool* pool = nullptr;
    bool singleBuffered = false;
    uint32_t size = 0;
    uint32_t available = 0;
    if (server != nullptr && server->IsUsingPool()) {
        pool = MaterialPool_Create(PackageOf(this));
        uint32_t alignment = 16;
        // A pooled material is sized with a single buffer and the pool's own alignment, so its
        // size can differ from the one computed for a global block below.
        size = renMaterial::AllocationSize(definition, true, kRenMaterialPoolAlignment, &alignment);
        if (pool != nullptr && size <= kRenMaterialPoolBlock) {
            block = Mem_PoolAlloc(pool);
            singleBuffered = true;
            available = kRenMaterialPoolBlock;
        } else {
            tb::DebugPrintf(
                "renMaterialServerContext: a %u-byte material does not fit the package's material pool\n",
                size);
        }
    }
    if (block == nullptr) {
        // Also reached after a failed pool attempt. The pool is reset so that the material is not
        // marked as pooled and later returned to the wrong place.
        pool = nullptr;
        // Outside the pool, an active block region decides whether the material has one buffer.
        singleBuffered = BlockRegion_ActiveScope() != nullptr;
        uint32_t alignment = 16;
        size = renMaterial::AllocationSize(definition, singleBuffered, 64, &alignment);
        block = Mem_GlobalAlloc(size, alignment < 16 ? 16 : alignment);
        available = size;
    }
    if (block == nullptr) {
        tb::DebugPrintf("renMaterialServerContext: no memory for a material of %u bytes\n", size);
        return nullptr;
    }
    auto* material = new (block)
        renMaterial(definition, static_cast<goGameObject*>(owner), singleBuffered, pool != nullptr);
    material->pool = pool;
    material->usedBytes = static_cast<int32_t>(size);
    // A pool block has a fixed size, so the rest is recorded: were it 2048 bytes, a material of
    // 1800 would leave 248. A global block is exact and leaves 0.
    material->spareBytes = static_cast<int32_t>(available - size);
    return material;
}

void renMaterialServerContext::DestroyClient(svrClientList* client) {
    if (client->Kind() != kRenRecordMaterial) return;
    auto* material = static_cast<renMaterial*>(client);
    // Takes the material off the refresh list, which would otherwise lead RefreshGroup to freed
    // memory.
    if (renMaterialServer* server = renMaterialServer_Get())
        server->CancelMaterialRefresh(material->dirtySlot);
    auto* definition = const_cast<renMaterialClientParm*>(material->Definition());
    // Other instances of the same definition must not clear the link, hence the comparison.
    if (definition != nullptr && definition->sharedInstance == material) {
        // Runs while the material and the link are still intact, so the hook can use both.
        if (g_instanceHook != nullptr) g_instanceHook(material, PackageOf(this), false);
        definition->sharedInstance = nullptr;
    }
    material->ReleaseAnimClient();
    (void)activation.RemoveItem(ItemOf(material));
    (void)customTargets.RemoveItem(ItemOf(material));
    // Both values live in the material and must be read before its destructor runs.
    MemPool* pool = material->pool;
    const bool pooled = material->pooled != 0 && pool != nullptr;
    material->~renMaterial();
    // The memory goes back to where CreateClient took it; a pool block must not reach the global
    // free.
    if (pooled)
        Mem_PoolFree(pool, material);
    else
        Mem_GlobalFree(material);
}

// Gives the context an animation context as a component, if it has none, then makes the animation
// clients of its active materials. It can be called again, since an existing animation context is
// reused.
void renMaterialServerContext::BindMaterialAnimations() {
    svrServerBase* animation = svrGetServer(kAnimationServerId);
    if (animation == nullptr || animationParm == nullptr) return;
    svrClient* animationContext = FindClient(kAnimationServerId);
    if (animationContext == nullptr) {
        animationContext = animation->Create(animationParm, nullptr);
        if (animationContext == nullptr) return;
        // A component that cannot be recorded would have no owner to destroy it, so it is
        // destroyed at once.
        if (!svrAddComponent(&componentBlocks, animationContext)) {
            animation->Destroy(animationContext);
            return;
        }
        if (animationContext->IsContext())
            static_cast<svrContextBase*>(animationContext)->componentOwner = this;
        // If this context is already active, its own activation has passed, so the new component
        // is activated here.
        if (IsActive()) animation->Activate(animationContext);
    }
    if (!animationContext->IsContext()) return;
    // Stays current while the materials make their animation clients, and is popped once all are
    // done.
    animation->PushContext(static_cast<svrContextBase*>(animationContext));
    active.stacks[kRenRecordMaterial].ForEach([](void* item) {
        auto* material = MaterialOf(item);
        material->CreateAnimClient();
    });
    animation->PopContext();
}

// Takes the animation clients from the set's materials; DestroySharedSet calls it before the
// materials themselves go. Clients of other kinds are passed over.
void renMaterialServerContext::ReleaseMaterialAnimations() {
    ForEachClient(
        [](svrClientList* client) {
            if (client->Kind() != kRenRecordMaterial) return;
            auto* material = static_cast<renMaterial*>(client);
            material->ReleaseAnimClient();
        },
        true);
}
