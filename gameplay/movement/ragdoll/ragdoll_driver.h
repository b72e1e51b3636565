// The ragdoll behaviour driver: each frame it builds the three behaviour blocks, selects among
// the ground push, the wall push and the roll, probes the limbs' clearance, runs the chosen
// behaviours on the client's bodies, optionally helps the body turn over, and sets the root
// body's mass and inertia while a push holds it. Without the ragdoll flag it only predicts:
// codes and outputs come out, no body or client state is written. Game thread.
//
//   RagdollOutput out;
//   RagdollBehaviours_Run(&client, creatureTuning, dt, true, dying, &out, limbScratch);
#pragma once

#include "gameplay/movement/ragdoll/ragdoll_client.h"

/// The wall the probe found: contact point, wall normal and the wall's velocity.
struct RagdollWallFrame {
    Vec4 point = Vec4_Set(0, 0, 0, 1);
    Vec4 normal = Vec4_UnitY();
    Vec4 velocity = Vec4_Zero();
};

struct RagdollBehaviourChoice {
    bool roll = false, groundPush = false, wallPush = false;
    RagdollWallFrame wallFrame;
};

/// The blocks of this frame: the ground push's tuning from the running push or the creature,
/// the roll's and wall push's from the globals unless a block's `useGlobal` is 0 and the
/// creature has its own. `tuning` may be null (the defaults).
void RagdollBehaviours_BuildBlocks(const RagdollClient& client, const dc::tRagdollParameters* tuning,
                                   GroundPushBlock* ground, RollBlock* roll, WallPushBlock* wall);
void RagdollBehaviours_Select(RagdollBehaviourChoice* choice, RagdollClient* client, const RollBlock& roll,
                              const WallPushBlock& wall, const GroundPushBlock& ground);
/// `limbScratch` (one byte a body) may be null; `dying` halves the roll's spins.
void RagdollBehaviours_Run(RagdollClient* client, const dc::tRagdollParameters* tuning, float dt,
                           bool ragdollFlag, bool dying, RagdollOutput* out, uint8_t* limbScratch);
/// The root body's world matrix; with a parent body its axes are the parent's orthonormalised.
void RagdollBehaviours_GetRootMatrix(Mat44* out, const RagdollClient& client);
/// For bodies of kinds 10 and 13: 1 in the parent's byte when the cast along twice the
/// parent-to-child segment is clear, and 1 in the child's when the cast along 1.8 times the
/// child's own segment is clear too.
void RagdollBehaviours_LimbProbe(const RagdollClient& client, uint8_t* scratch);
/// A torque about the root's and the parent's reference axes toward lying on the back.
void RagdollBehaviours_TurnOver(RagdollClient* client, float dt, bool apply);

/// The ragdoll's contact frame as the ground-push decision reads it.
RagdollContact Ragdoll_Contact(const RagdollClient& client);
/// The probed ground point, else the navigation point below the root, else 5 m below it.
Vec4 Ragdoll_GroundPoint(const RagdollClient& client);

void RagdollGroundPush_Run(RagdollClient* client, const GroundPushBlock& block, bool chosen, bool ragdollFlag,
                           float dt, RagdollOutput* out, bool* signalA, bool* signalB);

/// Eight horizontal casts from above the root; the reason code out.
bool RagdollWallPush_Probe(RagdollClient* client, const WallPushBlock& block, RagdollWallFrame* frame,
                           bool groundPushActive, uint8_t* code);
void RagdollWallPush_Run(RagdollClient* client, const WallPushBlock& block, bool chosen,
                         const RagdollWallFrame& wall, bool ragdollFlag, float dt, bool* signalA,
                         bool* signalB, RagdollOutput* out);

void RagdollRoll_Run(RagdollClient* client, const RollBlock& block, bool chosen, bool dying, float dt,
                     bool ragdollFlag, RagdollOutput* out);
