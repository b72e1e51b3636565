// A package made the current context of the package server for a scope, so that look-ups and
// spawns inside it resolve in that package. A null package (or no server) pushes nothing.
#pragma once

#include "resources/wad_context.h"
#include "resources/wad_server.h"

class goPackageScope {
public:
    explicit goPackageScope(wadContext* package) {
        if (package == nullptr) return;
        server_ = wadServer_Get();
        if (server_ != nullptr) server_->PushContext(package);
    }
    ~goPackageScope() {
        if (server_ != nullptr) server_->PopContext();
    }
    goPackageScope(const goPackageScope&) = delete;
    goPackageScope& operator=(const goPackageScope&) = delete;

private:
    wadServer* server_ = nullptr;
};
