// The effect script nodes. "SCR_PlayFX" (`SCR_PlayEffect`) plays a `PlayFX` record on its
// creature while the creature is near the player and stops it when it leaves that range or the
// node stops (not a `kFLeave` effect, which its leave node ends); a node of the next move with
// the same record takes a running one over, so its effect spans the moves, unless the record
// has `kFDontSpanMoves`; with `kFAlignToReticle` the effect turns towards the camera's aim point
// every tick. "SCR_SendBreakEvent" lets go of everything attached to the creature,
// "SCR_MFXTrigger" fires a material-effect ray from a joint, "SCR_CharacterFX" blends one
// character-effect layer value, "SCR_SetCharacterEmissiveScale" eases the emissive scale in and
// out, "SCR_DecayFX" spawns decay effects and drives the particle-spawn reference from the
// node's progress. Main thread.
#pragma once

#include "core/math/mat44.h"
#include "script/effects/effect_play.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

// eVisibility
constexpr uint8_t kVLocal = 1;
constexpr uint8_t kVRemote = 2;
constexpr uint8_t kVFriendly = 4;
constexpr uint8_t kVHostile = 8;
constexpr uint8_t kVLastAttacker = 16;
constexpr uint8_t kVNonLastAttacker = 32;
constexpr uint8_t kVDefault = 63;

/// The definition record of "SCR_PlayFX".
struct ActionPlayFX : ActionScript {
    const PlayFX* ArgData;
    uint8_t VisibilityFlags;
    uint8_t reserved0[3];
    float PlayRange; // negative: no limit
    uint8_t reserved1[8];
    float Tint[4];
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(ActionPlayFX) == 64 && offsetof(ActionPlayFX, ArgData) == 24 &&
              offsetof(ActionPlayFX, VisibilityFlags) == 32 && offsetof(ActionPlayFX, PlayRange) == 36 &&
              offsetof(ActionPlayFX, Tint) == 48);
#pragma GCC diagnostic pop

class SCR_PlayEffect : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override;
    bool CanReplace(ms::script::HelperBase* other) override;

    void PlayOn(goSoldier* creature);
    /// With `kFAlignToReticle`, while the effect plays: its z axis away from the camera's aim
    /// point (a ray of 100 along the camera's -z), y from world up; the position is kept.
    void AimAtCamera();
    ActionPlayFX Record() const;

    fxPlayHandle handle{};
};

/// Negative distance: true; no player: false; else distance > |creature - player|.
bool Effect_WithinPlayerRange(float distance, goSoldier* creature);
bool SCR_PlayEffect_Register(const char* name);

// The other effect nodes.

/// The material-effect trigger of "SCR_MFXTrigger", as the material-effect module's trigger
/// takes it.
struct EffectMfxTrigger {
    Vec4 start;
    Vec4 end;
    uint64_t fxName;
    uint64_t decalName;
    uint16_t switches[6];
    float value0; // 0.0
    goGameObject* source;
    uint32_t categories; // 0x10002 environment, 0x200 characters, 0x10202 both
    int32_t joint;
    int32_t value; // 2
    uint8_t orientation;
    float decalSizeMin, decalSizeMax, decalDuration;
};

/// What the effect nodes ask of the camera, physics, weapons, creatures and the renderer until
/// those neighbours answer it themselves (`wyrmfall --seams`). Null members answer nothing: no
/// camera, no hit, no attachment system, no material effect, fx parameters of 0 that keep no
/// write, no emissive scale, no attachments, no registry, no animation.
struct EffectNodeServices {
    /// The blended camera's world matrix.
    bool (*cameraWorld)(Mat44* out);
    /// A cast of radius 0 from `from` to `to`; the hit point when it hits.
    bool (*castRay)(const Vec4& from, const Vec4& to, Vec4* hit);
    bool (*hasAttachmentSystem)(goSoldier* creature);
    /// The tHand re-attach of every attachment whose object is `child` to the world (joint -1,
    /// weight 1.0, zeroed parameters).
    void (*detachAttachmentsOf)(goSoldier* creature, goGameObject* child);
    /// goSoldier::EnableAttachmentSystem.
    void (*enableAttachmentSystem)(goSoldier* creature, bool enabled);
    /// MaterialFxTrigger::Execute.
    void (*executeMfxTrigger)(const EffectMfxTrigger& trigger);
    /// goGameObject::GetFxParam / SetFxParam (the setter clamps to 0..1).
    float (*getFxParam)(goGameObject* object, int32_t groupOffset, int32_t region);
    void (*setFxParam)(goGameObject* object, int32_t groupOffset, int32_t region, float value);
    /// The creature's emissive scale (its object's half), and goSoldier::SetFadeForThrowables.
    float (*emissiveScale)(goSoldier* creature);
    void (*setFadeForThrowables)(goSoldier* creature, float value);
    /// The objects of the creature's attachments in iteration order; how many it wrote.
    int32_t (*attachmentObjects)(goSoldier* creature, goGameObject** out, int32_t capacity);
    /// goGameObject_SetParticleSpawnReference: -2 leaves a parameter as it is.
    void (*setParticleSpawnReference)(goGameObject* object, float reference, float range, bool raw);
    /// FxObjectRegistry: whether an object is in one of its pairs, its pair count, add, remove.
    bool (*registryHas)(const goGameObject* object);
    int32_t (*registryCount)();
    void (*registryAdd)(goGameObject* target, goGameObject* effect);
    void (*registryRemove)(goGameObject* target);
    /// The decay effect's resource: the permanent package ("R_Perm"), then the package of the
    /// creature object's pool (Wad_FindResourceInList).
    const svrClientParm* (*findDecayResource)(goSoldier* creature, uint64_t hash, wadContext** package);
    /// The longest current play time and the longest clip over the creature's animation
    /// client's players (anmNode_MaxPlayerTime, anmNode_MaxPlayerClipLength).
    bool (*animationProgress)(goSoldier* creature, float* time, float* clip);
};
void EffectNodes_Install(const EffectNodeServices* services);
const EffectNodeServices& EffectNodes();

/// The character-effect group of a layer (0..7): 128 x layer.
constexpr int32_t MaterialFxGroupOffset(int32_t layer) {
    return 128 * layer;
}

// eMFXDirection
constexpr uint8_t kAlongPositiveJointX = 0;
constexpr uint8_t kAlongWorldYUp = 6;
constexpr uint8_t kAlongWorldYDown = 7;

/// The `MFXTrigger` record (tMFXTrigger), read in place.
struct MFXTrigger {
    uint8_t CollisionRayDirection;
    uint8_t reserved0[7];
    uint64_t AttachmentName;
    uint64_t JointName;
    uint64_t PositionOverrideJointName;
    float CollisionRayStartOffset;
    float CollisionRayLength;
    float OffsetX, OffsetY, OffsetZ;
    uint16_t MFXSwitches[6];
    uint64_t FXName;
    uint64_t DecalNames[4];
    uint8_t FXOrientation;
    uint8_t reserved1[3];
    float DecalSizeMin, DecalSizeMax, DecalDuration;
    uint8_t CollideWithEnvironment;
    uint8_t CollideWithCharacters;
    uint8_t reserved2[6];
};

// eDecayFlags
constexpr uint8_t kCreatureOnly = 1;
constexpr uint8_t kAttachmentOnly = 2;
constexpr uint8_t kAnimateAlphaBackward = 4;
constexpr uint8_t kNoAlphaFullEmission = 8;

/// The `DecayFX` record (tDecayFX), read in place.
struct DecayFX {
    uint64_t EffectName;
    uint64_t AttachmentName;
    uint8_t AttachmentSide;
    uint8_t reserved0;
    uint16_t EffectTint[4];
    uint8_t reserved1[2];
    float EffectScale;
    float AttachmentEffectEmissionModulate;
    float PercentFadeStart, PercentFadeEnd;
    uint8_t Flags;
    uint8_t reserved2[3];
};

struct ActionMFXTrigger : ActionScript {
    const MFXTrigger* Trigger;
};
struct ActionCharacterFX : ActionScript {
    uint8_t Layer;
    uint8_t Mode; // kSet 0, kAdd 1
    uint8_t reserved0[2];
    int32_t RegionID;
    float Value;
    float ApplyTime;
};
struct ActionSetCharacterEmissiveScale : ActionScript {
    float EmissiveScale;
    float EaseInTime;
    float EaseOutTime;
};
struct ActionDecayFX : ActionScript {
    const DecayFX* Decay;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(MFXTrigger) == 128 && offsetof(MFXTrigger, AttachmentName) == 8 &&
              offsetof(MFXTrigger, CollisionRayStartOffset) == 32 && offsetof(MFXTrigger, OffsetX) == 40 &&
              offsetof(MFXTrigger, MFXSwitches) == 52 && offsetof(MFXTrigger, FXName) == 64 &&
              offsetof(MFXTrigger, DecalNames) == 72 && offsetof(MFXTrigger, FXOrientation) == 104 &&
              offsetof(MFXTrigger, DecalSizeMin) == 108 && offsetof(MFXTrigger, DecalDuration) == 116 &&
              offsetof(MFXTrigger, CollideWithEnvironment) == 120 &&
              offsetof(MFXTrigger, CollideWithCharacters) == 121);
static_assert(sizeof(DecayFX) == 48 && offsetof(DecayFX, AttachmentSide) == 16 &&
              offsetof(DecayFX, EffectTint) == 18 && offsetof(DecayFX, EffectScale) == 28 &&
              offsetof(DecayFX, AttachmentEffectEmissionModulate) == 32 &&
              offsetof(DecayFX, PercentFadeStart) == 36 && offsetof(DecayFX, PercentFadeEnd) == 40 &&
              offsetof(DecayFX, Flags) == 44);
static_assert(offsetof(ActionMFXTrigger, Trigger) == 24 && offsetof(ActionDecayFX, Decay) == 24);
static_assert(offsetof(ActionCharacterFX, Layer) == 24 && offsetof(ActionCharacterFX, Mode) == 25 &&
              offsetof(ActionCharacterFX, RegionID) == 28 && offsetof(ActionCharacterFX, Value) == 32 &&
              offsetof(ActionCharacterFX, ApplyTime) == 36);
static_assert(offsetof(ActionSetCharacterEmissiveScale, EmissiveScale) == 24 &&
              offsetof(ActionSetCharacterEmissiveScale, EaseInTime) == 28 &&
              offsetof(ActionSetCharacterEmissiveScale, EaseOutTime) == 32);
#pragma GCC diagnostic pop

/// start = offsets along the joint's axes + start offset along the axis + base; end = start +
/// length along the axis.
void Effect_AxisRay(const Mat44& joint, const Vec4& base, const Vec4& axis, const MFXTrigger& trigger,
                    Vec4* start, Vec4* end);
/// The ray axis of a direction code: the joint's rows, their negatives, world up, else down.
Vec4 Effect_RayAxis(const Mat44& joint, uint8_t direction);

class SCR_SendBreakEvent : public ms::script::Helper {
public:
    void OnExecute(goSoldier* creature) override;
};

class SCR_MFXTrigger : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_CharacterFX : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void Apply(float x);

    TypedHandle target = 0;
    float elapsed = 0.0f;
    float startValue = 0.0f;
    float endValue = 0.0f;
};

class SCR_SetCharacterEmissiveScale : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void Apply(float x);

    TypedHandle creatureHandle = 0;
    float easeIn = 0.0f;
    float easeOut = 0.0f;
    float startValue = 0.0f;
    float targetValue = 0.0f;
    float elapsed = 0.0f;
    float endTime = 0.0f;
};

class SCR_DecayFX : public ms::script::Helper {
public:
    static constexpr int32_t kMaxTargets = 6;
    static constexpr int32_t kRegistryCapacity = 64;

    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    TypedHandle targets[kMaxTargets] = {}; // by handle: an attachment may go before the stop
    TypedHandle monitors[kMaxTargets] = {};
    const ActionScript* definition = nullptr;
    const DecayFX* decay = nullptr;
    uint8_t targetCount = 0;
    float lastProgress = -1000.0f;
    uint8_t changed = 1;
    uint8_t spawned = 0;
    uint8_t done = 0;
};

/// The registrations of the five, each under its name's hash.
bool SCR_SendBreakEvent_Register(const char* name);
bool SCR_MFXTrigger_Register(const char* name);
bool SCR_CharacterFX_Register(const char* name);
bool SCR_SetCharacterEmissiveScale_Register(const char* name);
bool SCR_DecayFX_Register(const char* name);
