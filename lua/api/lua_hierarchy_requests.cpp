/*
 * Enters a blackboard into the global map when its queued request runs, and lets callers see
 * whether such a request is still waiting for an owner.
 */
#include "lua/api/lua_hierarchy_requests.h"

#include "gameobjects/go_blackboard_map.h"

void RegisterBlackboard_Request::Execute(RequestContext*) {
    // Id 0 is the global blackboard, which the blackboard boxes keep; no object registers it.
    if (owner == 0 || blackboard == nullptr) return;
    BlackboardMap_Get().Set(owner, blackboard);
}

bool LuaRequest_BlackboardQueued(const RequestQueue* queue, uint64_t ownerId) {
    if (queue == nullptr) return false;
    const int32_t type = RequestWithType<RegisterBlackboard_Request>::s_typeId;
    for (const RequestNode* node = queue->head; node != nullptr; node = node->next) {
        const Request* request = node->request;
        // The type id must match before the cast, as the queue may link requests of other types.
        if (request->typeId == type &&
            static_cast<const RegisterBlackboard_Request*>(request)->owner == ownerId)
            return true;
    }
    return false;
}
