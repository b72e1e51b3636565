/*
 * Chooses which branch of a creature's data answers an event, the pad or an idle moment, then
 * plays it, stores it or just returns it. A MoveContext is filled first, from a creature or a
 * MoveRequest. Branches then pass a cheap filter, a time window when they belong to a running
 * move, and an ordered list of tests that ends in a score. Those that pass enter a candidate
 * table; one is drawn and its resolved form is used. Shared hooks answer what the records cannot,
 * and a depth counter delays script requests until the outermost selection ends.
 */
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/branches/branch_request.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/ms_move_instance.h"

#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

namespace ms {
namespace {

// Every hook may be null, and the meaning of a null one is decided where it is called: a missing
// navigation or traversal hook lets the branch pass, while a missing traverse-link or
// interaction-type hook fails a branch that needs it. Keep that choice in mind when adding a hook.
BranchTestHooks& g_tests = detail::g_branchTestHooks;
int32_t g_selectionDepth = 0;

// Each distinct offender is logged once (a small ring of the last ones).
bool FirstBranchReport(const void* what) {
    // The ring holds 16 pointers, so the 17th distinct offender overwrites the first, which can
    // then be logged once more. Empty slots are null, so a null pointer counts as already seen.
    static const void* s_logged[16] = {};
    static uint32_t s_next = 0;
    for (const void* seen : s_logged)
        if (seen == what) return false;
    s_logged[s_next++ % 16] = what;
    return true;
}

// Null covers a missing creature, a missing move system and a move system without a move set, so
// callers need one test before reading the set's ID.
const dc::tCombat* MoveSetOf(const goSoldier* creature) {
    return creature != nullptr && creature->moveSystem != nullptr
               ? static_cast<const dc::tCombat*>(creature->moveSystem->moveSet)
               : nullptr;
}

goSoldier* SoldierOf(goCreature* creature) {
    return creature != nullptr ? dynamic_cast<goSoldier*>(creature) : nullptr;
}

// The creature's movement state (ground, air, water): 1, on the ground, until the creature
// side reports one.
int32_t MovementState(goSoldier* creature) {
    // The hook's answer is used only when positive; 0 or a negative value falls back to 1, as does
    // a missing hook.
    const int32_t s = g_tests.movementState != nullptr ? g_tests.movementState(creature) : 1;
    return s > 0 ? s : 1;
}

// Used twice: it puts a branch in score class 2, and it makes a running move wait for the branch's
// `Off` before taking it.
bool HoldModifier(uint8_t mod) {
    return mod == kEMHoldDown || mod == kEMHoldDownDelayed || mod == kEMJustHoldDownDelayed;
}

// One bit per branch index over four 64-bit words: index 70 is word 70 >> 6 = 1, bit 70 & 63 = 6.
// An index at or past kMaxFiredBranches reads as not fired, which keeps the word index inside the
// array.
bool FiredBit(const uint64_t bits[4], uint32_t index) {
    return index < kMaxFiredBranches && (bits[index >> 6] & (uint64_t(1) << (index & 63))) != 0;
}
// Has the same limit as FiredBit, so an index too large to be read back is not written either.
void SetBit(uint64_t bits[4], uint32_t index) {
    if (index < kMaxFiredBranches) bits[index >> 6] |= uint64_t(1) << (index & 63);
}

const dc::tBranch* const* BlockMembers(const dc::tBranch* block, uint32_t* count) {
    *count = 0;
    // The cast is valid only for a record whose Type is kTBranchBlock; the caller has tested that.
    // The count is zeroed before this, so a block without a list yields null and 0 and its member
    // loop does nothing.
    const auto* b = reinterpret_cast<const dc::tBranchBlock*>(block);
    if (b->BlockBranchList == nullptr) return nullptr;
    *count = b->BlockBranchList->BranchList.Count();
    return b->BlockBranchList->BranchList.Data();
}

// The outcome of a Lua decision: the map's slot {value, key} holding the key.
const dc::tBranch* FindOutcome(const dc::tBranchLuaDecision* branch, uint64_t key) {
    // Slots are 16 bytes, the value pointer at offset 0 and the key at offset 8. The scan visits
    // every slot instead of hashing, and memcpy reads them without assuming a type for the
    // storage.
    const auto* slots = static_cast<const uint8_t*>(branch->OutcomeBranches.Slots());
    const uint32_t n = branch->OutcomeBranches.SlotCount();
    if (slots == nullptr) return nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        uint64_t slotKey;
        const dc::tBranch* value;
        std::memcpy(&value, slots + i * 16u, sizeof value);
        std::memcpy(&slotKey, slots + i * 16u + 8u, sizeof slotKey);
        // An all-ones key marks a slot to skip, so asking for that key finds nothing even when
        // such slots exist.
        if (slotKey != ~uint64_t(0) && slotKey == key) return value;
    }
    return nullptr;
}

// The layer-mask test of a phase validity; the record default (every bit, 32767), 0 and -1 take
// any creature, or none.
bool LayerMaskPasses(goCreature* who, int16_t mask) {
    // NeutralLayerMask must accept the same three values, because plain records skip this test on
    // its word.
    if (mask == 0 || mask == -1 || mask == 32767) return true;
    // The cast to uint16_t keeps the mask at 16 bits: -2 is passed as 0xFFFE and not as a
    // sign-extended wider value. A mask that is not neutral fails when there is no creature.
    return who != nullptr && who->IsInLayerMask(uint16_t(mask));
}

const dc::tMove* PrimaryMoveData(const goSoldier* creature) {
    const ActiveMoveInfo* primary = creature != nullptr && creature->moveSystem != nullptr
                                        ? creature->moveSystem->GetPrimarySnapshot()
                                        : nullptr;
    return primary != nullptr ? primary->move : nullptr;
}

} // namespace

// The hooks are copied, so the caller's struct need not outlive the call. Null sets every hook
// back to the default-constructed state.
void BranchTests_Install(const BranchTestHooks* hooks) {
    g_tests = hooks != nullptr ? *hooks : BranchTestHooks{};
}

// Shared by all creatures. Selection sets it to true when a branch passes every test but the pad
// test reported a prevented interaction; nothing in the selection puts it back to false, so that
// is left to the holder of the reference.
bool& BranchSelection_InteractionPrevented() {
    static bool s_prevented = false;
    return s_prevented;
}

// Selections nest, for example when a running move's evaluation starts the root idle selection,
// hence a counter and not a flag.
BranchSelectionScope::BranchSelectionScope() {
    ++g_selectionDepth;
}
// The depth drops before the hook runs, so requests run by the hook see Active() as false. If one
// of them selects branches, its own scope returns the depth to 0 and calls the hook again, so the
// hook has to cope with being re-entered.
BranchSelectionScope::~BranchSelectionScope() {
    // Requests a script posted while branches were tested run once the outermost one ends.
    if (--g_selectionDepth == 0 && g_tests.runDeferredRequests != nullptr) g_tests.runDeferredRequests();
}
bool BranchSelectionScope::Active() {
    return g_selectionDepth > 0;
}

// A null creature is a valid argument and gives an empty record: unset context and health -1. A
// creature that is not a goSoldier fills in only the creature and its health.
void InitMoveActorInfo(MoveActorInfo* record, goCreature* creature, uint64_t contextOverride) {
    *record = MoveActorInfo{};
    record->context = kActorContextUnset;
    record->health = -1;
    if (creature == nullptr) return;
    record->creature = creature;
    // Rounded up so that a creature with a fraction of health left does not read as 0: 0.2 becomes
    // 1.
    record->health = int32_t(std::ceil(creature->GetHealth()));
    if (goSoldier* soldier = SoldierOf(creature)) {
        Mat44 world = Mat44_Identity();
        soldier->GetWorldMatrix(&world);
        // Row 3 of the world matrix is the translation; w is forced to 1 so that it is stored as a
        // point.
        record->position = Vec4_WithW(Mat44_Row(world, 3), 1.0f);
        if (const dc::tCombat* set = MoveSetOf(soldier)) record->moveSetId = set->ID;
        if (soldier->moveSystem != nullptr) {
            record->context = soldier->moveSystem->GetContext(contextOverride);
            record->tags = soldier->moveSystem->GetTags();
        }
    }
}

// A kind outside 0 to 2 leaves the earlier choice in place, so enemyActor stays a valid pointer.
void MoveRequest::SelectActor(int32_t kind) {
    if (kind >= 0 && kind < 3) enemyActor = &actors[kind];
}

// Overwrites the whole request, so fields such as hitFlags must be set after this call, as
// MoveRequest_ExecuteEvent does.
void InitMoveContext(MoveRequest* request, goSoldier* creature, goCreature* target, int32_t event) {
    *request = MoveRequest{};
    request->creature = creature;
    request->event = event;
    InitMoveActorInfo(&request->actors[0], target, kActorContextUnset);
    InitMoveActorInfo(&request->actors[1], nullptr, kActorContextUnset);
    InitMoveActorInfo(&request->actors[2], nullptr, kActorContextUnset);
    // This points into the request itself. A memberwise copy would still point at the first
    // request's actors, so a copy needs SelectActor or a new initialisation.
    request->enemyActor = &request->actors[0];
}

// Maps the movement state to the availability bits that branches ask for. State 2 gives ground and
// flat ground, 4 gives air, falling and unbound air, 6 gives ground and unbound air but not plain
// air, and 8 gives water. A state above 9 gives 0, which no ordinary branch passes.
uint32_t BranchAvailabilityBits(goSoldier* creature) {
    const int32_t s = MovementState(creature);
    uint32_t bits = 0;
    if (s == 1 || s == 2 || s == 6) bits |= kFAvailableOnGround;
    if (s >= 3 && s <= 6 && s != 6) bits |= kFAvailableInAir;
    if (s == 4) bits |= kFAvailableInFalling;
    if (s == 2) bits |= kFAvailableOnFlatGround;
    if (s >= 7 && s <= 9) bits |= kFAvailableInWater;
    if (s >= 3 && s <= 6) bits |= kFAvailableUnbound_Air;
    return bits;
}

uint32_t BranchBlockingState(goSoldier* creature) {
    if (creature == nullptr) return 0;
    // These bits are compared directly with kFAllowWhileFrozen and kFAllowWhileDying in the
    // ordered tests, so each pair must keep the same bit position.
    uint32_t state = goSoldier_StatusFrozen(creature) ? kBlockingFrozen : 0u;
    if (creature->IsDeadOrDying()) state |= kBlockingDying;
    return state;
}

namespace {

// Every field of a fresh context but the actors (each caller sets all three) and the input
// storage, which is read only through `input` and cleared before the pad is read into it: most
// of the context's bytes, and a request never reads a pad. A field added to MoveContext is reset
// here.
static_assert(std::is_trivially_destructible_v<MoveInput>, "the pad's input is made in place, never ended");
void ResetContext(MoveContext* c) {
    c->creature = nullptr;
    c->snapshot = nullptr;
    c->event = kEventAny;
    c->luaEvent = 0;
    c->partFlags = 0;
    // A context that nobody gives hit flags to still has bit 0 set, since the hit-flag test needs
    // at least one common bit and would fail every branch on 0.
    c->hitFlags = 1;
    c->enemy = nullptr;
    c->ownTags = 0;
    c->availability = 0;
    c->blocking = 0;
    c->input = nullptr;
    c->padChecksOff = 0;
    c->noInput = 0;
    c->fromRequest = 0;
    c->exposedSideOverride = 0;
    c->ownContext = 0;
    c->moveSystemFlags = 0;
    c->rightAxis[0] = 1.0f, c->rightAxis[1] = 0.0f, c->rightAxis[2] = 0.0f;
    c->forwardAxis[0] = 0.0f, c->forwardAxis[1] = 0.0f, c->forwardAxis[2] = -1.0f;
    c->blockDepth = 0;
    c->blockMembers = 0;
    c->interactionPrevented = false;
    c->creatureAvailable = false;
}

// The creature's part of a context; a request's own actors replace the move target's and the
// partner's, so those are made only for a bare context.
void InitCreaturePart(MoveContext* c, goSoldier* owner, bool withInput, bool ownActors) {
    // Has to come first: it resets the fields that the steps below fill only under a condition,
    // such as the tags, the axes and the input pointer.
    ResetContext(c);
    c->creature = owner;
    if (owner != nullptr && owner->moveSystem != nullptr) {
        c->ownTags = owner->moveSystem->GetTags();
        c->ownContext = owner->moveSystem->GetContext(kActorContextUnset);
        c->moveSystemFlags = owner->moveSystem->stateFlags;
    }
    c->availability = BranchAvailabilityBits(owner);
    c->blocking = BranchBlockingState(owner);
    // The creature's answer holds for the whole selection: scripts' requests wait for its end.
    c->creatureAvailable = owner != nullptr && owner->IsAvailable(2);
    // With ownActors false, actors 0 and 2 are left unwritten, and InitFromRequest must copy them
    // before anything reads `enemy`.
    if (ownActors) {
        goSoldier* target = owner != nullptr && owner->moveSystem != nullptr
                                ? SoldierOf(owner->moveSystem->GetTargetCreature())
                                : nullptr;
        InitMoveActorInfo(&c->actors[0], target, kActorContextUnset);
        InitMoveActorInfo(&c->actors[2], nullptr, kActorContextUnset);
    }
    // The move target's secondary creature goes into actor 1, which EvaluateWith requires to be
    // present for branches with kFTetherTarget.
    goSoldier* secondary = owner != nullptr && owner->moveSystem != nullptr
                               ? TypedHandle_GetSoldier(owner->moveSystem->target.secondaryHandle)
                               : nullptr;
    InitMoveActorInfo(&c->actors[1], secondary, kActorContextUnset);
    // Points into this context, so a context is filled in place and not copied afterwards.
    c->enemy = &c->actors[0];
    if (owner != nullptr) {
        Mat44 world = Mat44_Identity();
        owner->GetWorldMatrix(&world);
        const Vec4 x = Mat44_Row(world, 0);
        const Vec4 z = Mat44_Row(world, 2);
        c->rightAxis[0] = Vec4_GetX(x), c->rightAxis[1] = Vec4_GetY(x), c->rightAxis[2] = Vec4_GetZ(x);
        // Forward is the negated third row. An identity matrix gives (0, 0, -1), the same axis
        // that ResetContext leaves for a context without an owner.
        c->forwardAxis[0] = -Vec4_GetX(z), c->forwardAxis[1] = -Vec4_GetY(z),
        c->forwardAxis[2] = -Vec4_GetZ(z);
    }
    const bool locked = g_tests.inputLocked != nullptr && g_tests.inputLocked();
    if (withInput && !locked && g_tests.readInput != nullptr && owner != nullptr) {
        // Built in the context's own storage and never destroyed, which the trivially-destructible
        // assertion above permits. `input` is set only when the hook reports a successful read, so
        // a failed read looks the same as having no pad.
        MoveInput* read = new (c->inputStorage) MoveInput{};
        if (g_tests.readInput(owner, read)) c->input = read;
    }
    c->noInput = c->input == nullptr ? 1 : 0;
}

} // namespace

// Leaves the event at kEventAny, so branches of every event compete, and leaves the pad tests on,
// which also rules out the shortcut for plain records.
void MoveContext::InitForCreature(goSoldier* owner, bool withInput) {
    InitCreaturePart(this, owner, withInput, true);
}

// The shared part runs first because it resets the context; copying the request's fields before it
// would lose them.
void MoveContext::InitFromRequest(const MoveRequest& request) {
    InitCreaturePart(this, request.creature, false, false);
    snapshot = request.snapshot;
    event = request.event;
    luaEvent = request.luaEvent;
    partFlags = request.partFlags;
    hitFlags = request.hitFlags;
    fromRequest = request.fromRequest;
    exposedSideOverride = request.exposedSideOverride;
    // The enemy is the request's; the tether target stays the move target's secondary.
    const MoveActorInfo* requested = request.enemyActor != nullptr ? request.enemyActor : &request.actors[0];
    // The chosen actor is copied into slot 0, whichever of the request's three it was, so `enemy`
    // refers to this context's own storage and not to the request's.
    actors[0] = *requested;
    actors[2] = request.actors[2];
    enemy = &actors[0];
    // A request never reads the pad. Turning TestPad off is also what allows plain records to take
    // the short test list.
    padChecksOff = 1;
}

bool MoveContext::IsFilteredOut(const dc::tBranch* branch) const {
    // A block's own event and flags are not looked at; its members come through this filter one by
    // one in EvaluateBlock.
    if (branch->Type == kTBranchBlock) return false;
    // A branch with neither an event nor a Lua event can never be chosen, even by a context whose
    // event is kEventAny.
    if (branch->Event == 0 && branch->LuaEvent == 0) return true;
    if (event != kEventAny && uint32_t(event) != branch->Event) return true;
    // A move that is not the primary one and has a replace group offers its branches only while
    // the primary move is in the same group: group 3 needs a primary move of group 3, and no
    // primary move at all filters the branch out.
    if (snapshot != nullptr && (snapshot->flags & kSnapshotPrimary) == 0 && snapshot->move != nullptr &&
        snapshot->move->ReplaceMoveGroup != 0) {
        const dc::tMove* primary = PrimaryMoveData(creature);
        if (primary == nullptr || primary->ReplaceMoveGroup != snapshot->move->ReplaceMoveGroup) return true;
    }
    // The low eight bits are compared early to save the longer tests. A zero on either side passes
    // here; with availability 0 the ordered tests still turn the branch down.
    const uint32_t own = branch->Flags & 0xFFu;
    return own != 0 && availability != 0 && (own & availability) == 0;
}

int32_t MoveContext::TestWindow(const dc::tBranch* branch, uint32_t index, float* startTime) const {
    const float on = Half(branch->On);
    const float off = Half(branch->Off);
    if (snapshot != nullptr) {
        // Passes when the progress covered this frame overlaps the window, ends included. With On
        // 0.2 and Off 0.5, a step from 0.45 to 0.55 passes although it ends outside, and a step
        // from 0.51 to 0.6 fails. Testing the current progress alone would miss short windows on
        // long frames.
        if (on > snapshot->progress || snapshot->previousProgress > off) return kRTimeWindowFailed;
        // The bit is set when a fork-once branch was taken or a hold branch lapsed. Tested after
        // the window, so a fired branch outside its window still reports kRTimeWindowFailed, a
        // difference EvaluateBranchList relies on.
        if (FiredBit(snapshot->firedBranches, index)) return kRBranchExpired;
    }
    *startTime = off;
    return kRSucceeded;
}

namespace {

// What every branch of one evaluation reads of its context, taken once per evaluation: the
// context's fields may be edited between evaluations, never during one.
struct SelectionFacts {
    goCreature* enemyCreature;
    uint64_t enemyContext; // 0 when unset
    uint64_t enemyId;      // the enemy's move-set id, 0 without one
    uint32_t enemyTags;
    // No pad tests, no hook that every branch asks and not a hit or blocked event: a plain
    // record's result then comes from the common tests alone.
    bool plainSelection;
};

SelectionFacts FactsOf(const MoveContext& c) {
    const BranchTestHooks& h = g_tests;
    SelectionFacts f{};
    const MoveActorInfo* enemy = c.enemy;
    f.enemyCreature = enemy != nullptr ? enemy->creature : nullptr;
    // An unset context becomes 0 here, which lets the context test treat "no enemy" and "enemy
    // without a context" alike.
    f.enemyContext = enemy != nullptr && enemy->context != kActorContextUnset ? enemy->context : 0;
    f.enemyId = enemy != nullptr ? enemy->moveSetId : 0;
    f.enemyTags = enemy != nullptr ? enemy->tags : 0u;
    // A hook that can reject an ordinary branch must be listed here, or plain records would skip
    // it. Hooks tied to a record field, such as props, throw-out or attribute status, need no
    // entry because PlainRecord demands that the field be empty.
    f.plainSelection = c.padChecksOff != 0 && !(c.event >= kEHit && c.event <= kEBlocked) &&
                       h.statusTests == nullptr && h.meterTests == nullptr && h.difficultyBit == nullptr &&
                       h.branchTested == nullptr && h.statusBits == nullptr && h.layerBusy == nullptr;
    return f;
}

// The flags whose tests read more than the record and the selection's values.
constexpr uint32_t kRareTestFlags = kFCustom | kFEnemyIsFriendly | kFEnemyIsHostile | kFLandedHit |
                                    kFMustHaveTarget | kFNoHitLanded | kFWeaponEmbedded |
                                    kFNoEmbeddedWeapons | kFPathing | kFNotPathing | kFNoAdditive;

// Must match the early return of LayerMaskPasses; a value accepted here and not there would let a
// plain record skip a test that could fail.
constexpr bool NeutralLayerMask(int16_t mask) {
    return mask == 0 || mask == -1 || mask == 32767;
}

// The record's default values of the fields from `PhaseValidity` to `RecentUpDownWindow`, read as
// two words (the record's layout, checked by the branch tests): both phase validities 32767 and
// no `PadDown` (`Event` left out); no `PadUp`, every difficulty without the New Game Plus bits and
// a negative `HealthThreshold`. `InteractionType` 0 and `CameraAtOrbitConstraint` 255 as one
// half-word.
constexpr uint64_t kPhaseWordMask = 0xFFFF0000FFFFFFFFull, kPhaseWordDefault = 0x000000007FFF7FFFull;
// On a little-endian machine bits 0 to 15 are `PadUp`, bits 16 to 21 the difficulty bits, which
// must read 0x0F, and bit 47 the sign of `HealthThreshold`. The bits left out of the mask may hold
// anything.
constexpr uint64_t kPadWordMask = 0x00008000003FFFFFull, kPadWordDefault = 0x00008000000F0000ull;
// The low byte is `InteractionType` 0 and the high byte `CameraAtOrbitConstraint` 255.
constexpr uint16_t kInteractionCameraDefault = 0xFF00;

// Each memcpy starts at one field and reads on into its neighbours, so moving any field between
// `PhaseValidity` and `RecentUpDownWindow` breaks this test. The comparisons are joined with & so
// that all of them are evaluated without a jump.
bool DefaultWordsHold(const dc::tBranch* b) {
    uint64_t phase, pad;
    uint16_t interaction;
    std::memcpy(&phase, reinterpret_cast<const unsigned char*>(&b->PhaseValidity), sizeof phase);
    std::memcpy(&pad, reinterpret_cast<const unsigned char*>(&b->PadUp), sizeof pad);
    std::memcpy(&interaction, reinterpret_cast<const unsigned char*>(&b->InteractionType),
                sizeof interaction);
    return ((phase & kPhaseWordMask) == kPhaseWordDefault) & ((pad & kPadWordMask) == kPadWordDefault) &
           (interaction == kInteractionCameraDefault);
}

// A plain record: type 0 and every field that only the rare tests read at its neutral value, so
// those tests pass and can be skipped. Most records are plain and hold the defaults, which two
// words and a half-word show at once; the other neutral values are tested one by one.
[[gnu::always_inline]] inline bool PlainRecord(const dc::tBranch* b) {
    // Adding 1 folds both "no marker" values together: ~0 wraps to 0 and 0 becomes 1, so four
    // unused ids give at most 1. An id of 5 gives 6, and the record is not plain.
    const uint64_t markers = (b->SelfMarkerID + 1) | (b->EnemyMarkerID + 1) | (b->SelfMarkerIDFalse + 1) |
                             (b->EnemyMarkerIDFalse + 1);
    const uint64_t pointers = reinterpret_cast<uintptr_t>(b->PropStatus) |
                              reinterpret_cast<uintptr_t>(b->AttributeStatus) |
                              reinterpret_cast<uintptr_t>(b->ThrowOutStatus) |
                              reinterpret_cast<uintptr_t>(b->EnemyThrowOutStatus) | b->ExposedSideName;
    // Each term is zero when neutral, so one OR tests them all. The XOR turns "all 13 ignore bits
    // set" into zero; a single clear bit leaves a nonzero result.
    const uint32_t fields =
        uint32_t(b->Type) | (b->Flags & kRareTestFlags) | ((b->IgnoreFlags.IgnoreFlags & 0x1FFFu) ^ 0x1FFFu);
    if ((fields | pointers | (markers > 1 ? 1u : 0u)) != 0) return false;
    // These two events are decided by the agent state and not by the context's event, which the
    // plain list does not handle.
    if (b->Event == kEAgentStateSwitched || b->Event == kEAgentStateJustSwitched) return false;
    if (DefaultWordsHold(b)) return true;
    // Reached by records that are neutral without holding the defaults, for example a layer mask
    // of 0 or -1 in place of 32767.
    const uint32_t small = b->PadDown | b->PadUp | b->InteractionType | ((b->Difficulty & 0x3Fu) ^ 0x0Fu) |
                           (uint8_t(b->CameraAtOrbitConstraint) ^ 0xFFu);
    return small == 0 && b->HealthThreshold < 0 && NeutralLayerMask(b->PhaseValidity) &&
           NeutralLayerMask(b->EnemyPhaseValidity);
}

// The ordered tests; kPlain leaves out the tests that a plain record in a plain selection passes.
template <bool kPlain>
[[gnu::always_inline]] inline int32_t OrderedTests(MoveContext& c, const SelectionFacts& f,
                                                   const dc::tBranch* b, const dc::tBranch** resolvedOut,
                                                   int32_t* scoreOut) {
    // The order is part of the result: the first failing test supplies the returned code.
    // resolvedOut and scoreOut are written only on success. A new test that a plain record could
    // fail must stay outside the kPlain conditions, or PlainRecord must learn to exclude it.
    const BranchTestHooks& h = g_tests;
    const uint8_t type = b->Type;
    // Used below without a null test: a null owner leaves creatureAvailable false, so the first
    // test has already returned.
    goSoldier* const creature = c.creature;
    goCreature* const enemyCreature = f.enemyCreature;
    const int32_t event = c.event;
    // Cleared for each branch, since the flag lives in the context and would otherwise carry over
    // from the branch tested before.
    c.interactionPrevented = false;
    // 1, 2, 3
    if (!c.creatureAvailable) return kRAvailabilityCheckFailed;
    // A plain branch (type 0) skips every typed test below.
    const bool typed = !kPlain && type != 0;
    if (!kPlain) {
        if (typed && type == kTOptional && h.optionMatches != nullptr && !h.optionMatches(b))
            return kROptionalBranchFailed;
        // TestPad may succeed and still raise interactionPrevented. The remaining tests then run,
        // and EvaluateWith turns the success into a pad failure at the end.
        if (c.padChecksOff == 0 && !c.TestPad(b, &c.interactionPrevented)) return kRPadFailed;
    }
    // 4
    if ((b->Flags & c.availability) == 0) return kRFlagsFailed;
    {
        const uint32_t wanted = b->Flags & (kFAllowWhileFrozen | kFAllowWhileDying);
        uint32_t state = c.blocking;
        // The allow flags must equal the state in both directions, so a branch allowed while dying
        // fails for a living creature. For the death event the dying bit is taken from the branch
        // itself, which makes that half of the comparison pass either way.
        if (event == kEDeath) state &= ~kBlockingDying, state |= wanted & kBlockingDying;
        if (wanted != state) return kRExactFlagsFailed;
    }
    // 5
    if (!kPlain && (b->Event == kEAgentStateSwitched || b->Event == kEAgentStateJustSwitched)) {
        const int32_t s =
            h.agentState != nullptr ? h.agentState(creature, b->Event == kEAgentStateJustSwitched) : 0;
        const int32_t mod = b->EventMod;
        // A state s matches modifier s + 13, so state 1 needs 14. States 3 to 6 form one group:
        // state 5 accepts any modifier from 16 to 19 and not just 18. Without the hook the state
        // is 0 and only 13 matches.
        if (!((s >= 3 && s <= 6 && mod >= 16 && mod <= 19) || mod == s + 13)) return kREventFailed;
    } else if (event != kEventAny) {
        // IsFilteredOut makes the same comparison, but TestBranch comes here without that filter.
        if (uint32_t(event) != b->Event) return kREventFailed;
        if (!kPlain) {
            const ActiveMoveInfo* snapshot = c.snapshot;
            if (event == kEHit || event == kEHitTarget) {
                if (b->EventMod == kEMDown || snapshot == nullptr) return kREventFailed;
                // A context made from a request may skip the frame bit when its fromRequest field
                // is set; a running move must have the bit this frame. The snapshot itself is
                // required in both cases.
                if (c.fromRequest == 0 && (snapshot->frameBits & 0x2) == 0) return kREventFailed;
            }
            if (event == kEBlocked && (snapshot == nullptr || (snapshot->frameBits & 0x8) == 0))
                return kREventFailed;
            // Applies to the whole range from kEHit to kEBlocked: a branch on these events counts
            // only when it is immediate.
            if (event >= kEHit && event <= kEBlocked && (b->Flags & kFImmediate) == 0) return kREventFailed;
        }
    }
    // 6, 7, 8, 9
    if (b->LuaEvent != c.luaEvent) return kRLuaEventFailed;
    if (!kPlain) {
        // The common cases inline: no pad masks, no exposed side, every difficulty.
        if ((b->PadDown | b->PadUp | b->ExposedSideName) != 0) {
            if (b->PadDown != 0 && !c.TestPadDown(b)) return kRPadDownFailed;
            if (b->PadUp != 0 && !c.TestPadUp(b)) return kRPadUpFailed;
            if (b->ExposedSideName != 0 && !c.TestExposedSide(b)) return kRExposedSideFailed;
        }
        if ((b->Difficulty & 0x0F) != 0x0F || (b->Difficulty & 0x30) != 0 || h.difficultyBit != nullptr)
            if (!c.TestDifficulty(b)) return kRDifficultyFailed;
        // 10
        if (h.statusTests != nullptr) {
            const int32_t code = h.statusTests(c, b);
            if (code != kRSucceeded) return code;
        }
        if (h.throwOutStatus != nullptr &&
            (b->ThrowOutStatus != nullptr || b->EnemyThrowOutStatus != nullptr)) {
            const int32_t code = h.throwOutStatus(c, b);
            if (code != kRSucceeded) return code;
        }
        if (h.meterTests != nullptr) {
            const int32_t code = h.meterTests(c, b);
            if (code != kRSucceeded) return code;
        }
        // 11
        if (typed && type == kTEnemyStateFiltered) {
            const auto* filtered = reinterpret_cast<const dc::tEnemyStateFilteredBranch*>(b);
            const uint32_t required = uint16_t(filtered->EnemyStateFilter.Allowed);
            const uint32_t rejected = uint16_t(filtered->EnemyStateFilter.Rejected);
            const int32_t s =
                enemyCreature != nullptr && h.enemyState != nullptr ? h.enemyState(enemyCreature) : -1;
            // Without an enemy the state passed is -1. The test after it then fails a branch that
            // has any required or rejected state, so only an empty filter passes with no enemy.
            if (!TestPhase(enemyCreature != nullptr ? s : -1, required, rejected))
                return kREnemyStateFilterFailed;
            if (enemyCreature == nullptr && (required | rejected) != 0) return kREnemyStateFilterFailed;
        }
        if (typed && type == kTSku && h.skuMatches != nullptr && !h.skuMatches(b)) return kRSkuFailed;
        // 12, 13
        if ((b->Flags & kFMustHaveTarget) != 0 && enemyCreature == nullptr) return kRMustHaveTargetFailed;
        if ((b->Flags & kFCustom) != 0 && (c.snapshot == nullptr || (c.snapshot->statusWords[0] & 0x2) == 0))
            return kRCustomFailed;
    }
    // One shared bit is enough, and a branch with HitFlags 0 never passes. The exclusion comes
    // second: one shared bit there rejects a branch that has just matched.
    if ((c.hitFlags & b->HitFlags) == 0) return kRHitFlagsFailed;
    if ((c.hitFlags & b->ExcludeHitFlags) != 0) return kRExcludeHitFlagsFailed;
    if (!kPlain) {
        // 14, 15, 16
        if ((b->Flags & (kFWeaponEmbedded | kFNoEmbeddedWeapons | kFPathing | kFNotPathing)) != 0 &&
            !c.TestStatusFlags(b))
            return kRStatusFlagsFailed;
        if (typed && type == kTSynch &&
            reinterpret_cast<const dc::tBranchSynch*>(b)->WallSynchStatus != nullptr &&
            h.wallSynch != nullptr && !h.wallSynch(c, b))
            return kRWallSynchFailed;
        // Shares its failure code with the passive-play test below, so the code alone does not
        // tell which of the two failed.
        if ((b->Flags & kFNoAdditive) != 0 && h.additive != nullptr && h.additive(creature))
            return kRPlayPassiveFailed;
        if (typed) {
            if (type == kTPlayPassive && h.playPassive != nullptr && !h.playPassive(c, b))
                return kRPlayPassiveFailed;
            // 17, 18, 19
            if ((type == kTNavigation || type == kTOptional) && h.navigation != nullptr) {
                const int32_t code = h.navigation(c, b);
                if (code != kRSucceeded) return code;
            }
            if (type == kTTraverseLink && (h.traverseLink == nullptr || !h.traverseLink(c, b)))
                return kRTraverseLinkFailed; // no creature is on a traverse link until they exist
            if (type == kTLocomotion && !c.TestLocomotion(b)) return kRLocomotionFailed;
            if (type == kTTraversal && h.traversal != nullptr && !h.traversal(c, b)) return kRTraversalFailed;
            if (type == kTBoatNavigation && h.boatNavigation != nullptr && !h.boatNavigation(c, b))
                return kRBoatNavigationFailed;
        }
        // 20, 21
        if (h.branchTested != nullptr) h.branchTested(creature, b);
        if (b->PropStatus != nullptr && h.props != nullptr && !h.props(c, b)) return kRPropsFailed;
        if (((b->IgnoreFlags.IgnoreFlags & 0x1FFFu) != 0x1FFFu || h.statusBits != nullptr) &&
            !c.TestIgnoreFlags(b))
            return kRIgnoreFlagsFailed;
        // 22
        if (b->HealthThreshold >= 0 && uint16_t(b->HealthThreshold) != creature->GetHealthThreshold())
            return kRHealthThresholdFailed;
        if (!LayerMaskPasses(creature, b->PhaseValidity)) return kROwnPhaseFailed;
        if (!LayerMaskPasses(enemyCreature, b->EnemyPhaseValidity)) return kREnemyPhaseFailed;
        // 23
        const uint32_t systemFlags = c.moveSystemFlags;
        if ((b->Flags & kFLandedHit) != 0 && (systemFlags & kMoveSystemLandedHit) == 0)
            return kRLandedHitFailed;
        if ((b->Flags & kFNoHitLanded) != 0 && (systemFlags & kMoveSystemLandedHit) != 0)
            return kRNoHitLandedFailed;
        // 24
        if ((b->Flags & (kFEnemyIsFriendly | kFEnemyIsHostile)) != 0) {
            if (enemyCreature == nullptr) return kREnemyFriendlyFailed;
            // Without the hook nobody is hostile: a branch that asks for a friendly enemy passes
            // and one that asks for a hostile enemy fails.
            const bool hostile = h.hostile != nullptr && h.hostile(creature, enemyCreature);
            if ((b->Flags & kFEnemyIsFriendly) != 0 && hostile) return kREnemyFriendlyFailed;
            if ((b->Flags & kFEnemyIsHostile) != 0 && !hostile) return kREnemyFriendlyFailed;
        }
    }
    // 25
    const bool chained =
        typed && (type == kTDecision || type == kTLuaDecision || type == kTLineTest || type == kTBranchBlock);
    // Decisions run here, before the tags, markers and contexts are tested, so a Lua decision can
    // be asked for a branch that is rejected afterwards. The tests and the score below read the
    // outer branch `b`; the resolved one is only handed back.
    const dc::tBranch* resolved = chained ? ResolveBranchChain(b, creature, enemyCreature) : b;
    if (resolved == nullptr) return kRTypesFailed;
    // 26, 27, 28
    if ((b->Tags & ~c.ownTags) != 0) return kROwnTagsFailed;
    // Every required tag must be present: 0b101 against 0b001 leaves 0b100 and fails. With no
    // enemy the tags are 0, so any required enemy tag fails.
    if ((b->EnemyTags & ~f.enemyTags) != 0) return kREnemyTagsFailed;
    if (!kPlain) {
        // Answers false without a creature or a hook. A required marker therefore fails in that
        // case, and a forbidden one passes.
        const auto carries = [](goCreature* who, uint64_t marker) {
            return who != nullptr && g_tests.carriesMarker != nullptr && g_tests.carriesMarker(who, marker);
        };
        constexpr uint64_t kNoMarker = ~uint64_t(0);
        // 0 and ~0 name no marker: each id + 1 is then 0 or 1, so one test passes them all.
        if (((b->SelfMarkerID + 1) | (b->EnemyMarkerID + 1) | (b->SelfMarkerIDFalse + 1) |
             (b->EnemyMarkerIDFalse + 1)) > 1) {
            if (b->SelfMarkerID != kNoMarker && b->SelfMarkerID != 0 && !carries(creature, b->SelfMarkerID))
                return kRMarkerIDFailed;
            if (b->EnemyMarkerID != kNoMarker && b->EnemyMarkerID != 0 &&
                !carries(enemyCreature, b->EnemyMarkerID))
                return kRMarkerIDFailed;
            if (b->SelfMarkerIDFalse != kNoMarker && b->SelfMarkerIDFalse != 0 &&
                carries(creature, b->SelfMarkerIDFalse))
                return kRMarkerIDFalseFailed;
            if (b->EnemyMarkerIDFalse != kNoMarker && b->EnemyMarkerIDFalse != 0 &&
                carries(enemyCreature, b->EnemyMarkerIDFalse))
                return kRMarkerIDFalseFailed;
        }
        if (b->InteractionType != 0 &&
            (h.interactionType == nullptr || h.interactionType(creature) != b->InteractionType))
            return kRInteractionTypeFailed;
    }
    // 29: the costs are counted apart and summed at the end (one sum, not a copy per path).
    int32_t pickupCost = b->PickupStatus == nullptr ? 2 : 0;
    // The cast is valid because the type was compared first. Both costs together make 4.
    if (!kPlain && type == kTTraversal &&
        reinterpret_cast<const dc::tBranchTraversal*>(b)->BranchOnNextFrameComplete == 0)
        pickupCost += 2;
    // 30, 31: one default match costs 4, whichever context takes it.
    const uint64_t own = c.ownContext;
    bool defaultTaken = false;
    // SelfContext 0 accepts any context at no cost. With SelfContext 7, a creature in context 7
    // passes, one in 9 fails, and one without a context passes as a default match that costs 4.
    // The invert flag swaps the first two outcomes and leaves the third alone.
    if (b->SelfContext != 0) {
        if (b->SelfContext == own) {
            if (own != 0 && (b->Flags & kFSelfContextInvert) != 0) return kRSelfContextFailed;
        } else if (own == 0) {
            defaultTaken = true;
        } else if ((b->Flags & kFSelfContextInvert) == 0) {
            return kRSelfContextFailed;
        }
    }
    const uint64_t e = f.enemyContext;
    // Unlike the creature's own context, a branch that names no enemy context does pay the default
    // cost when the enemy has one. Two unset contexts are equal and cost nothing.
    if (b->EnemyContext == e) {
        if (e != 0 && (b->Flags & kFEnemyContextInvert) != 0) return kREnemyContextFailed;
    } else if (e != 0) {
        if (b->EnemyContext == 0) {
            defaultTaken = true;
        } else if ((b->Flags & kFEnemyContextInvert) == 0) {
            return kREnemyContextFailed;
        }
    } else {
        defaultTaken = true;
    }
    // 32, 33
    if ((b->PartFlags & ~c.partFlags) != 0) return kRPartFlagsFailed;
    const int32_t partCost = b->PartFlags == 0 ? 8 : 0;
    // Two different ids fail only when both are set; when just one side is 0 the branch passes and
    // pays 16 below, so an exact match wins over a general one.
    if (b->EnemyID != f.enemyId && b->EnemyID != 0 && f.enemyId != 0) return kREnemyIdFailed;
    const int32_t idCost = b->EnemyID != f.enemyId ? 16 : 0;
    // The largest total is 4 + 4 + 8 + 16 = 32, far less than the 256 between classes, so costs
    // order branches inside a class and never across classes.
    const int32_t s = -(pickupCost + (defaultTaken ? 4 : 0) + partCost + idCost);
    // 34, 35
    if (!kPlain) {
        if (b->Move != nullptr && h.layerBusy != nullptr && h.layerBusy(creature, b->Move))
            return kRAnimLayersFailed;
        if (b->AttributeStatus != nullptr && h.attribute != nullptr && !h.attribute(c, b))
            return kRAttributeCheckFailed;
        if (uint8_t(b->CameraAtOrbitConstraint) != 255 && !c.TestCameraOrbit(b)) return kRCameraFailed;
    }
    // 36
    int32_t cls = 3;
    // The first match decides, so a branch with both flags is class 5. Scores run from 256 - 32 =
    // 224 to 5 * 256 = 1280. Under Branch_EffectivePriority a `Priority` of 1 becomes 2001 and
    // beats every score, while a negative one loses to every score; a higher class here must stay
    // below 2001.
    if ((b->Flags & kFPriority) != 0)
        cls = 5;
    else if ((b->Flags & kFImmediate) != 0)
        cls = 4;
    else if (HoldModifier(b->EventMod))
        cls = 2;
    else if (b->Event == kEAuto)
        cls = 1;
    *resolvedOut = resolved;
    *scoreOut = s + 256 * cls;
    return kRSucceeded;
}

[[gnu::noinline]] int32_t AllTests(MoveContext& c, const SelectionFacts& f, const dc::tBranch* b,
                                   const dc::tBranch** resolvedOut, int32_t* scoreOut) {
    return OrderedTests<false>(c, f, b, resolvedOut, scoreOut);
}

// Declared ahead because blocks and branches call each other: EvaluateBlock evaluates its members,
// which may be blocks again.
int32_t EvaluateWith(MoveContext& c, const SelectionFacts& f, const dc::tBranch* branch, uint32_t index,
                     SelectionCandidates* candidates);

[[gnu::noinline]] int32_t EvaluateBlock(MoveContext& c, const SelectionFacts& f, const dc::tBranch* branch,
                                        uint32_t index, SelectionCandidates* candidates) {
    // Stops a block that contains itself, directly or through others, from recursing without end.
    if (c.blockDepth >= kMaxBlockDepth) {
        if (FirstBranchReport(branch))
            tb::DebugPrintf("branch selection: block %p nests deeper than %d; its members are not tested\n",
                            static_cast<const void*>(branch), kMaxBlockDepth);
        return kRBlockBranchFailed;
    }
    uint32_t count = 0;
    const dc::tBranch* const* members = BlockMembers(branch, &count);
    // The member count restarts at the outermost block only, so the limit covers all nested blocks
    // together and not each of them.
    if (c.blockDepth == 0) c.blockMembers = 0;
    ++c.blockDepth;
    for (uint32_t i = 0; i < count; ++i) {
        if (c.blockMembers >= kMaxBlockMembers) {
            if (FirstBranchReport(branch))
                tb::DebugPrintf("branch selection: block %p holds more than %u members in all; "
                                "the rest are not tested\n",
                                static_cast<const void*>(branch), kMaxBlockMembers);
            break;
        }
        // Counted before the null test and the filter, so skipped members use up the limit as
        // well.
        ++c.blockMembers;
        const dc::tBranch* member = members[i];
        if (member == nullptr || c.IsFilteredOut(member)) continue;
        float start = Half(member->Off);
        // Members are tested and stored under the block's own index. They share one fired bit, so
        // taking a fork-once member expires the other members of that block for the running move.
        if (c.snapshot != nullptr && c.TestWindow(member, index, &start) != kRSucceeded) continue;
        EvaluateWith(c, f, member, index, candidates);
    }
    // Must be reached on every way out of the loop, which is why the limit above breaks instead of
    // returning.
    --c.blockDepth;
    // A block reports failure even when members were added; the candidate table is where its
    // result shows.
    return kRBlockBranchFailed;
}

// One branch: a block's members, or the tether test, the ordered tests and the table's add rule.
[[gnu::always_inline]] inline int32_t EvaluateWith(MoveContext& c, const SelectionFacts& f,
                                                   const dc::tBranch* branch, uint32_t index,
                                                   SelectionCandidates* candidates) {
    if (branch->Type == kTBranchBlock) return EvaluateBlock(c, f, branch, index, candidates);
    // Tested ahead of the list for both kinds of record. TestBranch does not go through here and
    // so does not make this test.
    if ((branch->Flags & kFTetherTarget) != 0 && c.actors[1].creature == nullptr) return kRTetherTargetFailed;
    const dc::tBranch* resolved = nullptr;
    int32_t score = 0;
    int32_t result;
    if (f.plainSelection && PlainRecord(branch)) {
        result = OrderedTests<true>(c, f, branch, &resolved, &score);
#ifndef NDEBUG
        // The skipped tests pass on a plain record: the whole list answers the same.
        const dc::tBranch* wholeResolved = nullptr;
        int32_t wholeScore = 0;
        const int32_t whole = AllTests(c, f, branch, &wholeResolved, &wholeScore);
        // Guards the promise of PlainRecord: a test added to the full list that a plain record can
        // fail shows up here in debug builds. The score is compared only on success, since a
        // failure leaves it unwritten.
        TB_ASSERT(whole == result &&
                      (result != kRSucceeded || (wholeResolved == resolved && wholeScore == score)),
                  "plain branch %p: %d against the whole list's %d", static_cast<const void*>(branch), result,
                  whole);
#endif
    } else {
        result = AllTests(c, f, branch, &resolved, &score);
    }
    if (result != kRSucceeded) return result;
    // Looked at after the tests, so the shared flag is raised only by a branch that would
    // otherwise have become a candidate.
    if (c.interactionPrevented) {
        BranchSelection_InteractionPrevented() = true;
        return kRPadFailed;
    }
    (void)candidates->AddResolved(branch, resolved, int32_t(index), score);
    // Success means that the tests passed. The table's own answer is dropped, so a branch turned
    // away for a lower priority still counts as successful.
    return kRSucceeded;
}

} // namespace

// Gathers the facts again on each call, so edits to the context between calls are seen. The list
// versions gather them once and rely on the context staying as it is until they return.
int32_t MoveContext::EvaluateBranch(const dc::tBranch* branch, uint32_t index,
                                    SelectionCandidates* candidates, float startTime) {
    (void)startTime; // the table keeps each candidate's `Off` as its start time
    return EvaluateWith(*this, FactsOf(*this), branch, index, candidates);
}

// Runs the ordered tests alone: no filter, no time window, no tether test and no candidate table.
// A block given here fails with kRTypesFailed at the latest, because blocks resolve to nothing.
int32_t MoveContext::TestBranch(const dc::tBranch* b, const dc::tBranch** resolvedOut, int32_t* scoreOut) {
    return AllTests(*this, FactsOf(*this), b, resolvedOut, scoreOut);
}

void MoveContext::EvaluateBranchList(const dc::tBranch* const* branches, uint32_t count,
                                     SelectionCandidates* candidates, uint64_t expired[4]) {
    if (branches == nullptr) return;
    // The index doubles as the fired-bit number, so branches past the limit are not tested at all.
    if (count > kMaxFiredBranches) count = kMaxFiredBranches;
    const SelectionFacts facts = FactsOf(*this);
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tBranch* b = branches[i];
        if (b == nullptr) continue;
        // Blocks are left out because their return value says nothing about their members.
        const bool hold = b->Type != kTBranchBlock && b->EventMod == kEMHoldDown;
        if (IsFilteredOut(b)) {
            if (hold) SetBit(expired, i);
            continue;
        }
        float start = Half(b->Off);
        int32_t result = TestWindow(b, i, &start);
        if (result == kRSucceeded) result = EvaluateWith(*this, facts, b, i, candidates);
        // A hold branch that fails a test inside its window is marked, and once the caller merges
        // the bits TestWindow refuses it for the rest of that move. A window failure is exempt, as
        // it also occurs before the window opens.
        if (hold && padChecksOff == 0 && result != kRSucceeded && result != kRTimeWindowFailed)
            SetBit(expired, i);
    }
}

// For lists that belong to no running move: there is no time window, no index limit and no expiry.
// The callers here leave context.snapshot null, so block members skip their window test too.
void MoveContext::EvaluateAll(const dc::tBranch* const* branches, uint32_t count,
                              SelectionCandidates* candidates) {
    if (branches == nullptr) return;
    const SelectionFacts facts = FactsOf(*this);
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tBranch* b = branches[i];
        if (b == nullptr || IsFilteredOut(b)) continue;
        EvaluateWith(*this, facts, b, i, candidates);
    }
}

const dc::tBranch* ResolveBranchChain(const dc::tBranch* branch, goSoldier* creature, goCreature* target) {
    const BranchTestHooks& h = g_tests;
    for (int32_t step = 0; branch != nullptr; ++step) {
        // Bounds chains that lead back to themselves; such a chain ends with no branch instead of
        // looping.
        if (step >= kMaxDecisionSteps) {
            if (FirstBranchReport(branch))
                tb::DebugPrintf(
                    "branch selection: decision chain through %p is longer than %d steps; no branch\n",
                    static_cast<const void*>(branch), kMaxDecisionSteps);
            return nullptr;
        }
        switch (branch->Type) {
        case kTDecision: {
            const auto* d = reinterpret_cast<const dc::tBranchDecision*>(branch);
            // Without the hook or a creature the condition counts as false and FalseBranch is
            // followed. If that pointer is null the loop ends and the result is no branch.
            const bool yes =
                h.evalCondition != nullptr && creature != nullptr && h.evalCondition(creature, d->Decision);
            branch = yes ? d->TrueBranch : d->FalseBranch;
            break;
        }
        case kTLuaDecision: {
            const auto* d = reinterpret_cast<const dc::tBranchLuaDecision*>(branch);
            uint64_t outcome = 0;
            // A Lua decision has no default side: a missing hook, creature or hook name, or a
            // failed call, ends the chain with nothing.
            if (h.luaDecision == nullptr || creature == nullptr || d->HookName == nullptr ||
                !h.luaDecision(creature, branch, d->HookName, &outcome))
                return nullptr;
            // An outcome that is not in the map gives null and ends the loop; one that is found
            // may be a decision again and is resolved in turn.
            branch = FindOutcome(d, outcome);
            break;
        }
        case kTLineTest: {
            const auto* l = reinterpret_cast<const dc::tBranchLineTest*>(branch);
            const bool hit =
                h.lineTest != nullptr && creature != nullptr && h.lineTest(creature, target, branch);
            // ResultCondition 0 asks for a hit and any other value for a miss. With no hook there
            // is never a hit, so a branch that asks for a miss passes.
            const bool wantHit = l->ResultCondition == 0;
            return hit == wantHit ? branch : nullptr;
        }
        case kTBranchBlock:
            return nullptr; // a block's members are tested one by one; the block plays nothing
        default:
            return branch;
        }
    }
    return nullptr;
}

namespace {

const dc::tBranch* PickResolved(const SelectionCandidates& candidates, const BranchCandidate** chosenOut) {
    *chosenOut = nullptr;
    if (candidates.count <= 0) return nullptr;
    // Draws from the program-wide generator, so an empty table returns earlier and leaves the
    // random sequence untouched.
    const BranchCandidate* chosen = candidates.Choose();
    *chosenOut = chosen;
    // The candidate keeps the branch as listed, with its flags, index and `Off`, while the result
    // holds what the chain led to. Callers need both.
    return chosen != nullptr && chosen->result != nullptr ? chosen->result->resolved : nullptr;
}

// The branches of one snapshot's move into the candidates; the newly expired bits of the
// primary move go into its running move's fired bits.
void TestSnapshot(MoveContext* context, const ActiveMoveInfo* snapshot, SelectionCandidates* candidates,
                  bool markExpired) {
    if (snapshot == nullptr || snapshot->move == nullptr) return;
    context->snapshot = snapshot;
    uint64_t expired[4] = {};
    context->EvaluateBranchList(snapshot->move->BranchList.Data(), snapshot->move->BranchList.Count(),
                                candidates, expired);
    // Execute passes markExpired only for a request with its own snapshot that is not just
    // choosing, so a query leaves the running move's bits alone.
    if (!markExpired || (snapshot->flags & kSnapshotPrimary) == 0) return;
    MoveSystem* system = context->creature->moveSystem;
    if (MoveInstance* running =
            system != nullptr ? system->FindInstanceByRequestId(snapshot->requestId) : nullptr)
        for (int32_t w = 0; w < 4; ++w) running->firedBranches[w] |= expired[w];
}

} // namespace

const dc::tBranch* MoveRequest::Execute(int32_t kind) {
    if (creature == nullptr || creature->moveSystem == nullptr) return nullptr;
    // Opened before any hook can run and closed on every return, so requests that scripts post
    // during the tests wait until this call is over, including the PlayMove at its end.
    BranchSelectionScope scope;
    MoveSystem* system = creature->moveSystem;
    MoveContext context;
    context.InitFromRequest(*this);
    SelectionCandidates candidates;
    // A request that names a snapshot tests that move alone; it does not fall back to other moves
    // or to the creature's own list.
    if (snapshot != nullptr) {
        TestSnapshot(&context, snapshot, &candidates, kind != kExecuteChooseOnly);
    } else {
        // A dead creature answers nothing but the death event on this path.
        if (creature->IsDead() && event != kEDeath) return nullptr;
        const ActiveMoveInfo* primary = system->GetPrimarySnapshot();
        TestSnapshot(&context, primary, &candidates, false);
        // Other moves are asked in list order and only until one yields a candidate. A candidate
        // of the primary move therefore wins over any other move, whatever the scores.
        for (int32_t i = 0; candidates.count == 0 && i < system->activeList.count; ++i) {
            const ActiveMoveInfo* other = system->activeList.items[i];
            if (other == primary || (other->statusWords[0] & 0x10) != 0) continue;
            TestSnapshot(&context, other, &candidates, false);
        }
        if (candidates.count == 0) {
            // The last tested snapshot must be dropped, or the filter and the tests would judge
            // these lists by a move they do not belong to.
            context.snapshot = nullptr;
            const dc::tCombat* set = MoveSetOf(creature);
            goCreature* enemyCreature = context.enemy->creature;
            if (enemyCreature != nullptr && set != nullptr && g_tests.enemyBranches != nullptr) {
                const dc::tBranch* pairs[kBranchCandidateCapacity];
                const uint32_t n =
                    g_tests.enemyBranches(enemyCreature, set->ID, pairs, kBranchCandidateCapacity);
                // The hook's count is clamped to the buffer, so a count larger than 64 does not
                // read past the array. The branches made for this enemy and the creature's own
                // list below share one table and compete by priority.
                context.EvaluateAll(pairs, n < kBranchCandidateCapacity ? n : kBranchCandidateCapacity,
                                    &candidates);
            }
            if (const auto* data = static_cast<const dc::tCreature*>(system->moveData))
                context.EvaluateAll(data->BranchList.Data(), data->BranchList.Count(), &candidates);
        }
    }
    const BranchCandidate* chosen = nullptr;
    const dc::tBranch* resolved = PickResolved(candidates, &chosen);
    if (resolved == nullptr) return nullptr;
    // Happens for every kind, so a request that only chooses also clears the timer when a reaction
    // is found.
    if ((event == kEReaction || event == kEBroadcastReaction) && creature->controlKind != 4 &&
        g_tests.clearReactionTimer != nullptr)
        (void)g_tests.clearReactionTimer(creature);
    MoveInstance* running =
        snapshot != nullptr ? system->FindInstanceByRequestId(snapshot->requestId) : nullptr;
    // Storing needs a running move and a branch that is not immediate. Otherwise a pending request
    // falls through and returns the branch without storing or playing it.
    if (kind == kExecutePending && running != nullptr && (chosen->branch->Flags & kFImmediate) == 0) {
        // An equal priority replaces the stored branch, so the latest request wins a tie. The
        // branch is returned even when the stored one was kept.
        if (running->pendingBranch == nullptr || candidates.priority >= running->pendingPriority) {
            MoveInstance_SetPendingBranch(running, resolved, chosen->off, 0);
            running->pendingPriority = candidates.priority;
        }
        return resolved;
    }
    if (kind == kExecuteChooseOnly || kind == kExecutePending) return resolved;
    // The resolved branch is played: resolving it again would ask a Lua decision twice.
    system->PlayMove(false, running, resolved, -1.0f, 0.0f, 0.0f, false);
    return resolved;
}

const dc::tBranch* MoveRequest_ExecuteEvent(goSoldier* creature, goCreature* other, int32_t event,
                                            uint64_t hitFlags, int32_t kind) {
    if (creature == nullptr || creature->moveSystem == nullptr) return nullptr;
    MoveRequest request;
    InitMoveContext(&request, creature, other, event);
    // Set after InitMoveContext, which resets the request.
    if (hitFlags != 0) request.hitFlags = hitFlags;
    // Kinds outside the known range are turned into a plain query, so a wrong value cannot start a
    // move.
    return request.Execute(kind >= kExecutePlay && kind <= kExecuteChooseOnly ? kind : kExecuteChooseOnly);
}

bool MoveRequest_InteractionCanStart(goSoldier* creature) {
    if (creature == nullptr) return false;
    const MoveSystem* system = creature->moveSystem;
    if (system == nullptr || system->AllNavigationOrUseWorld()) return true;
    // Nothing is played, but this is a full selection: hooks are asked, a random draw is made when
    // there are candidates, and waiting script requests may run before it returns.
    return MoveRequest_ExecuteEvent(creature, nullptr, kENavigateAll, 0, kExecuteChooseOnly) != nullptr;
}

const dc::tBranch* MoveRequest::ExecuteAgainstPlayer(int32_t event, goSoldier* source) {
    if (source == nullptr || source->moveSystem == nullptr) return nullptr;
    goSoldier* player = g_player != nullptr ? g_player->creature : nullptr;
    MoveRequest request;
    // When the source is the player, the enemy is left empty so that the creature is not matched
    // against itself.
    InitMoveContext(&request, source, player != source ? player : nullptr, event);
    return request.Execute(kExecutePlay);
}

namespace {

// The evaluation's frame is several kilobytes: kept out of the guard below, so that a move that
// tests nothing this frame pays no more than the guard's loads.
[[gnu::noinline]] float EvaluateRunningBranches(MoveInstance* instance, float progress) {
    MoveSystem* system = instance->system;
    goSoldier* creature = system->owner;
    const ActiveMoveInfo* snapshot = system->FindSnapshotByRequestId(instance->serial);
    if (snapshot == nullptr || snapshot->move == nullptr) return 0.0f;
    BranchSelectionScope scope;
    MoveContext context;
    // Reads the pad, so the pad tests apply here, unlike in a selection made from a request.
    context.InitForCreature(creature, true);
    context.snapshot = snapshot;
    SelectionCandidates candidates;
    uint64_t expired[4] = {};
    context.EvaluateBranchList(snapshot->move->BranchList.Data(), snapshot->move->BranchList.Count(),
                               &candidates, expired);
    // Stored before the early returns below, so a hold that lapsed is remembered in a frame that
    // yields no candidate.
    for (int32_t w = 0; w < 4; ++w) instance->firedBranches[w] |= expired[w];
    if (candidates.count == 0) return 0.0f;
    // A stored branch stays only when its priority is strictly higher; on a tie the new choice
    // goes on.
    if (instance->pendingBranch != nullptr && instance->pendingPriority > candidates.priority) return 0.0f;
    const BranchCandidate* chosen = nullptr;
    const dc::tBranch* r = PickResolved(candidates, &chosen);
    if (r == nullptr) return 0.0f;
    // A navigation branch without a move asks for movement and not for a play. The return value is
    // then the length of the first stick: (0.6, 0.6) gives about 0.85 and is returned, (0.5, 0.5)
    // gives about 0.71 and falls below the 0.8 threshold.
    if (r->Move == nullptr && r->Event == kENavigateAll) {
        const float m = context.input != nullptr
                            ? std::sqrt(context.input->stick[0][0] * context.input->stick[0][0] +
                                        context.input->stick[0][1] * context.input->stick[0][1])
                            : 0.0f;
        if (m >= 0.8f) return m;
        if (system->pendingIdleBranch != nullptr) return 0.0f;
        // Its scope nests inside this one, so script requests still wait for the outer selection.
        SelectRootIdleBranch(creature);
        if (system->pendingIdleBranch != nullptr) system->pendingIdleBranch = nullptr; // consumed
        return 0.0f;
    }
    instance->pendingBranch = nullptr;
    // Immediacy and `Off` come from the branch as listed, while the event, the modifier and the
    // fork-once flag below come from the resolved one. The two differ when a decision was
    // followed.
    if ((chosen->branch->Flags & kFImmediate) != 0) {
        if ((instance->flags & kMoveInstanceBranchesDisabled) == 0) {
            MoveInstance_SetPendingBranch(instance, r, 0.0f, 0);
            instance->pendingPriority = candidates.priority;
        }
    } else if (progress >= chosen->off || (r->Event != kEAuto && !HoldModifier(r->EventMod))) {
        // Automatic and hold branches wait for progress to reach `Off`: with Off 0.5 they are not
        // taken at 0.3 but are at 0.5. Other branches are taken as soon as they pass inside their
        // window.
        MoveInstance_SetPendingBranch(instance, r, 0.0f, 0); // taken at this frame's advance
        instance->pendingPriority = candidates.priority;
    } else {
        return 0.0f; // not yet: tested again next frame
    }
    // The index is that of the branch in the move's list, or of the enclosing block, which is the
    // number TestWindow looks up.
    if ((r->Flags & kFBranchForkOnce) != 0) MoveInstance_MarkBranchFired(instance, uint32_t(chosen->index));
    return 0.0f;
}

} // namespace

float MoveInstance_EvaluateBranches(MoveInstance* instance, float progress) {
    if (instance == nullptr || instance->alive == 0 || instance->system == nullptr) return 0.0f;
    goSoldier* creature = instance->system->owner;
    // Returns 0 for a creature that is not solid, the same value as for "no stick movement", so
    // callers cannot tell the two apart.
    if (creature == nullptr || !creature->IsSolid()) return 0.0f;
    return EvaluateRunningBranches(instance, progress);
}

namespace {

// One entry of a bank: its branches tested, then the choice: a branch without a move answers
// its MoveID; a move that already runs as the primary navigation move answers nothing; any other
// is played at once from position 0 (a result, with id -1).
bool TryIdleEntry(MoveContext* context, const dc::tBranch* const* branches, uint32_t count, int32_t* idOut) {
    if (branches == nullptr || count == 0) return false;
    // A fresh table for each bank entry: entries do not compete with one another, and the first
    // one that gives an answer ends the search.
    SelectionCandidates candidates;
    context->EvaluateAll(branches, count, &candidates);
    const BranchCandidate* chosen = nullptr;
    const dc::tBranch* r = PickResolved(candidates, &chosen);
    if (r == nullptr) return false;
    if (r->Move == nullptr) {
        *idOut = r->MoveID;
        return true;
    }
    const dc::tMove* primary = PrimaryMoveData(context->creature);
    // False lets the caller go on to the next entry instead of restarting the navigation move that
    // is already running.
    if (primary == r->Move && (primary->Flags & kFNavigationMove) != 0) return false;
    QueuedMoveRequest copy;
    if (!MakeRequest(&copy, kMoveSourceIdle, r)) return false;
    context->creature->moveSystem->PlayMove(false, nullptr, reinterpret_cast<const dc::tBranch*>(copy.branch),
                                            0.0f, 0.0f, 0.0f, false);
    // idOut is left as the caller set it, -1, when a move was played.
    return true;
}

} // namespace

int32_t SelectIdleBranchFor(goSoldier* creature, float dt) {
    (void)dt;
    if (creature == nullptr || creature->moveSystem == nullptr) return -1;
    MoveSystem* system = creature->moveSystem;
    const ActiveMoveInfo* primary = system->GetPrimarySnapshot();
    // A move that must be held blocks idle selection until its progress passes 0.99. Written as a
    // negated comparison, so a NaN progress blocks it too.
    if (primary != nullptr && primary->move != nullptr && (primary->move->Flags & kFHoldUntilComplete) != 0 &&
        !(primary->progress > 0.99f))
        return -1;
    const BranchTestHooks& h = g_tests;
    if (h.bankCount == nullptr || h.bankEntry == nullptr) return -1;
    BranchSelectionScope scope;
    MoveContext context;
    // One context serves every entry, so the pad is read once and all entries are judged by the
    // same state.
    context.InitForCreature(creature, true);
    const int32_t a = h.idleIndex != nullptr ? h.idleIndex(creature) : 0;
    const int32_t n = h.bankCount(creature);
    for (int32_t i = 0; i < n; ++i) {
        int32_t id = -1;
        const dc::tBranch* const* branches = nullptr;
        uint32_t count = 0;
        if (h.bankEntry(creature, i, a, &branches, &count) && TryIdleEntry(&context, branches, count, &id))
            return id;
        if (h.bankDefault == nullptr) continue;
        // After entry i the defaults are searched from the last bank down to n - 1 - i. With n =
        // 3, entry 0 may use default 2, entry 1 defaults 2 and 1, entry 2 defaults 2, 1 and 0. The
        // first default that exists is tried and ends this inner search even when it gives no
        // answer.
        for (int32_t k = n - 1; k >= 0 && k >= n - 1 - i; --k) {
            if (!h.bankDefault(creature, k, &branches, &count)) continue;
            if (TryIdleEntry(&context, branches, count, &id)) return id;
            break;
        }
    }
    // The same -1 is returned when a move was played, so it does not mean that nothing happened.
    return -1;
}

void SelectRootIdleBranch(goSoldier* creature) {
    if (creature == nullptr || creature->moveSystem == nullptr) return;
    MoveSystem* system = creature->moveSystem;
    // A dying creature asks for its death event instead and plays the answer at once. With an idle
    // branch already pending it goes on to the normal selection.
    if (creature->IsDeadOrDying() && system->pendingIdleBranch == nullptr) {
        MoveRequest request;
        InitMoveContext(&request, creature, nullptr, kEDeath);
        (void)request.Execute(kExecutePlay);
        return;
    }
    if (!creature->IsSolid()) return;
    const auto* data = static_cast<const dc::tCreature*>(system->moveData);
    if (data == nullptr) return;
    BranchSelectionScope scope;
    MoveContext context;
    context.InitForCreature(creature, true);
    SelectionCandidates candidates;
    context.EvaluateAll(data->BranchList.Data(), data->BranchList.Count(), &candidates);
    const BranchCandidate* chosen = nullptr;
    const dc::tBranch* r = PickResolved(candidates, &chosen);
    // A branch with kFBranchNothing takes part in the draw and can win it, which leaves the
    // pending idle branch unchanged. Any other winner is stored here and not played.
    if (r != nullptr && (r->Flags & kFBranchNothing) == 0) system->SetPendingIdleBranch(r);
}

} // namespace ms
