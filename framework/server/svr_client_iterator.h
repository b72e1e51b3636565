// A walk over every client of one server: through each active context, then (when asked) each
// inactive one; in each context its active storage, then its inactive list. Filters: the package
// that owns the context, and the client kind. Main thread.
//
//   svrClientIterator it(kAnimationServerId, package, -1, true);
//   while (svrClientList* client = it.Next()) server->Destroy(client); // the walk goes on
//
// The client just given may be destroyed before the next call; the walk then goes on with the
// one after it. A client deactivated meanwhile moves to its context's inactive list and is met
// again there. Destroying other clients, or moving contexts between the server's arrays, during
// the walk is not supported.
#pragma once

#include "framework/server/svr_context_base.h"

#include <cstdint>

class svrMultiContext;

class svrClientIterator {
public:
    /// `package` null: contexts of any package; `kind` negative: clients of any kind. A server
    /// id that names no multi-context server gives an empty walk.
    svrClientIterator(int32_t serverId, const svrContextBase* package, int32_t kind,
                      bool withInactiveContexts);
    /// The next client, or null once the walk is over.
    svrClientList* Next();

private:
    bool EnterNextContext();

    svrMultiContext* server_ = nullptr;
    const svrContextBase* package_;
    int32_t kind_;
    int32_t arrays_;    // 1: active contexts only, 2: then the inactive ones
    int32_t array_ = 0; // the context array being walked
    int32_t contextIndex_ = -1;
    svrContextBase* context_ = nullptr;
    bool inInactiveList_ = false;
    svrClientCursor cursor_{};
};
