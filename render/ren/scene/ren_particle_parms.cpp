#include "render/ren/scene/ren_particle_parms.h"

#include "core/system/debug_output.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/scene/ren_particle_clients.h"
#include "render/ren/scene/ren_particle_server.h"

#include "core/memory/pooled_list.h"

namespace particle {

const svrClientParm* SystemClientParm_FirstMaterial(const SystemClientParm* parm) {
    const PooledListNode* head = parm != nullptr ? parm->children : nullptr;
    if (head == nullptr) return nullptr;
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

void ClientParm_Release(svrClientParm* parm) {
    if (parm == nullptr || parm->IsContext()) return;
    if (ClientFactoryBase* factory = ClientFactory_ForKind(parm->Kind())) factory->ReleaseClientParm(parm);
}

int32_t ptcClient_GetKindField(const goClient* client) {
    if (client == nullptr || client->ServerId() != kServerId) return -1;
    return int32_t(client->typeWord & kSvrKindMask);
}

} // namespace particle
