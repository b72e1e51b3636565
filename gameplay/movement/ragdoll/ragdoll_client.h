// What the ragdoll behaviours read and write of a creature's ragdoll: its body list (rigid
// states of a physics world), the client state record the behaviours keep between frames, the
// output record of motor values, the project's global ragdoll settings, and the client's own
// operations. The chain velocity change is done here; spine bend, limb and motor adjustments
// belong to the ragdoll client and are reached through RagdollClientHooks (nothing when unset;
// the two that move bodies are not called in a predicted frame).
//
//   RagdollClient client{bodies, count};          // root 0, parent body 1, ...
//   RagdollBehaviours_Run(&client, tuning, dt, true, false, &out, scratch);
#pragma once

#include "engine/physics/physicsworld.h"
#include "gameplay/movement/ragdoll/ragdoll_behaviours.h"

#include "core/math/mat44.h"

#include <cstdint>

class goGameObject;

/// One entry of the client's body list.
struct RagdollBody {
    physics::PhysicsWorldHandle world = nullptr;
    uint32_t rigidId = 0;
    goGameObject* object = nullptr; // owner of the body's collidable: the probes skip it
    Mat44 local = Mat44_Identity(); // the body's matrix in the creature's frame
    int32_t kind = 0;               // body-part kind 1-40
    int32_t parent = -1;            // the next body toward the root
    KnmMatrix3 storedTensor = KnmMatrix3_FromColumns({1, 0, 0}, {0, 1, 0}, {0, 0, 1});
    float storedScalar = 1.0f;
    uint8_t flagged = 0; // per-body flag of the client state
};

enum : uint8_t {
    kRagdollGroundContact = 0x01,
    kRagdollGroundPointValid = 0x02,
    kRagdollNavPointValid = 0x04,
    kRagdollOnSlide = 0x08,
    kRagdollSpinRequested = 0x10,
};
constexpr uint8_t kRagdollFreeFall = 0x80; // stateFlags

struct RagdollClientState {
    uint8_t contactFlags = 0;
    Vec4 contactPoint = Vec4_Set(0, 0, 0, 1);
    Vec4 contactNormal = Vec4_UnitY();
    Vec4 contactVelocity = Vec4_Zero();
    Vec4 groundPoint = Vec4_Set(0, 0, 0, 1); // probed
    Vec4 navPoint = Vec4_Set(0, 0, 0, 1);
    Vec4 bodyAxis = Vec4_UnitY(); // a unit axis of the root
    Vec4 lastAngularVelocity = Vec4_Zero();
    Vec4 motionDirection = Vec4_Zero(); // the root's last direction of motion
    GroundPushState groundPush;
    WallPushState wallPush;
    float rollTime = 0.0f, settleTimer = 0.0f;
    uint8_t wasRolling = 0, wallLatch = 0, stateFlags = 0, limbLock = 0;
    float pendingCooldown = 0.0f, pendingWallTimer = 0.0f, pendingSettle = 0.0f;
    float ragdollWeight = 1.0f;
    float gravity = -9.81f;
};

/// The motor values the behaviours hand the animation (the last word an integer).
struct RagdollOutput {
    float motorRows[11] = {};
    uint32_t motorWord = 0;
    uint8_t assisted = 0;
};

struct RagdollClient;
struct RagdollClientHooks {
    void (*bendSpine)(RagdollClient* client, const GroundPushBlock& block, float weight, Vec4 normal,
                      const Mat44& frame) = nullptr;
    void (*adjustLimbs)(RagdollClient* client, const GroundPushBlock& block) = nullptr;
    void (*adjustMotors)(RagdollClient* client, const GroundPushBlock& block, const Mat44& frame,
                         RagdollOutput* out) = nullptr;
};

struct RagdollClient {
    RagdollBody* bodies = nullptr;
    int32_t bodyCount = 0;
    int32_t root = 0;
    int32_t parentBody = -1;
    int32_t probeBody = -1;
    int32_t limbBodies[2] = {-1, -1};
    RagdollClientState state;
    RagdollClientHooks hooks;
    uint8_t groundCode = 0, wallCode = 0; // the debug record's reason codes
};

/// The project's ragdoll settings; the shipped defaults until the project loads its own.
struct RagdollGlobals {
    uint8_t limbProbe = 1;
    uint8_t turnOver = 0;
    float turnOverStrength = 100.0f;
    float turnOverDeadAngle = 0.3926991f;
    float fixedStep = 0.0f; // non-zero: the behaviours' frame time
    RollBlock roll;
    WallPushBlock wall;
};
RagdollGlobals& Ragdoll_Globals();

// ---- Bodies ---------------------------------------------------------------------------------

KnmRigidState& RagdollBody_State(const RagdollBody& body);
Vec4 RagdollBody_Position(const RagdollBody& body);
Vec4 RagdollBody_Velocity(const RagdollBody& body);
Vec4 RagdollBody_AngularVelocity(const RagdollBody& body);
void RagdollBody_SetVelocity(const RagdollBody& body, Vec4 v);
void RagdollBody_SetAngularVelocity(const RagdollBody& body, Vec4 w);
Mat44 RagdollBody_WorldMatrix(const RagdollBody& body);

/// The first body of the kind, or −1.
int32_t Ragdoll_FindBodyByKind(const RagdollClient& client, int32_t kind);
/// The creature's reference frame: the root's world matrix times the inverse of its local one.
Mat44 Ragdoll_ReferenceFrame(const RagdollClient& client);
/// The bodies from the parent body up to the root, root last (the root alone without a parent
/// body). Returns the count written (at most `capacity`).
int32_t Ragdoll_Chain(const RagdollClient& client, int32_t* out, int32_t capacity);
/// Adds the changes to the chain: mode 0 nothing, mode 2 (or no parent body) the root only, else
/// every body of the chain, the root at weight 1 and the others at `chainWeight`; the linear
/// change scaled by `linearFactor`. Only when `apply`.
void Ragdoll_ApplyChainVelocity(RagdollClient* client, Vec4 linear, Vec4 angular, uint8_t mode, bool apply,
                                float linearFactor, float chainWeight);
