// Creature freezing: one meter per creature and kind of freezing (stone, ice, life cycle). Frost
// fills it at the tuning's rate; a full meter freezes the creature for `FrozenTime`, wobbling it,
// until it breaks out (the player by shaking the stick) or is shattered by a hard impact or by
// damage once the ignore time is over; without new frost it thaws. The creature owns its three
// meters and updates the one that drives it each frame; everything the meter does to the
// creature goes through FreezeMeter_Host(), which the game start-up fills. The tuning records
// are package data: Init checks every pointer it follows against the record's package block.
// Game thread.
//
// The creature's freeze states call frozenAmount the amount, value the current value, maximum the
// capacity, ignoreDamageTime the hold timer, frozenHitPoints the freeze health, pendingFrost the
// pending amount, the freeze move id the reaction kind and the three events the two statistic ids
// and the event id; rateSource is their tuning entry (its time-scale pair FreezeMinTimeScale,
// FreezeMaxTimeScale).
//
// Other names of these operations: the creature's freeze states call Update "Advance", Shatter
// "Finish", BreakOut "Stop"; the freezing script nodes call AddFrost "AddFreezeAmount" and
// BreakOut "Thaw"; the status-meter beams call AddFrost "AddIntake".
//
//   FreezeMeter ice;
//   ice.Init(soldier, &fx->IceFreezing, &global->AIIceFreezeSpeeds, kEventIceFrozen,
//            kEventIceUnfrozen, kEventIceShatter, freezeMove, shatterList);
//   ice.AddFrost(0.4f, attacker);            // as hits land; the largest of the frame counts
//   ice.Update(ice.pendingFrost);            // once a frame, the driving meter only
//   ice.ClearPending();
#pragma once

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "resources/wad_data_view.h"

#include <cstddef>
#include <cstdint>

class goSoldier;
class ShatterList;
struct Mat44;

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(dc::tCreatureFX_tFreezable) == 128 &&
              offsetof(dc::tCreatureFX_tFreezable, Freezing) == 0 &&
              offsetof(dc::tCreatureFX_tFreezable, ShatterSystem) == 120);
static_assert(sizeof(dc::tCreatureFX_tFreezeSystem) == 120);
static_assert(offsetof(dc::tCreatureFX_tFreezeSystem, MaxFrozenAmount) == 0 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, FreezingRate) == 4 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, FrozenTime) == 8 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, IgnoreDamageSeconds) == 12 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, ShatterImpactSpeed) == 16 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, ShakingOutEffect) == 24 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, BreakOutEffect) == 32 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, ShakingOutSoundName) == 40 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, BreakOutSoundName) == 48 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, FreezingSoundName) == 56 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, UnfreezingSoundName) == 64 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, RotationWobble) == 72 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, TranslationWobble) == 80 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, ShaderSwapID) == 88 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, Tags) == 92 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, FrozenHitPoints) == 96 &&
              offsetof(dc::tCreatureFX_tFreezeSystem, PlayFXList) == 104);
static_assert(sizeof(dc::tWobble) == 16 && offsetof(dc::tWobble, ProgressionFactor) == 0 &&
              offsetof(dc::tWobble, StartTime) == 4 && offsetof(dc::tWobble, Intensity) == 8 &&
              offsetof(dc::tWobble, Oscillations) == 12);
static_assert(sizeof(dc::tCreatureFX_tShatterSystem) == 136);
static_assert(offsetof(dc::tCreatureFX_tShatterSystem, PieceList) == 0 &&
              offsetof(dc::tCreatureFX_tShatterSystem, OrbEmitter) == 88 &&
              offsetof(dc::tCreatureFX_tShatterSystem, Bonus) == 96 &&
              offsetof(dc::tCreatureFX_tShatterSystem, MaxShatterEffectTime) == 104 &&
              offsetof(dc::tCreatureFX_tShatterSystem, ShatterSoundName) == 112 &&
              offsetof(dc::tCreatureFX_tShatterSystem, PlayFXList) == 120);
static_assert(sizeof(dc::tBonus) == 6 && offsetof(dc::tBonus, IncStat) == 4);
static_assert(sizeof(dc::tGlobal_tFreezeSpeeds) == 16 &&
              offsetof(dc::tGlobal_tFreezeSpeeds, UnfreezeSpeed) == 0 &&
              offsetof(dc::tGlobal_tFreezeSpeeds, UnfreezeDelay) == 4 &&
              offsetof(dc::tGlobal_tFreezeSpeeds, FreezeMinTimeScale) == 8 &&
              offsetof(dc::tGlobal_tFreezeSpeeds, FreezeMaxTimeScale) == 12);
#pragma GCC diagnostic pop

/// The frozen level events that the statistics count apart.
constexpr int16_t kFreezeEventIceFrozen = 10040;
constexpr int16_t kFreezeEventStoneFrozen = 10035;

/// The game statistics counters (GameStats) of freezing: frozen creatures (never the player) and
/// creatures shattered by damage, each for ice (10040) and stone (10035), and creatures shattered
/// by an impact. The table of counter indices belongs to the player data, which is not in yet:
/// until it is, these five sit together in the block that a partial restore keeps (counters
/// 2-25), where no other counter is taken, and the player data's table is to confirm them.
constexpr int32_t kFreezeStatFrozenIce = 20;
constexpr int32_t kFreezeStatFrozenStone = 21;
constexpr int32_t kFreezeStatDamageShatteredIce = 22;
constexpr int32_t kFreezeStatDamageShatteredStone = 23;
constexpr int32_t kFreezeStatImpactShattered = 24;

/// The prompt kind that blocks the stick-shake prompt (and the break-out by shaking).
constexpr int32_t kFreezeBlockingPromptKind = 43;
/// The move kind whose break flag a non-player's end of freeze raises.
constexpr int32_t kFreezeBreakableMoveKind = 43;
/// The player controller's prompt while frozen: the case-insensitive hash of this name.
inline constexpr const char kFreezeStickShakePrompt[] = "PB_StickShake";
/// Its name's hash, made when the program is built (the frozen step asks for it each frame).
inline constexpr uint64_t kFreezeStickShakePromptHash = StringHash64NoCase(kFreezeStickShakePrompt);
/// The stick-shake strength in the debug mode that forces a break-out.
constexpr float kFreezeForcedStickShake = 100.0f;

/// What the meter asks of the creature and the game around it. The game start-up fills it (real
/// calls where their owners exist, counted seams elsewhere); an unset entry answers as a creature
/// with nothing to say would: alive, freezable, nothing shown, nothing played, nothing posted.
struct FreezeMeterHost {
    /// The package block a record lies in (empty: the record is refused).
    WadDataView (*viewOf)(const void* record) = nullptr;

    // The creature.
    bool (*isDead)(goSoldier*) = nullptr;
    bool (*isDeadOrDying)(goSoldier*) = nullptr;
    /// Its controller answers as the player's.
    bool (*isPlayer)(goSoldier*) = nullptr;
    /// Its move system (or a running move) carries the no-freeze flag.
    bool (*notFreezable)(goSoldier*) = nullptr;
    /// Its controller lets it be frozen now (unset: yes).
    bool (*mayFreezeNow)(goSoldier*) = nullptr;
    /// It is its object's primary creature (unset: yes).
    bool (*isPrimaryObject)(goSoldier*) = nullptr;
    /// Its time step in seconds this frame.
    float (*timeStep)(goSoldier*) = nullptr;
    /// Its default hit points, taken when the tuning's FrozenHitPoints is negative.
    float (*defaultHitPoints)(goSoldier*) = nullptr;
    void (*setHealth)(goSoldier*, float health) = nullptr;
    void (*clearFrostHit)(goSoldier*) = nullptr;
    void (*stopMotion)(goSoldier*) = nullptr;
    /// The controller handle of the creature that applied frost (0: none).
    uint64_t (*controllerHandle)(goSoldier*) = nullptr;
    /// The re-entry guard of Shatter: a flag bit on the creature, shared by its three meters.
    bool (*shatterGuard)(goSoldier*) = nullptr;
    void (*setShatterGuard)(goSoldier*, bool on) = nullptr;
    /// The creature may die now (goSoldier::CanDieNow).
    bool (*canDieNow)(goSoldier*) = nullptr;
    void (*finishDeath)(goSoldier*) = nullptr;
    void (*removeDead)(goSoldier*) = nullptr;
    void (*disableClientsForDeath)(goSoldier*) = nullptr;
    /// The player is the creature's killer (its last attacker answers as the player).
    bool (*killedByPlayer)(goSoldier*) = nullptr;
    /// The creature's object matrix (rows x, y, z, position), null when it has no object; after a
    /// write the meter calls matrixChanged.
    Mat44* (*objectMatrix)(goSoldier*) = nullptr;
    void (*matrixChanged)(goSoldier*) = nullptr;

    // The player's controller.
    bool (*promptOfKindShown)(goSoldier*, int32_t kind) = nullptr;
    void (*showPrompt)(goSoldier*, uint64_t promptHash) = nullptr;
    float (*stickShakeStrength)(goSoldier*) = nullptr;
    void (*resetStickShake)(goSoldier*) = nullptr;
    void (*freezeEnded)(goSoldier*) = nullptr;
    /// The global stick-shake strength a frozen player must reach (the player data's).
    float (*breakOutThreshold)() = nullptr;

    // Moves: the move-system bits named by the tuning's Tags switched away from the move set's
    // defaults (on) or back (off); the freeze move started with the attacker as the other actor;
    // the break flag of a running move of a kind (false: none runs).
    void (*setMoveTags)(goSoldier*, uint32_t tags, bool on) = nullptr;
    void (*startMove)(goSoldier*, int32_t moveId, uint64_t otherActor) = nullptr;
    bool (*breakRunningMove)(goSoldier*, int32_t kind) = nullptr;

    // Level events: the level event of the creature's entity when level events run and the entity
    // does not suppress them; and the event posted for the creature's object.
    void (*postLevelEvent)(goSoldier*, int32_t event) = nullptr;
    void (*postObjectEvent)(goSoldier*, int32_t event) = nullptr;

    // Effects and sound: an effect list played on the creature (a player handle, 0 when none
    // plays) and stopped; the orbs of an emitter at the creature's model position; a sound event
    // by name on the creature's emitter.
    uint64_t (*playEffects)(goSoldier*, const dc::tPlayFXList* list) = nullptr;
    void (*stopEffects)(uint64_t player) = nullptr;
    void (*emitOrbs)(goSoldier*, const dc::tOrbEmitter* emitter) = nullptr;
    void (*postSound)(goSoldier*, const char* eventName) = nullptr;

    // The shatter list: its piece rendering refreshed, whether it has entries, and the hand-over
    // of the shatter system (it plays the pieces and owns the creature's shatter guard then).
    void (*refreshPieces)(ShatterList*) = nullptr;
    bool (*shatterListHasEntries)(ShatterList*) = nullptr;
    void (*playShatter)(ShatterList*, const dc::tCreatureFX_tShatterSystem* system,
                        float maxEffectTime) = nullptr;

    // Statistics: a game statistics counter, and a bonus category's counter.
    void (*addStatistic)(int32_t counter) = nullptr;
    void (*addBonusStatistic)(int32_t category) = nullptr;
};
FreezeMeterHost& FreezeMeter_Host();
/// The debug mode that reads every frozen player's stick-shake strength as 100.
bool& FreezeMeter_ForceStickShake();

/// The wobble of a tWobble at progress x (0..1): x' = (x - StartTime) / (1 - StartTime) past the
/// start, else 0; d = x' to the power ProgressionFactor (x' for 0 and 1); sin(Oscillations x 2 pi x
/// x') x d x Intensity. A StartTime of 1 or more gives 0; so does a result that is not finite.
float FreezeWobble_Value(const dc::tWobble& wobble, float x);
/// The normalised progress x' of the wobble at x (0 when StartTime is 1 or more).
float FreezeWobble_Progress(const dc::tWobble& wobble, float x);

class FreezeMeter {
public:
    FreezeMeter() = default;
    FreezeMeter(const FreezeMeter&) = delete;
    FreezeMeter& operator=(const FreezeMeter&) = delete;

    /// Stores the arguments, the maximum from MaxFrozenAmount, then Reset. A tuning or rate source
    /// that does not lie in its package is logged and left out (the meter then stays empty).
    void Init(goSoldier* owner, const dc::tCreatureFX_tFreezable* freezable,
              const dc::tGlobal_tFreezeSpeeds* rates, int16_t frozen, int16_t brokeOut, int16_t shattered,
              int32_t moveId, ShatterList* pieces);
    /// Pending frost, frozen amount and value 0; frozen hit points from the tuning; the Tags move
    /// bits back to their defaults; the freezing effects stopped.
    void Reset();
    /// The larger of the pending frost and the amount, with the attacker's controller handle (0
    /// without one); nothing without a tuning.
    void AddFrost(float amount, goSoldier* from);
    /// Pending frost 0 and the creature's frost-hit flag cleared.
    void ClearPending();
    /// The frame's step of the meter that drives the creature, with the frame's frost.
    void Update(float frost);
    /// Shatters the creature when the speed is above ShatterImpactSpeed.
    void OnImpact(float speed);
    /// Damage taken while frozen, once the ignore time is over: shatters at 0 frozen hit points.
    void OnFrozenDamage(float damage);
    /// Ends a freeze: Reset, timer 0, the player told, the break-out event, Shatter, the sound.
    void BreakOut();
    /// Ends the freeze effects; a dead creature breaks into its pieces (or finishes its death).
    void Shatter();
    /// The rate source's two time scales blended by value / maximum; 0 when frozen with a shatter
    /// system; 1 before Init.
    float GetDisplayValue() const;
    /// Pending frost = fraction x MaxFrozenAmount - frozen amount.
    void SetPendingToFraction(float fraction);

    /// Full: the value at the maximum (the creature is frozen).
    bool IsFrozen() const { return tuning != nullptr && value >= maximum; }
    /// Saturated: the frozen amount at the maximum.
    bool IsSaturated() const { return tuning != nullptr && frozenAmount >= maximum; }
    /// The tuning has a shatter system: a full meter holds the creature fast, its frozen hit points
    /// standing in for its health until the ignore time is over.
    bool HoldsHealth() const { return shatterSystem_ != nullptr; }
    /// Full and holding the creature fast.
    bool Holds() const { return IsFrozen() && HoldsHealth(); }
    const dc::tWobble* RotationWobble() const { return rotationWobble_; }
    const dc::tWobble* TranslationWobble() const { return translationWobble_; }

    goSoldier* creature = nullptr;
    const dc::tCreatureFX_tFreezable* tuning = nullptr;
    const dc::tGlobal_tFreezeSpeeds* rateSource = nullptr;
    ShatterList* shatterList = nullptr;
    uint64_t freezingEffects = 0; // effect-list players (0: none playing)
    uint64_t shatterEffects = 0;
    float frozenAmount = 0.0f; // the target the value moves to
    float value = 0.0f;        // the shown value
    float maximum = 1.0f;
    float timer = 0.0f; // the hold time while filling, the frozen time left once frozen
    float ignoreDamageTime = 0.0f;
    float frozenHitPoints = -1.0f;
    int32_t wobbleLevel = 0; // 0..4
    float pendingFrost = 0.0f;
    uint64_t attacker = 0; // controller handle
    int32_t freezeMoveId = 0;
    int16_t frozenEvent = 0;
    int16_t breakOutEvent = 0;
    int16_t shatterEvent = 0;

private:
    void Fill(float dt);
    void Freeze();
    void FrozenStep(float dt);
    void WobbleObject(float progress);
    float TuningHitPoints() const;
    bool Player() const;

    // The parts of the tuning that lie in their package (null when they do not).
    const dc::tCreatureFX_tShatterSystem* shatterSystem_ = nullptr;
    const dc::tWobble* rotationWobble_ = nullptr;
    const dc::tWobble* translationWobble_ = nullptr;
    const char* breakOutSound_ = nullptr;
    const char* shatterSound_ = nullptr;
    const dc::tBonus* bonus_ = nullptr;
    const dc::tOrbEmitter* orbEmitter_ = nullptr;
    bool shatterPieces_ = false;
};
