/*
 * Takes pooled objects through their life as animation players for camera behaviours, and hands
 * the steps out as a table of function pointers. Starting acquires an object, may move it into
 * another context, activates it and plays on it; releasing drops the end callbacks and returns the
 * object to its own context before the pool gets it. Both moves share one fixed table of objects
 * that are away, which moving in fills and moving home empties, so a moved object keeps its entry
 * until it is released or moved home.
 */
#include "gameplay/camera/camera_behaviour_objects.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/tree/anm_player.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_setup.h"

namespace camera {

namespace {

anmClient* AnimationOf(goGameObject* object) {
    return object != nullptr ? anmClient_OfObject(object) : nullptr;
}

Client* CameraOf(goGameObject* object) {
    if (object == nullptr) return nullptr;
    for (goClient* c = object->FirstClient(kServerId); c != nullptr; c = c->objectLink)
        if (Client* camera = Client_Of(c)) return camera;
    return nullptr;
}

// An object away from its own context, and that context.
struct AwayObject {
    goGameObject* object;
    svrContextBase* home;
    uint32_t homeSlot; // the home is read only while the server still holds it at that slot
};
// Entries 0 to g_awayCount - 1 are live, in no particular order; what lies beyond them is stale
// and must not be read.
AwayObject g_away[kBehaviourObjectsAway];
int32_t g_awayCount = 0;

int32_t FindAway(const goGameObject* object) {
    for (int32_t i = 0; i < g_awayCount; ++i)
        if (g_away[i].object == object) return i;
    return -1;
}

// The tree's other clients land in the target's components of their servers; for a server it
// has none of, the package's context stays current, which is where they were made.
void MoveTree(goGameObject* object, svrServerBase* objects, svrContextBase* package, svrContextBase* to) {
    // A context without an owning package skips the package push, and the matching pop is skipped
    // with it. The move reads whichever contexts are current, so both pushes must come before it,
    // and every push needs its pop or later work would run in the wrong context.
    svrServerBase* packages = package != nullptr ? svrGetServer(package->ServerId()) : nullptr;
    if (packages != nullptr) packages->PushContext(package);
    objects->PushContext(to);
    goServer_MoveObjectTreeToCurrent(object);
    objects->PopContext();
    if (packages != nullptr) packages->PopContext();
}

} // namespace

// On success the object is owned by `context` and has one entry in the table. Every refusal,
// including a move into the context it is already in, leaves no entry, so a later MoveHome returns
// false and does nothing.
bool BehaviourObject_MoveInto(goGameObject* object, svrContextBase* context) {
    if (object == nullptr || context == nullptr) return false;
    goServer* objects = goServer_Get();
    if (objects == nullptr || svrGetServer(object->ServerId()) != objects ||
        context->ServerId() != object->ServerId()) {
        tb::DebugPrintf("camera: a behaviour object cannot move into a context of server %d\n",
                        int(context->ServerId()));
        return false;
    }
    svrContextBase* home = objects->ContextAtSlot(object->ownerIndex);
    if (home == nullptr || home == context) return false;
    // A second move would record the intermediate context as home and lose the real one.
    if (FindAway(object) >= 0) return false;
    // Checked before the move, because an object moved without an entry could not find its way
    // back.
    if (g_awayCount == kBehaviourObjectsAway) {
        tb::DebugPrintf("camera: more than %d behaviour objects away from their contexts; this one stays\n",
                        kBehaviourObjectsAway);
        return false;
    }
    svrContextBase* package = home->ownerPackage;
    MoveTree(object, objects, package, context);
    // The owner slot is read again after the move: naming the target context is the proof that the
    // object itself arrived.
    if (objects->ContextAtSlot(object->ownerIndex) != context) {
        // Clients that went already come back with it.
        MoveTree(object, objects, package, home);
        tb::DebugPrintf("camera: a behaviour object did not move into its context\n");
        return false;
    }
    g_away[g_awayCount++] = AwayObject{object, home, home->slotIndex};
    return true;
}

bool BehaviourObject_MoveHome(goGameObject* object) {
    const int32_t i = FindAway(object);
    if (i < 0) return false;
    // Copied out first, since the next line may overwrite this slot.
    const AwayObject away = g_away[i];
    // The last entry fills the hole. With 3 entries and i = 0, the count drops to 2 and entry 2
    // lands in slot 0; when i is the last entry it is copied onto itself and falls outside the
    // count. The entry goes even if the home turns out to be gone.
    g_away[i] = g_away[--g_awayCount];
    goServer* objects = goServer_Get();
    // Only the pointer value is compared here; `away.home` is dereferenced further down, once the
    // server is known to hold it still.
    if (objects == nullptr || objects->ContextAtSlot(away.homeSlot) != away.home) {
        tb::DebugPrintf("camera: a behaviour object's own context is gone; it goes from where it is\n");
        return false;
    }
    MoveTree(object, objects, away.home->ownerPackage, away.home);
    return true;
}

bool BehaviourObject_Play(goGameObject* object, uint64_t animationHash, float speed,
                          anmPlayerEndCallback* callback, bool* held) {
    *held = false;
    anmClient* client = AnimationOf(object);
    if (client == nullptr || client->set == nullptr) return false;
    const uint32_t flat = client->set->FindAnimIndex(animationHash);
    if (flat == kAnmNone) return false;
    anmPlayer* players[kBehaviourObjectPlayers];
    const uint32_t started =
        client->PlayAnimByIndex(flat, players, kBehaviourObjectPlayers, true, true, -1.0f, kAnmCurveLinear);
    if (started == 0) return false;
    // Set ahead of the tick so that the first tick already has the behaviour's rate.
    client->rate = speed;
    client->Tick();
    // Held until every player has ended; one that ended within the tick holds nothing.
    *held = true;
    for (uint32_t i = 0; i < started; ++i) {
        players[i]->SetEndCallback(callback);
        if ((players[i]->flags & kAnmNodeFinished) != 0) *held = false;
    }
    return true;
}

goGameObject* BehaviourObject_Start(uint64_t rigHash, uint64_t animationHash, float speed,
                                    anmPlayerEndCallback* callback, bool* held, svrContextBase* context) {
    *held = false;
    goGameObject* object = goSpawnPool_AcquireByHash(rigHash);
    if (object == nullptr) return nullptr;
    // A refused move is not fatal: the object is activated and played in the context it is in.
    if (context != nullptr) (void)BehaviourObject_MoveInto(object, context);
    if (svrServerBase* server = svrGetServer(object->ServerId())) server->Activate(object);
    (void)BehaviourObject_Play(object, animationHash, speed, callback, held);
    return object;
}

void BehaviourObject_SetRate(goGameObject* object, float speed) {
    if (anmClient* client = AnimationOf(object)) client->rate = speed;
}

bool BehaviourObject_Camera(goGameObject* object, Mat44* world, float* angleOfView) {
    Client* camera = CameraOf(object);
    if (camera == nullptr) return false;
    camera->transform.GetWorldMatrix(world);
    *angleOfView = camera->GetFov();
    return true;
}

void BehaviourObject_ResetAnimation(goGameObject* object) {
    if (anmClient* client = AnimationOf(object)) client->ResetAll();
}

// MoveHome returns false for an object that was never moved, which is the normal case outside the
// UI, so its result is dropped and the object goes to the pool either way.
void BehaviourObject_Release(goGameObject* object) {
    if (object == nullptr) return;
    // The state that was told of the players' ends is going.
    if (anmClient* client = AnimationOf(object)) client->SetEndCallback(nullptr);
    // Its pool is its own package's, which its own context names.
    (void)BehaviourObject_MoveHome(object);
    goGameObject_Release(object);
}

int32_t BehaviourObject_FindJoint(goGameObject* object, uint64_t jointHash) {
    if (object == nullptr || object->skeleton == nullptr || jointHash == 0) return -1;
    return anmSkeleton_FindJointByHash(object->skeleton, jointHash);
}

// The id is resolved on each call, so no pointer to the source outlives it. A negative joint, or
// an object without a skeleton, gives the object's own position.
bool BehaviourObject_SourcePoint(uint64_t objectId, int32_t joint, Vec4* out) {
    goGameObject* object = GameObjectId_ResolveWhole(objectId);
    if (object == nullptr) return false;
    Mat44 world = Mat44_Identity();
    if (joint >= 0 && object->skeleton != nullptr) {
        // The cached joint matrix is used only while it is current; otherwise this one joint is
        // computed.
        if (anmSkeleton_IsWorldCacheCurrent(object->skeleton))
            anmSkeleton_GetJointWorldMatrix(object->skeleton, joint, &world);
        else
            anmSkeleton_ComputeJointWorldMatrix(object->skeleton, &world, joint);
    } else {
        object->transform.GetWorldMatrix(&world);
    }
    *out = world.r[3];
    return true;
}

BehaviourObjectHost BehaviourObjects_GameHost() {
    BehaviourObjectHost host;
    host.start = [](uint64_t rig, uint64_t animation, float speed, bool ui, anmPlayerEndCallback* callback,
                    bool* held) {
        // Looked up at each start and not when the host is built, so a pause context set later is
        // still picked up. For the world blender it is null, which means no move.
        svrContextBase* pause = ui ? Camera_Module().pauseContext : nullptr;
        static bool logged = false;
        if (ui && pause == nullptr && !logged) {
            logged = true;
            tb::DebugPrintf(
                "camera: no pause context \"CTX_SwitchPause_R_Perm\"; UI behaviour objects stay in "
                "their own and pause with the world\n");
        }
        return BehaviourObject_Start(rig, animation, speed, callback, held, pause);
    };
    host.setRate = &BehaviourObject_SetRate;
    host.camera = &BehaviourObject_Camera;
    host.resetAnimation = &BehaviourObject_ResetAnimation;
    // The UI flag is not needed: the table of away objects already tells which ones have to go
    // home.
    host.release = [](goGameObject* object, bool) { BehaviourObject_Release(object); };
    host.findJoint = &BehaviourObject_FindJoint;
    host.sourcePoint = &BehaviourObject_SourcePoint;
    return host;
}

} // namespace camera
