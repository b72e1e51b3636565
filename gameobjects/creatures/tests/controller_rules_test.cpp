// The controller base's rules: the team rule with its override and a synchronised partner, the
// feature scan by kind, letting go of a creature, and the AI controller of a creature, an object
// and an id.
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/go_pool.h"

namespace {

using namespace gotest;

class ControllerRulesTest : public CreatureWorld {};

// The syncPartner hooks below capture nothing, so the partner of the current row reaches them
// through this global. Null means that the creature has no partner.
goCreature* g_partner = nullptr;

// Every row reads the team twice, through the controller and through the creature it possesses.
// The first source that applies gives it: the controller's own override, then the partner's team
// while the inherit flag is set, then the base team. With base 3, no override and a partner of
// team 7, setting the flag turns 3 into 7.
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
        {3, 10, false, false, 0, 3},   {3, 5, false, false, 0, 5},
        {10, 5, false, false, 0, 5},   {3, 10, true, true, 7, 7}, // the partner's team while the flag is set
        {3, 10, false, true, 7, 3}, // a partner without the flag changes nothing
        {3, 5, true, true, 7, 5},   // this controller's override still wins
        {3, 10, true, false, 7, 3}, // the flag without a partner
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << int(row.base) << " " << int(row.override_) << " " << row.inherit);
        self.SetBaseTeam(row.base);
        // The rows share one controller, so an unset override has to be cleared and not just
        // skipped. The fourth row leaves 5 behind; without the clear the fifth would answer 5
        // instead of the partner's 7.
        if (row.override_ == kCreatureTeamUnset)
            self.ClearTeamOverride();
        else
            self.SetTeamOverride(row.override_);
        system.stateFlags = row.inherit ? ms::kMoveSystemInheritTeam : 0;
        g_partner = row.partner ? partnerBody : nullptr;
        // Set on rows without a partner as well. In the last row the other controller is on team
        // 7, but the hook returns null, so the flag finds nothing to inherit and base 3 stands.
        other.SetBaseTeam(row.partnerTeam);
        EXPECT_EQ(self.GetTeam(), row.team);
        EXPECT_EQ(Creature_Team(body), row.team) << "the hostility reads the same rule";
        // An override or an inherited team hides the base team without overwriting it.
        EXPECT_EQ(self.GetBaseTeam(), row.base);
    }

    // Two partners that name each other end after a few links instead of recursing.
    ms::MoveSystem theirs(partnerBody);
    partnerBody->moveSystem = &theirs;
    theirs.stateFlags = system.stateFlags = ms::kMoveSystemInheritTeam;
    weapons.syncPartner = [](goCreature* c) -> goCreature* { return c == g_partner ? nullptr : g_partner; };
    g_partner = partnerBody;
    self.ClearTeamOverride();
    // The last row left base 3 here and base 7 on the other controller, so 7 shows that the
    // partner's team was taken.
    EXPECT_EQ(self.GetTeam(), 7);

    goWeaponSeams_Install(nullptr);
    // Both move systems are locals declared after the controllers and so are destroyed before
    // them. Clearing the pointers here keeps the controllers' teardown from finding a body with a
    // dangling move system.
    body->moveSystem = partnerBody->moveSystem = nullptr;
    g_partner = nullptr;
}

// Hostility is looked up from the first creature's side: its faction's entry must list the other's
// faction. Factions 1 and 2 list each other, so both directions hold; a listing on one side would
// give one direction, as the short table at the end shows.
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
    // B's base team stays 2 underneath. With the override both bodies count as faction 1, and
    // clearing it further down brings the hostility back without setting the base again.
    b.SetTeamOverride(1);
    EXPECT_FALSE(Creature_IsHostileTo(bodyA, bodyB)) << "the override decides";
    // 9 is neither of the answers expected below, so a 0 or 1 read afterwards must have been
    // written by the call.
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
    // The search starts at faction 2 and steps right for 5 and left for 1. Those places, indexes 2
    // and 1, lie past the length of 1, so it has to stop on the length instead of reading them.
    EXPECT_FALSE(Faction_IsHostile(5, 1));
    EXPECT_FALSE(Faction_IsHostile(1, 2)) << "faction 1 lies beyond the table's length";
    EXPECT_TRUE(Faction_IsHostile(2, 1));
    // Both tables are locals, so the test uninstalls the current one before they go out of scope.
    FactionTable_Install(nullptr);
}

// A plain record passed where a pickup::Base pointer is expected. This works as long as the
// pointer is merely compared or cast back by the installed hooks; it has none of a real pickup's
// contents.
struct KindInstance {
    int32_t pickup;
    pickup::Base* AsBase() { return reinterpret_cast<pickup::Base*>(this); }
};

// Kind 4 sits in slots 5 and 9 and kind 6 in slot 3. Getting the instance from slot 5 back for
// kind 4 shows that the lowest matching slot wins, and kind 5, held nowhere, gives null.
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
    // The instances are locals declared after the controller, so they are gone before its
    // inventory is torn down. Emptying the slots keeps that teardown away from their addresses.
    for (PickupSlotRecord& slot : c.inventory->slots) slot.feature = nullptr;
}

// Like KindInstance, with one field behind each of the four reading hooks, so a test changes an
// answer by writing the field.
struct ReqInstance {
    int32_t pickup, stage;
    bool applied, activated;
    pickup::Base* AsBase() { return reinterpret_cast<pickup::Base*>(this); }
    static const ReqInstance& Of(const pickup::Base* b) { return *reinterpret_cast<const ReqInstance*>(b); }
};

// One requirement is asked in two ways, by slot number and by pickup number, and the answers may
// differ for the same mode. Slot 4 holds pickup 12 throughout, so each difference in a row comes
// from the mode's rule for that query.
TEST_F(ControllerRulesTest, RequirementModes) {
    Pools({"Inventory"}, 1);
    Current current(wad);
    goCreatureController c;
    ASSERT_NE(c.inventory, nullptr);
    goCreatureSeams_InstallPickupInstances([](const pickup::Base* b) { return ReqInstance::Of(b).pickup; },
                                           [](const pickup::Base* b) { return ReqInstance::Of(b).stage; },
                                           [](const pickup::Base* b) { return ReqInstance::Of(b).applied; },
                                           [](const pickup::Base* b) { return ReqInstance::Of(b).activated; },
                                           [](pickup::Base*, Inventory*, int32_t) {});
    goAIHooks hooks{};
    hooks.pickupTags = [](int32_t pickup) { return pickup == 12 ? 0x6u : 0u; };
    hooks.pickupReady = [](const pickup::Base*) { return true; };
    goAIHooks_Install(&hooks);

    // Mode 0 asks for no feature at all.
    EXPECT_TRUE(c.MeetsPickupRequirementArgs(12, 0, 9, 0, 0));
    ReqInstance held{12, 3, true, true};
    c.inventory->slots[4].feature = held.AsBase();
    c.inventory->slotWords[4] = 12;

    struct Row {
        int32_t min, max;
        uint32_t mask;
        uint8_t mode;
        bool action; // by slot 4, which holds pickup 12 at level 3
        bool pickup; // by pickup 12
    };
    // Mode 2 takes the level range as inclusive: level 3 passes 3..3 and fails 4..9 and 0..2. A
    // mask of 0 asks for no tag; otherwise one shared bit is enough, so with tags 0x6 the mask 0x2
    // passes and 0x8 fails.
    const Row rows[] = {
        {0, 9, 0, 2, true, true},   {3, 3, 0, 2, true, true},   {4, 9, 0, 2, false, false},
        {0, 2, 0, 2, false, false}, {0, 9, 0x2, 2, true, true}, {0, 9, 0x8, 2, false, false},
        {0, 9, 0, 1, false, false}, // mode 1: an empty slot / the feature flag clear
        {0, 9, 0, 0, true, false},  // mode 0 by pickup: a feature exists
        {0, 9, 0, 3, true, false},  // ready asks for an instance that is not activated
        {0, 9, 0, 4, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "mode " << int(row.mode) << " " << row.min << ".." << row.max);
        EXPECT_EQ(c.CanPerformActionArgs(4, row.min, row.max, row.mask, row.mode), row.action);
        EXPECT_EQ(c.MeetsPickupRequirementArgs(12, row.min, row.max, row.mask, row.mode), row.pickup);
    }
    EXPECT_TRUE(c.CanPerformActionArgs(5, 0, 9, 0, 1)) << "mode 1 asks for an empty slot";
    EXPECT_FALSE(c.CanPerformActionArgs(5, 0, 9, 0, 2));
    // A null requirement asks for nothing and is met. The cast spells out which requirement type
    // the null stands for.
    EXPECT_TRUE(c.CanPerformAction(static_cast<const ActionRequirement*>(nullptr)));
    EXPECT_TRUE(c.MeetsPickupRequirement(nullptr));
    const PickupRequirement absent{13, 0, 9, 0, 1};
    EXPECT_TRUE(c.MeetsPickupRequirement(&absent)) << "pickup 13's feature flag is clear";

    // The instance stays in slot 4, so what follows depends on the activated field alone. By
    // pickup, mode 1 passes now although it failed in the table above.
    held.activated = false;
    EXPECT_TRUE(c.IsPickupReady(12));
    EXPECT_TRUE(c.MeetsPickupRequirementArgs(12, 0, 9, 0, 1)) << "the flag is clear now";
    hooks.pickupReady = nullptr;
    goAIHooks_Install(&hooks);
    EXPECT_FALSE(c.IsPickupReady(12)) << "no readiness check: not ready";
    goAIHooks_Install(nullptr);
    c.inventory->slots[4].feature = nullptr;
}

// Deleting a controller destroys the creature it still possesses. The spawn marker calls in the
// doubles reveal it: the delete after ReleaseCreature adds none, the other adds exactly one.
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
        // Forgets what was recorded during setup and release, so that the counts below come from
        // the two deletes.
        doubles().calls.clear();
        delete releasing;
        EXPECT_TRUE(doubles().Taken("spawn marker").empty()) << "the released creature is not destroyed";
        delete owning;
        EXPECT_EQ(doubles().Taken("spawn marker").size(), 1u) << "the owned one goes with its controller";
    }
    // The controller that drove this body is already deleted. Clearing the brain first lets the
    // body be destroyed without reaching for it.
    kept->brain = nullptr;
    goBody_Destroy(kept, kGoDestroyFree);
}

// The lookup yields a controller only if an AI drives the creature: a body possessed by goPlayer
// gives null, just as a null creature or object does. The same answer has to come from the
// creature and from its game object.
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
    // Both controllers are locals that end after the bodies are destroyed by hand. Releasing first
    // keeps their destructors from destroying the bodies a second time.
    ai.ReleaseCreature();
    player.ReleaseCreature();
    enemy->brain = hero->brain = nullptr;
    goBody_Destroy(enemy, kGoDestroyFree);
    goBody_Destroy(hero, kGoDestroyFree);
}

} // namespace
