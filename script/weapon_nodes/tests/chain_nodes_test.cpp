// The chained-weapon mechanics nodes through the framework on test chains: the slack-to-taut
// curve as written (its golden values, its end), the keyed drive's golden values, damping kept
// apart from gravity, embed permits never below 0, the slack's re-gather and its grip rule.
#include "core/reflection/half_float.h"
#include "script/weapon_nodes/chain_nodes.h"
#include "script/weapon_nodes/placement_creature.h"
#include "script/weapon_nodes/tests/weapon_node_fixture.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using scripttest::Creature;

// Runs the chain nodes against chains held in memory and reads back what they wrote. The service
// lambdas capture nothing, so their state lives in globals: a test adds a chain to a creature,
// starts a node with Run, moves the clock, steps with Frame, then checks the chain's fields or its
// recorded calls. SetUp empties those globals before it installs the service table, and TearDown
// stops the nodes before it takes the table away. The curve functions are also called directly,
// without a creature.
struct TestChain {
    ChainWeaponFields fields{};
    int32_t gripKind = -1;
    std::vector<std::string> calls;
};
// A deque, because emplace_back leaves references to earlier elements valid; g_chainsOf and the
// tests keep addresses of chains while more are added.
std::deque<TestChain> g_chains;
// Which chains a creature holds, apart from which exist: emptying an entry makes the creature lose
// its chains while the TestChain objects live on in g_chains.
std::map<goSoldier*, std::vector<TestChain*>> g_chainsOf;
int g_gathers = 0;

// A ChainRef here is the address of a TestChain. The const_cast is valid because the deque's
// elements are not const objects.
TestChain& C(ChainRef c) {
    return *const_cast<TestChain*>(static_cast<const TestChain*>(c));
}

ChainNodeServicesTable Services() {
    ChainNodeServicesTable s{};
    // Writes at most kChainsHeld refs and returns how many it wrote. A creature without an entry
    // gets an empty one from operator[], so the result is 0.
    s.gather = [](goSoldier* creature, uint32_t, ChainRef* out) {
        ++g_gathers;
        int32_t n = 0;
        for (TestChain* c : g_chainsOf[creature])
            if (n < kChainsHeld) out[n++] = c;
        return n;
    };
    s.holds = [](goSoldier* creature, ChainRef c) {
        for (TestChain* held : g_chainsOf[creature])
            if (held == c) return true;
        return false;
    };
    s.fields = [](ChainRef c) { return &C(c).fields; };
    // These defaults differ from the values the tests put in the records (0.5 and 0.4 for damping,
    // 0.25 and 3 for gravity), so a restored field can be told from one left as the node wrote it.
    s.defaultDamping = [](ChainRef, float* a, float* b) { *a = 0.9f, *b = 0.8f; };
    s.defaultGravity = [](ChainRef) { return 2.0f; };
    s.defaultProfile = [](ChainRef, uint8_t* kind) -> const void* {
        *kind = 2;
        return &g_gathers;
    };
    s.descriptorHitConfig = [](ChainRef) -> const void* { return nullptr; };
    s.weaponBits = [](ChainRef) { return 1u; };
    s.startRecall = [](ChainRef c, const void*) { C(c).calls.push_back("recall"); };
    s.resetRecall = [](ChainRef c) { C(c).calls.push_back("reset"); };
    s.updateBlend = [](ChainRef, float) {};
    // Only the length is recorded, in the text form of std::to_string; the expectations build
    // their strings with the same call so that the digits match.
    s.setChainLength = [](ChainRef c, float length, float, float, float, float) {
        C(c).calls.push_back("length " + std::to_string(length));
    };
    s.currentGripKind = [](ChainRef c) { return C(c).gripKind; };
    return s;
}

class ChainNodeTest : public scripttest::WeaponNodeTest {
protected:
    void SetUp() override {
        WeaponNodeTest::SetUp();
        g_chains.clear();
        g_chainsOf.clear();
        g_gathers = 0;
        const ChainNodeServicesTable services = Services();
        ChainNodeServices_Install(&services);
        PlacementCreatureFields fields{};
        // The translation of 5 tells a direction from a point: a drive offset carried through as a
        // point would come out shifted by 5 on each axis.
        fields.worldMatrix = [](goSoldier*, Mat44* out) {
            // Turned a quarter about y: local x is world -z.
            *out = Mat44_FromRows(Vec4_Set(0, 0, -1, 0), Vec4_UnitY(), Vec4_Set(1, 0, 0, 0),
                                  Vec4_Set(5, 5, 5, 1));
            return true;
        };
        PlacementCreature_Install(&fields);
        // Time 0 over a duration of 1, so a test that sets clock.time sets the progress itself.
        move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    }
    // The base goes first: nodes still running are stopped there and may call the services, which
    // must still be installed.
    void TearDown() override {
        ScriptNodeTest::TearDown();
        ChainNodeServices_Install(nullptr);
        PlacementCreature_Install(nullptr);
    }
    TestChain& Chain(Creature& c) {
        TestChain& chain = g_chains.emplace_back();
        g_chainsOf[c.Token()].push_back(&chain);
        return chain;
    }
};

TEST(ChainCurves, SlackToTautAsWrittenAndTheKeyedDrive) {
    // The curve is kept as written: k restarts from 0 after 0.6 and reaches only 0.6667 at 1.
    struct Golden {
        float t, s;
    };
    // With k = (t - 0.6) / 0.6 the values after 0.6 fit (e^(2k) - 1) / (e^2 - 1). At t 0.8, k is
    // 0.3333 and the result 0.9477 / 6.389 = 0.1483.
    const Golden golden[] = {{0.0f, 1.0f}, {0.6f, 1.0f}, {0.61f, 0.0053f}, {0.8f, 0.1483f}, {1.0f, 0.4373f}};
    for (const Golden& g : golden) EXPECT_NEAR(Chain_SlackToTaut(1.0f, 2.0f, g.t), g.s, 1e-4f) << g.t;
    // With exponent 0 that quotient would be 0 / 0, so the curve must fall back to its linear
    // limit: 3 x 0.3333 = 1 at t 0.8.
    EXPECT_NEAR(Chain_SlackToTaut(3.0f, 0.0f, 0.8f), 3.0f * 0.33333f, 1e-4f) << "no exponent: full x k";

    // One key of y 1 at 0.5: the offset rises from 0 at t 0 to the key and falls back to 0 at t 1,
    // so 0.25 and 0.75 both give 0.5.
    const ChainDriveKey one[] = {{0.5f, {0, HalfFromFloat(1.0f), 0}, {}}};
    struct Drive {
        float t, y;
    };
    for (const Drive& d :
         {Drive{0.0f, 0.0f}, Drive{0.25f, 0.5f}, Drive{0.5f, 1.0f}, Drive{0.75f, 0.5f}, Drive{1.0f, 0.0f}})
        EXPECT_NEAR(Vec4_GetY(Chain_DriveOffset(one, 1, d.t)), d.y, 1e-6f) << d.t;
    // Two keys at the same time must not divide by their zero distance. At 0.5 the first key's 1
    // holds; at 0.5001 the fall from 3 to 0 over the last 0.5 has gone 0.0002 of its way.
    const ChainDriveKey same[] = {{0.5f, {0, HalfFromFloat(1.0f), 0}, {}},
                                  {0.5f, {0, HalfFromFloat(3.0f), 0}, {}}};
    EXPECT_NEAR(Vec4_GetY(Chain_DriveOffset(same, 2, 0.5f)), 1.0f, 1e-6f);
    EXPECT_NEAR(Vec4_GetY(Chain_DriveOffset(same, 2, 0.5001f)), 3.0f * (1.0f - 0.0002f), 1e-3f)
        << "past a segment of no length: from the second key";
    EXPECT_EQ(Vec4_GetY(Chain_DriveOffset(nullptr, 0, 0.5f)), 0.0f);
}

TEST_F(ChainNodeTest, BlendSlackToTautFollowsTheCurveAndEndsAtZeroWithTheDefaultGravity) {
    Creature& c = MakeCreature(1);
    TestChain& chain = Chain(c);
    auto& r = Make<ActionChainBlendSlackToTaut>("SCR_ChainBlendSlackToTaut");
    r.ScaleGravity = 0.25f;
    // EaseIn is the curve's exponent and ExtraSlack its full value, so the golden values for (1,
    // 2) apply to this node unchanged.
    r.EaseIn = 2.0f;
    r.ExtraSlack = 1.0f;
    goScript* node = Run(c, r);
    EXPECT_FLOAT_EQ(chain.fields.slackFactor, 1.0f);
    EXPECT_FLOAT_EQ(chain.fields.gravityScale, 0.25f);
    move.clock.time = 0.8f;
    Frame();
    EXPECT_NEAR(chain.fields.slackFactor, 0.1483f, 1e-4f);
    move.clock.duration = 0.0f; // a zero clock: progress 1
    Frame();
    EXPECT_NEAR(chain.fields.slackFactor, 0.4373f, 1e-4f);
    // The curve ends at 0.4373, so the 0 expected after this comes from the node's stop and not
    // from the curve.
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_FLOAT_EQ(chain.fields.slackFactor, 0.0f);
    EXPECT_FLOAT_EQ(chain.fields.gravityScale, 2.0f) << "the descriptor's";
}

TEST_F(ChainNodeTest, DampRestoresTheBasesButKeepsGravityAndEmbedPermitsNeverGoNegative) {
    Creature& c = MakeCreature(2);
    TestChain& chain = Chain(c);
    auto& damp = Make<ActionChainedWeaponDamp>("SCR_ChainedWeaponDamp");
    damp.ChainDamping = 0.5f;
    damp.ChainDampingY = 0.4f;
    damp.GravityFactor = 3.0f;
    goScript* node = Run(c, damp);
    EXPECT_FLOAT_EQ(chain.fields.dampingA, 0.5f);
    EXPECT_FLOAT_EQ(chain.fields.gravityScale, 3.0f);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_FLOAT_EQ(chain.fields.dampingA, 0.9f);
    EXPECT_FLOAT_EQ(chain.fields.dampingB, 0.8f);
    EXPECT_FLOAT_EQ(chain.fields.gravityScale, 3.0f) << "gravity is not restored";

    auto& embed = Make<ActionChainedWeaponAllowEmbed>("SCR_ChainedWeaponAllowEmbed");
    goScript* first = Run(c, embed);
    EXPECT_EQ(chain.fields.embedPermits, 1);
    // Without a floor the stop would take back the permit given at the start and leave -1.
    chain.fields.embedPermits = 0; // used up by the weapon meanwhile
    ScriptNode_Deactivate(first, kScriptNodeDestroyNow);
    EXPECT_EQ(chain.fields.embedPermits, 0);
}

TEST_F(ChainNodeTest, SlackKeepsLookingWhileItHasNoChainAndSkipsAPositiveLengthOnGripKindThree) {
    Creature& c = MakeCreature(3);
    auto& r = Make<ActionChainedWeaponSlack>("SCR_ChainedWeaponSlack");
    r.SlackLength = 2.0f;
    goScript* node = Run(c, r);
    Frame();
    EXPECT_GE(g_gathers, 3) << "its start and each apply while none";
    // Added only after the node has started and found nothing, so it can reach them only by
    // gathering again.
    TestChain& chain = Chain(c);
    TestChain& gripped = Chain(c);
    gripped.gripKind = 3;
    Frame(); // found: used from the next apply on
    EXPECT_TRUE(chain.calls.empty());
    Frame();
    EXPECT_EQ(chain.calls, (std::vector<std::string>{"length " + std::to_string(2.0f)}));
    EXPECT_TRUE(gripped.calls.empty()) << "a positive length on grip kind 3";
    // The closing length of 1 is positive too, so the chain with grip kind 3 is skipped here as
    // well.
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(chain.calls.back(), "length " + std::to_string(1.0f)) << "its end applies 1";
    EXPECT_TRUE(gripped.calls.empty());
}

TEST_F(ChainNodeTest, VirtualDriveWritesTheKeyedOffsetInWorldDirectionsAndClearsItAtStop) {
    Creature& c = MakeCreature(4);
    TestChain& chain = Chain(c);
    // Static because the record keeps only a pointer to the keys, and TearDown runs after the test
    // body's locals are gone.
    static const ChainDriveKey keys[] = {{0.5f, {HalfFromFloat(2.0f), 0, 0}, {}}};
    auto& r = Make<ActionChainVirtualDrive>("SCR_ChainVirtualDrive");
    r.keys = keys;
    r.keyCount = 1;
    // Halfway to the key at 0.5, so local x is 1; the creature's matrix turns that to (0, 0, -1).
    move.clock.time = 0.25f;
    goScript* node = Run(c, r);
    EXPECT_NEAR(Vec4_GetZ(chain.fields.driveOffset), -1.0f, 1e-6f)
        << "half of x 2, turned to -z, no translation";
    EXPECT_NEAR(Vec4_GetX(chain.fields.driveOffset), 0.0f, 1e-6f);
    // A chain the creature no longer holds is not written.
    g_chainsOf[c.Token()].clear();
    // A marker value: had the stop written to the chain, the 7 would be gone.
    chain.fields.driveOffset = Vec4_Set(7, 7, 7, 0);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(Vec4_GetX(chain.fields.driveOffset), 7.0f);
}

} // namespace
