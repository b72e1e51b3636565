// The material server (server 10) and its contexts. A context holds the materials of a package
// (or of its shared material set) in chunked lists by kind, the parms of the package's
// material, shader and custom-target records, and the lists of materials activated since the
// last update and of materials fed by custom targets. Each frame the server makes the
// per-frame copies of the materials that changed current: those queued on the refresh list and
// those that use a texture whose view changed, found through a texture-to-material index of 64
// groups that jobs rebuild, without locks, for the groups whose contexts changed.
// Main thread, except QueueMaterialRefresh, MarkMaterialDirty and QueueTextureChange (any
// thread during the frame).
//
//   auto* server = new renMaterialServer;        // registers itself as server 10
//   svrContextBase* set = server->CreateSharedSet(package, "R_Perm");
//   server->QueueTextureChange(texture);         // streaming: the texture's view changed
//   server->Update(nullptr);                     // the frame's refresh
#pragma once

#include "core/memory/allocator_interface.h"
#include "framework/containers/chunked_stack.h"
#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "render/ren/materials/ren_material.h"

#include <atomic>
#include <cstdint>

class wadContext;
class AtomicFrameAllocator;
struct renTexture;

constexpr int32_t kRenRefreshListCapacity = 16384;
constexpr int32_t kRenChangedTextureCapacity = 32768;
constexpr int32_t kRenMaterialGroups = 64;
constexpr int32_t kRenGroupBuckets = 256;
/// Materials and texture pairs one group indexes; a group past either counts as fully changed.
constexpr int32_t kRenGroupCapacity = 8192;
constexpr int32_t kRenMaterialFlagStackDepth = 32;
constexpr uint32_t kRenMaterialPoolBlock = 4032;
constexpr uint32_t kRenMaterialPoolAlignment = 16;
/// Custom-target buffers queued for upload in one frame; later ones are dropped.
constexpr int32_t kRenUploadListCapacity = 1024;
constexpr uint32_t kRenListChunkBytes = 512;

/// The frame's refresh list: materials whose parameters or textures changed (the dirty list).
struct renMaterialRefreshList {
    std::atomic<uint32_t> count;
    renMaterial* entries[kRenRefreshListCapacity];
};
static_assert(sizeof(renMaterialRefreshList) == 131080);

/// The frame's custom-target buffers to upload.
struct renMaterialUploadList {
    std::atomic<uint32_t> count;
    const DxBuffer* entries[kRenUploadListCapacity];
};

/// The frame's changed textures: address in the low 56 bits, index mod 256 in the top 8.
struct renChangedTextureList {
    std::atomic<uint32_t> count;
    uint64_t entries[kRenChangedTextureCapacity];
};
static_assert(sizeof(renChangedTextureList) == 262152);

/// One group of the texture-to-material index: pairs sorted by bucket (texture index mod 256),
/// in frame memory.
struct renMaterialGroupIndex {
    uint16_t counts[kRenGroupBuckets];
    uint16_t starts[kRenGroupBuckets];
    const renTexture** textures;
    renMaterial** materials;
    uint32_t pairCount;
    uint8_t fullyChanged; // past its capacity (or no memory): any changed texture refreshes the group
};

class renMaterialServerContext final : public svrContext<svrArrayListContainer<4>> {
public:
    /// The four client lists take chunks from the package's allocator, the activation and
    /// custom-target lists from the server's.
    explicit renMaterialServerContext(const svrMultiClientParm* parm);
    /// The activation and custom-target lists give their chunks back.
    ~renMaterialServerContext() override;

    /// With the full-refresh flag set: every material of list 0 goes on the refresh list, the
    /// custom-target materials are checked; otherwise the materials activated since the last
    /// update and the custom-target materials whose check reports a change. The activation
    /// list is then empty.
    void UpdateClients(void* updateArg) override;
    /// Kind 0 material definition, 1 shader record, 3 custom render target; others none.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    /// The end of a definition's component list: LinkClientParm.
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* parm) override;
    bool CanDeactivateClient(svrClientList* client) override;
    bool CanActivateClient(svrClientList* client) override;
    /// A material of a definition (kind 0); other parms make none.
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    /// Destroys the material; its block goes back to the package pool or its heap.
    void DestroyClient(svrClientList* client) override;

    /// Resolves the definition's links (textures, swap variants, its animation), builds its
    /// shader variant table and, unless the data asks for per-object instances, makes its
    /// shared instance in the package's shared material set.
    void LinkClientParm(renMaterialClientParm* definition);
    /// Binds the animation of every material of the set that has none (the set's animation
    /// context first); ReleaseMaterialAnimations undoes it.
    void BindMaterialAnimations();
    void ReleaseMaterialAnimations();

    /// The shared set's animation parm (server 2), null for other contexts.
    const svrClientParm* animationParm = nullptr;
    ChunkedStack activation;
    ChunkedStack customTargets;
    uint8_t fullRefresh = 0;
    uint8_t sharedSet = 0;
    char name[48] = {};
};

class renMaterialServer final : public svrMultiContext {
public:
    /// Registers as server 10; the refresh and changed-texture lists, the list-chunk pool, the
    /// custom render-target registry and the shared empty block exist from here. Ready() says
    /// whether the memory was had.
    renMaterialServer();
    ~renMaterialServer() override;

    bool Ready() const { return refresh_ != nullptr && changed_ != nullptr; }

    // svrMultiContext
    void Update(void* updateArg) override;
    void PushContext(svrContextBase* context) override;
    svrContextBase* PopContext() override;
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;
    bool OnContextDeactivate(svrContextBase* context) override;
    bool OnContextActivate(svrContextBase* context) override;

    // Context API
    /// Pushes the context with the pool flag: materials made while it is on top come from the
    /// package's material pool.
    void PushContextUsingPool(svrContextBase* context, bool usePool);
    bool IsUsingPool() const;
    /// The shared material set of `package` (named "MATX_Shared_<baseName>"), active with it.
    renMaterialServerContext* CreateSharedSet(wadContext* package, const char* baseName);
    /// Deactivates and destroys a shared set (its parms go with it).
    void DestroySharedSet(renMaterialServerContext* set);
    /// The active shared set of definitions whose context belongs to no package, made on first
    /// use.
    renMaterialServerContext* LooseSharedSet();
    /// Sets bit (slot mod 8) of the dirty mask; null marks every group.
    void MarkContextDirty(const svrContextBase* context);

    // Refresh list
    /// The next slot of the refresh list (the material stored there), or 16,384 when full.
    /// Any thread.
    uint16_t QueueMaterialRefresh(renMaterial* material);
    /// The same for one thread.
    uint16_t QueueMaterialRefreshPlain(renMaterial* material);
    /// Clears a slot below 16,384 (a queued material goes); other values are ignored.
    void CancelMaterialRefresh(int32_t slot);
    /// Lists the material once a frame: only while its slot is -1, claimed by compare-and-swap.
    /// Any thread.
    void MarkMaterialDirty(renMaterial* material);

    // Changed textures
    /// Appends (address | (index mod 256) << 56); past 32,768 entries the frame counts every
    /// material as changed. Any thread.
    void QueueTextureChange(const renTexture* texture);
    void QueueTextureChangePlain(const renTexture* texture);

    // Upload list
    /// Queues a custom-target buffer whose constants changed this frame (the first 1,024 a
    /// frame). Any thread.
    void QueueBufferUpload(const DxBuffer* buffer);
    uint32_t UploadCount() const;
    const DxBuffer* Upload(uint32_t index) const;

    /// The allocator of the activation and custom-target lists' chunks.
    tb::AllocatorInterface* ListAllocator();
    int32_t FrameNumber() const { return frame_; }
    uint64_t DirtyMask() const { return dirtyMask_; }
    const renMaterialGroupIndex& Group(int32_t g) const { return groups_[g]; }
    uint32_t RefreshCount() const { return refresh_->count.load(std::memory_order_relaxed); }
    /// Materials made current in the last update.
    uint32_t RefreshedLastFrame() const { return refreshed_.load(std::memory_order_relaxed); }

    // The group jobs (one per group; also run inline without a scheduler).
    void RebuildGroup(int32_t g);
    void RefreshGroup(int32_t g);

private:
    void RunGroupPass(bool rebuild);
    enum class StoreResult { kStored, kOverCapacity, kNoMemory };
    StoreResult StoreGroup(renMaterialGroupIndex* group, renMaterial* const* materials, uint32_t count);
    void CarryGroup(renMaterialGroupIndex* group);
    void Refresh(renMaterial* material, bool listed);
    template <class Fn> void ForEachMaterialOfGroup(int32_t g, Fn&& fn);

    renMaterialRefreshList* refresh_ = nullptr;
    renChangedTextureList* changed_ = nullptr;
    renMaterialUploadList uploads_{};
    MemPool* listPool_ = nullptr;
    PoolAllocator listAllocator_{nullptr};
    renMaterialGroupIndex groups_[kRenMaterialGroups] = {};
    uint64_t dirtyMask_ = 0xFF;
    uint8_t flagStack_[kRenMaterialFlagStackDepth] = {};
    int32_t flagDepth_ = 0;
    int32_t frame_ = 0;
    std::atomic<uint32_t> refreshed_{0};
    AtomicFrameAllocator* frameMemory_ = nullptr;
    renMaterialServerContext* looseSet_ = nullptr; // the shared set of contexts made outside packages
};

/// The server while it exists, else null.
renMaterialServer* renMaterialServer_Get();
/// The package's pool of 4,032-byte material blocks, made when it has none.
MemPool* MaterialPool_Create(wadContext* package);
/// A package's material records give back what they hold: the definitions' target uses, the
/// custom targets (out of the registry, their GPU targets released, destroyed in place) and the
/// shader records' shaders. Safe to run twice (the package's unload runs it in place, then
/// again as the package goes).
void renMaterialContext_Unload(wadContext* package);
/// Called with each definition's shared instance as it is made (`made`) and as its package
/// releases it (the run report); null clears it.
void renMaterialServer_SetInstanceHook(void (*hook)(const renMaterial* material, const wadContext* package,
                                                    bool made));
/// Called first as a package releases its materials: whoever made material instances in the
/// package's shared set destroys them here, before the set's shared instances go. Null
/// clears it. Main thread.
void renMaterialServer_SetPackageReleaseHook(void (*hook)(wadContext* package));
/// Called with each shared set as it is made (the run report); null clears it.
void renMaterialServer_SetSharedSetHook(void (*hook)(const renMaterialServerContext* set,
                                                     const wadContext* package));
