// The game's behaviour objects: the object a camera behaviour plays its animation on is one of
// the rig template's pooled objects (the level's spawn pools, by the template's name hash),
// activated; its animation client plays the behaviour's animation (by the upper-casing name
// hash) with at most four players at the behaviour's rate, ticked once, the state told of each
// player's end; its camera client is the animated camera the offsets are read from. Released, it
// goes back to its pool with no player naming the state. Main thread.
//
//   const camera::BehaviourObjectHost host = camera::BehaviourObjects_GameHost();
//   camera::BehaviourObjectHost_Install(&host);
#pragma once

#include "gameplay/camera/camera_behaviour.h"

#include <cstdint>

class anmPlayerEndCallback;
class goGameObject;

namespace camera {

/// The most players a behaviour's animation starts.
constexpr int32_t kBehaviourObjectPlayers = 4;

/// Every entry of the host but the UI blender's part: an object for the UI blender is made as
/// for the world one (its move into the pause context is the caller's).
BehaviourObjectHost BehaviourObjects_GameHost();

/// An object of the template registered under the name hash, from the current package's spawn
/// pools (or their dependencies), activated, with the animation played on it; null without a
/// pool or a free object. An object whose animation is missing is kept (it plays nothing).
goGameObject* BehaviourObject_Start(uint64_t rigHash, uint64_t animationHash, float speed,
                                    anmPlayerEndCallback* callback, bool* held);
/// The animation by its upper-casing name hash on the object's animation client: at most
/// kBehaviourObjectPlayers players, the client's rate `speed`, one tick; `callback` is every
/// player's end callback. `held` is set while a player has not ended. False (nothing played)
/// without a client or the animation.
bool BehaviourObject_Play(goGameObject* object, uint64_t animationHash, float speed,
                          anmPlayerEndCallback* callback, bool* held);
void BehaviourObject_SetRate(goGameObject* object, float speed);
/// The world matrix and angle of view of the object's first camera client; false without one.
bool BehaviourObject_Camera(goGameObject* object, Mat44* world, float* angleOfView);
void BehaviourObject_ResetAnimation(goGameObject* object);
/// Every player's end callback dropped, then the object back to its pool.
void BehaviourObject_Release(goGameObject* object);
int32_t BehaviourObject_FindJoint(goGameObject* object, uint64_t jointHash);
/// The point of the object the id names (its joint's world position for joint >= 0); false once
/// the object is gone.
bool BehaviourObject_SourcePoint(uint64_t objectId, int32_t joint, Vec4* out);

} // namespace camera
