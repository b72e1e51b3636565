/*
 * Checks the query's selection rules by calling OnHit and Append directly, so no physics scene has
 * to be built; Run is called just once, to show that it finds nothing here. The fixture supplies
 * creatures of two mutually hostile teams, one of them untargetable, and a tagged object that is
 * no creature. Each test makes its own queries, so no collected handles carry over between them.
 */
#include "gameplay/ai/proximity/creature_proximity_query.h"

#include "core/math/ranmar.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"

#include <memory>
#include <set>
#include <vector>

namespace {

using namespace gotest;

class ProximityQuery : public CreatureWorld {
protected:
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier"}, 4);
        FactionTable_Install(&table_);
        hero = Soldier(1);
        enemy = Soldier(2);
        ally = Soldier(1);
        hidden = Soldier(2);
        // The creature is on the enemy team, so in hostile mode only this stance flag keeps it out
        // of the result.
        hidden->moveSystem->activeList.stanceFlags = kCmbtDoNotTarget;
        prop = Make("Prop");
        TypedHandle_Create(&propHandle, prop, prop, &s_propTag, false);
    }
    void TearDown() override {
        // The handles are released and the moveSystem pointers cleared while the creatures still
        // exist; moves_.clear() then destroys the move systems with no creature left pointing at
        // one.
        for (goSoldier* s : {hero, enemy, ally, hidden}) {
            TypedHandle_Release(s->handle);
            s->moveSystem = nullptr;
        }
        TypedHandle_Release(propHandle);
        moves_.clear();
        brains_.clear(); // before the pools their creatures live in go
        // The table is a member of the fixture, so it is uninstalled before the fixture goes away.
        FactionTable_Install(nullptr);
        CreatureWorld::TearDown();
    }
    // The fixture owns the brain and the move system through brains_ and moves_, and the returned
    // pointer is borrowed. Possess has to run before brain.creature is read.
    goSoldier* Soldier(uint8_t team) {
        brains_.push_back(std::make_unique<goAI>());
        goAI& brain = *brains_.back();
        brain.Possess(MakeSoldier("Creature"));
        brain.SetBaseTeam(team);
        goSoldier* s = brain.creature;
        moves_.emplace_back(new ms::MoveSystem(s));
        s->moveSystem = moves_.back().get();
        TypedHandle_CreateCreature(&s->handle, s->gameObject, s);
        return s;
    }
    // A set makes the comparison independent of collection order; it would also hide a repeated
    // handle, which is why the duplicate tests check count instead.
    std::set<TypedHandle> Collected(const CreatureProximityQuery& q) {
        std::set<TypedHandle> out;
        for (int32_t i = 0; i < q.count; ++i) out.insert(q.GetHandle(i));
        return out;
    }

    // Team 2 hates team 1 and team 1 hates team 2, so hostility comes out the same whichever
    // creature is asked about the other.
    static inline const uint8_t kTwoHates[] = {1};
    static inline const uint8_t kOneHates[] = {2};
    static inline const FactionEntry kEntries[] = {{2, kTwoHates, 1}, {1, kOneHates, 1}};
    static inline uint32_t s_propTag = 0;
    const FactionTable table_{kEntries, 2};
    std::vector<std::unique_ptr<goAI>> brains_;
    std::vector<std::unique_ptr<ms::MoveSystem>> moves_;
    goSoldier *hero = nullptr, *enemy = nullptr, *ally = nullptr, *hidden = nullptr;
    goGameObject* prop = nullptr;
    TypedHandle propHandle = 0;
};

TEST_F(ProximityQuery, HostilityModesAndUntargetableCreatures) {
    struct Row {
        uint32_t hostility;
        std::vector<goSoldier*> kept;
    };
    const Row rows[] = {
        {kProximityFriendly, {ally}},
        {kProximityHostile, {enemy}},
        {kProximityAny, {enemy, ally}},
    };
    for (const Row& row : rows) {
        CreatureProximityQuery q;
        q.Init(hero, 5.0f);
        q.hostility = row.hostility;
        for (goSoldier* s : {enemy, ally, hidden}) q.OnHit(s->gameObject, nullptr);
        q.OnHit(prop, nullptr); // not a creature: no hostility test
        std::set<TypedHandle> want{propHandle};
        for (goSoldier* s : row.kept) want.insert(s->handle);
        EXPECT_EQ(Collected(q), want) << "hostility " << row.hostility;
        // In friendly mode the hostility test already rejects this creature; in the other two
        // modes the do-not-target test does.
        EXPECT_FALSE(q.Passes(hidden->handle));
    }
}

TEST_F(ProximityQuery, ACreatureMetThroughSeveralCollidablesIsCollectedOnce) {
    struct CountingFilter final : CreatureProximityFilter {
        int asked = 0;
        bool Accepts(goSoldier*, int32_t) override { return ++asked, true; }
    } filter;
    // The first two each carry one bit of the 0x201 mask, showing that either is enough; 0x4 lies
    // outside it.
    const uint32_t body = 0x1, limb = 0x200, neither = 0x4;
    CreatureProximityQuery q;
    q.Init(hero, 5.0f);
    q.collidableMode = 1;
    q.filter = &filter;
    q.OnHit(enemy->gameObject, nullptr);  // no collision-flag record
    q.OnHit(enemy->gameObject, &neither); // neither flag
    EXPECT_EQ(q.count, 0);
    q.OnHit(enemy->gameObject, &body);
    q.OnHit(enemy->gameObject, &limb);
    EXPECT_EQ(q.count, 1);
    EXPECT_EQ(filter.asked, 1) << "a creature already held is skipped before the filter";

    // Outside collidable mode OnHit makes no early check for a held creature, so here it is Append
    // that drops the second hit.
    CreatureProximityQuery plain;
    plain.Init(hero, 5.0f);
    plain.OnHit(enemy->gameObject, nullptr);
    plain.OnHit(enemy->gameObject, nullptr);
    EXPECT_EQ(plain.count, 1);
}

TEST_F(ProximityQuery, TheListHoldsAtMost128AndRunWithoutAWorldFindsNothing) {
    CreatureProximityQuery q;
    q.Init(nullptr, 1.0f);
    // Append only compares numbers, so these handles need not name real objects. 1 to 128 fill the
    // list and 129 to 200 are refused, which puts 128 at index 127.
    for (TypedHandle h = 1; h <= 200; ++h) q.Append(h);
    EXPECT_EQ(q.count, kProximityQueryHandles);
    EXPECT_EQ(q.GetHandle(127), 128u);
    EXPECT_EQ(q.GetHandle(128), 0u);
    q.Shuffle(Ranmar_Global());
    std::set<TypedHandle> all(q.handles, q.handles + q.count);
    EXPECT_EQ(all.size(), 128u) << "the shuffle only moves handles";
    // The largest value still being 128 shows that none of the refused handles got in.
    EXPECT_EQ(*all.rbegin(), 128u);

    CreatureProximityQuery none;
    none.Init(hero, 5.0f);
    EXPECT_EQ(none.Run(), 0);
}

} // namespace
