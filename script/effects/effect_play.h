// Effect playing: `PlayFX` records (package data naming an effect template and how to place it
// on a creature or object), the play handle that plays one record and can stop what it played,
// the placement rules, the effect resource lookup, the record's sound actions, and the
// "SCR_LeaveEffectMonitor" node with its message (type 26), through which a `kFRemove` record
// ends effects played before. The spawned effect is owned by its EffectMonitor; a handle keeps
// only typed handles. Main thread.
//
//   fxPlayHandle handle{};                                   // zeroed by its owner
//   fxPlayHandle::PlayOnGameObject(&handle, object, record, nullptr, nullptr);
//   fxPlayHandle::Stop(&handle);                             // safe on an empty handle
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/typed_handle.h"
#include "script/msg_listener.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

class goGameObject;
class goSoldier;
class wadContext;
struct svrClientParm;
class EffectMonitor;
struct EffectSpawnDesc;

// PlayFX Flags.
constexpr uint16_t kFLooped = 0x1;
constexpr uint16_t kFLeave = 0x2;
constexpr uint16_t kFRemove = 0x4;
constexpr uint16_t kFDrivenAnim = 0x8;
constexpr uint16_t kFAttached = 0x10;
constexpr uint16_t kFLeftWeapon = 0x20;
constexpr uint16_t kFRightWeapon = 0x40;
constexpr uint16_t kFHideInPhotoMode = 0x80;
constexpr uint16_t kFDontSpanMoves = 0x200;
constexpr uint16_t kFAlignToReticle = 0x1000;
constexpr uint16_t kFInheritTime = 0x2000;
// OrderOfOperations.
constexpr uint8_t kFRotationScaleTranslation = 0;
constexpr uint8_t kFTranslationRotationScale = 1;
// Heap codes that name the creature's packages: without a creature they find nothing.
constexpr int32_t kHeapCreaturePackage = 1028;
constexpr int32_t kHeapCreatureParentPackage = 1029;

/// A list of package records: a pointer to the element pointers and a count.
struct PlayFXList {
    const void* const* items;
    uint32_t count;
    uint32_t reserved;
};
static_assert(sizeof(PlayFXList) == 16);

/// The `PlayFX` record (schema type tPlayFX), read in place.
struct PlayFX {
    uint64_t AttachName;
    uint64_t GOName;
    uint64_t JointName;
    float NumParticleScale;
    uint16_t FXTint[4]; // R, G, B, A as halves
    float ScaleX, ScaleY, ScaleZ;
    float OffsetX, OffsetY, OffsetZ;
    float RotateX, RotateY, RotateZ; // degrees
    uint16_t Flags;
    uint8_t reserved0[2];
    int32_t Heap;
    uint8_t OrderOfOperations;
    uint8_t reserved1[7];
    PlayFXList SoundAction;
    const void* reference104;
    PlayFXList SoundWindowAction;
    const void* reference128;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(PlayFX) == 136 && offsetof(PlayFX, NumParticleScale) == 24 &&
              offsetof(PlayFX, FXTint) == 28 && offsetof(PlayFX, ScaleX) == 36 &&
              offsetof(PlayFX, OffsetX) == 48 && offsetof(PlayFX, RotateX) == 60 &&
              offsetof(PlayFX, Flags) == 72 && offsetof(PlayFX, Heap) == 76 &&
              offsetof(PlayFX, OrderOfOperations) == 80 && offsetof(PlayFX, SoundAction) == 88 &&
              offsetof(PlayFX, SoundWindowAction) == 112);
#pragma GCC diagnostic pop

/// A record as code makes it: unit scale, no offset or rotation, `kFInheritTime`.
PlayFX PlayFX_Default();
/// The record's local transform (row vectors: p maps to p x M).
Mat44 PlayFX_LocalTransform(const PlayFX& record);
/// The tint of a record as floats (halves widened by rebiasing the exponent).
void PlayFX_Tint(const PlayFX& record, float out[4]);

/// The message a `kFRemove` record sends to its creature's listeners.
struct LeaveEffectMonitorMessage {
    int32_t type = msg::kLeaveEffectMonitor;
    const PlayFX* record = nullptr;
};

/// What effect playing asks of creatures, packages and sound until those neighbours answer it
/// themselves (`wyrmfall --seams`). Null members answer nothing: no creature, no listeners, no
/// attachment, no package, nothing posted.
struct EffectPlayServices {
    goSoldier* (*creatureOf)(goGameObject* object);
    goGameObject* (*objectOf)(goSoldier* creature);
    uint64_t (*objectIdOf)(goSoldier* creature);
    msg::ListenerList* (*listeners)(goSoldier* creature);
    bool (*isPlayer)(goSoldier* creature);
    /// The object of the creature's attachment by name hash (0: none), else on a side (1 left,
    /// 2 right); null when none.
    goGameObject* (*attachmentObject)(goSoldier* creature, uint64_t nameHash, int32_t side);
    /// The resident packages' record of the hash and the package it is in.
    const svrClientParm* (*findResident)(uint64_t hash, wadContext** package);
    /// The package a Heap code names for the creature (ResolveSpawnWad).
    wadContext* (*resolveSpawnWad)(int32_t code, goSoldier* creature, wadContext* given);
    /// The record of the hash in one package (with it current).
    const svrClientParm* (*findInPackage)(wadContext* package, uint64_t hash);
    /// The creature's packages in lookup order: the parent object's pool's, its own, the active
    /// streamed ones, its object's pool's. Answers how many it wrote.
    int32_t (*creaturePackages)(goSoldier* creature, goGameObject* parent, wadContext** out,
                                int32_t capacity);
    /// Posts the event on the creature's attachment client of the name, or its default emitter
    /// when the name is empty.
    void (*postOnCreature)(goSoldier* creature, uint64_t eventHash, const char* emitterName, int32_t flag);
    /// The player's creature, or null.
    goSoldier* (*player)();
    /// goSoldier_MatchesEffectFilter: whether the creature passes the eVisibility flags.
    bool (*matchesEffectFilter)(goSoldier* creature, uint8_t visibility);
    /// Whether one of the creature's attachments has type 1 and is chained.
    bool (*hasChainedAttachment)(goSoldier* creature);
};
void EffectPlay_Install(const EffectPlayServices* services);
const EffectPlayServices& EffectPlay();

struct fxPlayHandle {
    const PlayFX* record;
    TypedHandle target;  // a handle registered on the target object; 0: none
    TypedHandle monitor; // the effect's monitor; 0: nothing playing

    static void Play(fxPlayHandle* handle, const Mat44& transform, const PlayFX* record, wadContext* package,
                     const float* tint);
    static void PlayOnGameObject(fxPlayHandle* handle, goGameObject* object, const PlayFX* record,
                                 wadContext* package, const float* tint);
    static void PlayDetached(fxPlayHandle* handle, const Mat44& transform, const PlayFX* record,
                             wadContext* package, const float* tint);
    /// Releases a live effect with no fade; then both handles are 0.
    static void Stop(fxPlayHandle* handle);

    /// The object the effect plays on (target, weapon side or attachment), or null.
    static goGameObject* ResolveParent(const fxPlayHandle* handle, const PlayFX& record);
};

/// "SCR_LeaveEffectMonitor": ends its effect when a `kFRemove` record of the same `GOName` and
/// `JointName` is played on its creature, when the effect or the creature goes.
class LeaveEffectMonitor : public ms::script::DetachedHelper,
                           public msg::EmbeddedListener<LeaveEffectMonitorMessage> {
public:
    LeaveEffectMonitor() : msg::EmbeddedListener<LeaveEffectMonitorMessage>(msg::kLeaveEffectMonitor) {}
    ~LeaveEffectMonitor() override { Unsubscribe(); }

    void Bind(const PlayFX* played, TypedHandle monitorHandle);
    void End();
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    bool OnMessage(const LeaveEffectMonitorMessage& message) override;

    const PlayFX* record = nullptr;
    TypedHandle monitor = 0;
};
/// Registers "SCR_LeaveEffectMonitor" (detached).
bool LeaveEffectMonitor_Register(const char* name);
/// The effect lists' play (one word per effect: the monitor handle).
bool fxPlayHandle_PlayIntoWord(uint64_t* word, goGameObject* object, const void* effect, wadContext* owner);
/// fxPlayHandle::Stop of the monitor the word holds; the word cleared.
void fxPlayHandle_StopFromWord(uint64_t* word);
/// Takes the "Play Effects Anim Driver" clients off an effect object and releases them (the
/// monitor does before it frees the object).
void AnimDriver_Release(goGameObject* effect);
/// Installs it into the game-object code (the monitor's registration does).

void EffectPlay_InstallHooks();

/// The object's first typed handle's object, or null when the handle is stale.
goGameObject* EffectPlay_TargetObject(TypedHandle target);
/// World matrix of a joint of the object's skeleton (index out), or of the object without a
/// joint; identity and -1 first. No object: true. No skeleton or no such joint: false.
bool Go_GetJointTransform(goGameObject* object, uint64_t jointHash, Mat44* out, int32_t* index);
/// translation = position; y = direction; x = normalise(direction x reference), or with the
/// fallback when that is shorter than 0.5 squared; z = normalise(x x y).
void Mat_FromPositionForwardUp(Mat44* out, const Vec4& position, const Vec4& direction, const Vec4& reference,
                               const Vec4& fallback);
/// Whether the string at `text` ends inside what may be read (a package's data block, or code
/// memory), within `limit` bytes.
bool EffectRecord_StringReadable(const char* text, size_t limit = 256);
