// What props, clone poses, chained objects and ziplines call in subsystems that are not built
// yet, beside what they share with the breakables in object_seams.h (skeleton joints by name,
// written world matrices, rigid-body flags, transforms and sleep, the active move): the rigid
// body's joint, simulation reset, rigid state and world matrix and the primary world's ray
// query (physics, which installs them at start-up), pose copies, held props
// and motion callbacks of creatures, traversal (movement), the hand targets of procedural animation, custom
// draw callbacks and the main view's culling planes (renderer), and the pendulum model (Lua world API). Each
// stand-in does nothing and answers the neutral value written beside it; the rows of app/seams.h list them.
// Showing and hiding an object is the cinematics' Go_SetVisible, which the app installs. Tests install
// recording doubles with goKindSeams_Install. Main thread.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class goClient;
class goCreature;
class goGameObject;
class goSoldier;

// Physics: rigid bodies (client type 15, sub-kind 2) and the primary world.

/// Rigid-body state flag: the body is in the simulation.
constexpr uint32_t kGoBodyInSimulation = 0x1;
/// Rigid-state flag: the body asks to be woken.
constexpr uint32_t kGoRigidStateWakePending = 0x2;

/// The skeleton joint the body follows; -1.
int32_t phyBody_JointIndex(const goClient* body);
/// Resets the body's simulation state (its velocities and the motion it integrated); nothing.
void phyBody_ResetSimulation(goClient* body);
/// The flags its rigid state reports; 0.
uint32_t phyBody_RigidStateFlags(const goClient* body);
/// The body's world matrix; false (no body state), out untouched.
bool phyBody_GetWorldMatrix(const goClient* body, Mat44* out);
/// A ray query from `from` to `to` in the primary world (broad phase, then narrow phase); false
/// (no world), hit untouched.
bool phyWorld_RayCast(Vec4 from, Vec4 to, Vec4* hit);

// Creatures.

/// The target's pose becomes the source's (its joint matrices re-expressed relative to the
/// target's world transform); nothing.
void goCreature_CopyPose(goGameObject* target, goGameObject* source);
/// The creature's held-prop slot lets the prop go; nothing.
void goCreature_ClearHeldProp(goCreature* carrier, goGameObject* prop);
/// What a creature's hit handling hands its motion callbacks: the hitting object and the hit's
/// surface normal.
struct goMotionHit {
    goGameObject* hitter;
    Vec4 normal;
};
/// A motion callback of a creature and its data.
using goMotionCallback = void (*)(const goMotionHit* hit, void* data);
constexpr int32_t kGoMotionCallbackCapacity = 5;
/// One of a creature's two motion-callback lists.
struct goMotionCallbackList {
    struct {
        goMotionCallback callback;
        void* data;
    } entries[kGoMotionCallbackCapacity];
    int32_t count;
};
/// The creature's list 0 or 1; null (the creature keeps none).
goMotionCallbackList* goCreature_MotionCallbacks(goCreature* creature, int32_t list);

// Movement.

/// Whether the creature is in the list of traversing creatures and its traversal object still
/// resolves; false.
bool msTraversal_IsTraversing(goSoldier* creature);

// Procedural animation: the two hand-target records of an object's procedural-animation
// client (client type 18), left (0) and right (1).

using goHandTargetCallback = void (*)(Vec4* out, int32_t hand, void* context);
struct goHandTarget {
    goHandTargetCallback callback;
    void* context;
    uint8_t enabled;
};
/// The object's two records; null (no procedural-animation client).
goHandTarget* procAnim_HandTargets(goGameObject* object);

// Renderer.

/// Called once a frame by the renderer to draw custom instances.
using goCustomDrawCallback = void (*)(void* renderContext, void* context);
/// Appends {callback, context} to the renderer's 16 custom draw callbacks; false (no list).
bool renCustomDraw_Add(goCustomDrawCallback callback, void* context);
/// Removes the entry (the last one takes its place); nothing.
void renCustomDraw_Remove(goCustomDrawCallback callback, void* context);
/// The main view's culling planes, each (n.x, n.y, n.z, d); 0 planes.
int32_t renMainView_CullingPlanes(const Vec4** planes);

// Lua world API: the pendulum model (installed by the combat library).

struct PendulumRecord;
/// The pendulum model's motion callback 0 or 1; null until installed.
goMotionCallback Pendulum_MotionCallback(int32_t which);
/// Pushes the pendulum away from the point; nothing until installed.
void Pendulum_Push(PendulumRecord* pendulum, Vec4 point);

// Cinematics: shows or hides the object and its children (Go_SetVisible, installed by the
// app); nothing until it is.
void goGameObject_SetVisible(goGameObject* object, bool visible);

/// Test doubles and the app's installations, one per stand-in; null keeps the neutral answer.
struct goKindSeamHooks {
    int32_t (*bodyJoint)(const goClient*);
    void (*bodyResetSimulation)(goClient*);
    uint32_t (*bodyRigidStateFlags)(const goClient*);
    bool (*bodyGetWorld)(const goClient*, Mat44*);
    bool (*rayCast)(Vec4, Vec4, Vec4*);
    void (*copyPose)(goGameObject*, goGameObject*);
    void (*clearHeldProp)(goCreature*, goGameObject*);
    goMotionCallbackList* (*motionCallbacks)(goCreature*, int32_t);
    bool (*traversing)(goSoldier*);
    goHandTarget* (*handTargets)(goGameObject*);
    bool (*customDrawAdd)(goCustomDrawCallback, void*);
    void (*customDrawRemove)(goCustomDrawCallback, void*);
    int32_t (*cullingPlanes)(const Vec4**);
    goMotionCallback (*pendulumCallback)(int32_t);
    void (*pendulumPush)(PendulumRecord*, Vec4);
    void (*setVisible)(goGameObject*, bool);
};

/// Installs the hooks (null restores the neutral answers).
void goKindSeams_Install(const goKindSeamHooks* hooks);
/// The installed hooks, so that one installation can add to another's.
const goKindSeamHooks& goKindSeams_Installed();
