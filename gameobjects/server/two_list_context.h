// Contexts whose active clients stand in two lists, one per client kind (0 and 1): updated
// kind 0 first, then kind 1, each in order of activation (the effect server's curves and
// poly-lines). And the collision server's context and server, which release nothing beyond
// their framework bases. Main thread.
#pragma once

#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"

#include <cstdint>

using svrTwoListContext = svrContext<svrMultiClientContainer<2>>;

namespace collision {

constexpr uint8_t kServerId = 4;

class Context : public svrContext<svrListContainer> {
public:
    using svrContext::svrContext;
    /// The deleting form: destroys the context, then frees it with flag bit 0 unless bit 2 says
    /// it lies in memory it does not own.
    static void Destroy(Context* context, uint32_t flags);
};

class Server : public svrMultiContext {
public:
    Server() : svrMultiContext(kServerId) {}
    static void Destroy(Server* server, uint32_t flags);
};

} // namespace collision
