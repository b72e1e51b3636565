// Map icon objects: a token's icon spawned into the map scene, placed at the token's map
// position and remembered in the icon table; recycled back through the object's release.
#include "core/text/string_hash.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/seams.h"
#include "gameplay/quests/map_icon_table.h"
#include "gameplay/quests/world_map.h"

namespace {

constinit MapIconHost g_host{};

constexpr uint64_t kTrackedChild = StringHash64NoCase("gountracked");

} // namespace

MapIconHost& MapIcons_Host() {
    return g_host;
}

MapToken* MapIconTable::FindForObject(const goGameObject* object) {
    return object != nullptr ? Find(GameObjectId_Of(object)) : nullptr;
}

// Spawns the icon, enters it in the icon table, places it, then registers its tracked child if it
// has one. Returns null, with nothing registered, when no icon could be spawned.
goGameObject* MapToken::CreateIcon() {
    const MapIconHost& host = g_host;
    goGameObject* icon = host.spawnIcon != nullptr ? host.spawnIcon(iconHash) : nullptr;
    if (icon == nullptr) return nullptr;
    goGameObject_MarkTree(icon);
    if (host.markForMap != nullptr) host.markForMap(icon);
    if (host.registerAnchors != nullptr) host.registerAnchors(icon);
    MapIconTable::Add(GameObjectId_Of(icon), this);

    float p[4] = {Coordinates[0], Coordinates[1], Coordinates[2], Coordinates[3]};
    if (wadName != nullptr) {
        // Stays all zero when the host entry is missing, so the test of p[3] below fails and the
        // icon is not moved. Without a package name the token's coordinates are used as they are.
        float inScene[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        if (host.transformFromWad != nullptr) host.transformFromWad(wadName, Coordinates, inScene);
        for (int i = 0; i < 4; ++i) p[i] = inScene[i];
    }
    // A token with no place on the map keeps the spawn position.
    if (p[3] > 0.0f) {
        icon->transform.local.r[3] = Vec4_Set(p[0], p[1] + data->HeightOffset, p[2], p[3]);
        // The local matrix is written directly, so the change is announced by hand; the skeleton's
        // world matrices are updated only after that.
        TransformGeneration_Advance();
        icon->transform.node.MarkChanged();
        if (icon->skeleton != nullptr) anmSkeleton_UpdateWorldMatrices(icon->skeleton, 0, 0);
        if (host.stampFrame != nullptr) host.stampFrame(icon);
    }
    if (goGameObject* tracked = goGameObject_FindClientByNameHash(icon, kTrackedChild, 0)) {
        trackedIcon = tracked;
        if (host.registerAnchors != nullptr) host.registerAnchors(tracked);
        // The child has an id of its own; mapping it to the same token makes a pick on either
        // object give this token.
        MapIconTable::Add(GameObjectId_Of(tracked), this);
    }
    return icon;
}

// Takes the token from the icon table, not from the object it is called on. An icon with no entry,
// such as one dropped by a full table, skips the table clean-up but is still released. Release
// comes last, because the steps before it still use the icon.
void MapToken::RecycleIcon(goGameObject* icon) {
    const MapIconHost& host = g_host;
    const uint64_t id = icon != nullptr ? GameObjectId_Of(icon) : 0;
    if (MapToken* token = MapIconTable::Find(id)) {
        MapIconTable::Remove(id);
        if (token->trackedIcon != nullptr) MapIconTable::Remove(GameObjectId_Of(token->trackedIcon));
    }
    if (icon == nullptr) return;
    if (host.unregisterAnchors != nullptr) host.unregisterAnchors(icon);
    if (host.release != nullptr) host.release(icon);
}
