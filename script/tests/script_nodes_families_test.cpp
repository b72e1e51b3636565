// The type registry (the start-up check of the 281 names and their keys, pool choice, first
// registration wins, records copied into nodes) and the team, trophy, puppeteer and
// flag-holding nodes run through the framework.
#include "cinematics/cine_neighbours.h"
#include "cinematics/trophies.h"
#include "gameobjects/creatures/go_creature.h"
#include "script/nodes/flag_nodes.h"
#include "script/nodes/trophy_nodes.h"
#include "script/tests/script_node_fixture.h"

#include <cstring>
#include <set>

namespace scripttest {
namespace {

TEST(ScriptNodeNames, TheRegisteredNamesAndKeysHaveNoDuplicatesOrCollisions) {
    std::set<std::string> names;
    std::set<uint64_t> keys;
    for (const char* name : kScriptNodeTypeNames) {
        EXPECT_TRUE(names.insert(name).second) << name;
        EXPECT_TRUE(keys.insert(StringHash64NoCase(name)).second) << name;
    }
    // The raw and late types and the six keys registered under "CR_" names.
    for (const char* name :
         {"SCR_UI", "SCR_UIProxy", "SCR_SpriteLensFlare", "SCR_AutomaticWetnessFromHeight", "SCR_Outline",
          "SCR_ActionCameraObject", "SCR_CounterAdjust", "CR_ConcussionScript", "CR_Concussion",
          "CR_BeamAttack", "CR_BeamAttackChasePlayer", "CR_AgentAction", "CR_EnableLookAt"})
        EXPECT_TRUE(keys.insert(StringHash64NoCase(name)).second) << name;
    EXPECT_EQ(keys.size(), 294u);
    EXPECT_EQ(StringHash64NoCase("SCR_EffectMonitor"), 0x59fc92d1a7283e49ull);
    EXPECT_EQ(StringHash64NoCase("SCR_TimedBranchDelegate"), 0x6deee1bc501e5676ull);
    EXPECT_EQ(StringHash64NoCase("SCR_Sound"), 0x5a092156a8a8930eull);
}

struct Small : ms::script::Helper {
    unsigned char pad[64 - sizeof(ms::script::Helper)];
};
struct JustOver : ms::script::Helper { // fields may start in the base's tail padding
    unsigned char pad[64 - sizeof(ms::script::Helper) + 8];
};
struct Large : ms::script::Helper {
    unsigned char pad[2048 - sizeof(ms::script::Helper)];
};
static_assert(sizeof(Small) == 64 && sizeof(JustOver) > 64 && sizeof(Large) == 2048);

void InstallExecute(goScript* node) {
    node->desc.onUpdate = &InstallExecute;
}

TEST_F(ScriptNodeTest, RegistrationPicksPoolsKeepsTheFirstAndCopiesTheRecord) {
    ASSERT_TRUE(ScriptNodeType_Register<Small>("TST_Small"));
    ASSERT_TRUE(ScriptNodeType_Register<JustOver>("TST_JustOver"));
    ASSERT_TRUE(ScriptNodeType_Register<Large>("TST_Large"));
    EXPECT_EQ(ScriptNodeType_Find(StringHash64NoCase("TST_Small"))->instancePool, context->pools[1]);
    EXPECT_EQ(ScriptNodeType_Find(StringHash64NoCase("TST_JustOver"))->instancePool, context->pools[2]);
    EXPECT_EQ(ScriptNodeType_Find(StringHash64NoCase("TST_Large"))->instancePool, context->pools[3]);
    EXPECT_EQ(ScriptNodeType_Find(StringHash64NoCase("TST_Small"))->dataPool, context->pools[4]);
    ScriptNodeType probe{};
    ASSERT_TRUE(ScriptNodeType_SelectPool(&probe, 2049));
    EXPECT_EQ(probe.instancePool, nullptr) << "no pool holds it";
    EXPECT_EQ(sizeof(ScriptNodeType), 96u);

    const ScriptNodeType* first = ScriptNodeType_Find(StringHash64NoCase("TST_Log"));
    EXPECT_FALSE(ScriptNodeType_Register<Small>("tst_LOG")) << "case does not make another name";
    EXPECT_EQ(ScriptNodeType_Find(StringHash64NoCase("tst_log")), first);

    // A plain type installs execute in its own node's copy only.
    ASSERT_TRUE(ScriptNodeType_RegisterWithoutPool("TST_Plain", &InstallExecute, nullptr, nullptr));
    const ScriptNodeType* plain = ScriptNodeType_Find(StringHash64NoCase("TST_Plain"));
    ScriptNodeParams params;
    params.typeHash = StringHash64NoCase("TST_Plain");
    goScript* node = ms::script::Create(params, context);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->desc.onUpdate, &InstallExecute);
    EXPECT_EQ(plain->onUpdate, nullptr);
    goScript* other = ms::script::Create(params, context);
    other->desc.onUpdate = nullptr;
    EXPECT_EQ(node->desc.onUpdate, &InstallExecute);
}

int32_t BuiltCount() {
    int32_t built = 0;
    for (const char* name : kScriptNodeTypeNames) built += ScriptNodeRegistry_IsBuilt(name) ? 1 : 0;
    return built;
}

TEST_F(ScriptNodeTest, RegisterAllRegistersTheBuiltFamiliesOnce) {
    const int32_t first = ScriptNodeRegistry_RegisterAll(context->ownerPackage);
    EXPECT_EQ(first, BuiltCount());
    EXPECT_EQ(ScriptNodeRegistry_RegisterAll(context->ownerPackage), 0) << "the first registration wins";
    for (const char* name : kScriptNodeTypeNames)
        EXPECT_EQ(ScriptNodeType_Find(StringHash64NoCase(name)) != nullptr, ScriptNodeRegistry_IsBuilt(name))
            << name;
}

class FamilyTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_EQ(ScriptNodeRegistry_RegisterAll(nullptr), BuiltCount());
        CineNeighbourHooks hooks{};
        hooks.achievementsEnabled = [] { return tracking; };
        CineNeighbours_Install(&hooks);
        Trophies_Reset();
        Trophies_ClearUnlocked();
        tracking = true;
    }
    void TearDown() override {
        Trophies_Reset();
        Trophies_ClearUnlocked();
        CineNeighbours_Install(nullptr);
        ScriptNodeTest::TearDown();
    }
    // Definitions outlive their nodes, as package records do.
    template <class Record>
    const Definition& With(const char* type, const Record& fields, uint8_t flags = 0) {
        Definition& d = definitions.emplace_back(Def(type, 0, 1, kCSMImmediate, flags));
        static_assert(sizeof(Record) <= sizeof(d.fields));
        std::memcpy(d.fields, &fields, sizeof fields);
        return d;
    }
    const Definition& Plain(const char* type) { return definitions.emplace_back(Def(type, 0, 1)); }
    static inline bool tracking = true;
    std::deque<Definition> definitions;
};

TEST_F(FamilyTest, SetTeamTemporaryOnlyWhileItRunsPermanentForGood) {
    Creature& c = MakeCreature(11);
    const uint8_t team5 = 5;
    goScript* temporary = Spawn(c, With("SCR_SetTeam", team5, kFUser1));
    EXPECT_EQ(c.controller->teamOverride, 5);
    EXPECT_EQ(Creature_GetTeam(c.Token()), 5);
    Frame();
    EXPECT_EQ(temporary->flags & kScriptNodeFinished, 0) << "the temporary team holds";
    ScriptNode_Deactivate(temporary, kScriptNodeDestroyNow);
    EXPECT_EQ(c.controller->teamOverride, kCreatureTeamUnset);
    EXPECT_EQ(Creature_GetTeam(c.Token()), 7) << "no team of its own: the data's";

    const uint8_t team3 = 3;
    goScript* permanent = Spawn(c, With("SCR_SetTeam", team3));
    EXPECT_NE(permanent->flags & kScriptNodeFinished, 0);
    ScriptNode_Deactivate(permanent, kScriptNodeDestroyNow);
    EXPECT_EQ(c.controller->baseTeam, 3);
    EXPECT_EQ(Creature_GetTeam(c.Token()), 3);

    // Inherit team: a take-over keeps the flag set once; the partner's team while it holds.
    Creature& partner = MakeCreature(12);
    partner.controller->baseTeam = 8;
    c.partner = &partner;
    goScript* inherit = Spawn(c, Plain("SCR_InheritTeam"));
    goScript* again = Spawn(c, Plain("SCR_InheritTeam"));
    EXPECT_NE(c.system.stateFlags & ms::kMoveSystemInheritTeam, 0u);
    EXPECT_EQ(Creature_GetTeam(c.Token()), 8);
    ScriptNode_Deactivate(inherit, kScriptNodeDestroyNow);
    EXPECT_NE(c.system.stateFlags & ms::kMoveSystemInheritTeam, 0u) << "the taken-over node stops nothing";
    ScriptNode_Deactivate(again, kScriptNodeDestroyNow);
    EXPECT_EQ(c.system.stateFlags & ms::kMoveSystemInheritTeam, 0u);
}

TEST_F(FamilyTest, TrophyNodesCountThroughTheProgressArray) {
    Creature& c = MakeCreature(11);
    struct {
        uint32_t trophy, threshold;
    } inc{3, 3};
    for (int run = 1; run <= 4; ++run) {
        goScript* node = Spawn(c, With("SCR_IncTrophy", inc));
        EXPECT_NE(node->flags & kScriptNodeFinished, 0);
        EXPECT_EQ(Trophy_IsUnlocked(3), run >= 3);
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
    EXPECT_EQ(Trophy_Progress()[3], 4);
    struct {
        uint32_t trophy, flag, maxFlags;
    } flags[] = {{4, 1, 3}, {4, 3, 3}, {4, 0, 3}, {4, 2, 3}};
    for (const auto& f : flags) {
        EXPECT_FALSE(Trophy_IsUnlocked(4));
        ScriptNode_Deactivate(Spawn(c, With("SCR_FlagTrophy", f)), kScriptNodeDestroyNow);
    }
    EXPECT_TRUE(Trophy_IsUnlocked(4));
    EXPECT_EQ(Trophy_Progress()[4], 0b111) << "flag 0 set nothing";
    tracking = false;
    ScriptNode_Deactivate(Spawn(c, With("SCR_IncTrophy", inc)), kScriptNodeDestroyNow);
    EXPECT_EQ(Trophy_Progress()[3], 4);
}

TEST_F(FamilyTest, BlockBlendsAutoAimAndThePuppeteerFlag) {
    Creature& c = MakeCreature(11);
    const uint8_t one = kAFBlockBlendForwardBias, four = kAFBlockBlendAllStrafe;
    goScript* a = Spawn(c, With("SCR_BlockBlends", one));
    goScript* b = Spawn(c, With("SCR_BlockBlends", four));
    EXPECT_EQ(c.blockBlendFlags, 5);
    EXPECT_NE(a->flags & kScriptNodeFinished, 0);
    ScriptNode_Deactivate(a, kScriptNodeDestroyNow);
    EXPECT_EQ(c.blockBlendFlags, 4);
    goScript* same = Spawn(c, With("SCR_BlockBlends", four));
    ScriptNode_Deactivate(same, kScriptNodeDestroyNow);
    EXPECT_EQ(c.blockBlendFlags, 0) << "the first to stop clears a shared bit";
    ScriptNode_Deactivate(b, kScriptNodeDestroyNow);

    goScript* aim = Spawn(c, Plain("SCR_AutoAimUntilFailed"));
    Frame();
    EXPECT_EQ(c.aimFlags, 0u) << "a target: no flag";
    c.autoAimTarget = false;
    Frame();
    EXPECT_EQ(c.aimFlags, kSoldierStatusAutoAimFailed);
    c.autoAimTarget = true;
    c.aimFlags = 0;
    Frame();
    EXPECT_EQ(c.aimFlags, kSoldierStatusAutoAimFailed) << "held from the first failure";
    ScriptNode_Deactivate(aim, kScriptNodeDestroyNow);
    EXPECT_EQ(c.aimFlags, 0u);

    c.puppeteerFlags = 0x9;
    World::Get().gameplayOption = true;
    ScriptNode_Deactivate(Spawn(c, Plain("SCR_SetPuppeteerApproachStopComplete")), kScriptNodeDestroyNow);
    EXPECT_EQ(c.puppeteerFlags, 0x9);
    World::Get().gameplayOption = false;
    ScriptNode_Deactivate(Spawn(c, Plain("SCR_SetPuppeteerApproachStopComplete")), kScriptNodeDestroyNow);
    EXPECT_EQ(c.puppeteerFlags, 0x1);

    // The player's nodes: nothing without a player; the flag held from first start to stop.
    ScriptNode_Deactivate(Spawn(c, Plain("SCR_DeathMenuPause")), kScriptNodeDestroyNow);
    Creature& hero = MakeCreature(1);
    goPlayer player;
    player.creature = hero.Token();
    World::Get().player = &player;
    goScript* pause = Spawn(c, Plain("SCR_DeathMenuPause"));
    goScript* kill = Spawn(c, Plain("SCR_KillPlayerGroup"));
    EXPECT_NE(player.flags & kPlayerDeathMenuPause, 0u);
    EXPECT_NE(hero.system.stateFlags & ms::kMoveSystemKillPlayerGroup, 0u);
    EXPECT_EQ(c.system.stateFlags & ms::kMoveSystemKillPlayerGroup, 0u)
        << "the node's own creature is not involved";
    ScriptNode_Deactivate(pause, kScriptNodeDestroyNow);
    ScriptNode_Deactivate(kill, kScriptNodeDestroyNow);
    EXPECT_EQ(player.flags & kPlayerDeathMenuPause, 0u);
    EXPECT_EQ(hero.system.stateFlags, 0u);
    player.creature = nullptr;
    World::Get().player = nullptr;
}

} // namespace
} // namespace scripttest
