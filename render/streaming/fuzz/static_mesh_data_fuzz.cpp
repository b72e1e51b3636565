// Static mesh data from packages: the kind-4 record read and checked, then every table the
// reader vouched for walked, and the instances set up over it (slots, attachments, node axes);
// then a set resolved from it, whose geometry takes the primitive records it names and the
// record itself as the geometry block (buffers, draw records, row cells, draw slots); then the
// same set with its primitives streamed, installed from the input and released.
#include "core/math/mat44.h"
#include "core/threads/thread.h"
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/streaming/ren_model.h"
#include "render/streaming/ren_static_mesh_draw.h"
#include "render/streaming/ren_static_mesh_instances.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The same data with every whole primitive record marked streamed: the set registers them in a
// package's binding table (no pack holds them here), each is then installed from the input as
// a resident block would give it, and the set's release takes them out of the table again.
void StreamedSet(std::vector<uint8_t> record, uint64_t geometryBytes, const uint8_t* component,
                 const uint8_t* block, size_t blockBytes) {
    renStaticMeshData d;
    if (!renStaticMeshData_Read(record.data(), static_cast<uint32_t>(record.size()), geometryBytes, &d))
        return;
    // Every record found before any is marked: a flag may lie in the offset table.
    std::vector<size_t> flagsAt;
    for (uint32_t p = 0; p < d.primitiveCount; ++p) {
        const auto at = static_cast<size_t>(d.Primitive(p) - record.data());
        if (at <= record.size() && record.size() - at >= sizeof(renPrimitive))
            flagsAt.push_back(at + offsetof(renPrimitive, flags));
    }
    for (const size_t at : flagsAt) record[at] |= kPrimStreamed;
    // The flag may lie in another table: the marked bytes are checked again.
    if (!renStaticMeshData_Read(record.data(), static_cast<uint32_t>(record.size()), geometryBytes, &d))
        return;
    renStaticMeshClientParm* set = renStaticMeshClientParm_Create(component, 40);
    LodBindingTable* list = LodBindingTable_Init(nullptr, "Fuzz", 0, nullptr, 0, 4);
    if (set != nullptr && list != nullptr) {
        set->data = d;
        if (renStaticMeshClientParm_CreateGeometry(
                set, record.data(), std::min<uint64_t>(geometryBytes, record.size()), component[32], list)) {
            renStaticGeometry* g = set->geometry;
            for (uint32_t p = 0; p < d.primitiveCount; ++p)
                if (renPrimitive* primitive = g->records[p])
                    (void)g->InstallPrimitive(nullptr, primitive, block, blockBytes);
            renStaticMeshClientParm_BuildDrawInfo(set);
        }
        renStaticMeshClientParm_Release(set);
        for (uint32_t p = 0; set->geometry != nullptr && p < d.primitiveCount; ++p)
            if (const renPrimitive* primitive = set->geometry->records[p];
                primitive != nullptr && (primitive->flags & (kPrimInstalled | kPrimCreated)) != 0)
                __builtin_trap(); // released with the set
    }
    renStaticMeshClientParm_Destroy(set);
    LodBindingTable_Destroy(list);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        Thread_RegisterMain();
        return true;
    }();
    (void)once;
    if (size < 8 || size > (1u << 20)) return 0;
    uint64_t geometryBytes = 0;
    std::memcpy(&geometryBytes, data, 4);
    std::vector<uint8_t> record(data + 8, data + size);
    renStaticMeshData d;
    if (!renStaticMeshData_Read(record.data(), static_cast<uint32_t>(record.size()), geometryBytes, &d))
        return 0;
    float t[16];
    for (uint32_t k = 0; k < d.partCount; ++k) {
        d.NodeTransform(d.NodeOfPart(k), t); // every part's node lies in the table
        (void)d.PartFlags(k);
        (void)d.PartRow(k);
        (void)d.PrimitiveOfPart(k);
        (void)d.Primitive(d.PrimitiveOfPart(k))[27];
        (void)d.PartNode(d.PartNodeOfPart(k))[44];
    }
    for (uint32_t i = 0; i < d.instanceCount; ++i) {
        d.InstanceMatrix(i, t);
        (void)d.InstanceNodeSpan(i);
    }
    for (uint32_t p = 0; p < d.positionCount; ++p) (void)d.GroupKey(d.GroupOfPosition(p));
    renGpuSlotTable::Reset();
    {
        renStaticMeshInstances instances;
        if (instances.Setup(&d)) {
            for (uint32_t a = 0; a < instances.AttachmentCount(); ++a)
                instances.SetAttachmentObject(a, nullptr);
            instances.BeginFrame(1, nullptr);
            for (uint32_t k = 0; k < d.partCount; ++k) {
                instances.GetNodeTransform(k, 1, t);
                instances.EnsureNodeSlot(k, 1);
            }
            const Mat44 view = Mat44_Identity();
            const renStaticCullView cull{nullptr, 0, &view, true};
            uint32_t mask = 0;
            for (uint32_t i = 0; i < d.instanceCount; ++i) {
                (void)instances.GetAttachedInstanceTransform(i, 1);
                (void)instances.PrepareInstanceDraw(i, 1, cull, 0x1, &mask);
            }
            for (uint32_t k = 0; k < d.partCount; ++k)
                (void)instances.PrepareNodeDraw(k, 1, cull, 0x1, &mask);
        }
    }
    if (renGpuSlotTable::AllocatedCount(eRenGpuList::kPrimary) != 0 ||
        renGpuSlotTable::AllocatedCount(eRenGpuList::kSecondary) != 0)
        __builtin_trap(); // every slot goes back with the instances
    if (record.size() >= kRenStaticMeshHeaderBytes) {
        svrClientParm* copy = renModelRecord_Copy(record.data(), static_cast<uint32_t>(record.size()));
        // The set's component record: its rows (at 32) from the input's first bytes.
        uint8_t component[40] = {};
        std::memcpy(component + 32, data + 4, 2);
        component[32] &= 7;
        component[33] = 0;
        renStaticMeshClientParm* set = renStaticMeshClientParm_Create(component, sizeof component);
        if (copy != nullptr && set != nullptr) {
            const auto address = reinterpret_cast<uint64_t>(copy);
            std::memcpy(reinterpret_cast<uint8_t*>(copy) + kRenStaticMeshHeaderBytes - 8, &address, 8);
            renModelRecord_SetBlockBytes(copy, std::min<uint64_t>(geometryBytes, record.size()));
            if (renStaticMeshClientParm_Resolve(set, copy, nullptr))
                renStaticMeshClientParm_BuildDrawInfo(set);
        }
        renStaticMeshClientParm_Destroy(set);
        renModelRecord_Free(copy);
        StreamedSet(record, geometryBytes, component, data + 8, size - 8);
    }
    return 0;
}
