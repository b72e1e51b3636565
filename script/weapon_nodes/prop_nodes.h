// The prop nodes: SCR_PropSpawn (a prop in front of the creature, turned by a heading offset,
// launched away from it), SCR_PropAttach (the nearest prop's grab point onto a creature joint),
// SCR_PropSync (steers the creature through its one-frame motion override until its joint meets a
// prop's grab point) and SCR_PropDrop (lets go of the held prop or removes it). The prop pool, the
// props and the creature's joints and motion override come through PropNodeServices(). Main
// thread.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

class goProp;

struct ActionPropSpawn {
    ActionScript head;
    uint64_t PropType;
    float AngleOffset; // degrees
    float Distance;
    float HeightOffset;
    float LaunchSpeed; // at least 0.1 is used
    uint8_t SpawnStatic;
    uint8_t reserved[7];
};
struct ActionPropAttach {
    ActionScript head;
    const void* PropType; // null: any
    // Joints by their names' 64-bit hashes in the creature's or the prop's joint table.
    uint64_t AttachJointParent; // creature joint
    uint64_t ChildAttachJoint;  // prop joint, 0: none
    uint64_t SynchedJoint;      // creature joint, 0: none
    uint8_t AttachCarried;      // keep held
    uint8_t reserved0[3];
    float CylinderHeight, CylinderRadius, CylinderOffsetX, CylinderOffsetZ;
    uint8_t reserved1[4];
};
struct ActionPropSynch {
    ActionScript head;
    const void* PropType;
    uint64_t SynchJointName; // a creature joint's name hash
    float BlendTime;
    float MaxSpeed;
};
struct ActionPropDrop {
    ActionScript head;
    uint8_t DeleteOnDrop;
    uint8_t reserved[7];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionPropSpawn, AngleOffset) == 32 && offsetof(ActionPropSpawn, SpawnStatic) == 48 &&
              sizeof(ActionPropSpawn) == 56);
static_assert(offsetof(ActionPropAttach, AttachCarried) == 56 &&
              offsetof(ActionPropAttach, CylinderOffsetZ) == 72 && sizeof(ActionPropAttach) == 80);
static_assert(offsetof(ActionPropSynch, BlendTime) == 40 && sizeof(ActionPropSynch) == 48);
static_assert(sizeof(ActionPropDrop) == 32);
#pragma GCC diagnostic pop

/// The creature's one-frame steering record: used by its motion code in the frame it is stamped.
struct PropMotionOverride {
    float timeStep;
    Vec4 velocity;
    float yaw;
    uint8_t flags; // kPropOverrideYaw
    int32_t mode;
    uint32_t value;
    uint32_t frame;
};
constexpr uint8_t kPropOverrideYaw = 0x20;

struct PropNodeServicesTable {
    /// goProp_Create from the creature's prop pool at the point (identity orientation); null.
    goProp* (*create)(goSoldier* creature, uint64_t propType, Vec4 at, bool hold);
    /// Wakes the prop's rigid body and adds the velocity; false when it has none.
    bool (*launch)(goProp* prop, Vec4 velocity);
    /// goProp_FindNearestGrab over the pool: the grab index, -1 when none in reach.
    int32_t (*findNearestGrab)(goSoldier* creature, const Mat44& world, const void* propType, goProp** prop);
    /// The index of the joint whose name hashes to `joint` in the creature's joint table; -1
    /// (also for 0).
    int32_t (*creatureJoint)(goSoldier* creature, uint64_t joint);
    /// The creature's default joint.
    int32_t (*defaultJoint)(goSoldier* creature);
    bool (*creatureJointWorld)(goSoldier* creature, int32_t joint, Mat44* out);
    int32_t (*propJoint)(goProp* prop, uint64_t joint);
    bool (*propJointWorld)(goProp* prop, int32_t joint, Mat44* out);
    bool (*propGrabWorld)(goProp* prop, int32_t grab, Mat44* out);
    bool (*propWorld)(goProp* prop, Mat44* out);
    bool (*propDirectional)(goProp* prop);
    /// The creature's heldProp field; null when it has none.
    goProp** (*heldProp)(goSoldier* creature);
    /// The grab index the held prop is attached by.
    int32_t (*heldGrabIndex)(goProp* prop);
    void (*attach)(goProp* prop, goSoldier* creature, int32_t joint, int32_t propJoint, int32_t grab,
                   const Mat44& local, const void* block);
    /// goProp::Release: stays where it is, upright.
    void (*release)(goProp* prop);
    /// Detached, marked removed, its object released (pool-made) or hidden.
    void (*remove)(goProp* prop);
    /// The bodies held (when none is yet) and the collision clients off.
    void (*holdForSync)(goProp* prop);
    PropMotionOverride* (*motionOverride)(goSoldier* creature);
    /// The frame time step of time group 0 and the global frame number.
    float (*frameStep)();
    uint32_t (*frameNumber)();
};
void PropNodeServices_Install(const PropNodeServicesTable* table);
const PropNodeServicesTable& PropNodeServices();

/// The shorter way from a to b by t, wrapped into [-pi, pi).
float PropNodes_LerpAngle(float a, float b, float t);

class SCR_PropSpawn : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
class SCR_PropAttach : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
class SCR_PropSync : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    Mat44 grab;
    int16_t joint = 0;
    int16_t grabIndex = -1;
    float elapsed = 0.0f;

private:
    void Step(goSoldier* creature, float dt);
};
class SCR_PropDrop : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
