// Turning, mood, look-at overrides, link events, passengers, the carry state and the callback
// pair lists of a creature.
#include "gameobjects/creatures/soldier/creature_turning.h"

#include "core/system/engine_frame.h"
#include "gameobjects/creatures/soldier/creature_look_at.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameobjects/object_seams.h"
#include "platform/time/frame_clock.h"

#include <cmath>

namespace {

using namespace gotest;

// Float literal with its digits past single precision, so comparisons against it below need
// tolerances rather than exact equality.
constexpr float kPi = 3.14159265358979f;

// The seam hooks below are lambdas without captures, so whatever they record or return has to live
// in a global. SetUp replaces the whole struct, which keeps one test's move requests and look-at
// entry out of the next.
struct CreatureTurningSeen {
    std::vector<int32_t> moveRequests;
    LookAtEntry entry;
    // Stays false until a lookup asks for creation. Until then a plain lookup gets null, as for an
    // object that has no look-at entry.
    bool entryExists = false;
    bool hasCarryMarker = false;
};
CreatureTurningSeen g_creatureTurningSeen;

class TurningTest : public CreatureWorld {
protected:
    // The base world is set up first because the installed object hooks are then copied and
    // changed. Both hook tables must be in place before a test creates a soldier or calls into
    // one.
    void SetUp() override {
        CreatureWorld::SetUp();
        g_creatureTurningSeen = CreatureTurningSeen{};
        // Starts from the hooks already installed and replaces one of them, so the other doubles
        // of the world keep working. An empty table here would drop them.
        goObjectSeamHooks objectHooks = goObjectSeams_Installed();
        objectHooks.executeMove = [](goSoldier*, int32_t kind) {
            g_creatureTurningSeen.moveRequests.push_back(kind);
        };
        goObjectSeams_Install(&objectHooks);
        CreatureQuerySeamHooks hooks{};
        // One entry serves whatever id is asked for, and it keeps the id of the latest successful
        // lookup. After the first creating call, plain lookups find the entry too.
        hooks.lookAtEntry = [](uint64_t id, bool create) -> LookAtEntry* {
            if (!g_creatureTurningSeen.entryExists && !create) return nullptr;
            g_creatureTurningSeen.entryExists = true;
            g_creatureTurningSeen.entry.objectId = id;
            return &g_creatureTurningSeen.entry;
        };
        // Defaults start at 100 so a restored value can't be mistaken for a pushed one: index 2
        // comes back as 102, while a push would have left 2.
        hooks.lookAtDefaults = [](goCreature*, float* out) {
            for (int i = 0; i < kLookAtRestoredValues; ++i) out[i] = 100.0f + float(i);
            return true;
        };
        // Answers for the carry marker's id alone, so a query for another marker gets false even
        // while the flag is set.
        hooks.hasMarker = [](goGameObject*, uint64_t id) {
            return g_creatureTurningSeen.hasCarryMarker && id == CreatureCarryMarkerId();
        };
        CreatureQuerySeams_Install(&hooks);
        CreatureEventLog_Clear();
        // The step table is global, so the value found here is put back in TearDown. One sixtieth
        // of a second makes a blend factor apply exactly as given.
        savedStep_ = TimeGroupSteps[0];
        TimeGroupSteps[0] = 1.0f / 60.0f;
    }
    // The hooks are taken out before the base world goes down, so nothing is routed to these
    // doubles while the world is being torn down.
    void TearDown() override {
        TimeGroupSteps[0] = savedStep_;
        CreatureQuerySeams_Install(nullptr);
        goObjectSeams_Install(nullptr);
        CreatureEventLog_Clear();
        CreatureWorld::TearDown();
    }
    // The soldier is constructed in a heap block of its own, so growing the vector moves the
    // owning pointer and not the soldier. The motion record is owned here as well, because turning
    // keeps its state in it.
    goSoldier* Soldier(const char* name) {
        blocks_.push_back(std::make_unique<Block>());
        auto* s = new (blocks_.back()->bytes) goSoldier(Make(name), nullptr);
        records_.push_back(std::make_unique<CreatureMotionRecord>());
        s->motionRecord = records_.back().get();
        return s;
    }
    // Raw storage with the alignment placement new needs. Destroying a block frees bytes and runs
    // no soldier destructor.
    struct Block {
        alignas(goSoldier) unsigned char bytes[sizeof(goSoldier)];
    };
    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<std::unique_ptr<CreatureMotionRecord>> records_;
    float savedStep_ = 0.0f;
};

// The range is closed at -pi and open at pi. For example 3 pi + 0.25 loses 4 pi and gives -pi +
// 0.25, while -pi - 0.25 gains 2 pi. The larger angles get a looser tolerance for float rounding.
TEST(CreatureTurning, WrapIntoMinusPiToPi) {
    EXPECT_NEAR(Turn_WrapAngle(0.5f), 0.5f, 1e-6f);
    EXPECT_NEAR(Turn_WrapAngle(kPi), -kPi, 1e-5f) << "pi wraps to -pi";
    EXPECT_NEAR(Turn_WrapAngle(3.0f * kPi + 0.25f), -kPi + 0.25f, 1e-4f);
    EXPECT_NEAR(Turn_WrapAngle(-kPi - 0.25f), kPi - 0.25f, 1e-4f);
    EXPECT_NEAR(Turn_Yaw(0.0f, -1.0f), 0.0f, 1e-6f) << "facing -z is yaw 0";
}

// The share of the turn covered is 1 - (1 - blend)^(step * 60). With blend 0.5 that is 0.5 for one
// sixtieth of a second and 0.75 for two.
TEST_F(TurningTest, OneTargetAFrameAndTheTurnIsFrameRateIndependent) {
    goSoldier* s = Soldier("Turner");
    const Vec4 left = Vec4_Set(-1.0f, 0.0f, 0.0f, 0.0f); // yaw atan2(1, 0) = pi/2
    s->TurnTowards(left, 0.5f);
    CreatureTurnState& turn = s->motionRecord->turn;
    EXPECT_NEAR(turn.targetYaw, 0.5f * kPi / 2.0f, 1e-5f) << "one frame at 60 Hz: half the way";
    EXPECT_NE(turn.flags & kTurnTargetThisFrame, 0);
    // Turning to the opposite side would give a negative yaw, so the unchanged target shows that
    // the first request of a frame wins.
    s->TurnTowards(Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f), 0.5f);
    EXPECT_NEAR(turn.targetYaw, 0.5f * kPi / 2.0f, 1e-5f) << "the second turn of the frame changes nothing";

    // The next frame takes a new target: two frames' worth of time in one step reach as far as
    // two steps would, 1 - 0.5^2.
    Engine_AdvanceFrameNumber();
    // The expected 0.75 of the way is measured from yaw 0. A blend that started from the previous
    // target, already halfway, would end at 0.875 instead.
    TimeGroupSteps[0] = 2.0f / 60.0f;
    s->TurnTowards(left, 0.5f);
    EXPECT_NEAR(turn.targetYaw, 0.75f * kPi / 2.0f, 1e-5f);
    // A blend of 1 turns all the way.
    turn.flags = 0;
    // The frame number hasn't moved since the last turn. Clearing the flags by hand is what lets
    // this request through.
    s->TurnTowards(left, 1.0f);
    EXPECT_NEAR(turn.targetYaw, kPi / 2.0f, 1e-5f);

    // At once, whatever was set this frame.
    s->TurnToDirectionNow(Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f), 1.0f);
    // Facing +z lies on the seam of the wrap, where pi and -pi are the same direction, so the sign
    // is left out of the check.
    EXPECT_NEAR(std::fabs(turn.targetYaw), kPi, 1e-5f);
    EXPECT_EQ(s->poseBlend[0], 1.0f);
    EXPECT_EQ(s->poseBlend[1], kTurnNowBlendRate);
    EXPECT_NE(s->poseBlendFlags & kPoseBlendFull, 0);
    s->poseBlendFlags = kPoseBlendKeep;
    // The assignment above also dropped the full-blend bit. With just the keep bit set, the 0.25
    // passed here must not replace the earlier 1.0.
    s->TurnToDirectionNow(left, 0.25f);
    EXPECT_EQ(s->poseBlend[0], 1.0f) << "a kept pose blend stays";
}

// A move is requested when the mood differs from the stored one: 4 is new, the second 4 is not,
// and 0 is a change again. That makes two requests from three calls.
TEST_F(TurningTest, AChangedMoodRunsMoveRequest110Once) {
    goSoldier* s = Soldier("Moody");
    goSoldier_SetMood(s, 4);
    goSoldier_SetMood(s, 4);
    goSoldier_SetMood(s, 0);
    EXPECT_EQ(g_creatureTurningSeen.moveRequests,
              (std::vector<int32_t>{kMoodMoveSelector, kMoodMoveSelector}));
    // Starts at 1 so that a result of 0 proves the call wrote the mask.
    uint32_t mask = 1;
    EXPECT_TRUE(goSoldier_GetMoodMask(static_cast<goGameObjectController*>(s), &mask));
    EXPECT_EQ(mask, 0u);
}

// Overrides are counted, not stacked. The push that raises the count from 0 writes its values, and
// the pop that brings it back to 0 restores the defaults; pushes and pops in between change the
// count alone.
TEST_F(TurningTest, NestedLookAtOverridesApplyOnTheFirstPushAndRestoreOnTheLastPop) {
    goSoldier* s = Soldier("Looker");
    s->gameObject->poolId = 3; // a pooled object has an id
    s->gameObject->slotIndex = 5;
    LookAtOverrideParams first{};
    LookAtOverrideParams second{};
    for (int i = 0; i < kLookAtValues; ++i) {
        first.values[i] = float(i);
        first.unset[i] = i == 3 ? 1 : 0; // value 3 is not given
        // Every value of the second set is -1, which the first set never holds, so a nested push
        // that wrote anything would show.
        second.values[i] = -1.0f;
    }
    // Placed in the entry before it is overridden. The first set marks value 3 as unset, so 33 has
    // to survive the push.
    g_creatureTurningSeen.entry.values[3] = 33.0f;
    s->PushLookAtOverride(first);
    EXPECT_EQ(g_creatureTurningSeen.entry.flags & kLookAtOverridden, kLookAtOverridden);
    EXPECT_EQ(g_creatureTurningSeen.entry.values[2], 2.0f);
    EXPECT_EQ(g_creatureTurningSeen.entry.values[3], 33.0f) << "an unset value is left";
    s->PushLookAtOverride(second);
    EXPECT_EQ(g_creatureTurningSeen.entry.values[2], 2.0f) << "a nested push applies nothing";
    EXPECT_EQ(s->lookAtOverrideCount, 2);
    s->PopLookAtOverride();
    EXPECT_EQ(g_creatureTurningSeen.entry.values[2], 2.0f) << "the first pop changes nothing";
    EXPECT_EQ(g_creatureTurningSeen.entry.flags & kLookAtOverridden, kLookAtOverridden);
    s->PopLookAtOverride();
    EXPECT_EQ(g_creatureTurningSeen.entry.flags & kLookAtOverridden, 0u);
    EXPECT_NE(g_creatureTurningSeen.entry.objectId, 0u);
    EXPECT_EQ(g_creatureTurningSeen.entry.values[2], 102.0f) << "ten values from the defaults";
    // The push had written 10 at this index, so the pop itself zeroes it. The next index still
    // holds the pushed 11, which shows where the restoring ends.
    EXPECT_EQ(g_creatureTurningSeen.entry.values[kLookAtRestoredValues], 0.0f);
    EXPECT_EQ(g_creatureTurningSeen.entry.values[kLookAtRestoredValues + 1], 11.0f) << "the rest stay";
    s->PopLookAtOverride();
    EXPECT_EQ(s->lookAtOverrideCount, 0) << "a pop without a push stays at 0";
}

TEST_F(TurningTest, LinkEventsGoToTheLogUntilItIsFull) {
    goSoldier* a = Soldier("A");
    goSoldier* b = Soldier("B");
    a->scriptId = 11;
    b->scriptId = 22;
    // Linking logs one entry, for the creature that gets the link, with both script ids as
    // arguments.
    a->SetLinkedCreature(42, b);
    ASSERT_EQ(CreatureEventLog_Count(), 1);
    const CreatureEventLogEntry& e = CreatureEventLog_Entries()[0];
    EXPECT_EQ(e.object, a->gameObject);
    EXPECT_EQ(e.eventId, 42);
    EXPECT_EQ(e.args[0], 11);
    EXPECT_EQ(e.args[1], 22);
    EXPECT_EQ(e.withCreature, 0);
    // With two creatures the event is logged twice, first for a at index 1 and then for b at index
    // 2.
    goCreature::PostCreatureEvent(a, b, 7, 1, 2, 3);
    ASSERT_EQ(CreatureEventLog_Count(), 3) << "one entry for each creature";
    EXPECT_EQ(CreatureEventLog_Entries()[2].object, b->gameObject);
    EXPECT_EQ(CreatureEventLog_Entries()[2].withCreature, 1);
    // Three entries are already there, so round i lands at index 3 + i. The last slot therefore
    // holds i = capacity - 4, and the final three rounds are dropped without overwriting anything.
    for (int i = 0; i < kCreatureEventLogCapacity; ++i) goCreature::PostCreatureEvent(a, nullptr, 9, i, 0, 0);
    EXPECT_EQ(CreatureEventLog_Count(), kCreatureEventLogCapacity) << "a full log drops the entry";
    EXPECT_EQ(CreatureEventLog_Entries()[kCreatureEventLogCapacity - 1].args[0],
              kCreatureEventLogCapacity - 4);
}

// Boarding moves the rider's object to time group 2 and leaving puts it in group 1, so the group
// has to change together with the passenger bit.
TEST_F(TurningTest, PassengersTheirTimeGroupsTheCarryStateAndTheQueryFilterWord) {
    goSoldier* rider = Soldier("Rider");
    goSoldier* boat = Soldier("Boat");
    rider->EnterAsPassenger(boat);
    EXPECT_EQ(rider->gameObject->timeGroup, 2u);
    EXPECT_NE(rider->stateWord & kCreatureStatePassenger, 0u);
    rider->LeaveAsPassenger();
    EXPECT_EQ(rider->gameObject->timeGroup, 1u);
    EXPECT_EQ(rider->stateWord & kCreatureStatePassenger, 0u);
    EXPECT_EQ(rider->carrierCreature, 0u);

    EXPECT_EQ(rider->GetCarryState(), kCarryStateNotCarrying);
    // 1073741838 is 0x4000000E. Bit 30 has opposite senses in the two words: the carry state has
    // it when nothing is carried, the query filter word when something is. Mixing them up inverts
    // the result.
    EXPECT_EQ(kCarryStateNotCarrying, 1073741838u);
    EXPECT_EQ(rider->GetQueryFilterWord(), 14u);
    // Both getters follow the marker at once, so neither may keep an earlier answer.
    g_creatureTurningSeen.hasCarryMarker = true;
    EXPECT_EQ(rider->GetCarryState(), kCarryStateCarrying);
    EXPECT_EQ(rider->GetQueryFilterWord(), 0x4000000Eu) << "the query filter's bit 30 means carrying";
}

// Joints 0 and 1 are "Arm" and "Leg"; a toggle of an all-visible joint hides it.
uint8_t g_visibility[2] = {0x00, 0x43};
// One log for visibility changes and dirty marks, so their relative order can be compared too.
std::vector<std::string> g_joints;

TEST_F(TurningTest, JointVisibilitySetsHideShowAndToggleAndSkipMissingJoints) {
    goSoldier* s = Soldier("Masked");
    int skeleton = 0;
    // The address of a plain int stands for a skeleton. The hooks below take the pointer but never
    // read through it.
    s->gameObject->skeleton = reinterpret_cast<anmSkeleton*>(&skeleton);
    goObjectSeamHooks hooks = goObjectSeams_Installed();
    hooks.findJoint = [](const anmSkeleton*, uint64_t hash, int32_t) {
        return hash == StringHash64NoCase("Arm") ? 0 : hash == StringHash64NoCase("Leg") ? 1 : -1;
    };
    hooks.jointVisibility = [](const anmSkeleton*, int32_t joint) { return g_visibility[joint]; };
    hooks.setJointVisible = [](anmSkeleton*, int32_t joint, bool on) {
        g_joints.push_back(std::to_string(joint) + (on ? " on" : " off"));
    };
    hooks.markWorldDirty = [](anmSkeleton*) { g_joints.push_back("dirty"); };
    goObjectSeams_Install(&hooks);
    g_joints.clear();
    // One entry per case: a joint to show, a joint the lookup doesn't find, a visible joint to
    // toggle, and a mode with no meaning on a joint that does exist.
    JointVisibilityEntry entries[] = {{kJointVisibilityShow, StringHash64NoCase("Arm")},
                                      {kJointVisibilityHide, StringHash64NoCase("Tail")},
                                      {kJointVisibilityToggle, StringHash64NoCase("Leg")},
                                      {7, StringHash64NoCase("Arm")}};
    JointVisibilityOverlay set;
    set.Joints.Set(entries, 4);
    s->ApplyJointVisibilitySet(&set);
    // The dirty mark comes before the joint is switched on. Hiding the leg adds no mark of its
    // own.
    EXPECT_EQ(g_joints, (std::vector<std::string>{"dirty", "0 on", "1 off"}))
        << "a shown joint that was hidden dirties the cache; the missing joint and mode 7 are skipped";
    EXPECT_EQ(s->jointVisibilitySet, 0) << "the index is recorded even with a joint missing";
    s->ApplyJointVisibilitySet(nullptr);
    EXPECT_EQ(s->jointVisibilitySet, -1);
    // The pointer leads to a local variable, and the object outlives this function, so it is
    // cleared before the variable goes away.
    s->gameObject->skeleton = nullptr;
}

int g_calls = 0;
void Count(void*, void*) {
    ++g_calls;
}
// A second function with the same signature, used to show that a pair with matching data but a
// different function isn't removed.
void Other(void*, void*) {}

TEST(CallbackPairLists, FiveFitAndRemovalMovesTheLastIntoPlace) {
    CallbackPairList list;
    int data[6] = {};
    // The same function is added five times, so it is the data pointer that tells the pairs apart.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(CallbackList_Add(&list, &Count, &data[i]));
    EXPECT_FALSE(CallbackList_Add(&list, &Count, &data[5])) << "a sixth is refused";
    EXPECT_EQ(list.count, 5);
    EXPECT_FALSE(CallbackList_Remove(&list, &Other, &data[0]));
    // Removing index 1 copies index 4 into it, leaving data 0, 4, 2, 3. Registration order is not
    // kept after a removal.
    EXPECT_TRUE(CallbackList_Remove(&list, &Count, &data[1]));
    EXPECT_EQ(list.count, 4);
    EXPECT_EQ(list.data[1], &data[4]) << "the last pair takes the removed one's place";
    g_calls = 0;
    CallbackList_Run(&list, nullptr);
    EXPECT_EQ(g_calls, 4);
    // The first data pointer is still listed, but paired with Count, so a match on the data alone
    // is not enough here.
    EXPECT_TRUE(CallbackList_RemoveDefault(&list, &data[0]) == false);
}

} // namespace
