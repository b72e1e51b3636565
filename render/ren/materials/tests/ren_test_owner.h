// An active package context that owns nothing and has no server behind it: what the custom
// target registry and the views ask of a target's owner.
#pragma once

#include "framework/server/svr_context_base.h"

namespace rentest {

class ActiveOwner final : public svrContextBase {
public:
    ActiveOwner() : svrContextBase(nullptr) { stateFlags |= kSvrStateActive; }
    void UpdateClients(void*) override {}
    void Shutdown() override {}
    bool ActivateClient(svrClientList*) override { return false; }
    bool DeactivateClient(svrClientList*) override { return false; }
    svrClientParm* CreateClientParm(const void*, const svrClientType*) override { return nullptr; }
    svrClientList* CreateClient(const svrClientParm*, void*) override { return nullptr; }
    void DestroyClient(svrClientList*) override {}
};

} // namespace rentest
