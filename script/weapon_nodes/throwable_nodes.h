// The throwable and weapon-drop nodes: SCR_Throwable (throws every matching throwable with an
// object; its end releases the launch), SCR_ThrowableCaught (lets go of a weapon caught from
// another creature: a toss into physics or a throw onwards), SCR_ThrowableReticle (the aiming
// reticle's mode and the camera's reticle value), SCR_ThrowablePin (pins the weapon into the
// partner or pulls it out, the player's as the fallback), SCR_ThrowableDrop (drops what flies),
// SCR_ThrowableForceEquip (back into the hand with the equip grip), SCR_WeaponDrop (every attached
// weapon's bodies woken) and SCR_PaintTarget (the target-painting window). A matching throwable is
// an attachment of descriptor kind 1 whose descriptor name hash is the node's. The throwables,
// reticle and painting state are reached through ThrowableNodeServices(); a remembered throwable
// is checked against the creature's attachments before it is used. Main thread.
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct ActionThrowable {
    ActionScript head;
    uint64_t AttachName;
    const uint8_t* ThrowMode; // its first byte is the throw-mode kind
    uint8_t rest[344];        // read by the throw modes
};
struct ActionThrowableCaught {
    ActionScript head;
    uint64_t AttachName;
    const void* DeflectData; // toss parameters, may be null
    uint8_t CaughtAction;    // 0 toss into physics, 1 throw out again
    uint8_t reserved[3];
    float ThrowDistance, HeightDelta, Speed;
};
struct ActionThrowableReticle {
    ActionScript head;
    uint8_t ReticleFlags; // request 1, 2, 4 or 8
    uint8_t reserved[7];
    uint64_t AttachName;
    uint64_t Group; // the camera reticle value
    float SpeedXZ, ScaleGravity, MinRange, MaxRange, TimeMaxRange;
    uint8_t reserved1[4];
};
struct ActionThrowablePin {
    ActionScript head;
    uint64_t AttachName;
    uint8_t PinAction; // 0 pin, 1 unpin
    uint8_t reserved[7];
};
struct ActionThrowableDrop {
    ActionScript head;
    uint64_t AttachName;
    uint8_t DropMode;
    uint8_t EmbeddedInMe; // drop every throwable in flight
    uint8_t reserved[2];
    float HoldTime;
};
struct ActionThrowableForceEquip {
    ActionScript head;
    uint64_t AttachName;
};
using ActionWeaponDrop = ActionScript;
struct ActionPaintTarget {
    ActionScript head;
    int8_t MaxTargets;
    uint8_t reserved[3];
    float PersistTargetTime;
    float SingleRetargetTime;
    uint8_t PaintTargetFlags;
    uint8_t reserved1[3];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionThrowable, ThrowMode) == 32 && sizeof(ActionThrowable) == 384);
static_assert(offsetof(ActionThrowableCaught, CaughtAction) == 40 && sizeof(ActionThrowableCaught) == 56);
static_assert(offsetof(ActionThrowableReticle, AttachName) == 32 && offsetof(ActionThrowableReticle, SpeedXZ) == 48 &&
              offsetof(ActionThrowableReticle, MaxRange) == 60 && sizeof(ActionThrowableReticle) == 72);
static_assert(offsetof(ActionThrowablePin, PinAction) == 32 && sizeof(ActionThrowablePin) == 40);
static_assert(offsetof(ActionThrowableDrop, EmbeddedInMe) == 33 && offsetof(ActionThrowableDrop, HoldTime) == 36 &&
              sizeof(ActionThrowableDrop) == 40);
static_assert(sizeof(ActionThrowableForceEquip) == 32 && sizeof(ActionWeaponDrop) == 24);
static_assert(offsetof(ActionPaintTarget, PersistTargetTime) == 28 && offsetof(ActionPaintTarget, PaintTargetFlags) == 36 &&
              sizeof(ActionPaintTarget) == 40);
#pragma GCC diagnostic pop

/// The toss record of a caught weapon let go into physics.
struct TossParameters {
    uint8_t mode;
    uint8_t reserved[3];
    float randomLow, randomHigh;
    float a, b;
    uint32_t value;
};
static_assert(sizeof(TossParameters) == 24);
/// {0, 0.7, 0.9, 45.0, 30.0, 0}: the record of a null reference.
constexpr TossParameters kDefaultToss = {0, {}, 0.7f, 0.9f, 45.0f, 30.0f, 0};

constexpr uint8_t kThrowModeReturn = 13;
constexpr uint32_t kFlightStateFlying = 4;
constexpr uint32_t kFlightStateLaunching = 8;
constexpr float kCaughtThrowOutStep = 0.03f;
/// The target-painting ring's capacity: the maximum is clamped into 0 .. this.
constexpr int32_t kPaintRingCapacity = 16;

/// The aiming reticle's state the nodes write.
struct ThrowReticleState {
    int32_t reticleMode;
    uint8_t reticleHitValid;
    float mechanicTargetA, mechanicTargetB, mechanicTargetC;
    int32_t mechanicTargetIndex;
};

/// An attachment as the nodes hold it: a token of the weapon code.
using ThrowableRef = const void*;
constexpr int32_t kThrowableScanLimit = 64;

struct ThrowableNodeServicesTable {
    /// The creature's attachments in attachment order (at most `capacity`); 0 without a system.
    int32_t (*attachments)(goSoldier* creature, ThrowableRef* out, int32_t capacity);
    bool (*holds)(goSoldier* creature, ThrowableRef throwable);
    uint8_t (*kind)(ThrowableRef throwable); // the descriptor's kind byte
    uint64_t (*name)(ThrowableRef throwable); // the descriptor's name hash
    bool (*hasObject)(ThrowableRef throwable);
    uint32_t (*flightState)(ThrowableRef throwable);
    int16_t (*attachJoint)(ThrowableRef throwable);
    void (*beginThrow)(ThrowableRef throwable, const uint8_t* throwMode, const void* sourceRecord);
    void (*clearSourceRecord)(ThrowableRef throwable);
    ThrowReticleState* (*reticle)();
    uint64_t* (*reticleCameraValue)();
    /// The creature (a soldier) whose weapon this one caught, from its caught-from handle; null.
    goSoldier* (*caughtFrom)(goSoldier* creature);
    /// Whether the throwable's object hangs on the creature's object.
    bool (*parentedTo)(ThrowableRef throwable, goSoldier* creature);
    /// The caught-weapon tag bit cleared and the caught-from handle set to 0.
    void (*forgetCaught)(goSoldier* creature);
    void (*updateStuck)(ThrowableRef throwable, const TossParameters& toss);
    void (*thrownOut)(ThrowableRef throwable, float step, bool forcedStart);
    void (*pin)(ThrowableRef throwable);
    void (*unpin)(ThrowableRef throwable);
    goSoldier* (*player)();
    ThrowableRef (*inFlightHead)(goSoldier* creature);
    ThrowableRef (*nextInFlight)(ThrowableRef throwable);
    bool (*isReturning)(ThrowableRef throwable);
    void (*onDrop)(ThrowableRef throwable, const void* block);
    /// The first grip id of that kind in the descriptor's grip table; 0 when none.
    uint64_t (*gripOfKind)(ThrowableRef throwable, uint8_t gripKind);
    void (*selectGrip)(ThrowableRef throwable, uint64_t grip);
    void (*backInHand)(ThrowableRef throwable);
    /// The rigid bodies of the attachment's object woken (or flagged to wake in the world).
    void (*wakeBodies)(ThrowableRef throwable);
    /// Painting: begun (keep rule, count clamp), held open, closed.
    void (*paintBegin)(uint8_t flags, int32_t maxTargets, float time);
    void (*paintHold)();
    void (*paintEnd)();
};
void ThrowableNodeServices_Install(const ThrowableNodeServicesTable* table);
const ThrowableNodeServicesTable& ThrowableNodeServices();

class SCR_Throwable : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
    ThrowableRef remembered = nullptr;
};
class SCR_ThrowableCaught : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
class SCR_ThrowableReticle : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
};
class SCR_ThrowablePin : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
class SCR_ThrowableDrop : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
class SCR_ThrowableForceEquip : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
class SCR_WeaponDrop : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
class SCR_PaintTarget : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
};
