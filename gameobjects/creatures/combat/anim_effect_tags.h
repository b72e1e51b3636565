// Effect tags on the animations' time lines, carried out once a frame after the combat pass:
// the creatures whose animation asks for no IK footfall effects this frame, character-effect
// parameters set at once or faded over the tag's duration, and a character-effect state swapped
// for the tag's span and put back at its end, on the animated object and on the creature's
// attached items the tag selects (all, those in the hand, or the one of its id), and the
// effects "fxtag" spawns at a joint with the material-effect events it fires along an axis, and
// the material animations "materialanimationtag" plays and the material swaps "materialswaptag"
// records. Main thread.
//
//   AnimEffectTags_Update(frameTime);          // the main frame, after the combat pass
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class goGameObject;
class goSoldier;
struct anmSkeleton;
struct anmEvent;

/// A character-effect tag's payload (its data block).
struct CharacterFxTagData {
    uint8_t applyToObject;
    uint8_t attachmentMode; // 1 all attached items, 2 those flagged 0x2000, 3 the item of itemId
                            // (its object's name hash or its weapon id)
    uint8_t group;          // 1..7
    uint8_t reserved;
    uint32_t mask; // bit i: parameter i of the group
    float target;
    uint32_t reserved2;
    uint64_t itemId;
};
static_assert(sizeof(CharacterFxTagData) == 24);
/// A character-effect decay tag's payload.
struct CharacterFxDecayTagData {
    uint8_t applyToObject;
    uint8_t attachmentMode;
    uint8_t state;
    uint8_t reserved[5];
    uint64_t itemId;
};
static_assert(sizeof(CharacterFxDecayTagData) == 16);

/// An effect tag's payload ("fxtag"): an effect spawned at a joint of the animated object (or of
/// the creature's item of itemId) and material-effect events fired along one of its axes.
struct FxTagData {
    uint64_t joint;              // joint name hash
    uint64_t effect;             // effect template name hash, 0 none
    uint64_t itemId;             // the creature's item to play on, 0 the object itself
    uint64_t materialEffects[3]; // material-effect references, 0 none
    uint64_t originJoint;        // the events' origin joint, 0 the joint itself
    float offset;                // where the events' segment starts along the axis
    float length;                // and how long it is
    uint8_t attachToJoint;
    uint8_t axisMask; // 1 x, 2 y, 4 z, 8 -x, 16 -y, 32 -z, 64 world up, else world down
    uint8_t keepWithObject;
    uint8_t flags; // bits 0 and 1: fire the material-effect events
    uint8_t reserved[4];
};
static_assert(sizeof(FxTagData) == 72);

/// The effect template of the hash: in the object's package, else the current lookup, else the
/// first loaded package that is not the object's and not flagged 0x10; null when none (then
/// `package` null).
const void* FindEffectTemplate(const goGameObject* object, uint64_t hash, class wadContext** package);
/// An effect tag's start: with the object's package current, the effect spawned (forced past the
/// budget) at the joint, attached to it or placed at its world matrix, and kept with the object
/// when asked; then its events fired (FxTag_FireEvents). Nothing when the joint is missing. The
/// monitor of the effect, or null.
class EffectMonitor* FxTag_Execute(goGameObject* object, const FxTagData& payload);

/// How a material-effect reference names its event (null: the "MFX_Global" switch names).
using FxTagEventLookupFn = int32_t (*)(uint64_t reference);
void FxTag_InstallEventLookup(FxTagEventLookupFn lookup);
/// The events of the tag's references when flags bit 0 or 1 asks for them; references not listed
/// (or empty) are left out. How many were written (0..3).
int32_t FxTag_Events(const FxTagData& payload, int16_t out[3]);
/// What the events' ray collides with: 0x10002 the world (bit 0), 0x200 characters (bit 1), both
/// 0x10202; 0 none.
uint32_t FxTag_EventFilter(uint8_t flags);
/// The events' ray: from origin + offset x the axis to length further along it (the joint's
/// axes by the mask's bits, 64 world up, anything else world down). False when not finite.
bool FxTag_EventRay(const FxTagData& payload, const Mat44& joint, Vec4 origin, Vec4* start, Vec4* end);
/// Casts the ray from the tag's joint (or its origin joint) past the object itself and, on a hit,
/// queues one material-effect request with the events at the hit: the object as source, what was
/// hit as target, the surface's id byte as material, the joint index. True when one was queued.
bool FxTag_FireEvents(goGameObject* object, const FxTagData& payload, const Mat44& joint, int32_t jointIndex,
                      const int16_t* events, int32_t count);

constexpr int32_t kCharacterFxFades = 32;
constexpr int32_t kCharacterFxDecays = 8;
constexpr int32_t kCharacterFxGroups = 7;

/// A material-swap tag's payload.
struct MaterialSwapTagData {
    uint64_t itemId;       // the creature's item of this id (object name hash or weapon id); 0 the object
    uint64_t materialHash; // the swap key
};
static_assert(sizeof(MaterialSwapTagData) == 16);

/// A material-animation tag's payload.
struct MaterialAnimationTagData {
    uint8_t targetKind; // 1 / 2: the creature's first item of that attachment mode; else by itemId
    uint8_t reserved[3];
    float rate;         // every started player's rate
    uint64_t itemId;    // the creature's item of this id (as a swap tag's); 0 the object
    uint64_t animation; // name hash in the target's animation set
};
static_assert(sizeof(MaterialAnimationTagData) == 24);
/// A material-animation tag's start: the animation of the hash played on the target's animation
/// client (at most 512 players, entry blend, linear fade) at the payload's rate; a held clip is
/// removed at its end. The number of players started.
uint32_t MaterialAnimationTag_Execute(goGameObject* object, const MaterialAnimationTagData& payload);

/// Where a swap tag's swaps go (null members: nothing recorded, no equipment refreshed, the
/// skeleton's object taken as its owner, no skeleton marked).
struct MaterialSwapTagHooks {
    /// The global swap table's record (key, level).
    void (*record)(goGameObject* object, uint64_t key, int32_t level);
    /// The creature's equipment slots' swaps recorded again.
    void (*refreshEquipment)(goSoldier* creature);
    /// The object whose swaps the skeleton applies.
    goGameObject* (*skeletonOwner)(anmSkeleton* skeleton);
    /// The skeleton asked to rebuild its materials.
    void (*markSkeleton)(anmSkeleton* skeleton);
};
/// A swap tag's start on the animated object: the target (the item of the id, else the object)
/// needs an animation client. A creature's equipment swaps are refreshed first, then the swap is
/// recorded at level 0 on its skeleton's owner and the skeleton marked for the material rebuild;
/// any other object records it on itself at level 1.
void MaterialSwapTag_Execute(goGameObject* object, const MaterialSwapTagData& payload);
void MaterialSwapTag_InstallHooks(const MaterialSwapTagHooks* hooks);

/// The render instance's decay state of an object (null: objects keep none).
struct CharacterFxDecayHooks {
    bool (*get)(goGameObject* object, uint8_t* state);
    void (*set)(goGameObject* object, uint8_t state);
};
void CharacterFxDecay_InstallHooks(const CharacterFxDecayHooks* hooks);

/// Every parameter of the mask in the group := target (clamped to 0..1).
void CharacterFx_SetNow(goGameObject* object, const CharacterFxTagData& payload);
/// From the parameters' values now to the target over `duration` seconds; false when all 32
/// fades run (the tag is ignored).
bool CharacterFx_StartFade(goGameObject* object, const CharacterFxTagData& payload, float duration);
/// Advances every fade by dt and retires those done or whose object went.
void CharacterFx_UpdateFades(float dt);
int32_t CharacterFx_FadeCount();
/// The inverse of the payload's state into the object's decay state; with a duration the state
/// it replaced is kept (while fewer than 8 are) for the tag's end to put back.
void CharacterFxDecay_Begin(goGameObject* object, const CharacterFxDecayTagData* payload, float duration);
/// The tag's end: every kept state of this payload goes back to its object.
void CharacterFxDecay_End(const CharacterFxDecayTagData* payload);
int32_t CharacterFxDecay_Count();
/// Drops every fade and kept state (tests, a level's end).
void CharacterFx_ResetAll();

/// The creature an animated object stands for: its own soldier, else the first up its
/// attachment parents.
goSoldier* AnimEffectTags_CreatureOf(goGameObject* object);
/// One client's events of the frame on its object.
void AnimEffectTags_Apply(goGameObject* object, const anmEvent* events, uint32_t count);
/// The frame pass: the ignore list emptied, every animation client's events of this frame
/// carried out, then the fades advanced.
void AnimEffectTags_Update(float dt);
