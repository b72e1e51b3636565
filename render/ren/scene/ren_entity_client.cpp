#include "render/ren/scene/ren_entity_client.h"

#include "core/memory/global_operators.h"

#include <cstring>

EntityClient::EntityClient(const ClientParmBase* parm, goGameObject* owner)
    : dc::Client<dc::tEntity>(parm, owner) {
    PtrList_Init(&ownedBlocks);
    PtrList_Init(&references);
}

EntityClient::~EntityClient() {
    for (PtrListIter it = PtrListIter_Init(&ownedBlocks); PtrListIter_NotEnd(&it); PtrListIter_Next(&it))
        Mem_GlobalFree(PtrListIter_Item(&it));
    PtrList_Clear(&ownedBlocks);
    PtrList_Clear(&references);
    if (EntityKind() == kEntityKindWithBlock) Mem_GlobalFree(kindBlock);
    kindBlock = nullptr;
}

uint16_t EntityClient::EntityKind() const {
    uint16_t kind = 0;
    if (data != nullptr && parm->dataSize >= sizeof kind) std::memcpy(&kind, data, sizeof kind);
    return kind;
}
