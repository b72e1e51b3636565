// Branch selection on a move-system creature: priorities against scores, chances, hold-branch
// expiry, time windows, frozen and dying creatures, the ordered tests' result codes, decision
// chains (a cycle is capped), Lua decisions with their deferred requests, the idle bank walk,
// the three request kinds, and the input tests (combination timers, remapped buttons, the
// character-relative stick kinds, locomotion defaults, the camera orbit).
#include "gameplay/movement/branches/branch_request.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/tests/move_test_support.h"

#include "core/math/ranmar.h"
#include "gameobjects/creatures/go_controller_frame.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "platform/input/pad_input_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using namespace mvtest;

// Placed on both the branch and the context or request, so that a refusal comes from the field
// under test and not from the event.
constexpr uint16_t kECustom1 = 111;

// What the test hooks answer and saw.
struct Script {
    ms::MoveInput input;
    // While this is false the readInput hook fails and leaves its output untouched, which is how a
    // creature without a pad is played.
    bool hasInput = false;
    ms::ButtonTimers timers;
    int32_t banks = 0;
    std::map<std::pair<int32_t, int32_t>, std::vector<const dc::tBranch*>> entries; // (bank, index)
    std::map<int32_t, std::vector<const dc::tBranch*>> defaults;
    int32_t luaCalls = 0;
    bool luaFails = false;
    uint64_t luaOutcome = 0;
    // Whether a selection scope was open while the Lua hook ran; deferredRanInside records the
    // same for the deferred requests, and the two are expected to differ.
    bool activeDuringLua = false;
    int32_t deferredRuns = 0;
    bool deferredRanInside = false;
    float orbit = 0.0f, reference = 0.0f;
    bool camera = false;
    int32_t movementState = 1;

    // The hook lambdas capture nothing, so what they answer and record has to be reachable
    // statically. One instance serves every test in the process, and the fixture resets it in
    // SetUp.
    static Script& Get() {
        static Script s;
        return s;
    }
    static ms::BranchTestHooks Hooks() {
        ms::BranchTestHooks h{};
        h.readInput = [](goSoldier*, ms::MoveInput* out) {
            // The test for input comes first, so a failed read writes nothing.
            if (!Get().hasInput) return false;
            *out = Get().input;
            // Set after the copy of the input, which would otherwise overwrite it.
            out->comboTimers = Get().timers.timers;
            return true;
        };
        h.movementState = [](goSoldier*) { return Get().movementState; };
        h.bankCount = [](goSoldier*) { return Get().banks; };
        h.bankEntry = [](goSoldier*, int32_t bank, int32_t index, const dc::tBranch* const** branches,
                         uint32_t* count) {
            auto it = Get().entries.find({bank, index});
            // A missing key answers false, whereas a key with an empty list answers true with a
            // count of 0. The pointers handed out lead into the map's vectors, so a test must not
            // change the entries while a selection is running.
            if (it == Get().entries.end()) return false;
            *branches = it->second.data();
            *count = uint32_t(it->second.size());
            return true;
        };
        h.bankDefault = [](goSoldier*, int32_t bank, const dc::tBranch* const** branches, uint32_t* count) {
            auto it = Get().defaults.find(bank);
            if (it == Get().defaults.end()) return false;
            *branches = it->second.data();
            *count = uint32_t(it->second.size());
            return true;
        };
        h.luaDecision = [](goSoldier*, const dc::tBranch*, const char*, uint64_t* outcome) {
            ++Get().luaCalls;
            // Sampled inside the call, as the scope may be closed by the time the test can look.
            Get().activeDuringLua = ms::BranchSelectionScope::Active();
            *outcome = Get().luaOutcome;
            // The outcome is written even when the script is made to fail, so a caller that
            // ignored the result would still find a usable hash and be caught.
            return !Get().luaFails;
        };
        h.runDeferredRequests = [] {
            ++Get().deferredRuns;
            Get().deferredRanInside = ms::BranchSelectionScope::Active();
        };
        h.cameraOrbit = [](float* a, float* r) {
            *a = Get().orbit;
            *r = Get().reference;
            // Both angles are written whatever the answer; the return value alone says whether
            // there is a camera to test against.
            return Get().camera;
        };
        return h;
    }
};

// Runs the real branch selection in the move-system test world. Branches and their lists are
// stored in the world's data, so they outlast the helper that builds them. Tests can enter at
// three depths: one test method on a context, one branch through Code, or a whole request through
// Request.
class BranchSelectTest : public MoveWorld {
protected:
    void SetUp() override {
        MoveWorld::SetUp();
        // The script is static, so without this reset the answers and counters of the previous
        // test would leak into the next.
        Script::Get() = Script{};
        const ms::BranchTestHooks hooks = Script::Hooks();
        ms::BranchTests_Install(&hooks);
        // The real selection answers, not the move-system tests' doubles.
        ms::MovementSeamHooks moves = ms::MovementSeams_Installed();
        // Just these two seams are cleared. The others keep the values read from the installed
        // set, because installing a fresh structure would drop them as well.
        moves.resolveBranch = nullptr;
        moves.selectIdleBranch = nullptr;
        ms::MovementSeams_Install(&moves);
        system->moveData = &creature;
        // A constant seed repeats the same random draws in each run, so the tests that count
        // choices cannot fail now and then.
        Ranmar_SeedFromInt(Ranmar_Global(), 1234);
    }
    void TearDown() override {
        // The hooks are removed before the base class tears down the world that they are asked
        // about.
        ms::BranchTests_Install(nullptr);
        MoveWorld::TearDown();
    }
    /// A branch with the record defaults of its type, on the event.
    dc::tBranch* Make(dc::tMove* move, uint16_t event, uint8_t type = ms::kTNormal) {
        // The size depends on the type, since derived records are longer than a plain branch. It
        // is rounded up to 8-byte units, so 20 bytes take 3 units, and the block starts out
        // zeroed.
        const uint32_t bytes = ms::MoveCommand_SizeOfKind(type);
        auto& block = data.branchBlocks.emplace_back((bytes + 7) / 8, 0);
        auto* b = reinterpret_cast<dc::tBranch*>(block.data());
        // Locomotion records have bounds with defaults of their own. For other types the shared
        // part alone gets defaults, and the fields behind it stay zero until a test sets them.
        if (type == ms::kTLocomotion)
            BranchLocomotion_InitDefaults(static_cast<dc::tBranchLocomotion*>(b));
        else
            Branch_InitDefaults(b);
        // Type and the fields below are written after the defaults so that these values are the
        // ones that stand.
        b->Type = type;
        b->Move = move;
        b->Event = event;
        b->EventMod = ms::kEMNone;
        // Replaces the default flags instead of adding to them. Ground availability matches the
        // script's initial movement state of 1, so a new branch passes the availability test
        // without further setup.
        b->Flags = ms::kFAvailableOnGround;
        return b;
    }
    void SetRoot(std::vector<dc::tBranch*> branches) {
        // The vector is moved into the world's data first, because the creature's list is set from
        // the address of its elements and the parameter is gone when this returns. An empty vector
        // gives a list of length 0.
        auto& list = data.lists.emplace_back(std::move(branches));
        creature.BranchList.Set(list.data(), uint32_t(list.size()));
    }
    ms::MoveContext Context(bool withInput = false) {
        ms::MoveContext c;
        // Build the context after the script's input has been set, so that it starts from the
        // input the test means.
        c.InitForCreature(soldier, withInput);
        return c;
    }
    int32_t Code(ms::MoveContext& c, const dc::tBranch* b) {
        // The candidates are thrown away; callers of this helper look at the result code alone.
        ms::SelectionCandidates candidates;
        return c.EvaluateBranch(b, 0, &candidates, 0.0f);
    }
    const dc::tBranch* Request(int32_t event, int32_t kind, const ms::ActiveMoveInfo* snapshot = nullptr) {
        // Goes the whole way from candidate tests to the final choice. Without a snapshot the
        // tests supply branches through SetRoot; with one the running move's own branches are
        // meant.
        ms::MoveRequest request;
        ms::InitMoveContext(&request, soldier, nullptr, event);
        request.snapshot = snapshot;
        return request.Execute(kind);
    }
    Script& script() { return Script::Get(); }
};

TEST_F(BranchSelectTest, APositivePriorityBeatsTheBestScoreAndEmptiesTheTable) {
    dc::tBranch* scored = Make(data.Move("scored"), kECustom1);
    scored->Flags |= ms::kFPriority; // score at most 5 x 256
    dc::tBranch* prioritised = Make(data.Move("prioritised"), kECustom1);
    prioritised->Priority = 5;
    SetRoot({scored, prioritised});
    // The scored branch stands on both sides of the prioritised one, so the table has to drop an
    // earlier entry and also turn away a later one.
    const dc::tBranch* list[] = {scored, prioritised, scored};
    ms::MoveContext c = Context();
    c.event = kECustom1;
    ms::SelectionCandidates candidates;
    c.EvaluateAll(list, 3, &candidates);
    ASSERT_EQ(candidates.count, 1);
    // The table holds a record priority of 5 as 2005, which lies above the best score of 5 x 256 =
    // 1280.
    EXPECT_EQ(candidates.priority, 2005);
    EXPECT_EQ(candidates.entries[0].branch, prioritised);
    // Choices among surviving candidates are random, so one request could hit the right branch by
    // luck; twenty make a leftover entry likely to show.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(Request(kECustom1, ms::kExecuteChooseOnly), prioritised);
}

TEST_F(BranchSelectTest, EqualCandidatesAreChosenByTheirChances) {
    dc::tBranch* b[3];
    // The chances add up to 4, so 4000 draws should split into about 1000, 1000 and 2000.
    const float chances[3] = {1.0f, 1.0f, 2.0f};
    for (int i = 0; i < 3; ++i) {
        b[i] = Make(data.Move(("c" + std::to_string(i)).c_str()), kECustom1);
        b[i]->Chance.Set(chances[i]);
    }
    SetRoot({b[0], b[1], b[2]});
    int counts[3] = {};
    constexpr int kDraws = 4000;
    for (int n = 0; n < kDraws; ++n) {
        const dc::tBranch* chosen = Request(kECustom1, ms::kExecuteChooseOnly);
        for (int i = 0; i < 3; ++i) counts[i] += chosen == b[i];
    }
    // The sum falls short if a request answers null or some other branch, which the loose bounds
    // below might let through.
    EXPECT_EQ(counts[0] + counts[1] + counts[2], kDraws);
    // The expected spread is about 27 draws for a chance of one quarter and 32 for one half, so
    // the tolerances leave more than three deviations.
    EXPECT_NEAR(counts[0], 1000, 100);
    EXPECT_NEAR(counts[1], 1000, 100);
    EXPECT_NEAR(counts[2], 2000, 120);
}

TEST_F(BranchSelectTest, AReleasedHoldBranchExpiresForTheRestOfTheMoveAndItsSiblingDoesNot) {
    // Two seconds long, so a step of 0.1 s cannot bring it to its end and the evaluation is about
    // the branches alone.
    dc::tMove* running = data.Move("running", 2.0f);
    dc::tBranch* hold = Make(data.Move("held"), ms::kECross);
    hold->EventMod = ms::kEMHoldDown;
    dc::tBranch* press = Make(data.Move("pressed"), ms::kECross);
    press->EventMod = ms::kEMJustDown;
    // The order fixes the indices used below: 0 is the hold branch and 1 the press branch.
    data.SetBranches(running, {hold, press});
    ASSERT_TRUE(Play(data.Branch(running)));
    system->GatherActiveMoves();
    script().hasInput = true; // Cross is up
    ms::MoveInstance* instance = system->primaryMove;
    ms::MoveInstance_EvaluateBranches(instance, 0.1f);
    // Expiry uses the same mark as a branch that fired, although the hold branch was not taken.
    // The press branch also failed its button test but gets no mark, so it can still be taken
    // later.
    EXPECT_TRUE(ms::MoveInstance_BranchFired(instance, 0));
    EXPECT_FALSE(ms::MoveInstance_BranchFired(instance, 1));

    // Held later, the expired hold branch is not tested again.
    system->GatherActiveMoves();
    // Cross is set as held and as newly pressed in one go, because the sibling's just-down test
    // needs the press and not merely the held state.
    script().input.down = script().input.pressed = 0x40;
    ms::MoveContext c = Context(true);
    c.snapshot = system->GetPrimarySnapshot();
    ms::SelectionCandidates candidates;
    // Starts out zeroed, so the refusal of the hold branch has to come from the snapshot and not
    // from this array.
    uint64_t expired[4] = {};
    c.EvaluateBranchList(running->BranchList.Data(), 2, &candidates, expired);
    ASSERT_EQ(candidates.count, 1);
    EXPECT_EQ(candidates.entries[0].branch, press);
}

TEST_F(BranchSelectTest, TheTimeWindowRefusesAPassedWindowAndAFiredBranch) {
    // Filled by hand to describe one frame in which the move advanced from 0.5 to 0.6; no move is
    // running.
    ms::ActiveMoveInfo snapshot{};
    snapshot.progress = 0.6f;
    snapshot.previousProgress = 0.5f;
    ms::MoveContext c = Context();
    c.snapshot = &snapshot;
    struct Case {
        float on, off;
        bool fired;
        int32_t code;
    };
    const Case cases[] = {
        {0.0f, 0.4f, false, ms::kRTimeWindowFailed}, // Off below the previous progress
        {0.7f, 1.0f, false, ms::kRTimeWindowFailed}, // On beyond the progress
        {0.0f, 1.0f, true, ms::kRBranchExpired},
        {0.5f, 0.5f, false, ms::kRSucceeded},
    };
    // Both ends of the window are inclusive. In the last case Off equals the previous progress and
    // On lies below the current one, so a window of no width at 0.5 is still taken.
    for (const Case& k : cases) {
        dc::tBranch* b = Make(nullptr, kECustom1);
        b->On.Set(k.on);
        b->Off.Set(k.off);
        // Bit 0 of the first word belongs to the branch index 0 that is passed to TestWindow.
        snapshot.firedBranches[0] = k.fired ? 1u : 0u;
        // A start of -1 cannot come from a window, so the check for 0.5 shows that the success
        // case wrote it.
        float start = -1.0f;
        EXPECT_EQ(c.TestWindow(b, 0, &start), k.code) << k.on << " " << k.off;
        if (k.code == ms::kRSucceeded) EXPECT_EQ(start, 0.5f);
    }
}

// The allow bits have to match the creature's state exactly, not merely cover it: a frozen-only
// creature refuses a branch that carries both bits, and a free creature refuses one that carries
// either. The death event lifts the need for the dying bit, while the frozen bit is still given in
// the combined case.
TEST_F(BranchSelectTest, FrozenAndDyingCreaturesTakeOnlyBranchesWithTheMatchingBits) {
    struct Case {
        uint32_t blocking;
        uint32_t flags;
        int32_t event;
        int32_t code;
    };
    const uint32_t frozen = ms::kFAllowWhileFrozen, dying = ms::kFAllowWhileDying;
    const Case cases[] = {
        {0, 0, kECustom1, ms::kRSucceeded},
        {0, frozen, kECustom1, ms::kRExactFlagsFailed},
        {ms::kBlockingFrozen, 0, kECustom1, ms::kRExactFlagsFailed},
        {ms::kBlockingFrozen, frozen, kECustom1, ms::kRSucceeded},
        {ms::kBlockingFrozen, frozen | dying, kECustom1, ms::kRExactFlagsFailed},
        {ms::kBlockingDying, 0, kECustom1, ms::kRExactFlagsFailed},
        {ms::kBlockingDying, dying, kECustom1, ms::kRSucceeded},
        {ms::kBlockingDying, 0, ms::kEDeath, ms::kRSucceeded}, // death needs no dying bit
        {ms::kBlockingDying | ms::kBlockingFrozen, frozen, ms::kEDeath, ms::kRSucceeded},
    };
    for (const Case& k : cases) {
        dc::tBranch* b = Make(data.Move("m"), uint16_t(k.event));
        // Added to the ground flag from Make, since replacing the flags would make the branch fail
        // on availability instead.
        b->Flags |= k.flags;
        ms::MoveContext c = Context();
        // The state is written straight into the context, so the creature itself need not be
        // frozen or dying.
        c.blocking = k.blocking;
        c.event = k.event;
        EXPECT_EQ(Code(c, b), k.code) << std::hex << k.blocking << " " << k.flags;
    }
}

TEST_F(BranchSelectTest, TheMovementStateGivesTheAvailabilityBits) {
    const uint32_t ground = ms::kFAvailableOnGround, air = ms::kFAvailableInAir,
                   flat = ms::kFAvailableOnFlatGround;
    const uint32_t falling = ms::kFAvailableInFalling, water = ms::kFAvailableInWater;
    const uint32_t unbound = ms::kFAvailableUnbound_Air;
    // Indexed by movement state. State 3, for example, expects the air and unbound bits, and
    // states 7 to 9 all expect water.
    const uint32_t expected[10] = {
        ground,        ground,           ground | flat, air | unbound, air | falling | unbound,
        air | unbound, ground | unbound, water,         water,         water};
    for (int32_t s = 0; s <= 9; ++s) {
        // The hook reads the script on each call, so changing the state here is enough and nothing
        // has to be installed again.
        script().movementState = s; // 0: not reported, on the ground
        EXPECT_EQ(ms::BranchAvailabilityBits(soldier), expected[s]) << s;
    }
}

TEST_F(BranchSelectTest, TheOrderedTestsAnswerTheirResultCodes) {
    // With the bit cleared no hit has landed, so the landed-hit case must fail and the
    // no-hit-landed case must pass.
    system->stateFlags &= ~ms::kMoveSystemLandedHit;
    struct Case {
        const char* what;
        // Each edit changes a branch that would otherwise succeed, so the code returned names the
        // test which that edit trips. A new test is best added the same way, with one edit and its
        // code.
        void (*edit)(dc::tBranch*);
        int32_t code;
    };
    const Case cases[] = {
        {"passes", [](dc::tBranch*) {}, ms::kRSucceeded},
        {"no availability bit", [](dc::tBranch* b) { b->Flags = ms::kFAvailableInWater; }, ms::kRFlagsFailed},
        {"lua event", [](dc::tBranch* b) { b->LuaEvent = 77; }, ms::kRLuaEventFailed},
        {"pad down", [](dc::tBranch* b) { b->PadDown = 0x40; }, ms::kRPadDownFailed},
        {"difficulty", [](dc::tBranch* b) { b->Difficulty = 4; }, ms::kRDifficultyFailed},
        {"must have target", [](dc::tBranch* b) { b->Flags |= ms::kFMustHaveTarget; },
         ms::kRMustHaveTargetFailed},
        {"custom", [](dc::tBranch* b) { b->Flags |= ms::kFCustom; }, ms::kRCustomFailed},
        {"hit flags", [](dc::tBranch* b) { b->HitFlags = 2; }, ms::kRHitFlagsFailed},
        {"exclude hit flags", [](dc::tBranch* b) { b->ExcludeHitFlags = 1; }, ms::kRExcludeHitFlagsFailed},
        {"health threshold", [](dc::tBranch* b) { b->HealthThreshold = 3; }, ms::kRHealthThresholdFailed},
        {"landed hit", [](dc::tBranch* b) { b->Flags |= ms::kFLandedHit; }, ms::kRLandedHitFailed},
        {"friendly", [](dc::tBranch* b) { b->Flags |= ms::kFEnemyIsFriendly; }, ms::kREnemyFriendlyFailed},
        {"own tags", [](dc::tBranch* b) { b->Tags = 0x10; }, ms::kROwnTagsFailed},
        {"enemy tags", [](dc::tBranch* b) { b->EnemyTags = 0x10; }, ms::kREnemyTagsFailed},
        {"part flags", [](dc::tBranch* b) { b->PartFlags = 4; }, ms::kRPartFlagsFailed},
        {"self context", [](dc::tBranch* b) { b->SelfContext = 99; }, ms::kRSucceeded}, // unset c: a default
        {"interaction", [](dc::tBranch* b) { b->InteractionType = 2; }, ms::kRInteractionTypeFailed},
        {"tether", [](dc::tBranch* b) { b->Flags |= ms::kFTetherTarget; }, ms::kRTetherTargetFailed},
        {"lua decision without a hook name", [](dc::tBranch* b) { b->Type = ms::kTLuaDecision; },
         ms::kRTypesFailed},
        {"traverse link", [](dc::tBranch* b) { b->Type = ms::kTTraverseLink; }, ms::kRTraverseLinkFailed},
        {"orbit", [](dc::tBranch* b) { b->CameraAtOrbitConstraint = 0; }, ms::kRCameraFailed},
        {"self marker", [](dc::tBranch* b) { b->SelfMarkerID = 5; }, ms::kRMarkerIDFailed}, // none carried
        {"enemy marker false", [](dc::tBranch* b) { b->EnemyMarkerIDFalse = 5; }, ms::kRSucceeded},
        {"own phase", [](dc::tBranch* b) { b->PhaseValidity = 0x40; }, ms::kROwnPhaseFailed},
        {"enemy phase", [](dc::tBranch* b) { b->EnemyPhaseValidity = 0x40; }, ms::kREnemyPhaseFailed},
        {"no-hit-landed flag", [](dc::tBranch* b) { b->Flags |= ms::kFNoHitLanded; }, ms::kRSucceeded},
        {"ignore flags",
         [](dc::tBranch* b) {
             b->IgnoreFlags.IgnoreFlags = 0x3ffe;
             b->IgnoreFlags.ActiveFlags = 1;
         },
         ms::kRIgnoreFlagsFailed},
        {"new game plus only", [](dc::tBranch* b) { b->Difficulty = 0x1F; }, ms::kRSucceeded},
        {"agent state", [](dc::tBranch* b) { b->Event = ms::kEAgentStateSwitched; }, ms::kREventFailed},
    };
    script().camera = true; // at the reference: only a constraint of 0 fails
    // With pad tests off (as a request tests) a record whose rare fields are all neutral takes
    // the common tests alone: every case answers the same code both ways.
    for (const Case& k : cases) {
        for (const uint8_t padChecksOff : {0, 1}) {
            dc::tBranch* b = Make(data.Move("m"), kECustom1, ms::kTOptional); // room for any type's fields
            // The type is put back before the edit runs, because some edits, such as the Lua
            // decision and the traverse link, set a type themselves.
            b->Type = ms::kTNormal;
            k.edit(b);
            // A new context for each run, so nothing counted or cached while testing one case can
            // reach the next.
            ms::MoveContext c = Context();
            c.event = kECustom1;
            c.padChecksOff = padChecksOff;
            EXPECT_EQ(Code(c, b), k.code) << k.what << (padChecksOff != 0 ? ", pad tests off" : "");
        }
    }
    // Hit events need an immediate branch and a hit this frame.
    dc::tBranch* hit = Make(data.Move("hit"), ms::kEHit);
    ms::MoveContext c = Context();
    c.event = ms::kEHit;
    c.padChecksOff = 1; // as a request tests
    EXPECT_EQ(Code(c, hit), ms::kREventFailed);
    // A block answers 64 and tests its members.
    dc::tBranch* member = Make(data.Move("member"), kECustom1);
    auto& list = data.lists.emplace_back(std::vector<dc::tBranch*>{member});
    // The block refers to this local by address, so it must stay alive through both evaluations
    // below.
    dc::tBranchBlockList members{};
    members.BranchList.Set(list.data(), 1);
    dc::tBranch* block = data.Branch(nullptr, ms::kTBranchBlock);
    reinterpret_cast<dc::tBranchBlock*>(block)->BlockBranchList = &members;
    ms::MoveContext d = Context();
    d.event = kECustom1;
    ms::SelectionCandidates candidates;
    // The code for a block is a failure even when a member passes. What the members achieved shows
    // in the candidates, where the member appears and the block does not.
    EXPECT_EQ(d.EvaluateBranch(block, 0, &candidates, 0.0f), ms::kRBlockBranchFailed);
    ASSERT_EQ(candidates.count, 1);
    EXPECT_EQ(candidates.entries[0].branch, member);
    // A block holding itself five times would test 5^8 members down to the depth cap; the member
    // budget ends it and the plain member still counts.
    auto& looped = data.lists.emplace_back(std::vector<dc::tBranch*>{member, block, block, block, block});
    // The plain member stands first, so it is tested before the nested blocks can use up the
    // budget.
    members.BranchList.Set(looped.data(), 5);
    ms::SelectionCandidates bounded;
    // The member count is kept in the context, so reusing the earlier one would start with part of
    // the budget spent.
    ms::MoveContext e = Context();
    e.event = kECustom1;
    EXPECT_EQ(e.EvaluateBranch(block, 0, &bounded, 0.0f), ms::kRBlockBranchFailed);
    EXPECT_EQ(e.blockMembers, ms::kMaxBlockMembers);
    // A lower bound, because the same member is reached again through each level of nesting and
    // may be entered more than once.
    EXPECT_GE(bounded.count, 1);
    EXPECT_EQ(bounded.entries[0].branch, member);
}

// Step 10's three hooks answer in order; the weapon-state hook is asked only of a branch carrying
// a throw-out record, which is never plain, so pad tests off do not skip it.
TEST_F(BranchSelectTest, TheWeaponStateTestsAnswerBetweenTheStatusAndMeterTests) {
    // Static because the hooks are lambdas without captures. Both are set again before each run,
    // as they would otherwise carry over between cases.
    static int32_t s_status = 0, s_asked = 0;
    // Starts from the installed hooks so that the script's own answers stay in place and just the
    // weapon-related ones are added.
    ms::BranchTestHooks hooks = ms::BranchTests_Installed();
    hooks.statusTests = [](const ms::MoveContext&, const dc::tBranch*) { return s_status; };
    hooks.throwOutStatus = [](const ms::MoveContext&, const dc::tBranch*) {
        ++s_asked;
        // Fails whenever it is asked, so a call shows in the result code as well as in the
        // counter.
        return int32_t(ms::kRThrowStatusFailed);
    };
    ms::BranchTests_Install(&hooks);
    // Left empty, since the hook above does not look inside it; what counts is whether the branch
    // points at a record.
    dc::tThrowOutStatus record{};
    struct Case {
        const char* what;
        bool own, enemys, meter;
        int32_t status;
        int32_t code, asked;
    };
    // Taken together the cases fix the order. With a record and a failing meter the throw status
    // answers first, and with a failing pickup neither later test gets its turn, so the counter
    // stays at 0.
    const Case cases[] = {
        {"no record", false, false, false, 0, ms::kRSucceeded, 0},
        {"no record, the meter fails", false, false, true, 0, ms::kRMeterFailed, 0},
        {"its own record", true, false, true, 0, ms::kRThrowStatusFailed, 1},
        {"the enemy's record", false, true, false, 0, ms::kRThrowStatusFailed, 1},
        {"a failed pickup first", true, true, true, ms::kRPickupFailed, ms::kRPickupFailed, 0},
    };
    for (const Case& k : cases) {
        for (const uint8_t padChecksOff : {0, 1}) {
            s_status = k.status;
            s_asked = 0;
            // A null hook stands for a meter test that does not object, which is how the cases
            // without a meter failure reach success.
            hooks.meterTests = k.meter ? [](const ms::MoveContext&,
                                            const dc::tBranch*) { return int32_t(ms::kRMeterFailed); }
                                       : nullptr;
            ms::BranchTests_Install(&hooks);
            dc::tBranch* b = Make(data.Move("m"), kECustom1);
            b->ThrowOutStatus = k.own ? &record : nullptr;
            b->EnemyThrowOutStatus = k.enemys ? &record : nullptr;
            ms::MoveContext c = Context();
            c.event = kECustom1;
            c.padChecksOff = padChecksOff;
            EXPECT_EQ(Code(c, b), k.code) << k.what;
            EXPECT_EQ(s_asked, k.asked) << k.what;
        }
    }
}

// The selection reads the defaults of a plain record as two words and a half-word.
TEST(BranchSelectLayout, TheDefaultWordsCoverTheirFields) {
    const Branch b;
    // Gives a field's byte offset within the record, so the checks below are about distances and
    // do not depend on where the object lies.
    const auto at = [&b](const void* field) {
        return reinterpret_cast<const unsigned char*>(field) - reinterpret_cast<const unsigned char*>(&b);
    };
    const auto phase = at(&b.PhaseValidity), pad = at(&b.PadUp);
    // Offsets 0, 2, 4 and 6 fill the first 8-byte word, and PadUp begins the second at 8. Moving
    // one of these fields would still compile but would make the word comparison read the wrong
    // data, which is what this test is there to catch.
    EXPECT_EQ(at(&b.EnemyPhaseValidity) - phase, 2);
    EXPECT_EQ(at(&b.Event) - phase, 4);
    EXPECT_EQ(at(&b.PadDown) - phase, 6);
    EXPECT_EQ(pad - phase, 8);
    EXPECT_EQ(at(&b.Difficulty) - pad, 2);
    EXPECT_EQ(at(&b.HealthThreshold) - pad, 5);
    // These two single bytes are neighbours, so they can be read together as the half-word.
    EXPECT_EQ(at(&b.CameraAtOrbitConstraint) - at(&b.InteractionType), 1);
    EXPECT_EQ(b.PhaseValidity, 32767);
    EXPECT_EQ(b.Difficulty, 15);
    EXPECT_LT(b.HealthThreshold, 0);
    // The field is signed and holds -1; the cast gives the 255 that stands for no constraint.
    EXPECT_EQ(uint8_t(b.CameraAtOrbitConstraint), 255);
}

TEST_F(BranchSelectTest, ADecisionCycleIsCappedAndGivesNoBranch) {
    dc::tBranch* loop = Make(data.Move("loop"), kECustom1, ms::kTDecision);
    auto* decision = reinterpret_cast<dc::tBranchDecision*>(loop);
    // Both outcomes lead back to the same record, so the chain cannot end whichever way the
    // decision falls.
    decision->TrueBranch = loop;
    decision->FalseBranch = loop;
    EXPECT_EQ(ms::ResolveBranchChain(loop, soldier, nullptr), nullptr);
    SetRoot({loop});
    // The same cycle through a full request: the branch may pass its tests, but as it resolves to
    // nothing, no move is started.
    EXPECT_EQ(Request(kECustom1, ms::kExecutePlay), nullptr);
    EXPECT_EQ(Running(), 0);

    dc::tBranch* end = Make(data.Move("end"), kECustom1);
    // One way out is enough even though the true side still loops, which shows that the cap above
    // was reached by walking and not by rejecting decisions as such.
    decision->FalseBranch = end; // no condition hook: false
    EXPECT_EQ(ms::ResolveBranchChain(loop, soldier, nullptr), end);
}

TEST_F(BranchSelectTest, ALuaDecisionIsAskedOnceAndItsRequestsRunAfterTheSelection) {
    dc::tBranch* outcome = Make(data.Move("outcome"), kECustom1);
    dc::tBranch* lua = Make(nullptr, kECustom1, ms::kTLuaDecision);
    auto* d = reinterpret_cast<dc::tBranchLuaDecision*>(lua);
    d->HookName = "ChooseOutcome";
    // The value comes before the key, matching the slots that OutcomeBranches is set from.
    struct Slot {
        const dc::tBranch* value;
        uint64_t key;
    };
    static Slot slots[2];
    // This slot holds no branch, so the expected outcome can come from the second slot alone.
    slots[0] = {nullptr, ~uint64_t(0)};
    slots[1] = {outcome, 42};
    d->OutcomeBranches.Set(slots, 2);
    SetRoot({lua});
    script().luaOutcome = 42;
    EXPECT_EQ(Request(kECustom1, ms::kExecutePlay), outcome);
    // Playing must use the branch already resolved by the selection. Resolving it again would run
    // the script twice, and a script may answer differently or repeat its side effects.
    EXPECT_EQ(script().luaCalls, 1) << "the played branch is the resolved one";
    EXPECT_TRUE(script().activeDuringLua);
    EXPECT_EQ(script().deferredRuns, 1);
    // Deferred requests may select branches themselves, so they have to wait until the selection
    // scope has closed.
    EXPECT_FALSE(script().deferredRanInside);
    EXPECT_TRUE(system->IsPlayingMove(Name("outcome")));

    // The outcome is still 42 here, so a null answer proves that the script's failure is respected
    // and not just its hash.
    script().luaFails = true; // a script error: no branch
    EXPECT_EQ(Request(kECustom1, ms::kExecuteChooseOnly), nullptr);
    script().luaFails = false;
    // Matches neither key in the table, so the lookup finds no branch although the script
    // succeeded.
    script().luaOutcome = 7; // no such outcome
    EXPECT_EQ(Request(kECustom1, ms::kExecuteChooseOnly), nullptr);
}

TEST_F(BranchSelectTest, TheRequestKindsPlayStoreOrOnlyAnswer) {
    dc::tMove* running = data.Move("running", 2.0f);
    dc::tBranch* next = Make(data.Move("next"), kECustom1);
    // The branch belongs to the running move and not to the creature's root list, so the requests
    // below can find it through the snapshot.
    data.SetBranches(running, {next});
    ASSERT_TRUE(Play(data.Branch(running)));
    system->GatherActiveMoves();
    const ms::ActiveMoveInfo* snapshot = system->GetPrimarySnapshot();
    ASSERT_NE(snapshot, nullptr);

    EXPECT_EQ(Request(kECustom1, ms::kExecuteChooseOnly, snapshot), next);
    EXPECT_FALSE(system->IsPlayingMove(Name("next")));
    EXPECT_EQ(Request(kECustom1, ms::kExecutePending, snapshot), next);
    // A pending request leaves its choice on the primary move and starts nothing itself.
    EXPECT_EQ(system->primaryMove->pendingBranch, next);
    EXPECT_FALSE(system->IsPlayingMove(Name("next")));
    // Cleared so that the play request has to make its own choice and cannot profit from the
    // stored one.
    system->primaryMove->pendingBranch = nullptr;
    EXPECT_EQ(Request(kECustom1, ms::kExecutePlay, snapshot), next);
    EXPECT_TRUE(system->IsPlayingMove(Name("next")));
}

// An interaction starts over navigation moves and a primary move that allows the use of the
// world; over any other move only when the move data chooses one on the navigation event, and
// that choice is not played.
TEST_F(BranchSelectTest, AnInteractionStartsOverNavigationOrAUseAllowingMoveElseByTheNavigationChoice) {
    EXPECT_TRUE(ms::MoveRequest_InteractionCanStart(soldier)) << "nothing runs";
    dc::tMove* use = data.Move("use");
    // The first two cases pass on the move's flags alone, the third has neither a suitable flag
    // nor a branch, and the last passes through the navigation branch alone.
    const struct {
        uint32_t moveFlags;
        bool navigationBranch, can;
    } cases[] = {
        {ms::kFNavigationMove, false, true},
        {ms::kFAllowUseWorld, false, true},
        {0x10000, false, false},
        {0, true, true},
    };
    for (const auto& c : cases) {
        // The root list is replaced in each case, with an empty one where no navigation choice
        // should exist, so a branch from an earlier case cannot answer.
        SetRoot(c.navigationBranch ? std::vector<dc::tBranch*>{Make(use, ms::kENavigateAll)}
                                   : std::vector<dc::tBranch*>{});
        ASSERT_TRUE(Play(data.Branch(data.Move("running", 2.0f, c.moveFlags))));
        system->GatherActiveMoves();
        EXPECT_EQ(ms::MoveRequest_InteractionCanStart(soldier), c.can)
            << c.moveFlags << " " << c.navigationBranch;
        EXPECT_FALSE(system->IsPlayingMove(Name("use"))) << "chosen only";
        // Stopping alone is not enough: the moves are gathered again so that the next case does
        // not start from a list that still holds this one.
        system->StopAllMoves();
        system->GatherActiveMoves();
    }
    EXPECT_FALSE(ms::MoveRequest_InteractionCanStart(nullptr));
}

TEST_F(BranchSelectTest, ARequestAgainstThePlayerTakesThePlayersCreatureAsItsEnemy) {
    // The enemy's branch table answers one branch, and only for the hero.
    static goSoldier* s_hero = nullptr;
    static dc::tBranch* s_againstHero = nullptr;
    static std::vector<goCreature*> s_enemies;
    // Built on the same creature data as the soldier, so the two differ by identity and not by
    // their records.
    s_hero = MakeSoldier("hero", &creature);
    ASSERT_NE(s_hero, nullptr);
    s_againstHero = Make(data.Move("strike"), kECustom1);
    s_enemies.clear();
    // Begins with the script's hooks so that input, movement state and the rest keep answering as
    // in the other tests.
    ms::BranchTestHooks hooks = Script::Hooks();
    hooks.enemyBranches = [](goCreature* enemy, uint64_t, const dc::tBranch** out, uint32_t) {
        // Each lookup is recorded before the hero is checked, so a request made with a wrong enemy
        // would show up too.
        s_enemies.push_back(enemy);
        if (enemy != s_hero) return 0u;
        out[0] = s_againstHero;
        return 1u;
    };
    ms::BranchTests_Install(&hooks);
    system->moveSet = &combat;
    // The global is put back at the end. No ASSERT stands between here and there, so a failed
    // check cannot leave it pointing at the local player.
    goPlayer* const kept = g_player;
    goPlayer player;
    player.creature = s_hero;
    g_player = &player;

    EXPECT_EQ(ms::MoveRequest::ExecuteAgainstPlayer(kECustom1, soldier), s_againstHero);
    EXPECT_TRUE(system->IsPlayingMove(Name("strike")));
    // Comparing the whole list checks the number of lookups as well as the enemy: one, for the
    // hero.
    EXPECT_EQ(s_enemies, std::vector<goCreature*>{s_hero});
    // The player's own creature and a world without a player have no enemy: nothing is chosen.
    player.creature = soldier;
    EXPECT_EQ(ms::MoveRequest::ExecuteAgainstPlayer(kECustom1, soldier), nullptr);
    g_player = nullptr;
    EXPECT_EQ(ms::MoveRequest::ExecuteAgainstPlayer(kECustom1, soldier), nullptr);
    EXPECT_EQ(ms::MoveRequest::ExecuteAgainstPlayer(kECustom1, nullptr), nullptr);
    // Still one entry: the three refused requests stopped before they asked for an enemy's
    // branches.
    EXPECT_EQ(s_enemies.size(), 1u);

    g_player = kept;
    player.creature = nullptr;
    system->moveSet = nullptr;
}

TEST_F(BranchSelectTest, TheIdleBankWalkAnswersAMoveIdOrStartsTheMove) {
    dc::tBranch* idle = Make(nullptr, ms::kEAuto);
    // The branch has no move record, just a number, so the walk can do no more than hand that
    // number back.
    idle->MoveID = 12;
    dc::tBranch* walk = Make(data.Move("walk"), ms::kEAuto);
    script().banks = 2;
    // The key is bank 1, index 0. Bank 0 has no entry, so the walk must go on past it to find this
    // one.
    script().entries[{1, 0}] = {idle};
    EXPECT_EQ(ms::SelectIdleBranchFor(soldier, 1.0f / 60.0f), 12) << "bank 1's entry";
    EXPECT_EQ(Running(), 0);

    script().entries.clear();
    script().defaults[1] = {walk}; // bank 0 falls back to the last bank's default
    // Here -1 means there is no id for the caller to act on, because the walk has started the move
    // itself. The busy case further down gives the same answer with nothing started.
    EXPECT_EQ(ms::SelectIdleBranchFor(soldier, 1.0f / 60.0f), -1);
    EXPECT_TRUE(system->IsPlayingMove(Name("walk")));
    system->GatherActiveMoves();
    // The new move stands at its beginning; the frame time passed to the walk has not advanced it.
    EXPECT_EQ(system->GetPrimarySnapshot()->progress, 0.0f);

    // A running move that holds until complete keeps the idle out.
    system->StopAllMoves();
    ASSERT_TRUE(Play(data.Branch(data.Move("busy", 1.0f, ms::kFHoldUntilComplete))));
    system->GatherActiveMoves();
    // Bank 0 now has an entry that would answer 12, so the -1 is owed to the running move and not
    // to empty banks.
    script().entries[{0, 0}] = {idle};
    EXPECT_EQ(ms::SelectIdleBranchFor(soldier, 1.0f / 60.0f), -1);
}

TEST_F(BranchSelectTest, ARunningMoveTakesItsAutoBranchAtTheEndOfTheWindow) {
    dc::tMove* running = data.Move("running", 1.0f);
    dc::tBranch* next = Make(data.Move("next", 1.0f), ms::kEAuto);
    // Half of a 1 s move, so the window closes after about 30 frames at 60 Hz.
    next->Off.Set(0.5f);
    data.SetBranches(running, {next});
    ASSERT_TRUE(Play(data.Branch(running)));
    int32_t firedAt = -1;
    // Fifty frames are about 0.83 s, short of the move's end, so a branch taken in this loop
    // cannot be due to the move running out.
    for (int32_t frame = 0; frame < 50 && firedAt < 0; ++frame) {
        Step(1.0f / 60.0f);
        system->Update();
        if (system->IsPlayingMove(Name("next"))) firedAt = frame;
    }
    // Counting from 0, frame 29 completes half a second. The range allows for rounding and for the
    // order of stepping and updating, yet still refuses a branch that fires as soon as the window
    // opens.
    EXPECT_GE(firedAt, 28);
    EXPECT_LE(firedAt, 31);
    EXPECT_FALSE(system->IsPlayingMove(Name("running"))) << "the branch replaced the move";
}

// The input tests.

TEST_F(BranchSelectTest, AButtonCombinationNeedsItsSecondButtonWithinTheDelay) {
    struct Case {
        float gap;
        bool passes;
    };
    // The gaps lie well to either side of the 0.1 s delay, so rounding in the summed 0.01 s steps
    // cannot change the result.
    for (const Case& k : {Case{0.05f, true}, Case{0.15f, false}}) {
        // Also resets the button timers, which would otherwise remember the presses of the first
        // case.
        script() = Script{};
        script().hasInput = true;
        ms::ButtonTimers& timers = script().timers;
        const float dt = 0.01f;
        for (float t = 0.0f; t < k.gap; t += dt) ms::UpdateButtonTimers(&timers, 0x4, ~0u, dt); // L1 alone
        ms::UpdateButtonTimers(&timers, 0x44, ~0u, dt);                                         // then Cross
        // The timers and the held buttons are separate inputs, so the state at the moment of the
        // test has to be given here as well.
        script().input.down = 0x44;
        dc::tBranch* b = Make(data.Move("combo"), ms::kEL1Cross);
        b->EventMod = ms::kEMDown;
        b->MultiKeyDelayBetween.Set(0.1f);
        ms::MoveContext c = Context(true);
        bool prevented = false;
        EXPECT_EQ(c.TestPad(b, &prevented), k.passes) << k.gap;
        script().input.down = 0x40; // Cross alone is not the combination
        // A second context, made after the buttons changed, so it does not work with the input of
        // the first.
        ms::MoveContext alone = Context(true);
        EXPECT_FALSE(alone.TestPad(b, &prevented));
    }
}

TEST_F(BranchSelectTest, ARemappedButtonOutsideTheTenFailsWithoutReadingATimer) {
    script().hasInput = true;
    script().input.remaps = 1;
    // The other entries get a value unlike their own index, so a lookup through the wrong entry
    // would not pass by accident.
    for (int8_t& id : script().input.remap) id = 0;
    script().input.remap[6] = 7; // Cross is played on Square's button
    // Just Square's bit is set. Cross itself stays up, so the branch can pass through the
    // remapping alone.
    script().input.down = script().input.pressed = 0x80;
    dc::tBranch* b = Make(data.Move("remapped"), ms::kECross, ms::kTRealButton);
    b->EventMod = ms::kEMJustDown;
    bool prevented = false;
    EXPECT_TRUE(Context(true).TestPad(b, &prevented));
    // One id is a little too large, one negative and one far too large, so both ends of the range
    // check are covered.
    for (int8_t bad : {int8_t(11), int8_t(-1), int8_t(100)}) {
        script().input.remap[6] = bad;
        // The cast prints the id as a number; an int8_t would be written as a character.
        EXPECT_FALSE(Context(true).TestPad(b, &prevented)) << int(bad);
    }
}

TEST_F(BranchSelectTest, CharacterStickKindsUseTheRightAxisAndTheirCones) {
    script().hasInput = true;
    struct Case {
        float degrees; // the stick in the world, from the creature's right axis toward its forward
        bool left, leftHalfSpace;
    };
    // The left cone reaches 45 degrees to each side of 180, so 150 is inside and 120 outside. The
    // half space needs a leftward part only, so 95 degrees still passes with a cosine of about
    // -0.09.
    const Case cases[] = {
        {180.0f, true, true}, // straight left
        {150.0f, true, true}, // within 45 degrees of left
        {120.0f, false, true}, {95.0f, false, true}, {60.0f, false, false}, {0.0f, false, false},
    };
    for (const Case& k : cases) {
        const float r = k.degrees * 0.017453292f;
        // Right is +X, forward is -Z.
        script().input.worldStick[0][0] = std::cos(r);
        // Negated because forward is -Z: a stick at 90 degrees must give z = -1.
        script().input.worldStick[0][2] = -std::sin(r);
        script().input.stick[0][0] = std::cos(r);
        script().input.stick[0][1] = std::sin(r);
        dc::tBranch* b = Make(data.Move("stick"), ms::kEAuto);
        // The stick has length 1 at each angle, above this value, so the results depend on
        // direction alone.
        b->JoystickIntent.Set(0.5f);
        ms::MoveContext c = Context(true);
        b->Joystick = ms::kJCharLeft;
        EXPECT_EQ(c.TestJoystick(b), k.left) << k.degrees;
        b->Joystick = ms::kJCharLeftHS;
        EXPECT_EQ(c.TestJoystick(b), k.leftHalfSpace) << k.degrees;
        b->Joystick = ms::kJCharRight;
        // The right cone mirrors the left one; among these angles just 0 lies inside it, and 60 is
        // in neither cone.
        EXPECT_EQ(c.TestJoystick(b), k.degrees < 45.0f) << k.degrees;
    }
    script().hasInput = false; // without input only the centre kinds pass
    dc::tBranch* b = Make(data.Move("stick"), ms::kEAuto);
    ms::MoveContext none = Context(true);
    // A missing pad counts as a stick at rest, so both sticks' centre kinds pass while a direction
    // cannot.
    for (uint8_t kind : {uint8_t(ms::kJCenter), uint8_t(ms::kJRCenter)}) {
        b->Joystick = kind;
        EXPECT_TRUE(none.TestJoystick(b));
    }
    b->Joystick = ms::kJCharLeftHS;
    EXPECT_FALSE(none.TestJoystick(b));
}

TEST_F(BranchSelectTest, ALocomotionThresholdAtItsDefaultIsNotTested) {
    dc::tBranch* b = Make(data.Move("loco"), kECustom1, ms::kTLocomotion);
    auto* loco = reinterpret_cast<dc::tBranchLocomotion*>(b);
    ms::MoveContext c = Context();
    c.event = kECustom1;
    EXPECT_EQ(Code(c, b), ms::kRSucceeded) << "every bound at its default";
    // The creature stands still, so a bound that asks for more than 2 has to fail once it is
    // really tested.
    loco->TargetSpeedGreaterThan.Set(2.0f); // the measured target speed is 0
    EXPECT_EQ(Code(c, b), ms::kRLocomotionFailed);
    // Restored from a default-built record and not from a written number, because the bound is
    // skipped when it equals that exact default.
    loco->TargetSpeedGreaterThan = BranchLocomotion{}.TargetSpeedGreaterThan;
    EXPECT_EQ(Code(c, b), ms::kRSucceeded);
}

TEST_F(BranchSelectTest, TheCameraOrbitConstraint) {
    dc::tBranch* b = Make(data.Move("orbit"), kECustom1);
    script().camera = true;
    struct Case {
        int32_t constraint;
        float orbit, reference;
        bool passes;
    };
    // An angle of 390 wraps to 30 and passes like 30 itself. Constraint 0 works the other way
    // round from 30: it fails at the reference and passes 20 degrees away.
    const Case cases[] = {
        {255, 37.0f, 0.0f, true}, // always
        {0, 0.0f, 0.0f, false},   // at the reference: d = 0
        {0, 20.0f, 0.0f, true},   {30, 30.0f, 0.0f, true}, {30, 390.0f, 0.0f, true}, // wrapped
        {30, 50.0f, 0.0f, false},
    };
    for (const Case& k : cases) {
        // Goes through uint8_t because the field is signed: 255 is stored as -1, the same pattern
        // as the record's default.
        b->CameraAtOrbitConstraint = int8_t(uint8_t(k.constraint));
        script().orbit = k.orbit;
        script().reference = k.reference;
        EXPECT_EQ(Context().TestCameraOrbit(b), k.passes) << k.constraint << " " << k.orbit;
    }
}

TEST(BranchInput, APadAndItsControllerFrameBecomeTheTestInput) {
    PadInputState pad{};
    pad.Construct();
    pad.SetVirtualControl(kPadCross, 255);
    pad.SetVirtualControl(kPadL1, 255);
    ws::ControllerFrame frame{};
    frame.Reset();
    frame.heldTime[kPadCross] = 0.75f;
    // At 60 frames a second 0.05 s are the 3 frames expected below.
    frame.sincePressTime[kPadL1] = 0.05f;
    frame.doubleTapBits = kPadMaskCross;
    frame.swipeCode = ws::kSwipeLeft;
    frame.stickDirection[0][0] = 1.0f;
    frame.stickMagnitude[0] = 0.5f;
    ms::MoveInput in;
    ms::MoveInput_FromPad(pad, frame, 1.0f / 60.0f, &in);
    EXPECT_EQ(in.down, uint32_t(kPadMaskCross | kPadMaskL1)) << "the pad's bits are the branch masks";
    EXPECT_EQ(in.holdTime[kPadCross], 0.75f);
    EXPECT_EQ(in.framesSincePress[kPadL1], 3);
    // Reset left no press time for Square, and 255 is the value that says so, keeping it apart
    // from a recent press.
    EXPECT_EQ(in.framesSincePress[kPadSquare], 255) << "never pressed";
    EXPECT_EQ(in.doubleTap, uint32_t(kPadMaskCross));
    EXPECT_EQ(in.swipe, ws::kSwipeLeft);
    // The world stick is direction times magnitude: 1.0 x 0.5.
    EXPECT_FLOAT_EQ(in.worldStick[0][0], 0.5f);
    // Pairs with Construct above; the pad is set up and released by hand.
    pad.Destroy();
}

TEST(BranchPhase, RequiredRejectedAndEmptyMasks) {
    struct Case {
        int32_t phase;
        uint32_t required, rejected;
        bool passes;
    };
    // Phase n carries bit n, so phase 3 is 0x8. An empty mask sets no condition, and a phase of -1
    // has no bits, so it passes until something is required.
    const Case cases[] = {
        {3, 0x8, 0, true}, {3, 0x4, 0, false},  {3, 0, 0x8, false},
        {3, 0, 0, true},   {2, 0x2, 0, true}, // phase 2 carries bit 1 too
        {-1, 0, 0, true},  {-1, 0x1, 0, false},
    };
    for (const Case& k : cases)
        EXPECT_EQ(ms::TestPhase(k.phase, k.required, k.rejected), k.passes) << k.phase;
}

} // namespace
