// The reticle's world: the player and its object, the main view and the view rays of the cameras,
// the full-screen fades, the world's gravity, the "SonTarget" marker lookup, level streaming's
// loaded test, the companion, the skeletons' joints, the throwable's segment cast and the UI's
// event. The player's collision layer and the mechanic lists of the global game data are seams.
#include "app/seams.h"
#include "app/services/world/pickup_services.h"
#include "app/streaming/companion.h"
#include "app/streaming/wad_stream.h"
#include "core/math/vec4_ops.h"
#include "core/text/string_hash.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_query.h"
#include "engine/physics/physics_setup.h"
#include "engine/physics/physicsworld.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/go_prop.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameplay/camera/camera_view.h"
#include "gameplay/pickups/reticle.h"
#include "render/ren/views/ren_view.h"
#include "script/entity/entity_system.h"
#include "ui/ui_event.h"

#include <cmath>
#include <cstdint>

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

// The skeleton's joint as a world matrix; false without a skeleton or such a joint.
bool JointWorld(goGameObject* object, int32_t joint, Mat44* out) {
    const anmSkeleton* skeleton = object != nullptr ? object->skeleton : nullptr;
    if (skeleton == nullptr || joint < 0 || joint >= anmSkeleton_JointCount(skeleton)) return false;
    anmSkeleton_ComputeJointWorldMatrix(skeleton, out, joint);
    return true;
}

Vec4 PlayerJoint(int16_t joint) {
    Mat44 world;
    return JointWorld(PlayerObject(), joint, &world) ? Vec4_WithW(world.r[3], 1.0f) : Vec4_UnitW();
}

bool CreatureJoint(goSoldier* creature, uint64_t joint, Mat44* world, int16_t* index) {
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    const int32_t found = object != nullptr && object->skeleton != nullptr
                              ? anmSkeleton_FindJointByHash(object->skeleton, joint)
                              : -1;
    if (found < 0 || found > INT16_MAX || !JointWorld(object, found, world)) return false;
    *index = static_cast<int16_t>(found);
    return true;
}

// Whatever hangs from the player (its weapons, what it carries) is passed as the player is.
int PastThePlayer(const collision::QueryFilter* filter, collision::QueryHit* hit, int,
                  const collision::QueryFilter*) {
    goGameObject* object = hit->client != nullptr ? hit->client->owner : nullptr;
    const auto* player = static_cast<const goSoldier*>(filter->userData);
    if (object == nullptr || player == nullptr) return 0;
    if (object == player->gameObject) return 1;
    return goGameObject_FindSoldierUp(object) == player ? 1 : 0;
}

// The throwable's segment cast: a ray through the world past the player and its attachments.
bool SegmentCast(const Vec4& from, const Vec4& to, Vec4* hit) {
    goSoldier* player = PlayerCreature();
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.ExcludeGameObject = player != nullptr ? player->gameObject : nullptr;
    filter.SourceGameObject = filter.ExcludeGameObject;
    filter.hitCallback = &PastThePlayer;
    filter.userData = player;
    alignas(16) float a[4], b[4];
    Vec4_Store(Vec4_WithW(from, 1.0f), a);
    Vec4_Store(Vec4_WithW(to, 1.0f), b);
    collision::QueryHit found;
    if (collision::RayCast(a, b, &filter, &found) == 0) return false;
    *hit = Vec4_Set(found.position[0], found.position[1], found.position[2], 1.0f);
    return true;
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
    reticle.playerJoint = &PlayerJoint;
    reticle.creatureJoint = &CreatureJoint;
    reticle.segmentCast = &SegmentCast;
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
