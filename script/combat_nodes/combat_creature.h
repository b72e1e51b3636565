// What the combat-state nodes read and write of creatures: the fade factors and their push to the
// object tree, the scaled frame time, the meters, the attribute-scaled amounts and the creatures a
// damage source names. Engine answers read the soldier itself; what the creature code does not hold
// yet answers the neutral value (rows of `wyrmfall --seams`). Tests and stand-in creatures put their
// own table in. Main thread.
//
//   if (float* fade = CombatCreature().fadeFactors(creature)) fade[kNodeFadeFactor] = 0.5f;
//   CombatCreature().pushFade(creature);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/creatures/go_creature_time.h" // kFreezeStone, kFreezeIce, kFreezeLifeCycle

#include <cstdint>

class goSoldier;
struct ScriptMove;
struct UIScriptEvent;
namespace dc {
struct tModFloat;
}
namespace ms {
struct CreatureMeter;
}
namespace msg {
struct ListenerList;
}

/// The fade factor the script nodes own (the third of four).
constexpr int32_t kNodeFadeFactor = 2;

/// A health decrease sent through the damage pipeline.
struct CombatDamage {
    goSoldier* creature;
    goSoldier* source;
    float amount; // positive: the loss
    const ScriptMove* origin;
    uint64_t hitFlags;
    uint32_t hitKindBits; // the script-adjustment switches' hit-kind bits (0x2000 | 0x4000)
    uint8_t switches;     // the four script-adjustment switches, all set by the meter node
};
constexpr uint32_t kScriptDamageHitKindBits = 0x2000 | 0x4000;

/// The creature's combat overrides: floats -1.0 and ints -1 are unset (the combat stance's default
/// applies); null entries are overrides the creature does not hold.
struct CombatOverrides {
    float* facePercent;
    float* faceRandomRange;
    int32_t* victimResist;
    int32_t* canBouncePendulum;
    int32_t* canHitPendulum;
};

/// The player controller's fields the player-state nodes write; all null when the creature's
/// controller is not the player's (goCreatureController::AsPlayer).
struct CombatPlayer {
    float* maxPadVelocityOverride; // 0: none
    uint32_t* flags;               // kPlayerFleeceActive
    uint64_t* markedWeaponMode;    // 0: none
    float* stickShakeAmount;       // the frozen player's shaking out
};
constexpr uint32_t kPlayerFleeceActive = 0x80;

/// One marker element of a creature's object, as its level-entity client lists it.
struct CombatMarker {
    void* element;
    uint32_t flags;
    uint64_t key;
    int32_t joint;
    bool companion; // its object is the companion's
};
constexpr uint32_t kMarkerScript = 0x80;
constexpr uint32_t kMarkerPointTest = 0x800;
constexpr uint32_t kMarkerExcluded = 0x100;
constexpr uint32_t kMarkerPrimary = 0x20;

/// What a time bubble's pass asks of the creature list: the sphere, and whether the player is left
/// out (asked only then).
struct BubbleQuery {
    Vec4 centre;
    float radiusSquared; // negative or NaN: nobody is inside
    bool askPlayer;
};
/// One creature of the pass; `factor` is the pass's answer, handed back to setTimeScales.
struct BubbleCreature {
    goSoldier* creature;
    uint32_t flags; // kBubble*
    float factor;
};
constexpr uint32_t kBubbleInside = 0x1;       // placed, and d^2 <= r^2 from the centre
constexpr uint32_t kBubblePlayer = 0x2;       // inside, asked, and isPlayer
constexpr uint32_t kBubbleNotFreezable = 0x4; // inside, not a player exempt, and notFreezable

struct CombatCreatureFields {
    /// The creature's four fade factors; null when it has none.
    float* (*fadeFactors)(goSoldier* creature);
    /// The product of the fade factors onto the creature's object and its unlocked children.
    void (*pushFade)(goSoldier* creature);
    /// The creature's scaled frame time (GetObjectFrameTime).
    float (*frameTime)(goSoldier* creature);
    /// The first meter of the creature whose definition carries the name hash; null when none.
    ms::CreatureMeter* (*findMeter)(goSoldier* creature, uint64_t name);
    /// AttributeScale_Apply for the creature with no second creature.
    float (*evaluate)(goSoldier* creature, const dc::tModFloat* value);
    /// The move system's target creature; null without one.
    goSoldier* (*target)(goSoldier* creature);
    /// The one partner of the creature's synchronised-move list; null unless exactly one.
    goSoldier* (*syncPartner)(goSoldier* creature);
    /// The hero's creature; null without one.
    goSoldier* (*hero)();
    /// The creature behind the last-attacker id; null when it does not resolve.
    goSoldier* (*lastAttacker)(goSoldier* creature);
    /// For a player's creature, the meter named by the first owned pickup of that id; 0 when none.
    uint64_t (*pickupMeterName)(goSoldier* creature, int16_t pickup);
    /// The damage pipeline (hit modifiers, reactions, death).
    void (*applyDamage)(const CombatDamage& damage);
    /// The meter change scaled by the stat modifiers of the creature and the damage source.
    float (*scaleMeterChange)(float amount, goSoldier* creature, goSoldier* source, uint64_t hitFlags,
                              uint64_t meterName);
    /// The creature's combat overrides.
    CombatOverrides (*overrides)(goSoldier* creature);
    /// The move system's damage time offset; null when it holds none.
    float* (*damageTimeOffset)(goSoldier* creature);
    /// StickyBomb::AttachToCreature (bomb record, the creature, its target, the target's joint).
    void (*attachStickyBomb)(const void* bomb, goSoldier* creature, goSoldier* target, int32_t joint);
    /// The rig variants of the creature's prototype: their count (0 without a prototype or rig).
    int32_t (*variantCount)(goSoldier* creature);
    /// anmSkeletonData::FindVariantByHash of the prototype's rig; -1 when none.
    int32_t (*findVariant)(goSoldier* creature, uint64_t hash);
    /// The pose variant of the creature's object skeleton, and its change.
    int32_t (*currentVariant)(goSoldier* creature);
    void (*setPoseVariant)(goSoldier* creature, int32_t variant);
    /// goSoldier::SetTimeScale: one of the seven factors with its paired value, the product pushed
    /// to the creature's animation clients.
    void (*setTimeScale)(goSoldier* creature, int32_t index, float factor, float paired);
    /// The stop-inheriting-time-scale flag (0x40000000) of the child objects whose animation client
    /// is one of the creature's own, set or cleared.
    void (*setChildrenStopInherit)(goSoldier* creature, bool on);
    /// The player fields of the creature's controller.
    CombatPlayer (*player)(goSoldier* creature);
    /// The hash the creature records as its weapon mode (0: none).
    uint64_t (*weaponMode)(goSoldier* creature);
    /// goSoldier::PlayMoveByHash.
    void (*playMoveByHash)(goSoldier* creature, uint64_t move, int32_t a, int32_t b);
    /// Event_PostForGameObject on the creature's game object.
    void (*postEvent)(goSoldier* creature, int32_t event, uint32_t a, uint32_t b, uint32_t c);
    /// BhvrBroadcastEvent.
    void (*broadcastEvent)(const UIScriptEvent& event);
    /// CreatureFreezing::AddFreezeAmount on the state of a kind (kFreezeStone, kFreezeIce,
    /// kFreezeLifeCycle) with its source (null: none): pending = max(pending, amount); nothing when that
    /// state is not set up.
    void (*addFreezeAmount)(goSoldier* creature, int32_t kind, float amount, goSoldier* source);
    /// CreatureFreezing::Thaw of the creature's active freezing state, when it has one.
    void (*thawActive)(goSoldier* creature);
    /// The creature's message-listener list; null when it has none.
    msg::ListenerList* (*listeners)(goSoldier* creature);
    /// goSoldier_IsInvulnerable.
    bool (*invulnerable)(goSoldier* creature);
    /// The chest point: the object's world translation raised by 0.9 x the capsule height; false
    /// without a world matrix.
    bool (*chestPoint)(goSoldier* creature, Vec4* out);
    /// Collision_LineBlocked from a point to another, ignoring the creature's object.
    bool (*lineBlocked)(goSoldier* ignoring, Vec4 from, Vec4 to);
    /// The program-wide creature list.
    goSoldier* (*firstCreature)();
    goSoldier* (*nextCreature)(goSoldier* creature);
    /// The creature's world position (translation row of its world matrix); false without one.
    bool (*position)(goSoldier* creature, Vec4* out);
    /// Never slowed by a bubble: kFNotFreezeable (0x200) of its soldier data, or CmbtNotFreezable
    /// (0x80000) on its move system or a running move.
    bool (*notFreezable)(goSoldier* creature);
    /// Whether the creature's controller is a player's.
    bool (*isPlayer)(goSoldier* creature);
    /// The program-wide arrow list: up to `max` handles of arrows with a game object and their world
    /// positions (asked in the one walk: a bubble reads them all each frame); their count.
    int32_t (*arrows)(uint64_t* handles, Vec4* positions, int32_t max);
    /// An arrow object's world position; false once the handle no longer resolves.
    bool (*arrowPosition)(uint64_t arrow, Vec4* out);
    /// The arrow object's local time scale.
    void (*setArrowTimeScale)(uint64_t arrow, float scale);
    /// goGameObject::SetSoundPlaybackRate (object, 0, 1): its sounds at half rate.
    void (*slowArrowSound)(uint64_t arrow);
    /// The direction of a stick (0 left, 1 right) in the player's input record; false without one.
    bool (*stickDirection)(goSoldier* creature, int32_t stick, Vec4* out);
    /// goSoldier::GetFacing.
    Vec4 (*facing)(goSoldier* creature);
    /// The creature's world matrix; false without one.
    bool (*worldMatrix)(goSoldier* creature, Mat44* out);
    /// goSoldier::TurnTowards (direction, blend fraction).
    void (*turnTowards)(goSoldier* creature, Vec4 direction, float dampening);
    /// The world matrix of a joint (by name hash) of the creature's skeleton, refreshed first; false
    /// when the skeleton does not list it.
    bool (*jointWorld)(goSoldier* creature, uint64_t joint, Mat44* out);
    /// goSoldier::SetWorldTransform.
    void (*setWorldTransform)(goSoldier* creature, const Mat44& world);
    /// ScriptAttach_ToTargetJoint: parents the creature's object to the target's joint (by name hash)
    /// through a temporary transform node, part mask 16; false without a target or that joint.
    bool (*attachToJoint)(goSoldier* creature, goSoldier* target, uint64_t joint);
    /// goCreatureCollision::SyncCapsuleToObject: folds the parent into the creature's own placement
    /// and detaches it, so it stays where it was carried.
    void (*syncCapsuleToObject)(goSoldier* creature);
    /// The creature's soldier flags (kSoldierFlag, kSoldierPuppet); 0 for a creature that holds none.
    uint32_t (*soldierFlags)(goSoldier* creature);
    /// The index of a joint (by name hash) in the creature's own skeleton list; -1 when absent.
    int32_t (*jointIndex)(goSoldier* creature, uint64_t joint);
    /// goCreatureCollision::SetPuppet: the puppet flags, the carrier and the puppet joint.
    void (*setPuppet)(goSoldier* creature, int32_t joint, goSoldier* carrier);
    /// goCreatureCollision::DisableTraversalCollision: ends the puppet state.
    void (*endPuppet)(goSoldier* creature);
    /// Whether the creature's transform node is parented (kinds 2 and 3 with a parent object, kind 4
    /// with an attachment whose bit 0 is set).
    bool (*parented)(goSoldier* creature);
    /// ms::MoveSystem::StopMove of the current move without a follow-up; nothing without one.
    void (*stopCurrentMove)(goSoldier* creature);
    /// goSoldier::FindNearestObjectWithId within the radius: the found object's controller handle;
    /// 0 when none.
    uint64_t (*findNearestWithId)(goSoldier* creature, uint64_t id, float radius);
    /// The live creature behind a controller handle; null once it no longer resolves.
    goSoldier* (*resolveHandle)(uint64_t handle);
    /// The animation client of the creature's child object found by name (the first client of the
    /// child's first two client lists); null without that child or a client.
    void* (*childAnimClient)(goSoldier* creature, uint64_t childName);
    /// The flat index of an animation (by name hash) in the client's animation set; -1 when absent.
    int32_t (*findClientAnim)(void* client, uint64_t anim);
    /// The sizes of the client's animation groups in order, at most `max`; their count.
    int32_t (*clientAnimGroups)(void* client, int32_t* sizes, int32_t max);
    /// anmClient::PlayAnim (identifier, blend, option), then SetAnimRate and SetAnimTime of the flat
    /// index.
    void (*playClientAnim)(void* client, int32_t identifier, float blend, uint32_t option, int32_t flat,
                           float rate, float time);
    /// The client's rate, and its root animation node's time broadcast (time, rate, frame step).
    void (*matchClientProgress)(void* client, float time, float rate, float step);
    /// tAnimSystem::AddExtraState / RemoveExtraState on the creature's animation system.
    void (*addExtraState)(goSoldier* creature, void* client);
    void (*removeExtraState)(goSoldier* creature, void* client);
    /// Marker_Create on the creature's object (joint index, id) with the flags set; false when none
    /// was made.
    bool (*createMarker)(goSoldier* creature, int32_t joint, uint64_t id, uint32_t flags);
    /// The marker elements belonging to the creature's object, in its level-entity client's order (the
    /// client of the object's context, else of its owner's game-object client); at most `max`.
    int32_t (*markers)(goSoldier* creature, CombatMarker* out, int32_t max);
    /// Flags the element removed (4), drops its UI entries at once, despawns the companion when asked
    /// and clears the element's object.
    void (*removeMarker)(void* element, bool despawnCompanion);
    /// A time bubble's walk of the program-wide creature list in one call: from the creature after
    /// `after` (null: the first), up to `max` creatures in list order with their kBubble* answers; the
    /// exemption answers (the table's isPlayer, then notFreezable) are asked only of those inside, and
    /// only until one exempts. Their count (below `max`: the list ended). Null, or the engine's while
    /// the table has its own firstCreature, nextCreature or position: a walk through those answers
    /// (CombatCreature_Install).
    int32_t (*bubbleCreatures)(goSoldier* after, const BubbleQuery& query, BubbleCreature* out, int32_t max);
    /// setTimeScale of each creature of a batch to its `factor`, one index and paired value for all.
    /// Null, or the engine's while the table has its own setTimeScale: one setTimeScale each.
    void (*setTimeScales)(const BubbleCreature* creatures, int32_t count, int32_t index, float paired);
};
constexpr uint32_t kSoldierFlag = 0x80000;
constexpr uint32_t kSoldierPuppet = 0x800000;
constexpr uint32_t kSoldierPuppetCarried = 0x1000000;
/// The time-scale factor the bubble owns.
constexpr int32_t kBubbleTimeScaleFactor = 6;

/// The time-scale factor the slowdown node owns.
constexpr int32_t kSlowdownTimeScaleFactor = 2;
/// The move system's hit-taken bit, set by the creature's hit handling.
constexpr uint32_t kMoveSystemHitTaken = 0x80;

/// Installs a table (null: the engine's).
void CombatCreature_Install(const CombatCreatureFields* fields);
const CombatCreatureFields& CombatCreature();

/// One draw of the program-wide RANMAR state (main thread only).
class RandomGenRandimizer {
public:
    virtual ~RandomGenRandimizer() = default;
    /// [0, 1).
    virtual float Uniform();
    /// trunc(n x Uniform()), NaN as 0 and clamped to [0, n - 1]; 0 for n below 1.
    virtual int32_t UniformInt(int32_t n);
};

/// The meter named `name` of a creature's meter ring (at most 16 entries walked); null when none.
ms::CreatureMeter* CreatureMeterRing_Find(ms::CreatureMeter* first, uint64_t name);
