// The volley's two nodes through the framework: the trigger makes the rain node once and hands it
// to the pickup, the rain node flies the arrows and ends after the last lands, and the pickup's
// teardown ends a running volley.
#include "core/math/mat44.h"
#include "framework/schema/schema_types.h"
#include "gameplay/pickups/pickups_host.h"
#include "script/tests/script_node_fixture.h"
#include "script/weapon_nodes/explosive_volley.h"

#include <map>
#include <new>

namespace scripttest {
namespace {

// The host's lambdas capture nothing, so what they share with the tests lives in one global, which
// SetUp replaces whole before each test.
struct VolleyWorld {
    goSoldier* player = nullptr;
    pickup::tExplosive* bomb = nullptr;
    std::map<goGameObject*, Mat44> arrows;
    // The address of a byte here serves as an arrow's identity and is not read as an object. The
    // spawn callback indexes it by made, so one test can spawn eight arrows at most.
    char tokens[8] = {};
    int made = 0;
    int blasts = 0;
};
VolleyWorld g_volley;

class VolleyNodesTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_TRUE(ScriptNodeType_Register<SCR_ExplosiveArrowTrigger>("SCR_ExplosiveArrowTrigger"));
        ASSERT_TRUE(ScriptNodeType_Register<SCR_RainStandalone>("SCR_RainStandalone"));
        g_volley = VolleyWorld{};
        PickupsHost pickups{};
        // The range runs from address 1 to the highest, so a record that is a plain member of the
        // fixture counts as inside the data, while null lies below its start.
        pickups.viewOf = [](const void*) {
            return WadDataView{reinterpret_cast<const uint8_t*>(1),
                               reinterpret_cast<const uint8_t*>(UINTPTR_MAX)};
        };
        PickupsHost_Install(pickups);
        VolleyHost host;
        host.player = [] { return g_volley.player; };
        host.explosiveOf = [](goSoldier* c) { return c == g_volley.player ? g_volley.bomb : nullptr; };
        host.aimPoint = [](goSoldier*) { return Vec4_Set(0, 0, 0, 1); };
        host.spawnArrow = [](const pickup::tExplosive*, const char*, Vec4 at) {
            auto* arrow = reinterpret_cast<goGameObject*>(&g_volley.tokens[g_volley.made++]);
            Mat44 m = Mat44_Identity();
            m.r[3] = at;
            g_volley.arrows[arrow] = m;
            return arrow;
        };
        host.getWorld = [](goGameObject* a, Mat44* out) { *out = g_volley.arrows.at(a); };
        host.setWorld = [](goGameObject* a, const Mat44& m) { g_volley.arrows[a] = m; };
        host.release = [](goGameObject* a) { g_volley.arrows.erase(a); };
        // Against the fall time of 1 set below, steps of 0.5 bring an arrow down in two updates.
        host.groupStep = [] { return 0.5f; };
        host.frameStep = [] { return 0.01f; };
        host.blast = [](goSoldier*, const pickup::tExplosive*, const dc::tConcussionBase*, Vec4) {
            ++g_volley.blasts;
        };
        host.random = [](float a, float) { return a; };
        ExplosiveVolley_SetHost(host);

        stage.RainGO = "GO_RainArrow";
        // With room for a single arrow, the second trigger meets a full volley while the first
        // arrow still counts.
        stage.RainMaxArrows = 1;
        // Equal bounds leave one possible value for the radius and for the fall time, whatever the
        // random callback returns.
        stage.RainMaxRadius = stage.RainMinRadius = 5.0f;
        stage.RainArrowMaxSpawnTime = stage.RainArrowMinSpawnTime = 1.0f;
        // An arrow needs its impact records: ExplosiveVolley_CanAdd refuses when the rumble is
        // null.
        stage.RainArrowCnc = &concussion;
        stage.RainArrowCsh = &shake;
        stage.RainArrowFfb = &rumble;
        // Built in raw storage, so that a test can run the destructor itself at a moment it
        // chooses.
        bomb = ::new (static_cast<void*>(block)) pickup::tExplosive;
        bomb->stageDefinition = &stage;
        g_volley.bomb = bomb;
    }
    void TearDown() override {
        // The pickup goes while the volley host is still installed, because its destructor gives
        // back flying arrows through host.release. A test that has already destroyed it leaves
        // null here, which prevents a second destruction.
        if (bomb != nullptr) bomb->~tExplosive();
        ScriptNodeTest::TearDown();
        ExplosiveVolley_SetHost(VolleyHost{});
        PickupsHost_Install(PickupsHost{});
    }
    int DetachedCount() { return PtrList_Count(DetachedNodeList()); }

    dc::tExplosive_tStage stage{};
    dc::tConcussion concussion{};
    dc::tCameraBehaviour shake{};
    dc::tForceFeedback rumble{};
    alignas(pickup::tExplosive) unsigned char block[sizeof(pickup::tExplosive)];
    pickup::tExplosive* bomb = nullptr;
};

} // namespace

TEST_F(VolleyNodesTest, TheTriggerStartsTheVolleyWhoseNodeEndsAfterTheLastArrowLands) {
    Creature& hero = MakeCreature(11);
    Creature& other = MakeCreature(12);
    g_volley.player = hero.Token();
    const Definition trigger = Def("SCR_ExplosiveArrowTrigger", 0.0f, 1.0f);

    ASSERT_NE(Spawn(other, trigger), nullptr);
    Frame();
    EXPECT_EQ(bomb->arrowCount, 0) << "only the player's moves throw the volley";

    ASSERT_NE(Spawn(hero, trigger), nullptr);
    Frame();
    EXPECT_EQ(bomb->arrowCount, 1);
    EXPECT_EQ(g_volley.arrows.size(), 1u);
    ASSERT_NE(bomb->effect, nullptr) << "the rain node is the pickup's script object";
    EXPECT_EQ(DetachedCount(), 1);
    // Kept so that the later check can tell the same node from a second one made by the next
    // trigger.
    const pickup::ExplosiveEffect* rain = bomb->effect;

    ASSERT_NE(Spawn(hero, trigger), nullptr);
    Frame();
    EXPECT_EQ(bomb->arrowCount, 1) << "the stage's maximum: the trigger waits";
    EXPECT_EQ(bomb->effect, rain) << "one node a volley";

    // Six turns bound the wait: a node that did not end would fail the checks below instead of
    // hanging the test.
    for (int i = 0; i < 6 && DetachedCount() > 0; ++i) {
        Frame();
        Release();
    }
    // The blast tells a landing from a stop: in the teardown test the arrow disappears as well,
    // but with no blast.
    EXPECT_EQ(g_volley.blasts, 1);
    EXPECT_TRUE(g_volley.arrows.empty());
    EXPECT_EQ(DetachedCount(), 0) << "the node ends once no arrow is left";
    EXPECT_EQ(bomb->effect, nullptr);
    EXPECT_EQ(bomb->arrowCount, 0) << "the next trigger starts a new volley";
}

TEST_F(VolleyNodesTest, ThePickupsTeardownEndsARunningVolley) {
    Creature& hero = MakeCreature(11);
    g_volley.player = hero.Token();
    ASSERT_NE(Spawn(hero, Def("SCR_ExplosiveArrowTrigger", 0.0f, 1.0f)), nullptr);
    Frame();
    ASSERT_NE(bomb->effect, nullptr);
    ASSERT_EQ(g_volley.arrows.size(), 1u);
    bomb->~tExplosive();
    // Both pointers are cleared at once: the fixture's keeps TearDown from destroying the pickup
    // again, and the world's makes explosiveOf return null in the frame that follows.
    bomb = nullptr;
    g_volley.bomb = nullptr;
    EXPECT_TRUE(g_volley.arrows.empty()) << "its arrow goes with it";
    Release();
    EXPECT_EQ(DetachedCount(), 0);
    Frame(); // nothing left to touch the pickup
    EXPECT_EQ(g_volley.blasts, 0);
}

} // namespace scripttest
