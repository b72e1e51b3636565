/*
 * Links the encounter manager to game objects and packages through one constant table of
 * callbacks, installed once the system is initialised and withdrawn before it shuts down.
 */
#include "app/services/encounter_services.h"

#include "app/seams.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "resources/wad_context.h"

namespace {

bool ResolveCreature(uint64_t id, EncounterCreatureInfo* out, void*) {
    goGameObject* object = GameObjectId_ResolveWhole(id);
    if (object == nullptr) return false;
    // `alive` means only that the id still resolves to an object; no health is read.
    out->alive = true;
    out->name = object->GetName();
    goCreatureController* controller = goCreatureController_OfObject(object);
    // An object with no controller still resolves, with `isAI` false; only an unresolved id
    // returns false, leaving `out` untouched.
    out->isAI = controller != nullptr && controller->AsAI() != nullptr;
    return true;
}

int32_t LevelId(const void* level, void*) {
    return static_cast<const wadContext*>(level)->wadId;
}

constexpr EncounterWorld kWorld = [] {
    EncounterWorld world{};
    world.resolveCreature = &ResolveCreature;
    world.levelId = &LevelId;
    return world;
}();

} // namespace

void EncounterServices_Start() {
    EncounterSystem_Init();
    EncounterManager_SetWorld(&kWorld);
    Seam(eSeam::kEncounterServices_World);
}

void EncounterServices_Stop() {
    EncounterManager_SetWorld(nullptr);
    EncounterSystem_Shutdown();
}
