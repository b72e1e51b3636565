// The reticle's world: the player and its object, the main view and the view rays of the cameras,
// the full-screen fades, the world's gravity, the "SonTarget" marker lookup, level streaming's
// loaded test, the companion and the UI's event. The player's collision layer, the throwable's
// segment cast, the creatures' joints and the mechanic lists of the global game data are seams.
#include "app/seams.h"
#include "app/services/world/pickup_services.h"
#include "app/streaming/companion.h"
#include "app/streaming/wad_stream.h"
#include "core/math/vec4_ops.h"
#include "core/text/string_hash.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/physicsworld.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/pickups/reticle.h"
#include "render/ren/views/ren_view.h"
#include "script/entity/entity_system.h"
#include "ui/ui_event.h"

#include <cmath>

namespace {

using S = eSeam;

goPlayer* LivePlayer() {
    goPlayer* player = goPlayer_Current();
    return player != nullptr && player->creature != nullptr && player->creature->gameObject != nullptr
               ? player
               : nullptr;
}

goSoldier* PlayerCreature() {
    goPlayer* player = LivePlayer();
    return player != nullptr ? player->creature : nullptr;
}

goGameObject* PlayerObject() {
    goSoldier* creature = PlayerCreature();
    return creature != nullptr ? creature->gameObject : nullptr;
}

// The main view's eye and its forward (the view looks down its -z).
void MainView(Vec4* position, Vec4* forward) {
    const camera::View* view = camera::GetView(1);
    if (view == nullptr) {
        *position = Vec4_UnitW();
        *forward = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
        return;
    }
    *position = Vec4_WithW(view->CameraMatrix.r[3], 1.0f);
    *forward = Vec4_WithW(Vec4_Neg(view->CameraMatrix.r[2]), 0.0f);
}

// Camera 0 is the main view itself: its eye and forward. The lookup by name answers a name no
// camera has with the view's backward axis, which would aim the reticle behind the camera.
bool ViewRay(uint64_t camera, Vec4* origin, Vec4* direction) {
    if (camera::GetView(1) == nullptr) return false;
    if (camera == 0) {
        MainView(origin, direction);
        return true;
    }
    camera::Camera_GetViewRay(camera, origin, direction);
    return true;
}

bool FadeVisible() {
    float colour[4] = {};
    renFadeColour(0, colour); // the larger of both fades
    return colour[3] > 0.0f;
}

float GravityY() {
    physics::PhysicsWorldHandle world = physics::GetWorld(0);
    if (world == nullptr || *world == nullptr) return -9.8f;
    const float y = (*world)->Gravity()[1];
    return std::isfinite(y) ? y : -9.8f;
}

// Called from the cast job: the object's marker elements are not changed during the animation
// update it runs beside.
bool HasSonTarget(goGameObject* object) {
    static const uint64_t kSonTarget = StringHash64NoCase("SonTarget");
    return object != nullptr && Marker_FindByGameObjectAndId(object, kSonTarget) != nullptr;
}

// Some level holds a slot, and every held slot's level is initialised.
bool LevelsLoaded() {
    bool any = false;
    for (WadLevelSlot* slot = WadStream_FirstSlot(); slot != nullptr; slot = WadStream_NextSlot(slot)) {
        if (slot->record < 0) continue;
        const WadLevelRecord* record = WadStream_SlotRecord(slot);
        if (record == nullptr || WadStream_FindLoadedLevelContext(record->name) == nullptr) return false;
        any = true;
    }
    return any;
}

goGameObject* CompanionObject() {
    goSoldier* companion = Companion_Creature();
    return companion != nullptr ? companion->gameObject : nullptr;
}

} // namespace

void ReticleServices_Install() {
    ReticleHost reticle{};
    reticle.player = [] { return LivePlayer() != nullptr; };
    reticle.playerCreature = &PlayerCreature;
    reticle.playerObject = &PlayerObject;
    reticle.companionObject = &CompanionObject;
    // The collision layers name none of the player's yet (asked at each kick, on this thread).
    reticle.playerLayer = [] {
        Seam(S::kReticle_World);
        return uint16_t{0xFFFF};
    };
    reticle.mainView = &MainView;
    reticle.viewRay = &ViewRay;
    reticle.fadeVisible = &FadeVisible;
    reticle.gravityY = &GravityY;
    reticle.hasSonTarget = &HasSonTarget;
    reticle.levelsLoaded = &LevelsLoaded;
    reticle.postReticleEvent = [](int32_t kind) { UI_PostEvent(kEvtUiReticle, static_cast<uint64_t>(kind)); };
    ReticleHost_Install(reticle);
}
