// The world map's icons reach the map scene and the game objects through here.
#include "app/services/world/map_icon_services.h"

#include "app/seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/quests/map_icon_table.h"

namespace {

// The null result means no icon object was made, and callers must cope with it.
goGameObject* SpawnIcon(uint64_t) {
    Seam(eSeam::kMapScene_Icons);
    return nullptr;
}
// Shared by four host entries with the same signature, so their calls end up in one count.
void MapSceneStep(goGameObject*) {
    Seam(eSeam::kMapScene_Icons);
}
void TransformFromWad(const char*, const float*, float out[4]) {
    Seam(eSeam::kMapScene_Icons);
    // Clears all four values so that the caller does not read uninitialised floats.
    for (int i = 0; i < 4; ++i) out[i] = 0.0f;
}

} // namespace

void MapIcons_InstallHost() {
    MapIconHost& host = MapIcons_Host();
    host.spawnIcon = &SpawnIcon;
    host.markForMap = &MapSceneStep;
    host.registerAnchors = &MapSceneStep;
    host.unregisterAnchors = &MapSceneStep;
    host.transformFromWad = &TransformFromWad;
    host.stampFrame = &MapSceneStep;
    host.release = &goGameObject_Release;
}
