// The throwable and weapon-drop nodes through the framework on test creatures and throwables:
// every matching throwable thrown (the return mode not restarted in flight), the launch released
// at the end, the reticle requests, the pin fallback to the player, the in-flight drop stopping at
// a returning throwable, the caught weapon's default toss and the painting window's clamp.
#include "script/weapon_nodes/tests/weapon_node_fixture.h"
#include "script/weapon_nodes/throwable_nodes.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace {

using scripttest::Creature;

// Stands behind a ThrowableRef in these tests. The defaults describe a throwable at rest that the
// nodes accept: kind 1, with an object, state 0. Service calls that act on it append to calls, so
// a test can check both which calls came and their order.
struct TestThrowable {
    uint8_t kind = 1;
    uint64_t name = 0;
    bool object = true;
    uint32_t state = 0;
    int16_t joint = -1;
    bool returning = false;
    TestThrowable* next = nullptr;
    goSoldier* parent = nullptr;
    std::vector<std::string> calls;
};
// A deque keeps its elements in place when it grows at the end. The maps below hold pointers into
// it and the tests hold references, which a growing vector would leave dangling.
std::deque<TestThrowable> g_throwables;
// Looking up a creature with operator[] adds an empty entry, so one that was never set up simply
// has no attachments, no chain and no catch.
std::map<goSoldier*, std::vector<TestThrowable*>> g_attached;
std::map<goSoldier*, TestThrowable*> g_inFlight;
std::map<goSoldier*, goSoldier*> g_caughtFrom;
ThrowReticleState g_reticle{};
uint64_t g_cameraValue = 0;
goSoldier* g_player = nullptr;
std::vector<std::string> g_paint;
TossParameters g_toss{};

// Turns the opaque handle back into the test's own object. Casting const away is allowed because
// the objects are created non-const in g_throwables. The handle must not be null.
TestThrowable& T(ThrowableRef t) {
    return *const_cast<TestThrowable*>(static_cast<const TestThrowable*>(t));
}

// Fills the service table with lambdas that capture nothing and keep their state in the globals
// above. Questions are answered from the TestThrowable fields, while actions are written down as
// text for the tests to compare.
ThrowableNodeServicesTable Services() {
    ThrowableNodeServicesTable s{};
    s.attachments = [](goSoldier* c, ThrowableRef* out, int32_t capacity) {
        int32_t n = 0;
        for (TestThrowable* t : g_attached[c])
            if (n < capacity) out[n++] = t;
        return n;
    };
    s.holds = [](goSoldier*, ThrowableRef) { return true; };
    s.kind = [](ThrowableRef t) { return T(t).kind; };
    s.name = [](ThrowableRef t) { return T(t).name; };
    s.hasObject = [](ThrowableRef t) { return T(t).object; };
    s.flightState = [](ThrowableRef t) { return T(t).state; };
    s.attachJoint = [](ThrowableRef t) { return T(t).joint; };
    // Records the first byte of the mode, or 0 for a null mode, and adds " timed" when a source
    // came along. Mode {3} started with the node's move gives "throw 3 timed".
    s.beginThrow = [](ThrowableRef t, const uint8_t* mode, const void* source) {
        T(t).calls.push_back("throw " + std::to_string(mode != nullptr ? mode[0] : 0) +
                             (source ? " timed" : ""));
    };
    s.clearSourceRecord = [](ThrowableRef t) { T(t).calls.push_back("release launch"); };
    s.reticle = [] { return &g_reticle; };
    s.reticleCameraValue = [] { return &g_cameraValue; };
    s.caughtFrom = [](goSoldier* c) { return g_caughtFrom[c]; };
    s.parentedTo = [](ThrowableRef t, goSoldier* c) { return T(t).parent == c; };
    s.forgetCaught = [](goSoldier* c) { g_caughtFrom[c] = nullptr; };
    s.updateStuck = [](ThrowableRef t, const TossParameters& toss) {
        g_toss = toss;
        T(t).calls.push_back("toss");
    };
    // std::to_string prints six decimals, so a step of 0.03f reads "out 0.030000"; the test builds
    // its expected text the same way.
    s.thrownOut = [](ThrowableRef t, float step, bool) {
        T(t).calls.push_back("out " + std::to_string(step));
    };
    s.pin = [](ThrowableRef t) { T(t).calls.push_back("pin"); };
    s.unpin = [](ThrowableRef t) { T(t).calls.push_back("unpin"); };
    s.player = [] { return g_player; };
    s.inFlightHead = [](goSoldier* c) -> ThrowableRef { return g_inFlight[c]; };
    s.nextInFlight = [](ThrowableRef t) -> ThrowableRef { return T(t).next; };
    s.isReturning = [](ThrowableRef t) { return T(t).returning; };
    s.onDrop = [](ThrowableRef t, const void*) { T(t).calls.push_back("drop"); };
    // Only grip kind 4 has a grip here, 77. Every other kind gives 0, which the node takes as no
    // grip to select.
    s.gripOfKind = [](ThrowableRef, uint8_t kind) { return kind == 4 ? uint64_t{77} : uint64_t{0}; };
    s.selectGrip = [](ThrowableRef t, uint64_t grip) {
        T(t).calls.push_back("grip " + std::to_string(grip));
    };
    s.backInHand = [](ThrowableRef t) { T(t).calls.push_back("in hand"); };
    s.wakeBodies = [](ThrowableRef t) { T(t).calls.push_back("wake"); };
    s.paintBegin = [](uint8_t flags, int32_t most, float time) {
        g_paint.push_back("begin " + std::to_string(flags) + " " + std::to_string(most) + " " +
                          std::to_string(time));
    };
    s.paintHold = [] { g_paint.push_back("hold"); };
    s.paintEnd = [] { g_paint.push_back("end"); };
    return s;
}

class ThrowableNodeTest : public scripttest::WeaponNodeTest {
protected:
    // The base registers the node types first. The globals outlive each test, so the throwables
    // and the maps that point at them are emptied together, before any new creature is set up.
    void SetUp() override {
        WeaponNodeTest::SetUp();
        g_throwables.clear();
        g_attached.clear();
        g_inFlight.clear();
        g_caughtFrom.clear();
        g_reticle = ThrowReticleState{};
        g_cameraValue = 0;
        g_player = nullptr;
        g_paint.clear();
        // A local table is enough, since the install copies it.
        const ThrowableNodeServicesTable services = Services();
        ThrowableNodeServices_Install(&services);
        move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    }
    // The test services stay installed until the base has finished, so a node that ends during its
    // teardown still reaches them. The null install then puts the built-in defaults back for the
    // tests that follow.
    void TearDown() override {
        ScriptNodeTest::TearDown();
        ThrowableNodeServices_Install(nullptr);
    }
    // Appends, so the order of the Attach calls is the order in which the nodes scan. The checks
    // on a first or last match depend on it.
    TestThrowable& Attach(Creature& c, uint64_t name, uint8_t kind = 1) {
        TestThrowable& t = g_throwables.emplace_back();
        t.name = name;
        t.kind = kind;
        g_attached[c.Token()].push_back(&t);
        return t;
    }
    using Calls = std::vector<std::string>;
};

// Five attachments separate the filters: two full matches, one with another name, one of another
// kind and one without an object. The second half repeats the start with the return mode in three
// flight states.
TEST_F(ThrowableNodeTest, ThrowableThrowsEveryMatchKeepsAReturnInFlightAndReleasesTheLaunchAtItsEnd) {
    Creature& c = MakeCreature(1);
    TestThrowable& a = Attach(c, 5);
    TestThrowable& b = Attach(c, 5);
    TestThrowable& other = Attach(c, 6);
    TestThrowable& notWeapon = Attach(c, 5, 2);
    TestThrowable& noObject = Attach(c, 5);
    // It still matches by kind and name and was attached last, so the node remembers it although
    // it is never thrown.
    noObject.object = false;
    // The record holds only a pointer to these bytes, so they must stay readable while a node uses
    // it; the first byte is what the node looks at.
    static const uint8_t plain[] = {3}, returnMode[] = {kThrowModeReturn};
    auto& r = Make<ActionThrowable>("SCR_Throwable");
    r.AttachName = 5;
    r.ThrowMode = plain;
    // A non-zero mode set beforehand makes the reset to 0 at the node's end visible.
    g_reticle.reticleMode = 8;
    goScript* node = Run(c, r);
    EXPECT_EQ(a.calls, (Calls{"throw 3 timed"}));
    EXPECT_EQ(b.calls, (Calls{"throw 3 timed"})) << "every match with an object";
    EXPECT_TRUE(other.calls.empty() && notWeapon.calls.empty() && noObject.calls.empty());
    EXPECT_EQ(static_cast<SCR_Throwable*>(ScriptNode_Helper(node))->remembered, &noObject)
        << "the last match";
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(a.calls.back(), "release launch");
    EXPECT_EQ(b.calls.size(), 1u) << "only the first match is released";
    EXPECT_EQ(g_reticle.reticleMode, 0);

    for (const uint32_t state : {kFlightStateFlying, kFlightStateLaunching, 0u}) {
        // Clearing is needed on each pass because the previous deactivation added a "release
        // launch" to this list. With state 0 one throw is then recorded, with flying or launching
        // none.
        a.calls.clear();
        a.state = state;
        r.ThrowMode = returnMode;
        goScript* again = Run(c, r);
        EXPECT_EQ(a.calls.size(), state == 0 ? 1u : 0u) << "a return does not restart state " << state;
        ScriptNode_Deactivate(again, kScriptNodeDestroyNow);
    }
}

TEST_F(ThrowableNodeTest, ReticleRequestsWriteTheirModeAndTheCameraValue) {
    Creature& c = MakeCreature(2);
    struct Case {
        uint8_t request;
        bool attach;
        int32_t mode;
        uint64_t camera;
        int32_t joint;
    };
    // A mode of 55 means the reticle kept the value set before the run, and a camera value of 0
    // means the same. Request 3 is no known one, yet it still writes the group 9. Request 8
    // without an attachment stops early and writes neither.
    const Case cases[] = {{1, false, 0, 9, -1},  {2, false, 1, 9, -1}, {4, false, 2, 9, -1},
                          {3, false, 55, 9, -1}, {8, true, 8, 9, 12},  {8, false, 55, 0, -1}};
    for (const Case& k : cases) {
        g_attached.clear();
        if (k.attach) {
            // Searching for name 7 accepts the first two and refuses name 8. The second is the
            // later match, so joint 12 wins over 11.
            Attach(c, 7).joint = 11;
            Attach(c, 0).joint = 12; // a descriptor name of 0 matches any
            Attach(c, 8).joint = 13;
        }
        g_reticle = ThrowReticleState{};
        // Values no request writes, 55 and a hit flag of 1, tell an untouched field from a written
        // one.
        g_reticle.reticleMode = 55;
        g_reticle.reticleHitValid = 1;
        g_cameraValue = 0;
        auto& r = Make<ActionThrowableReticle>("SCR_ThrowableReticle");
        r.ReticleFlags = k.request;
        r.AttachName = 7;
        r.Group = 9;
        r.MaxRange = 30.0f;
        r.SpeedXZ = 4.0f;
        r.ScaleGravity = 0.5f;
        goScript* node = Run(c, r);
        SCOPED_TRACE(int(k.request));
        EXPECT_EQ(g_reticle.reticleMode, k.mode);
        EXPECT_EQ(g_cameraValue, k.camera) << "every request that did not stop";
        if (k.request == 2 || k.request == 4) {
            EXPECT_EQ(g_reticle.reticleHitValid, 0);
        }
        if (k.joint >= 0) {
            EXPECT_EQ(g_reticle.mechanicTargetIndex, k.joint) << "the last match";
            EXPECT_EQ(g_reticle.mechanicTargetA, 30.0f);
            EXPECT_EQ(g_reticle.mechanicTargetB, 4.0f);
            EXPECT_EQ(g_reticle.mechanicTargetC, 0.5f);
        }
        // The end of the node sets the mode to 0 whatever the request was, even where the start
        // left it at 55.
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        EXPECT_EQ(g_reticle.reticleMode, 0) << "its end";
    }
}

TEST_F(ThrowableNodeTest, PinFallsBackToThePlayerAndDropStopsAtAReturningThrowable) {
    Creature& c = MakeCreature(3);
    Creature& player = MakeCreature(4);
    g_player = player.Token();
    TestThrowable& players = Attach(player, 1);
    auto& pin = Make<ActionThrowablePin>("SCR_ThrowablePin");
    // Action 1 unpins and 0 pins. The creature has no attachments yet, so its scan finds nothing
    // and the player's is tried.
    pin.PinAction = 1;
    (void)Run(c, pin);
    EXPECT_EQ(players.calls, (Calls{"unpin"})) << "the creature has none: the player's";
    TestThrowable& own = Attach(c, 2);
    pin.PinAction = 0;
    (void)Run(c, pin);
    EXPECT_EQ(own.calls, (Calls{"pin"}));
    // Once the creature has a kind 1 attachment of its own, the player is not asked, so the
    // earlier "unpin" stays the only call there.
    EXPECT_EQ(players.calls.size(), 1u);

    // In flight: first flying, second returning, third flying again.
    TestThrowable &f1 = g_throwables.emplace_back(), &f2 = g_throwables.emplace_back(),
                  &f3 = g_throwables.emplace_back();
    f1.state = f3.state = kFlightStateFlying;
    // The second one is flying too, so only its returning flag can stop the walk. The third would
    // qualify, so its empty list shows that the walk ended there and did not just skip one.
    f2.state = kFlightStateFlying;
    f2.returning = true;
    f1.next = &f2;
    f2.next = &f3;
    g_inFlight[c.Token()] = &f1;
    auto& drop = Make<ActionThrowableDrop>("SCR_ThrowableDrop");
    drop.EmbeddedInMe = 1;
    (void)Run(c, drop);
    EXPECT_EQ(f1.calls, (Calls{"drop"}));
    EXPECT_TRUE(f2.calls.empty() && f3.calls.empty()) << "the walk stops at a returning one";
    g_inFlight[c.Token()] = &f2;
    (void)Run(c, drop);
    EXPECT_TRUE(f3.calls.empty()) << "a returning first one: nothing";
    // Without the flag: matching throwables in flight or launching.
    TestThrowable& launching = Attach(c, 9);
    // Launching counts as droppable here, unlike in the chain walk above. The resting one has the
    // same name but state 0, so it is left alone.
    launching.state = kFlightStateLaunching;
    TestThrowable& resting = Attach(c, 9);
    drop.EmbeddedInMe = 0;
    drop.AttachName = 9;
    (void)Run(c, drop);
    EXPECT_EQ(launching.calls, (Calls{"drop"}));
    EXPECT_TRUE(resting.calls.empty());
}

TEST_F(ThrowableNodeTest, CaughtWeaponsTossWithTheDefaultRecordOrFlyOn) {
    // Each pass uses creatures with ids of their own, 10 and 20, then 11 and 21, so the catch from
    // the first pass is not found in the second.
    for (const uint8_t action : {uint8_t{0}, uint8_t{1}}) {
        Creature& c = MakeCreature(10 + action);
        Creature& thrower = MakeCreature(20 + action);
        g_caughtFrom[c.Token()] = thrower.Token();
        TestThrowable& weapon = Attach(thrower, 3);
        weapon.parent = c.Token();
        // Same thrower, kind and name as the caught weapon, but no parent, so only the parent
        // check keeps it out.
        TestThrowable& elsewhere = Attach(thrower, 3);
        auto& r = Make<ActionThrowableCaught>("SCR_ThrowableCaught");
        r.AttachName = 3;
        r.CaughtAction = action;
        (void)Run(c, r);
        EXPECT_EQ(weapon.calls, (Calls{action == 0 ? "toss" : "out " + std::to_string(0.03f)}));
        EXPECT_TRUE(elsewhere.calls.empty()) << "it hangs on another creature";
        EXPECT_EQ(g_caughtFrom[c.Token()], nullptr);
        if (action == 0) {
            // The record is zeroed and its deflect pointer left null, so these numbers come from
            // the default toss.
            EXPECT_EQ(g_toss.randomLow, 0.7f);
            EXPECT_EQ(g_toss.randomHigh, 0.9f);
            EXPECT_EQ(g_toss.a, 45.0f);
            EXPECT_EQ(g_toss.b, 30.0f);
        }
    }
}

TEST_F(ThrowableNodeTest, ForceEquipWeaponDropAndThePaintWindow) {
    Creature& c = MakeCreature(30);
    TestThrowable& axe = Attach(c, 4);
    TestThrowable& body = Attach(c, 5);
    body.object = false;
    auto& equip = Make<ActionThrowableForceEquip>("SCR_ThrowableForceEquip");
    equip.AttachName = 4;
    (void)Run(c, equip);
    // The grip is selected before the throwable goes back in hand, and the comparison of the whole
    // list fixes that order.
    EXPECT_EQ(axe.calls, (Calls{"grip 77", "in hand"}));
    (void)Run(c, Make<ActionWeaponDrop>("SCR_WeaponDrop"));
    EXPECT_EQ(axe.calls.back(), "wake");
    EXPECT_TRUE(body.calls.empty()) << "no object: no bodies";

    // A negative count becomes 0, and 5 and 100 each become the smaller of themselves and the
    // ring's capacity.
    for (const int8_t most : {int8_t{-3}, int8_t{5}, int8_t{100}}) {
        g_paint.clear();
        // The last argument goes into the action head's flags and comes out as the 2 in "begin 2".
        auto& paint = Make<ActionPaintTarget>("SCR_PaintTarget", 0.0f, 1.0f, 2);
        paint.MaxTargets = most;
        paint.PersistTargetTime = 1.5f;
        goScript* node = Run(c, paint);
        // One frame gives exactly one "hold" between the begin at the start and the end at
        // deactivation.
        Frame();
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        const int32_t clamped = most < 0 ? 0 : most > kPaintRingCapacity ? kPaintRingCapacity : most;
        EXPECT_EQ(g_paint,
                  (Calls{"begin 2 " + std::to_string(clamped) + " " + std::to_string(1.5f), "hold", "end"}));
    }
}

} // namespace
