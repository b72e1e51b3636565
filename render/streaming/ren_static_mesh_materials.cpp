// Static mesh parts whose material is per-object: a set has no game object of its own, so each
// such part gets its own instances, made in the package's material set and given back when the
// package releases its materials (before that set's shared instances and the set itself go).
#include "core/memory/global_operators.h"
#include "core/system/assert.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "core/threads/thread.h"
#include "framework/server/svr_globals.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/materials/ren_material_server.h"
#include "render/streaming/ren_model.h"
#include "render/streaming/ren_static_mesh_draw.h"
#include "resources/wad_context.h"
#include "resources/wad_resource_index.h"

#include <algorithm>
#include <cstring>

namespace {

bool IsPerObject(const renMaterialClientParm* definition) {
    return definition != nullptr && (definition->Flags() & kMatFlagPerObject) != 0;
}

// Goes from part to material slot to definition. A slot at or past materialCount gives null
// instead of a read beyond the array, and callers treat that as a part without a material.
const renMaterialClientParm* PartDefinition(const renStaticMeshClientParm& parm, uint32_t part) {
    const uint32_t slot = parm.data.PartMaterialSlot(part);
    return slot < parm.materialCount ? parm.materials[slot] : nullptr;
}

// The material set instances of the set are made in: the package's, else the loose one.
svrContextBase* MaterialSetOf(const renStaticMeshClientParm& parm, renMaterialServer* server) {
    if (parm.package != nullptr && parm.package->materialContext != nullptr)
        return parm.package->materialContext;
    return server->LooseSharedSet();
}

renMaterial* MakeInstance(renMaterialServer* server, svrContextBase* set,
                          const renMaterialClientParm* definition, const renStaticMeshClientParm* owner) {
    if (definition == nullptr) return nullptr;
    // The set is the current context just around Create, so that the instance is made in it. The
    // pop comes before the null check, which keeps the context stack balanced on failure too.
    server->PushContext(set);
    svrClient* made = server->Create(definition, nullptr);
    server->PopContext();
    if (made == nullptr) return nullptr;
    auto* material = static_cast<renMaterial*>(made);
    // The set owns it: no game object will find it by its owner key.
    material->ownerKey = reinterpret_cast<uintptr_t>(owner);
    material->CreateAnimClient();
    svrImmediateScope immediate;
    server->Activate(material);
    return material;
}

void DestroyInstance(renMaterialServer* server, renMaterial* material) {
    if (material == nullptr) return;
    svrImmediateScope immediate;
    if (material->IsActive()) server->Deactivate(material);
    server->Destroy(material);
}

} // namespace

// Works in two passes over the parts: the first fills the slot bits and counts instances, the
// second makes them in one block of that size. A later call finds partMaterials set and returns
// true at once, so instances are not made twice. True also covers a set without per-object parts;
// false means a null parm, no server, no material set or no memory.
bool renStaticMeshClientParm_BuildPartMaterials(renStaticMeshClientParm* parm) {
    TB_ASSERT(Thread_IsMainThread(), "renStaticMeshClientParm_BuildPartMaterials off the main thread");
    if (parm == nullptr || parm->partMaterials != nullptr) return parm != nullptr;
    const renStaticMeshData& d = parm->data;
    const uint32_t parts = std::min(d.partCount, kRenStaticMeshMaxParts);
    std::memset(parm->ownSlotBits, 0, sizeof parm->ownSlotBits);
    parm->ownSlotAny = 0;
    // 255 is the starting value for the minimum below and stays when the set has no part nodes.
    parm->smallestPartNode = 255;
    uint32_t entries = 0;
    for (uint32_t p = 0; p < parts; ++p) {
        const renMaterialClientParm* definition = PartDefinition(*parm, p);
        // One entry for the definition itself plus one per swap variant: a capacity of 3 gives 4
        // entries, and a negative capacity counts as 0 and gives 1. The second pass has to use the
        // same formula, or it would write past the block.
        if (IsPerObject(definition))
            entries += static_cast<uint32_t>(std::max(definition->swapVariantCapacity, 0)) + 1;
        if (definition != nullptr && (definition->Flags() & kRenMaterialNoSlotBits) != 0) {
            // One bit per part in 64-bit words: part 70 sets bit 6 of word 1.
            parm->ownSlotBits[p >> 6] |= uint64_t{1} << (p & 63);
            parm->ownSlotAny = 1;
        }
        if (d.partNodeCount > 0)
            parm->smallestPartNode = std::min(parm->smallestPartNode, d.PartNode(d.PartNodeOfPart(p))[44]);
    }
    // partMaterials stays null here, so PartInstance answers from the shared instances and the
    // release has nothing to free.
    if (entries == 0) return true; // no part material lists
    renMaterialServer* server = renMaterialServer_Get();
    if (server == nullptr) {
        tb::DebugPrintf("renStaticMesh: no material server for the per-object materials of a %u-part set\n",
                        parts);
        return false;
    }
    svrContextBase* set = MaterialSetOf(*parm, server);
    const size_t listBytes = sizeof(renStaticPartMaterials) * parts;
    const size_t animationBytes = sizeof(const svrClient*) * parts;
    // One allocation holds three arrays in a row: the lists, the animation pointers and the
    // instance pointers. Freeing partMaterials, its start, frees all three, so partAnimations must
    // not be freed by itself.
    auto* block = static_cast<uint8_t*>(Mem_GlobalAlloc(
        listBytes + animationBytes + sizeof(renMaterial*) * entries, alignof(renStaticPartMaterials)));
    if (block == nullptr || set == nullptr) {
        Mem_GlobalFree(block);
        tb::DebugPrintf("renStaticMesh: no %s for the per-object materials of a %u-part set\n",
                        block == nullptr ? "memory" : "material set", parts);
        return false;
    }
    parm->partMaterials = reinterpret_cast<renStaticPartMaterials*>(block);
    parm->partAnimations = reinterpret_cast<const svrClient**>(block + listBytes);
    auto* storage = reinterpret_cast<renMaterial**>(block + listBytes + animationBytes);
    // Every part gets an empty list first, because the next loop skips parts without a per-object
    // material while lookups and the release read their lists too.
    for (uint32_t p = 0; p < parts; ++p) {
        parm->partMaterials[p] = {nullptr, 0, -1};
        parm->partAnimations[p] = nullptr;
    }
    for (uint32_t p = 0; p < parts; ++p) {
        const renMaterialClientParm* definition = PartDefinition(*parm, p);
        if (!IsPerObject(definition)) continue;
        const int32_t variants = std::max(definition->swapVariantCapacity, 0);
        renStaticPartMaterials& list = parm->partMaterials[p];
        list.entries = storage;
        list.count = variants + 1;
        list.current = 0;
        // Each list takes its run of the shared storage: a part with 3 variants uses entries 0 to
        // 3, and the next per-object part starts at 4.
        storage += list.count;
        // Entry 0 is the part's own definition and entry 1 + v is variant v. A null variant or a
        // failed creation leaves a null entry, so the indices of the others do not shift.
        list.entries[0] = MakeInstance(server, set, definition, parm);
        for (int32_t v = 0; v < variants; ++v)
            list.entries[1 + v] = MakeInstance(server, set, definition->swapVariants[v], parm);
        // The part's animation binds to its current instance's animation client.
        const int32_t animation = static_cast<int32_t>(LoadLe32(d.Part(p) + 8));
        if (animation >= 0 && list.entries[0] != nullptr)
            parm->partAnimations[p] = list.entries[0]->animationClient;
    }
    return true;
}

// A part with a list answers from its current entry; other parts fall through to the definition's
// shared instance. A per-object part without a list, as before the build has run, gets null and
// not a shared instance.
const renMaterial* renStaticMeshClientParm_PartInstance(const renStaticMeshClientParm* parm, uint32_t part) {
    if (parm == nullptr || part >= parm->data.partCount) return nullptr;
    if (parm->partMaterials != nullptr && part < kRenStaticMeshMaxParts) {
        const renStaticPartMaterials& list = parm->partMaterials[part];
        if (list.entries != nullptr)
            return list.current >= 0 && list.current < list.count ? list.entries[list.current] : nullptr;
    }
    const renMaterialClientParm* definition = PartDefinition(*parm, part);
    return definition != nullptr && !IsPerObject(definition) ? definition->sharedInstance : nullptr;
}

renMaterial* renStaticMeshClientParm_GetPartMaterial(const renStaticMeshClientParm* parm, uint32_t part,
                                                     int32_t index) {
    if (parm == nullptr || parm->partMaterials == nullptr ||
        part >= std::min(parm->data.partCount, kRenStaticMeshMaxParts))
        return nullptr;
    const renStaticPartMaterials& list = parm->partMaterials[part];
    return index >= 0 && index < list.count ? list.entries[index] : nullptr;
}

int32_t renStaticMeshClientParm_FindPartMaterialIndex(const renStaticMeshClientParm* parm, uint32_t part,
                                                      const renMaterialClientParm* material) {
    if (parm == nullptr || parm->partMaterials == nullptr || material == nullptr ||
        part >= std::min(parm->data.partCount, kRenStaticMeshMaxParts))
        return -1;
    const renStaticPartMaterials& list = parm->partMaterials[part];
    for (int32_t i = 0; i < list.count; ++i)
        if (list.entries[i] != nullptr && list.entries[i]->Definition() == material) return i;
    return -1;
}

// Switches the part to the entry made from the given definition, then brings the animation client
// and the draw information in line with it. A definition outside the list sets current to -1,
// which leaves the part without an instance, and the call still returns true. False means the part
// has no list to choose from.
bool renStaticMeshClientParm_SetPartMaterial(renStaticMeshClientParm* parm, uint32_t part,
                                             const renMaterialClientParm* material) {
    TB_ASSERT(Thread_IsMainThread(), "renStaticMeshClientParm_SetPartMaterial off the main thread");
    if (parm == nullptr || parm->partMaterials == nullptr ||
        part >= std::min(parm->data.partCount, kRenStaticMeshMaxParts) ||
        parm->partMaterials[part].entries == nullptr)
        return false;
    renStaticMeshClientParm_BuildPartDrawSlot(parm, part, material);
    renStaticPartMaterials& list = parm->partMaterials[part];
    list.current = renStaticMeshClientParm_FindPartMaterialIndex(parm, part, material);
    const renMaterial* now = renStaticMeshClientParm_PartInstance(parm, part);
    // The animation pointer has to follow the switch, or the part would stay bound to the previous
    // instance's animation client. The test is the one the build uses: a negative value means no
    // animation.
    if (parm->partAnimations != nullptr && static_cast<int32_t>(LoadLe32(parm->data.Part(part) + 8)) >= 0)
        parm->partAnimations[part] = now != nullptr ? now->animationClient : nullptr;
    if (parm->drawInfo != nullptr) parm->drawInfo[part].instance = now;
    return true;
}

// Destroys the instances while the lists are still readable, then frees the block they sit in.
// Clearing partMaterials makes a second call return at once and lets the build run again. The part
// count must still be the one the build saw, since it bounds the lists.
void renStaticMeshClientParm_ReleasePartMaterials(renStaticMeshClientParm* parm) {
    if (parm == nullptr || parm->partMaterials == nullptr) return;
    renMaterialServer* server = renMaterialServer_Get();
    const uint32_t parts = std::min(parm->data.partCount, kRenStaticMeshMaxParts);
    for (uint32_t p = 0; p < parts; ++p) {
        renStaticPartMaterials& list = parm->partMaterials[p];
        for (int32_t i = 0; i < list.count; ++i)
            if (server != nullptr) DestroyInstance(server, list.entries[i]);
        // Items read the draw information's instance as a sign of material data.
        if (list.entries != nullptr && parm->drawInfo != nullptr) parm->drawInfo[p].instance = nullptr;
    }
    Mem_GlobalFree(parm->partMaterials);
    parm->partMaterials = nullptr;
    parm->partAnimations = nullptr;
}

void renStaticMesh_ReleasePackageMaterials(wadContext* package) {
    if (package == nullptr || package->WadParm() == nullptr) return;
    wadResourceIter sets(&package->WadParm()->index, kRenModelServerId, kRenModelKindStaticMesh);
    // Contexts and entries of another server or kind are passed over before the static_cast, which
    // makes no check of its own.
    while (svrClientParm* parm = sets.Next())
        if (!parm->IsContext() && parm->ServerId() == kRenModelServerId &&
            parm->Kind() == kRenModelKindStaticMesh)
            renStaticMeshClientParm_ReleasePartMaterials(static_cast<renStaticMeshClientParm*>(parm));
}
