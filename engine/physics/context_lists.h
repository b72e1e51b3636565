// What the collision and physics contexts share of the framework's client lists: a client that
// fails activation goes back to the inactive list, and contexts are freed into the heap they
// came from.
#pragma once

#include "core/memory/global_operators.h"
#include "framework/server/svr_context.h"

namespace physics {

/// Unlinked from the active list, appended to the inactive one, its active bit cleared.
inline void ReturnToInactive(svrContext<svrListContainer>* context, svrClientList* client) {
    context->active.Unlink(client);
    --context->activeClientCount;
    context->inactive.PushBack(client);
    client->stateFlags &= static_cast<uint8_t>(~kSvrStateActive);
}

inline void FreeContext(svrContextBase* context) {
    if (context == nullptr) return;
    context->~svrContextBase();
    Mem_GlobalFree(context);
}

} // namespace physics
