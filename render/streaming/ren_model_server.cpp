/*
 * Turns the records of a loading package into model, static-mesh and pre-stream parameters, makes
 * clients from them and feeds those clients to the frame's draw lists. A context links each
 * parameter it creates into its own list, with the package that was current; ReleaseClientParm
 * then resolves dependencies, and CreateClient builds on the result. The server's Update clears
 * the per-frame state, runs the contexts and then handles the pending level-of-detail work. Its
 * constructor installs the hooks through which game objects, materials and packages reach this
 * code, and its destructor removes them. File-level globals hold the server, the frame's
 * pre-stream points and the geometry block for new records.
 */
#include "render/streaming/ren_model_server.h"

#include "render/ren/scene/ren_model_hooks.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/seams.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/ren/materials/ren_material_swaps.h"
#include "render/ren/scene/ren_psd_pool.h"
#include "render/streaming/prim_resources.h"
#include "render/streaming/ren_model_draw.h"
#include "render/streaming/ren_static_mesh_draw.h"
#include "render/streaming/streamed_lod_manager.h"
#include "resources/dc/dc_client.h"
#include "resources/external_file_loader.h"
#include "resources/seams.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_resource_index.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

// The parms a context made, freed with it; the package that was loading indexed them.
struct renModelServerContext::OwnedParm {
    OwnedParm* next;
    svrClientParm* parm;
    wadContext* package;
    // Taken from the record at creation. FreeParm picks the teardown by it, so it must match the
    // class behind parm.
    uint8_t kind;
};

namespace {

using PreStreamClient = dc::Client<dc::tPreStream>;
using PreStreamParm = dc::ClientBase::ClientParmBase;

constinit renModelServer* g_server = nullptr;
constinit renPreStreamList g_preStream{};
// Borrowed: its address is written into new records, and nothing here frees it.
constinit const void* g_resourceBlock = nullptr;
constinit uint64_t g_resourceBlockBytes = 0;

// Each kind is allocated in its own way, so the kind selects the matching teardown. The casts are
// unchecked: a wrong kind would run another class's teardown, and an unknown kind frees nothing.
void FreeParm(svrClientParm* parm, uint8_t kind) {
    switch (kind) {
    case kRenModelKindData:
    case kRenModelKindRecord:
        renModelRecord_Free(parm);
        break;
    case kRenModelKindModel:
        renModelClientParm_Destroy(static_cast<renModelClientParm*>(parm));
        break;
    case kRenModelKindStaticMesh:
        renStaticMeshClientParm_Destroy(static_cast<renStaticMeshClientParm*>(parm));
        break;
    // Built by placement new in CreateClientParm, so the destructor is called by hand before the
    // memory goes back. This path also serves a parm whose record failed its checks there.
    case kRenModelKindPreStream: {
        auto* data = static_cast<PreStreamParm*>(parm);
        dc::ReleaseClientParm(data);
        data->~PreStreamParm();
        Mem_GlobalFree(data);
        break;
    }
    default:
        break;
    }
}

// Both ids are tested because a kind number means something only within its server; material parms
// have kinds too. The static_casts below rely on this test.
bool IsModel(const goClient* client) {
    return client != nullptr && client->ServerId() == kRenModelServerId &&
           client->Kind() == kRenModelKindModel;
}

// The game objects' calls on their model clients.
// The model instance's effect parameters for the game objects: the current area and the toggle.
renModel* AsModel(const goClient* client) {
    return client != nullptr && client->ServerId() == kRenModelServerId &&
                   client->Kind() == kRenModelKindModel
               ? static_cast<renModel*>(const_cast<goClient*>(client))
               : nullptr;
}
float* ParamTable(goClient* client) {
    return renModel_EffectParams(AsModel(client));
}
// On false the caller's flag is left untouched, so a caller needs its own default for clients
// without effect parameters.
bool GetSwitchFlag(const goClient* client, uint8_t* flag) {
    renModel* model = AsModel(client);
    if (model == nullptr || model->effectParams == nullptr) return false;
    *flag = model->effectParams->data[kRenEffectParamToggle];
    return true;
}
void SetSwitchFlag(goClient* client, uint8_t flag) {
    if (renModel* model = AsModel(client); model != nullptr && model->effectParams != nullptr)
        model->effectParams->data[kRenEffectParamToggle] = flag;
}
void SetObjectFlag(goClient* client, uint8_t value) {
    if (IsModel(client)) static_cast<renModel*>(client)->objectFlag = value;
}
// Adds its bit and leaves the other flags as they are; a second call changes nothing.
void MarkInstance(goClient* client) {
    if (IsModel(client)) static_cast<renModel*>(client)->flags |= kRenModelShadowMode2;
}
void SetObjectByte(goClient* client, uint8_t value) {
    if (IsModel(client)) static_cast<renModel*>(client)->objectByte = value;
}
bool GetAnchor(const goClient* client, int32_t* joint, Float3* offset) {
    if (!IsModel(client)) return false;
    const auto* model = static_cast<const renModel*>(client);
    // A negative joint means the model has no anchor; joint 0 is a valid one. Neither output is
    // written in that case.
    if (model->anchorJoint < 0) return false;
    *joint = model->anchorJoint;
    *offset = Float3{model->anchorOffset[0], model->anchorOffset[1], model->anchorOffset[2]};
    return true;
}

// Walks from First() along the newer links and skips empty chunks, so fn gets a count of at least
// 1. The link is read after fn returns, so fn must not free the chunk it is given.
template <class Fn> void ForEachChunkOf(const ChunkedStack& stack, Fn&& fn) {
    for (auto* chunk = stack.First(); chunk != nullptr; chunk = chunk->newer)
        if (chunk->count > 0) fn(chunk->items, chunk->count);
}

} // namespace

// Refers to the live list, which Update empties and refills, so the points hold only until the
// next Update.
const renPreStreamList& renPreStreamPoints() {
    return g_preStream;
}

void renModelServer_SetResourceBlock(const void* block, uint64_t bytes) {
    g_resourceBlock = block;
    // A null block forces the size to 0, so pointer and size cannot disagree. A block set here
    // takes precedence over the loader's cache record in CreateClientParm.
    g_resourceBlockBytes = block != nullptr ? bytes : 0;
}

// Contexts

renModelServerContext::renModelServerContext(const svrMultiClientParm* parm) : svrContext(parm) {}

renModelServerContext::~renModelServerContext() {
    // The clients went with the shutdown; the parms they used follow the context. Static sets
    // first: their release reads the kind-4 data they were made from.
    for (OwnedParm* owned = ownedParms_; owned != nullptr; owned = owned->next)
        if (owned->kind == kRenModelKindStaticMesh)
            renStaticMeshClientParm_Release(static_cast<renStaticMeshClientParm*>(owned->parm));
    // A package's context goes before the package: its index forgets them first, so the
    // package's own teardown never hands them on.
    ForgetOwnedParms();
    // The next pointer is saved before its node is freed. Since new parms are linked at the head,
    // they are freed in the reverse of their creation order.
    while (ownedParms_ != nullptr) {
        OwnedParm* next = ownedParms_->next;
        FreeParm(ownedParms_->parm, ownedParms_->kind);
        Mem_GlobalFree(ownedParms_);
        ownedParms_ = next;
    }
}

void renModelServerContext::ForgetOwnedParms() {
    uint32_t count = 0;
    for (const OwnedParm* owned = ownedParms_; owned != nullptr; owned = owned->next) ++count;
    // Nothing to forget, and no zero-sized allocation is asked for.
    if (count == 0) return;
    // The parms grouped by package: each package is asked for once and its index walked once.
    auto** byPackage = static_cast<OwnedParm**>(
        Mem_GlobalAlloc(uint64_t(count) * (sizeof(OwnedParm*) + sizeof(const svrClientParm*)), 16));
    // Gives the same result as the grouped path, at the cost of one call for each parm.
    if (byPackage == nullptr) {
        // Without room to group them, one at a time.
        for (OwnedParm* owned = ownedParms_; owned != nullptr; owned = owned->next) {
            // wadForgetResources takes an array of const parm pointers; this local stands in as an
            // array of one.
            const svrClientParm* parm = owned->parm;
            wadForgetResources(owned->package, &parm, 1);
        }
        return;
    }
    // One allocation holds both arrays, the sorted nodes first and the parm pointers behind them.
    // With 3 parms and 8-byte pointers that is 48 bytes, and parms starts at byte 24.
    auto** parms = static_cast<const svrClientParm**>(static_cast<void*>(byPackage + count));
    uint32_t n = 0;
    for (OwnedParm* owned = ownedParms_; owned != nullptr; owned = owned->next) byPackage[n++] = owned;
    // std::less orders unrelated pointers consistently, which a plain < does not promise. Only
    // grouping matters, so the order within a package is left open.
    std::sort(byPackage, byPackage + count, [](const OwnedParm* a, const OwnedParm* b) {
        return std::less<const wadContext*>()(a->package, b->package);
    });
    // Filled after the sort, so that parms[i] and byPackage[i] describe the same entry and one
    // package's parms lie side by side.
    for (uint32_t i = 0; i < count; ++i) parms[i] = byPackage[i]->parm;
    // Each turn handles one run of equal packages. For packages A, A, B the first call gets parms
    // 0 and 1, the second gets parm 2.
    for (uint32_t first = 0; first < count;) {
        uint32_t last = first + 1;
        while (last < count && byPackage[last]->package == byPackage[first]->package) ++last;
        wadForgetResources(byPackage[first]->package, parms + first, last - first);
        first = last;
    }
    Mem_GlobalFree(byPackage);
}

// The parms stay linked and allocated, so the destructor will visit them again later.
void renModelServerContext::ReleaseGpuBuffers() {
    for (OwnedParm* owned = ownedParms_; owned != nullptr; owned = owned->next)
        if (owned->kind == kRenModelKindModel) {
            auto* parm = static_cast<renModelClientParm*>(owned->parm);
            parm->ReleaseGpuBuffers(parm->streamingList);
        } else if (owned->kind == kRenModelKindStaticMesh) {
            // A set whose kind-4 data was not found has no geometry and is passed over.
            if (renStaticGeometry* g = static_cast<renStaticMeshClientParm*>(owned->parm)->geometry)
                g->Release(nullptr);
        }
}

void renModelServer_ReleaseGpuBuffers() {
    renModelServer* server = renModelServer_Get();
    if (server == nullptr) return;
    // Inactive contexts are included because their parms can hold GPU buffers as well.
    for (const svrContextArray* list : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t c = 0; c < list->count; ++c)
            static_cast<renModelServerContext*>(list->entries[c])->ReleaseGpuBuffers();
}

void renModelServer_PrepareWadData(svrClientParm* parm) {
    // The package hook may bring a parm of another server or kind, so all of this is settled
    // before the downcast.
    if (parm == nullptr || parm->IsContext() || parm->ServerId() != kRenModelServerId ||
        parm->Kind() != kRenModelKindStaticMesh)
        return;
    renStaticMeshClientParm_BuildDrawInfo(static_cast<renStaticMeshClientParm*>(parm));
}

void renModelServer_ReleaseForWad(svrClientParm* parm, wadContext*) {
    if (parm == nullptr || parm->IsContext() || parm->ServerId() != kRenModelServerId) return;
    // The buffers made from the package's geometry go with it; a model not yet resolved holds
    // none, and the cleared flag makes a second release do nothing. A static set stays whole:
    // a package unloaded in place is re-initialised without resolving its sets again, so they
    // keep their groups and buffers until their context goes.
    if (parm->Kind() != kRenModelKindModel) return;
    auto* model = static_cast<renModelClientParm*>(parm);
    // The release is given the package's table, so the pointer can be cleared only after this
    // call.
    model->ReleaseIfResolved(model->streamingList);
    // The package's table goes with the package: no later release may look in it.
    model->streamingList = nullptr;
}

void renModelServerContext::AddPreStreamPoint(svrClientList* client) {
    auto* point = static_cast<PreStreamClient*>(client);
    // Disabled and hidden points leave before the capacity test, so they neither take a slot nor
    // count as refused.
    if (point->data == nullptr || point->data->Enabled == 0) return;
    // A point without an owner counts as visible.
    if (point->owner != nullptr && !goGameObject_IsAttachChainVisible(point->owner)) return;
    // Eight points a frame; the rest are counted, never written.
    if (g_preStream.count >= kRenPreStreamCapacity) {
        ++g_preStream.refused;
        return;
    }
    Mat44 world;
    point->transform.GetWorldMatrix(&world);
    // Row 3 of the world matrix holds the translation. The capacity test above keeps the index in
    // 0 to 7 before count moves on.
    Vec4_Store(Vec4_Set(Vec4_GetX(world.r[3]), Vec4_GetY(world.r[3]), Vec4_GetZ(world.r[3]), 1.0f),
               g_preStream.points[g_preStream.count++]);
}

namespace {
// Passes the clients on as T pointers in batches from a stack array, so no allocation is needed:
// 150 items go out as 64, 64 and 22. The array is reused for each batch, so Append must be done
// with it when it returns. T must be the class the receiving list's readers expect.
template <class T> void AppendAs(renFrameClientList* list, void** items, uint32_t count) {
    constexpr uint32_t kBatch = 64;
    void* cast[kBatch];
    for (uint32_t first = 0; first < count; first += kBatch) {
        const uint32_t n = std::min(kBatch, count - first);
        for (uint32_t i = 0; i < n; ++i)
            cast[i] = static_cast<T*>(static_cast<svrClientList*>(items[first + i]));
        list->Append(cast, n);
    }
}
} // namespace

void renModelServerContext::UpdateClients(void*) {
    ForEachChunkOf(active.stacks[kRenModelKindPreStream], [&](void** items, uint32_t count) {
        for (uint32_t i = 0; i < count; ++i) AddPreStreamPoint(static_cast<svrClientList*>(items[i]));
    });
    // Runs in each context's update, whereas the pending resources and the manager's own frame are
    // handled once, in renModelServer::Update.
    renPrimResources::DrainWantedQueue(renStreamedLodManager_Existing());
    // The lists hold the clients as the job bodies read them: their client base lies past the
    // vtable, so each entry is cast to its own class, never copied as it is.
    ForEachChunkOf(active.stacks[kRenModelKindStaticMesh], [](void** items, uint32_t count) {
        // Before the draw jobs read them: the look-up walks trees only this thread may touch.
        for (uint32_t i = 0; i < count; ++i) {
            auto* mesh = static_cast<renStaticMesh*>(static_cast<svrClientList*>(items[i]));
            // The mesh sees its parameter as const, but this look-up needs to change it. Meshes
            // that share a parameter repeat the call for it.
            renStaticMeshClientParm_ResolveLeavesIndices(const_cast<renStaticMeshClientParm*>(mesh->Parm()));
        }
        AppendAs<renStaticMesh>(&renFrameStaticMeshList(), items, count);
    });
    ForEachChunkOf(active.stacks[kRenModelKindModel], [](void** items, uint32_t count) {
        AppendAs<renModel>(&renFrameModelList(), items, count);
    });
}

svrClientParm* renModelServerContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    const auto* header = static_cast<const WadChunkHeader*>(chunkHeader);
    // The length must cover at least the type record, since Kind() is read from it below.
    if (header == nullptr || record == nullptr || header->length < sizeof(svrClientType)) return nullptr;
    const auto* bytes = reinterpret_cast<const uint8_t*>(record);
    const uint32_t length = header->length;
    svrClientParm* parm = nullptr;
    // The geometry block: the one named, else the load's latest resource record.
    const void* block = g_resourceBlock;
    // With no named block and no cache payload, both address and size stay 0, and that is what the
    // records receive.
    uint64_t blockBytes = g_resourceBlockBytes;
    if (block == nullptr)
        if (const WadCacheRecord* cache = ExternalFileLoader_GetCacheRecord();
            cache != nullptr && cache->payload != nullptr) {
            block = cache->payload;
            blockBytes = cache->header.length;
        }
    switch (record->Kind()) {
    case kRenModelKindData:
    case kRenModelKindRecord: {
        // The patches below go into this copy; the record in the loaded chunk is not changed.
        parm = renModelRecord_Copy(record, length);
        if (parm == nullptr) break;
        // The geometry is the package's current block, never an address from the file.
        if (record->Kind() == kRenModelKindData && length >= kModelDataGeometry + 8) {
            // The length test ensures that the 8 address bytes at this offset lie inside the copy.
            // memcpy makes no demand on the offset's alignment.
            const auto address = reinterpret_cast<uint64_t>(block);
            std::memcpy(reinterpret_cast<uint8_t*>(parm) + kModelDataGeometry, &address, 8);
            renModelRecord_SetBlockBytes(parm, blockBytes);
        }
        // Static mesh data names the geometry block at 136, the same way.
        if (record->Kind() == kRenModelKindRecord && length >= kRenStaticMeshHeaderBytes) {
            const auto address = reinterpret_cast<uint64_t>(block);
            // The pointer fills the header's last 8 bytes: at offset 136 it covers bytes 136 to
            // 143, so a record of at least 144 bytes has room for it.
            std::memcpy(reinterpret_cast<uint8_t*>(parm) + kRenStaticMeshHeaderBytes - 8, &address, 8);
            renModelRecord_SetBlockBytes(parm, blockBytes);
        }
        if (record->Kind() == kRenModelKindData && length >= kModelDataContext + 16)
            std::memcpy(reinterpret_cast<uint8_t*>(parm) + kModelDataContext, header->guid, 16);
        break;
    }
    case kRenModelKindModel:
        parm = renModelClientParm_Create(bytes, length, header);
        break;
    case kRenModelKindStaticMesh:
        parm = renStaticMeshClientParm_Create(record, length);
        break;
    case kRenModelKindPreStream: {
        void* memory = Mem_GlobalAlloc(sizeof(PreStreamParm), 16);
        if (memory == nullptr) break;
        auto* data = new (memory) PreStreamParm;
        // Initialising is not enough: the data must also be of the pre-stream type, be present and
        // be large enough, because AddPreStreamPoint later reads its fields without checking the
        // type.
        if (!dc::InitClientParm(data, header, record) ||
            data->typeIndex != static_cast<uint32_t>(dc::TypeNumberOf<dc::tPreStream>::value) ||
            data->defaultData == nullptr || data->dataSize < sizeof(dc::tPreStream)) {
            tb::DebugPrintf("renModelServerContext: a pre-stream record does not hold its data\n");
            // The parm is not linked into the owned list yet, so the destructor would not find it;
            // it has to be freed here.
            FreeParm(data, kRenModelKindPreStream);
            return nullptr;
        }
        parm = data;
        break;
    }
    default:
        return nullptr;
    }
    // Also catches the cases above that left the switch after a failed allocation or creation.
    if (parm == nullptr) return nullptr;
    auto* owned = static_cast<OwnedParm*>(Mem_GlobalAlloc(sizeof(OwnedParm), 16));
    if (owned == nullptr) {
        // Without a list node nothing would own the parm, so it is freed at once and the caller
        // gets null.
        FreeParm(parm, record->Kind());
        tb::DebugPrintf("renModelServerContext: no room to keep a parm of kind %u\n", record->Kind());
        return nullptr;
    }
    *owned = OwnedParm{ownedParms_, parm, wadCurrentContext(), record->Kind()};
    ownedParms_ = owned;
    return parm;
}

// Despite the name, the parm is kept: this is where a finished parm is connected to its
// dependencies. Kinds 1, 4 and 7 need nothing here.
void renModelServerContext::ReleaseClientParm(const void*, svrClientParm* parm) {
    if (parm == nullptr || parm->IsContext() || parm->ServerId() != kRenModelServerId) return;
    if (parm->Kind() == kRenModelKindModel) {
        auto* model = static_cast<renModelClientParm*>(parm);
        // Its streamed primitives are registered in the package's binding table.
        const auto* package = static_cast<const wadContext*>(ownerPackage);
        model->streamingList =
            package != nullptr ? static_cast<LodBindingTable*>(package->lodBindings) : nullptr;
        // Must follow the assignment of streamingList, which names the table the streamed
        // primitives are registered in.
        model->ResolveDependencies();
    }
    if (parm->Kind() == kRenModelKindStaticMesh)
        ResolveStaticSet(static_cast<renStaticMeshClientParm*>(parm));
}

// Two passes over the children: the first counts materials so the array can be sized exactly, the
// second fills it and finds the kind-4 data. Children M0, D, M1 give materials {M0, M1} and data
// D.
void renModelServerContext::ResolveStaticSet(renStaticMeshClientParm* set) {
    svrClientParm* data = nullptr;
    if (set->children != nullptr) {
        uint32_t materials = 0;
        // The list is circular and set->children is its head node, which carries no entry; the
        // walk ends when it comes back there.
        for (PooledListNode* node = set->children->next; node != set->children; node = node->next) {
            const auto* link = static_cast<const svrClientParm*>(node->value);
            // The condition adds 1 for a material definition and 0 for anything else.
            materials += link != nullptr && !link->IsContext() && link->ServerId() == kMaterialServerId &&
                         link->Kind() == 0;
        }
        // The material definitions in the order the set names them: its parts' material slots.
        if (materials > 0 && set->materials == nullptr) {
            set->materials = static_cast<const renMaterialClientParm**>(
                Mem_GlobalAlloc(sizeof(renMaterialClientParm*) * materials, alignof(renMaterialClientParm*)));
            // The count grows as slots are filled, so it never covers an unwritten one. If the
            // allocation failed, the second pass still looks for the data.
            set->materialCount = 0;
        }
        for (PooledListNode* node = set->children->next; node != set->children; node = node->next) {
            auto* link = static_cast<svrClientParm*>(node->value);
            if (link == nullptr || link->IsContext()) continue;
            // If several kind-4 records are listed, the last one is used.
            if (link->ServerId() == kRenModelServerId && link->Kind() == kRenModelKindRecord) data = link;
            if (link->ServerId() == kMaterialServerId && link->Kind() == 0 && set->materials != nullptr &&
                set->materialCount < materials)
                set->materials[set->materialCount++] = static_cast<const renMaterialClientParm*>(link);
        }
        // Everything needed has been taken out by now; the materials and data pointers refer to
        // the parms, not to the list nodes.
        PooledList::Destroy(&set->children);
    }
    // A set without kind-4 data keeps its materials but is not resolved.
    if (data == nullptr) return;
    renStaticMeshClientParm_Resolve(set, data, static_cast<wadContext*>(ownerPackage));
}

svrClientList* renModelServerContext::CreateClient(const svrClientParm* clientParm, void* owner) {
    if (clientParm == nullptr || clientParm->ServerId() != kRenModelServerId) return nullptr;
    // The cast is unchecked, so owner must be a game object or null.
    auto* object = static_cast<goGameObject*>(owner);
    switch (clientParm->Kind()) {
    case kRenModelKindModel:
        return renModel_Create(static_cast<const renModelClientParm*>(clientParm), object);
    case kRenModelKindStaticMesh: {
        void* memory = Mem_GlobalAlloc(sizeof(renStaticMesh), alignof(renStaticMesh));
        if (memory == nullptr) return nullptr;
        return new (memory) renStaticMesh(static_cast<const renStaticMeshClientParm*>(clientParm), object);
    }
    case kRenModelKindPreStream: {
        void* memory = Mem_GlobalAlloc(sizeof(PreStreamClient), alignof(PreStreamClient));
        if (memory == nullptr) return nullptr;
        return new (memory) PreStreamClient(static_cast<const PreStreamParm*>(clientParm), object);
    }
    // Kinds 1 and 4 are data that other parms draw on; they have no clients of their own.
    default:
        return nullptr;
    }
}

// Mirrors CreateClient kind by kind. The client base does not lie at the start of the object, so
// the memory must be freed through the concrete class's pointer, not through client.
void renModelServerContext::DestroyClient(svrClientList* client) {
    switch (client->Kind()) {
    case kRenModelKindModel:
        renModel_Destroy(static_cast<renModel*>(client));
        break;
    case kRenModelKindStaticMesh: {
        auto* mesh = static_cast<renStaticMesh*>(client);
        mesh->~renStaticMesh();
        Mem_GlobalFree(mesh);
        break;
    }
    case kRenModelKindPreStream: {
        auto* point = static_cast<PreStreamClient*>(client);
        point->~PreStreamClient();
        Mem_GlobalFree(point);
        break;
    }
    default:
        break;
    }
}

// Walks the package's own index rather than this context's list, so it depends on the package and
// not on which context made the parms.
void renModelServerContext::RefreshPackageParms(wadContext* package) {
    if (package == nullptr || package->WadParm() == nullptr) return;
    wadResourceIter models(&package->WadParm()->index, kRenModelServerId, kRenModelKindModel);
    while (svrClientParm* parm = models.Next()) {
        if (parm->IsContext() || parm->ServerId() != kRenModelServerId || parm->Kind() != kRenModelKindModel)
            continue;
        auto* model = static_cast<renModelClientParm*>(parm);
        if (model->refresh == 0) continue;
        model->RefreshDrawData();
        // Cleared after the refresh, so another call skips this model until the flag is set again.
        model->refresh = 0;
    }
}

// Server

renModelServer::renModelServer() : svrMultiContext(kRenModelServerId) {
    {
        ScopedSpinLock guard(&lock_, LockRank::kRenModelServer);
        flagByte_ = 0;
    }
    // Set before the hooks are installed, so code reached through them already finds the server.
    g_server = this;
    renPsdInstancePool::Reset();
    // Static storage keeps the table valid after the constructor returns. Entries match the
    // struct's fields by position, and SetObjectFlag and SetObjectByte share a signature, so
    // swapping them would compile unnoticed.
    static constexpr goModelClientOps kOps{&SetObjectFlag, &SetObjectByte, &GetAnchor,
                                           &renStaticMesh_ShowContext, &MarkInstance};
    goSeams_InstallModelClients(&kOps);
    renStaticMesh_InstallFrameBodies(true);
    renModel_InstallFrameBodies(true);
    MaterialSwap_SetModelApplier(&renModel_ApplyMaterialSwapKeysToModels, &renModel_ApplySwapToPathParts);
    static constexpr WadModelHooks kWadHooks{&renModelServer_PrepareWadData, &renModelServer_ReleaseForWad};
    Wad_SetModelHooks(&kWadHooks);
    goSupportSeams_InstallModelParams(&ParamTable, &GetSwitchFlag, &SetSwitchFlag);
    renMaterialServer_SetPackageReleaseHook(&renStaticMesh_ReleasePackageMaterials);
}

renModelServer::~renModelServer() {
    // The hooks belong to the server in g_server; any other instance must leave them in place.
    if (g_server != this) return;
    goSeams_InstallModelClients(nullptr);
    renStaticMesh_InstallFrameBodies(false);
    renModel_InstallFrameBodies(false);
    MaterialSwap_SetModelApplier(nullptr, nullptr);
    Wad_SetModelHooks(nullptr);
    goSupportSeams_InstallModelParams(nullptr, nullptr, nullptr);
    renMaterialServer_SetPackageReleaseHook(nullptr);
    // The base class's destructor runs after this body, when the hooks are gone and
    // renModelServer_Get() returns null.
    g_server = nullptr;
}

uint8_t renModelServer::FlagByte() {
    ScopedSpinLock guard(&lock_, LockRank::kRenModelServer);
    return flagByte_;
}

void renModelServer::SetFlagByte(uint8_t value) {
    ScopedSpinLock guard(&lock_, LockRank::kRenModelServer);
    flagByte_ = value;
}

void renModelServer::Update(void* updateArg) {
    // Reset before the contexts run, because they all append to this one list; the limit of eight
    // is shared between them.
    g_preStream.count = 0;
    g_preStream.refused = 0;
    // The frame's draw jobs start after this update and fill both lists again.
    renShadowFocus_Reset();
    renEffectParamSlots_Reset();
    // The contexts' updates fill the point list and the frame's draw lists, so the resets above
    // have to come first.
    svrMultiContext::Update(updateArg);
    renStreamedLodManager* manager = renStreamedLodManager_Existing();
    // Called even without a manager, in which case it receives null; with one, the drain comes
    // before the manager's own frame.
    renDrainPendingLodResources(manager);
    if (manager != nullptr) manager->Update();
}

svrContextBase* renModelServer::NewContext(const svrMultiClientParm* parm, void*) {
    void* memory = Mem_GlobalAlloc(sizeof(renModelServerContext), alignof(renModelServerContext));
    if (memory == nullptr) return nullptr;
    return new (memory) renModelServerContext(parm);
}

// The counterpart of NewContext: that memory came from Mem_GlobalAlloc with placement new, so
// destructor and free are separate steps here.
void renModelServer::DeleteContext(svrContextBase* context) {
    auto* model = static_cast<renModelServerContext*>(context);
    model->~renModelServerContext();
    Mem_GlobalFree(model);
}

renModelServer* renModelServer_Get() {
    return g_server;
}

renModelServer* renModelServer_Create() {
    // The first test catches a server that is constructed but not yet in the server table, the
    // second whatever already holds the id there.
    if (g_server != nullptr || svrGetServer(kRenModelServerId) != nullptr) return nullptr;
    return new renModelServer;
}

void renModelServer_Destroy(renModelServer* server) {
    // Deleting null does nothing, so the null result of a refused create can be passed straight
    // in.
    delete server;
}
