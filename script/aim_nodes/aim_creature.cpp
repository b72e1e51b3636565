/*
 * Answers the aim nodes' questions about a creature from its live move, animation, skeleton and
 * transform state, and gathers the answers in a table of function pointers. Nodes call through
 * g_access, which starts as a copy of kAccess; AimCreature_Install replaces the whole table or
 * restores that default. Answers that read a creature's fields check for a null creature first and
 * fall back to null, false or a neutral value such as the identity matrix.
 */
#include "script/aim_nodes/aim_creature.h"

#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "core/memory/frame_allocator.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_camera_targets.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/typed_handle.h"
#include "script/msg_listener.h"

namespace aim_engine {

// The result points into the animation system, so it must not be kept beyond that system's life.
tAnimAimBlock* AimBlock(goSoldier* creature) {
    return creature != nullptr && creature->animSystem != nullptr ? &creature->animSystem->aim : nullptr;
}

anmNamedDriverTable* Drivers(goSoldier* creature) {
    anmClient* client = creature != nullptr && creature->gameObject != nullptr
                            ? anmClient_OfObject(creature->gameObject)
                            : nullptr;
    return client != nullptr ? client->drivers : nullptr;
}

// Row 3 holds the position. Setting w to 1 marks the result as a point, which the nodes transform;
// w = 0 would mark a direction.
Vec4 Translation(const Mat44& m) {
    return Vec4_Set(Vec4_GetX(m.r[3]), Vec4_GetY(m.r[3]), Vec4_GetZ(m.r[3]), 1.0f);
}

// A soldier target supplies its own aim point; another object supplies its model position raised
// by one unit on world Y, so (4, 0, 7) becomes (4, 1, 7). On false, out is left unwritten.
bool AimTarget(goSoldier* creature, bool tether, Vec4* out) {
    if (creature == nullptr || creature->moveSystem == nullptr) return false;
    // The second handle of the move target is its tether pair.
    const ms::MoveTarget& record = creature->moveSystem->target;
    const TypedHandle handle = tether ? record.secondaryHandle : record.handle;
    if (handle == 0) return false;
    if (goSoldier* target = TypedHandle_GetSoldier(handle)) {
        AimRequest request;
        request.target = target;
        request.aimer = creature;
        Mat44 point;
        Creature_GetAimPoint(&point, &request);
        *out = Translation(point);
        return true;
    }
    if (goGameObject* object = TypedHandle_GetOwner(handle)) {
        Mat44 model;
        object->GetModelWorldMatrix(&model, true);
        *out = Vec4_Add(Translation(model), Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f));
        return true;
    }
    return false;
}

// The creature's own aim point is computed first and stays as the fallback when the hash is 0,
// there is no skeleton or the joint is not found.
Mat44 AimFrame(goSoldier* creature, uint64_t jointHash) {
    Mat44 frame = Mat44_Identity();
    if (creature == nullptr) return frame;
    AimRequest own;
    own.target = creature;
    Creature_GetAimPoint(&frame, &own);
    anmSkeleton* skeleton =
        jointHash != 0 && creature->gameObject != nullptr ? creature->gameObject->skeleton : nullptr;
    const int32_t joint = skeleton != nullptr ? skeleton->FindJointByHash(jointHash) : -1;
    if (joint >= 0) {
        // The cached joint matrix is read only while the cache is current; otherwise the joint is
        // computed for this call.
        if (skeleton->IsWorldCacheCurrent())
            skeleton->GetJointWorldMatrix(&frame, joint);
        else
            skeleton->ComputeJointWorldMatrix(&frame, joint);
    }
    return frame;
}

Mat44 WorldMatrix(goSoldier* creature) {
    Mat44 world = Mat44_Identity();
    if (creature != nullptr && creature->gameObject != nullptr)
        creature->gameObject->transform.GetWorldMatrix(&world);
    return world;
}

float TimeStep(goSoldier* creature) {
    return goGameObject_GetDeltaTime(creature != nullptr ? creature->gameObject : nullptr);
}

msg::ListenerList* Listeners(goSoldier* creature) {
    return creature != nullptr ? &creature->messageListeners : nullptr;
}

// The player's control system is not built yet (seam): no creature aims with the camera.
bool CameraReference(goSoldier*, Mat44*) {
    return false;
}

uint32_t FrameNumber() {
    return FrameRegion_FrameNumber();
}

// The player's control system is not reached from a creature yet (seam): no stick reads.
bool Stick(goSoldier*, int32_t, float*, float*) {
    return false;
}

bool VerticalInvert() {
    return false;
}

float AnimTimeRatio(goSoldier* creature) {
    return creature != nullptr && creature->animSystem != nullptr ? creature->animSystem->GetMainProgress()
                                                                  : 1.0f;
}

// The main camera blender lives above this module (seam): no camera-relative aim.
bool CameraMatrix(Mat44*) {
    return false;
}

// Forward is -Z, so row 2 is negated: an identity matrix faces (0, 0, -1). The w of 0 marks a
// direction.
Vec4 Facing(goSoldier* creature) {
    const Vec4 z = WorldMatrix(creature).r[2];
    return Vec4_Set(-Vec4_GetX(z), -Vec4_GetY(z), -Vec4_GetZ(z), 0.0f);
}

bool MoveVector(goSoldier* creature, Vec4* out) {
    if (creature == nullptr) return false;
    *out = creature->moveStateVector;
    return true;
}

float Size(goSoldier* creature) {
    return creature != nullptr ? creature->scale : 1.0f;
}

// The scale is stored before the capsule is recomputed, so the recomputation sees the new size.
void SetSize(goSoldier* creature, float value) {
    if (creature == nullptr) return;
    creature->scale = value;
    (void)creature->RecomputeCapsule();
}

// The entries are positional and must follow the field order of AimCreatureAccess. TimeStep,
// AnimTimeRatio and Size share one signature, so swapping them would still compile.
constexpr AimCreatureAccess kAccess = {
    &AimBlock,     &Drivers,         &AimTarget,   &AimFrame, &WorldMatrix,    &TimeStep,
    &Listeners,    &CameraReference, &FrameNumber, &Stick,    &VerticalInvert, &AnimTimeRatio,
    &CameraMatrix, &Facing,          &MoveVector,  &Size,     &SetSize};
constinit AimCreatureAccess g_access = kAccess;

} // namespace aim_engine

// The table is copied, so the caller's may go away afterwards, but the functions it points to must
// remain valid.
void AimCreature_Install(const AimCreatureAccess* access) {
    aim_engine::g_access = access != nullptr ? *access : aim_engine::kAccess;
}
