/*
 * Keeps decals alive in the world and turns them into draw packets. Each update copies a decal's
 * record and transform into its state, writes its GPU slot and hands the state to the frame
 * module, between that module's begin and end calls. The draw jobs then read the frame's records,
 * match them to the bucket views and build constants, packets and list entries in frame memory.
 * They need the shared cube, which the update creates once a device exists. Spawned decals carry a
 * lifetime; they go when it expires, when their context is deactivated or when their package is
 * released.
 */
#include "render/ren/scene/ren_decal_server.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_zone.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "render/dx11/dx_device.h"
#include "render/dx11/dx_gfx_context.h"
#include "render/dx11/dx_pixel_format.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_pass_custom_target.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/ren/scene/ren_model_hooks.h"
#include "render/ren/views/ren_frame_jobs.h"
#include "render/ren/views/ren_view.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <new>

// UpdateClient reads the record through a tDecal pointer, so a renumbered or resized type has to
// stop the build here instead of being misread at run time.
static_assert(dc::TypeNumberOf<dc::tDecal>::value == 94);
static_assert(sizeof(dc::tDecal) == 32);

namespace {

constexpr uint8_t kMaterialDefinitionKind = 0;
// Both flags are bits of a material definition's flags word; UpdateClient stores them on the state
// as 0 or 1.
constexpr uint32_t kWidePassFlag = 1u << 30;
constexpr uint32_t kSkinnedOwnerFlag = 1u << 29;
constexpr uint8_t kRequestLevelLimit = 16; // the streaming request's full-resolution level

// Running totals that the draw jobs add to once per job. Relaxed order is enough because no other
// data is published through them.
std::atomic<uint64_t> g_pairs{0};
std::atomic<uint64_t> g_entries{0};
renDecalMaterialTable g_materialTable{};
std::atomic<uint32_t> g_materialRefused{0};
// Borrowed pointers: the server owns the pass objects and clears its own entries here before
// deleting them.
tb::Pass* g_decalPasses[kRenDecalPassPointers] = {};
// The custom-target decal passes' shader slot (their pass table state & 0x1F).
constexpr uint32_t kDecalPassShaderSlot = 7;

// The shared cube: made and released on the main thread, read by the draw jobs.
struct DecalMesh {
    float corners[24 * 3] = {}; // 288 bytes, the first eight the corners
    uint16_t indices[kRenDecalIndexCount] = {};
    DxBuffer vertexBuffer{};
    DxBuffer indexBuffer{};
    DxVertexStream streams[kDxMaxVertexBuffers] = {};
    // Stored with release after the buffers and the stream are filled in, so a draw job that loads
    // true with acquire also sees the finished fields.
    std::atomic<bool> made{false};
};
DecalMesh g_mesh;
float g_step = 0.0f; // this update's ageing step (main thread)

// The casts are unchecked, so this is for clients that a renDecalContext created. The step through
// goClient lets the compiler adjust the pointer for each base.
renDecal* AsDecal(svrClientList* client) {
    return static_cast<renDecal*>(static_cast<goClient*>(client));
}

// The payload lives in frame memory until the frame is done: bound without a copy.
void BindDecalConstants(DxGfxContext* gfx, DxSrtCursor* cursor, const renDecalCommand* command) {
    if (gfx == nullptr || cursor == nullptr || command == nullptr) return;
    gfx->BindConstants(cursor, command->payload, kRenDecalConstantBytes, false);
}

// Lays a command out in one block: the header first, the payload straight after it. The memory
// must hold kRenDecalCommandBytes and be aligned for the header. Null passes through as an empty
// reference, so callers can hand over an allocation result unchecked.
renDecalCommandRef PlaceCommand(void* memory) {
    if (memory == nullptr) return {nullptr, nullptr};
    std::memset(memory, 0, kRenDecalCommandBytes);
    auto* record = static_cast<renDecalCommand*>(memory);
    record->payload = static_cast<uint8_t*>(memory) + sizeof(renDecalCommand);
    record->recordSize = kRenDecalCommandBytes;
    record->bind = &BindDecalConstants;
    return {static_cast<uint8_t*>(record->payload), record};
}

// Custom-target entry of a material definition's view mask (256 << entry), 255 for none.
uint8_t CustomTargetSlot(const renMaterialClientParm* definition) {
    // Values below 256 have no entry bit. The lowest set bit decides: 1024 is bit 10, which gives
    // entry 2, while 257 has bit 0 set, gives -8 and ends as 255.
    if (definition == nullptr || definition->customTargetBit < 256) return 255;
    const int32_t entry = std::countr_zero(definition->customTargetBit) - 8;
    return entry >= 0 && entry < 18 ? static_cast<uint8_t>(entry) : uint8_t{255};
}

// The half axes and centre, the slot's twelve floats.
void SlotRows(const Mat44& world, float out[12]) {
    for (int row = 0; row < 4; ++row) {
        // The cube spans -0.5 to 0.5, so an axis row of length 2 reaches 1 from the centre. Row 3
        // is the position and keeps its full scale.
        const float scale = row < 3 ? 0.5f : 1.0f;
        for (int c = 0; c < 3; ++c) out[row * 3 + c] = scale * Mat44_Get(world, row, c);
    }
}

// A decal without an owner counts as visible.
bool OwnerHidden(const goGameObject* owner) {
    return owner != nullptr && (owner->groupWord & kGoGroupOwnHidden) != 0;
}

} // namespace

// Decals

renDecal::renDecal(const renDecalParm* decalParm, goGameObject* ownerObject)
    : dc::Client<dc::tDecal>(decalParm, ownerObject) {
    // The owner has to be stored before the material is set, because renDecal_SetMaterial reads it
    // to decide whether the decal releases the instance.
    state.owner = ownerObject;
    renMaterialClientParm* definition = decalParm->material;
    if (definition != nullptr) renDecal_SetMaterial(this, definition->GetInstance(ownerObject, 0));
    // Held for the decal's whole life and handed back in the destructor; UpdateClient writes the
    // transform to it.
    const uint16_t slot = renGpuSlotTable::AllocPrimarySlot();
    state.slot = slot;
}

renDecal::~renDecal() {
    if (animationClient != nullptr) {
        // The animation client belongs to another server, so its destruction is queued there. If
        // that server has already gone, the pointer is simply dropped.
        if (svrServerBase* server = svrGetServer(animationClient->ServerId()))
            server->QueueDestroy(animationClient);
        animationClient = nullptr;
    }
    // Decided when the decal took it: a shared or kept instance may be gone already when the
    // package's contexts go, so it is not read here.
    if (material != nullptr && materialNotOwn == 0) {
        if (svrServerBase* server = svrGetServer(kMaterialServerId)) server->QueueDestroy(material);
    }
    material = nullptr;
    // The state is marked slotless after the free, so that nothing reads the old number as a slot
    // still held.
    renGpuSlotTable::FreePrimarySlot(state.slot);
    state.slot = kRenGpuSlotNone;
}

// Stores the material together with the answer to who releases it. That answer is fixed here from
// the owner, shared and kept fields, while the instance is certain to be readable, and the
// destructor relies on it later. A null material counts as not owned.
void renDecal_SetMaterial(renDecal* decal, renMaterial* material) {
    if (decal == nullptr) return;
    decal->material = material;
    decal->materialNotOwn =
        material == nullptr ||
                !renDecal_ReleasesMaterial(false, decal->state.owner != nullptr || material->owner != nullptr,
                                           material->shared != 0, material->kept != 0)
            ? 1
            : 0;
}

// Starts the age at zero, so a second call restarts the lifetime. The timed mark is also what the
// package release and the context deactivation look for; decals without it are left alone by both.
void renDecal_SetTimed(renDecal* decal, float lifetime, float fade, int8_t category) {
    if (decal == nullptr) return;
    decal->state.age = 0.0f;
    decal->state.lifetime = lifetime;
    decal->state.fade = fade;
    decal->state.category = category;
    decal->state.timed = 1;
}

namespace {

// The material server's current context again, with the pool flag, for as long as a spawn runs.
class MaterialPoolScope {
public:
    MaterialPoolScope() {
        server_ = renMaterialServer_Get();
        svrContextBase* current = server_ != nullptr ? server_->GetCurrentContext() : nullptr;
        // Without a server or a current context nothing is pushed, and the cleared pointer tells
        // the destructor not to pop.
        if (current == nullptr) {
            server_ = nullptr;
            return;
        }
        server_->PushContextUsingPool(current, true);
    }
    ~MaterialPoolScope() {
        if (server_ != nullptr) server_->PopContext();
    }
    // A copy would pop the same context a second time.
    MaterialPoolScope(const MaterialPoolScope&) = delete;
    MaterialPoolScope& operator=(const MaterialPoolScope&) = delete;

private:
    renMaterialServer* server_ = nullptr;
};

// Finds the heap that holds the address and asks the package whether that heap is one of its own.
// A null address belongs to no package.
bool InPackage(const wadContext* package, const void* address) {
    return address != nullptr && package->UsesHeap(Mem_FindHeap(address));
}

} // namespace

// Spawns an object from the template, places it, and makes each decal on it timed. Returns null
// when there is no template or the pool gives no object.
goGameObject* renDecal_Spawn(const svrClientParm* templateRecord, const Mat44& world, float lifetime,
                             float fade, int8_t category) {
    if (templateRecord == nullptr) return nullptr;
    goGameObject* object = nullptr;
    {
        // The inner block ends the scope right after the spawn, so the pool context does not stay
        // current for the work below.
        MaterialPoolScope scope;
        object = goSpawnPool_Spawn(templateRecord);
    }
    if (object == nullptr) return nullptr;
    object->transform.local = world;
    // The local matrix was written directly, so the node is touched after the write, not before
    // it.
    object->transform.node.Touch();
    goClientIterator it;
    // One object can carry several decals, and all of them get the same lifetime, fade and
    // category. Filtering by the decal server's id is what makes the cast below valid.
    for (goClientIterator::StartForType(&it, object, kRenDecalServerId); it.Current() != nullptr; it.Next()) {
        auto* decal = static_cast<renDecal*>(it.Current());
        renDecal_SetTimed(decal, lifetime, fade, category);
        decal->spawned = 1;
    }
    return object;
}

// Destroys the timed decals whose record, material or animation client lies in the package's
// heaps, and returns how many went. With 300 matches and no failures, the first round takes 256
// and the second 44; the short batch ends the loop.
int32_t renDecal_ReleasePackageDecals(const wadContext* package) {
    renDecalServer* server = renDecalServer_Get();
    if (server == nullptr || package == nullptr) return 0;
    // Gathered first: destroying changes the lists being walked.
    constexpr int32_t kBatch = 256;
    int32_t released = 0;
    for (;;) {
        renDecal* found[kBatch];
        int32_t n = 0;
        auto consider = [&](svrClientList* client) {
            auto* decal = AsDecal(client);
            // Once the batch is full, further matches are passed over; the next round finds them
            // again.
            if (n == kBatch || decal->state.timed == 0) return;
            if (InPackage(package, decal->parm) || InPackage(package, decal->material) ||
                InPackage(package, decal->animationClient))
                found[n++] = decal;
        };
        // Both context arrays are searched, and in each context both the active and the inactive
        // clients, since a decal in any of them may still point into the package.
        for (svrContextArray* array : {&server->activeContexts, &server->inactiveContexts}) {
            for (int32_t i = 0; i < array->count; ++i) {
                auto* context = static_cast<renDecalContext*>(array->entries[i]);
                svrContainer_ForEach(context->active, consider);
                for (svrClientList* c = context->inactive.head; c != nullptr; c = c->next) consider(c);
            }
        }
        if (n == 0) return released;
        svrImmediateScope immediate;
        int32_t destroyed = 0;
        for (int32_t i = 0; i < n; ++i) {
            // A client that is still active is deactivated before Destroy is called on it.
            if (found[i]->IsActive()) server->Deactivate(found[i]);
            if (server->Destroy(found[i])) ++destroyed;
        }
        released += destroyed;
        // A batch that destroyed nothing would be found again.
        if (n < kBatch || destroyed == 0) return released;
    }
}

// Finds the record's material child and caches what the decals need from it: the definition, its
// table row and the shader variant. The linked mark makes repeat calls return at once, so both
// ReleaseClientParm and CreateClient may call it.
void renDecalParm_Link(renDecalParm* parm) {
    if (parm == nullptr || parm->linked != 0) return;
    const PooledListNode* head = parm->children;
    if (head != nullptr) {
        // The list is circular and its head is not an element: the walk starts after the head and
        // ends on coming back to it.
        for (const PooledListNode* node = head->next; node != head; node = node->next) {
            auto* link = static_cast<svrClientParm*>(node->value);
            // Children that are contexts, belong to other servers or are of another kind are
            // skipped. The first material definition wins.
            if (link == nullptr || link->IsContext() || link->ServerId() != kMaterialServerId ||
                link->Kind() != kMaterialDefinitionKind)
                continue;
            parm->material = static_cast<renMaterialClientParm*>(link);
            break;
        }
    }
    if (parm->material != nullptr) {
        // The entry is -1 when the table is full; the decal keeps its material and variant all the
        // same.
        parm->materialEntry = static_cast<int16_t>(DecalMaterialTable_Add(parm->material));
        // The shared cube carries positions only.
        const uint8_t position[8] = {};
        parm->variant = renMaterial_FindVariant(renVertexLayout_FeatureFlags(position, 1, 0), parm->material,
                                                kRenDecalVariantMask);
    }
    // Set even when no material was found, so a record without one is not searched again for each
    // decal.
    parm->linked = 1;
}

// The context

svrClientParm* renDecalContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    if (chunkHeader == nullptr || record == nullptr) return nullptr;
    // Allocated and constructed in two steps, so the failure path below has to undo both by hand.
    void* memory = Mem_GlobalAlloc(sizeof(renDecalParm), 16);
    if (memory == nullptr) return nullptr;
    auto* parm = new (memory) renDecalParm;
    const bool made = dc::InitClientParm(parm, static_cast<const WadChunkHeader*>(chunkHeader), record);
    const auto type = dc::TypeNumberOf<dc::tDecal>::value;
    // The update reads the whole tDecal block: anything shorter or of another type makes no parm.
    if (!made || int32_t(parm->typeIndex) != type || parm->defaultData == nullptr ||
        parm->dataSize < uint32_t(dc::g_TypeTable[type].size)) {
        // The type is printed only after a successful init, which is when the parm's fields have
        // been filled in.
        if (made) tb::DebugPrintf("renDecalContext: a decal record holds schema type %u\n", parm->typeIndex);
        // The order matters: the parm's contents are released first, then the object is destroyed,
        // and its memory is freed last.
        dc::ReleaseClientParm(parm);
        parm->~renDecalParm();
        Mem_GlobalFree(parm);
        return nullptr;
    }
    return parm;
}

// Links the record to its material child and frees nothing, so the parm stays usable for creating
// decals.
void renDecalContext::ReleaseClientParm(const void*, svrClientParm* clientParm) {
    if (clientParm == nullptr) return;
    renDecalParm_Link(static_cast<renDecalParm*>(static_cast<dc::ClientBase::ClientParmBase*>(clientParm)));
}

svrClientList* renDecalContext::CreateClient(const svrClientParm* clientParm, void* owner) {
    if (clientParm == nullptr) return nullptr;
    // The const is cast away because the first link writes the cached material fields into the
    // parm.
    auto* parm = const_cast<renDecalParm*>(
        static_cast<const renDecalParm*>(static_cast<const dc::ClientBase::ClientParmBase*>(clientParm)));
    // UpdateClient reads the decal's data block without a null test, so a record without one gets
    // no decal.
    if (parm->defaultData == nullptr) return nullptr;
    renDecalParm_Link(parm); // a record without children never reached its end-of-children link
    return new (std::nothrow) renDecal(parm, static_cast<goGameObject*>(owner));
}

void renDecalContext::DestroyClient(svrClientList* client) {
    if (client == nullptr) return;
    delete AsDecal(client);
}

// The answer is true on every path; the call serves as the moment to activate the decal's
// material. Materials that have an owner, are shared or are kept are skipped here.
bool renDecalContext::CanActivateClient(svrClientList* client) {
    renMaterial* material = AsDecal(client)->material;
    if (material == nullptr || material->owner != nullptr || material->shared != 0 || material->kept != 0)
        return true;
    if (svrServerBase* server = svrGetServer(kMaterialServerId)) server->Activate(material);
    return true;
}

// Rebuilds the decal's state from its transform, record and material, writes the GPU slot, then
// lets the frame module age and record it. Runs for a decal inside the server's update, after
// g_step is set and the frame has begun.
void renDecalContext::UpdateClient(svrClientList* client, void*) {
    renDecal* decal = AsDecal(client);
    renDecalState& s = decal->state;
    Mat44 world;
    decal->transform.GetWorldMatrix(&world);
    s.world = world;
    const dc::tDecal* d = decal->data;
    s.opacity = d->Opacity;
    s.angle = d->Angle;
    s.angleRange = d->Angular_Transition;
    // Negative orders are raised to 0 before the narrowing, so -3 becomes 0 and does not wrap to
    // 253.
    s.layer = static_cast<uint8_t>(std::max<int32_t>(d->Z_Order, 0));
    // The names cross over here: the record's ViewID becomes the state's type, and the record's
    // Type becomes its projection.
    s.type = d->ViewID;
    s.projection = d->Type;
    // The instance's definition is the parm's (the record's child), which lives as long as the decal.
    const renMaterialClientParm* definition =
        decal->material != nullptr ? decal->DecalParm()->material : nullptr;
    s.material = decal->material;
    // Without a material the variant is null, and a null variant makes the draw code skip the
    // pair.
    s.variant = decal->material != nullptr ? decal->DecalParm()->variant : nullptr;
    s.customTarget = CustomTargetSlot(definition);
    s.widePass = definition != nullptr && (definition->Flags() & kWidePassFlag) != 0 ? 1 : 0;
    s.skinnedOwner = definition != nullptr && (definition->Flags() & kSkinnedOwnerFlag) != 0 ? 1 : 0;
    // Zero remains when the definition has no data. The value is copied bytewise because it sits
    // at an offset inside a raw block.
    s.materialSort = 0;
    if (definition != nullptr && definition->data != nullptr)
        std::memcpy(&s.materialSort, definition->data + kMatDataSortValue, sizeof s.materialSort);
    // The triple product's sign against the owner model's mirrored flag (no model records it yet).
    constexpr bool kOwnerMirrored = false;
    const float x[3] = {Mat44_Get(world, 0, 0), Mat44_Get(world, 0, 1), Mat44_Get(world, 0, 2)};
    const float y[3] = {Mat44_Get(world, 1, 0), Mat44_Get(world, 1, 1), Mat44_Get(world, 1, 2)};
    const float z[3] = {Mat44_Get(world, 2, 0), Mat44_Get(world, 2, 1), Mat44_Get(world, 2, 2)};
    // This is the cross product of x and y, dotted with z. The unit axes give 1, so mirrored is 0;
    // negating the x axis gives -1, so mirrored is 1.
    const float triple = (x[1] * y[2] - x[2] * y[1]) * z[0] + (x[2] * y[0] - x[0] * y[2]) * z[1] +
                         (x[0] * y[1] - x[1] * y[0]) * z[2];
    s.mirrored = (triple >= 0.0f) == kOwnerMirrored ? 1 : 0;

    // A context that is not pausable ignores both its own halt and the global one.
    const bool paused = pausable != 0 && (halted != 0 || svrHaltPausable != 0);
    float rows[12];
    SlotRows(world, rows);
    const uint8_t parameters[16] = {};
    // The slot is written on each update, even for a paused or hidden decal, so a moving decal
    // does not leave an old transform there.
    renGpuSlotTable::SetTransform(s.slot, rows, parameters);
    const eRenDecalUpdate result = renDecalFrame_Update(&s, g_step, paused, OwnerHidden(decal->owner));
    if (result == eRenDecalUpdate::kExpired) {
        ++expired;
        // The destroy is queued because the context's update is still going through its clients
        // when this runs.
        if (svrServerBase* server = Server()) server->QueueDestroy(decal);
    }
}

// The server

renDecalServer::renDecalServer() : svrMultiContext(kRenDecalServerId) {
    // Every entry starts with the same two depth words that the draw records use.
    for (auto& state : depthStates) {
        state[0] = kRenDecalDepthState[0];
        state[1] = kRenDecalDepthState[1];
    }
    // From here on the model code can ask for the decal count and run the decal draw job over that
    // range.
    renModelHooks_SetDecalBodies(&renDecal_DrawJob, &renDecal_FrameCount);
    DecalMaterialTable_Reset();
    passObjects[0] = new (std::nothrow) DrawCustomRenderTarget(kDecalPassShaderSlot);
    passObjects[1] = new (std::nothrow) DrawCustomRenderTarget(kDecalPassShaderSlot);
    // The first three pointers share one pass object and the rest share the other. Either may be
    // null if its allocation failed.
    for (int32_t i = 0; i < kRenDecalPassPointers; ++i) g_decalPasses[i] = passObjects[i < 3 ? 0 : 1];
}

renDecalServer::~renDecalServer() {
    // The hooks go first, so no decal job is started through them while the mesh and passes are
    // being torn down.
    renModelHooks_SetDecalBodies(nullptr, nullptr);
    renDecalMesh_Release();
    // Clears just the entries that point at this server's passes, before those are deleted, so
    // renDecalServer_Passes does not hand out dangling pointers.
    for (tb::Pass*& pass : g_decalPasses)
        if (pass == passObjects[0] || pass == passObjects[1]) pass = nullptr;
    delete passObjects[0];
    delete passObjects[1];
    passObjects[0] = passObjects[1] = nullptr;
    DecalMaterialTable_Reset();
}

// The array is static and outlives the server; its entries are null while no server has filled
// them.
tb::Pass* const* renDecalServer_Passes() {
    return g_decalPasses;
}

// Runs the base class's deactivation, then removes the context's timed decals in two stages:
// active ones are deactivated, then inactive ones are destroyed. The result is the base class's
// answer and does not depend on the removal.
bool renDecalServer::OnContextDeactivate(svrContextBase* context) {
    const bool done = svrMultiContext::OnContextDeactivate(context);
    auto* decals = static_cast<renDecalContext*>(context);
    // A paused context keeps its timed decals. This is the same pause test as in UpdateClient.
    if (decals->pausable != 0 && (decals->halted != 0 || svrHaltPausable != 0)) return done;
    svrImmediateScope immediate;
    // Gathered first: deactivating and destroying change the lists being walked.
    constexpr int32_t kBatch = 256;
    for (bool more = true; more;) {
        renDecal* found[kBatch];
        int32_t n = 0;
        svrContainer_ForEach(decals->active, [&](svrClientList* client) {
            if (n < kBatch && AsDecal(client)->state.timed != 0) found[n++] = AsDecal(client);
        });
        int32_t moved = 0;
        for (int32_t i = 0; i < n; ++i) moved += Deactivate(found[i]) ? 1 : 0;
        // Goes round again after a full batch that moved something: 600 decals take 256, 256 and
        // 88. Without the moved test, 256 decals that refuse to deactivate would be gathered
        // forever.
        more = n == kBatch && moved > 0;
    }
    for (bool more = true; more;) {
        renDecal* found[kBatch];
        int32_t n = 0;
        // This list now also holds the decals the first loop deactivated, so they are destroyed
        // here together with those that were inactive before.
        for (svrClientList* c = decals->inactive.head; c != nullptr && n < kBatch; c = c->next)
            if (AsDecal(c)->state.timed != 0) found[n++] = AsDecal(c);
        int32_t destroyed = 0;
        for (int32_t i = 0; i < n; ++i) destroyed += Destroy(found[i]) ? 1 : 0;
        more = n == kBatch && destroyed > 0;
    }
    return done;
}

// The decal-material table

renDecalMaterialTable& DecalMaterialTable_Get() {
    return g_materialTable;
}

// Returns the definition's row, adding it if it is new; the same definition gives the same row
// again. Null or a full table gives -1. The rows hold plain pointers and do not own the
// definitions.
int32_t DecalMaterialTable_Add(const renMaterialClientParm* definition) {
    if (definition == nullptr) return -1;
    // The lock covers both search and append; otherwise two threads could add the same definition
    // twice or take the same row.
    ScopedSpinLock lock(&g_materialTable.lock, LockRank::kRenDecalMaterials);
    renDecalMaterialTable& t = g_materialTable;
    for (int32_t i = 0; i < t.count; ++i)
        if (t.rows[i] == definition) return i;
    if (t.count >= kRenDecalMaterialRows) {
        g_materialRefused.fetch_add(1, std::memory_order_relaxed);
        return -1;
    }
    t.rows[t.count] = definition;
    return t.count++;
}

// Empties the rows and the count; the total of refused definitions is kept.
void DecalMaterialTable_Reset() {
    std::memset(static_cast<void*>(g_materialTable.rows), 0, sizeof g_materialTable.rows);
    g_materialTable.count = 0;
}

uint32_t DecalMaterialTable_Refused() {
    return g_materialRefused.load(std::memory_order_relaxed);
}

// Order matters here: the step and the cube come first, then the contexts update between the
// frame's begin and end, because UpdateClient reads g_step and passes its state to the open frame.
void renDecalServer::Update(void* updateArg) {
    float camera[3] = {};
    // Row 3 of the camera matrix is its position. Without a main view the frame starts from the
    // origin.
    if (const renView* main = renGetFixedView(0))
        for (int i = 0; i < 3; ++i) camera[i] = Mat44_Get(main->camera, 3, i);
    // A frameTime callback, when set, replaces the renderer's own step.
    g_step = frameTime != nullptr ? frameTime() : renFrameTimeStep();
    renDecalMesh_Create(); // once a device exists
    renDecalFrame_Begin(camera);
    svrMultiContext::Update(updateArg);
    renDecalFrame_End();
}

svrContextBase* renDecalServer::NewContext(const svrMultiClientParm* parm, void*) {
    return new (std::nothrow) renDecalContext(parm);
}

void renDecalServer::DeleteContext(svrContextBase* context) {
    delete context;
}

svrServerBase* renDecalServer_Create() {
    return new (std::nothrow) renDecalServer;
}

// Gives null both when no server is registered under the id and when the registered one is of
// another type.
renDecalServer* renDecalServer_Get() {
    return dynamic_cast<renDecalServer*>(svrGetServer(kRenDecalServerId));
}

// Constant commands

renDecalCommandRef renDecal_NewConstantCommand() {
    // The command comes from the current frame's memory and is not freed singly. With no frame
    // region, or a failed allocation, the reference is empty and callers must test the payload.
    AtomicFrameAllocator* frame = FrameRegion_Current();
    return PlaceCommand(frame != nullptr ? frame->Allocate(kRenDecalCommandAllocation, 64) : nullptr);
}

// Carves a command out of the caller's buffer and moves the cursor past it. If the command does
// not fit, the cursor stays where it was and the reference is empty.
renDecalCommandRef renDecal_NewConstantCommand(uint8_t** cursor, const uint8_t* end) {
    if (cursor == nullptr || *cursor == nullptr) return {nullptr, nullptr};
    // Rounds up to the next multiple of 8, so 0x1003 becomes 0x1008 and 0x1008 stays.
    const uintptr_t at = (reinterpret_cast<uintptr_t>(*cursor) + 7) & ~uintptr_t{7};
    if (at + kRenDecalCommandBytes > reinterpret_cast<uintptr_t>(end)) return {nullptr, nullptr};
    *cursor = reinterpret_cast<uint8_t*>(at + kRenDecalCommandBytes);
    return PlaceCommand(reinterpret_cast<void*>(at));
}

// The tag parameter selects this form, which places the constants alone, without a command header.
// They need only 4-byte alignment, and the returned record is null, so there is nothing to bind
// them through.
renDecalCommandRef renDecal_NewConstantCommand(uint8_t** cursor, const uint8_t* end, renDecalBarePayload) {
    if (cursor == nullptr || *cursor == nullptr) return {nullptr, nullptr};
    const uintptr_t at = (reinterpret_cast<uintptr_t>(*cursor) + 3) & ~uintptr_t{3};
    if (at + kRenDecalConstantBytes > reinterpret_cast<uintptr_t>(end)) return {nullptr, nullptr};
    *cursor = reinterpret_cast<uint8_t*>(at + kRenDecalConstantBytes);
    auto* payload = reinterpret_cast<uint8_t*>(at);
    std::memset(payload, 0, kRenDecalConstantBytes);
    return {payload, nullptr};
}

// The shared cube

bool renDecalMesh_Create() {
    // The server calls this on each update, so once the cube exists the call has to be cheap.
    // Before a device exists it returns false and the next update tries again.
    if (g_mesh.made.load(std::memory_order_acquire)) return true;
    if (DxGetDevice() == nullptr) return false;
    // Bits 0, 1 and 2 of the corner number choose the side on x, y and z. Corner 5 is binary 101,
    // which gives (0.5, -0.5, 0.5).
    for (int c = 0; c < 8; ++c)
        for (int k = 0; k < 3; ++k) g_mesh.corners[c * 3 + k] = (c >> k & 1) != 0 ? 0.5f : -0.5f;
    // Two triangles a face, wound outward: -x, +x, -y, +y, -z, +z.
    constexpr uint16_t kFaces[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                       {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    for (int f = 0; f < 6; ++f) {
        const uint16_t* q = kFaces[f];
        // Splits the quad along the diagonal from its first to its third corner: {0, 4, 6, 2}
        // becomes 0, 4, 6 and 0, 6, 2, which keeps the winding.
        const uint16_t tri[6] = {q[0], q[1], q[2], q[0], q[2], q[3]};
        std::memcpy(g_mesh.indices + f * 6, tri, sizeof tri);
    }
    // Released buffers leave only their descriptor fields to refill.
    auto create = [](DxBuffer* b, const void* data, uint32_t bytes, int32_t stride, uint8_t kind) {
        // The source points into the static mesh, so the data is still there if the upload is
        // carried out after this call returns.
        b->source = data;
        b->size = static_cast<int32_t>(bytes);
        b->stride = stride;
        b->kind = kind;
        b->format = kPixelNone;
        DxBuffer::CreateAsync(b, nullptr, 0);
    };
    // The strides follow the element types: three floats make 12 bytes, and a 16-bit index makes
    // 2.
    create(&g_mesh.vertexBuffer, g_mesh.corners, sizeof g_mesh.corners, 12, kDxBufKindVertex);
    create(&g_mesh.indexBuffer, g_mesh.indices, sizeof g_mesh.indices, 2, kDxBufKindIndex);
    // The position input as the model records give it: semantic 0, float format, three
    // components at offset 0 of input slot 0.
    std::memset(static_cast<void*>(g_mesh.streams), 0, sizeof g_mesh.streams);
    DxVertexStream& position = g_mesh.streams[0];
    position.count = 3;
    position.buffer = &g_mesh.vertexBuffer;
    position.stride = 12;
    // Has to come last: the getters hand out the buffers and the stream as soon as they see this
    // value.
    g_mesh.made.store(true, std::memory_order_release);
    return true;
}

void renDecalMesh_Release() {
    // The exchange lets one caller through and makes a repeated release do nothing. It also turns
    // the getters' results to null before the buffers go.
    if (!g_mesh.made.exchange(false, std::memory_order_acq_rel)) return;
    DxBuffer::Release(&g_mesh.vertexBuffer);
    DxBuffer::Release(&g_mesh.indexBuffer);
}

// Null until the cube is made, which the draw code takes as a reason to skip the pair.
const DxBuffer* renDecalMesh_Indices() {
    return g_mesh.made.load(std::memory_order_acquire) ? &g_mesh.indexBuffer : nullptr;
}

const DxVertexStream* renDecalMesh_Streams() {
    return g_mesh.made.load(std::memory_order_acquire) ? g_mesh.streams : nullptr;
}

// Draw items

renDecalDepthRange renDecal_DepthBounds(const Mat44& world, const Mat44& camera, float nearClip,
                                        float farClip) {
    // Depth is measured from the camera's position, row 3, along its row 2.
    float eye[3], axis[3];
    for (int k = 0; k < 3; ++k) {
        eye[k] = Mat44_Get(camera, 3, k);
        axis[k] = Mat44_Get(camera, 2, k);
    }
    float lo = INFINITY, hi = -INFINITY;
    for (int c = 0; c < 8; ++c) {
        float depth = 0.0f;
        for (int k = 0; k < 3; ++k) {
            float p = Mat44_Get(world, 3, k);
            // Each corner is the centre plus or minus half of each axis row, with the bits of c
            // choosing the signs.
            for (int r = 0; r < 3; ++r) p += ((c >> r & 1) != 0 ? 0.5f : -0.5f) * Mat44_Get(world, r, k);
            depth += (p - eye[k]) * axis[k];
        }
        lo = std::min(lo, depth);
        hi = std::max(hi, depth);
    }
    const float span = farClip - nearClip;
    // A zero span or NaN clips take the whole range.
    auto normalise = [&](float d, float fallback) {
        // With near 1 and far 101, a box from depth 11 to 21 gives 0.1 to 0.2. The fallbacks are 0
        // for the near end and 1 for the far end, so a bad span never narrows the bounds.
        const float t = span > 0.0f ? (d - nearClip) / span : fallback;
        return std::isnan(t) ? fallback : std::clamp(t, 0.0f, 1.0f);
    };
    renDecalDepthRange out{normalise(lo, 0.0f), normalise(hi, 1.0f), false};
    // Inside: the eye in the box's own space lies within +-0.5 on every axis.
    const Mat44 inverse = Mat44_Inverse(world);
    bool inside = true;
    for (int k = 0; k < 3 && inside; ++k) {
        float local = Mat44_Get(inverse, 3, k);
        // The eye is multiplied as a row vector by the inverse; the inverse's row 3 is the
        // starting sum. A NaN fails the comparison below and counts as outside.
        for (int r = 0; r < 3; ++r) local += eye[r] * Mat44_Get(inverse, r, k);
        inside = std::fabs(local) <= 0.5f;
    }
    out.cameraInside = inside;
    return out;
}

// Clears the block, then sets the values for which zero would not do: a palette index of -1 and an
// owner value of 1.0 as a half float. The buffer is null without a material.
void renDecal_FillPerDraw(const renDecalRecord& record, renDecalPerDraw* out) {
    std::memset(static_cast<void*>(out), 0, sizeof *out);
    out->paletteIndex = -1;
    out->ownerValue = renFloatToHalf(1.0f);
    // Asking for the buffer may queue its upload: the material's one side effect of drawing.
    auto* material = const_cast<renMaterial*>(static_cast<const renMaterial*>(record.material));
    out->customTargetBuffer = material != nullptr ? material->GetCustomTargetBuffer() : nullptr;
}

// Fills the caller's item, packet, draw record and list entry for one decal in one bucket. The
// caller sets draw->perDraw beforehand, because the packet takes its address and the draw record
// is not cleared here. On false none of the four has been written.
bool renDecal_BuildDrawItem(renDrawItem* item, renDrawPacket* packet, renDecalDrawRecord* draw,
                            tb::DrawList::Entry* entry, const renDecalBucketView& view,
                            const renDecalRecord& record, uint32_t recordIndex) {
    const auto* set = static_cast<const renShaderSet*>(record.variant);
    const int32_t slot = view.bucket != nullptr ? view.bucket->shaderSlot : -1;
    const DxBuffer* indices = renDecalMesh_Indices();
    // The pass mask has 32 bits, so the slot range is tested before the shift.
    if (set == nullptr || slot < 0 || slot > 31 || (set->passMask & (1u << slot)) == 0 || indices == nullptr)
        return false;
    const auto* material = static_cast<const renMaterial*>(record.material);
    const renMaterialClientParm* definition = material != nullptr ? material->Definition() : nullptr;
    const renPacketView& pv = view.packet;

    std::memset(static_cast<void*>(item), 0, sizeof *item);
    std::memset(static_cast<void*>(packet), 0, sizeof *packet);
    draw->slot = renPartDrawSlot{set, indices, kRenDecalIndexCount, 0};
    draw->record = &record;
    draw->depthState[0] = kRenDecalDepthState[0];
    draw->depthState[1] = kRenDecalDepthState[1];

    const auto viewFlags = static_cast<uint32_t>(pv.state);
    const uint32_t kept = renDecalFlags_Keep6And7(viewFlags) | renDecalFlags_Keep8To15(viewFlags) |
                          renDecalFlags_SetBits22To24(0, renDecalFlags_Bits22To24(viewFlags)) |
                          (viewFlags & 0x300000u);
    // The high half of the view's state passes through whole; of the low half, just the bits
    // gathered above survive.
    uint64_t state = (pv.state & 0xFFFFFFFF00000000ull) | kept;
    if (record.customTarget != 255) {
        const uint8_t blend = definition != nullptr && definition->data != nullptr
                                  ? definition->data[kMatDataDecalBlend]
                                  : uint8_t{0};
        // A custom-target decal takes its blend bits, 16 to 19, from its own material in place of
        // the view's, with blend 0 when there is no data. Its depth state words are zeroed.
        state = (state & ~0xF0000ull) | (renBlendModeBits(blend) & 0xF0000ull);
        draw->depthState[0] = draw->depthState[1] = 0;
    }
    renDecalDepthRange depth{0.0f, 1.0f, false};
    if (view.view != nullptr)
        depth =
            renDecal_DepthBounds(record.world, view.view->camera, view.view->nearClip, view.view->farClip);
    draw->depthMin = depth.minimum;
    draw->depthMax = depth.maximum;
    // Bits 20 and 21 start cleared, so the view's own values do not leak in. Bit 20 is then set
    // for an unmirrored box seen from inside or a mirrored one seen from outside, since each of
    // the two reverses which faces show.
    state &= ~0x300000ull;
    if (depth.cameraInside) {
        // From inside only the far faces show: the depth bounds cannot help.
        draw->depthBounds = 0;
        if (record.mirrored == 0) state |= 0x100000ull;
    } else {
        draw->depthBounds = 1;
        // Clears bits 10 to 15 and sets 8 and 9, so the byte from bit 8 becomes 0x03.
        state = (state & ~0xFC00ull) | 0x300ull;
        if (record.mirrored == 1) state |= 0x100000ull;
    }
    const uint32_t writeMask = (material != nullptr ? material->writeMask : 0u) & renDecal_GetWriteMask();
    // A combined mask of zero is replaced by all ones, so it does not turn every write off.
    draw->writeMask = writeMask != 0 ? writeMask : 0xFFFFFFFFu;

    item->listFlags = renDecalFlags_SetBit13(0);
    item->world = record.world;
    // The previous transform equals the current one, so the item itself reports no movement.
    item->prevWorld = record.world;
    item->partShaders = &draw->slot;
    item->drawRecord = renDecalMesh_Streams();
    if (material != nullptr) {
        // The frame copy is loaded with acquire because another thread may be publishing it; until
        // there is one, the material's current block is used.
        renMaterialConstantBlock* copy =
            std::atomic_ref<renMaterialConstantBlock*>(const_cast<renMaterial*>(material)->frameCopy)
                .load(std::memory_order_acquire);
        item->materialData = copy != nullptr ? copy : material->currentBlock;
    }
    for (int k = 0; k < 3; ++k) item->boundingSphere[k] = Mat44_Get(record.world, 3, k);

    // Pairs are stored only for the passes present, so the index is the number of set bits below
    // the slot. For mask 0x94 and slot 7, bits 2 and 4 lie below, which gives pairs[2].
    const renShaderPair& pair = set->pairs[std::popcount(set->passMask & ((1u << slot) - 1u))];
    packet->item = item;
    packet->cameraWord = pv.cameraWord;
    // The two addresses travel as integers; renDecal_PairRecord turns the first one back into a
    // pointer.
    packet->targetState[0] = reinterpret_cast<uintptr_t>(draw);
    packet->targetState[1] = reinterpret_cast<uintptr_t>(draw->perDraw);
    packet->stateKey = state;
    packet->viewParam = -1;
    packet->rangeLow = depth.minimum;
    packet->rangeHigh = depth.maximum;
    packet->shader = pair.shader;
    packet->secondaryShader = pair.secondary;
    packet->mask = pv.mask;
    packet->passKind = pv.passKind;

    *entry = tb::DrawList::Entry{
        renDecal_SortKey(pv.frameViewIndex, record, recordIndex), tb::DrawList::kDrawPacket,
        const_cast<renFrameView*>(static_cast<const renFrameView*>(pv.frameView)), 0, packet};
    return true;
}

// Gets the draw record back from a packet that BuildDrawItem filled, and null for others. The list
// flag 0x2000 is tested, and the item's shader pointer must lead to the slot inside that same
// record.
const renDecalDrawRecord* renDecal_PairRecord(const renDrawPacket& packet) {
    const renDrawItem* item = packet.item;
    const auto* draw =
        reinterpret_cast<const renDecalDrawRecord*>(static_cast<uintptr_t>(packet.targetState[0]));
    if (item == nullptr || draw == nullptr || (item->listFlags & 0x2000u) == 0 ||
        item->partShaders != &draw->slot)
        return nullptr;
    return draw;
}

// The draw job

int32_t renDecal_GatherBucketViews(renDecalBucketView* out, int32_t capacity) {
    int32_t n = 0;
    const int32_t buckets = renDrawBucketCount();
    // Null buckets are skipped without leaving a gap, so an index into the output need not equal
    // the bucket's number.
    for (int32_t i = 0; i < buckets && n < capacity; ++i) {
        const renDrawBucket* bucket = renGetDrawBucket(i);
        if (bucket == nullptr) continue;
        const auto* view = static_cast<const renView*>(bucket->view);
        renDecalBucketView& v = out[n++];
        v.bucket = bucket;
        v.bucketMask = static_cast<uint32_t>(bucket->mask);
        // A bucket without a view gets type mask 0, which matches no decal, so its remaining
        // zeroed fields are harmless.
        v.typeMask = view != nullptr ? view->mask : 0;
        v.planeCount = view != nullptr ? std::min(view->clipPlaneCount, kRenMaxClipPlanes) : 0;
        v.planes = view != nullptr ? reinterpret_cast<const float(*)[4]>(view->clipPlanes) : nullptr;
        for (int k = 0; k < 3; ++k) v.camera[k] = view != nullptr ? Mat44_Get(view->camera, 3, k) : 0.0f;
        // No perspective term: a = 1; else 2 over the horizontal scale.
        const bool perspective = view != nullptr && Mat44_Get(view->projection, 2, 3) != 0.0f;
        const float sx = view != nullptr ? Mat44_Get(view->projection, 0, 0) : 0.0f;
        // A perspective view with a horizontal scale of 2 gives 1, and one with a scale of 0.5
        // gives 4. Testing sx keeps the division from dividing by zero.
        v.a = perspective && sx != 0.0f ? 2.0f / sx : 1.0f;
        v.b = view != nullptr ? std::fabs(view->projectionScale) : 0.0f;
        v.view = view;
        v.hasPacketView = renBucketPacketView(*bucket, &v.packet);
    }
    return n;
}

namespace {

// Whether the box lies inside (or across) every plane: its centre's signed distance is not
// below minus its half extent along the plane's normal.
bool BoxInPlanes(const Mat44& w, const float (*planes)[4], int32_t count) {
    for (int32_t p = 0; p < count; ++p) {
        const float* plane = planes[p];
        float distance = plane[3];
        float extent = 0.0f;
        for (int k = 0; k < 3; ++k) {
            distance += plane[k] * Mat44_Get(w, 3, k);
            extent += 0.5f * std::fabs(plane[0] * Mat44_Get(w, k, 0) + plane[1] * Mat44_Get(w, k, 1) +
                                       plane[2] * Mat44_Get(w, k, 2));
        }
        // For the plane x >= 0 and a unit cube the extent is 0.5: a centre at x = -0.4 is kept,
        // one at -0.6 is rejected. With no planes the box passes.
        if (distance < -extent) return false;
    }
    return true;
}

bool PassesCulling(const renDecalRecord& record, const renDecalBucketView& view, uint32_t visibility) {
    // Views without planes go by the slot's visibility mask: no result yet means draw, otherwise
    // bit 0 decides. Views with planes test the box and do not look at the mask.
    if (view.planeCount <= 0) return visibility == kRenGpuMaskNoResult || (visibility & 1u) != 0;
    return BoxInPlanes(record.world, view.planes, view.planeCount);
}

// The buckets whose masks take a (type, projection) mask pair, one bit per bucket; a job's
// records share few pairs, so each pair's set is worked out once.
struct BucketSets {
    // Has to stay a power of two, because replacement wraps by masking with kEntries - 1.
    static constexpr int32_t kEntries = 8;
    uint32_t type[kEntries];
    uint32_t projection[kEntries];
    uint64_t set[kEntries];
    int32_t count = 0;
    int32_t next = 0;

    // Returns the buckets that accept both masks, from the cache when the pair is known. The view
    // count must not exceed 64, the width of the result.
    uint64_t Of(uint32_t t, uint32_t p, const renDecalBucketView* views, int32_t viewCount) {
        for (int32_t i = 0; i < count; ++i)
            if (type[i] == t && projection[i] == p) return set[i];
        uint64_t bits = 0;
        for (int32_t b = 0; b < viewCount; ++b)
            if ((views[b].typeMask & t) != 0 && (views[b].bucketMask & p) != 0) bits |= uint64_t{1} << b;
        // Fills the free entries first, then overwrites in turn: the ninth distinct pair replaces
        // entry 0.
        const int32_t at = count < kEntries ? count++ : (next++ & (kEntries - 1));
        type[at] = t;
        projection[at] = p;
        set[at] = bits;
        return bits;
    }
};

// A drawn pair's item from the pool, its packet and record from frame memory, its entry.
void AppendPair(const renDecalRecord& record, uint32_t index, const renDecalBucketView& view,
                const renDecalCommand* constants, renDecalJobStats* stats) {
    // Checked before an item is taken: a pass the variant has no shaders for draws nothing.
    const auto* set = static_cast<const renShaderSet*>(record.variant);
    const int32_t slot = view.bucket->shaderSlot;
    if (set == nullptr || slot < 0 || slot > 31 || (set->passMask & (1u << slot)) == 0 ||
        renDecalMesh_Indices() == nullptr) {
        ++stats->noShaders;
        return;
    }
    // A failed allocation here or below is counted as refused and costs this pair alone; the job
    // goes on with the next one.
    const uint32_t first = renAllocDrawItems(1);
    if (first == kRenDrawItemNone) {
        ++stats->refused;
        return;
    }
    auto* packet = static_cast<renDrawPacket*>(FrameBlockAllocator::Alloc(sizeof(renDrawPacket), 64));
    auto* draw = static_cast<renDecalDrawRecord*>(FrameBlockAllocator::Alloc(sizeof(renDecalDrawRecord), 64));
    auto* perDraw = static_cast<renDecalPerDraw*>(FrameBlockAllocator::Alloc(sizeof(renDecalPerDraw), 64));
    if (packet == nullptr || draw == nullptr || perDraw == nullptr) {
        ++stats->refused;
        return;
    }
    renDecal_FillPerDraw(record, perDraw);
    // Cleared before the two pointers are set, and both steps come before the build, which reads
    // perDraw and does not clear the record.
    std::memset(static_cast<void*>(draw), 0, sizeof *draw);
    draw->constants = constants;
    draw->perDraw = perDraw;
    renDrawItem* item = renGetDrawItem(first);
    // Built in a local first, so that a list entry is taken only once there is something complete
    // to put in it.
    tb::DrawList::Entry built{};
    if (!renDecal_BuildDrawItem(item, packet, draw, &built, view, record, index)) {
        ++stats->noShaders;
        return;
    }
    tb::DrawList::Entry* entry = renDrawList().AllocEntry();
    if (entry == nullptr) {
        ++stats->refused;
        return;
    }
    *entry = built;
    ++stats->entries;
}

} // namespace

// The test for a single pair: both masks must match before culling is tried. renDecal_DrawRecords
// reaches the same answer through its cached sets.
bool renDecal_DrawnInBucket(const renDecalRecord& record, uint32_t typeMask, uint32_t projectionMask,
                            const renDecalBucketView& view, uint32_t visibility) {
    if ((view.typeMask & typeMask) == 0 || (view.bucketMask & projectionMask) == 0) return false;
    return PassesCulling(record, view, visibility);
}

// Walks a range of the frame's records and, for each bucket that takes a record, writes a command
// and, where the bucket has a packet view, a draw entry. Afterwards it asks for the texture detail
// the record needs. Returns the counts for this range.
renDecalJobStats renDecal_DrawRecords(uint32_t first, uint32_t count, const renDecalBucketView* views,
                                      int32_t viewCount, float screenFactor) {
    renDecalJobStats stats;
    viewCount = std::clamp(viewCount, 0, kRenMaxDrawBuckets);
    BucketSets sets;
    // The range may run past the frame's records; the part beyond the end is dropped.
    const uint32_t end = std::min<uint32_t>(first + count, static_cast<uint32_t>(renDecal_GetRecordCount()));
    for (uint32_t i = first; i < end; ++i) {
        const renDecalRecord& record = *renDecal_GetRecord(static_cast<int32_t>(i));
        uint64_t buckets =
            sets.Of(renDecal_TypeMask(record), renDecal_ProjectionMask(record), views, viewCount);
        if (buckets == 0) continue;
        // Read once per record, after the cheap mask test has ruled out records that no bucket
        // takes.
        const uint32_t visibility = renGpuSlotTable::GetVisibilityMask(record.slot);
        int32_t level = -1;
        // The constants do not depend on the bucket: worked out once, copied into each pair's block.
        const uint8_t* constants = nullptr;
        // Each step drops the lowest set bit: from binary 1010 it visits bucket 1, then bucket 3.
        for (; buckets != 0; buckets &= buckets - 1) {
            const renDecalBucketView& view = views[std::countr_zero(buckets)];
            if (!PassesCulling(record, view, visibility)) continue;
            ++stats.pairs;
            renDecalCommandRef command = renDecal_NewConstantCommand();
            if (command.payload == nullptr) {
                ++stats.refused;
                continue;
            }
            // The first pair that gets memory computes the constants, and later pairs copy from
            // its block, which stays valid for the frame.
            if (constants == nullptr) {
                renDecal_Constants(record, command.payload);
                constants = command.payload;
            } else {
                std::memcpy(command.payload, constants, kRenDecalConstantBytes);
            }
            ++stats.commands;
            if (view.hasPacketView) AppendPair(record, i, view, command.record, &stats);
            float d2 = 0.0f;
            for (int k = 0; k < 3; ++k) {
                const float d = Mat44_Get(record.world, 3, k) - view.camera[k];
                d2 += d * d;
            }
            const float w = Mat44_Get(record.world, 3, 3);
            // The highest level over the buckets wins. It stays -1 when no pair got a command, and
            // then nothing is requested below.
            level = std::max(level, renDecal_TextureLevel(screenFactor, std::sqrt(d2), w, view.a, view.b));
        }
        const auto* material = static_cast<const renMaterial*>(record.material);
        if (level >= 0 && material != nullptr && material->Definition() != nullptr) {
            // The level is capped at 16 before it is narrowed, and all five entries ask for the
            // same one.
            const auto l = static_cast<uint8_t>(std::min<int32_t>(level, kRequestLevelLimit));
            const uint8_t levels[5] = {l, l, l, l, l};
            const_cast<renMaterialClientParm*>(material->Definition())->RequestStreaming(levels, 0);
        }
    }
    // The job's totals are added once at the end, which spares the threads an atomic operation per
    // pair.
    g_pairs.fetch_add(stats.pairs, std::memory_order_relaxed);
    g_entries.fetch_add(stats.entries, std::memory_order_relaxed);
    return stats;
}

// The hook body that worker threads run. Each job gathers its own bucket views on the stack, so
// jobs share no scratch data.
void renDecal_DrawJob(uint32_t first, uint32_t count) {
    // The worker's frame block may be last frame's: pieces of it are already reused.
    FrameBlockAllocator::Sync();
    renDecalBucketView views[kRenMaxDrawBuckets];
    const int32_t n = renDecal_GatherBucketViews(views, kRenMaxDrawBuckets);
    const renView* main = renGetFixedView(0);
    // Without a main view the factor falls back to 1080.
    const float screenFactor = main != nullptr ? main->viewport[3] : 1080.0f;
    renDecal_DrawRecords(first, count, views, n, screenFactor);
}

// The number of records in the frame, registered beside the draw job as the range to divide among
// jobs.
uint32_t renDecal_FrameCount() {
    return static_cast<uint32_t>(renDecal_GetRecordCount());
}

// A running total rather than a per-frame figure; a caller that wants one frame's pairs has to
// subtract two readings.
uint64_t renDecal_DrawnPairs() {
    return g_pairs.load(std::memory_order_relaxed);
}

uint64_t renDecal_DrawEntries() {
    return g_entries.load(std::memory_order_relaxed);
}
