// The controller base's rules: the team rule with its override and a synchronised partner, the
// feature scan by kind, letting go of a creature, and the AI controller of a creature, an object
// and an id.
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/go_pool.h"

namespace {

using namespace gotest;

class ControllerRulesTest : public CreatureWorld {};

goCreature* g_partner = nullptr;

TEST_F(ControllerRulesTest, TheTeamRule) {
    Pools({"goSoldier"}, 2);
    goCreatureController self, other;
    goSoldier* body = MakeSoldier("Self");
    goSoldier* partnerBody = MakeSoldier("Partner");
    self.Possess(body);
    other.Possess(partnerBody);
    ms::MoveSystem system(body);
    body->moveSystem = &system;
    goWeaponSeamHooks weapons{};
    weapons.syncPartner = [](goCreature*) { return g_partner; };
    goWeaponSeams_Install(&weapons);

    struct Row {
        uint8_t base, override_;
        bool inherit, partner;
        uint8_t partnerTeam;
        uint8_t team;
    };
    const Row rows[] = {
        {10, 10, false, false, 0, 10}, // nothing set: no team (no creature data)
        {3, 10, false, false, 0, 3},   {3, 5, false, false, 0, 5},   {10, 5, false, false, 0, 5},
        {3, 10, true, true, 7, 7},     // the partner's team while the flag is set
        {3, 10, false, true, 7, 3},    // a partner without the flag changes nothing
        {3, 5, true, true, 7, 5},      // this controller's override still wins
        {3, 10, true, false, 7, 3},    // the flag without a partner
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.base) << " " << int(row.override_) << " " << row.inherit);
        self.SetBaseTeam(row.base);
        if (row.override_ == kCreatureTeamUnset)
            self.ClearTeamOverride();
        else
            self.SetTeamOverride(row.override_);
        system.stateFlags = row.inherit ? ms::kMoveSystemInheritTeam : 0;
        g_partner = row.partner ? partnerBody : nullptr;
        other.SetBaseTeam(row.partnerTeam);
        EXPECT_EQ(self.GetTeam(), row.team);
        EXPECT_EQ(Creature_Team(body), row.team) << "the hostility reads the same rule";
        EXPECT_EQ(self.GetBaseTeam(), row.base);
    }

    // Two partners that name each other end after a few links instead of recursing.
    ms::MoveSystem theirs(partnerBody);
    partnerBody->moveSystem = &theirs;
    theirs.stateFlags = system.stateFlags = ms::kMoveSystemInheritTeam;
    weapons.syncPartner = [](goCreature* c) -> goCreature* { return c == g_partner ? nullptr : g_partner; };
    g_partner = partnerBody;
    self.ClearTeamOverride();
    EXPECT_EQ(self.GetTeam(), 7);

    goWeaponSeams_Install(nullptr);
    body->moveSystem = partnerBody->moveSystem = nullptr;
    g_partner = nullptr;
}

TEST_F(ControllerRulesTest, HostilityFollowsTheTeams) {
    Pools({"goSoldier"}, 3);
    static const uint8_t kHostileTo1[] = {2};
    static const uint8_t kHostileTo2[] = {1};
    // Sorted as a search tree: 2 at the root, 1 left of it, 3 right.
    static const FactionEntry kEntries[] = {{2, kHostileTo2, 1}, {1, kHostileTo1, 1}, {3, nullptr, 0}};
    const FactionTable table{kEntries, 3};
    FactionTable_Install(&table);
    goCreatureController a, b, c;
    goSoldier* bodyA = MakeSoldier("A");
    goSoldier* bodyB = MakeSoldier("B");
    goSoldier* bodyC = MakeSoldier("C");
    a.Possess(bodyA);
    b.Possess(bodyB);
    c.Possess(bodyC);
    a.SetBaseTeam(1);
    b.SetBaseTeam(2);
    c.SetBaseTeam(1);
    EXPECT_TRUE(Creature_IsHostileTo(bodyA, bodyB));
    EXPECT_TRUE(Creature_IsHostileTo(bodyB, bodyA));
    EXPECT_FALSE(Creature_IsHostileTo(bodyA, bodyA)) << "never hostile to itself";
    EXPECT_FALSE(Creature_IsHostileTo(bodyA, bodyC)) << "two of one faction";
    b.SetTeamOverride(1);
    EXPECT_FALSE(Creature_IsHostileTo(bodyA, bodyB)) << "the override decides";
    uint8_t hostile = 9, decided = 9;
    EXPECT_FALSE(Creature_CheckHostility(bodyA, bodyB, false, false, true, &hostile, &decided));
    EXPECT_EQ(hostile, 0);
    b.ClearTeamOverride();
    EXPECT_TRUE(Creature_CheckHostility(bodyA, bodyB, false, false, true, &hostile, &decided));
    EXPECT_EQ(hostile, 1);
    EXPECT_EQ(decided, 1);

    // A table whose search runs off its end without a 255 entry: absent, not hostile.
    static const FactionEntry kUnterminated[] = {{2, kHostileTo2, 1}};
    const FactionTable shortTable{kUnterminated, 1};
    FactionTable_Install(&shortTable);
    EXPECT_FALSE(Faction_IsHostile(5, 1));
    EXPECT_FALSE(Faction_IsHostile(1, 2)) << "faction 1 lies beyond the table's length";
    EXPECT_TRUE(Faction_IsHostile(2, 1));
    FactionTable_Install(nullptr);
}

struct KindInstance {
    int32_t pickup;
    pickup::Base* AsBase() { return reinterpret_cast<pickup::Base*>(this); }
};

TEST_F(ControllerRulesTest, FeatureOfKindTakesTheFirstRecord) {
    Pools({"Inventory"}, 1);
    Current current(wad);
    goCreatureController c;
    ASSERT_NE(c.inventory, nullptr);
    goCreatureSeams_InstallPickupInstances(
        [](const pickup::Base* b) { return reinterpret_cast<const KindInstance*>(b)->pickup; },
        [](const pickup::Base*) { return 0; }, [](const pickup::Base*) { return true; },
        [](const pickup::Base*) { return false; }, [](pickup::Base*, Inventory*, int32_t) {});
    KindInstance first{4}, second{4}, other{6};
    c.inventory->slots[3].feature = other.AsBase();
    c.inventory->slots[5].feature = first.AsBase();
    c.inventory->slots[9].feature = second.AsBase();
    EXPECT_EQ(c.FindFeatureOfKind(4), first.AsBase());
    EXPECT_EQ(c.FindFeatureOfKind(6), other.AsBase());
    EXPECT_EQ(c.FindFeatureOfKind(5), nullptr);
    for (PickupSlotRecord& slot : c.inventory->slots) slot.feature = nullptr;
}

TEST_F(ControllerRulesTest, ReleasedCreaturesOutliveTheirController) {
    Pools({"Inventory", "goSoldier"}, 2);
    goSoldier* kept = MakeSoldier("Kept");
    goSoldier* owned = MakeSoldier("Owned");
    {
        Current current(wad);
        auto* releasing = new goAI;
        auto* owning = new goAI;
        releasing->Possess(kept);
        owning->Possess(owned);
        releasing->ReleaseCreature();
        EXPECT_EQ(releasing->creature, nullptr);
        EXPECT_EQ(releasing->inventory->creature, nullptr);
        doubles().calls.clear();
        delete releasing;
        EXPECT_TRUE(doubles().Taken("spawn marker").empty()) << "the released creature is not destroyed";
        delete owning;
        EXPECT_EQ(doubles().Taken("spawn marker").size(), 1u) << "the owned one goes with its controller";
    }
    kept->brain = nullptr;
    goBody_Destroy(kept, kGoDestroyFree);
}

TEST_F(ControllerRulesTest, TheAIControllerOfACreatureAnObjectAndAnId) {
    Pools({"goSoldier"}, 2);
    goSoldier* enemy = MakeSoldier("Enemy");
    goSoldier* hero = MakeSoldier("Hero");
    goAI ai;
    goPlayer player;
    ai.Possess(enemy);
    player.Possess(hero);
    EXPECT_EQ(goSoldier::GetAIController(enemy), &ai);
    EXPECT_EQ(goSoldier::GetAIController(hero), nullptr);
    EXPECT_EQ(goSoldier::GetAIController(nullptr), nullptr);
    EXPECT_EQ(goGameObject_GetAIController(enemy->gameObject), &ai);
    EXPECT_EQ(goGameObject_GetAIController(hero->gameObject), nullptr);
    EXPECT_EQ(goGameObject_GetAIController(nullptr), nullptr);
    EXPECT_EQ(GameObjectId_GetAIController(0), nullptr) << "not a valid id";
    const uint64_t sub = GameObjectId_PackSub(GameObjectId_Pack(1, false, 5), 3, 0);
    EXPECT_EQ(GameObjectId_GetAIController(sub), nullptr) << "ids with sub-object bits name no controller";
    ai.ReleaseCreature();
    player.ReleaseCreature();
    enemy->brain = hero->brain = nullptr;
    goBody_Destroy(enemy, kGoDestroyFree);
    goBody_Destroy(hero, kGoDestroyFree);
}

} // namespace
