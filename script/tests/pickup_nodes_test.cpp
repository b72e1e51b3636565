// The pickup and counter nodes through the framework: registered with the small helpers, the
// allegiance and counter nodes acting once at their first start, the pickup node finishing
// also without a slot table.
#include "core/text/string_hash.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/player_counters.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "script/nodes/pickup_nodes.h"
#include "script/script_registry.h"
#include "script/tests/script_node_fixture.h"

#include <cstring>

namespace scripttest {
namespace {

class PickupNodesTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_GT(ScriptNodeRegistry_RegisterAll(nullptr), 0);
        // SCR_CounterAdjust has a registration of its own and is added after the others.
        ASSERT_TRUE(SCR_CounterAdjust_Register("SCR_CounterAdjust"));
        auto* defs = f_.New<dc::tGlobal_tCounter>(1);
        defs[0].Name = StringHash64NoCase("Kills");
        // Kills runs from 0 to 100 and starts at 4, the value the expected results below are
        // worked from.
        defs[0].Min = 0;
        defs[0].Max = 100;
        defs[0].Initial = 4;
        f_.global->PlayerCounter.Set(defs, 1);
        // The order is fixed: the fixture's data is finished before its source is handed to the
        // database, and the counters are initialised once the database is there.
        f_.Finish();
        ASSERT_TRUE(PickupDb_Init(f_.Source()));
        PlayerCounters_Init();
        PlayerCounters_SetEventSink([](int32_t, uint64_t, uint64_t, uint64_t) {});
        Inventory_Reset();
    }
    void TearDown() override {
        // The database goes first, so the counters are then initialised without this test's
        // definitions and Kills is not carried into the next test.
        PickupDb_Release();
        PlayerCounters_Init();
        PlayerCounters_SetEventSink(nullptr);
        Inventory_Reset();
        ScriptNodeTest::TearDown();
    }
    // Puts a node's own fields, as raw bytes, behind a definition of the given type. Record has to
    // be plain data with the layout the node reads, and the static_assert refuses one that is too
    // large for the field area.
    template <class Record> Definition With(const char* type, const Record& fields) {
        Definition d = Def(type, 0, 1);
        static_assert(sizeof(Record) <= sizeof(d.fields));
        std::memcpy(d.fields, &fields, sizeof fields);
        return d;
    }
    pickuptest::PickupFixture f_;
};

TEST_F(PickupNodesTest, TheNodesTakeSmallHelpersAndActAtTheirFirstStart) {
    for (const char* name :
         {"SCR_Pickup", "SCR_ChooseAllegiance", "SCR_RefreshCooldown", "SCR_CounterAdjust"}) {
        const ScriptNodeType* type = ScriptNodeType_Find(StringHash64NoCase(name));
        ASSERT_NE(type, nullptr) << name;
        EXPECT_EQ(type->instancePool, context->pools[1]) << name;
    }
    Creature& c = MakeCreature(21);
    // The record of this node is a single int32_t, so the number itself serves as the field data.
    const int32_t allegiance = 3;
    const Definition choose = With("SCR_ChooseAllegiance", allegiance);
    goScript* chooser = Spawn(c, choose);
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(Inventory_GetPendingClass(), 3);
    EXPECT_EQ(chooser->flags & kScriptNodeFinished, 0) << "it finishes with its node";

    // A controller without a slot table: the pickup node only finishes.
    const uint8_t acquire[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    goScript* pickupNode = Spawn(c, With("SCR_Pickup", acquire));
    ASSERT_NE(pickupNode, nullptr);
    EXPECT_NE(pickupNode->flags & kScriptNodeFinished, 0);
    // No refresh record: nothing to apply, nothing read.
    EXPECT_NE(Spawn(c, With("SCR_RefreshCooldown", uint64_t{0})), nullptr);
}

TEST_F(PickupNodesTest, CounterAdjustMovesSetsOrResetsAndIgnoresOtherModes) {
    // Laid out as the node reads it: 4 bytes of amount, 1 of mode, 3 of padding, then the 8-byte
    // name at offset 8. The size check notices a compiler that pads differently.
    struct Adjust {
        int32_t Amount;
        uint8_t CFlags;
        uint8_t pad[3];
        uint64_t Name;
    };
    static_assert(sizeof(Adjust) == 16);
    const uint64_t kills = StringHash64NoCase("Kills");
    struct Case {
        int32_t amount;
        uint8_t mode;
        uint64_t name;
        int32_t expected;
    };
    const Case cases[] = {
        {3, kCounterAdjustRelative, kills, 7},     // 4 + 3
        {500, kCounterAdjustRelative, kills, 100}, // clamped to Max
        {9, kCounterAdjustAbsolute, kills, 9},
        {9, kCounterAdjustInitial, kills, 4},
        {9, 3, kills, 4}, // no such mode
        {9, kCounterAdjustAbsolute, StringHash64NoCase("Nobody"), 4},
    };
    Creature& c = MakeCreature(22);
    for (const Case& k : cases) {
        goScript* node = Spawn(c, With("SCR_CounterAdjust", Adjust{k.amount, k.mode, {}, k.name}));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(PlayerCounters_Get(kills), k.expected) << k.amount << " mode " << int(k.mode);
        // Back to 4 before the next case, so each expected value stands alone and the order of the
        // table does not matter.
        PlayerCounters_Set(kills, 4);
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
}

} // namespace
} // namespace scripttest
