/*
 * Ties an entity client's teardown to the kind stored in its data record, which the small readers
 * below decode with a length check, giving 0 for a missing or short record.
 */
#include "render/ren/scene/ren_entity_client.h"

#include "core/memory/global_operators.h"

#include <cstring>

EntityClient::EntityClient(const ClientParmBase* parm, goGameObject* owner) : EntityClientBase(parm, owner) {
    PtrList_Init(&overrides);
    PtrList_Init(&dynamicLinks);
}

EntityClient::~EntityClient() {
    // Clearing the list only drops its nodes, so the records have to be freed while the list still
    // leads to them.
    for (PtrListIter it = PtrListIter_Init(&overrides); PtrListIter_NotEnd(&it); PtrListIter_Next(&it))
        Mem_GlobalFree(PtrListIter_Item(&it));
    PtrList_Clear(&overrides);
    PtrList_Clear(&dynamicLinks);
    // Other kinds only borrow this pointer. The kind is read from the record, so this must run
    // before the base teardown.
    if (EntityKind() == kEntityKindWithBlock) Mem_GlobalFree(kindData);
    kindData = nullptr;
}

uint16_t EntityClient::EntityKind() const {
    uint16_t kind = 0;
    if (data != nullptr && parm->dataSize >= sizeof kind) std::memcpy(&kind, data, sizeof kind);
    return kind;
}

uint8_t EntityClient::SubKind() const {
    return data != nullptr && parm->dataSize >= 3 ? reinterpret_cast<const uint8_t*>(data)[2] : 0;
}

uint8_t EntityClient::ZoneIndex() const {
    return data != nullptr && parm->dataSize >= 5 ? reinterpret_cast<const uint8_t*>(data)[4] : 0;
}
