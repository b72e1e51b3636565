// The "mfxCollision" job: the creatures' body contacts of the frame turned into sustained
// material-effect requests (switch 550), with a one-shot companion (551) for a contact not seen
// the frame before. Contacts are summarised per body (at most 8 bodies a creature, 3 points a
// body, 64 contacts), matched with the previous frame's, grouped per creature (at most three
// individual requests and the combined one). The frame gathers the input; the job reads only it
// and its own tables. One job at a time.
//
//   mfx_KickCollision(&input);   // early in the frame
//   mfx_WaitCollision();         // mfx_Update does
#pragma once

#include "render/fx/mfx/mfx_arrays.h"

#include <cstdint>

constexpr int32_t kMfxContacts = 64;
constexpr int32_t kMfxBodiesPerCreature = 8;
constexpr int32_t kMfxPointsPerBody = 3;
constexpr int32_t kMfxGroupContacts = 3;
/// The other body's material kind whose zero impulse is estimated from this body's mass.
constexpr int32_t kMfxEstimatedImpulseKind = 15;

/// One point of a manifold (on the other body's side).
struct MfxManifoldPoint {
    Vec4 position;
    Vec4 normal;
    float impulse;
    uint64_t material;      // this body's material at the point, 0 none
    uint64_t otherMaterial; // the other body's, 0 none
    int16_t otherPart;
    uint8_t bytes[2]; // this side, the other side
};

struct MfxManifold {
    bool thisIsFirst; // the normal points from this body (else it is turned)
    uint64_t otherObject;
    bool otherActive, otherEnabled, otherAttached;
    int32_t otherMaterialKind;
    float estimatedImpulse; // from this body's mass properties along the normal
    const MfxManifoldPoint* points;
    int32_t count;
};

struct MfxBody {
    uint64_t id;      // stable: the creature's body index
    int32_t taskKind; // the procedural task kind, -1 none
    int16_t part, joint;
    bool active, enabled;
    Vec4 reference; // the joint offset in the world
    const MfxManifold* manifolds;
    int32_t count;
};

struct MfxCreature {
    uint64_t id; // GameObjectId (0: not valid); also the sort key
    bool excluded;
    const MfxBody* bodies;
    int32_t count;
};

struct MfxCollisionInput {
    const MfxCreature* primary = nullptr;
    int32_t primaryCount = 0;
    const MfxCreature* secondary = nullptr;
    int32_t secondaryCount = 0;
};

/// A frame's contact record.
struct MfxContact {
    Vec4 position, previous, normal;
    uint64_t material, creature, other, body;
    float impulse;
    int16_t bodyKindSwitch; // 2200..2206 primary, -1 secondary
    int16_t part, otherPart, joint;
    uint8_t flags; // bit 0 primary, bit 1 secondary, bit 2 matched
    uint8_t bytes[2];
    Vec4 reference;
};
constexpr uint8_t kMfxContactPrimary = 1, kMfxContactSecondary = 2, kMfxContactMatched = 4;

/// The task kind's class 0..6 (its switch: mfx_CollisionKindSwitch).
int32_t mfx_BodyKindClass(int32_t taskKind);

/// The job body over the input; each request through `file` (mfx_QueueRequest when null).
void mfx_CollisionJob(const MfxCollisionInput& input, void (*file)(const mfxRequest& request) = nullptr);
/// The last run's contacts, sorted (tests and the run report).
int32_t mfx_CollisionContactCount();
const MfxContact& mfx_CollisionContactAt(int32_t index);
/// Forgets the previous frame's tables.
void mfx_CollisionReset();

/// Starts "mfxCollision" over the input (which must stay until the wait), inline without a
/// running scheduler; mfx_WaitCollision waits for it, running other jobs meanwhile.
void mfx_KickCollision(const MfxCollisionInput* input);
void mfx_WaitCollision();
