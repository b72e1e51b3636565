/*
 * Makes and lets go the effect objects that stand for arrows in flight. SpawnNamed finds a
 * template by name hash and hands it to Spawn, which returns an object id; Release takes that id
 * back and resolves it again. No pointer is kept between the calls, so an object that has ended in
 * the meantime is simply not found.
 */
#include "app/services/creatures/arrow_objects.h"

#include "core/system/debug_output.h"
#include "framework/server/svr_client.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_server.h"
#include "resources/wad_lookup.h"
#include "script/effects/effect_monitor.h"

uint64_t ArrowObjects_Spawn(const svrClientParm* templateRecord, const Mat44& world) {
    // Forced: an arrow in flight is never refused for the effects' budget.
    EffectMonitor* monitor = SpawnEffectMonitorAt(templateRecord, world, 0, true);
    goGameObject* object = monitor != nullptr ? monitor->Object() : nullptr;
    if (object == nullptr) return 0;
    const uint64_t id = GameObjectId_Of(object);
    if (id == 0) {
        // The arrow reaches its objects by id only: one it cannot name would never be let go.
        tb::DebugPrintf("arrow: its object '%s' has no pool slot\n", object->GetName());
        monitor->Release(0.0f);
    }
    // Still 0 when the object was released just above, so the caller sees the same answer as when
    // nothing was made.
    return id;
}

uint64_t ArrowObjects_SpawnNamed(uint64_t nameHash, const Mat44& world) {
    const auto* record = static_cast<const svrClientParm*>(wadLookupByHash(nameHash));
    // The hash may name any kind of record, so the server id is checked before the record is used
    // as an object template. Contexts of that server are turned away too.
    if (record == nullptr || record->ServerId() != kGoServerId || record->IsContext()) {
        tb::DebugPrintf("arrow: no object template %016llx in the current packages\n",
                        static_cast<unsigned long long>(nameHash));
        return 0;
    }
    return ArrowObjects_Spawn(record, world);
}

void ArrowObjects_Release(uint64_t id, float fade) {
    goGameObject* object = GameObjectId_Resolve(id);
    if (object == nullptr) return;
    goGameObjectController* controller = object->controller;
    // The kind is checked before the controller is treated as an effect's, since the id may
    // resolve to an object with another kind of controller.
    if (controller == nullptr || controller->kind != kGoControllerEffect) return; // not one of ours
    if (EffectMonitor* monitor = EffectMonitor::OfController(controller)) monitor->Release(fade);
}
