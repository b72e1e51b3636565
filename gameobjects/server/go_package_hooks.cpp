/*
 * Fills the package layer's table of callbacks with adapters that turn its untyped clients and
 * objects back into game-object types. Path queries report success only for a non-empty path, and
 * the release callbacks fix the order in which a package's contexts, attachments and pools go
 * away.
 */
#include "gameobjects/server/go_package_hooks.h"

#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/seams.h"

namespace {

// Every client the package layer indexes is a component client.
goClient* AsClient(svrClient* client) {
    // The casts are unchecked, so a client of another kind must not reach these callbacks.
    return static_cast<goClient*>(static_cast<svrClientList*>(client));
}

bool ClientIdPath(svrClient* client, GuidList* out) {
    *out = GuidList{};
    AsClient(client)->GetIdPath(out);
    return out->count != 0;
}

void* ClientGameObject(svrClient* client) {
    goClient* c = AsClient(client);
    // Converted to goGameObject before becoming void*, since the object callbacks below cast the
    // pointer straight back to that type.
    return c->IsGameObject() ? static_cast<goGameObject*>(c) : c->owner;
}

bool ObjectGuidPath(void* object, GuidList* out) {
    *out = GuidList{};
    static_cast<goGameObject*>(object)->GetGuidPath(out);
    return out->count != 0;
}

uint32_t ObjectFlags(void* object) {
    return static_cast<goGameObject*>(object)->stateFlags;
}

const char* ObjectName(void* object) {
    return static_cast<goGameObject*>(object)->GetName();
}

} // namespace

void goGameObject_InstallPackageHooks() {
    // Starts from the installed table, so hooks not set here keep their values when it is written
    // back.
    WadObjectHooks hooks = Wad_GetObjectHooks();
    hooks.clientIdPath = &ClientIdPath;
    hooks.clientGameObject = &ClientGameObject;
    hooks.objectGuidPath = &ObjectGuidPath;
    hooks.objectFlags = &ObjectFlags;
    hooks.objectName = &ObjectName;
    hooks.findObjectsByGuidPath = &goServer_FindObjectsByGuidPath;
    hooks.poolCreate = [](wadContext* wad) { (void)GameObjectPool_Create(wad); };
    hooks.poolRelease = [](wadContext* wad) {
        // Contexts are released while the package's object pool still exists.
        goServer_ReleasePackageContexts(wad);
        GameObjectPool_Release(wad);
    };
    hooks.spawnPoolsClear = [](wadContext* wad) {
        // A held object of the package leaves its hand before the pool frees it: the hand's
        // end, with its soldier's later, still reaches the object.
        AttachmentSystem_DropPackage(wad);
        goSpawnPoolSet_Destroy(wad);
    };
    Wad_SetObjectHooks(&hooks);
}
