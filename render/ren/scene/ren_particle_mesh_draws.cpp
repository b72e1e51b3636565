/*
 * Turns the parts of a particle system's mini models into indirect draws, one render item per part
 * and matching view. A registered callback enumerates the parts of each model; every part takes
 * the next mesh record and instance range, and each view that passes the mask then gets an item in
 * ring 0. The draw record goes into the frame's CPU array, while the item refers to the same byte
 * offset in the frame slot's GPU argument buffer. The callback therefore has to be registered, and
 * the frame's mesh array allocated, before any draw is written.
 */
#include "render/ren/scene/ren_particle_mesh_draws.h"

#include "core/system/debug_output.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_frame.h"
#include "render/ren/scene/ren_particle_server.h"
#include "render/ren/views/ren_passes.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <new>

namespace particle {

namespace {

std::atomic<MiniModelPartsFn> g_parts{nullptr};

// What a mesh draw's item points at lives beside it in ring 0 for the frame.
struct alignas(64) MeshDrawMemory {
    renDrawItem item;
    renPartRecord part;
    renDrawMaterial material;
};

// The exchange returns the old value, so only one caller logs even when several threads fail
// together.
void LogOnce(std::atomic<bool>& logged, const char* what) {
    if (!logged.exchange(true)) tb::DebugPrintf("particle: %s\n", what);
}

} // namespace

// The release store pairs with the acquire load in WriteMiniModelDraws; storing null makes that
// function return 0.
void SetMiniModelParts(MiniModelPartsFn parts) {
    g_parts.store(parts, std::memory_order_release);
}

// Returns null when the mesh index is out of range or ring 0 is full. A non-null item may still
// have no draw packet, as the later early returns show.
renDrawItem* MakeMeshDraw(FrameData* frame, const ViewEntry& view, const MiniModelPart& part, uint32_t mesh,
                          uint32_t instanceBase, uint32_t blocks, const MeshDrawParams& p) {
    if (frame == nullptr || mesh >= frame->meshDraws.count || frame->meshDraws.data == nullptr)
        return nullptr;
    // Indexed indirect argument order: index count, instance count, start index, base vertex,
    // start instance. A null slot gives zero indices, so the draw is empty. Further views of the
    // same mesh rewrite identical bytes.
    const uint32_t record[5] = {part.slot != nullptr ? part.slot->indexCount : 0, 0,
                                part.slot != nullptr ? part.slot->startIndex : 0, 0, instanceBase};
    std::memcpy(static_cast<uint8_t*>(frame->meshDraws.data) + size_t{mesh} * kGroupRecordBytes, record,
                sizeof record);
    Memory* memory = GetMemory();
    void* bytes = memory->built ? memory->rings[0].Alloc(sizeof(MeshDrawMemory), 64) : nullptr;
    if (bytes == nullptr) {
        static std::atomic<bool> logged{false};
        LogOnce(logged, "ring 0 has no room for a mesh draw: the mini model is not drawn this frame");
        return nullptr;
    }
    // Value-initialised because the ring returns raw memory and not every item field is set below.
    auto* m = new (bytes) MeshDrawMemory{};
    m->part = part.part;
    m->material = part.material;
    renDrawItem* item = &m->item;
    item->world = item->prevWorld = Mat44_Identity();
    item->part = &m->part;
    item->material = &m->material;
    item->materialData = part.materialData;
    item->partShaders = part.slot;
    item->drawRecord = part.drawRecord;
    item->opacity = item->paramA = renFloatToHalf(1.0f);
    item->bindingId = -1;
    for (int k = 0; k < 3; ++k) item->boundingSphere[k] = p.centre[k];
    item->boundingSphere[3] = p.radius;
    item->callerValue = p.item;
    item->listFlags = (part.material.flags & 4u) != 0 ? kMeshDrawListFlagsWorld : kMeshDrawListFlagsOther;
    // The GPU writes the instance count into the record; the instances start at the part's base.
    const FrameBuffers& f = GetGpuResources()->frames[frame->slot % kFrameSlots];
    item->indirectArgs0 = &f.drawArgsB;
    // Same offset as the CPU copy above: mesh 3 is at byte 60.
    item->indirectOffset = mesh * kGroupRecordBytes;
    renRenderStateBlock* constants = renDrawItem::BuildRenderState(item, &f.miniModels, nullptr);
    if (constants == nullptr) return item;
    // The integer's bits are stored, not its numeric value, so large bases stay exact; the reader
    // must reinterpret them.
    constants->instanceValue = std::bit_cast<float>(instanceBase);
    const auto* frameView = static_cast<const renFrameView*>(view.frameView);
    if (!GetGpuResources()->built || frameView == nullptr || frameView->bucket == nullptr) return item;
    renPacketView packetView;
    if (!renBucketPacketView(*frameView->bucket, &packetView)) return item;
    renDrawItem::BuildDrawPacket(item, constants, packetView, uint32_t(frameView->bucket->shaderSlot),
                                 nullptr, &f.miniModels, blocks * kBlockParticles);
    return item;
}

// Returns the number of items made over all parts and views, including those left without a
// packet.
uint32_t WriteMiniModelDraws(const SystemClientParm* parm, FrameData* frame, const MeshDrawParams& p) {
    const MiniModelPartsFn parts = g_parts.load(std::memory_order_acquire);
    if (parm == nullptr || frame == nullptr || parts == nullptr) return 0;
    // Lives on this stack and is read after the loop, so the callback must run before parts
    // returns. The part index continues across models: after a model with two parts, the next one
    // starts at part 2.
    struct Walk {
        const SystemClientParm* parm;
        FrameData* frame;
        const MeshDrawParams* p;
        uint32_t part = 0, draws = 0;
    } walk{parm, frame, &p};
    for (uint32_t m = 0; m < parm->miniModelCount; ++m)
        parts(
            parm->miniModels[m],
            [](void* user, const MiniModelPart& part) {
                auto* w = static_cast<Walk*>(user);
                // Only the meshes the system reserved records and instances for.
                if (w->part >= w->parm->miniModelMeshes) return;
                const uint32_t mesh = w->p->meshBase + w->part;
                // Parts are spaced by the system's whole particle capacity: with 3 blocks, part 2
                // starts 6 * kBlockParticles after the system's base.
                const uint32_t instanceBase = w->p->instanceBase + w->part * w->p->blocks * kBlockParticles;
                // Advanced before the flag test, so a skipped part still uses up its record and
                // instance range and later parts keep their places.
                ++w->part;
                if ((part.part.flags & 0x8) != 0 && (part.part.flags & 0x10) == 0) return;
                // Material flag 4 selects view list 0, or 1 when bit 0 of flags2 is set; other
                // materials use list 3.
                const int32_t pass =
                    (part.material.flags & 4u) != 0 ? ((w->parm->flags2 & 1) != 0 ? 1 : 0) : 3;
                for (uint32_t v = 0; v < w->frame->viewCount[pass] && v < kViewsPerList; ++v) {
                    const ViewEntry& view = w->frame->views[pass][v];
                    if ((view.mask & w->p->viewMask) == 0) continue;
                    if (MakeMeshDraw(w->frame, view, part, mesh, instanceBase, w->p->blocks, *w->p) !=
                        nullptr)
                        ++w->draws;
                }
            },
            &walk);
    return walk.draws;
}

} // namespace particle
