// Ziplines: a rope whose shape is carried by the skeleton joints of an ordinary object, from
// "ZiplineStartJoint" to the last joint. Each frame the joints are laid along a four-point
// curve that sags under its own weight when free and bends to the rider's wrists when the
// player hangs on it, blending over the slot's blend time when either changes. And the one
// global pendulum that the Lua functions "CreatePendulum", "DestroyPendulum",
// "ReleasePendulum" and "PushPendulum" set up (its model is the Lua world API's). Main thread.
//
//   Zipline_Register(GameObjectId_Of(rope), 0.3f, 1.0f);
//   Zipline_SetStartAndEnd(GameObjectId_Of(rope), start, end);
//   Zipline_SetRidden(GameObjectId_Of(rope));      // the rider's script node starts
//   Zipline_UpdateAll();                           // once a frame
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class goGameObject;

constexpr int32_t kZiplineSlotCount = 16;
constexpr float kZiplineDefaultBlendTime = 0.3f;
constexpr float kZiplineDefaultSag = 1.0f;
/// The ridden rope's inner points sit this far above the middle of the rider's wrists.
constexpr float kZiplineWristLift = 0.025f;

/// One registered zipline (the game-object core's rope record).
struct ZiplineSlot {
    uint64_t objectId;
    int32_t startJoint;
    int32_t endJoint;
    uint8_t wasRidden;
    int32_t rightWristJoint;
    int32_t leftWristJoint;
    uint8_t dirty;
    uint8_t ridden;
    float step; // 1 / (joint count - startJoint - 1)
    float blendTime;
    float sag;
    float progress;
    Vec4 target[4];   // start, two inner points, end
    Vec4 previous[4]; // the curve the rope moves from
};

/// A slot as start-up builds it: no object, blend 0.3, sag 1.0, progress 1.0.
void RopeRecord_Construct(ZiplineSlot* slot);
void RopeRecord_Destroy(ZiplineSlot* slot);
/// The 16 slots in static storage: built by the start-up table, destroyed at exit.
void Zipline_ConstructTable();
void Zipline_DestroyTable();
ZiplineSlot* Zipline_Slot(int32_t index);

/// Registers the rope (RegisterAsZiplineRequest). The same object again is only marked dirty.
/// False when 16 other ropes are registered, or (logged) for a blend time that is not finite
/// and above 0, a sag that is not finite, or a start joint that is the last joint; an object
/// without "ZiplineStartJoint" takes no slot and answers true.
bool Zipline_Register(uint64_t objectId, float blendTime, float sag);
/// Places the rope's two ends and lays it out (SetZiplineStartAndEndRequest).
void Zipline_SetStartAndEnd(uint64_t objectId, Vec4 start, Vec4 end);
/// A rider hangs on the rope (or no longer does).
void Zipline_SetRidden(uint64_t objectId);
void Zipline_ClearRidden(uint64_t objectId);
/// Frees every slot (the level flow's world reset).
void Zipline_ClearAll();
/// Once a frame; nothing in a frame whose game time step is 0.
void Zipline_UpdateAll();

/// x = the unit vector from `from` to `to`, z = unit(x × up), y = z × x, translation `to`; a
/// vector of squared length at most 1e-30 is left as it is.
void Mat44_AlongSegment(Mat44* out, Vec4 to, Vec4 from);

// The pendulum.

struct PendulumRecord {
    float parameters[4]; // rope length, sweep radius, gravity, damping per 1/60 s
    uint64_t objectId;
    float velocity[4]; // of the weight
    uint8_t stopped;
};
PendulumRecord& Pendulum_Get();
/// Replaces any pendulum: parameters 18.5, 1.6, 10.0, 0.001, the object's id, and the model's
/// two motion callbacks on the object's creature (a full list of 5 takes none). False for an
/// object without an id.
bool Pendulum_Create(goGameObject* object);
/// The callbacks leave the creature of a live object; the whole record clears.
void Pendulum_Destroy();
/// While the stored id names a live object: the pendulum swings again.
void Pendulum_Release();
/// The model pushes the pendulum towards (x, y, z, 1).
void Pendulum_PushToward(Vec4 point);
