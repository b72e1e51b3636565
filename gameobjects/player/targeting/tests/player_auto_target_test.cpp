// The sight checks (ten points within the radius, none beyond it, the later creature on a tie,
// the never-seen creature at once), the result step (nobody changed the target, bit 3 keeping a
// target), the chooser the job runs on its snapshot (breakables too), the secondary table's
// filtered choice, and the job on its parameter block at 1, 2, 4 and 8 workers while creatures move.
#include "core/text/string_hash.h"
#include "core/threads/tests/job_test_support.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_client.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/go_zad_io.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/targeting/tests/targeting_test_support.h"
#include "gameobjects/seams.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace {

using targetingtest::TheView;

struct Points {
    int count = 1;
    float distance = 2.0f; // from the eye at the origin
};
Points& ThePoints() {
    static Points p;
    return p;
}
// Places the points at the chosen x, each 0.1 higher than the last. With a distance of 2 the tenth
// point is at height 0.9, about 2.19 m from the eye and well inside the 5 m radius, so only the
// count limits them; at 6 even the first lies outside.
int32_t TestPoints(goSoldier*, goSoldier*, Vec4* out, int32_t capacity) {
    const Points& p = ThePoints();
    int32_t n = 0;
    for (; n < p.count && n < capacity; ++n)
        out[n] = Vec4_Set(p.distance, 0.1f * static_cast<float>(n), 0.0f, 1.0f);
    return n;
}

// Atomic because the evaluation hook reads it from the job, which may run on another thread than
// the test.
std::atomic<uint64_t> g_result{0};

class AutoTargetTest : public targetingtest::TargetingWorld {
protected:
    void SetUp() override {
        TargetingWorld::SetUp();
        ThePoints() = Points{};
        Targeting_SetTargetPoints(&TestPoints);
        g_result = 0;
        TargetingHooks h = TargetingHooks_Installed();
        // Answers with a fixed handle, so the tests of the result step do not depend on scoring.
        // Tests that want the real chooser set this hook to null.
        h.evaluateAutoTarget = [](const AutoTargetJob&, int32_t*) { return g_result.load(); };
        TargetingHooks_Install(&h);
    }
    uint64_t HandleOf(goSoldier* s) {
        TypedHandle h = 0;
        s->GetControllerHandle(&h);
        return h;
    }
    uint64_t MoveTarget() { return hero->moveSystem->target.handle; }
};

// Checks the points taken and the rays cast separately: the block must hold the right number of
// points, and the job must cast no more rays than it needs.
TEST_F(AutoTargetTest, ASightCheckTakesAtMostTenPointsWithinTheRadius) {
    goSoldier* foe = Foe("foe", 0.0f, -5.0f);
    const Vec4 eye = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    struct Case {
        int points;
        float distance;
        int taken;
    };
    for (const Case c : {Case{11, 2.0f, 10}, Case{3, 2.0f, 3}, Case{4, 6.0f, 0}}) {
        // A check also applies the result of the one before it, so each case starts from reset
        // jobs to keep the previous case out of its numbers.
        PlayerJobs_ResetTargeting();
        ThePoints() = Points{c.points, c.distance};
        TheView() = {};
        TheView().clearFrom = 1000; // every ray hits
        Player_StartLineOfSightCheck(player.get(), eye, foe, 5.0f);
        EXPECT_EQ(PlayerJobs_SightBlock().pointCount, c.taken) << c.points << " at " << c.distance;
        EXPECT_EQ(TheView().rays, c.taken) << "no job when nothing lies within the radius";
    }
    // The first clear ray ends the job; the next check applies it.
    PlayerJobs_ResetTargeting();
    ThePoints() = Points{5, 2.0f};
    TheView() = {};
    // The third ray is the first clear one, so two of the five points are never cast.
    TheView().clearFrom = 3;
    foe->targeting.timeSinceSeen = 7.0f;
    Player_StartLineOfSightCheck(player.get(), eye, foe, 5.0f);
    EXPECT_EQ(TheView().rays, 3);
    EXPECT_EQ(PlayerJobs_SightBlock().visible, 1);
    EXPECT_EQ(foe->targeting.timeSinceSeen, 7.0f) << "applied by the next check, not the job";
    // At 9 m this point lies outside the radius, so the second call casts nothing of its own; the
    // timer dropping from 7 to 0 can only come from the earlier check's stored result.
    ThePoints() = Points{1, 9.0f};
    Player_StartLineOfSightCheck(player.get(), eye, foe, 5.0f);
    EXPECT_EQ(foe->targeting.timeSinceSeen, 0.0f);
}

TEST_F(AutoTargetTest, TheLongestWaitingCreatureIsCheckedTheLaterOnATie) {
    goSoldier* first = Foe("first", 0.0f, -5.0f);
    goSoldier* second = Foe("second", 1.0f, -5.0f);
    goSoldier* unseen = Foe("unseen", 2.0f, -5.0f);
    // Both reach 2.5 after the 0.5 s step, which makes the tie. The first keeps its 2.5 and the
    // later one is checked and goes back to 0.
    first->targeting.timeSinceSightCheck = second->targeting.timeSinceSightCheck = 2.0f;
    unseen->targeting.timeSinceSeen = kNeverSeen;
    // With 9 seconds this creature would win the comparison if it took part. That the later of the
    // tied pair is still checked in the same step shows that it does not.
    unseen->targeting.timeSinceSightCheck = 9.0f;
    Player_AgeTargetTimers(player.get(), Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f), 5.0f, 0.5f);
    EXPECT_EQ(first->targeting.timeSinceSightCheck, 2.5f);
    EXPECT_EQ(second->targeting.timeSinceSightCheck, 0.0f) << "the later creature of a tie";
    EXPECT_EQ(unseen->targeting.timeSinceSightCheck, 0.0f) << "never seen: checked at once, not competing";
    EXPECT_EQ(hero->targeting.timeSinceSeen, 0.0f) << "the player's own creature is not aged";
    EXPECT_EQ(first->targeting.timeSinceHit, 0.5f);
    // Below a second of waiting nobody is checked.
    first->targeting.timeSinceSightCheck = 0.2f;
    second->targeting.timeSinceSightCheck = 0.1f;
    unseen->targeting.timeSinceSeen = 0.0f;
    Player_AgeTargetTimers(player.get(), Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f), 5.0f, 0.5f);
    EXPECT_EQ(first->targeting.timeSinceSightCheck, 0.7f);
}

// Each part kicks a job, may change something before the result is applied, and then reads the
// move target. The target given at the kick must still be the current one when the result lands,
// or the result is dropped.
TEST_F(AutoTargetTest, TheResultIsAppliedOnlyWhenNobodyChangedTheTarget) {
    goSoldier* a = Foe("a", 0.0f, -5.0f);
    goSoldier* b = Foe("b", 1.0f, -5.0f);
    g_result = HandleOf(b);
    Player_StartAutoTargetJob(player.get(), 0, 0, 0, 10.0f);
    Player_SetLockOnTargetObject(player.get(), a); // a script sets the target meanwhile
    Player_ApplyAutoTargetResult(player.get());
    EXPECT_EQ(MoveTarget(), HandleOf(a));
    // This time the job is started with the target that is really set and nobody interferes, so
    // the result replaces a with b.
    Player_StartAutoTargetJob(player.get(), HandleOf(a), 0, HandleOf(a), 10.0f);
    Player_ApplyAutoTargetResult(player.get());
    EXPECT_EQ(MoveTarget(), HandleOf(b));
    // Nothing found: bit 3 keeps a target that still resolves; without it the target goes.
    g_result = 0;
    player->targeting.controllerFlags = kPlayerControlKeepTarget;
    Player_StartAutoTargetJob(player.get(), HandleOf(b), 0, HandleOf(b), 10.0f);
    Player_ApplyAutoTargetResult(player.get());
    EXPECT_EQ(MoveTarget(), HandleOf(b));
    // Same empty result and same target as before; only the flag differs, and the target is now
    // cleared.
    player->targeting.controllerFlags = 0;
    Player_StartAutoTargetJob(player.get(), HandleOf(b), 0, HandleOf(b), 10.0f);
    Player_ApplyAutoTargetResult(player.get());
    EXPECT_EQ(MoveTarget(), 0u);
}

// No stand-in: the job runs the chooser over the snapshot taken at kick, and the result lands
// after the wait. The hero at the origin faces -z; depth is scored around 5 m ahead.
TEST_F(AutoTargetTest, TheChooserPicksTheFoeAheadFromTheKickSnapshot) {
    Targeting_SetTargetPoints(nullptr); // each foe's own camera target point
    TargetingHooks h = TargetingHooks_Installed();
    h.evaluateAutoTarget = nullptr;
    TargetingHooks_Install(&h);
    dc::tTargetingParameters record{};
    // Priority gives every candidate the same base, so depth decides between the two foes. The foe
    // ahead stands exactly at the preferred 5 m, while the one behind is 10 m away from it and can
    // win only when the better foe drops out.
    record.CompatibilityWeight = 1.0f; // priority
    record.HeightWeight = 1.0f;        // depth
    record.MaxHeight = 10.0f;
    record.HeightOffset = 5.0f;
    // The overrides point at this local record, so they are set back to null before the test ends;
    // otherwise the creature would keep pointers to a dead object.
    for (const dc::tTargetingParameters*& r : hero->tuningOverrides) r = &record;
    // Equal scores go to the first candidate gathered, so gathering the worse foe first means the
    // one ahead has to win by its score and not by its place.
    goSoldier* behind = Foe("behind", 0.0f, 5.0f); // gathered first
    goSoldier* ahead = Foe("ahead", 0.0f, -5.0f);
    Player_StartAutoTargetJob(player.get(), 0, 0, 0, 10.0f);
    EXPECT_EQ(PlayerJobs_AutoTargetBlock().choiceCount, 2);
    Player_ApplyAutoTargetResult(player.get());
    EXPECT_EQ(MoveTarget(), HandleOf(ahead));

    // Each row from a clear target, the foe behind back behind.
    struct Row {
        const char* what;
        void (*change)(dc::tTargetingParameters&, goSoldier* ahead);
    };
    // Each row spoils the choice of the foe ahead in a different way. The first two leave the foe
    // behind as the answer; the last also makes depth a required term, so a negative depth refuses
    // the remaining foe and nobody is chosen.
    const Row rows[] = {
        {"the foe ahead carries do-not-target",
         [](dc::tTargetingParameters&, goSoldier* a) {
             a->moveSystem->activeList.stanceFlags |= kCmbtDoNotTarget;
         }},
        {"the foe ahead is out of range",
         [](dc::tTargetingParameters&, goSoldier* a) {
             // At 12 m the foe lies beyond the 10 m range given to the job.
             a->localTransform.r[3] = Vec4_Set(0.0f, 0.0f, -12.0f, 1.0f);
         }},
        {"a required depth refuses the foe behind too",
         [](dc::tTargetingParameters& r, goSoldier* a) {
             r.FailFlags = kTargetRequireDepth;
             r.MaxHeight = 8.0f; // 10 m off the preferred depth now ramps below 0
             a->localTransform.r[3] = Vec4_Set(0.0f, 0.0f, -12.0f, 1.0f);
         }},
    };
    for (const Row& row : rows) {
        // A fresh copy per row keeps one row's edits out of the next. The overrides are pointed at
        // it before the kick, and the result is applied before it goes out of scope, so the job
        // never outlives the record.
        dc::tTargetingParameters changed = record;
        for (const dc::tTargetingParameters*& r : hero->tuningOverrides) r = &changed;
        behind->localTransform.r[3] = Vec4_Set(0.0f, 0.0f, 5.0f, 1.0f);
        ahead->localTransform.r[3] = Vec4_Set(0.0f, 0.0f, -5.0f, 1.0f);
        ahead->moveSystem->activeList.stanceFlags = 0;
        row.change(changed, ahead);
        (void)hero->moveSystem->target.Set(0, 0);
        Player_StartAutoTargetJob(player.get(), 0, 0, 0, 10.0f);
        Player_ApplyAutoTargetResult(player.get());
        // Only the last row sets required flags, so they tell the row that expects no target from
        // those that fall back to the foe behind.
        const uint64_t want = changed.FailFlags != 0 ? 0 : HandleOf(behind);
        EXPECT_EQ(MoveTarget(), want) << row.what;
    }
    for (const dc::tTargetingParameters*& r : hero->tuningOverrides) r = nullptr;
}

// The filtered search's answers, per creature.
struct Filtered {
    goSoldier* stunned = nullptr; // the one creature with letter 1
    bool direct = false;
};
Filtered& TheFilter() {
    static Filtered f;
    return f;
}

TEST_F(AutoTargetTest, TheSecondaryChoiceFiltersWithoutTouchingTheAutomaticBlock) {
    Targeting_SetTargetPoints(nullptr);
    TargetingHooks h = TargetingHooks_Installed();
    h.evaluateAutoTarget = nullptr;
    // Gives letter 1 to the chosen creature and 0 to all others, so a filter for letter 0 leaves
    // the foe behind and a filter for letter 1 leaves only the foe ahead.
    h.filterLetter = [](goSoldier* s) -> uint8_t { return s == TheFilter().stunned ? 1 : 0; };
    h.pathIsDirect = [](goSoldier*, goSoldier*) { return TheFilter().direct; };
    TargetingHooks_Install(&h);
    dc::tTargetingParameters record{};
    record.CompatibilityWeight = 1.0f;
    record.HeightWeight = 1.0f;
    record.MaxHeight = 10.0f;
    record.HeightOffset = 5.0f;
    for (const dc::tTargetingParameters*& r : hero->tuningOverrides) r = &record;
    goSoldier* behind = Foe("behind", 0.0f, 5.0f);
    goSoldier* ahead = Foe("ahead", 0.0f, -5.0f);
    Player_StartAutoTargetJob(player.get(), 0, 0, 0, 10.0f);
    // A reference to the live block, not a copy, so the count checked after each secondary choice
    // would show any write to it. The job started here is left unapplied until the rows are done.
    const AutoTargetJob& main = PlayerJobs_AutoTargetBlock();
    ASSERT_EQ(main.choiceCount, 2);

    struct Row {
        const char* what;
        bool filtered;
        uint8_t letter;
        bool aheadStunned, direct, aheadGivesNoWeight;
        goSoldier* want;
    };
    // The foe ahead wins whenever it is allowed, so each row shows what removes it. Letter 1 needs
    // a direct path besides the match: rows three and four differ only in that flag and go from
    // nobody to the stunned foe. Without a filter the stun does not matter.
    const Row rows[] = {
        {"no filter: the better foe ahead", false, 0, true, false, false, ahead},
        {"letter 0 passes over the stunned foe ahead", true, 0, true, false, false, behind},
        {"letter 1 without a direct path: nobody", true, 1, true, false, false, nullptr},
        {"letter 1 with a direct path: the stunned foe", true, 1, true, true, false, ahead},
        {"a move target that gives the player no weight", false, 0, false, false, true, behind},
    };
    for (const Row& row : rows) {
        TheFilter() = Filtered{row.aheadStunned ? ahead : nullptr, row.direct};
        ms::MoveTarget& aheadTarget = ahead->moveSystem->target;
        // Cleared first in every row, because the override set by one row would otherwise carry
        // into the next.
        aheadTarget.ClearOverride();
        if (row.aheadGivesNoWeight) aheadTarget.SetOverrideAll();
        const TargetFilter filter{row.letter};
        // Starts at -1 so that the expected 0 proves the call writes the index, also in the row
        // where nobody is chosen.
        int32_t point = -1;
        const uint64_t got =
            Player_ChooseSecondary(player.get(), 0, 0, 10.0f, row.filtered ? &filter : nullptr, &point);
        EXPECT_EQ(got, row.want != nullptr ? HandleOf(row.want) : 0u) << row.what;
        EXPECT_EQ(point, 0) << row.what;
        EXPECT_EQ(main.choiceCount, 2) << row.what << ": the automatic block is not the secondary's";
    }
    ahead->moveSystem->target.ClearOverride();
    // The result of the job kicked before the rows is applied only now. It still names the foe
    // ahead, although the secondary choices in between had other answers.
    Player_ApplyAutoTargetResult(player.get());
    EXPECT_EQ(MoveTarget(), HandleOf(ahead)) << "the automatic result stands as its job chose it";
    for (const dc::tTargetingParameters*& r : hero->tuningOverrides) r = nullptr;
}

// No foe is created, so the breakable is the only possible candidate and each row is a plain yes
// or no.
TEST_F(AutoTargetTest, TheAutomaticChoiceWeighsTargetableBreakablesInRange) {
    TargetingHooks h = TargetingHooks_Installed();
    h.evaluateAutoTarget = nullptr;
    TargetingHooks_Install(&h);
    dc::tTargetingParameters record{};
    record.CompatibilityWeight = 1.0f;
    record.HeightWeight = 1.0f;
    record.MaxHeight = 10.0f;
    record.HeightOffset = 5.0f;
    for (const dc::tTargetingParameters*& r : hero->tuningOverrides) r = &record;
    dc::tBreakable data{};
    data.PristineStage.HitPoints = 10.0f;
    data.SwitchFromAnimToPhysicsTime.Set(-1.0f);
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Set(0.0f, 0.0f, -5.0f, 1.0f);
    goGameObject* object = Make("BRK_Pot", at);
    object->stateFlags |= kSvrStateActive;
    auto pot = std::make_unique<goBreakable>(object);
    pot->Init(object, 0, nullptr);
    // Init was given no data, so the record is attached by hand before the stages are collected
    // and the breakable is reset. The handle checked below is the one the chosen row must return.
    pot->data = &data;
    pot->CollectStages();
    pot->Reset();
    const TypedHandle handle = pot->FindHandle();
    ASSERT_NE(handle, 0u) << "intact: its handle stands";

    struct Row {
        const char* what;
        uint8_t flags;
        float z;
        bool active;
        bool chosen;
    };
    // The first row meets all the conditions, and each later row breaks just one: the targetable
    // flag, the range, or the active state of its object.
    const Row rows[] = {
        {"targetable, ahead and in range", kBreakableFlagTargetable, -5.0f, true, true},
        {"its record does not mark it targetable", 0, -5.0f, true, false},
        {"out of range", kBreakableFlagTargetable, -12.0f, true, false},
        {"its object is not active", kBreakableFlagTargetable, -5.0f, false, false},
    };
    for (const Row& row : rows) {
        // The breakable points at this record, so changing it here is enough and nothing has to be
        // rebuilt between rows.
        data.Flags = row.flags;
        at.r[3] = Vec4_Set(0.0f, 0.0f, row.z, 1.0f);
        object->transform.SetWorldMatrix(at);
        object->stateFlags = row.active ? uint8_t(object->stateFlags | kSvrStateActive)
                                        : uint8_t(object->stateFlags & ~kSvrStateActive);
        (void)hero->moveSystem->target.Set(0, 0);
        Player_StartAutoTargetJob(player.get(), 0, 0, 0, 10.0f);
        // Applying the result does not empty the block, so the gathered candidate can still be
        // inspected afterwards.
        const AutoTargetJob& block = PlayerJobs_AutoTargetBlock();
        Player_ApplyAutoTargetResult(player.get());
        EXPECT_EQ(MoveTarget(), row.chosen ? handle : 0u) << row.what;
        if (!row.chosen) continue;
        ASSERT_EQ(block.choiceCount, 1);
        const TargetChoiceCandidate& c = block.choiceCandidates[0];
        // A breakable carries the fixed values of an object: no body part and a radius of 1
        // instead of a capsule's.
        EXPECT_EQ(c.kind, kTargetKindBreakable);
        EXPECT_EQ(c.isCreature, 0);
        EXPECT_EQ(c.bodyPart, -1);
        EXPECT_EQ(c.radius, 1.0f);
        EXPECT_NEAR(c.aimPoint[2], -5.0f, 1e-5f) << "aimed at its model's root";
        int32_t point = 0;
        // Called with no filter and the same range, yet it finds nothing, although the automatic
        // choice has just taken the breakable.
        EXPECT_EQ(Player_ChooseSecondary(player.get(), 0, 0, 10.0f, nullptr, &point), 0u)
            << "a script's filtered search aims at creatures only";
    }
    pot.reset();
    for (const dc::tTargetingParameters*& r : hero->tuningOverrides) r = nullptr;
}

// Each foe alone 5 m ahead: the kind it is gathered as, or passed over, by what it is, and
// the aim point the hero would aim at on it.
TEST_F(AutoTargetTest, TheGatherKindsAndRefusesCreaturesByWhatTheyAre) {
    TargetingHooks h = TargetingHooks_Installed();
    h.evaluateAutoTarget = nullptr;
    TargetingHooks_Install(&h);
    // The order counts: a setup from kReactiveHidden on gets a reactive controller, so a setup
    // without one must be placed before it.
    enum Setup { kPlain, kHandles, kHandlesAsCreature, kReactiveHidden, kReactiveSpecial, kReactiveUnmarked };
    struct Row {
        const char* what;
        Setup setup;
        bool gathered;
        uint8_t kind;
    };
    // Grab handles alone make kind 2, but the state flag together with the tuning's bit turns the
    // creature back into kind 1. Among the reactive rows, hiding refuses the creature outright,
    // and the tether alone separates the special kind from a plain creature.
    const Row rows[] = {
        {"a plain creature", kPlain, true, kTargetKindCreature},
        {"grab handles", kHandles, true, kTargetKindGrabbable},
        {"grab handles with the state flag and the tuning's bit", kHandlesAsCreature, true,
         kTargetKindCreature},
        {"a hidden reaction", kReactiveHidden, false, 0},
        {"an interactive active reaction with a tether", kReactiveSpecial, true, kTargetKindSpecial},
        {"an interactive active reaction without one", kReactiveUnmarked, true, kTargetKindCreature},
    };
    dc::tTether tether{};
    tHandleSystem handles;
    // Each controller is allocated on its own, so its address holds while the vector grows, and it
    // stays alive after its row, since the foe built on it is only unlinked and not destroyed
    // there.
    std::vector<std::unique_ptr<goReactiveController>> controllers;
    for (const Row& row : rows) {
        goReactiveController& reactive = *controllers.emplace_back(std::make_unique<goReactiveController>());
        const bool isReactive = row.setup >= kReactiveHidden;
        goSoldier* foe = Soldier(row.what, isReactive ? &reactive : nullptr);
        Attach(foe, 2, 0.0f, -5.0f);
        // The height separates the two possible aim points: half of 1.8 is 0.9, while the camera
        // target point would give 0, so the check on the y value below shows which one was used.
        foe->stance.height = 1.8f; // its aim point stands 0.9 up, its camera target point on the ground
        auto* tuning = const_cast<dc::tSoldier*>(foe->SoldierRecord());
        ASSERT_NE(tuning, nullptr);
        if (row.setup == kHandles || row.setup == kHandlesAsCreature) foe->handleSystem = &handles;
        if (row.setup == kHandlesAsCreature) {
            foe->stateWord |= 0x2000000u;
            tuning->Flags |= 1u << 26;
        }
        if (isReactive) {
            reactive.reactiveState = kReactiveActive;
            reactive.reactiveFlags =
                row.setup == kReactiveHidden ? kReactiveFlagHidden : kReactiveFlagInteractive;
        }
        if (row.setup == kReactiveSpecial) tuning->Tether = &tether;
        Player_StartAutoTargetJob(player.get(), 0, 0, 0, 10.0f);
        // Waits for the job without applying its result, so the block can be read while the hero's
        // target stays as it was.
        PlayerJobs_FinishAutoTarget();
        const AutoTargetJob& block = PlayerJobs_AutoTargetBlock();
        ASSERT_EQ(block.choiceCount, row.gathered ? 1 : 0) << row.what;
        if (row.gathered) {
            EXPECT_EQ(block.choiceCandidates[0].kind, row.kind) << row.what;
            EXPECT_NEAR(block.choiceCandidates[0].aimPoint[1], 0.5f * foe->GetCapsuleHeight(), 1e-5f)
                << row.what << ": without an aim joint, the aim point is the body's middle";
        }
        // The handle system is a local of this test and the foe outlives it, so the pointer is
        // cleared before it can dangle.
        foe->handleSystem = nullptr;
        SoldierList_Unlink(foe); // the next row's foe stands alone
    }
}

// The chooser's sight rays leave from the right wrist when the creature has one (no throwable
// held), else from the eye it is given.
TEST_F(AutoTargetTest, SightRaysLeaveFromTheRightWristElseTheGivenEye) {
    // Static so the joint hook, which captures nothing, can switch between a creature with the
    // wrist and one without.
    static bool hasWrist = false;
    goObjectSeamHooks o = goObjectSeams_Installed();
    const goObjectSeamHooks savedObjects = o;
    o.findJoint = [](const anmSkeleton*, uint64_t name, int32_t) {
        // Only the exact wrist joint name finds a joint, index 3; a search for any other name
        // fails with -1, as does every search in the first pass.
        return hasWrist && name == StringHash64NoCase("JORightWrist1") ? 3 : -1;
    };
    goObjectSeams_Install(&o);
    goSeamHooks g{};
    g.skeletonComputeJointWorldMatrix = [](const anmSkeleton*, Mat44* out, int32_t joint) {
        *out = Mat44_Identity();
        // Writes the joint index into z, so the expected 3.0 proves that the joint found by name
        // is the one whose matrix was asked for.
        out->r[3] = Vec4_Set(0.3f, 1.4f, static_cast<float>(joint), 1.0f);
    };
    goSeams_Install(&g);
    alignas(16) static unsigned char skeleton[16];
    goGameObject* object = hero->gameObject;
    anmSkeleton* savedSkeleton = object->skeleton;
    object->skeleton = reinterpret_cast<anmSkeleton*>(skeleton); // only the doubles read it
    const Vec4 eye = Vec4_Set(0.0f, 1.7f, 0.0f, 1.0f);
    for (const bool wrist : {false, true}) {
        hasWrist = wrist;
        const Vec4 at = Targeting_MuzzleOrigin(hero, eye);
        const Vec4 want = wrist ? Vec4_Set(0.3f, 1.4f, 3.0f, 1.0f) : eye;
        // Exact comparison is right here: both positions should come through unchanged, with no
        // arithmetic that could round them.
        EXPECT_TRUE(Vec4_GetX(at) == Vec4_GetX(want) && Vec4_GetY(at) == Vec4_GetY(want) &&
                    Vec4_GetZ(at) == Vec4_GetZ(want))
            << (wrist ? "the wrist" : "the eye");
    }
    // The skeleton pointer goes back before the hooks do, so the object never holds the dummy
    // bytes without the doubles that know how to handle them.
    object->skeleton = savedSkeleton;
    goSeams_Install(nullptr);
    goObjectSeams_Install(&savedObjects);
}

// Repeats the automatic choice with a real scheduler, once for each worker count, and supplies
// frame memory when the process has none yet.
class AutoTargetWorkersTest : public AutoTargetTest, public testing::WithParamInterface<int> {
protected:
    void SetUp() override {
        AutoTargetTest::SetUp();
        // Remembers whether the region was created here, because TearDown may release only a
        // region this fixture made.
        ownsFrame_ = FrameRegion_Current() == nullptr;
        if (ownsFrame_) ASSERT_TRUE(FrameRegion_Init(1u << 20));
    }
    void TearDown() override {
        // The targeting jobs are reset before the frame region is released and before the base
        // fixture takes the creatures down.
        PlayerJobs_ResetTargeting();
        if (ownsFrame_) FrameRegion_Release();
        AutoTargetTest::TearDown();
    }
    bool ownsFrame_ = false;
};

TEST_P(AutoTargetWorkersTest, TheJobReadsItsBlockWhileCreaturesMove) {
    jobtest::ScopedScheduler scheduler(GetParam());
    ASSERT_TRUE(scheduler.started());
    std::vector<goSoldier*> foes;
    for (int i = 0; i < 6; ++i) foes.push_back(Foe("foe", static_cast<float>(i), -5.0f));
    // Atomic because the evaluation adds to it from the job. It is static and so set to 0 again
    // for each worker count.
    static std::atomic<int> seen{0};
    seen = 0;
    TargetingHooks h = TargetingHooks_Installed();
    // The evaluation weighs the block's copies: the nearest candidate.
    h.evaluateAutoTarget = [](const AutoTargetJob& block, int32_t*) {
        uint64_t best = 0;
        float bestDistance = 1e30f;
        for (int32_t i = 0; i < block.candidateCount; ++i) {
            const Vec4 d = Vec4_Sub(block.candidates[i].position, block.playerPosition);
            const float l = Vec4_GetX(d) * Vec4_GetX(d) + Vec4_GetZ(d) * Vec4_GetZ(d);
            if (l < bestDistance) {
                bestDistance = l;
                best = block.candidates[i].handle;
            }
        }
        seen += block.candidateCount;
        return best;
    };
    TargetingHooks_Install(&h);
    for (int frame = 0; frame < 40; ++frame) {
        Player_UpdateAutoTarget(player.get());
        // The creatures move while the job may run.
        for (size_t i = 0; i < foes.size(); ++i) {
            // Moves each foe between 5 and 11 m ahead: the remainder runs from 0 to 6 and is
            // shifted by the foe's index, so they do not all move alike.
            const float z = -5.0f - static_cast<float>((frame + static_cast<int>(i)) % 7);
            foes[i]->localTransform.r[3] = Vec4_Set(static_cast<float>(i), 0.0f, z, 1.0f);
            foes[i]->targeting.timeSinceHit = 0.0f;
        }
        // Both jobs are finished before the frame region is reset at the end of the loop, so
        // neither can still be using memory from it.
        PlayerJobs_FinishSightCheck();
        Player_ApplyAutoTargetResult(player.get());
        EXPECT_NE(MoveTarget(), 0u);
        FrameRegion_Current()->Reset();
    }
    // Each of the 40 frames must evaluate all six foes exactly once, 240 in total; a skipped or
    // repeated job would change the sum.
    EXPECT_EQ(seen.load(), 40 * 6);
}

INSTANTIATE_TEST_SUITE_P(Workers, AutoTargetWorkersTest, testing::ValuesIn(jobtest::kWorkerCounts));

} // namespace
