// The game's behaviour objects: the object a camera behaviour plays its animation on is one of
// the rig template's pooled objects (the level's spawn pools, by the template's name hash),
// activated; its animation client plays the behaviour's animation (by the upper-casing name
// hash) with at most four players at the behaviour's rate, ticked once, the state told of each
// player's end; its camera client is the animated camera the offsets are read from. Released, it
// goes back to its pool with no player naming the state. The UI blender's objects live in the
// camera's pause context while they play, so that they run while the world is paused; they go
// back into their own context before their pool takes them. Main thread.
//
//   const camera::BehaviourObjectHost host = camera::BehaviourObjects_GameHost();
//   camera::BehaviourObjectHost_Install(&host);
#pragma once

#include "gameplay/camera/camera_behaviour.h"

#include <cstdint>

class anmPlayerEndCallback;
class goGameObject;
class svrContextBase;

namespace camera {

/// The most players a behaviour's animation starts.
constexpr int32_t kBehaviourObjectPlayers = 4;
/// The most objects that are away from their own context at once (one per state of a blender).
constexpr int32_t kBehaviourObjectsAway = 128;

/// Every entry of the host; the UI blender's objects move into the module's pause context
/// before they are activated (they stay in their own, logged once, while there is none).
BehaviourObjectHost BehaviourObjects_GameHost();

/// An object of the template registered under the name hash, from the current package's spawn
/// pools (or their dependencies), moved into `context` when one is given, activated, with the
/// animation played on it; null without a pool or a free object. An object whose animation is
/// missing is kept (it plays nothing).
goGameObject* BehaviourObject_Start(uint64_t rigHash, uint64_t animationHash, float speed,
                                    anmPlayerEndCallback* callback, bool* held,
                                    svrContextBase* context = nullptr);
/// Moves the object's tree into `context`, a context of the object's server: the object and
/// the child objects of its context, and its other clients into the context's components of
/// their servers (into its package's where the context has none). The context it left is kept
/// for MoveHome. False (nothing moved, logged) without an object or a context of its server,
/// or with kBehaviourObjectsAway objects away already.
bool BehaviourObject_MoveInto(goGameObject* object, svrContextBase* context);
/// Moves an object MoveInto moved back into the context it left; false when it moved none.
bool BehaviourObject_MoveHome(goGameObject* object);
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
/// Every player's end callback dropped, the object back in its own context, then in its pool.
void BehaviourObject_Release(goGameObject* object);
int32_t BehaviourObject_FindJoint(goGameObject* object, uint64_t jointHash);
/// The point of the object the id names (its joint's world position for joint >= 0); false once
/// the object is gone.
bool BehaviourObject_SourcePoint(uint64_t objectId, int32_t joint, Vec4* out);

} // namespace camera
