// What the flights ask of subsystems not built yet: the creature's catch move and its active
// move's clock (movement), the moving ground it stands on and its catch joint (creatures), the
// player controller's weapon-returning flag (player), the camera's horizontal forward and view
// plane for reticle lobs (camera), the emitter's duration parameter (sound), the painted-target
// ring (the target painting), the chained weapon's chain and the last hit surface's responses
// (weapons) and the active moves' event windows (movement). Each answers neutrally until an
// owner installs a hook; app/seams.h lists them. Tests install recorders. Main thread.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class goCreature;
class goClient;

namespace attachment {

class tThrowable;

/// What a chained flight asks of its owner's chain.
enum class eChainRequest : uint8_t {
    kLength, // values: length, frame time; vector: the slack's initial velocity
    kTarget, // values: length, slack, blend time, setting A; vector.x: setting B
    kReset,  // to the hand-to-blade distance
    kRelax,
    kTension,     // values[0]
    kThrowFlag,   // the owner's throw flag set
    kChainVector, // vector: the owner chain vector
};
struct ChainRequest {
    eChainRequest kind;
    float values[4];
    Vec4 vector;
};

/// The owner's active move as the catch sync reads it.
struct ActiveMoveClock {
    float normalisedTime; // 0..1 through the move
    float rate;           // normalised time per second
    float start;          // the catch window's start, normalised
    float length;         // seconds
    float slowestTimeScale;
    bool catchFlag; // the move's flags carry the catch bit
};

/// One entry of the painted-target ring.
struct PaintedTarget {
    uint64_t target; // GameObjectId
    Mat44 localPose;
    Vec4 paintedPoint;
    Vec4 aimPoint;
    int16_t joint; // -1 none
};

struct ThrowModeSeamHooks {
    /// Starts the creature's move of the id (the catch is 101).
    void (*startMove)(goCreature* creature, int32_t moveId);
    /// The creature's active move; false without one.
    bool (*activeMove)(goCreature* creature, ActiveMoveClock* out);
    /// The velocity of what the creature stands on; zero when nothing moves it.
    Vec4 (*carrierVelocity)(goCreature* creature);
    /// The creature's catch joint; -1 without one.
    int32_t (*catchJoint)(goCreature* creature);
    /// The player controller's weapon-returning flag.
    void (*weaponReturning)(goCreature* creature, bool returning);
    /// The active camera's horizontal forward (unit, y 0) and its position and view normal;
    /// false without a camera.
    bool (*cameraPlane)(Vec4* forward, Vec4* position, Vec4* normal);
    /// The emitter's duration parameter, in seconds.
    void (*emitterDuration)(goClient* emitter, float seconds);
    /// The painted-target ring: its entry count, the entry at an index, removal of the last.
    int32_t (*paintedCount)();
    bool (*paintedTake)(PaintedTarget* out);
    /// The chained weapon's owner takes a chain request; null: no owner has a chain, ignored.
    void (*chainRequest)(tThrowable* weapon, const ChainRequest& request);
    /// The owner's chain slack value; 1 without a chain.
    float (*chainSlack)(tThrowable* weapon);
    /// Whether an active move of the creature carries the named event (kind 29) with its window
    /// (two half floats, start and end) holding the move's normalised time and a flag mask
    /// sharing a bit with the weapon descriptor's flags; false.
    bool (*persistWindow)(goCreature* creature, uint64_t nameHash, const tThrowable* weapon);
    /// Whether the response set of the owner's last hit surface says "Ignore" for the action; false.
    bool (*worldHitIgnored)(const tThrowable* weapon, uint64_t action);
};
void ThrowModeSeams_Install(const ThrowModeSeamHooks* hooks);
const ThrowModeSeamHooks& ThrowModeSeams();

} // namespace attachment
