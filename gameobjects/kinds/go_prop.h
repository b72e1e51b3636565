// Props: objects a creature can carry, drop or knock around. A goProp (controller kind 6)
// finds its rigid body through the skeleton joint "physicsObject", mirrors the body's transform
// into the object while the body is simulated, and names up to eight attach joints: the
// definition's base name continued with "0".."7", else its single attach joint, "zeroJoint" or
// joint 0. The prop manager (the Lua AI API's) keeps the pool of 64 and spawns them. Main
// thread.
//
//   goProp* prop = ...;                           // from the prop manager's pool
//   prop->Init(object, &definition);
//   prop->SyncFromBody();                         // each frame while simulated
//   prop->Drop(true);                             // a managed prop goes back to its spawn pool
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/go_controller.h"

#include <cstdint>

class goClient;
class goCreature;

constexpr int32_t kPropAttachJointCount = 8;

/// What a prop reads of its prop definition.
struct goPropDefinition {
    uint64_t baseNameHash;    // the numbered attach joints continue this hash over "0".."7"
    uint64_t attachJointHash; // the single attach joint when there are no numbered ones
    uint64_t value;           // copied into the prop
    uint8_t resetBody;        // reset the body's simulation state at set-up
    uint8_t holdBodies;       // the object's bodies are held
};

class goProp : public goGameObjectController {
public:
    goProp();
    /// As the controller base: the object's controller pointer is cleared.
    ~goProp() override = default;

    /// Binds the prop to the object (kind 6), finds its body and its attach joints.
    void Init(goGameObject* object, const goPropDefinition* propDefinition);
    /// The carrier's held-prop slot lets go and the object leaves its parent.
    void Release();
    /// Released, destroyed; an unmanaged prop's object is hidden, a managed one's goes back to
    /// its spawn pool when `releaseObject`.
    void Drop(bool releaseObject);
    /// The body's world matrix becomes the object's while the body is simulated.
    void SyncFromBody();
    /// Writes the matrix into the body when it is simulated.
    void SetBodyTransform(const Mat44& matrix);
    /// The attach joint of the index, -1 outside 0..7 or unset.
    int16_t GetAttachJoint(int32_t index) const;

    // goGameObjectController
    /// Released unless it was, destroyed; an unmanaged prop's object is hidden.
    void OnGameObjectDestroyed() override;

    int16_t attachJoints[kPropAttachJointCount];
    goClient* body = nullptr;
    int32_t attachJointCount = 0;
    int16_t physicsJoint = -1;
    const goPropDefinition* definition = nullptr;
    uint64_t definitionValue = 0;
    // The first four start as the word 0x1000000.
    uint8_t hasNumberedJoints = 0;
    uint8_t frozen = 0;
    uint8_t managed = 0;
    uint8_t live = 1;
    uint8_t destroyed = 0;
    uint8_t released = 0;

private:
    void Clear();
};

/// Finds the object's body on "physicsObject", clears its skeleton-placement flag, resets its
/// simulation when the definition asks, and holds the object's bodies as the definition says.
void goProp_BindPhysicsBody(goProp* prop, goGameObject* object);
/// The object's first rigid body (client type 15, sub-kind 2) that follows the joint, or null.
goClient* goProp_FindBodyOnJoint(const goGameObject* object, int32_t joint);
/// The first creature bound to the object or to one of its transform parents, or null.
goCreature* goGameObject_FindSoldierUp(goGameObject* object);
