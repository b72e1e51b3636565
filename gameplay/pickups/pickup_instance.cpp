/*
 * Runs a pickup instance from its creation for an inventory slot to its removal. PickupSlot_Apply
 * brings a slot in line with the wanted pickup, stage and activation, and drives the instance
 * through HandleEvent in a fixed order: acquire, activate, deactivate, relinquish. Acquiring
 * builds the features in the arena, Update then switches them frame by frame and counts the
 * cooldown, and relinquishing destroys them. After each event the stage's triggers may assign and
 * activate further stages. The rest of the game is reached through the hooks in g_host, each
 * tested for null before its call, so a missing hook selects a fallback.
 */
#include "gameplay/pickups/pickup_instance.h"

#include "core/math/ranmar.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/features/combat_features.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_slots.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/timer_features.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

namespace pickup {

namespace {

// The fallbacks matter when a hook is left out: without frameStep time stands still, without
// weaponMode a feature that requires a mode stays off, and without meterValue a weapon counts as
// usable while a meter condition fails.
InstanceHost g_host{};

// Stands in for the effect filter: without that hook, only definitions with this Visibility bit
// get a feature.
constexpr uint8_t kVLocal = 1;
// The least a refresh leaves on a running cooldown. Update sends the cooldown-end event only when
// it counts a nonzero value down to 0, so a cooldown set straight to 0 would end without that
// event.
constexpr float kRefreshFloor = 0.05f;
// The one condition type PickupDb_CheckActivateConditions can evaluate; any other makes the
// activation fail.
constexpr uint8_t kACMeter = 2;

// Negative values wrap, so -1 travels as 64 set bits and the receiver has to convert back to a
// signed type.
uint64_t Word(int64_t v) {
    return uint64_t(v);
}
// Carries the bit pattern and not the number: 1.0f arrives as 0x3F800000 in the low half, with the
// upper half zero. A receiver that converts the word as an integer would read nonsense.
uint64_t FloatWord(float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

/// Pickups whose stage lies outside their list, logged once each.
bool g_loggedStage[kPickupIdCount] = {};

// Indexed by the `which` argument of PooledAlloc: 0 for tExplosive, 1 for tFire.
bool g_loggedNoPool[2] = {};

// A block of the class's pool in the current heap; null (logged once per class) without one.
void* PooledAlloc(const NamedPoolType* kind, int which, const char* name) {
    // The pool is searched in whatever heap is current at the call. CreateForOwner makes the
    // owner's heap current first; without that, the block would come from another package or not
    // at all.
    void* block = ClassPool_AllocInHeap(kind, Mem_GetCurrentHeap());
    if (block == nullptr && !g_loggedNoPool[which]) {
        g_loggedNoPool[which] = true;
        tb::DebugPrintf("Pickups: the current heap has no free %s block; the pickup gets no instance\n",
                        name);
    }
    // A null result is passed on by the noexcept operator new, so the new expression skips the
    // constructor and yields null.
    return block;
}

void PooledFreeInHeap(const NamedPoolType* kind, void* block, HeapZone* heap) {
    // Looks for the pool in the given heap and frees only a block that pool owns. A null block, a
    // heap without such a pool or a foreign block is left alone.
    MemPool* pool = block != nullptr ? ClassPool_FindPool(kind, heap) : nullptr;
    if (pool != nullptr && Mem_PoolOwns(pool, block)) Mem_PoolFree(pool, block);
}

// Operators 0 to 5 are ==, !=, <, <=, > and >=, with the measured value on the left. An unknown
// operator is false, which blocks the activation instead of allowing it.
bool Compare(uint8_t op, int64_t a, int64_t b) {
    switch (op) {
    case 0:
        return a == b;
    case 1:
        return a != b;
    case 2:
        return a < b;
    case 3:
        return a <= b;
    case 4:
        return a > b;
    case 5:
        return a >= b;
    default:
        return false;
    }
}

// The instance sets the state before it tells the feature; a true answer completes the step.
void TurnOn(PickupFeature* f) {
    // A false answer leaves the state at kFeatureTurningOn; Base::Update moves it on once the
    // feature's own Update answers 2.
    f->state = kFeatureTurningOn;
    if (f->Activate()) f->state = kFeatureOn;
}
void TurnOff(PickupFeature* f) {
    f->state = kFeatureTurningOff;
    if (f->Deactivate()) f->state = kFeatureOff;
}

// The loop stops at the end of the shorter string and the last comparison settles the length:
// "Axe" and "AXES" match for three characters, then '\0' meets 'S' and the result is false. The
// casts are needed because tolower is undefined for negative char values.
bool StrEqualNoCase(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b)))
            return false;
    return *a == *b;
}

// `holder` is the record that contains the array; its address selects the package view in which
// the elements are looked up. The count comes back through the pointer.
template <class T> const T* Elements(const dc::Array<T>& array, const void* holder, uint32_t* count) {
    return Pickups_ViewOf(holder).Elements(array, count);
}

} // namespace

// Replaces the whole set by copy. A hook left null in the new set is gone even if the earlier set
// had it.
void Instance_SetHost(const InstanceHost& host) {
    g_host = host;
}
const InstanceHost& Instance_Host() {
    return g_host;
}

Base::Base() = default;

// noexcept makes a null return legal: the new expression then yields null without running the
// constructor, and Allocate hands that null to its caller.
void* Base::operator new(size_t size) noexcept {
    return Mem_GlobalAlloc(size, alignof(Base));
}
void Base::operator delete(void* block) noexcept {
    Mem_GlobalFree(block);
}

// The size is ignored because the block comes from the class's own pool. A class derived from
// tExplosive with more members could not use this operator as it is.
void* tExplosive::operator new(size_t) noexcept {
    return PooledAlloc(s_kind, 0, "tExplosive");
}
void tExplosive::operator delete(void* block) noexcept {
    ClassPool_Free(s_kind, block);
}
// For a caller that knows which heap the block lies in; the ordinary delete names no heap.
void tExplosive::FreeInHeap(void* block, HeapZone* heap) noexcept {
    PooledFreeInHeap(s_kind, block, heap);
}

void* tFire::operator new(size_t) noexcept {
    return PooledAlloc(s_kind, 1, "tFire");
}
void tFire::operator delete(void* block) noexcept {
    ClassPool_Free(s_kind, block);
}
void tFire::FreeInHeap(void* block, HeapZone* heap) noexcept {
    PooledFreeInHeap(s_kind, block, heap);
}

// Ends the armed effect at most once, with or without a blast. The completion callback runs in
// both cases, so whoever waits for it also hears of an effect that was dropped.
void tExplosive::EndEffect(bool detonate, const dc::tConcussionBase* blast, int32_t heap) {
    ExplosiveEffect* armed = effect;
    if (armed == nullptr) return;
    // Cleared first: a callback that detonates again finds nothing to set off.
    effect = nullptr;
    if (detonate) armed->Receive(blast, heap);
    // The callback is detached before it runs, so it cannot be called twice for the same effect.
    if (auto* done = armed->onComplete) {
        armed->onComplete = nullptr;
        done(armed, armed->completeUser);
    }
    // Last, because both Receive and the callback still use the object.
    armed->Release();
}

void tExplosive::Detonate(const dc::tConcussionBase* blast, int32_t heap) {
    EndEffect(true, blast, heap);
}

// The effect is completed without a blast: losing the pickup does not set it off. This body runs
// before the base destructor, so the features still exist at this point.
tExplosive::~tExplosive() {
    EndEffect(false, nullptr, 0);
    // Arrows its script object left behind go with the pickup.
    for (RainArrow& slot : rainArrows) {
        if (slot.arrow != nullptr) goGameObject_Release(slot.arrow);
        slot.arrow = nullptr;
    }
}

// The flag changes before the base class handles the event, so features, hosts and triggers that
// run during the event already see the new value.
void tExplosive::HandleEvent(uint8_t event, int32_t value, int32_t value2) {
    if (event == kPEAcquire) released = 0;
    if (event == kPERelinquish) released = 1;
    Weapon::HandleEvent(event, value, value2);
}

void ConcussionBlast::Receive(const dc::tConcussionBase* blast, int32_t heap) {
    Concussion_SpawnFromCreature(creature, heap, blast);
}

// The features were built by placement new in the arena, so they get a bare destructor call and no
// delete. After a relinquish the count is 0 and nothing is destroyed a second time.
Base::~Base() {
    for (int32_t i = 0; i < featureCount; ++i)
        if (features[i].feature != nullptr) features[i].feature->~PickupFeature();
    ClearFeatureList();
}

goSoldier* Base::Creature() const {
    return controller != nullptr ? controller->creature : nullptr;
}
Inventory* Base::Table() const {
    return controller != nullptr ? controller->inventory : nullptr;
}

// The UI hook hears of an event before the level hook. Without a controller neither is told.
void Base::NotifyItemEvent(int32_t eventId, uint64_t a, uint64_t b, uint64_t c) {
    if (controller == nullptr) return;
    if (g_host.uiEvent != nullptr) g_host.uiEvent(controller, eventId, a, b, c);
    if (g_host.levelEvent != nullptr) g_host.levelEvent(controller, eventId, a, b, c);
}

// Binding is separate from allocation so that CreateForOwner can leave the owner's package in
// between. The acquiring event goes out here, before any feature exists; the acquired event
// follows from HandleEvent.
void Base::Init(goCreatureController* controller_, int32_t slot_, int32_t pickup_, int32_t stage_) {
    controller = controller_;
    slot = slot_;
    pickup = pickup_;
    stage = stage_;
    // An unknown id leaves both records null. The methods that read them test for that, so such an
    // instance creates no features and has a full cooldown of 0.
    definition = PickupDb_IsValidId(pickup) ? PickupDb_GetRecord(pickup) : nullptr;
    stageDefinition = definition != nullptr ? PickupDb_GetStage(pickup, stage) : nullptr;
    NotifyItemEvent(kEvtItemAcquiring, Word(pickup), Word(stage), 0);
}

// Filters the stage's list once, at acquisition. Difficulty, new game plus and the required pickup
// are not asked again later, so a change in them does not add or remove features of an instance
// that already holds its pickup.
void Base::CreateFeatures() {
    if (stageDefinition == nullptr) return;
    uint32_t n = 0;
    dc::tPickupFeature* const* list = Elements(stageDefinition->Features, stageDefinition, &n);
    const int32_t difficulty =
        PickupsHost_Get().currentDifficulty != nullptr ? PickupsHost_Get().currentDifficulty() : 0;
    const bool newGamePlus = Pickups_IsNewGamePlus();
    for (uint32_t i = 0; i < n; ++i) {
        const dc::tPickupFeature* def = Pickups_ViewOf(list[i]).Record<dc::tPickupFeature>(list[i]);
        if (def == nullptr) continue;
        const bool visible = g_host.matchesEffectFilter != nullptr
                                 ? g_host.matchesEffectFilter(controller, def->Visibility)
                                 : (def->Visibility & kVLocal) != 0;
        if (!visible) continue;
        const uint8_t available = def->AvailableInDifficulty;
        // The range test keeps the shift inside the byte. With AvailableInDifficulty 15 and
        // difficulty 2, the tested bit is 4 and the feature passes.
        if (difficulty < 0 || difficulty > 7 || (available & (1u << difficulty)) == 0) continue;
        // Two restrictions on top of the difficulty bit: 15 + 16 = 31 passes only in new game
        // plus, 15 + 32 = 47 only outside it.
        if ((available & kPDNewGamePlus) != 0 && !newGamePlus) continue;
        if ((available & kPDNotNewGamePlus) != 0 && newGamePlus) continue;
        // A negative id asks for nothing. Otherwise the other pickup must already be applied to
        // this controller, which makes the order of acquisition matter.
        if (def->RequiredPickup >= 0 && !Instance_HasAppliedPickup(controller, def->RequiredPickup)) continue;
        // Carries on after the log line instead of stopping, so each surplus feature is reported.
        // The arena is not touched for them.
        if (featureCount >= kFeaturesPerStage) {
            tb::DebugPrintf("Pickups: pickup %d stage %d lists more than %d features; feature %u skipped\n",
                            pickup, stage, kFeaturesPerStage, i);
            continue;
        }
        PickupFeature* feature = featureArena.CreateFeature(controller, this, def);
        if (feature != nullptr) AddFeature(feature, def);
    }
}

// Works out once what EvaluateFeatures would otherwise read from the definition each frame. The
// bits follow the position in the list, so entries must not be reordered or removed one at a time.
void Base::AddFeature(PickupFeature* feature, const dc::tPickupFeature* def) {
    static_assert(kFeaturesPerStage <= 32, "the feature masks hold a bit per feature");
    if (feature == nullptr || def == nullptr || featureCount >= kFeaturesPerStage) return;
    const uint32_t bit = 1u << featureCount;
    // Flags outside kSuspendTested are dropped here and cannot suspend anything later. A feature
    // with no tested flag, no weapon mode and no time window, for example On and Off both -1, is
    // marked always on; an On of 0 counts as a window and is evaluated the long way.
    const uint8_t tested = def->Flags & kSuspendTested;
    // NaN bounds are no window, as in the evaluation.
    if (tested == 0 && !(def->On >= 0.0f) && !(def->Off >= 0.0f) && def->RequiredWeaponMode == 0)
        alwaysOnFeatures |= bit;
    if (def->OnWhenAcquired != 0) acquiredFeatures |= bit;
    testedSuspendFlags |= tested;
    features[featureCount++] = {feature, def};
}

// Forgets the features without destroying them, so the callers run the destructors first. The
// arena's used count stays where it is.
void Base::ClearFeatureList() {
    featureCount = 0;
    alwaysOnFeatures = acquiredFeatures = 0;
    testedSuspendFlags = 0;
}

// The objective slot number comes from the database and may be negative or beyond the table, hence
// the range test before indexing. An instance in that slot is enough; whether it is applied is not
// asked.
bool Base::HoldsObjective() const {
    const int32_t objective = PickupDb_MPObjectiveSlot();
    const Inventory* table = Table();
    return objective >= 0 && objective < kInventorySlots && table != nullptr &&
           table->slots[objective].feature != nullptr;
}

Base::Suspension Base::ReadSuspension(bool activating) const {
    // The two in-combat tests differ: the evaluation asks for an active move key, the activation
    // for a move that carries neither flag 0x1000 nor 0x1.
    const bool combat = activating ? g_host.busyMove != nullptr && g_host.busyMove(controller)
                                   : g_host.activeMoveKey != nullptr && g_host.activeMoveKey(controller);
    // The braces fill the struct by position: combat, synch, objective, vendor. A hook that is not
    // set counts as a state that does not hold.
    return {combat, g_host.inSynch != nullptr && g_host.inSynch(controller), HoldsObjective(),
            g_host.vendorOpen != nullptr && g_host.vendorOpen()};
}

bool Base::Suspension::Applies(uint8_t suspendFlags) const {
    return (suspendFlags & Mask()) != 0;
}

// Builds the states into the same bit layout as a definition's Flags, so one AND compares them
// all. In combat with the vendor open the mask is 1 | 64 = 65, and a feature with flag 64 is
// suspended.
uint8_t Base::Suspension::Mask() const {
    // Only kSuspendTested's flags.
    return uint8_t((combat ? kSuspendDuringCombat : 0) | (synch ? kSuspendDuringSynch : 0) |
                   (objective ? kSuspendWithObjective : 0) | (vendor ? kSuspendDuringVendor : 0));
}

// Inlined into Update: as a call, the per-feature loop cost a fifth of the frame more.
inline void Base::EvaluateFeatures(bool onlyAcquired) {
    // The states are asked only when some feature can be suspended by them.
    const uint8_t suspended = testedSuspendFlags != 0 ? ReadSuspension(false).Mask() : 0;
    // Only an active pickup advances this time, and Activate puts it back to 0. While inactive, a
    // window is tested against a clock that stands still.
    const float t = activeTime;
    for (int32_t i = 0; i < featureCount; ++i) {
        PickupFeature* f = features[i].feature;
        const uint32_t bit = 1u << i;
        // An inactive pickup runs just the features marked OnWhenAcquired. The others are skipped
        // without being switched, so Deactivate must already have turned them off.
        if (onlyAcquired && (acquiredFeatures & bit) == 0) continue;
        bool on = true;
        if ((alwaysOnFeatures & bit) == 0) {
            // Negative or NaN bounds mean no bound on that side. With On 0.5 and Off 2.0 the
            // feature is off at 0.4, on from 0.5 through 2.0, and off at 2.1.
            const dc::tPickupFeature* def = features[i].definition;
            // Tested without branching: the answer almost never changes, its parts often do.
            const bool early = (def->On >= 0.0f) & (t < def->On);
            const bool late = (def->Off >= 0.0f) & (t > def->Off);
            on = ((def->Flags & suspended) == 0) & !early & !late;
            // The weapon mode is asked last and only when everything else allows the feature,
            // which saves the hook call for a feature that is off anyway.
            if (on && def->RequiredWeaponMode != 0)
                on = g_host.weaponMode != nullptr && g_host.weaponMode(controller) == def->RequiredWeaponMode;
        }
        const bool running = f->state == kFeatureTurningOn || f->state == kFeatureOn;
        // A feature still turning off counts as not running: it is not told to stop again, but it
        // can be turned on again before it has finished.
        if (on == running) continue;
        if (running)
            TurnOff(f);
        else
            TurnOn(f);
    }
}

void Base::Activate() {
    // Read once so that the whole list is judged by the same states, even if turning on one
    // feature changes them.
    const Suspension suspension = ReadSuspension(true);
    for (int32_t i = 0; i < featureCount; ++i) {
        PickupFeature* f = features[i].feature;
        const dc::tPickupFeature* def = features[i].definition;
        const bool running = f->state == kFeatureTurningOn || f->state == kFeatureOn;
        // Running since the pickup was acquired; a second TurnOn would apply its effect twice.
        if (def->OnWhenAcquired != 0 && running) continue;
        // A delayed feature is left for EvaluateFeatures: with On 0.25 it starts in the first
        // Update in which activeTime reaches 0.25. Suspended ones are likewise picked up there
        // once the state ends.
        if (suspension.Applies(def->Flags) || def->On > 0.0f) continue;
        TurnOn(f);
    }
    // Sent while `activated` is still 0, so a host that looks at the instance during the event
    // finds it inactive. The triggers run after this method and see it active.
    NotifyItemEvent(kEvtItemActivated, Word(pickup), Word(stage), 0);
    activated = 1;
    activeTime = 0.0f;
}

// Computed afresh on each call from the creature's attributes, so the result can differ between
// two calls for the same stage.
float Base::GetFullCooldown() {
    if (stageDefinition == nullptr) return 0.0f;
    goSoldier* origin = g_host.origin != nullptr ? g_host.origin(controller, slot) : nullptr;
    return AttributeScale_Apply(Creature(), &stageDefinition->Cooldown, origin);
}

// Turns off the running features, including the acquired ones; those come back through
// EvaluateFeatures(true) in a later Update. Features may still be turning off when this returns,
// which is why PickupSlot_Apply checks AllFeaturesOff afterwards.
void Base::Deactivate() {
    for (int32_t i = 0; i < featureCount; ++i) {
        PickupFeature* f = features[i].feature;
        if (f->state != kFeatureTurningOn && f->state != kFeatureOn) continue;
        TurnOff(f);
    }
    activated = 0;
    // The full cooldown is scaled again only when the host says so: 10 seconds with a scale of 0.5
    // start at 5.
    float value = GetFullCooldown();
    if (g_host.cooldownScaleOn != nullptr && g_host.cooldownScaleOn(controller))
        value *= g_host.cooldownScale != nullptr ? g_host.cooldownScale() : 1.0f;
    cooldown = value;
    NotifyItemEvent(kEvtItemDeactivated, Word(pickup), Word(stage), 0);
    // The start event carries whole seconds, so 7.8 is reported as 7. Values from 2.0e9 up are
    // sent as 0 instead of being converted.
    if (cooldown > 0.0f)
        NotifyItemEvent(kEvtItemCooldownStart, Word(pickup), Word(cooldown < 2.0e9f ? int64_t(cooldown) : 0),
                        0);
    if (definition != nullptr && definition->Lifetime == kPLPickup)
        PickupSlots_RemovePickup(Table(), pickup, stage);
}

// Stops the timer and timeout features and leaves the rest of the pickup running; the instance
// stays activated and no cooldown starts.
void Base::StopUse() {
    // The feature types a holder uses (rather than wears).
    constexpr uint8_t kUseFeatureTypes[] = {1, 20};
    if (applied == 0 || activated == 0) return;
    useWord = 0;
    for (int32_t i = 0; i < featureCount; ++i) {
        PickupFeature* f = features[i].feature;
        const dc::tPickupFeature* d = features[i].definition;
        if (f == nullptr || d == nullptr ||
            (d->Type != kUseFeatureTypes[0] && d->Type != kUseFeatureTypes[1]))
            continue;
        // Only a running feature has anything to stop; an off one stopped twice would undo twice.
        if (f->state == kFeatureTurningOn || f->state == kFeatureOn) TurnOff(f);
    }
}

void Base::HandleEvent(uint8_t event, int32_t value, int32_t value2) {
    switch (event) {
    case kPEAcquire:
        if (applied != 0) break; // an instance is acquired once: its arena is never rewound
        // The features must exist before the acquired ones can be switched on. `applied` is set
        // last, so during creation Instance_HasAppliedPickup still answers false for this
        // instance.
        CreateFeatures();
        EvaluateFeatures(true);
        NotifyItemEvent(kEvtItemAcquired, Word(pickup), Word(stage), 0);
        applied = 1;
        break;
    case kPERelinquish:
        // No Deactivate is called here, so whatever a running feature still holds has to be given
        // back by its destructor. Clearing the list right after keeps ~Base from destroying the
        // same objects again.
        for (int32_t i = 0; i < featureCount; ++i) features[i].feature->~PickupFeature();
        ClearFeatureList();
        NotifyItemEvent(kEvtItemLost, Word(pickup), Word(stage), 0);
        applied = 0;
        break;
    // Unconditional: cooldown and activation conditions are not tested here. Callers that need
    // them ask CanActivate first, as PickupSlot_Apply does.
    case kPEActivate:
        Activate();
        break;
    case kPEDeactivate:
        Deactivate();
        break;
    case kPEPlayerDisable:
        if (definition == nullptr) break;
        // Deactivation is requested before the removal, and only for pickups the player triggers.
        if ((definition->Flags & kPFPlayerTriggered) != 0)
            PickupSlots_DeactivatePickup(Table(), pickup, stage);
        if (definition->Lifetime == kPLPlayer || definition->Lifetime == kPLPickup)
            PickupSlots_RemovePickup(Table(), pickup, stage);
        break;
    case kPEReset:
        OnReset(value);
        break;
    default:
        break;
    }
    // Runs after the state change, and also for events that have no case above, so triggers judge
    // the pickup as the event left it.
    RunTriggers(event, value, value2);
}

void Base::RunTriggers(uint8_t event, int32_t value, int32_t value2) {
    if (definition == nullptr || stageDefinition == nullptr) return;
    // Since the event has been handled already, an activate event finds `activated` at 1: a pickup
    // with this flag skips its triggers for its own activation.
    if (activated != 0 && (definition->Flags & kPFIgnoreTriggersWhenActive) != 0) return;
    if (activated == 0 && (definition->Flags & kPFIgnoreTriggersWhenInactive) != 0) return;
    uint32_t n = 0;
    const dc::tEventTrigger* triggers = Elements(stageDefinition->Triggers, stageDefinition, &n);
    for (uint32_t i = 0; i < n; ++i) {
        const dc::tEventTrigger& t = triggers[i];
        if (t.Event != event) continue;
        // A probability of 1 or more skips the draw and uses up no random number. With 0.25, the
        // trigger fires when the draw is at most 0.25.
        if (t.Probability < 1.0f && t.Probability < Ranmar::Next(Ranmar_Global())) continue;
        switch (event) {
        case kPEDeactivate:
            // The deactivation may have moved the slot on to another stage; the triggers of the
            // old stage then no longer apply.
            if (PickupSlots_GetPickupStage(Table(), pickup) != stage) continue;
            break;
        // Triggers for a score change are never fired from here.
        case kPEScoreChange:
            continue;
        case kPEMeterChange:
            if (value != t.Id.Type) continue;
            break;
        case kPECollectibleChange:
            if (value != t.Id.Type || value2 != t.Value) continue;
            break;
        default:
            break;
        }
        // The conditions are those of the target stage, not of the current one. When they fail,
        // the slot is left as it is.
        if (!PickupDb_CheckActivateConditions(controller, pickup, t.Stage)) continue;
        // Assign before activate, since the activation names the pickup and stage the slot has
        // just been given.
        PickupSlots_AssignPickup(Table(), pickup, t.Stage, nullptr, kPickupReasonGame);
        PickupSlots_ActivatePickup(Table(), pickup, t.Stage);
    }
}

void Base::Update() {
    if (applied == 0) return;
    const float dt = g_host.frameStep != nullptr ? g_host.frameStep() : 0.0f;
    if (activated != 0) {
        // Time moves first, so a window that opens during this step takes effect in the same
        // frame.
        activeTime += dt;
        EvaluateFeatures(false);
    } else {
        EvaluateFeatures(true);
        // Counts down only while the pickup is inactive. A cooldown of 1.0 with rate 2 and a step
        // of 0.25 drops to 0.5; the clamp at 0 makes the end event go out once, because the next
        // frame skips this block.
        if (cooldown != 0.0f) {
            const float rate = g_host.cooldownRate != nullptr ? g_host.cooldownRate(controller) : 1.0f;
            cooldown = std::max(0.0f, cooldown - rate * dt);
            if (cooldown > 0.0f)
                NotifyItemEvent(kEvtItemCooldownChange, Word(pickup), FloatWord(cooldown),
                                FloatWord(GetFullCooldown()));
            else
                NotifyItemEvent(kEvtItemCooldownEnd, Word(pickup), 0, 0);
        }
    }
    // An ended feature is only noted, so the remaining ones still get their Update this frame
    // before the slot is asked to deactivate. Several endings lead to one request.
    bool ended = false;
    for (int32_t i = 0; i < featureCount; ++i) {
        PickupFeature* f = features[i].feature;
        if (f->state == kFeatureOff) continue;
        const int32_t answer = f->Update(f->state);
        // Completes whichever transition is pending; for a feature that is already on, an answer
        // of 2 changes nothing.
        if (answer == 2) {
            if (f->state == kFeatureTurningOn)
                f->state = kFeatureOn;
            else if (f->state == kFeatureTurningOff)
                f->state = kFeatureOff;
        } else if (answer == 0) {
            ended = true;
        }
    }
    if (ended) PickupSlots_DeactivatePickup(Table(), pickup, stage);
}

// The instance's own state is asked first and the stage's condition list last, so the meters are
// not read for a pickup that is still cooling down.
bool Base::CanActivate() {
    return applied != 0 && activated == 0 && cooldown <= 0.0f && IsUsable() &&
           PickupDb_CheckActivateConditions(controller, pickup, stage);
}

void Base::RestartTimers() {
    // Restarts the clock of the On and Off windows as well, not just the timer features.
    activeTime = 0.0f;
    for (int32_t i = 0; i < featureCount; ++i) {
        const uint8_t type = features[i].definition->Type;
        // The cast relies on the factory building a TimerFeature for type 1 and a
        // DeactivateOnTimeoutFeature for type 20. A change to either case there has to be repeated
        // here.
        if (type == 1) {
            auto* timer = static_cast<TimerFeature*>(features[i].feature);
            if (timer->CanRefresh()) timer->RecomputeDuration();
        } else if (type == 20) {
            auto* timeout = static_cast<DeactivateOnTimeoutFeature*>(features[i].feature);
            if (timeout->CanRefresh()) timeout->RecomputeDuration();
        }
    }
}

// True for an empty list. A feature still turning off counts as not off, and that is what makes
// PickupSlot_Apply wait.
bool Base::AllFeaturesOff() const {
    for (int32_t i = 0; i < featureCount; ++i)
        if (features[i].feature->state != kFeatureOff) return false;
    return true;
}
bool Base::AnyFeatureTurningOn() const {
    for (int32_t i = 0; i < featureCount; ++i)
        if (features[i].feature->state == kFeatureTurningOn) return true;
    return false;
}
void Base::VisitActiveFeatures(FeatureVisitor* visitor) {
    for (int32_t i = 0; i < featureCount; ++i) {
        PickupFeature* f = features[i].feature;
        if (f->state == kFeatureTurningOn || f->state == kFeatureOn) f->Visit(visitor);
    }
}
void Base::DeactivateAcquiredFeatures() {
    for (int32_t i = 0; i < featureCount; ++i) {
        PickupFeature* f = features[i].feature;
        if (features[i].definition->OnWhenAcquired == 0) continue;
        if (f->state != kFeatureTurningOn && f->state != kFeatureOn) continue;
        TurnOff(f);
    }
}

// The first create-meter feature in the stage's list decides and later ones are not looked at. A
// weapon without such a feature, without a readable meter record or without a value for it is
// usable.
bool Weapon::IsUsable() {
    if (stageDefinition == nullptr || g_host.meterValue == nullptr) return true;
    uint32_t n = 0;
    dc::tPickupFeature* const* list = Elements(stageDefinition->Features, stageDefinition, &n);
    for (uint32_t i = 0; i < n; ++i) {
        const auto* def = Pickups_ViewOf(list[i]).Record<dc::tCreateMeterFeature>(list[i]);
        // The record is viewed as a create-meter feature before its type is known, so shorter
        // records come back null and are skipped together with those of other types.
        if (def == nullptr || def->Type != kPickupFeatureCreateMeter) continue;
        const dc::tMeterBase* meter = Pickups_ViewOf(def).Record<dc::tMeterBase>(def->Meter);
        float value = 0.0f;
        if (meter == nullptr || !g_host.meterValue(controller, meter->Name, &value)) return true;
        // An empty meter at exactly 0 still counts as usable; only a value below 0 refuses.
        return value >= 0.0f;
    }
    return true;
}

namespace {

// The object of the pickup's class, not yet bound: null for an unknown pickup, a stage outside
// its list (logged once per pickup) or no memory where its class takes it from.
Base* Allocate(int32_t pickup, int32_t stage) {
    if (!PickupDb_IsValidId(pickup)) return nullptr;
    if (PickupDb_GetStage(pickup, stage) == nullptr) {
        // The range test protects the flag array, which has one entry per pickup id.
        if (pickup >= 0 && pickup < kPickupIdCount && !g_loggedStage[pickup]) {
            g_loggedStage[pickup] = true;
            tb::DebugPrintf("Pickups: pickup %d has no stage %d in its list; no instance\n", pickup, stage);
        }
        return nullptr;
    }
    const uint8_t type = PickupDb_GetType(pickup);
    Base* instance = nullptr;
    // The order decides for a pickup with several flags: one marked both explosive and weapon
    // becomes a tExplosive. With none of the four flags the result stays null.
    if ((type & kPTExplosive) != 0)
        instance = new tExplosive;
    else if ((type & kPTFire) != 0)
        instance = new tFire;
    else if ((type & kPTWeapon) != 0)
        instance = new Weapon;
    else if ((type & kPTPickup) != 0)
        instance = new Base;
    return instance;
}

// The owner's package and its heap made current for a scope, each only when it is not already:
// the package of the creature's object, or without a creature the heap its slot table came
// from (the package that was current when the controller was made).
class OwnerPackageScope {
public:
    // Without a controller nothing is switched, and the allocation uses whatever heap is current.
    explicit OwnerPackageScope(const goCreatureController* controller) {
        if (controller == nullptr) return;
        const goSoldier* creature = controller->creature;
        wadContext* package = creature != nullptr && creature->gameObject != nullptr
                                  ? goGameObject_GetPackageContext(creature->gameObject)
                                  : nullptr;
        HeapZone* heap = package != nullptr                 ? package->scope.heap
                         : controller->inventory != nullptr ? Mem_FindHeap(controller->inventory)
                                                            : nullptr;
        // Stays null when the owner's package is already current, and then nothing is pushed and
        // nothing has to be popped.
        wadServer* server = package != nullptr && package != wadCurrentContext() ? wadServer_Get() : nullptr;
        if (server != nullptr) {
            server->PushContext(package);
            server_ = server;
        }
        // Compared after the package was pushed, so a heap that has become current through the
        // package is not pushed a second time.
        if (heap != nullptr && heap != Mem_GetCurrentHeap()) {
            Mem_PushHeap(heap);
            pushedHeap_ = true;
        }
    }
    ~OwnerPackageScope() {
        // Undone in reverse order: the heap went on last and comes off first.
        if (pushedHeap_) Mem_PopHeapScope();
        if (server_ != nullptr) server_->PopContext();
    }
    // A copy would pop the same heap and package again.
    OwnerPackageScope(const OwnerPackageScope&) = delete;
    OwnerPackageScope& operator=(const OwnerPackageScope&) = delete;

private:
    wadServer* server_ = nullptr;
    bool pushedHeap_ = false;
};

// A slot's instance lives with its owner: made in the owner's package (where the pooled classes
// have their pools), bound once that package is no longer current, so that nothing the binding
// reaches for (events, queues) lands in the package's heap.
Base* CreateForOwner(goCreatureController* controller, int32_t slot, int32_t pickup, int32_t stage) {
    // Declared outside the inner block so that the pointer outlives the scope, whose end restores
    // the previous package before Init sends its event.
    Base* instance = nullptr;
    {
        OwnerPackageScope scope(controller);
        instance = Allocate(pickup, stage);
    }
    if (instance != nullptr) instance->Init(controller, slot, pickup, stage);
    return instance;
}

} // namespace

// Allocates from the heap that is current at the call, unlike CreateForOwner, which switches to
// the owner's first. The caller owns the result and ends it with Instance_Destroy.
Base* Instance_Create(goCreatureController* controller, int32_t slot, int32_t pickup, int32_t stage) {
    Base* instance = Allocate(pickup, stage);
    if (instance != nullptr) instance->Init(controller, slot, pickup, stage);
    return instance;
}

void Instance_Destroy(Base* instance) {
    if (instance == nullptr) return;
    delete instance; // the class's own delete: its pool, or the heap
}

// Returns the first match in slot order, whatever its stage and whether or not it has been
// acquired yet.
Base* Instance_FindInList(goCreatureController* controller, int32_t pickup) {
    const Inventory* table = controller != nullptr ? controller->inventory : nullptr;
    if (table == nullptr) return nullptr;
    for (const PickupSlotRecord& record : table->slots)
        if (record.feature != nullptr && record.feature->pickup == pickup) return record.feature;
    return nullptr;
}

bool Instance_HasAppliedPickup(goCreatureController* controller, int32_t pickup) {
    const Base* instance = Instance_FindInList(controller, pickup);
    return instance != nullptr && instance->applied != 0;
}

// Immediate removal: it does not wait for features that are still turning off, as PickupSlot_Apply
// does. Relinquishing destroys them in whatever state they are.
void Instance_RemoveFromSlot(Base* instance, Inventory* table, int32_t slot) {
    if (instance == nullptr) return;
    if (instance->activated != 0) instance->HandleEvent(kPEDeactivate, 0, 0);
    if (instance->applied != 0) instance->HandleEvent(kPERelinquish, 0, 0);
    // The slot is cleared only if it still points at this instance, so a successor placed there
    // during the events above is kept.
    if (table != nullptr && slot >= 0 && slot < kInventorySlots && table->slots[slot].feature == instance)
        table->slots[slot].feature = nullptr;
    Instance_Destroy(instance);
}

// Can be called again and again with the same wish: it does nothing once the slot matches.
// Replacing an instance may take several calls, because the old one must finish turning off first.
void PickupSlot_Apply(Inventory* table, int32_t slot, int32_t pickupId, int32_t stageId, bool activated) {
    if (table == nullptr || slot < 0 || slot >= kInventorySlots) return;
    PickupSlotRecord& record = table->slots[slot];
    // A slot whose presentation is being edited keeps what it has until the edit ends.
    if (record.IsEdited()) return;
    const bool presented = !record.IsOwnerUIController();
    PickupSlotPresentation& presentation = PickupSlotPresentation_Get();
    Base* instance = record.feature;
    // Negative means there is no cooldown to hand over, since 0 is a legal value to carry.
    float carried = -1.0f;
    if (instance != nullptr && (instance->pickup != pickupId || instance->stage != stageId)) {
        if (instance->activated != 0) instance->HandleEvent(kPEDeactivate, 0, 0);
        // The old instance stays in the slot, now deactivated, and the replacement is tried again
        // at the next call.
        if (!instance->AllFeaturesOff()) return; // its features still turning off: next refresh
        // Read after the deactivation above, so it includes a cooldown that deactivation has just
        // started. Without the flag, the successor keeps its own starting value.
        if ((instance->flags & kInstanceKeepCooldown) != 0) carried = instance->cooldown;
        if (instance->applied != 0) instance->HandleEvent(kPERelinquish, 0, 0);
        // Unlinked before it is deleted, so the table holds no pointer to a destroyed instance.
        record.feature = nullptr;
        Instance_Destroy(instance);
        instance = nullptr;
        if (presented && (pickupId < 0 || stageId < 0)) {
            presentation.lastPickup[slot] = -1;
            presentation.lastStage[slot] = -1;
        }
    }
    if (pickupId < 0) return;
    if (instance == nullptr) {
        instance = CreateForOwner(record.owner, slot, pickupId, stageId);
        if (instance == nullptr) return;
        record.feature = instance;
        // Only a slot that has a name is recorded in the presentation. The matching entry is
        // updated as well, unless it is the one being edited.
        if (presented && GlobalGameData_PickupSlotName(slot) != nullptr) {
            presentation.lastPickup[slot] = pickupId;
            presentation.lastStage[slot] = stageId;
            PickupSlotPresentationEntry& entry = presentation.entries[slot];
            if (entry.objectName != nullptr && presentation.edited != &entry &&
                StrEqualNoCase(entry.objectName, record.name)) {
                entry.pickup = pickupId;
                entry.stage = stageId;
            }
        }
        // Set before the activation test below, so a remaining cooldown keeps the new instance
        // from being activated in this call.
        if (carried >= 0.0f) instance->cooldown = carried;
        // Held back while the slot's presentation loads; a later refresh acquires it.
        if (!record.IsWaitingForAssets()) instance->HandleEvent(kPEAcquire, 0, 0);
    } else if (instance->applied == 0 && !record.IsWaitingForAssets()) {
        instance->HandleEvent(kPEAcquire, 0, 0);
    }
    // Also reached by an instance made in this call, which can thus be acquired and activated in
    // one go. One that still waits for its assets is not applied and is passed over.
    if (activated && instance->applied != 0 && instance->activated == 0 && instance->CanActivate())
        instance->HandleEvent(kPEActivate, 0, 0);
    else if (!activated && instance->activated != 0)
        instance->HandleEvent(kPEDeactivate, 0, 0);
}

void PickupSlots_UpdateInstances(Inventory* table) {
    if (table == nullptr) return;
    for (PickupSlotRecord& record : table->slots)
        if (record.feature != nullptr) record.feature->Update();
}

// Gives the creature code access to instances through plain functions. The lambdas capture
// nothing, as the conversion to a function pointer requires.
void Instance_InstallQueries() {
    goCreatureSeams_InstallPickupInstances(
        [](const Base* b) { return b->pickup; }, [](const Base* b) { return b->stage; },
        [](const Base* b) { return b->applied != 0; }, [](const Base* b) { return b->activated != 0; },
        &Instance_RemoveFromSlot);
    goCreatureSeams_InstallPickupStopUse([](Base* b) { b->StopUse(); });
    goCreatureSeams_InstallPickupFactors([](const Base* b, float out[6]) {
        const dc::tModifierSet* set = PickupDb_GetStageModifiers(b->pickup, b->stage);
        // False leaves `out` untouched, so the caller must not read it then.
        if (set == nullptr) return false;
        // The order of these six values is part of the agreement with the code that reads the
        // array.
        const float factors[6] = {set->DamageMult, set->AIDamageMult,  set->MaxHealthMult,
                                  set->StunMult,   set->HealthOrbMult, set->WeaponOrbMult};
        std::copy(factors, factors + 6, out);
        return true;
    });
}

// Every condition must hold and the first failure ends the check. A stage without conditions may
// be activated; an unknown pickup or stage may not.
bool PickupDb_CheckActivateConditions(goCreatureController* controller, int32_t pickup, int32_t stage) {
    const dc::tPickupStage* record = PickupDb_IsValidId(pickup) ? PickupDb_GetStage(pickup, stage) : nullptr;
    if (record == nullptr) return false;
    uint32_t n = 0;
    const dc::tActivateCondition* conditions = Elements(record->ActivateConditions, record, &n);
    for (uint32_t i = 0; i < n; ++i) {
        const dc::tActivateCondition& c = conditions[i];
        float value = 0.0f;
        if (c.Type != kACMeter || g_host.meterValue == nullptr ||
            !g_host.meterValue(controller, c.Id.Hash, &value))
            return false;
        // Compares whole numbers, with the fraction cut off: a meter at 2.9 counts as 2 and fails
        // "greater than 2". The bounds keep the conversion defined; NaN and values outside them
        // count as 0.
        const int64_t whole = value > -9.0e18f && value < 9.0e18f ? int64_t(value) : 0;
        if (!Compare(c.Operator, whole, c.Value)) return false;
    }
    return true;
}

void AcquirePickup(Inventory* slots, int32_t pickup, int32_t stage, int32_t reason) {
    // -1 asks for the stage recorded for the pickup, and only this path marks the profile as
    // changed. Any other stage is assigned as given.
    if (stage == -1) {
        stage = Inventory_GetStage(pickup);
        Profile_MarkChanged();
    }
    PickupSlots_AssignPickup(slots, pickup, stage, nullptr, reason);
}

// Pure arithmetic, with no access to an instance. With current 8, full 10, scale 0.5, adjust -1
// and percentOfMax 0.2 the result is 4 - 1 + 2 = 5.
float RefreshCooldown_Value(float current, float full, float scale, float adjust, float percentOfMax,
                            bool cap) {
    float value = current * scale + adjust + percentOfMax * full;
    // A running cooldown does not go below the floor and a finished one not below 0: with adjust
    // -10 the same example gives -4 and becomes 0.05. The negated comparison also catches NaN.
    if (!(value >= (current > 0.0f ? kRefreshFloor : 0.0f))) value = current > 0.0f ? kRefreshFloor : 0.0f;
    // Applied after the floor, so a full cooldown shorter than 0.05 wins over it.
    if (cap) value = std::min(value, full);
    return value;
}

void RefreshCooldown(goSoldier* soldier, const dc::tRefreshCooldown* record) {
    // A negative slot means the record refreshes nothing. The upper bound is tested further down,
    // before the table is indexed.
    if (soldier == nullptr || record == nullptr || record->RefreshSlot < 0) return;
    goCreatureController* controller = soldier->brain;
    Inventory* table = controller != nullptr ? controller->inventory : nullptr;
    if (table == nullptr || record->RefreshSlot >= kInventorySlots) return;
    Base* instance = table->slots[record->RefreshSlot].feature;
    if (instance == nullptr) return;
    // Serves both as the base of the percentage and as the cap, so the two always agree within one
    // refresh.
    const float full = instance->GetFullCooldown();
    // Only the number changes and no event is sent from here; Update reports the new value as it
    // counts on while the pickup is inactive.
    instance->cooldown = RefreshCooldown_Value(
        instance->cooldown, full, AttributeScale_Apply(soldier, &record->ScaleTime, nullptr),
        AttributeScale_Apply(soldier, &record->AdjustTime, nullptr),
        AttributeScale_Apply(soldier, &record->AdjustByPercentMax, nullptr), record->CapToCurrentValue != 0);
}

} // namespace pickup
