#include "gameplay/camera/camera_behaviour_objects.h"

#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/tree/anm_player.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/camera/camera_client.h"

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

} // namespace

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
                                    anmPlayerEndCallback* callback, bool* held) {
    *held = false;
    goGameObject* object = goSpawnPool_AcquireByHash(rigHash);
    if (object == nullptr) return nullptr;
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

void BehaviourObject_Release(goGameObject* object) {
    if (object == nullptr) return;
    // The state that was told of the players' ends is going.
    if (anmClient* client = AnimationOf(object)) client->SetEndCallback(nullptr);
    goGameObject_Release(object);
}

int32_t BehaviourObject_FindJoint(goGameObject* object, uint64_t jointHash) {
    if (object == nullptr || object->skeleton == nullptr || jointHash == 0) return -1;
    return anmSkeleton_FindJointByHash(object->skeleton, jointHash);
}

bool BehaviourObject_SourcePoint(uint64_t objectId, int32_t joint, Vec4* out) {
    goGameObject* object = GameObjectId_ResolveWhole(objectId);
    if (object == nullptr) return false;
    Mat44 world = Mat44_Identity();
    if (joint >= 0 && object->skeleton != nullptr) {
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
    host.start = [](uint64_t rig, uint64_t animation, float speed, bool, anmPlayerEndCallback* callback,
                    bool* held) { return BehaviourObject_Start(rig, animation, speed, callback, held); };
    host.setRate = &BehaviourObject_SetRate;
    host.camera = &BehaviourObject_Camera;
    host.resetAnimation = &BehaviourObject_ResetAnimation;
    host.release = [](goGameObject* object, bool) { BehaviourObject_Release(object); };
    host.findJoint = &BehaviourObject_FindJoint;
    host.sourcePoint = &BehaviourObject_SourcePoint;
    return host;
}

} // namespace camera
