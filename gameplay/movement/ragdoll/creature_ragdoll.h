// A creature handed to physics as a ragdoll. Its body becomes three boxes (pelvis, spine and
// head) in a physics world, placed at its skeleton's joints of those names when it has them,
// else stacked along its up axis by its height, and jointed by two motors (a hinge at the waist,
// a swing-twist at the neck) that hold the pose the bodies were made in. Every frame the ground
// below the root is searched, the ragdoll behaviours and the motors run, gravity is added, and
// the creature's object follows the root. When it ends the joints and bodies go and the creature
// stands where its root came to lie. Game thread.
//
//   CreatureRagdoll* r = CreatureRagdoll_Begin(soldier, setup);  // null when refused (logged)
//   ...                                   // the frame's CreatureRagdolls_UpdateAll runs it
//   CreatureRagdoll_End(r);               // the creature given back
#pragma once

#include "gameplay/movement/ragdoll/ragdoll_client.h"
#include "gameplay/movement/ragdoll/ragdoll_motors.h"

#include <cstdint>

class goSoldier;
struct anmSkeleton;
namespace dc {
struct tRagdollParameters;
}

constexpr int32_t kCreatureRagdollBodies = 3; // pelvis (the root), spine (the parent body), head
constexpr int32_t kCreatureRagdollMotors = 2;
constexpr int32_t kCreatureRagdollsMax = 8;

struct CreatureRagdollSetup {
    physics::PhysicsWorldHandle world = nullptr; // null: world 0
    Vec4 velocity = Vec4_Zero();                 // every body starts with it
    float height = 1.8f;                         // used without the skeleton's joints
    float bodyMass = 10.0f;
    const dc::tRagdollParameters* tuning = nullptr; // the creature's ragdoll tuning; null: defaults
    uint8_t option = kRagdollOptionMotors;          // the creature's ragdoll option byte
    bool behaviours = true;                         // the ragdoll-behaviour flag
};

struct CreatureRagdoll {
    goSoldier* creature = nullptr; // null: a ragdoll made at a placement (CreatureRagdoll_BeginAt)
    uint64_t creatureId = 0;       // its object's id: a creature released meanwhile is not followed
    physics::PhysicsWorldHandle world = nullptr;
    RagdollBody bodies[kCreatureRagdollBodies];
    RagdollMotorBody motorBodies[kCreatureRagdollBodies];
    float halfExtents[kCreatureRagdollBodies] = {};
    RagdollJointResource joints[kCreatureRagdollMotors];
    RagdollMotor motors[kCreatureRagdollMotors];
    int32_t motorCount = 0;
    RagdollPhysicsJoints physicsJoints;
    RagdollMotorDriver driver;
    RagdollMotorBlend blend;
    RagdollClient client;
    RagdollOutput out;
    uint8_t limbScratch[kCreatureRagdollBodies] = {};
    const dc::tRagdollParameters* tuning = nullptr;
    uint8_t option = 0;
    bool behaviours = true;
    bool used = false;
    uint32_t groundCodesSeen = 0; // bit n: the ground-push decision gave code n on some frame
    uint32_t frames = 0;
};

/// Hands the creature over: its bodies made at its skeleton's joints or by its height, its motors
/// built (rest transforms from the skeleton) and their blend started. Null, logged, when there is
/// no world, every slot is taken, the creature is already a ragdoll, its object has no id or a
/// body is refused. A creature whose object is released while it is a ragdoll loses its ragdoll
/// on the next frame (its bodies removed, the creature not touched).
CreatureRagdoll* CreatureRagdoll_Begin(goSoldier* creature, const CreatureRagdollSetup& setup);
/// The same for a placement and an optional skeleton, with no creature to follow the root.
CreatureRagdoll* CreatureRagdoll_BeginAt(const Mat44& placement, anmSkeleton* skeleton,
                                         const CreatureRagdollSetup& setup);
/// One frame: contact search, behaviours, motors and their correction, gravity; the creature's
/// object placed at the root matrix. Before the world's step.
void CreatureRagdoll_Update(CreatureRagdoll* ragdoll, float dt);
/// The joints and bodies removed and the slot freed; the creature stands upright at the root's
/// place, on the ground found below it.
void CreatureRagdoll_End(CreatureRagdoll* ragdoll);
/// The creature's ragdoll, or null.
CreatureRagdoll* CreatureRagdoll_Find(const goSoldier* creature);
/// The frame's pass over every ragdoll handed over.
void CreatureRagdolls_UpdateAll(float dt);
/// The lowest point of a body's box in the world (its corners under its orientation).
float CreatureRagdoll_BodyBottom(const CreatureRagdoll& ragdoll, int32_t body);
