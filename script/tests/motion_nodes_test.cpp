// The motion and move-control nodes through the framework: impulses in the creature's frame and
// away from a target, the interesting-target redirect's facing axis test, turning on the spot,
// cancelling running moves of the move system, and the replace animation's take-over.
#include "core/memory/pooled_list.h"
#include "gameplay/movement/move_command.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/ms_move_instance.h"
#include "script/nodes/body/tests/body_fixture.h"
#include "script/nodes/motion_nodes.h"

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

namespace motion_nodes {
namespace {

using bodytest::Bodies;
using bodytest::Body;
using scripttest::Creature;

// All expected angles in the tests below are in radians; one degree value, the 25 of the redirect
// test, is converted with this constant.
constexpr float kTestPi = 3.14159265f;

// Adds running moves to the body fixture. The moves, their branches and their instances live in
// the three deques of this class, so a test that calls Run has to stop those moves again before it
// ends.
class MotionNodeTest : public bodytest::BodyNodeTest {
protected:
    // The seam hooks are global to the process, so they are uninstalled even for tests that
    // installed none. Otherwise a hook from one test would still be called in the next.
    void TearDown() override {
        ms::MovementSeams_Install(nullptr);
        bodytest::BodyNodeTest::TearDown();
    }
    /// A creature facing -z at the origin (its back axis +z).
    std::pair<Creature*, Body*> Soldier(uint64_t id) {
        auto made = Make(id);
        made.first->system.owner = nullptr; // the move system's clock without a soldier: group 0
        return made;
    }
    // Only rows 0 and 2 are written, so the up axis and the position stay as they were. At yaw
    // pi/2, c is 0 and s is 1: row 0 becomes (0, 0, -1) and row 2, the back axis, (1, 0, 0), so
    // the creature faces -x.
    static void Face(Body& b, float yaw) {
        // Rows x, y, z of a creature turned by yaw about y; it faces -z turned.
        const float c = std::cos(yaw), s = std::sin(yaw);
        b.world.r[0] = Vec4_Set(c, 0.0f, -s, 0.0f);
        b.world.r[2] = Vec4_Set(s, 0.0f, c, 0.0f);
    }
    // Running moves made in test memory (no pool owns them: their release leaves the blocks).
    ms::MoveInstance* Run(Creature& c, const char* name, uint32_t moveFlags = 0, uint32_t instanceFlags = 0) {
        // A deque keeps its elements in place when it grows at the end. That matters here: the
        // branch points at the move and the instance is built in the block, so a vector that moved
        // its elements would leave those pointers dangling.
        dc::tMove& m = moves.emplace_back();
        std::memset(&m, 0, sizeof m);
        m.MoveName = StringHash64NoCase(name);
        m.Duration.Set(1.0f);
        m.Flags = moveFlags;
        auto& branch = branches.emplace_back();
        // The bytes were zeroed by their member initialiser, so the branch fields not set below
        // read as 0.
        auto* b = reinterpret_cast<dc::tBranch*>(branch.bytes);
        b->Move = &m;
        b->Type = ms::kTNormal;
        b->StartPos.Set(-1.0f);
        auto& block = blocks.emplace_back();
        PooledListNode* node = PtrList_AllocNode();
        EXPECT_NE(node, nullptr);
        ms::MoveInstance* instance =
            ms::MoveInstance_Create(block.bytes, node, &c.system, b, ms::MoveStart{});
        // These flags are added after MoveInstance_Create has returned, so they affect what later
        // looks at the instance, not its creation.
        instance->flags |= instanceFlags;
        return instance;
    }
    // The list is circular and its head is a sentinel without a move, so the walk starts at
    // head.next and ends on coming back to the head. The hashes come out in list order, which lets
    // the tests check which of two equal names was stopped.
    static std::vector<uint64_t> Running(Creature& c) {
        std::vector<uint64_t> names;
        const PooledListNode* head = &c.system.moveInstances.head;
        for (const PooledListNode* n = head->next; n != head; n = n->next)
            names.push_back(static_cast<const ms::MoveInstance*>(n->value)->move->MoveName);
        return names;
    }
    // Takes the first entry anew on each turn because stopping a move unlinks its node; an
    // iterator kept across the call would point at a node that has gone. Afterwards the list holds
    // nothing that points into the deques.
    void StopAll(Creature& c) {
        while (!PtrList_IsEmpty(&c.system.moveInstances))
            c.system.StopMove(static_cast<ms::MoveInstance*>(c.system.moveInstances.head.next->value), 1);
    }
    // Raw storage, not a MoveInstance member, so the deque runs no instance destructor when it is
    // destroyed. The alignment is stated because a plain byte array would have only that of a
    // byte.
    struct alignas(16) Block {
        uint8_t bytes[sizeof(ms::MoveInstance)];
    };
    struct alignas(8) BranchBytes {
        uint8_t bytes[ms::kBranchAreaBytes] = {};
    };
    std::deque<dc::tMove> moves;
    std::deque<BranchBytes> branches;
    std::deque<Block> blocks;
};

// The components pass through half floats. Whole numbers as small as 3, 2 and 1 survive that
// exactly, so the expected impulses below need no allowance for the conversion.
ActionApplyImpulse Impulse(float x, float y, float z, uint8_t face, float duration = 0.25f) {
    ActionApplyImpulse r{};
    r.Impulse[0] = HalfFromFloat(x);
    r.Impulse[1] = HalfFromFloat(y);
    r.Impulse[2] = HalfFromFloat(z);
    r.Duration = duration;
    r.FaceOverride = face;
    return r;
}

// The yaw is measured from -z towards -x, and the range is half open: -pi belongs to it and pi
// does not. For 3 pi + 0.5, taking off two whole turns (4 pi) leaves -pi + 0.5.
TEST(MotionYaw, TheFacingYawIsWrappedIntoMinusPiToPi) {
    EXPECT_FLOAT_EQ(MotionNodes_FacingYaw(0.0f, -1.0f), 0.0f) << "facing -z";
    EXPECT_FLOAT_EQ(MotionNodes_FacingYaw(-1.0f, 0.0f), kTestPi / 2);
    EXPECT_FLOAT_EQ(MotionNodes_FacingYaw(0.0f, 1.0f), -kTestPi) << "pi wraps to -pi";
    EXPECT_NEAR(MotionNodes_WrapAngle(3 * kTestPi + 0.5f), -kTestPi + 0.5f, 1e-5f);
    EXPECT_NEAR(MotionNodes_WrapAngle(-kTestPi - 0.25f), kTestPi - 0.25f, 1e-5f);
}

TEST_F(MotionNodeTest, ApplyImpulseInTheCreatureFrameOrAwayFromItsTarget) {
    auto [c, b] = Soldier(11);
    // The factor turns the record's 3, 2, 1 into 300, 200, 100, so a missing or doubled scale
    // shows at once.
    b->impulseScale = 100.0f;
    Face(*b, kTestPi / 2);                      // faces -x: its back axis is +x, its right (z, 0, -x) is -z
    auto [t, tb] = Make(12, 0.0f, 5.0f, -4.0f); // 4 m along -z (its height plays no part)
    // One row is a face override with or without a target, the impulse it must give, and whether
    // the creature must also be turned.
    struct Case {
        uint8_t face;
        bool target;
        F3 want;
        bool facing;
    };
    // Own axes: back f = +x, right r = (f.z, 0, -f.x) = -z, so 3 r + 2 up + 1 f = (1, 2, -3).
    // Away from the target: f = +z, r = +x: (3, 2, 1). Scale 100.
    const Case cases[] = {
        {kIFOFaceTarget, false, {100.0f, 200.0f, -300.0f}, false},
        {kIFONone, true, {100.0f, 200.0f, -300.0f}, false},
        {kIFOFaceTarget, true, {300.0f, 200.0f, 100.0f}, true},
        {kIFOFaceLastAttacker, true, {300.0f, 200.0f, 100.0f}, true},
    };
    for (const Case& k : cases) {
        b->target = k.target ? t->Token() : nullptr;
        b->lastAttacker = k.target && k.face == kIFOFaceLastAttacker ? t->Token() : nullptr;
        // With the target taken away, the last attacker is the only place the direction can come
        // from, so this case fails if the node looks at the target alone.
        if (k.face == kIFOFaceLastAttacker) b->target = nullptr;
        b->impulses.clear();
        // Each case starts without an override; one left over from the previous case would hide a
        // node that sets none.
        c->facing = FacingOverride{};
        ActionApplyImpulse r = Impulse(3.0f, 2.0f, 1.0f, k.face);
        goScript* node = SpawnRecord(*c, r, "SCR_ApplyImpulse");
        ASSERT_EQ(b->impulses.size(), 1u);
        const F3 got = F3_Of(b->impulses[0].first);
        EXPECT_NEAR(got.x, k.want.x, 1e-3f) << int(k.face) << k.target;
        EXPECT_NEAR(got.y, k.want.y, 1e-3f);
        EXPECT_NEAR(got.z, k.want.z, 1e-3f);
        EXPECT_FLOAT_EQ(b->impulses[0].second, 0.25f);
        EXPECT_EQ(c->facing.flags, k.facing ? kFacingOverrideSet : 0);
        if (k.facing) {
            EXPECT_NEAR(c->facing.yaw, 0.0f, 1e-6f) << "atan2(0, 1): it faces its target along -z";
            EXPECT_EQ(c->facing.kind, kFacingOverrideImpulse);
            EXPECT_EQ(c->facing.blend, 0.0f);
        }
        EXPECT_EQ(node->flags & kScriptNodeFinished, 0) << "ends with its window";
        End(node);
    }
    // A target at the creature's own position: only the up part, yaw 0.
    b->target = t->Token();
    // Both now stand at the origin, so the direction between them has length 0 and cannot be
    // normalised. What is left of the impulse is its up part, 2 times 100.
    tb->Place(0.0f, 0.0f, 0.0f);
    b->impulses.clear();
    ActionApplyImpulse r = Impulse(3.0f, 2.0f, 1.0f, kIFOFaceTarget);
    End(SpawnRecord(*c, r, "SCR_ApplyImpulse"));
    ASSERT_EQ(b->impulses.size(), 1u);
    const F3 only = F3_Of(b->impulses[0].first);
    // Compared exactly, not with a tolerance: the horizontal parts have to be a true 0, and a NaN
    // from dividing by the zero length would fail here too.
    EXPECT_EQ(only.x, 0.0f);
    EXPECT_FLOAT_EQ(only.y, 200.0f);
    EXPECT_EQ(only.z, 0.0f);
    EXPECT_EQ(c->facing.yaw, 0.0f);

    // Data of NaN halves or an infinite duration push nobody.
    b->impulses.clear();
    ActionApplyImpulse nan = Impulse(0.0f, 1.0f, 0.0f, kIFONone);
    // One bad component is enough to drop the whole impulse, although the up part of 1 is a good
    // number.
    nan.Impulse[0] = kHalfQuietNaN;
    End(SpawnRecord(*c, nan, "SCR_ApplyImpulse"));
    ActionApplyImpulse forever = Impulse(0.0f, 1.0f, 0.0f, kIFONone, std::numeric_limits<float>::infinity());
    End(SpawnRecord(*c, forever, "SCR_ApplyImpulse"));
    EXPECT_TRUE(b->impulses.empty());
}

// Motions 25 and 180 degrees off the facing direction set the override and one 45 degrees off does
// not, so the test is against the facing axis in both senses, forwards and backwards.
TEST_F(MotionNodeTest, InterestingTargetRedirectFacesAlongTheMotionOnlyNearTheFacingAxis) {
    auto [c, b] = Soldier(21);
    ActionInterestingTargetRedirect r{};
    r.InterestingTargetRedirectionAngle = 45.0f;
    r.InterestingTargetRedirectionMaximumDistance = 10.0f;
    struct Case {
        Vec4 velocity;
        bool set;
        float yaw;
    };
    // Sine and cosine of the same angle give a velocity of length 1. Its yaw comes out as 25
    // degrees, about 0.436 radians, on the -x side.
    const float off = std::sin(25.0f * kTestPi / 180), along = std::cos(25.0f * kTestPi / 180);
    const Case cases[] = {
        {Vec4_Set(-off, 0.0f, -along, 0.0f), true,
         MotionNodes_FacingYaw(-off, -along)},            // 25 deg off: faces its motion
        {Vec4_Set(1.0f, 0.0f, -1.0f, 0.0f), false, 0.0f}, // sideways (45 deg): nothing
        {Vec4_Set(0.0f, 0.0f, 3.0f, 0.0f), true, 0.0f},   // backwards: faces against its motion (-z)
        {Vec4_Zero(), false, 0.0f},                       // standing still
    };
    for (const Case& k : cases) {
        b->velocity = k.velocity;
        c->facing = FacingOverride{};
        goScript* node = SpawnRecord(*c, r, "SCR_InterestingTargetRedirect");
        EXPECT_EQ(c->facing.flags, k.set ? kFacingOverrideSet : 0);
        if (k.set) {
            EXPECT_NEAR(c->facing.yaw, k.yaw, 1e-5f);
            EXPECT_EQ(c->facing.kind, kFacingOverrideTargetRedirect);
        }
        EXPECT_EQ(node->flags & kScriptNodeFinished, 0);
        End(node);
    }
    c->soldier = false; // no turning record: no override
    // Straight ahead, a motion that would set the override for a creature with a soldier, so only
    // the missing soldier can explain that nothing is set.
    b->velocity = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    End(SpawnRecord(*c, r, "SCR_InterestingTargetRedirect"));
    EXPECT_EQ(c->facing.flags, 0);
}

struct Turn {
    Vec4 direction;
    float damping;
};
// Global because the hook below is a plain function pointer: its lambda cannot capture anything of
// the test.
std::vector<Turn> g_turns;

TEST_F(MotionNodeTest, TurnOnSpotTurnsTowardTheDesiredDirectionEveryEvaluation) {
    // The list outlives the tests, so entries from an earlier run in the same process have to go
    // first.
    g_turns.clear();
    ms::MovementSeamHooks hooks{};
    hooks.turnTowards = [](goSoldier*, Vec4 d, float damping) { g_turns.push_back({d, damping}); };
    ms::MovementSeams_Install(&hooks);
    auto [c, b] = Soldier(31);
    c->turnTuning = 0.5f;
    c->moveState.desired[0] = Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f);  // to the side: still turning
    c->moveState.desired[1] = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f); // ahead
    c->animTurn = 3;
    // The record is an action head and nothing more, so whatever the node needs has to come from
    // the creature's state set above.
    struct {
        ActionScript head;
    } record{};
    goScript* node = SpawnRecord(*c, record, "SCR_TurnOnSpot");
    // The turn happens in the frame's evaluation and not when the node is spawned: after the spawn
    // and one frame there is exactly one entry.
    Frame();
    ASSERT_EQ(g_turns.size(), 1u);
    EXPECT_FLOAT_EQ(Vec4_GetX(g_turns[0].direction), 1.0f);
    // With the tuning of 0.5 set above, 0.45 x 0.5 = 0.225.
    EXPECT_FLOAT_EQ(g_turns[0].damping, 0.225f) << "0.45 of the turn tuning";
    EXPECT_EQ(c->animTurn, 3) << "90 degrees away: the turn goes on";
    // Switches the node from desired[0] to desired[1] between two frames. The node follows, so it
    // reads the choice anew at each evaluation and keeps no direction from its start.
    c->moveState.alternate = 1;
    Frame();
    ASSERT_EQ(g_turns.size(), 2u);
    EXPECT_FLOAT_EQ(Vec4_GetZ(g_turns[1].direction), -1.0f) << "the alternate direction";
    EXPECT_EQ(c->animTurn, 0) << "facing it: the animation's turn cleared";
    EXPECT_EQ(node->flags & kScriptNodeFinished, 0) << "never finishes";
    End(node);
}

TEST_F(MotionNodeTest, CancelMoveStopsTheFirstRunningMoveOfTheName) {
    auto [c, b] = Soldier(41);
    ms::MoveInstance* first = Run(*c, "slash");
    // This move lies between the two of the same name, so the order left at the end tells which of
    // them was stopped.
    Run(*c, "base", 0, ms::kMoveInstanceSyncPart);
    Run(*c, "slash");
    (void)first;
    ActionCancelMove missing{};
    missing.Name = StringHash64NoCase("parry");
    goScript* none = SpawnRecord(*c, missing, "SCR_CancelMove");
    Frame();
    // The node finishes whether or not it found its move, so a name that is not running does not
    // keep it alive.
    EXPECT_NE(none->flags & kScriptNodeFinished, 0) << "finished with nothing stopped";
    EXPECT_EQ(Running(*c).size(), 3u);
    End(none);
    ActionCancelMove slash{};
    slash.Name = StringHash64NoCase("slash");
    goScript* node = SpawnRecord(*c, slash, "SCR_CancelMove");
    Frame();
    EXPECT_NE(node->flags & kScriptNodeFinished, 0);
    EXPECT_EQ(Running(*c), (std::vector<uint64_t>{StringHash64NoCase("base"), StringHash64NoCase("slash")}))
        << "only the first in the list";
    // A second frame with another "slash" still running: a node that searched again would stop
    // that one too.
    Frame();
    EXPECT_EQ(Running(*c).size(), 2u) << "once";
    End(node);
    StopAll(*c);
}

TEST_F(MotionNodeTest, CancelAllReplaceMovesKeepsTheBaseMoveAndDontCancelMoves) {
    auto [c, b] = Soldier(51);
    Run(*c, "replaceA");
    // The two moves that stay are spared for different reasons: this one by a flag on its running
    // instance, the next by a flag in its move data. The moves to be cancelled stand first and
    // last, so the walk has to go on past both.
    Run(*c, "base", 0, ms::kMoveInstanceSyncPart);
    Run(*c, "keep", ms::kFDontCancel);
    Run(*c, "replaceB");
    struct {
        ActionScript head;
    } record{};
    goScript* node = SpawnRecord(*c, record, "SCR_CancelAllReplaceMoves");
    Frame();
    EXPECT_NE(node->flags & kScriptNodeFinished, 0);
    EXPECT_EQ(Running(*c), (std::vector<uint64_t>{StringHash64NoCase("base"), StringHash64NoCase("keep")}));
    // Asks the move system for its own count besides walking the list: four moves less the two
    // cancelled. A cancel that changed the list without updating the count would pass the line
    // above and fail here.
    EXPECT_EQ(c->system.GetRunningMoveCount(), 2) << "the snapshot follows";
    End(node);
    StopAll(*c);
}

TEST_F(MotionNodeTest, PlayReplaceTakesOverANodeOfTheSameAnimationAndReplaysOnce) {
    auto [c, b] = Soldier(61);
    const uint64_t roar = StringHash64NoCase("roar"), howl = StringHash64NoCase("howl");
    // The order matters: howl has flat index 0 and roar index 1, and these are the numbers in the
    // replay strings below.
    c->animSet = {howl, roar};
    ActionPlayReplace r{};
    r.AnimName = roar;
    r.TweenTime = 0.5f;
    // std::to_string prints a float with six decimals, hence 0.500000 for the tween time of 0.5.
    const std::string playRoar = "play " + std::to_string(roar) + " 0.500000";
    goScript* first = SpawnRecord(*c, r, "SCR_PlayReplace");
    EXPECT_EQ(c->animCalls, (std::vector<std::string>{playRoar}));
    EXPECT_NE(first->flags & kScriptNodeFinished, 0) << "finished at its first start";
    int32_t flags = 0;
    ScriptNode_Helper(first)->GetReplaceFlags(&flags);
    EXPECT_EQ(flags, kReplaceSameType | kReplaceAsk);
    // A separate record with equal fields, so the take-over rests on the same animation and not on
    // the same record variable.
    ActionPlayReplace again = r;
    goScript* second = SpawnRecord(*c, again, "SCR_PlayReplace");
    EXPECT_EQ(c->animCalls.size(), 1u) << "the take-over plays nothing at its start";
    // The first node ends while the second is still running. Since the second has taken over, the
    // replay is left to it; if both replayed, the animation would start twice.
    End(first);
    EXPECT_EQ(c->animCalls.size(), 1u) << "the taken-over node replays nothing";
    End(second);
    EXPECT_EQ(c->animCalls, (std::vector<std::string>{playRoar, "index 1 0.500000"}))
        << "once, by flat index";

    // Different animations: both play at their starts and both replay at their ends.
    c->animCalls.clear();
    ActionPlayReplace other = r;
    other.AnimName = howl;
    goScript* a = SpawnRecord(*c, r, "SCR_PlayReplace");
    goScript* h = SpawnRecord(*c, other, "SCR_PlayReplace");
    EXPECT_EQ(c->animCalls.size(), 2u);
    // The replays follow the order in which the nodes end, so roar (index 1) comes before howl
    // (index 0).
    End(a);
    End(h);
    EXPECT_EQ(c->animCalls, (std::vector<std::string>{playRoar, "play " + std::to_string(howl) + " 0.500000",
                                                      "index 1 0.500000", "index 0 0.500000"}));
    // Not in the creature's animation set: no replay.
    c->animCalls.clear();
    // The start still plays by name, which is the one call counted below; the replay needs an
    // index in the set and finds none.
    c->animSet.clear();
    End(SpawnRecord(*c, r, "SCR_PlayReplace"));
    EXPECT_EQ(c->animCalls.size(), 1u);
}

} // namespace
} // namespace motion_nodes
