/*
 * Forwards each call to a function pointer in one table shared by the whole file, and answers a
 * fixed neutral value when that pointer is null. goKindSeams_Install swaps the whole table at
 * once, so a forward works before anything is installed and picks up a new hook at its next call.
 * Nothing here locks the table, so installing and calling have to stay on one thread.
 */
#include "gameobjects/kinds/object_kind_seams.h"

namespace {
// constinit makes the compiler fill the table with nulls, so a forward called from another file's
// static initialiser already finds the neutral answers.
constinit goKindSeamHooks g_kindHooks{};
} // namespace

void goKindSeams_Install(const goKindSeamHooks* hooks) {
    // The struct is copied, so the caller's may be a local. The whole table is replaced: a hook
    // left null in the new one is lost, and adding one means copying goKindSeams_Installed(),
    // changing the copy and installing that.
    g_kindHooks = hooks != nullptr ? *hooks : goKindSeamHooks{};
}
const goKindSeamHooks& goKindSeams_Installed() {
    return g_kindHooks;
}

int32_t phyBody_JointIndex(const goClient* body) {
    return g_kindHooks.bodyJoint != nullptr ? g_kindHooks.bodyJoint(body) : -1;
}
void phyBody_ResetSimulation(goClient* body) {
    if (g_kindHooks.bodyResetSimulation != nullptr) g_kindHooks.bodyResetSimulation(body);
}
uint32_t phyBody_RigidStateFlags(const goClient* body) {
    return g_kindHooks.bodyRigidStateFlags != nullptr ? g_kindHooks.bodyRigidStateFlags(body) : 0;
}
bool phyBody_GetWorldMatrix(const goClient* body, Mat44* out) {
    // The && skips the call when no hook is set, so out keeps its old contents and the result has
    // to be checked before reading it.
    return g_kindHooks.bodyGetWorld != nullptr && g_kindHooks.bodyGetWorld(body, out);
}
bool phyWorld_RayCast(Vec4 from, Vec4 to, Vec4* hit) {
    return g_kindHooks.rayCast != nullptr && g_kindHooks.rayCast(from, to, hit);
}

void goCreature_CopyPose(goGameObject* target, goGameObject* source) {
    if (g_kindHooks.copyPose != nullptr) g_kindHooks.copyPose(target, source);
}
void goCreature_ClearHeldProp(goCreature* carrier, goGameObject* prop) {
    if (g_kindHooks.clearHeldProp != nullptr) g_kindHooks.clearHeldProp(carrier, prop);
}
goMotionCallbackList* goCreature_MotionCallbacks(goCreature* creature, int32_t list) {
    return g_kindHooks.motionCallbacks != nullptr ? g_kindHooks.motionCallbacks(creature, list) : nullptr;
}

bool msTraversal_IsTraversing(goSoldier* creature) {
    return g_kindHooks.traversing != nullptr && g_kindHooks.traversing(creature);
}

goHandTarget* procAnim_HandTargets(goGameObject* object) {
    return g_kindHooks.handTargets != nullptr ? g_kindHooks.handTargets(object) : nullptr;
}

bool renCustomDraw_Add(goCustomDrawCallback callback, void* context) {
    return g_kindHooks.customDrawAdd != nullptr && g_kindHooks.customDrawAdd(callback, context);
}
void renCustomDraw_Remove(goCustomDrawCallback callback, void* context) {
    if (g_kindHooks.customDrawRemove != nullptr) g_kindHooks.customDrawRemove(callback, context);
}
int32_t renMainView_CullingPlanes(const Vec4** planes) {
    // Without a hook the out pointer is still written, as null beside a count of 0, so a caller's
    // uninitialised pointer does not survive the call.
    if (g_kindHooks.cullingPlanes != nullptr) return g_kindHooks.cullingPlanes(planes);
    *planes = nullptr;
    return 0;
}

goMotionCallback Pendulum_MotionCallback(int32_t which) {
    return g_kindHooks.pendulumCallback != nullptr ? g_kindHooks.pendulumCallback(which) : nullptr;
}
void Pendulum_Push(PendulumRecord* pendulum, Vec4 point) {
    if (g_kindHooks.pendulumPush != nullptr) g_kindHooks.pendulumPush(pendulum, point);
}

void goGameObject_SetVisible(goGameObject* object, bool visible) {
    if (g_kindHooks.setVisible != nullptr) g_kindHooks.setVisible(object, visible);
}
