/*
 * Turns the checked tables of a static mesh set into GPU geometry and, once a frame, into
 * instanced draw packets. Geometry is created first, then the draw slots that point into it; the
 * frame's draw reads both and passes over a set that lacks them. Drawing one set gathers the
 * visible parts, culls them per view through callbacks, hands candidates to the GPU culling pass,
 * makes one draw item per part and builds packets per view. Jobs may share sets: an atomic frame
 * stamp lets one job draw each, with scratch taken from frame memory.
 */
#include "render/streaming/ren_static_mesh_draw.h"

#include "core/math/mat44.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/threads/job_group.h"
#include "render/ren/culling/ren_culling.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/draw/ren_buckets.h"
#include "render/ren/draw/ren_draw_submit.h"
#include "render/ren/draw/ren_static_draws.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/scene/ren_model_hooks.h"
#include "render/ren/views/ren_passes.h"
#include "render/ren/views/ren_view.h"
#include "render/streaming/ren_model.h"
#include "render/streaming/streamed_lod_manager.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Running totals, added to with relaxed order because no other data depends on them. Nothing here
// resets them, so a rate per frame is the difference between two readings.
std::atomic<uint64_t> g_staticSets{0}, g_staticItems{0}, g_staticPackets{0}, g_staticInstances{0},
    g_staticRefused{0}, g_staticCandidates{0};

// The bytes a primitive record needs: the record and its attribute and stream tables.
uint64_t RecordNeeds(const renPrimitive& p) {
    // The furthest of three ends, not their sum, since the tables lie at offsets inside the
    // record. With 5 attributes at offset 200 and 3 streams at 240 the ends are 240 and 252, so
    // 252 bytes are needed unless the structure itself is longer. The offsets are widened to 64
    // bits so that a large one cannot wrap and pass the size check.
    return std::max<uint64_t>({sizeof(renPrimitive), uint64_t{p.attributeTableOffset} + 8u * p.attributeCount,
                               uint64_t{p.streamTableOffset} + 4u * p.streamCount});
}

} // namespace

// Geometry

renStaticGeometry::renStaticGeometry(int32_t primitives, uint32_t rows)
    : renPrimResources(primitives, 0, rows) {
    // A negative count is treated as zero and leaves the record table unallocated.
    const uint32_t n = primitives > 0 ? static_cast<uint32_t>(primitives) : 0;
    if (n == 0) return;
    // A failed allocation leaves the pointer null; a constructor has no result to return, so
    // renStaticMeshClientParm_CreateGeometry tests for it.
    records = static_cast<renPrimitive**>(Mem_GlobalAlloc(sizeof(renPrimitive*) * n, alignof(renPrimitive*)));
    // Null marks a primitive that draws nothing. The entries must start that way because creation
    // skips bad records and the destructor goes through the whole table.
    if (records != nullptr) std::memset(static_cast<void*>(records), 0, sizeof(renPrimitive*) * n);
}

// Frees the CPU copies of the records and their table. The GPU buffers and the streaming
// registrations are let go in Release, which still needs these records to find them.
renStaticGeometry::~renStaticGeometry() {
    if (records != nullptr)
        for (int32_t p = 0; p < primitiveCount; ++p) Mem_GlobalFree(records[p]);
    Mem_GlobalFree(records);
}

// Works from the streaming list stored at creation and ignores its argument. It may be called
// again: the fields it tests are put back to their empty state on the way out.
void renStaticGeometry::Release(LodBindingTable*) {
    if (records == nullptr || gpuSets == nullptr) return;
    for (int32_t p = 0; p < primitiveCount; ++p) {
        if (records[p] == nullptr) continue;
        // The flag decides who gives the buffers up: a streamed primitive is taken out of the
        // package's list, any other has its buffers released directly.
        if ((records[p]->flags & kPrimStreamed) != 0)
            RemovePrimitive(streamingList, records[p]);
        else
            ReleaseGpuBuffers(records[p]);
        gpuSets[p].streams = nullptr;
    }
    // The package's table goes after its sets: a second release must not look in it.
    streamingList = nullptr;
    // With a count of zero DrawSet leaves out the residency callbacks, which would otherwise look
    // up the streaming keys.
    streamedCount = 0;
    // The empty-data marker means no row buffer was described, so there is nothing to release.
    if (rowValues.source != kRenEmptyData && rowValues.size > 0) DxBuffer::Release(&rowValues);
    // A second release finds the empty descriptor again.
    std::memset(static_cast<void*>(&rowValues), 0, sizeof rowValues);
    // Clearing the descriptor also cleared its source, and null is not the empty marker, so the
    // marker is written back.
    rowValues.source = kRenEmptyData;
}

// Builds the set's geometry once; a set that already has one is refused. False means that no
// geometry was attached. True promises less than a full set: primitives that fail their checks are
// logged and left null, and the others still draw. The order matters: record copies come first,
// then row cells and row values, then the draw record layout, which needs the total stream count,
// and the buffers last.
bool renStaticMeshClientParm_CreateGeometry(renStaticMeshClientParm* set, const uint8_t* block,
                                            uint64_t blockBytes, uint32_t rows,
                                            LodBindingTable* streamingList) {
    if (set == nullptr || set->geometry != nullptr || set->data.bytes == nullptr) return false;
    const renStaticMeshData& d = set->data;
    void* memory = Mem_GlobalAlloc(sizeof(renStaticGeometry), alignof(renStaticGeometry));
    if (memory == nullptr) return false;
    auto* g = new (memory) renStaticGeometry(static_cast<int32_t>(d.primitiveCount), rows);
    if (!g->Ready() || (d.primitiveCount > 0 && g->records == nullptr)) {
        // The object was built with placement new in global memory, so it is destroyed by hand
        // before its memory is returned.
        g->~renStaticGeometry();
        Mem_GlobalFree(g);
        return false;
    }
    // From here on the set holds the geometry, and the remaining paths all return true.
    set->geometry = g;
    std::snprintf(g->name, sizeof g->name, "static set %u parts", d.partCount);
    // Sum of the streams of the accepted primitives; it sizes the draw record layout below.
    uint32_t streams = 0;
    for (uint32_t p = 0; p < d.primitiveCount; ++p) {
        const uint8_t* at = d.Primitive(p);
        // Bytes from this primitive to the end of the whole mesh record, not the primitive's own
        // length. A primitive at offset 900 of a 1,000-byte record has 100 left.
        const uint64_t left = d.size - static_cast<uint64_t>(at - d.bytes);
        // The reader checked only the extents; a record that draws must be whole.
        const char* why = "shorter than a primitive record";
        // The header is copied out before its fields are read, since package tables need not be
        // aligned.
        renPrimitive head;
        if (left >= sizeof head) {
            std::memcpy(&head, at, sizeof head);
            // The branch is empty on purpose: the check has been given the reason to fill in, and
            // a reason that is not null rejects the primitive below.
            if (!renPrimitive_CheckRecord(reinterpret_cast<const renPrimitive*>(at), left, &why)) {
            } else if (RecordNeeds(head) > left) {
                why = "its stream table lies past the record";
            } else if ((head.flags & kPrimStreamed) != 0 && streamingList == nullptr) {
                why = "streamed, and its package has no level-of-detail bindings";
            } else {
                why = nullptr;
            }
        }
        if (why != nullptr) {
            tb::DebugPrintf("renStaticMesh: primitive %u of a %u-part set draws nothing: %s\n", p,
                            d.partCount, why);
            // The table entry stays null and later primitives keep their numbers, so the parts'
            // primitive indices remain valid.
            continue;
        }
        // The tables behind the structure are copied with it, because their offsets are relative
        // to the record's start and must still hold in the copy.
        const uint64_t needs = RecordNeeds(head);
        auto* copy = static_cast<renPrimitive*>(Mem_GlobalAlloc(needs, 16));
        if (copy == nullptr) continue;
        std::memcpy(static_cast<void*>(copy), at, needs);
        // The copy is numbered by its place in this set, whatever index the package stored.
        copy->index = static_cast<uint16_t>(p);
        // These two bits describe run-time state. If they came in set from the package, the
        // streaming and draw code would take buffers for ready that nobody has made.
        copy->flags &= static_cast<uint16_t>(~(kPrimInstalled | kPrimCreated));
        g->records[p] = copy;
        streams += copy->streamCount;
    }
    // Each part with a row gives its primitive's cell the part's row value.
    for (uint32_t part = 0; part < d.partCount; ++part) {
        const int32_t row = d.PartRow(part);
        // A negative row means the part has none; a row past the caller's count has no cell to
        // write.
        if (row < 0 || static_cast<uint32_t>(row) >= rows) continue;
        // Cells are addressed by row and primitive, so when two parts share both, the later part's
        // value stays.
        if (renRowCell* cell = g->Cell(static_cast<uint32_t>(row), d.PrimitiveOfPart(part)))
            cell->value = static_cast<int32_t>(d.PartRowValue(part));
    }
    // The values the records of rows read through their row-value input; the reader kept them
    // inside the block.
    if (d.primitiveCount > 0 && rows > 0 && d.rowValueOffset != ~uint64_t{0} && block != nullptr) {
        DxBuffer& values = g->rowValues;
        // Computed in 64 bits because the buffer's size field is a signed 32-bit number:
        // 536,870,911 values give 2,147,483,644 bytes and fit, one more does not.
        const uint64_t bytes = uint64_t{4} * d.rowValueCount;
        if (bytes > static_cast<uint64_t>(INT32_MAX)) {
            tb::DebugPrintf("renStaticMesh: %u row values of a %u-part set are more than a buffer holds\n",
                            d.rowValueCount, d.partCount);
        } else {
            // The descriptor points into the caller's block and nothing is copied here, so the
            // block must stay valid while the buffer is being filled from it.
            values.source = block + d.rowValueOffset;
            values.size = static_cast<int32_t>(bytes);
            values.stride = 4;
            values.kind = kDxBufKindVertex;
            values.usage = 0;
            values.flags = 0;
            if (values.size > 0) DxBuffer::CreateAsync(&values, nullptr, 0);
        }
    }
    if (!g->LayoutDrawRecords(streams)) return true; // no records: nothing draws, the set stays
    // Kept for Release, which must take streamed primitives out of the same list they were
    // registered in.
    g->streamingList = streamingList;
    renStreamedLodManager* manager = renStreamedLodManager_Existing();
    for (uint32_t p = 0; p < d.primitiveCount; ++p) {
        renPrimitive* record = g->records[p];
        if (record == nullptr) continue;
        // Views are reserved for both kinds of primitive before the paths part, as both need them
        // once their buffers exist.
        g->ReserveStreamViews(record);
        if ((record->flags & kPrimStreamed) != 0) {
            // Its data comes from a block of a pack once it is wanted; at once when resident.
            const renLodKey key =
                g->RegisterStreamedPrimitive(manager, streamingList, record, RecordNeeds(*record));
            if (key.table != nullptr) {
                // Counts only primitives that a table can deliver. If there are none, the set is
                // drawn without asking about residency.
                ++g->streamedCount;
            } else {
                tb::DebugPrintf("renStaticMesh: primitive %u of a %u-part set draws nothing: key %016llx "
                                "is not streamed in for '%s'\n",
                                p, d.partCount, static_cast<unsigned long long>(record->streamingId),
                                streamingList->name);
            }
        } else if (block != nullptr && blockBytes > 0 &&
                   g->CreatePrimitiveBuffers(record, block, blockBytes, RecordNeeds(*record))) {
            // Reached only when the buffers were accepted for creation; a primitive that fails
            // keeps its reserved views and no updated draw records.
            g->UpdateDrawRecords(record);
        }
    }
    return true;
}

// Fills the slot a draw item uses for its shaders and indices. Call it again when the part's
// material changes, since the shader variant is looked up here and not at draw time.
void renStaticMeshClientParm_BuildPartDrawSlot(renStaticMeshClientParm* set, uint32_t part,
                                               const renMaterialClientParm* material) {
    if (set == nullptr || set->drawSlots == nullptr || part >= set->data.partCount) return;
    const renStaticMeshData& d = set->data;
    renStaticGeometry* g = set->geometry;
    renPartDrawSlot& slot = set->drawSlots[part];
    // Cleared before anything can return, so a part without a record ends with a null index
    // buffer, which DrawSet reads as not drawable.
    slot = renPartDrawSlot{};
    const uint32_t p = d.PrimitiveOfPart(part);
    const renPrimitive* record = g != nullptr && g->records != nullptr ? g->records[p] : nullptr;
    if (record == nullptr) return;
    if (material != nullptr) {
        const auto* attributes = reinterpret_cast<const uint8_t*>(record) + record->attributeTableOffset;
        // The variant depends on the primitive's vertex attributes as well as on the material, so
        // two parts with one material can get different shaders.
        slot.shaders = renMaterial_FindVariant(
            renVertexLayout_FeatureFlags(attributes, record->attributeCount, record->flags), material,
            0x7FC03FFF);
    }
    // A pointer into the geometry's own array: the slot must not be used after that geometry is
    // destroyed. The buffer may still be empty at this point, which is why DrawSet tests readiness
    // each frame.
    slot.indexBuffer = &g->gpuSets[p].index;
    slot.indexCount = record->indexCount;
}

// Rebuilds the slots of all parts. A material slot beyond the set's count counts as no material:
// the part keeps its indices but gets no shaders.
void renStaticMeshClientParm_BuildDrawSlots(renStaticMeshClientParm* set) {
    if (set == nullptr || set->drawSlots == nullptr) return;
    for (uint32_t part = 0; part < set->data.partCount; ++part) {
        const uint32_t m = set->data.PartMaterialSlot(part);
        renStaticMeshClientParm_BuildPartDrawSlot(set, part,
                                                  m < set->materialCount ? set->materials[m] : nullptr);
    }
}

// The frame's draw body

namespace {

// What one set's draw needs through the culling callbacks.
struct StaticSetDraw {
    renStaticMeshClientParm* set;
    const renModelDrawSetup* setup;
    // Read once per set, so every culling and transform call of one draw works with the same
    // frame.
    uint32_t frame;
    float ownerFade; // its clients' objects' (renStaticMesh_PrepareFrame)
};

renStaticCullView CullView(const renModelViewRecord& v) {
    // The plane and matrix pointers are borrowed from the frame's setup. The count is held between
    // 0 and 15, so a negative one means no planes.
    return {v.clipPlanes, std::clamp(v.clipPlaneCount, 0, 15), &v.matrices[1], true};
}

// First of two culling steps: tests a whole instance in one view. Returning true without a test
// leaves the decision to EntryTest, which runs per part. An attached instance without its own slot
// is tested in both.
bool InstanceTest(const void* context, uint32_t row, const renStaticDrawViewRecord& view, int64_t* cache) {
    const auto& c = *static_cast<const StaticSetDraw*>(context);
    renStaticMeshInstances& inst = c.set->instances;
    *cache = -1;
    // Instances without their own slot are culled by their parts' nodes.
    if (inst.SecondarySlot(row) == kRenStaticNoSlot && !inst.IsAttached(row)) return true;
    uint32_t mask = 0;
    const bool shown = inst.PrepareInstanceDraw(row, c.frame, CullView(c.setup->views[view.viewIndex]),
                                                view.cascadeMask, &mask);
    // The 64-bit cache keeps -1 for no GPU result apart from any real 32-bit mask: a mask with all
    // bits set is stored as 4,294,967,295, and a mask of 0 is a result too.
    if (mask != kRenGpuMaskNoResult) *cache = mask;
    return shown;
}

// Second culling step, by the part's node. It passes instances that have their own slot, because
// InstanceTest has already decided those.
bool EntryTest(const void* context, uint32_t entry, const renStaticDrawViewRecord& view, int64_t* cache) {
    const auto& c = *static_cast<const StaticSetDraw*>(context);
    renStaticMeshInstances& inst = c.set->instances;
    *cache = -1;
    if (inst.SecondarySlot(c.set->data.InstanceOfPart(entry)) != kRenStaticNoSlot) return true;
    uint32_t mask = 0;
    const bool shown = inst.PrepareNodeDraw(entry, c.frame, CullView(c.setup->views[view.viewIndex]),
                                            view.cascadeMask, &mask);
    if (mask != kRenGpuMaskNoResult) *cache = mask;
    return shown;
}

// Fills out the twelve stored floats to a matrix with translation in the last row; the fourth
// column is 0, 0, 0, 1.
Mat44 FromTransform(const float t[12]) {
    Mat44 m;
    m.r[0] = Vec4_Set(t[0], t[1], t[2], 0.0f);
    m.r[1] = Vec4_Set(t[3], t[4], t[5], 0.0f);
    m.r[2] = Vec4_Set(t[6], t[7], t[8], 0.0f);
    m.r[3] = Vec4_Set(t[9], t[10], t[11], 1.0f);
    return m;
}

// One entry's draw item, made on its first view.
void InitStaticItem(renDrawItem* item, const StaticSetDraw& c, uint32_t part, const renDrawOwner* owner,
                    float fade, const renModelViewpoint& vp) {
    renStaticMeshClientParm& set = *c.set;
    const renStaticMeshData& d = set.data;
    const renStaticMeshPartDrawInfo& info = set.drawInfo[part];
    const uint32_t primitive = d.PrimitiveOfPart(part);
    const uint32_t slot = d.PartMaterialSlot(part);
    // Fields not assigned below must read as zero.
    std::memset(static_cast<void*>(item), 0, sizeof *item);
    item->stateFlags = info.stateFlags;
    item->listFlags = info.listFlags;
    item->owner = owner;
    item->part = &set.partRecords[primitive];
    // The definition only shows whether the slot holds a material; the item itself refers to the
    // set's own draw material of the same number.
    const renMaterialClientParm* definition = slot < set.materialCount ? set.materials[slot] : nullptr;
    item->material = definition != nullptr ? &set.drawMaterials[slot] : nullptr;
    // The part's instance as it is now: the one the draw information was built with goes when
    // its package's materials are released, which may be before the set's objects.
    if (const renMaterial* instance = info.instance != nullptr && definition != nullptr
                                          ? renStaticMeshClientParm_PartInstance(&set, part)
                                          : nullptr) {
        // Another thread may publish the frame's copy of the constants meanwhile. The acquire load
        // makes the copy's contents visible along with its pointer; without a copy the instance's
        // current block is used. The const_cast is there because atomic_ref needs a non-const
        // object.
        renMaterialConstantBlock* copy =
            std::atomic_ref<renMaterialConstantBlock*>(const_cast<renMaterial*>(instance)->frameCopy)
                .load(std::memory_order_acquire);
        item->materialData = copy != nullptr ? copy : instance->currentBlock;
    }
    item->partShaders = &set.drawSlots[part];
    item->drawRecord = set.geometry->GetDrawRecord(d.PartRow(part), primitive);
    float t[12];
    set.instances.GetNodeTransform(part, c.frame, t);
    item->world = FromTransform(t);
    // Unattached parts do not move, so equal matrices give them no motion.
    item->prevWorld = item->world;
    const uint32_t instance = d.InstanceOfPart(part);
    if (const renStaticAttachedInstance* a = set.instances.GetAttachedInstanceTransform(instance, c.frame)) {
        // The previous node transform is this one moved back by the attachment's own motion.
        float now[16], before[16];
        std::memcpy(now, a->world, sizeof now);
        std::memcpy(before, a->previous, sizeof before);
        // Only the translation is moved back; the axes stay as they are now. With the attachment
        // at x = 12 now and 10 before, a node at x = 15 was at 13.
        for (int k = 0; k < 3; ++k) t[9 + k] += before[12 + k] - now[12 + k];
        item->prevWorld = FromTransform(t);
    }
    // The three axes serve as half-extents of the part's box, and the radius is the length of its
    // half diagonal: perpendicular axes of lengths 2, 3 and 6 give the root of 49, which is 7.
    const float radius = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2] + t[3] * t[3] + t[4] * t[4] +
                                   t[5] * t[5] + t[6] * t[6] + t[7] * t[7] + t[8] * t[8]);
    // Taken from the world matrix and not from t, whose translation may have been moved back to
    // the previous frame above.
    const float centre[3] = {Vec4_GetX(item->world.r[3]), Vec4_GetY(item->world.r[3]),
                             Vec4_GetZ(item->world.r[3])};
    item->boundingSphere[0] = centre[0];
    item->boundingSphere[1] = centre[1];
    item->boundingSphere[2] = centre[2];
    item->boundingSphere[3] = radius;
    item->fade = renFloatToHalf(fade);
    // Both factors apply: an attachment at 0.5 whose owner is at 0.5 is drawn at 0.25.
    item->opacity = renFloatToHalf(set.instances.GetAttachmentOpacity(part) * c.ownerFade);
    item->paramA = renFloatToHalf(1.0f);
    item->paramB = renFloatToHalf(set.instances.GetAttachmentParam(part));
    // Per instance in the instance record: the leaves the wind animates this part with.
    item->bindingId = renStaticMeshClientParm_GetPartLeavesIndex(&set, part);
    // Depth-sorted and depth-only lists need no depth; the others sort by where the box begins.
    if ((info.listFlags & 0x3C00001u) == 0 || (info.listFlags & 0x10u) != 0) {
        // The centre's distance along the view vector, less the box's reach along it: each axis
        // adds the absolute value of its projection. A distance of 10 and a reach of 3 give 7, and
        // results below -50 are raised to -50.
        float depth = 0.0f, extent = 0.0f;
        for (int k = 0; k < 3; ++k) {
            depth += (centre[k] - vp.position[k]) * vp.negatedForward[k];
            extent += std::fabs(t[3 * k] * vp.negatedForward[0] + t[3 * k + 1] * vp.negatedForward[1] +
                                t[3 * k + 2] * vp.negatedForward[2]);
        }
        item->sortDepth = std::max(depth - extent, -50.0f);
    }
    // A fading entry's state is its own: its key is hashed when it is sorted.
    item->batchKey =
        renDrawItem::IsFading(set.partRecords[primitive].flags, fade, renHalfToFloat(item->opacity))
            ? 0
            : info.stateHash;
}

// Working memory too large for a job's stack, shared by all sets of one renStaticMesh_DrawFrame
// call. It is not cleared between sets, so each table must be filled or reset before it is read.
// The fixed sizes rely on the reader's limits of 1,024 parts and instances.
struct StaticScratch {
    renStaticVisibleSet visible;
    renStaticDrawSet draws;
    renLodGroup groups[kRenStaticMeshMaxInstances];
    renLodGroupRecord records[kRenStaticMeshMaxInstances];
    renStaticViewpoint viewpoints[64];
    renStaticDrawViewRecord views[kRenStaticMaxDrawViews];
    uint32_t passFlags[kRenStaticMeshMaxParts];
    renStaticEntryInfo entries[kRenStaticMeshMaxParts];
    int64_t rowCache[kRenStaticMeshMaxInstances];
    int64_t entryCache[kRenStaticMeshMaxParts];
    uint32_t itemOf[kRenStaticMeshMaxParts];
    renDrawItem* viewItems[kRenStaticMeshMaxParts];
    renStaticDrawView drawViews[kRenMaxDrawViews];
    uint16_t candidateSlots[2][kRenStaticMeshMaxParts]; // primary, secondary
    // Comes to 1,024 words, or 65,536 bits, enough for any 16-bit primitive index.
    uint64_t asked[(0xFFFF + 64) / 64];                 // by primitive: queued wanted this frame
};

// What the LOD choice asks of a set with streamed primitives: a position is resident when every
// streamed primitive of its parts has its buffers; asking for it raises their blocks' priority
// and queues the missing ones as wanted, once a frame each (the queue holds 4,096 a frame).
struct StaticResidency {
    renStaticMeshClientParm* set;
    StaticScratch* scratch;
};

// One walk for two callbacks: with kAsk it also reports distances and queues missing primitives,
// without it it only looks.
template <bool kAsk>
bool PositionResident(const StaticResidency& r, const renLodGroupRecord& record, float distance) {
    renStaticGeometry* g = r.set->geometry;
    const renStaticMeshData& d = r.set->data;
    bool resident = true;
    // The walk does not stop at the first missing primitive, so one request covers everything the
    // position lacks.
    for (uint32_t part = record.firstEntry; part < record.endEntry && part < d.partCount; ++part) {
        const uint32_t p = d.PrimitiveOfPart(part);
        renPrimitive* primitive = g->records[p];
        // One that no pack holds never comes: it alone draws nothing.
        if (primitive == nullptr || (primitive->flags & kPrimStreamed) == 0 || g->lodKeys[p].table == nullptr)
            continue;
        // Buffers that exist still get their distance reported, which keeps their priority current
        // while they are in use.
        if ((primitive->flags & kPrimCreated) != 0) {
            if constexpr (kAsk) g->ReportLodDistance(primitive, distance);
            continue;
        }
        resident = false;
        if constexpr (kAsk) {
            // Primitive 130 is bit 2 of word 2. Parts that share a missing primitive find the bit
            // set and do not queue it again.
            uint64_t& word = r.scratch->asked[p >> 6];
            if ((word >> (p & 63) & 1) != 0) continue;
            word |= uint64_t{1} << (p & 63);
            g->ReportLodDistance(primitive, distance);
            // A primitive already marked installed is past the queue: its distance is reported,
            // but it is not asked for again.
            if ((primitive->flags & kPrimInstalled) == 0) g->MarkPrimitiveWanted(primitive);
        }
    }
    return resident;
}

bool RequestPosition(const void* context, const renLodGroup& group, uint32_t lod, float distance) {
    return PositionResident<true>(*static_cast<const StaticResidency*>(context), group.records[lod],
                                  distance);
}
bool PositionIsResident(const void* context, const renLodGroup& group, uint32_t lod) {
    // The distance is not used when nothing is asked for, so zero will do.
    return PositionResident<false>(*static_cast<const StaticResidency*>(context), group.records[lod], 0.0f);
}

// The drawn entries the GPU should cull from now on go to the culling pass by their slots: the
// instance's own secondary slot, else the node's primary slot, made now if the node had none
// (a view without a cascade mask never asks for one).
void HandCandidates(renStaticMeshClientParm* set, const renStaticDrawSet& draws, uint32_t frame,
                    StaticScratch& s) {
    if (draws.candidateCount == 0) return;
    const renPassSlot* slot = renGetPassSlot(68);
    // The cast gives null when the slot holds another kind of pass; the candidates are then
    // dropped for this frame and not counted.
    auto* cull = slot != nullptr ? dynamic_cast<PassCullBoundingBoxes*>(slot->pass) : nullptr;
    if (cull == nullptr) return;
    const renStaticMeshData& d = set->data;
    renStaticMeshInstances& inst = set->instances;
    uint32_t counts[2] = {0, 0};
    for (uint32_t i = 0; i < draws.candidateCount; ++i) {
        const uint32_t h = draws.candidates[i];
        // Entries are part numbers here, so the instance is found through the part. Each candidate
        // goes into at most one of the two lists.
        const uint16_t own = inst.SecondarySlot(d.InstanceOfPart(h));
        if (own < kRenGpuSlotNone) {
            s.candidateSlots[1][counts[1]++] = own;
            continue;
        }
        const uint16_t node = inst.EnsureNodeSlot(h, frame);
        // The node may still have no slot after the request, and such a candidate is left out.
        if (node < kRenGpuSlotNone) s.candidateSlots[0][counts[0]++] = node;
    }
    cull->AddCandidates(s.candidateSlots[0], counts[0], s.candidateSlots[1], counts[1]);
    g_staticCandidates.fetch_add(counts[0] + counts[1], std::memory_order_relaxed);
}

// Draws one claimed set. Each stage narrows the parts for the next and the function returns as
// soon as none are left, so later stages can rely on a count above zero.
void DrawSet(renStaticMeshClientParm* set, const renModelDrawSetup& setup, StaticScratch& s,
             BumpRange* frameMemory) {
    const renStaticMeshData& d = set->data;
    const uint32_t frame = FrameRegion_FrameNumber();
    StaticSetDraw c{set, &setup, frame, renStaticMeshClientParm_OwnerFade(set, frame)};
    // One LOD group per instance position: its parts, always LOD 0 (the data has no distances).
    const uint32_t positions = std::min(d.positionCount, d.instanceCount);
    // Position i is taken to be instance i; the smaller of the two counts keeps the index inside
    // both tables.
    for (uint32_t i = 0; i < positions; ++i) {
        s.records[i] = {0.0f, kRenLodUnbounded, d.InstanceFirstPart(i), d.InstanceEndPart(i)};
        s.groups[i] = renLodGroup{};
        s.groups[i].count = 1;
        s.groups[i].records = &s.records[i];
        d.InstanceSphere(i, s.groups[i].bounds);
    }
    for (uint32_t p = 0; p < d.partCount; ++p) {
        // A part without geometry, or whose buffers are not made yet, is not listed this frame.
        const renPartDrawSlot& slot = set->drawSlots[p];
        const renPrimitive* record =
            set->geometry->records != nullptr ? set->geometry->records[d.PrimitiveOfPart(p)] : nullptr;
        // Streamed primitives show their state in the created flag, while the others ask the
        // geometry whether their buffers are ready.
        const bool made = record != nullptr &&
                          ((record->flags & kPrimStreamed) == 0 ? set->geometry->AreBuffersReady(record)
                                                                : (record->flags & kPrimCreated) != 0);
        const bool drawable = made && slot.indexBuffer != nullptr && slot.indexCount > 0;
        // Flags of zero keep the part out of every pass without removing its entry, so part
        // numbers still index all the tables.
        s.passFlags[p] = drawable ? set->drawInfo[p].listFlags : 0;
        s.entries[p] = {s.passFlags[p], d.InstanceOfPart(p), d.PartFlags(p),
                        (set->drawMaterials != nullptr && set->drawInfo[p].instance != nullptr &&
                         d.PartMaterialSlot(p) < set->materialCount &&
                         (set->drawMaterials[d.PartMaterialSlot(p)].flags & 0x8) != 0)};
    }
    // The frame's viewpoints and views; bucket admission decides passes, so their masks are whole.
    const uint32_t viewpointCount = static_cast<uint32_t>(std::clamp(setup.viewpointCount, 0, 64));
    const uint32_t viewCount = static_cast<uint32_t>(std::clamp(setup.viewCount, 0, 64));
    for (uint32_t j = 0; j < viewpointCount; ++j) {
        const renModelViewpoint& vp = setup.viewpoints[j];
        uint64_t ids = 0;
        // Translates a mask over view positions into a mask over view ids: if the view at position
        // 2 has id 5, bit 2 becomes bit 5. Ids outside 0 to 63 are skipped because they have no
        // bit in the mask.
        for (uint32_t w = 0; w < viewCount; ++w)
            if ((vp.viewMask >> w & 1) != 0 && setup.views[w].viewId >= 0 && setup.views[w].viewId < 64)
                ids |= uint64_t{1} << setup.views[w].viewId;
        s.viewpoints[j] = {{vp.position[0], vp.position[1], vp.position[2]}, vp.lodScale, ids, ~0u, j};
    }
    for (uint32_t w = 0; w < viewCount; ++w) {
        const renModelViewRecord& v = setup.views[w];
        // 64 stands for no viewpoint, one past the highest index; otherwise the first viewpoint
        // that covers the view is taken.
        uint32_t viewpoint = 64;
        for (uint32_t j = 0; j < viewpointCount && viewpoint == 64; ++j)
            if ((setup.viewpoints[j].viewMask >> w & 1) != 0) viewpoint = j;
        s.views[w] = {
            static_cast<uint32_t>(v.viewId), viewpoint, v.cascadeMask, ~0u, false, v.secondary != 0};
        // The culling callbacks use this position to get back to the setup's view record, as a
        // view id does not index that array.
        s.views[w].viewIndex = w;
    }
    s.visible.Clear();
    // Sets without streamed primitives have every position resident.
    const StaticResidency streaming{set, &s};
    renLodResidency resident{};
    if (set->geometry->streamedCount > 0) {
        // Only the words this set can touch are cleared: 130 primitives need 3.
        std::fill_n(s.asked, (d.primitiveCount + 63) / 64, uint64_t{0});
        resident = {nullptr, &RequestPosition, &PositionIsResident, &streaming};
    }
    renGatherVisibleEntries(s.groups, positions, set->visibleBits, s.viewpoints, viewpointCount,
                            set->passMask, s.passFlags, d.partCount,
                            renLodQualityExponent(renAppliedQualityPreset(), 0), resident, &s.visible);
    if (s.visible.count == 0) return;
    // The caches still hold the previous set's results, so they go back to -1, no result, before
    // the collection runs.
    std::fill_n(s.rowCache, d.instanceCount, int64_t{-1});
    std::fill_n(s.entryCache, d.partCount, int64_t{-1});
    s.draws.Clear();
    const renStaticCullTests tests{&InstanceTest, &EntryTest, &c};
    renCollectStaticDraws(s.visible, s.views, viewCount, set->passMask, s.entries, d.partCount, tests,
                          s.rowCache, s.entryCache, &s.draws);
    // Comes before the test for an empty draw list, so candidates reach the GPU pass even when
    // nothing of the set is drawn this frame.
    HandCandidates(set, s.draws, c.frame, s);
    if (s.draws.count == 0) return;
    g_staticSets.fetch_add(1, std::memory_order_relaxed);

    // The set's items: all at once, made on their first view.
    const uint32_t first = renAllocDrawItems(s.draws.count);
    // The allocation is all or nothing: when it fails, the whole set is left out of this frame and
    // its entries are counted as refused.
    if (first == kRenDrawItemNone) {
        g_staticRefused.fetch_add(s.draws.count, std::memory_order_relaxed);
        return;
    }
    auto* owner =
        static_cast<renDrawOwner*>(BumpRange_AllocLow(frameMemory, sizeof(renDrawOwner), 16, "StaticOwner"));
    if (owner == nullptr) return;
    *owner = renDrawOwner{};
    owner->drawOrderOverride = -1;
    // Only the entries in the draw list are reset, since the loops below look up no others.
    for (uint32_t i = 0; i < s.draws.count; ++i) s.itemOf[s.draws.entries[i]] = kRenDrawItemNone;
    uint32_t made = 0;
    for (uint32_t k = 0; k < s.draws.viewCount; ++k) {
        const uint32_t w = s.draws.views[k];
        const renModelViewRecord& view = setup.views[w];
        const uint32_t vpId = s.views[w].viewpointId;
        uint32_t n = 0;
        for (uint32_t i = 0; i < s.draws.count; ++i) {
            const uint32_t h = s.draws.entries[i];
            // Bits in the mask are view positions, matching w, and not view ids.
            if ((s.draws.viewMask[h] >> w & 1) == 0) continue;
            if (s.itemOf[h] == kRenDrawItemNone) {
                // With a first item of 100, the third new entry gets 102. Each entry takes one
                // item however many views show it, so the reserved block cannot run out.
                s.itemOf[h] = first + made++;
                // The item is shared by its views, so the fade and sort depth of the first view
                // that shows it hold for the others. Viewpoints beyond the cross-fade table get 0.
                const float fade = vpId < kRenStaticFadeViewpoints ? s.visible.crossFade[vpId][h] : 0.0f;
                InitStaticItem(renGetDrawItem(s.itemOf[h]), c, h, owner, fade, setup.viewpoints[vpId]);
            }
            s.viewItems[n++] = renGetDrawItem(s.itemOf[h]);
        }
        // The view's buckets: those whose render view has this view's id.
        uint32_t drawViews = 0;
        const int32_t buckets = renDrawBucketCount();
        for (int32_t b = 0; b < buckets && drawViews < static_cast<uint32_t>(kRenMaxDrawViews); ++b) {
            const renDrawBucket* bucket = renGetDrawBucket(b);
            const auto* record = static_cast<const renView*>(bucket->view);
            // Buckets are matched by view id, and several may belong to one view, such as one for
            // each pass.
            if (record == nullptr || record->viewId != view.viewId) continue;
            renStaticDrawView& out = s.drawViews[drawViews];
            // A refused bucket does not advance the count, so its place is filled by the next one.
            if (!renBucketPacketView(*bucket, &out.packet)) continue;
            out.passBit = static_cast<uint32_t>(bucket->shaderSlot);
            out.bucket = bucket;
            ++drawViews;
        }
        renInstancedPacketStats stats{};
        renBuildInstancedPackets(s.viewItems, n, s.drawViews, drawViews, &stats);
        g_staticPackets.fetch_add(stats.packets, std::memory_order_relaxed);
        // Its refusals include buckets whose pass the item's shaders lack: not counted here.
        g_staticInstances.fetch_add(stats.instances, std::memory_order_relaxed);
    }
    g_staticItems.fetch_add(made, std::memory_order_relaxed);
}

} // namespace

// Draws the listed sets for this frame. Several jobs may call it with lists that overlap. Sets
// without data, geometry, draw information or visible instances are passed over before they are
// claimed.
void renStaticMesh_DrawFrame(renStaticMesh* const* meshes, uint32_t count, const renModelDrawSetup* setup) {
    if (setup == nullptr || count == 0) return;
    BumpRange* frameMemory = JobGroup_FrameMemory();
    if (frameMemory == nullptr) return;
    StaticScratch* s = nullptr;
    const uint32_t frame = FrameRegion_FrameNumber();
    for (uint32_t i = 0; i < count; ++i) {
        // The const is cast away because drawing stamps the set's frame and updates its instances'
        // culling state.
        auto* set = meshes[i] != nullptr ? const_cast<renStaticMeshClientParm*>(meshes[i]->Parm()) : nullptr;
        if (set == nullptr || set->data.bytes == nullptr || set->geometry == nullptr ||
            set->drawInfo == nullptr || set->visibleInstanceCount == 0)
            continue;
        // A set shared by several clients is drawn once, by the job that claims the frame.
        uint32_t seen = set->drawnFrame.load(std::memory_order_relaxed);
        // Frame 7 is stamped as 8, so a stamp of zero cannot be mistaken for frame 0. The plain
        // load settles the common case cheaply; the strong exchange fails only if another job
        // changed the stamp first, and that job then draws the set.
        if (seen == frame + 1 ||
            !set->drawnFrame.compare_exchange_strong(seen, frame + 1, std::memory_order_acq_rel))
            continue;
        // Allocated when the first set is claimed, so a job that finds nothing to draw takes no
        // frame memory; later sets reuse it.
        if (s == nullptr) {
            s = static_cast<StaticScratch*>(
                BumpRange_AllocLow(frameMemory, sizeof(StaticScratch), 64, "StaticDrawScratch"));
            if (s == nullptr) return;
        }
        DrawSet(set, *setup, *s, frameMemory);
    }
}

// Both hooks are set or cleared together, because drawing uses the owner fade that the prepare
// step works out.
void renStaticMesh_InstallFrameBodies(bool on) {
    renModelHooks_SetStaticPrepare(on ? &renStaticMesh_PrepareFrame : nullptr);
    renModelHooks_SetStaticDraw(on ? &renStaticMesh_DrawFrame : nullptr);
}

// The counters are read one after another, so while jobs are drawing the totals may belong to
// slightly different moments.
renStaticDrawTotals renStaticMesh_DrawTotals() {
    return {
        g_staticSets.load(std::memory_order_relaxed),    g_staticItems.load(std::memory_order_relaxed),
        g_staticPackets.load(std::memory_order_relaxed), g_staticInstances.load(std::memory_order_relaxed),
        g_staticRefused.load(std::memory_order_relaxed), g_staticCandidates.load(std::memory_order_relaxed)};
}
