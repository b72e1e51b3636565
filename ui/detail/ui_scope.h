// Helpers the interface's files share: the package server, a package pushed for a scope, and
// the child objects of a game object.
#pragma once

#include "framework/server/svr_multi_context.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_game_object.h"
#include "resources/wad_context.h"

namespace ui_detail {

inline svrMultiContext* Packages() {
    return static_cast<svrMultiContext*>(svrGetServer(kWadServerId));
}

inline wadContext* CurrentPackage() {
    svrMultiContext* wads = Packages();
    return wads != nullptr ? static_cast<wadContext*>(wads->GetCurrentContext()) : nullptr;
}

/// The package is the current context of its server for the scope.
struct PackageScope {
    svrServerBase* server;
    explicit PackageScope(wadContext* package)
        : server(package != nullptr ? svrGetServer(package->ServerId()) : nullptr) {
        if (server != nullptr) server->PushContext(package);
    }
    ~PackageScope() {
        if (server != nullptr) server->PopContext();
    }
    PackageScope(const PackageScope&) = delete;
    PackageScope& operator=(const PackageScope&) = delete;
};

/// Child objects are the game objects in the object's list of type 1.
template <class Fn> void ForEachChild(goGameObject* object, Fn&& fn) {
    for (goClient* c = object->clientLists[0]; c != nullptr;) {
        goClient* next = c->objectLink; // the action may unlink the child
        if (c->IsGameObject()) fn(static_cast<goGameObject*>(c));
        c = next;
    }
}

} // namespace ui_detail
