// A hit's reaction in the running game (the shared run "level", app/tests/sample_run.h): a soldier
// on one of the level's pooled "goProp" objects, bound to "CRT_Prop", with one root branch on the
// ordinary hit reaction (event 35) that plays the record's walk move. A quiet scripted hit
// (MeterAdjust, no reaction allowed) takes the simple hit's path and starts nothing; a hit that
// may react goes through the whole pipeline, whose reaction request chooses that branch through
// the game's branch selection and plays it on the creature's move system at once.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/move_system.h"

#include <gtest/gtest.h>

#include <memory>

namespace hit_reaction_boot {
namespace {

constexpr int kTurn = 39;
constexpr uint32_t kFramesOfTheTurn = 30;

struct HitReactionRun {
    bool done;
    bool built, walkFound;
    bool quietSimple;       // the quiet hit took the simple hit's path
    uint64_t afterQuiet;    // the primary move's name after it (0: none)
    float healthAfterQuiet; //
    bool reactingSimple;    // the reacting hit was offered to the simple path and taken
    uint64_t afterReacting; // the primary move's name after the reacting hit
    uint32_t hitStateFlags; // the move system's hit flags after it
    float healthAfterReacting;
};
HitReactionRun g_run{};

apptest::PropSoldier g_body;
std::unique_ptr<ms::MoveSystem> g_system;
dc::tCreature g_data;
Branch g_reaction;
dc::tBranch* g_root[1];

uint64_t PrimaryName() {
    const ms::MoveInstance* primary = g_system != nullptr ? g_system->GetPrimaryMove() : nullptr;
    return primary != nullptr && primary->move != nullptr ? primary->move->MoveName : 0;
}

void End() {
    if (g_system != nullptr) {
        g_system->StopAllMoves();
        if (g_body.soldier != nullptr) g_body.soldier->moveSystem = nullptr;
        g_system.reset();
    }
    g_body.Destroy();
    g_run.done = true;
}

HitDefinition Hit(bool reacts) {
    HitDefinition d{};
    d.damage = HalfFromFloat(10.0f);
    d.hitTypeMask = kHitDefault;
    d.effectKind = 3;
    d.allowsReaction = reacts ? 1 : 0;
    return d;
}

void Run() {
    if (!g_body.Build(false)) return End();
    g_run.built = true;
    const dc::tCreature* data = g_body.data;
    const dc::tBranch* walk = data->BranchList.Count() > 0 ? data->BranchList.Data()[0] : nullptr;
    g_run.walkFound = walk != nullptr && walk->Move != nullptr &&
                      walk->Move->MoveName == StringHash64NoCase("MOV_PropWalk");
    if (!g_run.walkFound) return End();
    goSoldier* soldier = g_body.soldier;
    soldier->SetSpawnTransform(g_body.start, false);
    soldier->ResetToSpawn();
    goCreature::ResetMeters(soldier->meters);
    // The reaction branch: the walk on the ordinary hit reaction.
    g_reaction = Branch();
    g_reaction.Move = walk->Move;
    g_reaction.Flags = ms::kFAvailableOnGround;
    g_reaction.Event = ms::kEReaction;
    g_reaction.EventMod = ms::kEMNone;
    g_root[0] = &g_reaction;
    g_data = *data;
    g_data.BranchList.Set(g_root, 1);
    g_system = std::make_unique<ms::MoveSystem>(soldier);
    soldier->moveSystem = g_system.get();
    g_system->Reset();
    g_system->moveData = &g_data;

    const HitDefinition quiet = Hit(false);
    MeterAdjust request;
    request.definition = &quiet;
    request.target = soldier;
    HitResult result{};
    g_run.quietSimple = request.ApplySimple(&result);
    if (!g_run.quietSimple) (void)request.ApplyGeneral(&result);
    g_run.afterQuiet = PrimaryName();
    g_run.healthAfterQuiet = soldier->GetHealth();

    const HitDefinition reacting = Hit(true);
    request.definition = &reacting;
    HitResult offered{};
    g_run.reactingSimple = request.ApplySimple(&offered);
    if (!g_run.reactingSimple) (void)request.Apply();
    g_run.afterReacting = PrimaryName();
    g_run.hitStateFlags = g_system->hitStateFlags;
    g_run.healthAfterReacting = soldier->GetHealth();
    End();
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (apptest::SampleLevel() == nullptr) return;
    Run();
}

void Finish(apptest::SampleRecord& record) {
    if (!g_run.done) End();
    record.Put("hitreactions.run", g_run);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "hitreactions", kTurn, [] { g_run = HitReactionRun{}; }, &Observe,
     [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(HitReactionBoot, AHitThatMayReactPlaysThePropsReactionMoveAndAQuietOneKeepsTheSimplePath) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const HitReactionRun run = record.Get<HitReactionRun>("hitreactions.run");
    ASSERT_TRUE(run.built) << "\"CRT_Prop\" and a pooled \"goProp\" object";
    ASSERT_TRUE(run.walkFound) << "the record's branch names \"MOV_PropWalk\"";
    EXPECT_TRUE(run.quietSimple) << "a hit without reaction keeps the simple hit's path";
    EXPECT_EQ(run.afterQuiet, 0u) << "and starts no move";
    EXPECT_FALSE(run.reactingSimple) << "the reaction is the whole pipeline's";
    EXPECT_EQ(run.afterReacting, StringHash64NoCase("MOV_PropWalk")) << "the reaction branch's move runs";
    EXPECT_NE(run.hitStateFlags & kHitStateReactionStarted, 0u);
    EXPECT_NE(run.hitStateFlags & kHitStateReactionActive, 0u) << "it is the move system's active move";
    EXPECT_FLOAT_EQ(run.healthAfterQuiet - run.healthAfterReacting, 10.0f);
}

} // namespace
} // namespace hit_reaction_boot
