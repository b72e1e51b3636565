// Marks hits leave on creatures: the hit zone of a struck joint (one of four around it, by the
// signs of the point's local X and Z in "CharacterFX_JointMappings"), the wound parameters of the
// creature's render instance raised or added there and spread to the zones "CharacterFX_Neighbors"
// names, and severing: a cutting hit queues a sever request (eight a frame, the contact-event
// queue), and the frame's dispatch reveals the hidden part of the nearest sever region of the
// creature's data, turns it along the cut, plays the region's animation and raises its effect
// parameter. Main thread.
//
//   goSoldier_RaiseWoundParam(victim, origin, point, joint, kWoundParamGroup, amount);
//   SeverRequest_Queue(attacker, weaponClient, victimClient, hitTypeMask, hand, hand);
//   ContactEvents_Collect(); ContactEvents_Dispatch();   // goSoldier_ApplySever for each
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class goSoldier;
class goGameObject;
class CollisionClient;
struct ContactEvent;

/// The render instance's group of wound parameters, and of a sever region's parameter.
constexpr int32_t kWoundParamGroup = 2;
/// Groups of an object's effect parameters, and floats a group (1-based indices 1..32).
constexpr int32_t kFxParamGroups = 7;
constexpr int32_t kFxParamsPerGroup = 32;

/// The zone of the point around the joint seen from the origin: the joint's world rotation with
/// the origin as translation, the point expressed in it; the mapping's zone for (Z >= 0, X < 0),
/// (Z >= 0, X >= 0), (Z < 0, X < 0) or (Z < 0, X >= 0). -1 without the mapping table, skeleton or
/// joint, or for a joint the table does not list.
int32_t goSoldier_GetHitZone(goSoldier* creature, int32_t joint, Vec4 origin, Vec4 point);
/// The zone's parameter of the group becomes the amount; each neighbour's becomes the larger of
/// its own and factor x amount. Values clamp to 0..1; indices 0 or above 32 are skipped.
void goSoldier_RaiseWoundParam(goSoldier* creature, Vec4 origin, Vec4 point, int32_t joint, int32_t group,
                               float amount);
/// As RaiseWoundParam, adding: the zone's parameter += amount, each neighbour's += factor x amount.
void goSoldier_AddWoundParam(goSoldier* creature, Vec4 origin, Vec4 point, int32_t joint, int32_t group,
                             float amount);

/// Queues a sever request: the weapon's client must be in its world and its object have a
/// "HitSurfaceJoint"; the victim's client must be in its world, its creature the object's own or
/// the first one up its parents. The cut direction is the weapon body's velocity at the contact
/// point (the contact frame's translation), normalised. False when nothing was queued (eight
/// already this frame, or a test failed).
bool SeverRequest_Queue(goSoldier* attacker, const CollisionClient* weapon, const CollisionClient* victim,
                        uint64_t hitTypeMask, const Mat44& attackTransform, const Mat44& contactFrame);
/// The world matrix of the "HitSurfaceJoint" of an in-world client's object; false without one.
bool SeverRequest_GetHitSurfaceMatrix(const CollisionClient* client, Mat44* out);

/// Applies one dispatched request to its victim (see the README): the nearest region of the
/// creature's sever regions, its distance, angle and mask tests, the first part that is hidden and
/// whose exclusive partners are hidden too (a false condition stops it all), revealed and turned
/// along the cut, the region's animation and effect parameter.
void goSoldier_ApplySever(goSoldier* victim, const ContactEvent& request);
/// Hides every part of the creature's sever regions again.
void goSoldier_ResetSeveredParts(goSoldier* creature);
