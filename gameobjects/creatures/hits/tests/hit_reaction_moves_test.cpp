// The hit reactions on a real move system: a hit that may react chooses the victim's reaction
// branch through the branch selection and plays its move at once (the reaction flags set), a
// queued reaction waits in the move queue, a quiet hit keeps the simple hit's path and plays
// nothing, a block of the victim's running move takes the hit, and a request without a
// creature's move system or with an unknown mode stays safe.
#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/health/hit_modifiers.h"
#include "gameobjects/creatures/hits/hit_neighbours.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/creatures/hits/hit_reactions.h"
#include "gameobjects/creatures/moves/ms_meter_system.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/movement/tests/move_test_support.h"
#include "resources/wad_data_view.h"

#include <gtest/gtest.h>

namespace {

WadDataView EverythingView(const void*) {
    return WadDataView{reinterpret_cast<const uint8_t*>(16),
                       reinterpret_cast<const uint8_t*>(~uintptr_t(0) >> 1)};
}

class HitReactionMoves : public mvtest::MoveWorld {
protected:
    void SetUp() override {
        MoveWorld::SetUp();
        HitNeighbours n{};
        HitNeighbours_FillReactionMoves(&n);
        HitNeighbours_Install(&n);
        ms::MeterHooks meters{};
        meters.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
        ms::MeterHooks_Install(&meters);
        healthMeter.Max.Base = 100.0f;
        healthMeter.Min.Base = 0.0f;
        soldier->meterRecords[0].definition = &healthMeter;
        soldier->meterRecords[0].value = 50.0f;
        soldier->LoadBanterFacts(0); // the creature's handle
        reactMove = data.Move("react");
        otherMove = data.Move("other");
        react = Make(reactMove, kEReaction);
        other = Make(otherMove, kEHit);
        auto& list = data.lists.emplace_back(std::vector<dc::tBranch*>{other, react});
        creature.BranchList.Set(list.data(), uint32_t(list.size()));
        system->moveData = &creature;
    }
    void TearDown() override {
        HitNeighbours_Install(nullptr);
        ms::MeterHooks_Install(nullptr);
        TypedHandle_Release(soldier->handle);
        MoveWorld::TearDown();
    }
    // A plain branch on the event, on the ground, with the record defaults its tests read (the
    // branch records' own header is not taken here: its names meet the hit types').
    dc::tBranch* Make(dc::tMove* move, uint16_t event) {
        dc::tBranch* b = data.Branch(move, kTNormal, 0x1); // available on the ground
        b->Event = event;
        b->EventMod = 0; // none
        b->HitFlags = ~0ull;
        b->IgnoreFlags.IgnoreFlags = 0x3fff;
        b->PhaseValidity = b->EnemyPhaseValidity = 32767;
        b->Difficulty = 15;
        b->HealthThreshold = -1;
        b->CameraAtOrbitConstraint = -1;
        b->Chance.Set(1.0f);
        return b;
    }
    HitDefinition Definition(bool reacts) const {
        HitDefinition d{};
        d.damage = HalfFromFloat(5.0f);
        d.hitTypeMask = kHitDefault;
        d.effectKind = 3;
        d.allowsReaction = reacts ? 1 : 0;
        return d;
    }
    const dc::tMove* PrimaryMove() const {
        const ms::MoveInstance* primary = system->GetPrimaryMove();
        return primary != nullptr ? primary->move : nullptr;
    }

    dc::tMeterBase healthMeter{};
    dc::tMove* reactMove = nullptr;
    dc::tMove* otherMove = nullptr;
    dc::tBranch* react = nullptr;
    dc::tBranch* other = nullptr;
};

TEST_F(HitReactionMoves, AHitThatMayReactPlaysTheVictimsReactionBranch) {
    const HitDefinition definition = Definition(true);
    MeterAdjust request;
    request.definition = &definition;
    request.target = soldier;
    HitResult simple{};
    EXPECT_FALSE(request.ApplySimple(&simple)) << "its reaction is the whole pipeline's";
    EXPECT_FLOAT_EQ(request.Apply(), 5.0f);
    EXPECT_FLOAT_EQ(soldier->GetHealth(), 45.0f);
    EXPECT_EQ(PrimaryMove(), reactMove) << "the reaction branch's move runs";
    EXPECT_EQ(system->hitStateFlags & (kHitStateReactionStarted | kHitStateReactionActive),
              kHitStateReactionStarted | kHitStateReactionActive);
    EXPECT_EQ(system->queueCount, 0);
}

TEST_F(HitReactionMoves, AQuietHitTakesTheSimplePathAndPlaysNothing) {
    // As in the game, with the material effects' queue installed too: a meter adjustment names no
    // surface, so that neighbour does not send it down the whole pipeline.
    HitNeighbours n = HitNeighbours_Get();
    n.queueMaterialEffect = [](const HitMaterialRequest&) {};
    HitNeighbours_Install(&n);
    const HitDefinition definition = Definition(false);
    MeterAdjust request;
    request.definition = &definition;
    request.target = soldier;
    HitResult result{};
    EXPECT_TRUE(request.ApplySimple(&result));
    EXPECT_FLOAT_EQ(soldier->GetHealth(), 45.0f);
    EXPECT_EQ(PrimaryMove(), nullptr);
    EXPECT_EQ(system->hitStateFlags & kHitStateReactionStarted, 0u);
}

TEST_F(HitReactionMoves, AQueuedReactionWaitsInTheMoveQueue) {
    HitInfo hit;
    hit.victim = soldier;
    hit.victimObject = soldier->gameObject;
    hit.damage = 5.0f;
    hit.hitTypeMask = kHitDefault;
    hit.modifier = HitModifier_Default();
    hit.queueReaction = 1;
    HitResult result{};
    HitInfo::Process(&hit, &result);
    ASSERT_TRUE(result.allowReaction);
    EXPECT_EQ(system->queueCount, 1) << "queued, not played";
    EXPECT_EQ(PrimaryMove(), nullptr);
    system->ProcessRequests();
    EXPECT_EQ(PrimaryMove(), reactMove) << "the queue plays it";
}

TEST_F(HitReactionMoves, TheRequestsAnswerTheirKindsAndStaySafe) {
    const HitNeighbours& n = HitNeighbours_Get();
    struct Case {
        const char* what;
        int32_t kind;
        int32_t mode;
        const dc::tBranch* chosen;
        const dc::tMove* playing; // after the request
    };
    const Case cases[] = {
        {"choose only", kEReaction, 2, react, nullptr},
        {"an unknown mode only chooses", kEReaction, 7, react, nullptr},
        {"a kind no branch takes", kEDeath, 2, nullptr, nullptr},
        {"a contact-only request plays", kEReaction, 0, react, reactMove},
    };
    for (const Case& c : cases) {
        const void* command = n.executeReaction(
            HitReactionRequest{soldier, c.kind, 0, kHitDefault, nullptr, 0, nullptr, c.mode});
        EXPECT_EQ(command, c.chosen) << c.what;
        EXPECT_EQ(PrimaryMove(), c.playing) << c.what;
    }
    // No move system, no command: nothing happens.
    ms::MoveSystem* moves = soldier->moveSystem;
    soldier->moveSystem = nullptr;
    EXPECT_EQ(n.executeReaction(HitReactionRequest{soldier, kEReaction, 0, 1, nullptr, 0, nullptr, 2}),
              nullptr);
    n.playReaction(soldier, react);
    n.queueReaction(soldier, react);
    soldier->moveSystem = moves;
    n.playReaction(soldier, nullptr);
    n.queueReaction(soldier, nullptr);
    EXPECT_FALSE(n.isActiveMove(soldier, nullptr));
    EXPECT_FALSE(n.isSynchronising(react));
    EXPECT_FALSE(n.inSyncMove(soldier));
    EXPECT_EQ(system->queueCount, 0);
}

TEST_F(HitReactionMoves, ABlockOfTheVictimsRunningMoveTakesTheHitAndBecomesItsOption) {
    ASSERT_TRUE(system->PlayMove(false, nullptr, other, -1.0f, 0.0f, 0.0f, false));
    dc::tActionBlock block{};
    block.Type = 32; // a block action
    block.HitFlags = kHitDefault;
    block.PartMask = 0x1;
    block.ParryRadius = 2.0f;
    ms::MoveInstance* running = system->GetPrimaryMove();
    running->actions[0] = &block;
    running->actionCount = 1;
    system->GatherActiveMoves();

    const HitDefinition definition = Definition(false);
    MeterAdjust request;
    request.definition = &definition;
    request.target = soldier;
    request.joint = 0x1; // the struck part
    HitResult simple{};
    EXPECT_FALSE(request.ApplySimple(&simple)) << "a block is the whole pipeline's";
    EXPECT_FLOAT_EQ(soldier->GetHealth(), 50.0f) << "declined before any write";
    HitResult result{};
    EXPECT_FLOAT_EQ(request.ApplyGeneral(&result), 0.0f);
    EXPECT_TRUE(result.blocked);
    EXPECT_FALSE(result.blockInRange) << "no attacker stands in reach";
    EXPECT_FLOAT_EQ(soldier->GetHealth(), 50.0f);
    EXPECT_EQ(system->blockOption, &block);

    request.joint = 0x2; // a part the block does not cover
    EXPECT_FLOAT_EQ(request.Apply(), 5.0f);
    EXPECT_FLOAT_EQ(soldier->GetHealth(), 45.0f);
    EXPECT_EQ(system->blockOption, &block) << "an unblocked hit leaves the last option";

    // A block in reach takes the attacker data's parry reaction as it is.
    const HitNeighbours& n = HitNeighbours_Get();
    EXPECT_EQ(n.blockedInRangeMove(soldier), nullptr) << "no soldier data";
    Creature_InstallDataView(&EverythingView);
    dc::tSoldier soldierData{};
    soldierData.ParryReaction = react;
    creature.Soldier = &soldierData;
    EXPECT_EQ(n.blockedInRangeMove(soldier), react);
    soldierData.ParryReaction = nullptr;
    EXPECT_EQ(n.blockedInRangeMove(soldier), nullptr);
    creature.Soldier = nullptr;
    Creature_InstallDataView(nullptr);
    EXPECT_EQ(n.blockedInRangeMove(nullptr), nullptr);
    system->Reset();
    EXPECT_EQ(system->blockOption, nullptr) << "a reset forgets it";
}

} // namespace
