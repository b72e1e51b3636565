// The bodies of creatures: controllers of the creature kind bound to a game object. goCreature
// adds its slots (10-41) to the controller's ten, with their defaults; goCreatureCollision a
// capsule and an attachment to a carrier; goSoldier, the concrete class of every character,
// its stance copy and the small overrides. goWildlife is the light body of ambient animals, a
// member of one global list. The heavy work (update, death, motion, construction of systems)
// is the creature code's (creature_seams.h). goSoldier and goWildlife come from their class
// pools; destroy a body through goBody_Destroy (bit 0 frees, bit 2 destroyed in place). Main
// thread.
//
//   auto* soldier = new goSoldier(object, spawnRecord);   // null: the package has no pool
//   controller->Possess(soldier);
//   soldier->InitForPlay(spawnId);
//   goBody_Destroy(soldier, kGoDestroyFree);
#pragma once

#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_support.h"
#include "gameobjects/creatures/go_creature_time.h"
#include "gameobjects/creatures/go_creature_transform.h"
#include "gameobjects/creatures/procedural_pose.h"
#include "gameobjects/go_class_pool.h"

#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/interaction/interaction_state.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/moves/ms_meter_system.h"
#include "gameobjects/creatures/soldier/bank_stack.h"
#include "gameobjects/creatures/soldier/creature_anim_drivers.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/creatures/soldier/creature_turning.h"
#include "gameobjects/creatures/soldier/creature_update.h"
#include "gameobjects/creatures/soldier/go_soldier_status.h"
#include "gameobjects/creatures/soldier/message_listeners.h"
#include "gameobjects/creatures/soldier/soldier_agent_state.h"
#include "gameobjects/player/player_target_state.h"
#include "gameplay/movement/motion_params.h"
#include "gameplay/movement/motion_state.h"

#include <atomic>
#include <cstdint>

class goCreatureController;
class goAI;
struct lua_State;
class LuaClientBase;
class LuaSubObjectClient;
struct RequestQueue;
struct AttachmentList;
struct WadDataView;
struct goTransformNode;
struct DirectionalReactionEntry;
struct DirectionalLocator;
struct LookAtOverrideParams;
class tFlyingSystem;
class tHandleSystem;
class tIOSystem;
class tAnimSystem;
struct anmSkeleton;
namespace ws {
class Controller;
}
namespace ms {
class MeterSystem;
class MoveSystem;
} // namespace ms
class wadContext;
class goClient;
namespace dc {
struct tAttachments;
struct tCreature;
struct tSoldier;
struct tSoldierStance;
struct tTargetingParameters;
} // namespace dc

/// A creature's attachment to a carrier: four values, then three references.
struct goAttachInfo {
    float value[4];
    void* record;
    void* target;
    goGameObject* carrier;
};

/// A creature's move input: a direction whose w is the input magnitude, the facing it wants,
/// further input values.
struct goMoveInput {
    Vec4 direction;
    Vec4 desiredFacing;
    float values[4];
    Vec4 frameVector;    // the control frame vector of the player's control system
    int32_t repeatCount; // frames a refused interaction press is repeated
    uint32_t buttons;    // kMoveButton*

    /// The facing: what the locomotion controller publishes, or the creature's own (its world
    /// matrix's negated z axis) where the movement code keeps it.
    void GetFacing(Vec4* out) const { *out = desiredFacing; }
};
/// The record under the name the creature update and the support routines use.
using CreatureMoveState = goMoveInput;
// Move button bits the player's input writes.
constexpr uint32_t kMoveButtonJump = 0x1;
constexpr uint32_t kMoveButtonTraverseLow = 0x40;
constexpr uint32_t kMoveButtonTraverseHigh = 0x80;
constexpr uint32_t kMoveButtonInteract = 0x100;
constexpr uint32_t kMoveButtonInteractHeld = 0x200;
constexpr uint32_t kMoveButtonTraverseExtra = 0x1000;
constexpr uint32_t kMoveButtonSpecial = 0x8000;
constexpr uint32_t kMoveButtonsCleared = 0x1dbff;

/// What the creature's locomotion takes from its controller: the desired move vector and speed
/// class; bit 1 of the control byte says another part drives it.
struct goLocomotionInput {
    Vec4 desiredMove = Vec4_Zero();
    float speedClass = 0.0f;
    uint8_t speedClassChanged = 0;
    uint8_t controlByte = 0;
};
constexpr uint8_t kLocomotionDriven = 0x2;
/// goSoldier::controlFlags: set while the locomotion steers the creature by path, from the
/// frame pathing is switched on until its destinations are cleared.
constexpr uint32_t kSoldierControlPathing = 0x4000;

/// The copy of a soldier stance a soldier keeps (the layout of tSoldierStance's fields).
struct goSoldierStance {
    uint8_t kind;
    float radius;
    float height;
    float mpIconOverrideHeight;
    float wallPenetrationThreshold;
    float baseGravity;
    float minCombatDistance;
    float pathingCutOutRadius;
    uint32_t navFlags;
    const char* headTrackJoint;
};

/// The collision capsule a soldier derives from its stance and size factor.
struct goSoldierCapsule {
    Vec4 extents = Vec4_Zero(); // (2 radius s, height s, 2 radius s, 0)
    Vec4 lowerCentre = Vec4_Zero();
    float segmentTop = 0.0f;
    float radius = 0.0f;
};
constexpr float kSoldierCapsuleRadius = 0.4f;        // times the size factor
constexpr uint32_t kSoldierNeverMoved = 0xFFFFFFFFu; // goSoldier::motionFrame before any motion
/// The collision modes a stance switches between: flying, and the mode after a reset.
constexpr int32_t kCollisionModeFlying = 6;
constexpr int32_t kCollisionModeReset = 4;
/// The saved-state flag byte's flying bit.
constexpr uint8_t kSoldierSavedFlying = 0x20;

/// The index of the highest set bit, 32 for 0.
uint32_t HighestBitIndex(uint32_t value);

/// A push left on a soldier by a body that struck it too fast; the soldier's own code acts on it.
struct goSoldierPush {
    uint8_t flags = 0;  // kSoldierPushPending
    bool guard = false; // set: bodies record no push
    float direction[4] = {};
    float source[4] = {};
    float timer = 0.0f;
};
constexpr uint8_t kSoldierPushPending = 1u << 4;

// Soldier status and state bits read here.
constexpr uint32_t kSoldierStatusAutoAimFailed = 1u << 0;
constexpr uint32_t kSoldierStatusDeathPrevented = 1u << 16;
constexpr uint32_t kCreatureStateTopBit = 1u << 31;
constexpr uint32_t kCreatureStateMotionPending = 1u << 29;
/// Object state bit 1, which the creature's construction sets on each child object.
constexpr uint32_t kGoStateChildOfCreature = 1u << 1;
constexpr uint32_t kCreatureStatePassiveSpawn = 0x40000;
constexpr uint32_t kCreatureSheetCollisionDefault = 8;
constexpr uint8_t kSoldierNoLayerOverride = 255;
/// The material-effect override pairs a creature holds.
constexpr int32_t kCreatureMfxOverrides = 3;
constexpr int32_t kSoldierLinkedObjects = 12;
/// The attribute catalogue's positions: a soldier keeps a base and a bonus value for each.
constexpr int32_t kCreatureAttributeCount = 128;
/// The meter records a creature keeps, the health meter first.
constexpr int32_t kCreatureMeterCount = 16;
/// The one-frame values a creature keeps (-1: unset).
constexpr int32_t kCreatureFrameValues = 7;
/// The control kind of a creature no player or AI drives.
constexpr uint32_t kCreatureControlDefault = 2;
/// Bit 1 of the object's flag word: the object carries a creature.
constexpr uint32_t kGoFlagCreature = 1u << 1;
/// The weapon id of empty hands: the no-case hash of "Bare".
constexpr uint64_t kCreatureBareWeaponId = StringHash64NoCase("Bare");
/// The spawn marker that ties the object to its level-script entity record, on joint 0.
constexpr uint64_t kCreatureSpawnMarkerId = 65335;
constexpr uint32_t kMarkerFlagPointTest = 0x800;
constexpr uint32_t kMarkerFlagCreature = 0x80;
constexpr uint64_t kCreatureLeftUpperArmJoint = StringHash64NoCase("JOLeftUpperArm1");
constexpr uint64_t kCreatureRightUpperArmJoint = StringHash64NoCase("JORightUpperArm1");
constexpr uint64_t kCreatureCameraJoint = StringHash64NoCase("camJoint");
constexpr uint64_t kCreatureZeroJoint = StringHash64NoCase("zeroJoint");

/// The AI's overrides of a creature: proximity weight, proximity weight limit, aggressive
/// priority (16 bits), fight and projectile weight limits (32 bits); each with its set byte.
struct CreatureAIOverrides {
    struct Small {
        uint8_t set = 0;
        uint16_t value = 0;
    } proximityWeight, proximityWeightLimit, aggressivePriority;
    struct Large {
        uint8_t set = 0;
        float value = 0.0f; // the AI truncates it where it uses it
    } fightWeightLimit, projectileWeightLimit;
};

/// What scripts ask of a soldier's health bar: force-show and force-hide counters (not clamped)
/// and the status-effect icon's parent (a name hash).
struct CreatureHealthBarRequests {
    int16_t forceShow = 0;
    int16_t forceHide = 0;
    uint64_t statusIconParent = 0;
};

/// The interaction state's flags a reset touches: 0x80 set, bit 2 of the third byte cleared.
constexpr uint32_t kCreatureInteractionReset = 0x80;
constexpr uint32_t kCreatureInteractionByte2Bit2 = 1u << 18;

/// The weight zones the per-creature jobs read: inside the radius a value is multiplied by the
/// scale, blended by falloff 0 (constant), 1 (linear) or 2 (quadratic).
struct CreatureProximityZones {
    float coneHalfAngle = 45.0f; // degrees
    float coneRadius = 5.0f;
    float coneScale = 1.0f;
    int32_t coneFalloff = 1;
    int16_t coneEnabled = 0;
    float sphereRadius = 2.0f;
    float sphereScale = 1.0f;
    int32_t sphereFalloff = 1;
    uint8_t sphereEnabled = 0;
};

/// The combat face-impulse overrides; -1 means unset.
struct CreatureFaceImpulseRedirect {
    float percent = -1.0f;
    float randomRange = -1.0f;
    int32_t victimResist = -1;
};

/// How the creature code finds the data block a creature record lies in (by default the loaded
/// package's that holds it): the marker list, the soldier, shape and handle records are read only
/// where they lie wholly in it.
void Creature_InstallDataView(WadDataView (*viewOf)(const void*));
WadDataView Creature_DataView(const void* record);

/// A breadth-first table's entry of the key, or -1 (stops at an empty key on the path).
int32_t BreadthFirstTable_Find(const goBreadthFirstEntry* entries, uint64_t key, uint32_t count);

/// Three lists of at most five (function, context) pairs: the contacts' filters, the hits a
/// creature dealt, the hits it took (the combat pass casts each list's function type back).
struct CombatHitCallbacks {
    using Function = void (*)();
    Function functions[3][5] = {};
    void* contexts[3][5] = {};
    int32_t counts[3] = {};

    /// False, nothing changed, for a full list or a list outside 0..2.
    bool Add(int32_t list, Function function, void* context) {
        if (list < 0 || list > 2 || counts[list] >= 5) return false;
        functions[list][counts[list]] = function;
        contexts[list][counts[list]++] = context;
        return true;
    }
    /// The list's last pair takes the removed one's place; false when no pair matches.
    bool Remove(int32_t list, Function function, void* context) {
        if (list < 0 || list > 2) return false;
        for (int32_t i = 0; i < counts[list] && i < 5; ++i) {
            if (functions[list][i] != function || contexts[list][i] != context) continue;
            const int32_t last = --counts[list];
            functions[list][i] = functions[list][last];
            contexts[list][i] = contexts[list][last];
            return true;
        }
        return false;
    }
    void Reset() { counts[0] = counts[1] = counts[2] = 0; }
};

struct ActionRequirement;
/// What the combat hit volumes tell a move target's askers: whether there are any, their flag
/// word and the action requirement they name (null: none). Empty until volumes are given.
struct CreatureHitVolumes {
    uint32_t count = 0;
    uint32_t flags = 0;
    const ActionRequirement* requirement = nullptr;
};

class goCreature : public goBase {
public:
    /// Bound to the object; the data's markers unless skipMarkers; the body joints resolved;
    /// the object marked as a creature's.
    explicit goCreature(goGameObject* object, const dc::tCreature* data = nullptr, bool skipMarkers = false);
    /// The creature teardown, its handle released, its effect-monitor lists, then as goBase.
    ~goCreature() override;

    /// Every meter of a creature's ring, from the first, reset (ms::CreatureMeter::Reset).
    static void ResetMeters(ms::CreatureMeter* meters);
    /// The creature's six effect-monitor lists released, the last first.
    void ReleaseEffectMonitorLists();

    // goGameObjectController
    /// Forwards the flag to the brain's OnSpawned.
    void OnRegistered(uint32_t flag) override;
    void GetVelocity(float out[4]) override;
    /// Whether the global tag table knows the tag and its mask shares a bit with the body's.
    bool HasTag(uint64_t key) override;
    /// The registered Lua class of LuaClassName (null when none is registered).
    const LuaClassDesc* GetLuaClass() override;

    virtual void Update() = 0;
    /// Back to the spawn placement: hit records, the object's local matrix, extents, placement
    /// and motion, camera targets, meters and full health, hit pause and time scale 3, fade,
    /// combat values, effect monitors, one-shot flags.
    virtual void ResetToSpawn();
    /// (0, 1, 0, 0; null, null, null): not attached.
    virtual void GetAttachInfo(goAttachInfo* out);
    virtual void SetSpawnTransform(const Mat44& matrix, bool store);
    virtual void EmptyHookA() {}
    virtual void OnObjectReleased(goGameObject* object);
    /// The meter record of the key among the creature's 16, in order; the first record without
    /// a definition ends the search and is returned; null after 16 others. (FindTrackedSlot.)
    virtual ms::CreatureMeter* FindMeter(uint64_t key);
    /// Clears the velocity, then the creature code's stop.
    virtual void StopMotion();
    virtual void ApplyImpulse(const Vec4& direction, float strength) = 0;
    /// The w of the scale vector.
    virtual float GetUniformScale();
    /// xyz × w of the scale vector; w 0.
    virtual void GetScaleVector(Vec4* out);
    virtual goMoveInput* GetMoveInput() = 0;
    virtual const goMoveInput* GetMoveInputConst() const = 0;
    /// The brain's input controller; null without a brain.
    virtual ws::Controller* GetControlSystem();
    virtual void* GetAttachmentSystem() = 0;
    virtual const void* GetAttachmentSystemConst() const = 0;
    virtual tHandleSystem* GetHandleSystem() = 0;
    virtual const tHandleSystem* GetHandleSystemConst() const = 0;
    virtual bool IsSolid() { return false; }
    virtual bool IsAutoAimEnabled() { return true; }
    virtual float GetMaxHealthPercent() = 0;
    virtual float GetCapsuleHeight() = 0;
    virtual float GetCapsuleRadius() = 0;
    virtual void SetSoldierStance(const dc::tSoldierStance* stance) { (void)stance; }
    virtual void EmptyHookB() {}
    virtual bool IsInLayerMask(uint32_t mask) {
        (void)mask;
        return true;
    }
    virtual bool IsDeathPrevented() { return false; }
    virtual void* EmptyQuery() { return nullptr; }
    virtual bool IsLinkedObjectActive(const goGameObject* object) {
        (void)object;
        return false;
    }
    virtual void* LookupResource(uint64_t nameHash, int32_t kind);
    virtual void ResetCollision(uint32_t collisionFlags);
    /// The meter system that takes the meters' changes; null for a creature without one.
    virtual ms::MeterSystem* MeterSystemOf() { return nullptr; }

    // Health, damage and hit records (health/creature_health.cpp); `min` and `max` are the
    // health meter definition's attribute-scaled limits (0 without a definition).
    float GetHealth() const { return meterRecords[0].value; }
    float GetMinHealth() const;
    float GetMaxHealth() const;
    /// Within [min, max] (min first); the controller told the old value; the hurt sound on a
    /// decrease and the "Health" parameter. A NaN keeps the old value (logged).
    void SetHealth(float value, bool flag);
    void AddHealth(float amount) { SetHealth(GetHealth() + amount, false); }
    /// The controller's damage veto, the statistics or the soldier's marker, the held freeze's
    /// shatter, else health - amount.
    void ApplyDamage(float amount, bool flag);
    /// SetHealth and ApplyDamage with the limits at hand (GetMinHealth(), GetMaxHealth()).
    void SetHealth(float value, bool flag, float min, float max);
    void ApplyDamage(float amount, bool flag, float min, float max);
    /// ApplyDamage for a creature without controller or held freeze when no hook it calls is
    /// installed and the meter stores quietly (CreatureMeter::SetValueQuiet); false, nothing
    /// done, else. Inline for the hit's quiet path (creature_health_quiet.h).
    inline bool ApplyDamageQuiet(float amount, float min, float max);
    /// ApplyDamageQuiet's tests without its store, the health meter's owner's meter system
    /// given: whether amount would be taken quietly, and the health stored (StoreQuiet's).
    inline bool QuietDamageOf(const ms::MeterSystem* system, float amount, float min, float max,
                              float* stored) const;
    /// QuietDamageOf's tests of the health meter alone (the creature's made by the caller).
    inline bool QuietHealthStoreOf(const ms::MeterSystem* system, float amount, float min, float max,
                                   float* stored) const;
    /// The health a hit of amount would leave (the link's scale unless ignoreLink).
    float PreviewDamage(float amount, bool ignoreLink);
    float ClampHealth(float value) const;
    /// health / max; 0 when max is 0 or less.
    float GetHealthFraction() const;
    void OnHitReceived(goGameObject* attackerObject, float amount, bool flag);
    /// The three hit records from the hit (see CreatureHitRecord).
    void RecordHit(const CreatureHitRecord& hit);
    /// RecordHit of a hit whose record has no surface, directional data or joint position, when
    /// no health hook it consults is installed and the attacker is no creature: the fields go
    /// Whether RecordHitQuiet records: none of the health hooks a quiet hit leaves out is installed.
    static inline bool RecordsHitsQuietly();
    /// RecordHitQuiet's store, once RecordsHitsQuietly said yes.
    inline void StoreHitQuiet(uint64_t attacker, uint32_t effectKind, uint32_t joint, uint64_t hitTypeMask,
                              uint32_t hitFlags, uint64_t sourceHandle, float healthBefore,
                              float healthAfter);
    /// straight into the records. False, nothing recorded, else. Inline (creature_health_quiet.h).
    inline bool RecordHitQuiet(uint64_t attacker, uint32_t effectKind, uint32_t joint, uint64_t hitTypeMask,
                               uint32_t hitFlags, uint64_t sourceHandle, float healthBefore,
                               float healthAfter);
    goSoldier* GetLastAttacker() const;
    goSoldier* GetLastHostileAttacker() const;
    void SetLastHostileAttacker(const goCreature* creature);
    uint32_t GetLastHitStamp() const { return lastHit[kHitRecordLast].stamp; }
    uint32_t GetLastHostileHitStamp() const { return lastHit[kHitRecordHostile].stamp; }
    void AddHitModifierSource(const HitModifierSourceRequest& request);
    void RemoveHitModifierSource(const HitModifierSourceRequest& request);
    HitModifierSource* FindHitModifierSource(const void* key);
    HitModifierSource* GetActiveHitModifierSource(const void* key);
    bool IsInvulnerableTo(const goCreature* attacker);
    bool IsDoNotManualTarget() const;
    bool IsDoNotAimTowards() const;
    goCreature* GetAttackMoveTarget(bool* isAttacking);
    /// The creature's meter of the key, null for a record without definition.
    ms::CreatureMeter* FindDefinedMeter(uint64_t key);

    // The slots' names in the creature design, over main's names above.
    goMoveInput* GetMoveState() { return GetMoveInput(); }
    const goMoveInput* GetMoveState() const { return GetMoveInputConst(); }
    ws::Controller* GetInputSource() { return GetControlSystem(); }
    tHandleSystem* GetHitVolumes() { return GetHandleSystem(); }
    const tHandleSystem* GetHitVolumes() const { return GetHandleSystemConst(); }
    bool IsTargetable() { return IsAutoAimEnabled(); }
    void SetCapsuleParameters(const dc::tSoldierStance* record) { SetSoldierStance(record); }
    bool HasFlag6() { return IsDeathPrevented(); }
    bool IsChildAttached(const goGameObject* object) { return IsLinkedObjectActive(object); }

    // Time scales and the hit pause (go_creature_time.cpp).
    /// Stores the factor and its release point; with an object, pushes GetMoveSpeedScale (0).
    void SetTimeScale(int32_t index, float factor, float window);
    /// With an object, pushes GetMoveSpeedScale (speed).
    void ApplyMoveSpeedScale(float speed);
    /// The rate with the factors a running speed-override move releases at this speed.
    float GetMoveSpeedScale(float speed);
    /// The product of the seven factors, times the freeze scale while a freeze state has progress.
    float GetSlowestTimeScale() const;
    /// The product of the factors times the time scales inherited up the object's parents, times
    /// the frame step of the time group reached.
    float GetScaledDeltaTime() const;
    void StartHitPause(float duration, bool holdFirstFrame);
    void EndHitPause();
    /// The hit pause's frame step (the creature update runs it).
    void UpdateHitPause();

    /// previousCollisionMode takes the current mode always, savedCollisionMode only on a change.
    void SetCollisionMode(int32_t mode);
    void ResetCollisionMode() { collisionMode = previousCollisionMode = savedCollisionMode = 1; }
    // Fade, client enabling and the two-frame hold (soldier/creature_fade.cpp).
    /// fadeFactors[index] = value, then the product on the object tree.
    void SetFadeFactor(float value, int32_t index);
    float GetFadeFactor(int32_t index) const;
    void EnableClientsAfterDeath(bool alsoCollision);
    /// The model clients held (only when the counter was 0), the counter set to 2.
    void HoldClientsForTwoFrames();
    /// The counter lowered; at 0 the hold let go.
    void CountDownHold();
    /// Client types 12 (models) and 2 (animation) on the object and its children.
    void EnableModels();
    void DisableModels();
    void EnableAnimationClients();
    void DisableAnimationClients();
    /// The object's fade alpha (a half float) as a float; 1 without an object.
    float GetFadeAlpha() const;
    /// The Lua class's name: "AI" for an AI controller, "Player" for the player's, else
    /// "Creature".
    const char* LuaClassName() const;

    /// Stores the data record; with data and unless skipMarkers, CreateMarkers.
    void SetCreatureData(const dc::tCreature* data, bool skipMarkers);
    /// A marker for each entry of the data's marker list on its joint (flag 0x800 from the
    /// entry's point-test byte, 0x80 set), then the spawn marker on joint 0.
    void CreateMarkers();
    void RemoveMarkers();

    /// Stores the controller; with one, the control kind follows it (4 the player's, 8 an AI's;
    /// a vehicle's data kind is the binding's), then the debug name is refreshed.
    void SetController(goCreatureController* controller);
    goCreatureController* GetController() const { return brain; }
    bool HasNoController() const { return brain == nullptr; }
    /// The creature's handle: for a UI creature controller the one its handle list holds for
    /// it, else the first creature-tagged handle of the object's list; 0 when none.
    void GetControllerHandle(TypedHandle* out) const;
    /// "Player" for the player's creature, else "<object name> (<handle slot>)".
    void RefreshDebugName();
    /// The package context that owns the object's data and the object's first sound client of
    /// sub-kind 2 (the default emitter); null when there is none.
    void RefreshObjectLinks();
    /// The plain fields back to their constructor values; sub-objects (meters, freeze states,
    /// blends, effect lists) are neither built nor destroyed.
    void ClearState();
    /// Every child object's state bit 1 set; a breakable child gets its saved broken and hidden
    /// bits back (else those and the disposed bit cleared) and is reset.
    void ResetChildBreakables();
    /// Unless the player drives it: an AI with a pending hold time above 0 drops its pending
    /// action and completes its decision-tree slot.
    void CommitPendingAIAction();
    /// The id of the record the data's combat link names; 0 without data or link.
    uint64_t GetCreatureDataTag() const;
    /// moveStateVector from the move state's direction (when there is one).
    void CaptureMoveStateVector();
    /// cameraBackVector = minus the camera state's stored direction (when there is a camera state).
    void CaptureCameraBackVector();

    // The creature handle fields: a creature is stored as its controller handle and resolved
    // through the handle table on every read (null once it is gone).
    void SetTrackedCreature(const goCreature* creature) { trackedCreature = HandleOf(creature); }
    goCreature* GetTrackedCreature() const { return Resolve(trackedCreature); }
    void SetSecondaryCreature(const goCreature* creature) { secondaryCreature = HandleOf(creature); }
    goCreature* GetSecondaryCreature() const { return Resolve(secondaryCreature); }
    void SetDamageOwner(const goCreature* creature) { damageOwner = HandleOf(creature); }
    goCreature* GetDamageOwner() const { return Resolve(damageOwner); }
    void SetCarrier(const goCreature* creature) { carrierCreature = HandleOf(creature); }
    goCreature* GetCarrier() const { return Resolve(carrierCreature); }
    static TypedHandle HandleOf(const goCreature* creature);
    /// The creature class's handle whose object is the creature, released; nothing without one.
    static void ReleaseCreatureHandle(goCreature* creature);
    /// The creature of a live creature-tagged handle; null for 0, a stale handle or another tag.
    static goCreature* Resolve(TypedHandle handle);
    /// The program-wide creature list (the soldier list) emptied. Every member still linked is
    /// unlinked first, so none keeps links into the emptied list: a member destroyed later leaves
    /// nothing, and is no longer updated by the soldier pass.
    static void ResetGlobalCreatureList();

    int32_t collisionMode = 1;
    int32_t previousCollisionMode = 1;
    int32_t savedCollisionMode = 1;

    /// Bakes the world placement into the controller transform and detaches the object.
    void DetachKeepingPlacement();
    /// scaleVector = (x / m, y / m, z / m, m) with m the largest of the three when above 0,
    /// else (x, y, z, m).
    void SetScale(float x, float y, float z);
    void SetUniformScale(float s) { scaleVector = Vec4_Set(1.0f, 1.0f, 1.0f, s); }

    Vec4 placedPosition = Vec4_Zero();
    Vec4 rootDelta = Vec4_Zero();
    Vec4 lastRootPosition = Vec4_Zero();
    Vec4 rootOffset = Vec4_Zero();
    float poseBlend[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    uint8_t poseBlendFlags = 0;
    uint32_t teleportFrame = 0; // the engine frame of the last teleport

    uint64_t placementWord = 0; // cleared by DetachKeepingPlacement
    float objectScale = 1.0f;   // applied to the object's axes
    CreatureBlend rotationBlend;
    CreatureBlend positionBlend;
    float uprightTilt[2] = {0.0f, 0.0f}; // x and z of the upright axis
    uint8_t blendFlags = 0;              // kBlend*

    float timeScaleFactors[kCreatureTimeScaleCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float timeScaleWindows[kCreatureTimeScaleCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    CreatureHitPause hitPause;
    FreezeStates freeze;

    goCreatureController* brain = nullptr;
    // Hit bookkeeping (health/creature_health.h), beside the freeze and the controller a hit
    // reads as well.
    /// How many of hitModifierSources are in use (Add/RemoveHitModifierSource keep it): a hit on
    /// a creature without any skips the walk over the eight.
    uint8_t hitModifierSourcesInUse = 0;
    CreatureHitRecord lastHit[kCreatureHitRecords];
    const dc::tCreature* spawnRecord = nullptr;
    Vec4 velocity;
    Vec4 scaleVector;
    uint64_t tagMask = 0;
    TypedHandle handle = 0;                         // the creature's own (untracked) handle
    uint32_t controlKind = kCreatureControlDefault; // SetController: 4 player, 8 AI
    uint32_t stateWord = 0;                         // bit 31, 0x40000 passive spawn
    uint32_t statusFlags = 0; // the surface flags: bit 0 auto-aim failed, 16 death prevented, 18 glued
    uint32_t sheetCollision = 0;
    uint32_t baseMovementFlags = 0;
    uint32_t movementFlags = 0;
    uint32_t navFlags = 0;
    int32_t deathState = 0;       // the death record: 1 dying ... 3 finished
    uint64_t linkedSoldierId = 0; // GameObjectId of the soldier this one answers to; 0: none
    CreatureHitVolumes hitVolumes;
    uint16_t creatureId = 0;
    /// The creature's 16 meter records, the health meter first (owner this, no definition until
    /// the reset lists the data's); `meters` is the first of the active ring (record 0 alone at
    /// construction).
    ms::CreatureMeter meterRecords[kCreatureMeterCount];
    ms::CreatureMeter* meters = nullptr;
    wadContext* objectDataContext = nullptr; // the package that owns the object's data
    goClient* defaultSoundEmitter = nullptr; // the first sound client of sub-kind 2
    goClient* modelClient = nullptr;         // the first model client (LoadBanterFacts)
    Vec4 motionVector0 = Vec4_Zero();        // motion vectors 0 and 2 (velocity is 1)
    Vec4 motionVector2 = Vec4_Zero();
    Vec4 cameraBackVector = Vec4_Zero();
    CreatureAIOverrides aiOverrides;
    uint16_t materialEffectSwitches[2] = {};
    EffectMonitorHandleLists effectMonitors{};

    float frameValues[kCreatureFrameValues] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    TypedHandle trackedCreature = 0;
    TypedHandle secondaryCreature = 0;
    TypedHandle carrierCreature = 0;
    TypedHandle damageOwner = 0;
    uint32_t cameraTargetMask = ~0u;
    uint64_t previousWeaponId = kCreatureBareWeaponId;
    uint64_t currentWeaponId = kCreatureBareWeaponId;
    int32_t jointVisibilitySet = -1;
    int16_t upperArmJoints[2] = {-1, -1};
    uint8_t upperArmValid = 0; // both upper-arm joints found
    uint8_t upperArmSampled = 0;
    // Left and right upper-arm world positions of the last sampling pass; the third is spare.
    Vec4 upperArmPositions[3] = {Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f), Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f),
                                 Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f)};
    int16_t cameraJoint = -1; // "camJoint", else "zeroJoint"
    void* spawnMarker = nullptr;
    /// The marker slot that owns the creature; 255 for the player's, which no level marker owns.
    uint8_t ownerMarkerIndex = 0;
    /// The package id of the creature's home level context (-1: none); kept as an id so an
    /// unloaded package leaves nothing dangling.
    int32_t homeContextId = -1;
    float fadeFactors[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    /// Surfaces whose material effects use another's ({from, to} name hashes), and the two
    /// material-effect switch values added to the creature's own (pickups set both).
    uint64_t mfxOverrides[kCreatureMfxOverrides][2] = {};
    int32_t mfxOverrideCount = 0;
    int16_t mfxSwitches[2] = {};
    float minCombatDistance = -1.0f;
    CreatureFaceImpulseRedirect faceImpulseRedirect;
    CreatureProximityZones proximityZones;
    int32_t canBouncePendulum = -1; // -1: the combat stance's default
    int32_t canHitPendulum = -1;
    char debugName[kCreatureDebugNameSize] = {};

    Mat44 spawnTransform = Mat44_Identity();
    Vec4 bodyExtents = Vec4_Set(1.0f, 1.0f, 1.0f, 1.0f); // y: the height the camera falls back on
    float rootHeight = 1.0f;                             // bodyExtents y - rootOffset y
    float rootHeightSpare = 0.0f;
    Vec4 moveStateVector = Vec4_Zero();
    uint32_t hideCounter = 0;
    uint32_t moodMask = 0;
    uint16_t healthThreshold = 0;
    uint8_t hitContactFlags = 0; // the combat collision's hit-state byte; bit 0: contacts ignored
    // The combat pass's push of a creature a breakable struck (hitContactFlags bit 0x10).
    Vec4 combatPushDirection = Vec4_Zero();
    Vec4 combatPushPoint = Vec4_Zero();
    int32_t combatPushKind = 0;
    /// The combat pass's callback lists (gameobjects/creatures/combat/combat_manager.h).
    CombatHitCallbacks combatHitCallbacks;
    /// The wall-sync answer (gameobjects/creatures/combat/wall_sync.h): target position, wall
    /// normal, the probe's value, distance, radius, side and whether the spot was free.
    Vec4 wallSyncPosition = Vec4_Zero();
    Vec4 wallSyncNormal = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    uint64_t wallSyncValue = 0;
    float wallSyncDistance = 0.0f;
    float wallSyncRadius = 0.0f;
    uint8_t wallSyncSide = 0;
    uint8_t wallSyncFree = 0;
    uint32_t circleIcon = 0;
    uint8_t circleIconOn = 0;
    uint32_t interactionFlags = 0;        // kCreatureInteraction*, kInteraction*
    uint32_t miscStateFlags = 0;          // 0x80: an interactive object of the base module
    CreatureInteractionState interaction; // gameobjects/creatures/interaction/
    CreatureSurfaceRemaps surfaceRemaps;
    uint32_t combatWord = 0;   // cleared on reset
    uint32_t combatFlags2 = 0; // bit 0 cleared on reset
    uint8_t ledgeProbeFlag = 0;
    uint8_t ledgeProbeSpare = 0;
    uint8_t approachedFlag = 0;

    // The hit-modifier sources (health/creature_health.h).
    HitModifierSource hitModifierSources[kHitModifierSources];
    uint32_t sinceHitValue = 0;
    /// The 16-bit hit counter the hit pipeline raises per hit (10000 once dying).
    uint16_t hitCounter = 0;
    /// The whole game-clock second of the last hit the last attacker landed.
    uint32_t lastHitSecond = 0;

    // Turning, joints, look-at, links, passengers and camera targets (soldier/creature_turning.h,
    // soldier/creature_look_at.h, soldier/creature_camera_targets.h).
    /// Bit 0 of the first animation client's manual-update word, every top-level node of kind 2
    /// advanced by dt, then the pose applied.
    void AdvanceAnimationNodes(float dt);
    void DisableRagdollBodies();
    void EnableRagdollBodies();
    /// Turns at once: the pose blend (unless kept) and the motion record's target yaw.
    void TurnToDirectionNow(const Vec4& direction, float blend);
    void SetTurnOption();
    void ClearTurnOption();
    /// The set's entries applied to the skeleton (null: none recorded); the set's asset index
    /// recorded.
    void ApplyJointVisibilitySet(const JointVisibilityOverlay* set);
    /// The index-th joint visibility set of the creature's data context; an index outside them
    /// applies nothing.
    void ApplyJointVisibilitySetByIndex(int32_t index);
    uint16_t GetHealthThreshold() const { return healthThreshold; }
    void SetHealthThreshold(uint16_t value) { healthThreshold = value; }
    uint32_t GetCircleIconValue() const { return circleIcon; }
    uint8_t GetCircleIconFlag() const { return circleIconOn; }
    void SetCircleIcon(uint8_t flag, uint32_t value) {
        circleIconOn = flag;
        circleIcon = value;
    }
    /// Appends an event log entry for the creature's object (and the other's), then posts the
    /// event for the creature's object.
    static void PostCreatureEvent(goCreature* creature, goCreature* other, uint16_t eventId, int32_t a,
                                  int32_t b, int32_t c);
    void PushLookAtOverride(const LookAtOverrideParams& node);
    void PopLookAtOverride();
    void EnterAsPassenger(goCreature* carrier);
    void LeaveAsPassenger();
    bool IsMoveLinkFlagSet() const;
    void SetMoveLinkFlag();
    void ClearMoveLinkFlag();
    uint32_t GetCarryState() const;
    /// The camera-target mask: -1 the default-enabled; each client on or off by its bit; the
    /// mask of the clients not off.
    uint32_t SetCameraTargetMask(uint32_t mask);
    uint32_t GetDefaultCameraTargetMask();
    uint32_t EnableCameraTargetsByName(const char* pattern);
    uint32_t EnableOnlyCameraTargetsByName(const char* pattern);
    uint32_t DisableCameraTargetsByName(const char* pattern);
    uint32_t DisableCameraTargets(uint32_t mask);
    void ResetCameraTargets();
    void GetCameraJointMatrix(Mat44* out);
    void GetCameraJointPosition(Vec4* out);
    /// The angle in degrees (0-360) of the point around the creature, by its directional table's
    /// reference (360 - angle on the side axis).
    static float AngleToPoint(const Vec4& point, goCreature* creature, bool reverse);
    static const DirectionalReactionEntry* FindDirectionalEntry(const Vec4& point, goCreature* creature,
                                                                uint64_t key);
    static const DirectionalReactionEntry* FindDirectionalEntryAnyKey(const Vec4& point,
                                                                      goCreature* creature);

    uint16_t lookAtOverrideCount = 0;
    int16_t defaultAimJoint = -1; // the aim-point table's set 0, index 0
    /// The first thrown weapon stuck in the creature (an attachment::tThrowable, chained
    /// through its own next-stuck link); the weapons keep it.
    void* stuckThrowables = nullptr;
    /// The procedural pose's pin settings and the body pinning it.
    ProceduralPose proceduralPose;

private:
    /// The upper-arm and camera joints of the object's skeleton.
    void ResolveBodyJoints();
    /// Every meter record out of the ring; record 0 heads it alone.
    void ClearMeterList();
    /// The meter list from the data: the default (health) definition in record 0, then each
    /// further definition whose key is not listed yet, ringed in order (at most 16, the rest
    /// logged).
    void RebuildMeterList();
};

class goCreatureCollision : public goCreature {
public:
    explicit goCreatureCollision(goGameObject* object, const dc::tCreature* data = nullptr)
        : goCreature(object, data) {}
    /// The collision and attachment teardown, then as goCreature.
    ~goCreatureCollision() override;

    /// The attachment while its state is 1 or 2, else the empty record.
    void GetAttachInfo(goAttachInfo* out) override;

    /// The ground contact stored: surface, the ground's package (also kept as the last one when
    /// not null), word, normal and flags. The surface's owner is the caller's to set.
    void SetContact(void* surface, wadContext* ground, uint64_t word, const Vec4& normal, uint32_t flags);
    /// No contact: state 0, normal (0, 1, 0, 0), no surface, owner, ground package, word or
    /// flags. The last ground package and the carrier stay.
    void ClearContact();
    /// A package goes: a contact on its ground is cleared and it is no longer the last ground.
    void OnContextReleased(const wadContext* context);

    // The contact: its state (1 standing, 2 walking: only then is it reported), normal,
    // surface, the surface's owner, the carrier object.
    int32_t attachState = 0;
    float attachValue[4] = {0.0f, 1.0f, 0.0f, 0.0f};
    void* attachRecord = nullptr;
    void* attachTarget = nullptr;
    goGameObject* carrier = nullptr;
    wadContext* groundContext = nullptr;
    wadContext* lastGroundContext = nullptr; // kept when the contact goes
    uint64_t contactWord = 0;
    uint32_t contactFlags = 0;
    uint32_t groundContextFlag = 0; // set: the ground's package is the creature's data context
};

struct MotionFrameResult;
struct MotionUpdateInput;
struct CreatureMotionTuning;

/// The supporting body's frame: identity and zero without a platform.
struct PlatformFrame {
    Mat44 world = Mat44_Identity();
    Vec4 linear = Vec4_Zero();
    Vec4 angular = Vec4_Zero();
};

/// The record's state bits.
constexpr uint8_t kMotionRecordUpright = 0x01, kMotionRecordFlatGround = 0x02, kMotionRecordLanded = 0x04,
                  kMotionRecordSteep = 0x08, kMotionRecordTouching = 0x10, kMotionRecordSide = 0x20,
                  kMotionRecordJobA = 0x40, kMotionRecordJobB = 0x80;

/// A record of the creature motion pool. The creature motion job reads the records, so the used
/// byte is given back with a release store. The motion model's members (Attach to
/// ApplyToCreature) are the movement code's (gameplay/movement/creature_motion_record.cpp); the
/// game-object core reaches them through CreatureMotionSolveHooks.
struct CreatureMotionRecord {
    std::atomic<uint8_t> used{0};
    uint8_t owned = 0; // the active byte
    uint8_t initialised = 0;
    uint32_t state = 0; // 2 once given back
    uint32_t jobFlags = 0;
    goSoldier* owner = nullptr; // the creature; null while free
    float scale = 1.0f;
    float rate = 0.0f;
    Mat44 transform = Mat44_Identity();
    CreatureTurnState turn;

    MotionRequestHeader header;
    /// The fixed transform followed in fixed-transform attachment (attach flag 0x10).
    Mat44 attachTransform = Mat44_Identity();
    /// The persistent state: pose, velocity, yaw, contacts, touches, ground, parameters.
    MotionState motion;
    float companion = 0.0f; // the yaw's companion float, passed through
    PlatformFrame platform; // the cached platform frame
    ShapeChannelSet channels;
    Vec4 results[6] = {};
    Vec4 lastWorldVelocity = Vec4_Zero();
    Vec4 jobReference = Vec4_Zero();
    Vec4 velocityCopy = Vec4_Zero();
    Vec4 extra = Vec4_Zero();
    uint64_t value64 = 0;
    uint32_t value32 = 0;
    MotionAirState air; // the air timer and both state records
    uint8_t stateBits = 0;
    CreatureMotionRecord* requestOwner = this; // whose header is used
    /// The creature's parameter sources; PrepareFrame resolves them (null parts skipped).
    MotionParamSources sources;
    float attachStiffness = 1.0f;
    /// The creature's final override record (ModifyCreatureMotion), merged once given.
    dc::tMotionParams finalOverride{};
    uint8_t hasFinalOverride = 0;
    /// What Finish gave the creature beyond its transform and velocity (the soldier has no
    /// fields for them yet): yaw rate, the speed limit of its direction, the velocity relative
    /// to the platform, the turn signal (+1, -1, 0), the wall side (-1 none), normal and body.
    float yawRate = 0.0f;
    float maxSpeed = 0.0f;
    Vec4 relativeVelocity = Vec4_Zero();
    float turnSignal = 0.0f;
    int32_t wallSide = -1;
    Vec4 wallNormal = Vec4_Zero();
    uint64_t wallBody = 0;

    /// Motion enabled, the creature stored and placed at its pose; its collision shapes marked.
    void Attach(goSoldier* creature);
    void ResetHeader();
    /// ResetHeader; the request owner's mode request 2; inactive, no creature.
    void Detach();
    void ResetToPose(const Mat44& world);
    /// The ground record cleared when it refers to the body.
    void ForgetGroundBody(const void* body);
    void PrepareFrame(MotionState* frame, MotionFrameResult* result, float dt, bool apply);
    void ComputeVelocity(float dt, bool apply, const CreatureMotionTuning* tuning, MotionState* frame,
                         MotionFrameResult* result);
    void AttachedVelocity(const MotionState& frame, float dt, MotionFrameResult* result, Vec4* local,
                          float* yawChange);
    void Update(const MotionUpdateInput& input, float dt);
    void Finish(const MotionUpdateInput& input, float dt, bool lockGiven);
    void ApplyToCreature(Vec4 position, Vec4 velocity, float yaw, float companionValue);
    float GroundHeight() const { return motion.ground.valid != 0 ? motion.ground.height : -1.0f; }
};
constexpr int32_t kCreatureMotionRecords = 40;
/// The first free record, marked used; null when all 40 are taken.
CreatureMotionRecord* CreatureMotionPool_Take();
/// The record's job released, its state 2, owner and initialised flag cleared, its slot freed.
void CreatureMotionPool_Release(CreatureMotionRecord* record);
int32_t CreatureMotionPool_InUse();
/// The pool's 40 records (CreatureMotionPool_Get holds them).
CreatureMotionRecord* CreatureMotionPool_Records();

/// The soldier's target slots: eight entries and their count (index 0xFFFF: empty).
struct CreatureTargetSlots {
    struct Entry {
        TypedHandle handle = 0;
        int32_t value = 0;
        uint16_t index = 0xFFFF;
    } entries[8];
    int32_t count = 0;
    goSoldier* owner = nullptr;
    void Reset() {
        count = 0;
        for (Entry& e : entries) e.index = 0xFFFF;
    }
};

/// What InitForPlay binds a soldier to: the script id, the controller-data (combat-decision)
/// record and the creature job record; the variation generator (null: the program-wide RANMAR).
struct goSoldierCreation {
    uint64_t scriptId = 0;
    void* controllerData = nullptr;
    void* jobRecord = nullptr;
    CreatureVariationRandom random = nullptr;
    void* randomContext = nullptr;
};

/// The handle joints of a skeleton: "handle1" ... "handle8" (no-case name hash) in order until
/// one is missing; a missing "handle1" is kept as -1, and that -1 alone counts as none.
uint16_t HandleJoints_Find(const anmSkeleton* skeleton, int16_t out[8]);

/// The probe record the probes fill (probeDistance first); four of its values feed animation
/// drivers.
struct SoldierProbeState {
    float probeDistance = 0.0f;
    uint8_t hit = 0;
    uint8_t second = 0;
    uint16_t value = 0;
    float farDistance = 0.0f;
    float limit = 0.0f;
    uint8_t last = 0;
};
/// A cleared probe record: all zero, but the far distance -1 (none) and the limit 1.0.
void ProbeState_Init(SoldierProbeState* state);

/// tSoldier Flags kFNoDying: the reset sets kSoldierStatusDeathPrevented (HasFlag6).
constexpr uint32_t kSoldierDataFlagNoDying = 0x4;

/// The live soldiers, oldest first (a soldier joins at construction and leaves at destruction;
/// a soldier's memory never goes back to its pool without its destructor).
goSoldier* SoldierList_First();
goSoldier* SoldierList_Next(const goSoldier* soldier);
/// Calls fn for each live soldier; a soldier that fn destroys is left safely.
void SoldierList_ForEach(void (*fn)(goSoldier* soldier, void* user), void* user);
void SoldierList_Link(goSoldier* soldier);
void SoldierList_Unlink(goSoldier* soldier);

/// The handle switch of the creature handles: while bit 0 is set, the object in its slot gets an
/// untracked (weak) handle; every other creature's handle is tracked.
void CreatureHandleSwitch_Set(uint8_t bits, const goGameObject* object);
bool CreatureHandleSwitch_WantsUntracked(const goGameObject* object);

/// The saved-state flag byte's attachments-enabled bit.
constexpr uint8_t kSoldierSavedAttachments = 0x02;
/// Move-state flags InitForPlay clears.
constexpr uint32_t kSoldierMoveStateInitClear = 0x1DBFF;

/// The animation values a reset writes (NaN: kept as they are).
constexpr int32_t kSoldierAnimValues = 16;
/// The priority of the creature data's default bank on the bank stack.
constexpr int32_t kSoldierDefaultBankPriority = 100;
/// The soldier's motion parameter blocks: its own, merged first, and its locomotion's, which
/// heads the override stack.
constexpr int32_t kSoldierMotionParamsOwn = 0;
constexpr int32_t kSoldierMotionParamsLocomotion = 1;
/// The object flag of a soldier's object.
constexpr uint32_t kGoFlagSoldier = 0x80000;
// soldierFlags bits read here.
constexpr uint32_t kSoldierFlagCollisionReset = 1u << 10;
constexpr uint32_t kSoldierFlagStaySolidDead = 1u << 13;
constexpr uint32_t kSoldierFlagReducedUpdate = 1u << 23;
/// A dormant soldier (the companion before the game flow places it): its clients are off.
constexpr uint32_t kSoldierFlagDormant = 1u << 24;
// ResetCollision's flags.
constexpr uint32_t kResetCollisionKeepMode = 1;
constexpr uint32_t kResetCollisionMoveFlag4 = 2;
constexpr uint32_t kResetCollisionCopyPrevious = 4;
constexpr uint32_t kResetCollisionMoveFlag20000 = 8;
/// The tuning kinds of GetTuningRecord and their overrides.
constexpr int32_t kSoldierTuningKinds = 4;

class goSoldier final : public goCreatureCollision, public goPooledClass<goSoldier> {
public:
    using goPooledClass<goSoldier>::operator new;
    using goPooledClass<goSoldier>::operator delete;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    /// Bound to the object as its creature body; the default stance; the creature code's own
    /// construction follows.
    /// With wantsMotionRecord, the first free record of the creature motion pool (none for the
    /// 41st).
    goSoldier(goGameObject* object, const dc::tCreature* spawn, bool wantsMotionRecord = false);
    /// The creature's controller as an AI controller; null without creature or controller.
    static goAI* GetAIController(const goSoldier* creature);
    /// The package the creature's data and assets are looked up in: the ground's package while
    /// groundContextFlag is set; else, for an object with a transform parent, the parent's
    /// package; else the ground's package while the contact state is 1 or 2; else the object's
    /// own package. Null without an object.
    wadContext* GetDataContext() const;

    // Hooks on the soldier's script (the Lua host defines these: lua/hooks/lua_creature_hooks.cpp). A
    // missing client, a script that is not running or a missing hook skip the call silently.
    /// The script client of the soldier's game object; its sub-object client in `*subObject`.
    LuaClientBase* FindScriptClient(LuaSubObjectClient** subObject) const;
    /// The hook with the soldier and the further arguments, inside an immediate request scope:
    /// the requests it queues run before the call returns. Objects go as their boxes (nil for
    /// none), 64-bit values as LargeIntegers.
    void CallLuaHook(const char* name);
    void CallLuaHook(const char* name, goGameObject* a, goGameObject* b, uint64_t value);
    void CallLuaHook(const char* name, goGameObject* object, uint64_t value);
    void CallLuaHook(const char* name, uint64_t value);
    /// The truth of the hook's answer, inside an immediate request scope ("IsDeathAllowed");
    /// false when nothing was called.
    bool AskLuaHook(const char* name);
    /// The hook with its requests left in `queue`, run later by its owner ("OnAIUpdate").
    void CallLuaHookDeferred(const char* name, RequestQueue* queue);
    /// The hook inside whatever scope the caller has ("OnAIReleashed", "OnAIUnleashed").
    void CallLuaHookUnscoped(const char* name);
    /// The 14 teardown steps (go_soldier_lifecycle.cpp), then as goCreatureCollision (the
    /// creature's handle goes last, with goCreature).
    ~goSoldier() override;

    /// The creature id and the creature's handle (UI creatures have none), then the set-up in
    /// its 13 steps: banter facts and death record, the soldier marks, the controller data, the
    /// variation, handle joints, bank stack and tAnimSystem, attachments, the move system, the
    /// Lua registration, the spawn transform, the motion record, the reset, the anim variant.
    void InitForPlay(uint16_t id, const goSoldierCreation& creation = {});
    /// The script id and the creature's handle (UI creatures have none), the debug name; then,
    /// except for UI and vehicle controllers, the creature's voice arbitration record and, with a
    /// handle, its banter registration.
    void LoadBanterFacts(uint64_t id);
    /// Sets or clears the attachments-enabled bit; the system is made when the data has
    /// attachments, and destroyed on disable (then the data's default move plays when another
    /// move is active).
    void EnableAttachmentSystem(bool enable);

    // goGameObjectController
    /// The ID of the tCombat record of its tCreature record; 0 without one.
    void GetDataId(uintptr_t* out) override;
    /// The driver slot of the index as the blend tree reads it (its four values, second value
    /// and kind); false for an index outside the slots. The lookup by name hash stays the base's
    /// (false): a soldier answers no named inputs.
    bool GetDriverInput(int32_t index, goDriverInput* value) override;

    // goCreature
    /// The creature update: the move system's step; when it asks, the brain's listeners and then the
    /// meters.
    void Update() override;
    void ApplyImpulse(const Vec4& direction, float strength) override;
    goMoveInput* GetMoveInput() override { return &moveInput; }
    const goMoveInput* GetMoveInputConst() const override { return &moveInput; }
    void* GetAttachmentSystem() override { return attachmentSystem; }
    const void* GetAttachmentSystemConst() const override { return attachmentSystem; }
    tHandleSystem* GetHandleSystem() override { return handleSystem; }
    const tHandleSystem* GetHandleSystemConst() const override { return handleSystem; }
    /// False only while the top state bit is set, the creature is dying or dead and soldierFlags
    /// bit 13 is clear.
    bool IsSolid() override;
    bool IsAutoAimEnabled() override { return (statusFlags & kSoldierStatusAutoAimFailed) == 0; }
    float GetMaxHealthPercent() override { return 100.0f; }
    float GetCapsuleHeight() override { return stance.height; }
    float GetCapsuleRadius() override { return stance.radius; }
    /// Copies the stance, takes its navigation flags, then capsule, flying and IO systems. The
    /// flying bit switches the collision mode to 6 and marks the saved state; clearing it leaves
    /// mode 6 for 4. (SetCapsuleParameters.)
    void SetSoldierStance(const dc::tSoldierStance* record) override;
    void EmptyHookB() override {}
    /// Bit (layer mod 32) of the mask: the layer override, or the default layer with 255.
    bool IsInLayerMask(uint32_t mask) override;
    bool IsDeathPrevented() override { return (statusFlags & kSoldierStatusDeathPrevented) != 0; }
    /// One of the 12 linked-object entries with state 1.
    bool IsLinkedObjectActive(const goGameObject* object) override;
    /// The motion record's rate; 0 without one.
    virtual float GetMotionRate();
    /// The motion record's scale, else the creature's.
    float GetUniformScale() override;
    void GetScaleVector(Vec4* out) override;
    /// The reset to spawn in its eight steps, goCreature's as the third.
    void ResetToSpawn() override;
    /// The collision contact cleared, move-system flags, the collision mode 4 unless kept
    /// (modes 7-9 always are), the motion record's matrix, soldierFlags bit 10; the player's
    /// global collision flag.
    void ResetCollision(uint32_t collisionFlags) override;
    /// As goCreature's, then the capsule recomputed.
    void StopMotion() override;
    /// The contact and the carrier let go when they are the object; the placement baked and the
    /// object detached when it hangs from the object; the attachment system told; the linked
    /// objects that are the object cleared.
    void OnObjectReleased(goGameObject* object) override;
    ms::MeterSystem* MeterSystemOf() override { return &meterSystem; }
    /// The tuning record of kind 1, 2, 4 or 8: its override, else the soldier data's first,
    /// second, third or fifth targeting record (any other kind the first).
    const dc::tTargetingParameters* GetTuningRecord(uint32_t kind) const;
    /// The third row (Z axis) of the creature's world matrix.
    void GetWorldZAxis(Vec4* out) const;
    /// Re-parents the object to the node's parent unless it already hangs there, then places
    /// the creature by the mode: 16 both the object's local matrix and the controller transform
    /// are the matrix, 17 the controller transform alone, 18 the controller transform and the
    /// object's kept world, 32 both worlds the matrix, 33 the creature's world alone, 34 the
    /// creature's world and the object's kept world; any other mode keeps the creature's world
    /// (or its controller transform with a bit of 0x33) and the object's (with 0 or 0x02).
    /// 1 when the object was re-parented.
    int32_t SetTransformFromParts(const goTransformNode& node, uint32_t mode, const Mat44& matrix);

    // Placement and blending (go_soldier_placement.cpp). Every write of the object's local
    // matrix advances the transform generation and marks its node changed.
    /// Kinds 2 and 3 with a parent object; kind 4 with the attachment record's active bit.
    bool IsRelativelyPlaced() const;
    /// The inverse of the parent world matrix; a parent within 1.00016594e-4 of the identity
    /// is returned as it is.
    void GetParentInverse(Mat44* out) const;
    /// The controller transform from a world matrix (rotation re-orthonormalised): 0 when
    /// relatively placed, else the node kind.
    int32_t SetWorldTransform(const Mat44& matrix);
    void SetRootPosition(Vec4 point);
    /// The object's local matrix for the world matrix (rebuilt about the upright axis with
    /// kBlendUprightLock), its axes times objectScale.
    void SetObjectWorldMatrix(const Mat44& matrix);
    void SetObjectWorldPosition(Vec4 point);
    void SetObjectLocalMatrix(const Mat44& matrix);
    void StartPositionBlend();
    void StartRotationBlend(float progress, float rate);
    void BlendPositionStep(Vec4 previousRoot, Vec4 root, Vec4 base, Vec4 offset, float dt);
    void BlendPositionTowards(Vec4 anchor, Vec4 goal, Vec4 offset, float dt);
    void BlendRotationStep(const Mat44& matrix, float dt);
    /// The creature placed at the matrix: pose blend reset, both placements set, the placed and
    /// last root positions taken; the input source told.
    void PlaceAt(const Mat44& matrix);
    /// PlaceAt with the rotation re-orthonormalised; the player's camera in mode 3 gets the
    /// relative change; the teleport frame stamped; ResetCollision (collisionFlags).
    void Teleport(const Mat44& matrix, uint32_t collisionFlags);
    /// The matrix's rotation relative to the current one unless isWorld; the spawn transform
    /// stored, then Teleport with flags 1 (keepCollisionMode) or 3.
    void TeleportRelative(const Mat44& matrix, bool isWorld, bool keepCollisionMode);
    /// One blended step of root motion towards the target, the root kept at its height along
    /// the tilted up axis (rootHeight: the animation system's kept root height).
    void MoveRootTowards(Vec4 target, Vec4 rootPosition, const Mat44& orientation, float dt,
                         float rootHeight);
    void BlendTowards(Vec4 target, Vec4 start, const Mat44& orientation, float dt);
    /// The setters of a placement mode other than 16 and 17, given the creature's and the
    /// object's world matrices from before any re-parenting.
    void PlaceByMode(uint32_t mode, const Mat44& matrix, const Mat44& creatureWorld,
                     const Mat44& objectWorld);

    // Availability (go_soldier_availability.cpp); flag and configuration indices outside the
    // 32 flags or the configuration's list are refused.
    /// Every pending deferred clear done at once, then the flag raised with its five option bits
    /// (set where the argument is true) and availability re-applied.
    void SetAvailabilityFlag(int32_t flag, bool option0, bool option1, bool option2, bool option3,
                             bool option4);
    void ClearAvailabilityBit(int32_t flag);
    /// A raised "onInteraction" or "ContextAction" flag without a pending delay waits
    /// kAvailabilityClearDelay updates; any other clears at once.
    void ClearAvailabilityFlag(int32_t flag);
    bool HasAvailabilityFlag(int32_t flag) const;
    /// True when the flag is not raised, or raised with the option.
    bool TestAvailabilityOption(int32_t flag, int32_t option) const;
    /// True without raised flags or without a configuration; else the first raised flag in the
    /// configuration's order decides by its option bit; raised flags beyond the configuration
    /// only make it unavailable.
    bool IsAvailable(int32_t option) const;
    /// The position of the name hash in the availability configuration; -1 when the table is
    /// missing, empty or does not hold it.
    int32_t FindAvailabilityIndex(uint64_t nameHash) const;
    /// Once per creature update: the deferred clears count down and clear at 0.
    void TickAvailabilityDelays();
    /// The interface told; the creature hidden or shown when its availability for option 2
    /// changed from `before`.
    void ApplyAvailability(bool before);

    /// Death record states 1-3, 2-3 and 3 (deathState mirrors the record's state; only the
    /// death code writes it).
    bool IsDeadOrDying() const { return deathState >= 1 && deathState <= 3; }
    bool IsDying() const { return deathState == 1; }
    bool IsDead() const { return deathState == 2 || deathState == 3; }
    bool IsDeathFinished() const { return deathState == 3; }

    // Death (health/creature_death.cpp); every operation finds the record first and does nothing
    // (answers false) without one.
    /// The record found or made under the creature's handle; the callback (null: the creature's
    /// default, the player's for the player's creature); reset from the creature's parameters.
    void InitDeathRecord(DeathPermissionFn canDie);
    /// The record reset from the creature's data (the reset to spawn).
    void ResetDeathRecord();
    /// The creature's death settings (its data's, else none).
    const dc::tDeathParameters* DeathParameters() const;
    bool IsDeathForced() const;
    /// The meter of the key changed by amount; "Health" through SetHealth (for the player scaled
    /// by the health-gain scales, only a gain, and the player's flag bit 3 set in any case).
    void ModifyHealth(uint64_t meterKey, float amount);
    bool CheckDeathPermission(CreatureDeath* record);
    bool QueryDeathPermission(bool* askLua);
    void FireDeathDisallowed();
    bool CanDieNow(CreatureDeath** out);
    bool StartDying();
    bool StartDyingWithDelay(float delay, bool forced);
    bool Die(bool forced, int32_t cause);
    void RemoveDead(bool forced);
    void RemoveDeadSilently(bool forced);
    void SetDeathRequest(const DeathRequest& request);
    void RunDeathRequest(CreatureDeath* record);
    void UpdateDeath();
    void UpdateDeathTimeline(CreatureDeath* record);
    void EnterDying(CreatureDeath* record);
    void EnterDead(CreatureDeath* record);
    void FinishDeath(CreatureDeath* record);
    void SpawnDeathEffects(CreatureDeath* record, uint32_t row, bool* mainPlayed);
    void ReportKill(CreatureDeath* record);
    void SaturateHitCount() { hitCounter = 10000; }
    /// The capsule from the stance and scale; the flying and IO systems follow the navigation
    /// flags in the creature's package.
    void UpdateCapsuleAndFlight();
    /// The variation (1-based) of the creature data's count n: 1 below 2; else a draw of the
    /// generator spread over the kind's variations in use, recorded, and the sound kit's
    /// "CHR_Variation" switch set. A count above 16 is a data error and counts as 16.
    void ChooseVariation(CreatureVariationRandom random, void* context);
    /// The size factor s and the navigation flags, then UpdateCapsuleAndFlight.
    void SetScaleAndMovement(float sizeFactor, uint32_t movement);
    /// Writes the capsule from the stance and the size factor (scale); the lower centre's y.
    float RecomputeCapsule();
    void ComputeCapsule(goSoldierCapsule* out) const;
    /// The tSoldier record of its spawn record, or null (also when it does not lie in the data).
    const dc::tSoldier* SoldierRecord() const;
    /// The soldier record's shape record, or null (also when it does not lie in the data).
    const dc::tSoldierStance* ShapeRecord() const;
    /// The attachments of a chained-weapon set in a list head from the current package's pool;
    /// null (nothing kept) without a head or when an attachment fails (go_attachment_set.h).
    AttachmentList* CreateChainedWeapons(const dc::tAttachments* set, bool temporary);
    /// The victim's directional entry for where this creature's root stands; null for none
    /// (go_combat_lookup.h).
    const DirectionalReactionEntry* PickDirectionalReaction(goSoldier* victim, bool reverse);
    /// The entry of the soldier's directional table with the id whose range holds the angle of
    /// the locator's world position around it; null for none (go_combat_lookup.h).
    static const DirectionalReactionEntry* SelectDirectionalMove(const DirectionalLocator& locator,
                                                                 goSoldier* soldier, uint64_t id);

    // The frame update (soldier/creature_update.cpp), its post-move upkeep and small operations
    // (soldier/creature_upkeep.cpp) and the probes (soldier/creature_probes.cpp).
    void UpdateCreature(SoldierUpdateResult* result);
    void UpdateReduced();
    void CheckFallOut(Vec4 newPosition, Vec4 oldPosition, bool skip);
    void PushMotionSample(Vec4 vector);
    /// The sample at which the frame times summed back from the newest reach `seconds`; the
    /// oldest when the history is shorter; zero when it is empty.
    Vec4 GetMotionSampleBack(float seconds) const;
    void RefreshActionState();
    void UpdateMotionMode();
    void LowerStopTimer(float dt);
    void UpdateFreezeStates();
    void RunLinkedCountdown();
    void UpdateAfterMove();
    /// Stored unless immune or CmbtNoImpulse (forced stores anyway): the frame counter, else the
    /// acceptance.
    uint32_t ApplyImpulseForced(const Vec4& direction, float strength, bool force);
    void SetImpulseOverTime(const Vec4& displacement, float time);
    void SetPendingReaction(const Vec4& vector, int32_t kind, void* pointer);
    void SetHeadingControlFlags(uint8_t mask) { update.headingControl |= mask; }
    void ClearHeadingControlFlags(uint8_t mask) { update.headingControl &= uint8_t(~mask); }
    void SetOverrideValues(uint64_t value, uint32_t mask);
    void SetHoldValue(float x);
    /// The alpha as a truncated half on the object and on the object of every attachment (each
    /// unless its alpha is locked).
    void SetFadeForThrowables(float alpha);
    /// The decision object (its controller data) of the move system's target creature; null
    /// without a move system, a target or a soldier target.
    void* GetTargetDecision() const;
    /// Pushes the creature's game object box (nil without an object); false, nothing pushed,
    /// while no Lua binding is installed (goSoldier_InstallLuaPusher).
    bool PushToLua(lua_State* L);
    /// Binds another data record: the record (its markers are left alone; the owning package is
    /// found from it when asked) and the data's linked-client values.
    void BindData(const dc::tCreature* data);
    /// The gravity the creature code falls by, in m/s^2.
    static constexpr float Gravity() { return 9.81f; }
    Vec4 GetCapsuleCentre() const;
    Vec4 GetMoveDirectionXZ() const;
    void ResetProbeValues(uint8_t* outA, uint8_t* outB);
    bool UpdateProbeDistance();
    bool ProbeForward(Vec4 start, Vec4 direction, float length, float* distance, Vec4* normal,
                      const void** surface);
    bool ProbeObstacleEdge(Vec4 start, Vec4 direction, float length, float* horizontal, Vec4* normal);
    bool ProbeGround(Vec4 direction, float forward, float above, float below, float* depth,
                     const void** surface);
    bool ClassifyGroundContact(Vec4 from, Vec4 to, bool* killSurface, bool* worldSurface);
    void EnableTraversalCollision(int32_t kind, void* target);
    void DisableTraversalCollision();
    /// The filter word of the creature's own world queries (the motion solve's): 14, with bit
    /// 30 while a "Carrying" marker is linked to its object.
    uint64_t GetQueryFilterWord() const;
    SoldierUpdateState update;

    static inline NamedPoolType* s_kind = nullptr;
    goSoldierStance stance;
    goSoldierCapsule capsule;
    uint8_t savedStateFlags = 0; // kSoldierSavedFlying
    int32_t variation = 0;       // 1-based
    goMoveInput moveInput;
    goLocomotionInput locomotionInput;
    /// Speed caps in priority order, -1 empty: the first slot that is not -1 caps when it is not
    /// negative. Engine code owns the first six, scripts the last.
    float maxSpeedOverrides[7] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
    /// Control bits other systems set on the creature (kSoldierControlPathing).
    uint32_t controlFlags = 0;
    /// The facing value of this frame; the locomotion's early update sets it back to -1.
    float frameFacing = -1.0f;
    /// The creature's index byte and the fallback read while it is 255; the AI conditions read
    /// them, nothing in the game writes them yet.
    uint8_t indexByte = 255;
    uint8_t fallbackIndexByte = 255;
    /// The aim direction kept for the creature (zero: none kept).
    Vec4 storedAimDirection = Vec4_Zero();
    uint32_t analogStickWord = 0;
    struct LinkedObject {
        const goGameObject* object;
        int32_t state;
    } linkedObjects[kSoldierLinkedObjects] = {};
    uint8_t layerOverride = kSoldierNoLayerOverride;
    uint8_t defaultLayer = 0;
    goSoldierPush push;
    BankStack bankStack; // its owner set at construction
    SoldierAgentState agentState;
    void* attachmentSystem = nullptr;
    tHandleSystem* handleSystem = nullptr;
    tFlyingSystem* flyingSystem = nullptr;
    tIOSystem* ioSystem = nullptr;
    /// The attribute store (the pickups' attribute-scaled values read it): the effective value
    /// of catalogue position i is attributeBase[i] + attributeBonus[i].
    float attributeBase[kCreatureAttributeCount] = {};
    float attributeBonus[kCreatureAttributeCount] = {};
    ms::MoveSystem* moveSystem = nullptr; // the movement code's; null until it makes one
    /// Every change of the meters' values goes through it (ms_meter_system.h).
    ms::MeterSystem meterSystem{this};
    /// Whoever wants to hear about this creature (script nodes mostly) subscribes here; a
    /// message is sent along it by type (script/msg_listener.h).
    msg::ListenerList messageListeners;

    CreatureMotionRecord* motionRecord = nullptr;
    /// The two motion parameter blocks (kSoldierMotionParams*): its own record and the one its
    /// locomotion controller refills each frame; both set nothing after a reset.
    dc::tMotionParams motionParams[2] = {MotionParams_MakeDefaults(), MotionParams_MakeDefaults()};
    tAnimSystem* animSystem = nullptr;
    ms::MoveSystem* currentMoveSystem = nullptr;
    void* controllerData = nullptr;
    void* jobRecord = nullptr;
    uint64_t scriptId = 0;
    uint32_t moveStateFlags = 0;
    Vec4 lastPosition = Vec4_Zero();
    CreatureTargetSlots targetSlots;
    const dc::tTargetingParameters* tuningOverrides[kSoldierTuningKinds] = {};
    uint32_t soldierFlags = 0; // kSoldierFlag*
    uint32_t lastUpdateFrame = 0;
    // The engine frame in which the motion write-back last placed the creature; the synchronised
    // alignment tells from it whether this frame's root motion is still to come.
    uint32_t motionFrame = kSoldierNeverMoved;
    float animValues[kSoldierAnimValues] = {};
    uint8_t poseBytes[3] = {};
    uint32_t poseWord = 0;
    Vec4 lookVector = Vec4_Zero();
    Vec4 lookVector2 = Vec4_Zero();
    uint8_t poseFlags = 0;
    float movingTime = 0.0f;
    float stillTime = 0.0f;
    float stopTimer = 0.0f;
    float driver31Value = -1.0f;
    // The blend tree's driver slots and the heading block the driver pass fills once a frame.
    AnimDriverSlots animDrivers;
    CreatureHeading heading;
    float fallTime = 0.0f;
    uint8_t effectSetRequest = 0;
    uint8_t effectSetActive = 0;
    int32_t effectSetId = -1;
    Vec4 upVector = Vec4_Zero();
    Vec4 capsuleCentre[2] = {Vec4_Zero(), Vec4_Zero()};
    void* throwables = nullptr;
    float markerTimer = 0.0f;
    uint8_t markerShown = 0;
    CreatureTargetingState targeting; // the player's sight timers and marks on it
    SoldierProbeState probeState;
    /// Where the player's forward probe starts, in its probe frame (side, up, forward; w scales
    /// the creature's position): from 1 up, which the probe lowers by half, so knee high.
    Vec4 probeOffset = Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f);
    CreatureHealthBarRequests healthBar;
    uint32_t availabilityFlags = 0;                              // bit i: flag i raised
    uint32_t availabilityOptions[kAvailabilityOptionCount] = {}; // bit i of k: flag i has option k
    uint8_t availabilityDelays[kAvailabilityFlagCount] = {};     // updates before a deferred clear
    HotEffectSlot hotEffects[kHotEffectSlots] = {};
    uint8_t hotRequest = 0; // set by the player's targeting for one frame
    uint8_t hotShown = 0;   // the effects of the hot handle are up
    int32_t hotHandle = -1;
    goSoldier* nextSoldier = nullptr; // the soldier list
    goSoldier* previousSoldier = nullptr;

    // Saved state, movement queries and the soldier's turning, mood and links
    // (soldier/creature_saved_state.h, soldier/creature_motion_queries.h,
    // soldier/creature_turning.h).
    /// Copies the record in and applies it: collision mode, state, the placement asked for (bits
    /// 19/20), the controller's value, the joint visibility set.
    void ReadSavedState(const SoldierSavedState& record);
    /// The creature's state into the record; while a placement is pending the record keeps the
    /// pending transform.
    void WriteSavedState(SoldierSavedState* record);
    /// Places the creature from the record (ResetToSpawn passes savedState).
    void PlaceFromSavedState(const SoldierSavedState& record);
    /// Binds the carrier entity; places a creature whose placement is pending; shows its markers.
    void PlaceAfterLevelLoad(int32_t entityId);
    void ClearPlacementRequest() { soldierFlags &= ~kSoldierFlagPlacementPending; }
    void Show();
    void Hide();
    /// A dormant soldier wakes: kSoldierFlagDormant cleared and its object tree's clients enabled
    /// as after a death (its markers are the level entities' to show). Nothing when not dormant.
    void Wake();
    /// The move state into the save item: bits 2, 3 and 4 of its placement flag word, the move
    /// word and the active move's flags, asset index and time. False without a move system.
    bool FillAISaveState(CreatureSaveState* state);
    int32_t GetMovementStateFlags();
    bool IsSettledForSave();
    void FollowCarrierJoint();
    float GetAttribute(int32_t index) const;
    /// Turns the motion record's target toward the direction (one target per frame).
    void TurnTowards(const Vec4& direction, float blend);
    /// Posts the event with this creature's and the other's script ids.
    void SetLinkedCreature(uint16_t eventId, goCreature* other);
    /// The camera's point on the creature: the active target's, the highest-priority target's
    /// position, else above the camera joint (the object's translation without one).
    void GetCameraTargetPoint(Vec4* out);
    uint32_t CountCameraTargets();
    uint32_t FindCameraTargetByName(const char* pattern);
    /// 2 when the hit comes within the params' half-angle of the creature's facing, else 1.
    int32_t ClassifyHitDirection(const Vec4& direction, const Vec4& point, const float* halfAngle);

    SoldierSavedState savedState{};
    uint32_t placementFrame = 0;
    int16_t carrierJoint = -1;
    uint8_t savedValue = 0; // byte 87 of the record
    uint8_t savedFlag = 0;
    uint16_t savedWord = 0; // offset 90
    void* carrierEntity = nullptr;

private:
    /// The steps of the destructor before goCreatureCollision's.
    void Teardown();
};

// goWildlife::stateFlags.
enum : uint8_t {
    kWF_Active = 0x01,
    kWF_Idle = 0x02,
    kWF_Alerted = 0x04,
    kWF_Despawn = 0x08,
    kWF_Killed = 0x10,
    kWF_Invulnerable = 0x20,
    kWF_ShowChanged = 0x40,
    kWF_DetachPending = 0x80,
};
// goWildlife::moveFlags.
enum : uint8_t {
    kWF2_MoveChanged = 0x01,
    kWF2_FirstShowPending = 0x02,
};

class goWildlife final : public goGameObjectController, public goPooledClass<goWildlife> {
public:
    using goPooledClass<goWildlife>::operator new;
    using goPooledClass<goWildlife>::operator delete;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    /// Bound with the wildlife kind and linked at the list's end.
    explicit goWildlife(goGameObject* object);
    /// Clears the object's controller pointer and leaves the list.
    ~goWildlife() override;

    /// Marks the animal killed and due to despawn, unless it is invulnerable or has not been
    /// shown yet.
    void Kill();

    static inline NamedPoolType* s_kind = nullptr;
    goWildlife* next = nullptr;
    goWildlife* previous = nullptr;
    // Active and idle until its first move; hidden until its first show.
    uint8_t stateFlags = kWF_Active | kWF_Idle;
    uint8_t moveFlags = kWF2_FirstShowPending;
};

/// The soldier bound to the object as its creature body (goSoldier is the one concrete class of
/// the creature kind); null for none.
goSoldier* goSoldier_OfObject(goGameObject* object);

/// The data of the messages creatures send each other (the synchronised move's joined and ended
/// ones): the receiver's and the other creature's ids and the other creature's handle.
struct goSyncMoveEventData {
    uint32_t ownId;
    uint32_t partnerId;
    TypedHandle partner;
};
/// Posts message `id` to the creature's message handlers (the behaviour clients of its object,
/// through the event queue) with the other creature's id and controller handle (0 for none);
/// false (logged) when it could not be posted.
bool goCreature_SendMessage(goCreature* creature, int32_t id, goCreature* other);

/// The wildlife list: its first member (null when empty), the member after one (null at the
/// end) and the count, which walks the whole list.
goWildlife* WildlifeList_First();
goWildlife* WildlifeList_Next(const goWildlife* wildlife);
int32_t WildlifeList_Count();
/// Unlinks a member and clears its links; one not linked is left alone.
void WildlifeList_Remove(goWildlife* wildlife);

/// The deleting form of a body: destroys it, then with bit 0 (and not bit 2) frees it where
/// its class keeps its memory.
void goBody_Destroy(goGameObjectController* body, uint32_t flags);
