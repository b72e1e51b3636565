// The effect server (id 8) and its contexts: a package's effect clients (NURBS curves and
// poly-lines) live in an effect context, one list per client kind, and are made and updated by
// the factory of their kind (fx_client_factory.h). Main thread.
//
//   svrServerBase* server = fxServer_Create();   // the boot's server table makes it
//   server->Register();
#pragma once

#include "framework/server/svr_context.h"
#include "framework/server/svr_multi_context.h"
#include "render/fx/curves/fx_curves.h"

#include <cstdint>

constexpr int32_t kFxServerId = 8;
constexpr int32_t kFxServerItems = 4096;

class fxServerContext final : public svrContext<svrMultiClientContainer<2>> {
public:
    explicit fxServerContext(const svrMultiClientParm* contextParm);
    /// Each factory updates this context's clients, factory 0 first.
    void UpdateClients(void* updateArg) override;
    /// The factory of the record's kind byte builds the parameter record; null without one.
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    /// The factory of the parm's kind frees it (its arrays, then the record).
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    /// The factory of the parm's kind byte makes the client; null without one.
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    /// The factory of the client's kind destroys it and frees its block.
    void DestroyClient(svrClientList* client) override;
    /// Runs the client's on-activate (a poly-line publishes its sphere).
    bool CanActivateClient(svrClientList* client) override;
    bool CanDeactivateClient(svrClientList* client) override;
};

class fxServer final : public svrMultiContext {
public:
    fxServer();
    ~fxServer() override;
    svrContextBase* NewContext(const svrMultiClientParm* parm, void* owner) override;
    void DeleteContext(svrContextBase* context) override;

    fxCurveSphereList spheres; // 4096 entries from the creating thread's heap; the current list
};

/// A new effect server; null when it or its sphere list cannot be allocated.
svrMultiContext* fxServer_Create();
