// The timed actions of a running move: windows and the exit rules, conditions from the event
// stamps, check-once containers and their single roll, the region list, the banter encodings
// and the frame's increment limit, blocks reaching hit resolution, script nodes stopped when
// their window ends or the move does, the 256-index limit, and the owner's loot flags.
#include "core/math/ranmar.h"
#include "core/memory/frame_allocator.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_loot_flags.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/combat_moves/move_actions.h"
#include "gameplay/flags/flag_registry.h"
#include "gameplay/movement/branches/move_list.h"
#include "gameplay/movement/tests/move_test_support.h"
#include "resources/wad_data_view.h"
#include "save/fact_list.h"
#include "ui/ui_messages.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <deque>
#include <initializer_list>
#include <utility>
#include <vector>

namespace {

// Log of what the actions asked the game services to do. The service lambdas capture nothing, so
// they reach it through one static instance that SetUp overwrites with a fresh one.
struct Calls {
    std::vector<const dc::tActionSound*> sounds;
    // The value is kept as the encoded 64-bit fact and the duration as the raw double, so the
    // tests can check both encodings.
    struct FactSet {
        uint64_t name;
        int64_t value;
        double duration;
    };
    std::vector<FactSet> facts;
    // Counts the increments that got through to the service, that is, after the limit per frame
    // has been applied.
    int32_t increments = 0;
    std::vector<uint64_t> started;
    std::vector<std::pair<uint64_t, int32_t>> stopped;
    // Source of node ids: the first node started in a test is 100, the next 101, so the ids also
    // show the starting order.
    uint64_t nextNode = 100;
    static Calls& Get() {
        static Calls c;
        return c;
    }
};

// Runs real moves from MoveWorld with logging services in place of the game's. Tests build actions
// with Make, SetFlags and Container, put them in a move with Start and then step it with Frame.
class MoveActionsTest : public mvtest::MoveWorld {
protected:
    void SetUp() override {
        MoveWorld::SetUp();
        // The frame region is process-wide and may already exist. Only a region created here is
        // released in TearDown, which ownRegion keeps track of.
        if (FrameRegion_Current() == nullptr) {
            ASSERT_TRUE(FrameRegion_Init(1u << 20));
            ownRegion = true;
        }
        Calls::Get() = Calls{};
        // Services not assigned below keep their defaults; the arrow-emitter test adds the one it
        // needs.
        ms::MoveActionServices s{};
        s.playSound = [](goSoldier*, const dc::tActionSound* a) { Calls::Get().sounds.push_back(a); };
        s.setBanterFact = [](goSoldier*, uint64_t n, int64_t v, double d) {
            Calls::Get().facts.push_back({n, v, d});
        };
        s.incrementBanterFact = [](goSoldier*, uint64_t, float, double, bool) { ++Calls::Get().increments; };
        // Logs the id before handing it out, so started holds the ids in the order the actions
        // ran.
        s.startScriptNode = [](goSoldier*, const dc::tActionBase*, const dc::tActionContainer*) {
            Calls::Get().started.push_back(Calls::Get().nextNode);
            return Calls::Get().nextNode++;
        };
        s.deactivateScriptNode = [](uint64_t node, int32_t reason) {
            Calls::Get().stopped.push_back({node, reason});
        };
        ms::MoveActionServices_Install(&s);
        ms::CombatMoves_Install();
        // Pins the region for every test, so containers with a region list give the same result on
        // any machine.
        ms::Sku_SetRunningTitleId("KVTA10001");
    }
    void TearDown() override {
        // The world goes down before the services are removed, so if that ends a running move, its
        // exit actions still find them.
        MoveWorld::TearDown();
        ms::MoveInstance_InstallActionPass(nullptr);
        ms::MoveActionServices_Install(nullptr);
        ms::Sku_SetRunningTitleId(nullptr);
        if (ownRegion) FrameRegion_Release();
    }

    // Places an action in zeroed 8-byte words without running a constructor, so any field a test
    // leaves alone is 0 or null. The size is rounded up: 20 bytes become (20 + 7) / 8 = 3 words.
    // The words stay in storage, so the returned pointer is good for the whole test.
    template <class T> T* Make(uint8_t type, float on, float off, uint8_t flags = 0) {
        auto& block = storage.emplace_back((sizeof(T) + 7) / 8, 0);
        T* a = reinterpret_cast<T*>(block.data());
        a->Type = type;
        a->Flags = flags;
        a->On.Set(on);
        a->Off.Set(off);
        return a;
    }
    // The simplest probe for a window: the bits show up in the action state's setFlags on the
    // frames where the action runs and are gone on the others.
    dc::tActionSetFlags* SetFlags(uint32_t bits, float on, float off) {
        auto* a = Make<dc::tActionSetFlags>(ms::action::kTSetFlags, on, off);
        a->SetFlags = bits;
        return a;
    }
    // With the defaults the container is open for the whole move, filters nothing and has chance
    // 1, so its children depend on their own windows alone.
    dc::tActionContainer* Container(std::vector<dc::tActionBase*> children, uint8_t filter = 0,
                                    float chance = 1.0f, float on = 0.0f, float off = 1.0f) {
        auto* c = Make<dc::tActionContainer>(ms::action::kTContainer, on, off);
        c->Filter = filter;
        c->Chance = chance;
        // The pointer array is moved into lists so that it outlives this call; ActionList is given
        // its address and length.
        auto& list = lists.emplace_back(std::move(children));
        c->ActionList.Set(list.data(), uint32_t(list.size()));
        return c;
    }
    /// Plays a one-second move holding the actions; its instance.
    ms::MoveInstance* Start(std::vector<dc::tActionBase*> actions, float startPos = 0.0f) {
        dc::tMove* move = data.Move("attack");
        auto& list = lists.emplace_back(std::move(actions));
        move->ActionList.Set(list.data(), uint32_t(list.size()));
        // Starting the move already runs a first pass over the actions, so whatever has its window
        // open at startPos has fired before this returns.
        EXPECT_TRUE(Play(data.Branch(move), nullptr, false, startPos));
        // The lookup goes by name and every Start uses the same name, so a test that starts
        // several moves stops each before the next.
        return system->FindInstanceByMoveName(Name("attack"));
    }
    /// The next frame with the move at this progress.
    static void Frame(ms::MoveInstance* m, float progress) {
        // The swap comes first: it advances the frame number, which makes event stamps written
        // since the last call belong to the previous frame when the actions run.
        FrameRegion_Swap();
        // Sets the time directly instead of letting the move advance. The window test then covers
        // the step from the previous progress to this one, so a test can also jump backwards.
        m->time = progress * m->duration;
        ms::MoveActions_Run(&m->actionState, m, ms::kActionPassUpdate);
    }

    // A deque does not move its elements when it grows at the end, so actions made earlier stay
    // where they are.
    std::deque<std::vector<uint64_t>> storage;
    std::deque<std::vector<dc::tActionBase*>> lists;
    bool ownRegion = false;
};

TEST_F(MoveActionsTest, WindowsFireFrameKindsEachFrameOthersOncePerWindowAndTheExitRules) {
    auto* flags = SetFlags(0x10, 0.2f, 0.4f);
    auto* sound = Make<dc::tActionSound>(ms::action::kTSound, 0.2f, 0.4f);
    // Its window spans the whole move, so the flag alone keeps it silent until the stop.
    auto* onExit = Make<dc::tActionSound>(ms::action::kTSound, 0.0f, 1.0f, ms::action::kFOnlyFireOnExit);
    // This one and the next differ only in their windows: the steps pass through 0.2 to 0.4 but
    // never reach 0.9, which separates having fired from still being owed.
    auto* ensuredFired =
        Make<dc::tActionSound>(ms::action::kTSound, 0.2f, 0.4f, ms::action::kFEnsureFireOnExit);
    auto* ensuredMissed =
        Make<dc::tActionSound>(ms::action::kTSound, 0.9f, 1.0f, ms::action::kFEnsureFireOnExit);
    ms::MoveInstance* m = Start({flags, sound, onExit, ensuredFired, ensuredMissed});
    ASSERT_NE(m, nullptr);
    // The sounds share one log, so they are told apart by the address of their action.
    auto count = [](const dc::tActionSound* a) {
        int32_t n = 0;
        for (const auto* s : Calls::Get().sounds) n += s == a ? 1 : 0;
        return n;
    };

    struct Step {
        float progress;
        bool flagsSet;
        // A running total: the 1 that repeats through 0.6 means no further sound, not one per
        // frame.
        int32_t soundsSoFar;
    };
    // [0.1, 0.1] misses; 0.25 and 0.35 lie inside (flags every frame, the sound once); 0.5
    // leaves (previous 0.35 still overlaps: the last frame of the window); 0.6 is out; then the
    // move is scrubbed back into the window and the sound fires again.
    const Step steps[] = {{0.1f, false, 0}, {0.25f, true, 1}, {0.35f, true, 1}, {0.5f, true, 1},
                          {0.6f, false, 1}, {0.3f, false, 1}, {0.3f, true, 2}};
    // A window is hit when On is at most the new progress and Off at least the previous one. Going
    // back from 0.6 to 0.3 fails that, as 0.4 is less than 0.6; the second step at 0.3 passes,
    // with 0.3 on both sides, and counts as a new entry.
    for (const Step& s : steps) {
        Frame(m, s.progress);
        EXPECT_EQ((m->actionState.setFlags & 0x10) != 0, s.flagsSet) << "progress " << s.progress;
        EXPECT_EQ(count(sound), s.soundsSoFar) << "progress " << s.progress;
    }
    EXPECT_EQ(count(onExit), 0) << "only on exit";
    // Inside its window it acts like the plain sound: once on the first entry and once after the
    // jump back.
    EXPECT_EQ(count(ensuredFired), 2);
    // The move stops at 0.3, inside the 0.2 to 0.4 window, so the fired bit of that last entry is
    // still set when the exit rules are applied.
    system->StopMove(m, 3);
    EXPECT_EQ(count(onExit), 1);
    EXPECT_EQ(count(ensuredFired), 2) << "it fired in its window (its bit is set): not again on exit";
    EXPECT_EQ(count(ensuredMissed), 1) << "never reached its window: fires on exit";
}

// An arrow-emitter action fires its emitter once per window, for the move's owner and system; an
// action without an emitter fires nothing.
TEST_F(MoveActionsTest, AnArrowEmitterActionFiresOncePerWindow) {
    // Static so that the capture-free lambda below can reach it; it therefore outlives the test
    // and is cleared first.
    static std::vector<std::pair<const dc::tArrowEmitter*, ms::MoveSystem*>> s_shots;
    s_shots.clear();
    // Copies the installed set and replaces one member, so the fixture's other logging services
    // stay in place.
    ms::MoveActionServices s = ms::MoveActionServices_Installed();
    s.fireArrowEmitter = [](goSoldier*, const dc::tArrowEmitter* e, ms::MoveSystem* m) {
        s_shots.push_back({e, m});
    };
    ms::MoveActionServices_Install(&s);
    dc::tArrowEmitter emitter{};
    auto* shot = Make<dc::tActionArrowEmitter>(ms::action::kTArrowEmitter, 0.2f, 0.4f);
    shot->ArrowEmitter = &emitter;
    // Its emitter is null from the zeroed storage. The window equals the other action's, so a
    // single shot in total shows that this one stayed silent.
    auto* empty = Make<dc::tActionArrowEmitter>(ms::action::kTArrowEmitter, 0.2f, 0.4f);
    ms::MoveInstance* m = Start({shot, empty});
    ASSERT_NE(m, nullptr);
    // The steps to 0.25, 0.35 and 0.5 all overlap the window, yet only the first may shoot.
    for (float progress : {0.1f, 0.25f, 0.35f, 0.5f, 0.6f}) Frame(m, progress);
    ASSERT_EQ(s_shots.size(), 1u);
    EXPECT_EQ(s_shots[0].first, &emitter);
    EXPECT_EQ(s_shots[0].second, system.get());
}

// Both edges are inclusive: 0.25 to 0.5 fires for a step ending at 0.25 and for one starting at
// 0.5, but not for one starting at 0.5625. A reversed window fails because 0.75 is beyond the new
// progress 0.5, and a NaN edge because every ordered comparison with it is false.
TEST_F(MoveActionsTest, WindowsReachingTheStepFromEitherSideAndReversedOrNaNWindowsNeverFire) {
    struct Case {
        float on, off, previous, now;
        bool fires;
    };
    // Values a half float holds exactly, so the edges are the edges.
    const Case cases[] = {
        {0.25f, 0.5f, 0.125f, 0.25f, true}, // On reached exactly
        {0.25f, 0.5f, 0.5f, 0.625f, true},  // previous exactly at Off
        {0.25f, 0.5f, 0.5625f, 0.75f, false}, {0.25f, 0.5f, 0.0f, 0.1875f, false},
        {0.25f, 0.5f, 0.0f, 0.875f, true},  // a long step over the whole window
        {0.75f, 0.375f, 0.4f, 0.5f, false}, // reversed
        {NAN, 0.5f, 0.125f, 0.375f, false},
    };
    for (const Case& c : cases) {
        auto* flags = SetFlags(1, c.on, c.off);
        // Starting at the previous progress makes the Frame call below take exactly the step under
        // test.
        ms::MoveInstance* m = Start({flags}, c.previous);
        ASSERT_NE(m, nullptr);
        Frame(m, c.now);
        EXPECT_EQ(m->actionState.setFlags == 1, c.fires)
            << c.on << ".." << c.off << " step " << c.previous << "->" << c.now;
        // Ends the move so that the next case's lookup by name cannot find this instance.
        system->StopMove(m, 0);
    }
}

TEST_F(MoveActionsTest, ConditionsReadTheStampsOfThePreviousFrame) {
    // The flag actions use separate bits, so one number shows which conditions passed; the
    // hit-once condition is followed through the sound log instead.
    auto* onHit = SetFlags(1, 0.0f, 1.0f);
    onHit->Condition = ms::action::kCHit;
    auto* onceOnHit = Make<dc::tActionSound>(ms::action::kTSound, 0.0f, 1.0f);
    onceOnHit->Condition = ms::action::kCHitOnce;
    auto* untilHit = SetFlags(2, 0.0f, 1.0f);
    untilHit->Condition = ms::action::kCNoHitLanded;
    auto* onBreak = SetFlags(4, 0.0f, 1.0f);
    onBreak->Condition = ms::action::kCBlockBreak;
    ms::MoveInstance* m = Start({onHit, onceOnHit, untilHit, onBreak});
    ASSERT_NE(m, nullptr);

    Frame(m, 0.1f);
    EXPECT_EQ(m->actionState.setFlags, 2u) << "no hit yet";
    // Hit resolution stamps this frame: the actions see it on the next one.
    m->eventStamps[ms::kMoveEventHitLanded] = FrameRegion_FrameNumber();
    // The two hit events have separate stamps, and both are written here as for a landed hit.
    m->eventStamps[ms::kMoveEventHitFlagged] = FrameRegion_FrameNumber();
    // Unlike the stamps, this does not age: it keeps the no-hit condition false for good, which is
    // why the frame at 0.3 shows 0 and not 2.
    m->hitLanded = 1;
    Frame(m, 0.2f);
    EXPECT_EQ(m->actionState.setFlags, 1u);
    EXPECT_EQ(Calls::Get().sounds.size(), 1u);
    Frame(m, 0.3f);
    EXPECT_EQ(m->actionState.setFlags, 0u) << "the stamp is two frames old";
    // A broken block is read from a state flag, not from a stamp, so it works with no recent
    // event.
    m->actionState.stateFlags |= ms::kActionStateBlockBroken;
    Frame(m, 0.4f);
    EXPECT_EQ(m->actionState.setFlags, 4u);
    EXPECT_EQ(Calls::Get().sounds.size(), 1u);
}

TEST_F(MoveActionsTest, ACheckOnceContainerRollsOncePerInstanceOthersNeverRoll) {
    auto* rolled = SetFlags(1, 0.0f, 1.0f);
    auto* plain = SetFlags(2, 0.0f, 1.0f);
    // The window starts at 0.2, so the pass run by Start at 0 does not roll, and the generator
    // state saved below is the one the roll will see.
    auto* once = Container({rolled}, ms::action::kFCheckConditionsOnce, 0.5f, 0.2f, 0.4f);
    auto* never = Container({plain}, 0, 0.0f); // Chance 0 without check-once still passes
    ms::MoveInstance* m = Start({once, never});
    ASSERT_NE(m, nullptr);

    const RanmarState before = *Ranmar_Global();
    RanmarState copy = before;
    // Predicts the roll on a copy of the generator, so the test holds whether the container wins
    // or loses.
    const bool wins = Ranmar::Next(&copy) <= 0.5f;
    Frame(m, 0.3f);
    // Bit 2 comes from the container with chance 0 and is set either way; bit 1 is added only on a
    // win, making 3.
    EXPECT_EQ(m->actionState.setFlags, wins ? 3u : 2u);
    EXPECT_EQ(std::memcmp(Ranmar_Global(), &copy, sizeof copy), 0) << "exactly one draw";
    // Inside, the step that leaves (its previous 0.35 still overlaps), out, back at 0.3 from 0.65
    // (still out), then inside again.
    const std::pair<float, bool> steps[] = {
        {0.35f, true}, {0.6f, true}, {0.65f, false}, {0.3f, false}, {0.3f, true}};
    // The first result holds for the life of the instance: after a win the child returns with the
    // window, after a loss it stays silent even on re-entry.
    for (const auto& [p, inside] : steps) {
        Frame(m, p);
        EXPECT_EQ(m->actionState.setFlags & 1u, wins && inside ? 1u : 0u) << p;
    }
    EXPECT_EQ(std::memcmp(Ranmar_Global(), &copy, sizeof copy), 0) << "re-entering does not roll again";
}

TEST_F(MoveActionsTest, RegionListsMatchTheRunningTitleAndAnEmptyListMatchesAll) {
    // The title's last digit is not the region code: the cases pair KVTA10004 with 3, KVTA10005
    // with 5 and KVTA10006 with 4.
    const uint8_t eastern[] = {3};
    const uint8_t asia[] = {5};
    const uint8_t japan[] = {4};
    struct Case {
        const char* title;
        const uint8_t* list;
        uint32_t count;
        bool matches;
    };
    const Case cases[] = {
        {"KVTA10001", nullptr, 0, true},  {"", nullptr, 0, true},       {"KVTA10004", eastern, 1, true},
        {"KVTA10001", eastern, 1, false}, {"KVTA10005", asia, 1, true}, {"KVTA10006", japan, 1, true},
        {"KVTA10006", asia, 1, false},
    };
    for (const Case& c : cases) {
        ms::Sku_SetRunningTitleId(c.title);
        EXPECT_EQ(ms::Sku_ListMatches(c.list, c.count), c.matches) << c.title;
    }
    // Still runs under KVTA10006, the title of the last case, and shows that 6 is not its code.
    EXPECT_FALSE(ms::Sku_Matches(6));

    ms::Sku_SetRunningTitleId("KVTA10001");
    auto* inside = SetFlags(1, 0.0f, 1.0f);
    auto* regional = Container({inside});
    // A container that fails its region list keeps its children from running, although the window
    // is open and the child has no condition.
    regional->SkuList.Set(const_cast<uint8_t*>(eastern), 1);
    ms::MoveInstance* m = Start({regional});
    Frame(m, 0.5f);
    EXPECT_EQ(m->actionState.setFlags, 0u);
}

TEST_F(MoveActionsTest, BanterValuesDurationsAndTheFramesIncrementLimit) {
    auto* number = Make<dc::tActionSetBanterNumberFact>(ms::action::kTSetBanterNumberFact, 0.0f, 1.0f);
    number->FactName = 7;
    number->Value = 1.5f;
    number->Duration = 4.0f;
    auto* text = Make<dc::tActionSetBanterStringFact>(ms::action::kTSetBanterStringFact, 0.0f, 1.0f);
    text->FactName = 8;
    text->Value = 0; // the hash of ""
    text->Infinite = 1;
    auto* encounter = Make<dc::tActionSetBanterNumberFact>(ms::action::kTSetBanterNumberFact, 0.0f, 1.0f);
    encounter->Encounter = 1;
    std::vector<dc::tActionBase*> actions = {number, text, encounter};
    // Twelve increments against a limit of ten, so the last two must be dropped.
    for (int32_t i = 0; i < 12; ++i) {
        auto* inc = Make<dc::tActionIncrementBanterFact>(ms::action::kTIncrementBanterFact, 0.0f, 1.0f);
        inc->Value = 1.0f;
        actions.push_back(inc);
    }
    // Moves on to a new frame first, so the limit is counted from zero for this move.
    FrameRegion_Swap();
    ms::MoveInstance* m = Start(actions); // pass 0 fires them all in one frame
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(Calls::Get().facts.size(), 3u);
    // Numbers are stored scaled by 2048: 1.5 * 2048 = 3072.
    EXPECT_EQ(Calls::Get().facts[0].value, 3072);
    EXPECT_EQ(Calls::Get().facts[0].duration, 4.0);
    // A string hash of 0 is stored as 1, so the empty string does not end up as a fact value of 0.
    EXPECT_EQ(Calls::Get().facts[1].value, 1);
    EXPECT_TRUE(ms::BanterFactDuration_IsInfinite(Calls::Get().facts[1].duration));
    EXPECT_TRUE(ms::BanterFactDuration_IsEncounter(Calls::Get().facts[2].duration));
    // Infinite and encounter durations are two distinct special values, and one must not pass for
    // the other.
    EXPECT_FALSE(ms::BanterFactDuration_IsInfinite(Calls::Get().facts[2].duration));
    EXPECT_EQ(Calls::Get().increments, ms::kMaxBanterIncrementsPerFrame) << "the 11th and 12th dropped";

    // The undefined value keeps the kind of the one it replaces: a number gives the scaled -666, a
    // symbol gives the symbol "Undefined".
    EXPECT_EQ(ms::BanterFactValue_MakeUndefined(FactValue_Number(2.0)), -666 * 2048);
    EXPECT_EQ(ms::BanterFactValue_MakeUndefined(1), FactValue_Symbol("Undefined"));
}

TEST_F(MoveActionsTest, ABlockInItsWindowAnswersHitsUntilTheWindowEnds) {
    auto* block = Make<dc::tActionBlock>(ms::action::kTBlock, 0.0f, 0.5f);
    block->HitFlags = 1;
    block->PartMask = ~0u;
    ms::MoveInstance* m = Start({block});
    ASSERT_NE(m, nullptr);
    const dc::tActionBlock* chosen = nullptr;
    // No frame has been stepped yet: the pass run by Start already opened the block, since its
    // window begins at 0.
    EXPECT_TRUE(ms::MoveList::SelectMove(system.get(), nullptr, soldier, 1, 1, 0, nullptr, &chosen));
    EXPECT_EQ(chosen, block);
    // One update is not enough. The step from 0 to 0.8 still overlaps the window ending at 0.5, so
    // the block remains; the step from 0.8 to 0.9 lies outside and drops it.
    m->time = 0.8f * m->duration;
    ms::MoveInstance_Update(m); // previous 0 still overlaps the window
    m->time = 0.9f * m->duration;
    ms::MoveInstance_Update(m);
    EXPECT_FALSE(ms::MoveList::SelectMove(system.get(), nullptr, soldier, 1, 1, 0, nullptr, &chosen));
}

TEST_F(MoveActionsTest, ScriptNodesStopWhenTheirWindowEndsOrTheMoveDoesAndContainerScopesStopTheirs) {
    auto* early = Make<dc::tActionScript>(ms::action::kTScript, 0.0f, 0.3f);
    auto* late = Make<dc::tActionScript>(ms::action::kTScript, 0.0f, 1.0f);
    auto* scoped = Make<dc::tActionScript>(ms::action::kTScript, 0.0f, 1.0f);
    // The child's own window lasts the whole move, so only the container's end at 0.5, together
    // with the scope flag, can stop it early.
    auto* scope = Container({scoped}, ms::action::kFLimitActionsToContainerScope, 1.0f, 0.0f, 0.5f);
    ms::MoveInstance* m = Start({early, late, scope});
    ASSERT_NE(m, nullptr);
    // All three windows open at 0, so the nodes start in action order: started[0] is early,
    // started[1] late and started[2] the one in the container.
    ASSERT_EQ(Calls::Get().started.size(), 3u);
    Frame(m, 0.2f);
    EXPECT_TRUE(Calls::Get().stopped.empty());
    // The step from 0.2 to 0.4 still touches 0.3, so nothing stops until the next frame. The same
    // delay applies to the container: 0.45 to 0.6 touches 0.5, 0.6 to 0.7 does not.
    Frame(m, 0.4f);
    Frame(m, 0.45f); // leaves [0, 0.3]
    ASSERT_EQ(Calls::Get().stopped.size(), 1u);
    // A node stopped by the end of its window gets reason 0, whereas one stopped with the move
    // gets the reason passed to StopMove, 5 at the end of this test.
    EXPECT_EQ(Calls::Get().stopped[0], (std::pair<uint64_t, int32_t>{Calls::Get().started[0], 0}));
    Frame(m, 0.6f);
    Frame(m, 0.7f); // the container fails: the node started inside it stops
    ASSERT_EQ(Calls::Get().stopped.size(), 2u);
    EXPECT_EQ(Calls::Get().stopped[1].first, Calls::Get().started[2]);
    system->StopMove(m, 5);
    ASSERT_EQ(Calls::Get().stopped.size(), 3u);
    EXPECT_EQ(Calls::Get().stopped[2], (std::pair<uint64_t, int32_t>{Calls::Get().started[1], 5}));
}

TEST_F(MoveActionsTest, ActionsPastTheTwoHundredFiftySixthIndexNeverFire) {
    // 255 plain actions, then a container at index 255 whose child takes index 256.
    std::vector<dc::tActionBase*> actions;
    // The fillers take indices 0 to 254. Children are counted along with the top-level actions, so
    // the container's child gets 256 and the action after it 257.
    for (int32_t i = 0; i < 255; ++i)
        actions.push_back(Make<dc::tActionBase>(ms::action::kTNone, 0.0f, 1.0f));
    auto* last = SetFlags(2, 0.0f, 1.0f);
    actions.push_back(Container({SetFlags(1, 0.0f, 1.0f)}));
    actions.push_back(last);
    ms::MoveInstance* m = Start(actions);
    ASSERT_NE(m, nullptr);
    Frame(m, 0.5f);
    // Both flag actions are past the limit, so neither bit 1 nor bit 2 appears, even though the
    // container itself is at a valid index.
    EXPECT_EQ(m->actionState.setFlags, 0u);
    EXPECT_EQ(m->actionState.overflowLogged, 1);
}

TEST_F(MoveActionsTest, LootFlagActionsSetAndClearTheOwnersRegisteredFlagsOncePerWindow) {
    // The "Loot" registry: "Elite" bit 0, "Burning" bit 1, "Boss" bit 2.
    alignas(16) static uint64_t package[16];
    package[0] = StringHash64NoCase("Elite");
    package[1] = StringHash64NoCase("Burning");
    package[2] = StringHash64NoCase("Boss");
    auto* group = reinterpret_cast<dc::tStringFlags*>(package + 4);
    *group = {StringHash64NoCase("Loot"), {}, {}};
    // A name's position in this list is its bit number, so the expected masks below depend on this
    // order.
    group->Flags.Set(package, 3);
    dc::tGlobal global{};
    global.FlagGroups.Set(group, 1);
    const auto* bytes = reinterpret_cast<const uint8_t*>(package);
    FlagRegistries_Build(&global, WadDataView{bytes, bytes + sizeof package});
    soldier->LoadBanterFacts(0); // the creature's handle keys its flags
    CreatureLootFlags_Clear();

    // One row of names per action, static so that the arrays stay valid after the lambda returns;
    // a row has room for three names.
    static uint64_t names[3][3];
    auto loot = [&](int32_t k, std::initializer_list<const char*> flags, bool clear, bool activate,
                    float on) {
        auto* a = Make<dc::tActionSetLootFlags>(ms::action::kTSetLootFlags, on, on + 0.1f);
        uint32_t n = 0;
        for (const char* f : flags) names[k][n++] = StringHash64NoCase(f);
        a->LootFlags.Set(names[k], n);
        // ClearFlags empties the creature's flags before the action applies its own names, while
        // Activate chooses whether those names are set or removed.
        a->ClearFlags = clear ? 1 : 0;
        a->Activate = activate ? 1 : 0;
        return a;
    };
    ms::MoveInstance* m =
        Start({loot(0, {"Elite", "Unknown", "Boss"}, false, true, 0.1f),
               loot(1, {"Boss"}, false, false, 0.3f), loot(2, {"Burning"}, true, true, 0.5f)});
    ASSERT_NE(m, nullptr);
    struct Step {
        float progress;
        uint64_t flags;
        const char* why;
    };
    const Step steps[] = {{0.05f, 0u, "before every window"},
                          {0.15f, 0b101u, "set: a name the registry does not hold adds nothing"},
                          {0.25f, 0b111u, "once per window: the flag set between frames stays"},
                          {0.35f, 0b011u, "cleared by name"},
                          {0.55f, 0b010u, "cleared first, then set"}};
    // Flags outlast the window that set them. From 0b111, removing "Boss" (bit 2) leaves 0b011;
    // the last action then wipes that and sets "Burning" (bit 1), giving 0b010.
    for (const Step& s : steps) {
        // Sets all three flags by hand just before this step. The exact float comparison works
        // because both sides are the same literal.
        if (s.progress == 0.25f) ASSERT_TRUE(CreatureLootFlags_Set(soldier, 0b111u));
        Frame(m, s.progress);
        EXPECT_EQ(CreatureLootFlags_Get(soldier), s.flags) << s.why;
    }
    ASSERT_TRUE(CreatureLootFlags_Set(soldier, 0));
    EXPECT_EQ(CreatureLootFlags_Count(), 0) << "no flags keep no entry";
    // The registry was built from this test's package, so it is cleared here to keep the "Loot"
    // group out of other tests.
    FlagRegistries_Clear();
}

TEST_F(MoveActionsTest, OnlyThePlayersOwnMovesAreRememberedAndReportedToTheAwaitingMessage) {
    ms::RecentMoves_Clear();
    UIAwaitedMoves_Clear();
    // "jab" is deliberately not added: the player's use of it must be remembered without counting
    // as performed.
    ASSERT_TRUE(UIAwaitedMoves_Add(Name("roll")));
    ASSERT_TRUE(UIAwaitedMoves_Add(Name("step")));
    goPlayer player;
    struct Case {
        const char* move;
        uint32_t flags;
        bool player; // the player controls the creature
        bool remembered, performed;
    } cases[] = {
        {"roll", 0, false, false, false},                   // an AI's move
        {"jab", 0, true, true, false},                      // the player's, not awaited
        {"step", ms::kFNavigationMove, true, false, false}, // a navigation move opts out
        {"roll", 0, true, true, true},
    };
    for (const Case& c : cases) {
        // The performed mark stays set once a move has earned it, so it is lowered before each
        // case.
        UI_SetMovePerformed(false);
        // Possessing null leaves the creature without a player, which makes the move an AI's.
        player.Possess(c.player ? soldier : nullptr);
        dc::tMove* move = data.Move(c.move, 1.0f, c.flags);
        ASSERT_TRUE(Play(data.Branch(move))) << c.move;
        EXPECT_EQ(ms::RecentMoves_Count(move) != 0, c.remembered) << c.move;
        EXPECT_EQ(UI_MovePerformed(), c.performed) << c.move;
        system->StopAllMoves();
        // "roll" and "step" must not carry a count from one case into the next, as the check only
        // asks for a count other than 0.
        ms::RecentMoves_Clear();
    }
    // The player is a local object and lets go of the creature before it goes out of scope.
    player.Possess(nullptr);
    UIAwaitedMoves_Clear();
    // The last case left the mark raised, so this shows that the clean-up took it back.
    EXPECT_FALSE(UI_MovePerformed());
}

TEST(UIAwaitedMoves, NamesAreListedOnceUpToTheCapacityAndRemovedInPlace) {
    UIAwaitedMoves_Clear();
    EXPECT_FALSE(UIAwaitedMoves_Add(0)) << "no name";
    // Fills the list with the names 1 up to the capacity. The name 99 used below has to lie above
    // that, or it would count as already listed.
    for (uint64_t name = 1; name <= kUiAwaitedMoveCapacity; ++name) ASSERT_TRUE(UIAwaitedMoves_Add(name));
    // A repeated name succeeds without taking a place, even when the list is full; only a new name
    // is refused.
    EXPECT_TRUE(UIAwaitedMoves_Add(3)) << "already listed";
    EXPECT_FALSE(UIAwaitedMoves_Add(99)) << "full";
    EXPECT_EQ(UIAwaitedMoves_Count(), kUiAwaitedMoveCapacity);
    UIAwaitedMoves_Remove(3);
    EXPECT_FALSE(UIAwaitedMoves_Holds(3));
    EXPECT_TRUE(UIAwaitedMoves_Holds(4)) << "the later names kept";
    EXPECT_TRUE(UIAwaitedMoves_Holds(kUiAwaitedMoveCapacity));
    EXPECT_TRUE(UIAwaitedMoves_Add(99)) << "room again";
    // The removed name no longer counts: the call returns false and leaves the performed mark
    // down, which the next check confirms.
    EXPECT_FALSE(UIAwaitedMoves_OnPlayerMove(3));
    EXPECT_FALSE(UI_MovePerformed());
    EXPECT_TRUE(UIAwaitedMoves_OnPlayerMove(99));
    EXPECT_TRUE(UI_MovePerformed());
    // Resetting the messages does both things: it empties the awaited list and lowers the mark.
    UI_ResetMessages();
    EXPECT_EQ(UIAwaitedMoves_Count(), 0);
    EXPECT_FALSE(UI_MovePerformed());
}

TEST(RecentMoves, TwelveEntriesTheThirteenthTakesTheOneClosestToExpiryAndAgeingForgets) {
    ms::RecentMoves_Clear();
    // Entries are told apart by the address of the move, so empty moves are enough.
    dc::tMove moves[14]{};
    for (int32_t i = 0; i < 12; ++i) {
        ms::RecentMoves_Remember(&moves[i]);
        // Spreads the ages: after the loop move 0 has aged 12 * 0.5 = 6 seconds, move 1 5.5 and
        // move 11 just 0.5.
        ms::RecentMoves_Age(0.5f); // the earlier ones are nearer expiry
    }
    // The table is full here, but a repeat renews its own entry and pushes nobody out, so move 0
    // is still the closest to expiry when the thirteenth arrives.
    ms::RecentMoves_Remember(&moves[3]); // a repeat: its time restarts, its count grows
    EXPECT_EQ(ms::RecentMoves_Count(&moves[3]), 2);
    ms::RecentMoves_Remember(&moves[12]);
    EXPECT_EQ(ms::RecentMoves_Count(&moves[0]), 0) << "the oldest entry went";
    EXPECT_EQ(ms::RecentMoves_Count(&moves[12]), 1) << "its count restarted";
    EXPECT_EQ(ms::RecentMoves_Count(&moves[1]), 1);
    // Move 1 is now 5.5 + 19.9 = 25.4 seconds old and has expired, while move 12, remembered just
    // before, is 19.9 seconds old and has not.
    ms::RecentMoves_Age(19.9f);
    EXPECT_EQ(ms::RecentMoves_Count(&moves[1]), 0) << "below 0 it is forgotten";
    EXPECT_EQ(ms::RecentMoves_Count(&moves[12]), 1);
    ms::RecentMoves_Clear();
}

} // namespace
