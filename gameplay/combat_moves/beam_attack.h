// Beam attacks: 16 program-wide slots of continuous rays a creature or object emits from one of
// its joints, straight along a joint direction or chasing the player within angle limits. Nodes
// and the Lua "Beam" handle claim a slot; every frame each live beam is moved, sweeps creatures
// with a sphere of its radius, casts its contact ray, damages the creatures it touches and
// applies its payloads on a cool-down, then places its effects (the beam and start effects it
// plays once, the impact effect at its contact) and its sound; a slot whose source is gone is
// freed with its effects. Each slot carries a generation
// that changes when it is freed, so a late release of a handle that no longer owns the slot does nothing.
// Main thread.
//
//   const int32_t slot = BeamAttack_CreateStraight(object, attack);   // -1: all 16 in use
//   BeamAttacks_FramePass(paused);
//   BeamAttack_Free(slot);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class goGameObject;
struct mfxRequest;
namespace dc {
struct tActionBeamAttack;
struct tActionBeamAttackChasePlayer;
struct tBeam;
struct tPayload;
struct tPlayFX;
} // namespace dc

constexpr int32_t kBeamSlots = 16;
constexpr int32_t kBeamKindStraight = 1;
constexpr int32_t kBeamKindChase = 2;
/// The schema type of a straight beam's definition.
constexpr int32_t kBeamAttackDataType = 639;

/// The first thing the beam's contact ray meets this frame.
struct BeamContact {
    bool hit = false;
    uint64_t object = 0;   // packed GameObjectId of the hit body's owner; 0 none
    uint64_t creature = 0; // the creature up the owner's parents; 0 none
    Vec4 position = {};
    Vec4 normal = {};
    int16_t part = -1;
    uint64_t surface = 0; // material reference of the surface; 0 while surfaces name none
};

struct BeamAttack {
    uint64_t source = 0; // packed GameObjectId; 0 when none
    const dc::tBeam* beam = nullptr;
    int32_t kind = 0;
    const dc::tActionBeamAttack* straight = nullptr;
    float emitTime = 0.0f;
    const dc::tActionBeamAttackChasePlayer* chase = nullptr;
    bool firstUpdate = true;
    Vec4 aimPoint = {};
    float pauseTimer = 0.0f;
    float radius = 0.0f;
    Vec4 start = {};
    Vec4 end = {};
    float payloadCoolDown = 0.0f;
    Vec4 previousContact = {};
    bool inContact = false;
    bool hasPreviousContact = false;
    BeamContact contact; // this frame's
    // The beam, start and impact effects (effect-monitor handle words; 0 none), played once.
    uint64_t beamEffect = 0;
    uint64_t startEffect = 0;
    uint64_t impactEffect = 0;
    bool effectsStarted = false;
    bool impactSpawned = false;
    // This frame's visible length and the sound's place (the segment's point nearest the
    // listener).
    float visibleLength = 0.0f;
    Vec4 soundPoint = {};
    bool hasSoundPoint = false;
    bool soundPlaced = false; // its emitter is given back when the slot is freed
};

/// A creature the sphere sweep met and accepted: where, which part, and the region mask the
/// hit carries.
struct BeamCreatureHit {
    uint64_t creature = 0; // packed GameObjectId
    Vec4 position = {};
    Vec4 normal = {};
    int16_t part = -1;
    uint32_t regionMask = 3;
};
/// Candidates the sweep keeps of each kind; a full list takes no more.
constexpr int32_t kBeamSweepCapacity = 80;
/// The region mask of a part whose creature names no damage region for it.
constexpr uint32_t kBeamDefaultRegionMask = 3;

/// One damage hit of a beam on a creature.
struct BeamDamage {
    uint64_t target = 0; // the creature
    uint64_t source = 0; // the emitting object
    float damage = 0.0f;
    float stun = 0.0f;
    uint64_t hitFlags = 0;
    uint32_t regionMask = kBeamDefaultRegionMask;
    Vec4 position = {};
    Vec4 normal = {};
    Vec4 direction = {};               // the beam's
    const int16_t* switches = nullptr; // 0-terminated, at most six
    int16_t part = -1;
};

/// What beams ask of creatures, hits and the player. Null members do nothing (accept: every
/// creature takes the hit; no player: chase beams keep their aim).
struct BeamWorld {
    /// The creature's reaction to the beam's collision from this source: false refuses the hit.
    bool (*accepts)(uint64_t creature, const dc::tBeam& beam, uint64_t source, uint32_t regionMask,
                    Vec4 direction);
    void (*damage)(const BeamDamage& hit);
    /// The hit payload at `at` (rows x, y, z, translation) with the source object's creature,
    /// the contact's creature (0 none) and the source object.
    void (*payload)(const dc::tPayload* payload, uint64_t source, uint64_t contactCreature, const Mat44& at);
    /// The player's position; false when there is no player.
    bool (*playerPosition)(Vec4* out);
    /// The packed id of the player's object; 0 none.
    uint64_t (*playerObject)();
    /// Places an effect the beam plays (its record's offset kept) at `at` (rows x, y, z,
    /// translation); null record for the impact effect.
    void (*placeEffect)(uint64_t handle, const dc::tPlayFX* record, const Mat44& at);
    /// The beam effect's emitters take the visible length over their reference lengths.
    void (*setEffectLength)(uint64_t handle, float length);
    void (*setEffectIntensity)(uint64_t handle, float intensity);
    /// Spawns the effect of the name in the source object's level package; its handle word, 0
    /// when none.
    uint64_t (*spawnEffect)(uint64_t nameHash, uint64_t source);
    /// The listener's position; false without one.
    bool (*listenerPosition)(Vec4* out);
    /// Places the beam's sound emitter (SoundEmitterName's, on the beam effect or the source).
    void (*placeSound)(uint64_t source, uint64_t beamEffect, const dc::tBeam& beam, Vec4 at);
    /// Gives the emitter placed back to its object as the slot is freed.
    void (*releaseSound)(uint64_t source, uint64_t beamEffect, const dc::tBeam& beam);
};
void BeamAttack_InstallWorld(const BeamWorld* world);
/// The installed world's player position; false without one.
bool BeamAttack_PlayerPosition(Vec4* out);

/// A sweep candidate on a creature: accepted unless the creature is invulnerable or its
/// reaction refuses the beam.
bool BeamAttack_AcceptsCreature(const BeamAttack& beam, uint64_t creature, Vec4 direction);
/// Steps after the contact of one frame: damage (to each confirmed creature of a beam that goes
/// through creatures, else to the contact's creature when it is among the accepted ones), a
/// chase beam's aim and its pause at the player, and the payload cool-down. `creatures`: the
/// confirmed contacts, or the accepted sweep candidates.
void BeamAttack_ApplyHits(int32_t slot, float dt, const BeamContact& contact,
                          const BeamCreatureHit* creatures, int32_t count);
/// The payload's transform at a contact: Y the normal, X and Z from the normal and the direction
/// from the start to the contact.
Mat44 BeamAttack_PayloadTransform(Vec4 start, Vec4 position, Vec4 normal);
/// A chase direction held within the angle limits in the frame `reference` (its rotation rows).
Vec4 BeamAttack_ClampDirection(Vec4 direction, const Mat44& reference,
                               const dc::tActionBeamAttackChasePlayer& chase);

/// Collision words of the contact ray: a beam that goes through creatures meets only the world
/// and other objects.
constexpr uint32_t kBeamContactMask = 0x202;
constexpr uint32_t kBeamContactMaskThroughCreatures = 2;

/// The material-effect requests of one frame's contact: none without a contact or at a
/// creature; else the sustained one (550) and, on the contact's first frame, a one-shot (551).
/// Returns the count written to `out`. Reads the in-contact flag; does not update it.
int32_t BeamAttack_MaterialRequests(const BeamAttack& beam, int32_t slot, const BeamContact& contact,
                                    mfxRequest out[2]);
/// One frame's contact: its material-effect requests posted, then the in-contact flag and the
/// previous contact point updated.
void BeamAttack_ApplyContact(int32_t slot, const BeamContact& contact);
/// Where the requests go (tests watch them); null: the material-effect queue.
using BeamMaterialSink = void (*)(const mfxRequest& request);
void BeamAttack_SetMaterialSink(BeamMaterialSink sink);

/// The visible length of a frame: to the contact (with ShouldGoThroughCreatures, to the
/// farthest confirmed creature contact when it lies beyond), else the beam's Length for a
/// straight beam and |end - start| for a chase beam.
float BeamAttack_VisibleLength(const BeamAttack& beam, const BeamContact& contact,
                               const BeamCreatureHit* confirmed, int32_t count);
/// An effect's frame at `at`: Z along `forward`, Y up ((1, 0, 0) when |forward.y| >= 0.95).
Mat44 BeamAttack_EffectFrame(Vec4 at, Vec4 forward);
/// The point of the segment [start, end] nearest `listener`.
Vec4 BeamAttack_NearestPoint(Vec4 start, Vec4 end, Vec4 listener);
/// One frame's effects: the beam and start effects played once on the source and placed at the
/// start facing back along the beam, the beam effect given the visible length; the impact
/// effect spawned once and placed at the contact along its normal, at intensity 1 in contact,
/// else 0; the sound at the segment's point nearest the listener.
void BeamAttack_ApplyEffects(int32_t slot, const BeamContact& contact, const BeamCreatureHit* confirmed,
                             int32_t count);

/// Gives back its sound emitter, stops the slot's effects and clears it.
void BeamAttack_Reset(int32_t slot);
int32_t BeamAttack_FindFree();
/// The lowest free slot filled for the source; -1 when all 16 are in use or a record is missing.
int32_t BeamAttack_CreateStraight(goGameObject* source, const dc::tActionBeamAttack* attack);
int32_t BeamAttack_CreateChase(goGameObject* source, const dc::tActionBeamAttackChasePlayer* chase,
                               Vec4 aimPoint);
/// The slot when 0 <= index <= 15 and in use, else null.
BeamAttack* BeamAttack_Get(int32_t index);
/// Frees a slot in use (nothing for a free one).
void BeamAttack_Free(int32_t index);
/// The slot's generation, which changes each time it is freed.
uint32_t BeamAttack_Generation(int32_t index);
/// Frees the slot only while the generation still names the beam the handle was given.
void BeamAttack_FreeHandle(int32_t index, uint32_t generation);
void BeamAttack_FreeAll();

/// One frame of a beam with its source's time step: where it starts and ends.
void BeamAttack_Update(int32_t slot, float dt);
/// Unless paused: a slot whose source no longer resolves is freed, the others are updated.
void BeamAttacks_FramePass(bool paused);
/// Turns the unit direction `from` toward the unit direction `to` about their common
/// perpendicular by at most maxDegrees; `to` when the angle is within it.
Vec4 BeamAttack_TurnToward(Vec4 from, Vec4 to, float maxDegrees);

// The nodes' names for the same table.
inline int32_t Beam_StartAttack(goGameObject* source, const dc::tActionBeamAttack* attack) {
    return BeamAttack_CreateStraight(source, attack);
}
inline void Beam_Release(int32_t slot) {
    BeamAttack_Free(slot);
}
inline bool Beam_IsInUse(int32_t slot) {
    return BeamAttack_Get(slot) != nullptr;
}
inline void Beam_Clear(int32_t slot) {
    BeamAttack_Reset(slot);
}
