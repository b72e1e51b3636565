// The prop nodes through the framework on test creatures and props: the spawn point turned by the
// heading offset and the launch floor, attaching with and without keep-held, the sync's one-frame
// steering (blend, speed limit, yaw) and the drop's two ways.
#include "script/weapon_nodes/placement_creature.h"
#include "script/weapon_nodes/prop_nodes.h"
#include "script/weapon_nodes/tests/weapon_node_fixture.h"

#include <cmath>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using scripttest::Creature;

// Lets the prop nodes act on props and creatures kept in memory, with the services answering from
// globals. A goProp pointer is only the address of a TestProp in disguise, and each creature token
// leads to a Side with its transform, its held slot and its motion override. The services log
// attach, release and the like without changing who holds what, so changes in the held slot are
// the node's own work. A test sets both sides up, starts the node with Run, steps it with Frame
// and compares logs, matrices and override.
struct TestProp {
    Mat44 world = Mat44_Identity();
    Mat44 grab = Mat44_Identity();
    int32_t grabIndex = 2;
    Vec4 launched = Vec4_Zero();
    std::vector<std::string> calls;
};
struct Side {
    Mat44 world = Mat44_Identity();
    goProp* held = nullptr;
    goProp* nearest = nullptr;
    // The node is given the address of this and writes it directly. Nothing here applies it to
    // world, so a steered creature stays where it is.
    PropMotionOverride motion{};
    std::vector<Vec4> spawnedAt;
    Mat44 attachLocal = Mat44_Identity();
};
// Map entries keep their address while others are added, so the pointers to held and motion given
// to the nodes stay valid through a test.
std::map<goSoldier*, Side> g_side;
// A deque for the same reason: a prop's token is its address and must outlast later calls of
// create.
std::deque<TestProp> g_props;
uint32_t g_frame = 7;

// Undoes Token. It holds only for pointers made there; a goProp must not be read as one.
TestProp& P(goProp* p) {
    return *reinterpret_cast<TestProp*>(p);
}
goProp* Token(TestProp& p) {
    return reinterpret_cast<goProp*>(&p);
}

// The one joint name the test services know.
constexpr uint64_t kJointName = 0x51;

PropNodeServicesTable Services() {
    PropNodeServicesTable s{};
    s.create = [](goSoldier* c, uint64_t, Vec4 at, bool) {
        g_side[c].spawnedAt.push_back(at);
        return Token(g_props.emplace_back());
    };
    s.launch = [](goProp* p, Vec4 v) {
        P(p).launched = v;
        return true;
    };
    // Gives -1 and a null prop when nothing is near, and otherwise the prop's grab index, 2 by
    // default.
    s.findNearestGrab = [](goSoldier* c, const Mat44&, const void*, goProp** out) {
        *out = g_side[c].nearest;
        return *out != nullptr ? P(*out).grabIndex : -1;
    };
    // Any name but kJointName is unknown and gives -1, which the attach test uses for its missing
    // joint.
    s.creatureJoint = [](goSoldier*, uint64_t joint) { return joint == kJointName ? 1 : -1; };
    s.defaultJoint = [](goSoldier*) { return 0; };
    s.creatureJointWorld = [](goSoldier* c, int32_t, Mat44* out) {
        *out = g_side[c].world; // the joint sits at the creature's origin
        return true;
    };
    s.propJoint = [](goProp*, uint64_t) { return 0; };
    s.propJointWorld = [](goProp* p, int32_t, Mat44* out) {
        *out = P(p).world;
        return true;
    };
    s.propGrabWorld = [](goProp* p, int32_t, Mat44* out) {
        *out = P(p).grab;
        return true;
    };
    s.propWorld = [](goProp* p, Mat44* out) {
        *out = P(p).world;
        return true;
    };
    s.propDirectional = [](goProp*) { return true; };
    s.heldProp = [](goSoldier* c) { return &g_side[c].held; };
    // Adds 10 so that the log shows where a grab index came from: 12 from the held prop, 2 from
    // the search.
    s.heldGrabIndex = [](goProp* p) { return P(p).grabIndex + 10; };
    // Does not touch the creature's held slot; a test that finds the prop there knows the node
    // stored it.
    s.attach = [](goProp* p, goSoldier* c, int32_t joint, int32_t, int32_t grab, const Mat44& local,
                  const void*) {
        P(p).calls.push_back("attach " + std::to_string(joint) + " " + std::to_string(grab));
        g_side[c].attachLocal = local;
    };
    s.release = [](goProp* p) { P(p).calls.push_back("release"); };
    s.remove = [](goProp* p) { P(p).calls.push_back("remove"); };
    s.holdForSync = [](goProp* p) { P(p).calls.push_back("hold"); };
    s.motionOverride = [](goSoldier* c) { return &g_side[c].motion; };
    s.frameStep = [] { return 1.0f / 60.0f; };
    s.frameNumber = [] { return g_frame; };
    return s;
}

class PropNodeTest : public scripttest::WeaponNodeTest {
protected:
    void SetUp() override {
        WeaponNodeTest::SetUp();
        g_side.clear();
        g_props.clear();
        PlacementCreatureFields fields{};
        fields.worldMatrix = [](goSoldier* c, Mat44* out) {
            *out = g_side[c].world;
            return true;
        };
        PlacementCreature_Install(&fields);
        const PropNodeServicesTable services = Services();
        PropNodeServices_Install(&services);
        move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    }
    // The nodes still running stop in the base's TearDown, so both tables are removed only after
    // it.
    void TearDown() override {
        ScriptNodeTest::TearDown();
        PropNodeServices_Install(nullptr);
        PlacementCreature_Install(nullptr);
    }
    static Side& Of(Creature& c) { return g_side[c.Token()]; }
};

TEST_F(PropNodeTest, SpawnTurnsThePointInFrontByTheHeadingOffsetAndLaunchesAtLeastAtTheFloor) {
    struct Case {
        float angle, speed;
        float x, z, launch;
    };
    // The creature faces -z from (1, 0, 1): 2 m in front is (1, 1, -1) before the turn.
    const Case cases[] = {{0.0f, 3.0f, 1.0f, -1.0f, 3.0f}, {90.0f, 0.0f, -1.0f, 1.0f, 0.1f}};
    uint64_t id = 1;
    for (const Case& k : cases) {
        Creature& c = MakeCreature(id++);
        Of(c).world.r[3] = Vec4_Set(1.0f, 0.0f, 1.0f, 1.0f);
        auto& r = Make<ActionPropSpawn>("SCR_PropSpawn");
        r.AngleOffset = k.angle;
        r.Distance = 2.0f;
        r.HeightOffset = 1.0f;
        r.LaunchSpeed = k.speed;
        (void)Run(c, r);
        Frame();
        ASSERT_EQ(Of(c).spawnedAt.size(), 1u);
        const Vec4 at = Of(c).spawnedAt[0];
        EXPECT_NEAR(Vec4_GetX(at), k.x, 1e-5f) << k.angle;
        EXPECT_NEAR(Vec4_GetY(at), 1.0f, 1e-5f);
        EXPECT_NEAR(Vec4_GetZ(at), k.z, 1e-5f) << k.angle;
        const Vec4 v = g_props.back().launched;
        // Compares only the length of the launch velocity, so its direction is left unchecked.
        EXPECT_NEAR(std::sqrt(Vec4_GetX(v) * Vec4_GetX(v) + Vec4_GetY(v) * Vec4_GetY(v) +
                              Vec4_GetZ(v) * Vec4_GetZ(v)),
                    k.launch, 1e-5f);
    }
}

TEST_F(PropNodeTest, AttachTakesTheNearestOrKeepsTheHeldOne) {
    TestProp& held = g_props.emplace_back();
    TestProp& near = g_props.emplace_back();
    // Puts the prop's origin 1 above the joint, so that a local offset of 0 after attaching shows
    // this distance was dropped.
    near.world.r[3] = Vec4_Set(0.0f, 1.0f, 0.0f, 1.0f);
    struct Case {
        bool keep;
        const char* heldCalls;
        const char* attached;
    };
    // Keeping attaches the held prop again with its own grab index, 2 + 10 = 12. Otherwise the
    // held one is released first and the near one takes its place.
    const Case cases[] = {{true, "attach 1 12", "held"}, {false, "release", "near"}};
    uint64_t id = 10;
    for (const Case& k : cases) {
        // Both props serve every case, so the calls logged by the case before must go.
        held.calls.clear();
        near.calls.clear();
        Creature& c = MakeCreature(id++);
        Of(c).held = Token(held);
        Of(c).nearest = Token(near);
        auto& r = Make<ActionPropAttach>("SCR_PropAttach");
        r.AttachJointParent = kJointName;
        r.AttachCarried = k.keep ? 1 : 0;
        (void)Run(c, r);
        Frame();
        ASSERT_EQ(held.calls.size(), 1u);
        EXPECT_EQ(held.calls[0], k.heldCalls);
        EXPECT_EQ(Of(c).held, Token(held.calls[0] == "release" ? near : held)) << "keep-held leaves heldProp";
        if (!k.keep) {
            EXPECT_EQ(near.calls, (std::vector<std::string>{"attach 1 2"}));
            // No prop joint, no align joint: the prop keeps its orientation, its origin on the joint.
            EXPECT_FLOAT_EQ(Vec4_GetY(Of(c).attachLocal.r[3]), 0.0f);
        }
    }
    Creature& none = MakeCreature(20);
    auto& r = Make<ActionPropAttach>("SCR_PropAttach");
    r.AttachJointParent = kJointName;
    (void)Run(none, r);
    Frame();
    EXPECT_EQ(Of(none).held, nullptr) << "nothing in reach: no change";

    // A joint name the creature's joint table lacks stops the node before it lets go of anything.
    held.calls.clear();
    near.calls.clear();
    Creature& unnamed = MakeCreature(21);
    Of(unnamed).held = Token(held);
    Of(unnamed).nearest = Token(near);
    auto& other = Make<ActionPropAttach>("SCR_PropAttach");
    // A name the services answer with -1. The check has to come before the release, or the
    // creature would lose its prop and get none in return.
    other.AttachJointParent = kJointName + 1;
    (void)Run(unnamed, other);
    Frame();
    EXPECT_TRUE(held.calls.empty() && near.calls.empty());
    EXPECT_EQ(Of(unnamed).held, Token(held));
}

TEST_F(PropNodeTest, SyncClosesTheBlendFractionThenTheRestLimitedByMaxSpeedAndStampsTheFrame) {
    TestProp& prop = g_props.emplace_back();
    prop.grab.r[3] = Vec4_Set(3.0f, 0.0f, 0.0f, 1.0f);
    // The grab frame turned a quarter: z (1, 0, 0), yaw atan2(1, 0) = pi/2.
    prop.grab.r[0] = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    prop.grab.r[2] = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f);
    Creature& c = MakeCreature(30);
    Of(c).nearest = Token(prop);
    auto& r = Make<ActionPropSynch>("SCR_PropSync");
    r.SynchJointName = kJointName;
    r.BlendTime = 0.2f;
    // The first step wants 3 x 0.2 = 0.6 m, far below this limit, so the blend alone is measured.
    r.MaxSpeed = 600.0f; // 10 m a frame: not the limit
    (void)Run(c, r);
    Frame(); // its start and one step: the creature has not moved, so both steer the same
    EXPECT_EQ(prop.calls, (std::vector<std::string>{"hold"}));
    // 1 - 0.8 = 0.2 of what is left is closed in the frame: 0.6 m of the 3 m and about 0.314 of
    // the yaw.
    const float e = 1.0f - std::pow(0.8f, 1.0f);
    // A reference, so the checks after the later frames read the current override.
    const PropMotionOverride& m = Of(c).motion;
    // The velocity is the frame's displacement divided by the time step, hence the division by 60
    // to get metres again.
    EXPECT_NEAR(Vec4_GetX(m.velocity) / 60.0f, 3.0f * e, 1e-4f) << "the blend's fraction of the offset";
    EXPECT_NEAR(m.yaw, 1.5707963f * e, 1e-4f);
    EXPECT_EQ(m.flags & kPropOverrideYaw, kPropOverrideYaw);
    EXPECT_EQ(m.mode, 4);
    EXPECT_EQ(m.frame, g_frame) << "stamped for this frame only";
    // With the first frame this makes 13 / 60 = 0.217 s, past the blend time. The creature has not
    // moved, so the whole 3 m are still open.
    for (int i = 0; i < 12; ++i) Frame(); // past 0.2 s
    // Moves the frame number on, so the stamp checked below must have been written anew.
    ++g_frame;
    // Changed in the record of a running node, which must read it at each step. The 3 m left are
    // now cut to 60 / 60 = 1 m, while the yaw has no such limit.
    r.MaxSpeed = 60.0f; // 1 m a frame
    Frame();
    EXPECT_NEAR(Vec4_GetX(m.velocity) / 60.0f, 1.0f, 1e-4f) << "the whole offset, at most max speed x dt";
    EXPECT_NEAR(m.yaw, 1.5707963f, 1e-4f) << "the whole yaw";
    EXPECT_EQ(m.frame, g_frame);

    // Closer than 1 mm: the position is left alone, the yaw still written.
    Creature& there = MakeCreature(31);
    Of(there).world.r[3] = Vec4_Set(3.0f, 0.0f, 0.0005f, 1.0f);
    Of(there).nearest = Token(prop);
    // A marker: the offset in x is 0, so writing a velocity would replace the 9.
    Of(there).motion.velocity = Vec4_Set(9.0f, 9.0f, 9.0f, 0.0f);
    (void)Run(there, r);
    Frame();
    EXPECT_FLOAT_EQ(Vec4_GetX(Of(there).motion.velocity), 9.0f);
    EXPECT_EQ(Of(there).motion.mode, 4);
}

TEST(PropNodes, LerpAngleTakesTheShorterWay) {
    // From 3 to -3 the short way is 0.283 across pi, and its middle is 3.1416, where a plain blend
    // would give 0. The absolute value accepts pi as well as -pi.
    EXPECT_NEAR(std::fabs(PropNodes_LerpAngle(3.0f, -3.0f, 0.5f)), 3.14159265f, 1e-3f) << "through pi, not 0";
    EXPECT_NEAR(PropNodes_LerpAngle(0.0f, 1.0f, 0.25f), 0.25f, 1e-6f);
}

TEST_F(PropNodeTest, DropReleasesOrRemovesTheHeldPropAndClearsIt) {
    for (const uint8_t remove : {uint8_t{0}, uint8_t{1}}) {
        TestProp& prop = g_props.emplace_back();
        Creature& c = MakeCreature(40 + remove);
        Of(c).held = Token(prop);
        auto& r = Make<ActionPropDrop>("SCR_PropDrop");
        r.DeleteOnDrop = remove;
        (void)Run(c, r);
        Frame();
        EXPECT_EQ(prop.calls, (std::vector<std::string>{remove != 0 ? "remove" : "release"}));
        // Neither release nor remove clears the slot in these services, so the node has to do it
        // in both cases; after a removal it would otherwise point to a prop that is gone.
        EXPECT_EQ(Of(c).held, nullptr);
    }
}

} // namespace
