// Material-effect requests of contacts: a swung weapon touching or scraping a surface, and the
// feet the procedural animation plants and lifts. The effect system picks particles and sounds
// from the events, the materials and the position a request carries; this side only builds and
// queues them. Main thread (the requests may be queued from any thread).
//
//   int16_t events[6]; const void* data;
//   if (MoveSystem_FindWindowEffects(creature->moveSystem, kinds, delta, events, &data)) ...
//   mfxRequest_Build(&request, contact, events, 6, data, previous, hadContact, /*single=*/true);
#pragma once

#include "core/math/vec4.h"
#include "render/fx/mfx/mfx_arrays.h"

#include <cstdint>

class goSoldier;
namespace ms {
class MoveSystem;
}

constexpr int16_t kMfxEventWeaponContact = 525;
constexpr int16_t kMfxEventScrape = 550;
constexpr int16_t kMfxEventImpact = 551; // also a foot planted
constexpr int16_t kMfxEventFootLifted = 552;
constexpr int16_t kMfxEventLimb0 = 650;
constexpr int16_t kMfxEventLimb1 = 651;
constexpr int16_t kMfxEventFootfall = 654;

// The request's flag byte and kind byte (values[0] and values[1]; values[2] and [3] start as
// 0xFFFF, the effect system's "none").
constexpr uint16_t kContactTravelValid = 0x1;
constexpr uint16_t kContactImpact = 0x8;
constexpr uint16_t kContactKindWeapon = 1;
constexpr uint16_t kContactKindFootfall = 2;

/// Appends an event while the list keeps its last slot 0 (nine events at most); false when full.
bool ContactEvents_Append(mfxRequest* request, int16_t event);
/// Events in the list, up to the first empty slot.
int32_t ContactEvents_Count(const mfxRequest& request);

/// Where the requests go (null: mfx_QueueRequest).
using ContactEffectQueueFn = void (*)(const mfxRequest& request);
void ContactEffects_InstallQueue(ContactEffectQueueFn queue);
void ContactEffects_Queue(const mfxRequest& request);

/// One weapon contact: point, normal, the material reference and joint, the objects.
struct WeaponContact {
    Vec4 position;
    Vec4 normal;
    uint64_t material; // the surface's material reference
    int16_t joint;
    uint64_t source; // GameObjectId of the weapon
    uint64_t target; // GameObjectId of what was hit, 0 none
};

/// Fills `out` (zeroed, kind weapon) with the events and 525. A contact that continues one of
/// the last frame queues a scrape (…, 525, 550; the travel direction when it moved over 0.01);
/// with `single` that is all. Otherwise 550 goes again and an impact (…, 525, 551, flag 0x8) is
/// queued. A first contact queues one impact.
void mfxRequest_Build(mfxRequest* out, const WeaponContact& contact, const int16_t* events, int32_t count,
                      const void* effectData, Vec4 previousPosition, bool previousContact, bool single);

/// The six events of the first attack window of the running moves that is open this frame
/// (without the long-frame widening) and shares a kind bit with `kinds`; else the first window
/// met of any kind. `effectData` is that window. False when the moves have no window.
bool MoveSystem_FindWindowEffects(const ms::MoveSystem* moves, uint32_t kinds, float delta, int16_t events[6],
                                  const void** effectData);

/// A limb of the creature's procedural inverse kinematics as the footfalls read it.
struct FootfallLimb {
    uint8_t flags; // 0x80 active, 0x01 planted, 0x04 lifted
    Vec4 contactPosition;
    Vec4 contactNormal;
    Vec4 previousPosition;
    uint64_t material; // the surface's material reference, 0 no surface
    uint64_t target;   // GameObjectId of the surface's object
    int16_t materials[2];
};
constexpr uint8_t kLimbActive = 0x80;
constexpr uint8_t kLimbPlanted = 0x01;
constexpr uint8_t kLimbLifted = 0x04;
constexpr int32_t kFootfallLimbs = 2;
/// The creature's procedural client's first limbs while the client is active and reports
/// contacts: how many were written (0 otherwise).
using FootfallLimbsFn = int32_t (*)(goSoldier* creature, FootfallLimb* out, int32_t capacity);
/// Null: no creature has a procedural client (no footfalls).
void ContactEffects_InstallLimbs(FootfallLimbsFn limbs);

/// The creature's footfall requests of this frame (behind goSoldier_EmitFootfallEffects): limbs 0
/// and 1 only, one request each for a foot just planted (650/651, 654, 551) or lifted (…, 552),
/// its two material numbers in values[2] and [3]; none while the creature is marked by its
/// animation's ignore-IK-effects tag.
void FootfallEffects_Emit(goSoldier* creature);

/// The frame's list of creatures whose animation asked for no IK effects (32 at most).
constexpr int32_t kIgnoreIkEffectsCapacity = 32;
bool IgnoreIkEffects_Add(const goSoldier* creature);
bool IgnoreIkEffects_Contains(const goSoldier* creature);
void IgnoreIkEffects_Clear();
