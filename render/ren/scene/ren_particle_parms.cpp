/*
 * Finds a package's particle system parms and works on them: binds a system to its first material,
 * marks its textures, gives its ramp rows back and finally frees the parms. Systems are reached by
 * two routes, the package's index and the component lists of its object templates, through one
 * shared walk that takes a callback. Freeing uses the index alone and goes through the factory of
 * each parm's kind, after the index has dropped the entries. Resetting reads the parms, so it has
 * to run before they are released.
 */
#include "render/ren/scene/ren_particle_parms.h"

#include "core/system/debug_output.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_server.h"

#include "core/memory/heap_stack.h"
#include "core/memory/pooled_list.h"
#include "gameobjects/go_records.h"
#include "resources/wad_resource_index.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace particle {

const svrClientParm* SystemClientParm_FirstMaterial(const SystemClientParm* parm) {
    const PooledListNode* head = parm != nullptr ? parm->children : nullptr;
    if (head == nullptr) return nullptr;
    // The list is a ring: `children` is its head, whose own value is skipped. Contexts and parms
    // of other servers or kinds are passed over, so the material need not be the first child.
    for (const PooledListNode* node = head->next; node != head; node = node->next) {
        const auto* link = static_cast<const svrClientParm*>(node->value);
        if (link != nullptr && !link->IsContext() && link->ServerId() == kMaterialServerId &&
            link->Kind() == kRenRecordMaterial)
            return link;
    }
    return nullptr;
}

bool SystemClientParm_Prepare(svrClientParm* record) {
    if (record == nullptr || record->IsContext() || record->ServerId() != kServerId ||
        record->Kind() != kKindSystem)
        return false;
    // The casts check nothing at run time; the server and kind tests above are what makes them
    // valid.
    auto* parm = static_cast<SystemClientParm*>(static_cast<dc::ClientBase::ClientParmBase*>(record));
    const auto* material = static_cast<const renMaterialClientParm*>(SystemClientParm_FirstMaterial(parm));
    if (material == nullptr) return false;
    if (material->data == nullptr) {
        tb::DebugPrintf("particle: system '%s' names a material with no data; it stays unbound\n",
                        parm->name != nullptr ? parm->name : "?");
        return false;
    }
    SystemClientParm_BindMaterial(parm, material);
    return true;
}

// The factory is chosen by the kind read from the parm itself, so the parm must still be intact.
// Without a factory for that kind nothing is freed.
void ClientParm_Release(svrClientParm* parm) {
    if (parm == nullptr || parm->IsContext()) return;
    if (ClientFactoryBase* factory = ClientFactory_ForKind(parm->Kind())) factory->ReleaseClientParm(parm);
}

namespace {

constexpr uint8_t kTemplateServerId = 1;
MiniModelMaterialsFn g_miniModelMaterials = nullptr;

SystemClientParm* AsSystemParm(svrClientParm* record) {
    if (record == nullptr || record->IsContext() || record->ServerId() != kServerId ||
        record->Kind() != kKindSystem)
        return nullptr;
    return static_cast<SystemClientParm*>(static_cast<dc::ClientBase::ClientParmBase*>(record));
}

// Has the callback's signature, so the system's own material and those of its mini models take the
// same path; null is ignored for both.
void MarkMaterial(void*, const renMaterialClientParm* material) {
    if (material != nullptr) material->MarkTextures();
}

} // namespace

void ForEachPackageSystem(const WadResourceIndex* index, void (*fn)(SystemClientParm* parm, void* user),
                          void* user) {
    if (index == nullptr || fn == nullptr) return;
    wadResourceIter systems(index, kServerId, kKindSystem);
    while (svrClientParm* record = systems.Next())
        if (SystemClientParm* parm = AsSystemParm(record)) fn(parm, user);
    wadResourceIter templates(index, kTemplateServerId, kGoRecordTemplate);
    while (svrClientParm* record = templates.Next())
        goTemplate_ForEachComponent(goRecord_TemplateOf(record), [&](const svrClientParm* component) {
            // The package owns its parms: the walk hands them on writable.
            if (SystemClientParm* parm = AsSystemParm(const_cast<svrClientParm*>(component))) fn(parm, user);
            return true;
        });
}

void ReleasePackageParms(WadResourceIndex* index) {
    if (index == nullptr) return;
    // The index lists every parm the package made. Its templates are not walked: their
    // component lists also hold other servers' parms, freed with their contexts by now, and
    // parms of other packages.
    ScopedHeap outside(nullptr); // the package's own heap may be current, ignoring frees
    std::vector<const svrClientParm*> parms;
    wadResourceIter listed(index, kServerId, -1);
    while (const svrClientParm* parm = listed.Next())
        if (!parm->IsContext() && parm->ServerId() == kServerId && parm->Kind() < kClientKinds)
            parms.push_back(parm);
    // `unique` drops equal neighbours only, so the pointers are sorted first: B, A, B becomes A,
    // B, B and then A, B. A parm left in twice would be freed twice. `std::less` orders unrelated
    // pointers, which plain `<` does not guarantee.
    std::sort(parms.begin(), parms.end(), std::less<const svrClientParm*>());
    parms.erase(std::unique(parms.begin(), parms.end()), parms.end());
    if (parms.empty()) return;
    // The index forgets them before they go: no later walk meets a freed parm. The removal
    // reorders its copy.
    std::vector<const svrClientParm*> forget(parms);
    index->Remove(forget.data(), uint32_t(forget.size()));
    for (const svrClientParm* parm : parms) ClientParm_Release(const_cast<svrClientParm*>(parm));
}

void SetMiniModelMaterials(MiniModelMaterialsFn materials) {
    g_miniModelMaterials = materials;
}

// The system's own material is marked even when no mini-model callback is installed or no model is
// linked.
void SystemClientParm_MarkMaterials(SystemClientParm* parm) {
    if (parm == nullptr) return;
    MarkMaterial(nullptr, static_cast<const renMaterialClientParm*>(parm->material));
    if (g_miniModelMaterials == nullptr || parm->miniModels == nullptr) return;
    for (uint32_t i = 0; i < parm->miniModelCount; ++i)
        if (parm->miniModels[i] != nullptr) g_miniModelMaterials(parm->miniModels[i], &MarkMaterial, nullptr);
}

void MarkSystemMaterials(const WadResourceIndex* index) {
    ForEachPackageSystem(index, [](SystemClientParm* parm) { SystemClientParm_MarkMaterials(parm); });
}

void ResetPackageSystems(const WadResourceIndex* index) {
    // The release is idempotent: a parm visited twice gives its rows back once.
    ForEachPackageSystem(index, [](SystemClientParm* parm) { RampParm_Release(&parm->ramps); });
}

// The bits are masked in place, not shifted, so a system gives 0x30000 rather than the 3 that
// `Kind()` returns.
int32_t ptcClient_GetKindField(const goClient* client) {
    if (client == nullptr || client->ServerId() != kServerId) return -1;
    return int32_t(client->typeWord & kSvrKindMask);
}

} // namespace particle
