// What the breakable's two source files share: client types, client tests and joint look-ups.
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/object_seams.h"

#include <cstdint>

class goClient;
class goGameObject;

namespace breakable_detail {

constexpr int32_t kClientTypeAnimation = 2;
constexpr int32_t kClientTypeCollision = 4;
constexpr int32_t kClientTypeParticle = 13;
constexpr int32_t kClientSubKindParticle = 3;
/// The client types that go dark with the fade (models 12 and particles 13 among them), in the
/// orders the fade switches them.
constexpr int32_t kFadeInTypes[] = {10, 12, 14, 13, 11};
constexpr int32_t kFadeOutTypes[] = {12, 14, 13, 10};
/// Rigid-body state flag: in the physics world.
constexpr uint32_t kPhyBodyStateInWorld = 0x1;
/// Walks up a joint's ancestors stop after this many steps (a cycle in bad data).
constexpr int32_t kMaxJointWalk = 4096;

/// Depth of the break rotation's walk below the trunk root.
constexpr int32_t kBreakableRotationStack = 1024;

/// The joint an attachment client hangs from, -1 when it does not hang from a joint.
int32_t AttachJoint(const goClient* client);
/// A deactivation or a destruction waits or runs (client states 2 and 3).
bool IsDeactivating(const goClient* client);
bool BodyInWorld(const goClient* body);
/// Not hidden with the whole skeleton and every bit of 0x43 in the joint's visibility byte.
bool JointShown(const goGameObject* object, int32_t joint);
/// From the skeleton's cache when current, else computed along the parent chain.
Mat44 JointWorld(const goGameObject* object, int32_t joint);
Mat44 ObjectWorld(goGameObject* object);
void ActivateNow(goClient* client);
void DeactivateNow(goClient* client);
goClient* AnimationClient(const goGameObject* object);
/// A joint's links with every index outside the skeleton's `count` joints as -1.
anmJointLinks LinksOf(const anmSkeleton* skeleton, int32_t joint, int32_t count);

} // namespace breakable_detail
