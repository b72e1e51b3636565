// Breakables: placed objects (pots, crates, trees, walls) that take hits, show a damage stage per
// joint of their skeleton ("pristine", "broken1".."broken9" or "broken") and finally break into
// rigid-body pieces that fly, fall and fade away. goBreakable is the object's controller (kind 3);
// the breakable state machine (HFSM_Breakable below) embeds one and drives it with the frame's
// event 104 and the reset event 110. Damage, the break, its impulses and rotation, the broken
// update and the frame's two passes are in go_breakable_damage.cpp. Main thread.
//
//   breakable->Init(object, recordNameHash, creationData);   // the machine's start state
//   breakable->Reset();                                      // intact: stage 0, handle registered
//   breakable->ApplyDamage(attacker, 12.0f, &flags, nullptr, &hit, &direction, &mode);
//   goBreakable_ProcessQueuedBreaks();                       // the frame's pending-damage pass
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/creatures/hfsm.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/typed_handle.h"

#include <cstdint>
#include <vector>

class goClient;
class goGameObject;
class goSoldier;
namespace dc {
struct tBreakable;
struct tBreakable_tStage;
struct tBreakable_tHitModifier;
} // namespace dc

constexpr int32_t kBreakableMaxStages = 10;
/// The package asset type of tBreakable records.
constexpr int32_t kBreakableAssetType = 192;

// State flags.
constexpr uint8_t kBreakableBroken = 0x01;
constexpr uint8_t kBreakableFromLevelEntity = 0x02;
constexpr uint8_t kBreakableDisposed = 0x04;
constexpr uint8_t kBreakableHidden = 0x08;
constexpr uint8_t kBreakableBreakQueued = 0x10;
constexpr uint8_t kBreakablePhysicsDriven = 0x20;
constexpr uint8_t kBreakableSavedStateHeld = 0x40;

// tBreakable Flags.
constexpr uint8_t kBreakableFlagForceFeedback = 0x1;
constexpr uint8_t kBreakableFlagTargetable = 0x2;
constexpr uint8_t kBreakableFlagNotBreakableByVelocity = 0x4;

// Fade states.
constexpr uint8_t kBreakableFadeIntact = 0;
constexpr uint8_t kBreakableFadeUpdating = 1;
constexpr uint8_t kBreakableFadeJustGone = 2;
constexpr uint8_t kBreakableFadeGone = 3;

// Events.
constexpr int32_t kBreakableEventDamaged = 10019;
constexpr int32_t kBreakableEventNotifyBroken = 10048;
constexpr int32_t kBreakableEventSetNotifyTarget = 10058;
constexpr int32_t kBreakableEventBroken = 10076;

/// Controller flag: set while the breakable is bound and intact.
constexpr uint32_t kBreakableControllerBound = 1u << 20;
/// Object flags: massless bodies are keyframed (set by the break); the object holds a breakable.
constexpr uint32_t kGoFlagBrokenBodiesKeyframed = 1u << 1;
constexpr uint32_t kGoFlagFixedFirstStage = 1u << 18;

/// A fallen loose piece is culled this far below its rest height.
constexpr float kBreakableCullDrop = 25.0f;
/// At most this many shown pieces are held; the smaller rest are loose.
constexpr int32_t kBreakableHeldPieces = 10;

struct BreakableStageEntry {
    float hitPoints;
    int16_t joint;          // -1: none
    int16_t disappearJoint; // a "disappear" joint below the stage's joint, -1 none
};

struct BreakablePiece {
    goClient* body;
    float restHeight; // the body joint's height above the object at construction
    uint16_t joint;
    uint8_t loose; // among the excess small pieces: free, culled when it falls
};

/// The distances of released pieces from the hit's origin; the same value in every lane.
struct BreakableImpulseRange {
    Vec4 origin;
    Vec4 nearest;
    Vec4 farthest;
};

/// A free-standing hit record: position (w = 1), direction, source, two values.
struct BreakableHit {
    Vec4 position;
    Vec4 direction;
    const void* source;
    int32_t a;
    int32_t b;
};
void BreakableHit_Init(BreakableHit* record, const Vec4& position, const Vec4& direction, const void* source,
                       int32_t a, int32_t b);

/// A creature's attack hit as the breakable reads it, and its answer.
struct goBreakableAttackHit {
    uint64_t hitFlags;
    float damage;
};
struct goBreakableHitResponse {
    float damage;
    uint8_t blocked[2];
    uint8_t confirmed[3];
};

/// The script hooks of breakables, installed by the Lua host's glue; null skips the hook.
struct goBreakableScriptHooks {
    /// "OnBreakableDamaged" on the object's script: the object, the attacker's object (or null),
    /// the hit flags, the scaled damage.
    void (*onDamaged)(goGameObject* object, goGameObject* attacker, uint64_t hitFlags, float damage);
    /// "OnBreakableBroken" on the object's script, then on its level's script.
    void (*onBroken)(goGameObject* object);
};
void goBreakable_InstallScriptHooks(const goBreakableScriptHooks* hooks);

class goBreakable : public goGameObjectController {
public:
    /// Tells when every animation player of the object has passed an end of its clip (events 1
    /// and 2).
    class EndAnimListener final : public anmPlayerEndCallback {
    public:
        /// Registers with every player of the object's animation client (none without one).
        void Register(goGameObject* owner);
        void Unregister();
        /// Unregistered, no object, no count, no bits.
        void Clear();
        void OnPlayerEvent(anmPlayer* player, int32_t event) override;
        /// Copies the object, the count and the two bits.
        void CopyFrom(const EndAnimListener& other);
        bool Registered() const { return (bits & kRegistered) != 0; }
        bool AllEnded() const { return (bits & kAllEnded) != 0; }

        static constexpr uint8_t kRegistered = 0x1;
        static constexpr uint8_t kAllEnded = 0x2;
        goGameObject* object = nullptr;
        int32_t pendingPlayers = 0;
        uint8_t bits = 0;
    };

    /// Cleared fields, the level-entity mark while such a spawn or a level load is creating
    /// objects; the object's collision and rigid-body clients queued off and its pieces counted.
    explicit goBreakable(goGameObject* object);
    /// Its handle released, the pieces freed, the listener unregistered, then unbound.
    ~goBreakable() override;

    /// The "Breakable" class.
    const LuaClassDesc* GetLuaClass() override;

    // Set-up and presentation (go_breakable.cpp)
    /// Binds to the object, finds its record by the name hash (else "BRK_Default"), holds the
    /// pieces fixed, queues its sounds off and collects the stages.
    void Init(goGameObject* object, uint64_t recordNameHash, const void* creationData);
    void CollectStages();
    /// The stage whose joint is the nearest ancestor of the joint, or -1.
    int32_t FindStageOfJoint(int32_t joint) const;
    /// Back to what the state flags ask for: intact at stage 0, hidden, or broken and kept.
    void Reset();
    void SetStage(int32_t stage, bool effectsOff);
    void ApplyStage(bool effectsOff);
    /// Stage 0: PristineStage; 1..n: the BrokenStages record, then DefaultBrokenStage; null for a
    /// negative index or without a record.
    const dc::tBreakable_tStage* GetStage(int32_t index) const;
    /// TargetOffset placed by the object's orthonormalised world matrix.
    void GetTargetPoint(Vec4* out) const;
    bool IsSaveable() const;
    void Hide();
    void Show();
    void Fix();
    /// Removal after fading: through the level entity, the spawn queue, or deactivation.
    void Dispose();
    /// Copies flags 0, 2, 3 into the saved bits, holds them; answers flag 0.
    bool SaveStateBits();
    void RestoreStateBits();
    /// Takes the item's state word (bits 0-2) when saveable.
    void ApplySavedState(uint32_t itemStateWord);
    void SetHit(const Vec4& position, const Vec4& direction, const void* source);
    void GetCreationData(const void** out) const { *out = creationData; }
    /// Every player of the "default" animation seeks (to its data's start when asked) and takes
    /// the rate.
    void SetAnimPlayback(bool seekToDataStart, float rate);
    /// SetAnimPlayback, then the animation client activated at rate 1 when inactive, or
    /// deactivated at rate 0 when active.
    void PlayBreakAnimation(bool seekToDataStart);
    void HoldBreakAnimation();
    /// Whether the joint is shown: the skeleton not hidden and its visibility byte complete.
    bool IsJointShown(int32_t joint) const;

    // Damage and breaking (go_breakable_damage.cpp)
    /// The first hit modifier of the current stage sharing a bit with the flags, else 1.
    float GetModifierScale(uint64_t hitFlags) const;
    void ApplyDamage(goSoldier* attacker, float damage, const uint64_t* hitFlags, const void* hitSource,
                     const Vec4* hitPosition, const Vec4* hitDirection, const int32_t* impulseMode);
    void GetHitResponse(const goBreakableAttackHit& hit, goBreakableHitResponse* out) const;
    /// Nothing when from velocity and the record forbids it; else the break waits for the pass.
    void QueueBreak(const Vec4& direction, const Vec4& position, int32_t impulseMode, bool fromVelocity);
    void UpdateBroken();
    void CullFallenPieces();
    /// The break joints turned by the angle about y (the break falls away from the attacker).
    void ApplyBreakRotation(float angle);
    void ApplyBreakImpulses(const BreakableImpulseRange& range);
    /// The step of the intact state: invulnerability runs out, fallen pieces are culled.
    void UpdateNormal();

    // The stage application's passes
    void SelectLoosePieces();
    /// Places and releases the shown pieces; answers whether one was released.
    bool PlaceStagePieces(bool visibleOnly);
    void UpdateStageColliders();
    void UpdateStageSounds(bool on);
    void ResetChildBreakables();

    const dc::tBreakable* Data() const { return data; }
    TypedHandle FindHandle() const;

    EndAnimListener listener;
    BreakableStageEntry stages[kBreakableMaxStages] = {};
    const dc::tBreakable* data = nullptr;
    const void* creationData = nullptr;
    Vec4 hitPosition = Vec4_Zero();
    Vec4 hitDirection = Vec4_Zero();
    const void* hitSource = nullptr;
    uint32_t hitStored = 0;
    int32_t impulseMode = 0;
    Vec4 queuedDirection = Vec4_Zero();
    Vec4 queuedPosition = Vec4_Zero();
    int32_t queuedImpulseMode = 0;
    int32_t stageCount = 0;
    int32_t currentStage = -1;
    float brokenTime = 0.0f;
    float hitPoints = 0.0f;
    float invulnerableTime = 0.0f;
    float breakAngle = 0.0f;
    TypedHandle notifyTarget = 0;
    uint8_t fadeState = kBreakableFadeIntact;
    BreakablePiece* pieces = nullptr;
    uint32_t pieceCount = 0;
    uint8_t savedBits = 0;
    uint8_t stateFlags = 0;

private:
    friend struct BreakableWatch;
    void CollectPieces(goGameObject* object);
    BreakablePiece* PieceOnJoint(int32_t joint);
    void ShowJoint(int32_t joint);
    void HideJoint(int32_t joint);
    void Break(goSoldier* attacker);
    /// The flag the destructor clears while a damage call runs hooks.
    bool* aliveWatch_ = nullptr;
    /// The break rotation's joints, found once per skeleton: the rotation joints (-1 absent),
    /// the trunk root, then the joints below it in walk order.
    struct RotationJoints {
        const anmSkeleton* skeleton = nullptr;
        int16_t turned[7] = {};
        int16_t root = -1;
        std::vector<int16_t> below;
    };
    RotationJoints rotation_;
    void FindRotationJoints(anmSkeleton* skeleton);
};

/// Hides the object and its children (every client off); breakables among the children are
/// marked disposed.
void goBreakable_HideTree(goGameObject* object);
/// The mirror image: default client types on, the children's disposed marks cleared.
void goBreakable_ShowTree(goGameObject* object);
/// The fade factor as a half float; models, decals, particles and lights go dark below 0.01.
void goBreakable_SetFadeAlpha(goGameObject* object, float alpha);
/// The breakable of an object (its controller of kind 3), or null.
goBreakable* goBreakable_OfObject(goGameObject* object);
/// The typed-handle tag of breakables (0 until the first).
uint32_t goBreakable_HandleTag();

// The frame's passes, over the breakables that hold their handle, in handle-list order.
/// ApplyBreakRotation for each whose animation client was evaluated this frame.
void goBreakable_UpdateBreakRotations();
/// The queued breaks: applied unless broken or still invulnerable, and forgotten either way.
void goBreakable_ProcessQueuedBreaks();
/// Set by every break; the main loop clears it at the end of the frame.
bool goBreakable_BrokeThisFrame();
void goBreakable_ClearBrokeThisFrame();

struct NamedPoolType;

namespace HFSM_Breakable {

class hfsmBreakable;

/// The states of the machine: SBreakable handles 10058; the others pass what they do not
/// handle to it.
class SBreakable : public hfsmState {
public:
    explicit SBreakable(hfsmBreakable* owner) : machine(owner) {}
    hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
    hfsmBreakable* machine;
};
class SChild : public hfsmState {
public:
    SChild(hfsmBreakable* owner, SBreakable* parentState) : machine(owner), parent(parentState) {}
    hfsmState* HandleEvent(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
    /// The state's own answer; null with handled false passes the event to the parent.
    virtual hfsmState* Handle(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) = 0;
    hfsmBreakable* machine;
    SBreakable* parent;
};
class SSTART final : public SChild {
public:
    using SChild::SChild;
    hfsmState* Handle(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
};
class SInitial final : public SChild {
public:
    using SChild::SChild;
    hfsmState* Handle(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
};
class SNormal final : public SChild {
public:
    using SChild::SChild;
    hfsmState* Handle(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
};
class SBroken final : public SChild {
public:
    using SChild::SChild;
    hfsmState* Handle(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
};
class SDispose final : public SChild {
public:
    using SChild::SChild;
    hfsmState* Handle(bhvrHFSMClient* client, const bhvrEvent& event, bool* handled) override;
    void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override;
};

/// The machine: the breakable, its parent state and the five child states. Its blocks come
/// from the "hfsmBreakable" pool of the current package's heap.
class hfsmBreakable final : public hfsMachine {
public:
    explicit hfsmBreakable(const goBreakableCreation& creation);
    /// The start state's entry: Init with the creation record (a running client's instance
    /// data, when there is one: the record's name hash, then the creation data).
    hfsmState* Start(bhvrHFSMClient* client, const bhvrEvent& event) override;
    static void operator delete(void* block) noexcept;
    static inline NamedPoolType* s_kind = nullptr;

    goBreakable breakable;
    goBreakableCreation creation;
    SBreakable root{this};
    SSTART start{this, &root};
    SInitial initial{this, &root};
    SNormal normal{this, &root};
    SBroken broken{this, &root};
    SDispose dispose{this, &root};
};

class HFSMCreator final : public HFSMCreatorBase {
public:
    /// A machine for the object from the kind's pool; null without an object or a block.
    hfsMachine* CreateMachine(goGameObject* object) override;
    const char* GetName() const override { return "Breakable"; }
    uint32_t GetInstanceDataSize() const override { return 16; }
    uint32_t GetMachineNameCount() const override { return 1; }
    void GetMachineName(uint64_t* out, uint32_t index) const override;
};

} // namespace HFSM_Breakable

HFSM_Breakable::HFSMCreator* HFSM_Breakable_GetCreator();
