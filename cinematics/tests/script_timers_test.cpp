// Entity timers, level timers and delayed show/hide through the game module's update.
#include "cinematics/tests/cine_test_support.h"
#include "cinematics/visibility.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/server/evt_server.h"

#include <cstring>
#include <functional>
#include <memory>

namespace {

using cinetest::CineTest;
using cinetest::Log;
using cinetest::TheWorld;
using Calls = std::vector<std::string>;

// Steps GameModule_Update with a chosen time step and checks which timers and visibility changes
// come due, in what order and how often. Entity timers deliver to a Receiver, which stores the
// events it handles, while level timer events and display updates are read back as lines of the
// shared log. The tests also cover what happens to pending entries when their client is destroyed,
// their table is full, the game is paused, or the module is reset or purged.
const svrClientParm kBehaviourParm = [] {
    svrClientParm p;
    p.typeWord = kBhvrServerId;
    return p;
}();

/// A behaviour client that notes the events it handles (number, second word).
class Receiver : public bhvrClient {
public:
    Receiver() : bhvrClient(&kBehaviourParm, nullptr) {}
    bool HandleEvent(bhvrExecutor*, const bhvrEvent& event) override {
        // The event data is copied out as four words instead of being read through a cast pointer.
        // For a timer event the second word is the timer's id.
        uint64_t words[4];
        std::memcpy(words, event.data, sizeof words);
        received.push_back({event.number, words[1]});
        // Runs after the event is stored, so a callback that destroys another client still leaves
        // this delivery on record.
        if (onEvent) onEvent();
        return true;
    }
    std::vector<std::pair<int32_t, uint64_t>> received;
    std::function<void()> onEvent;
};

class ScriptTimersTest : public CineTest {
protected:
    /// Frames of the update at a fixed step in every time group.
    static void Frames(int count, float dt = 0.1f) {
        // The steps are global and keep their values, so each call sets every group again before
        // updating.
        for (float& step : TimeGroupSteps) step = dt;
        for (int i = 0; i < count; ++i) GameModule_Update();
    }
};

TEST_F(ScriptTimersTest, AnEntityTimerRestartsWithItsIdPausesAndFiresEvent105Once) {
    Receiver a, b;
    EntityTimer* first = EntityTimer_Set(&a, 0.35f);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->timerId, 100);
    EXPECT_EQ(EntityTimer_Set(&b, 1.0f)->timerId, 101);
    Frames(2);
    EntityTimer* again = EntityTimer_Set(&a, 0.35f);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again->timerId, 100) << "a restart keeps the id";
    EXPECT_EQ(again->elapsed, 0.0f);
    EntityTimer_Pause(&a);
    Frames(10);
    EXPECT_TRUE(a.received.empty()) << "a paused timer does not advance";
    EntityTimer_Resume(&a);
    // Three steps bring elapsed to 0.3, short of 0.35, and the fourth reaches 0.4 and fires. Had
    // the restart kept the 0.2 from the first two frames, the timer would already have fired here.
    Frames(3);
    EXPECT_TRUE(a.received.empty());
    Frames(1);
    EXPECT_EQ(a.received, (std::vector<std::pair<int32_t, uint64_t>>{{105, 100}}));
    // The second timer was never paused, so it ran out during the ten frames in which the first
    // stood still.
    EXPECT_EQ(b.received, (std::vector<std::pair<int32_t, uint64_t>>{{105, 101}}));
    EXPECT_EQ(EntityTimer_Count(), 0);
    Frames(5);
    EXPECT_EQ(a.received.size(), 1u);
    // Zero seconds removes a timer.
    EntityTimer_Set(&a, 1.0f);
    // Removing returns the timer that was there; a second removal finds none and returns null.
    EXPECT_NE(EntityTimer_Set(&a, 0.0f), nullptr);
    EXPECT_EQ(EntityTimer_Count(), 0);
    EXPECT_EQ(EntityTimer_Set(&a, 0.0f), nullptr);
}

TEST_F(ScriptTimersTest, AGoneClientsTimerIsDroppedUnfiredAndItsSlotServesAnother) {
    auto gone = std::make_unique<Receiver>();
    Receiver other, late;
    ASSERT_NE(EntityTimer_Set(gone.get(), 0.2f), nullptr);
    ASSERT_NE(EntityTimer_Set(&other, 0.2f), nullptr);
    // Destroys the client while its timer is still pending.
    gone.reset();
    // A client made where the gone one was gets a fresh handle: the old timer is not its own.
    Receiver reborn;
    EXPECT_EQ(EntityTimer_Find(&reborn), nullptr);
    Frames(3);
    EXPECT_EQ(other.received.size(), 1u);
    EXPECT_TRUE(reborn.received.empty());
    EXPECT_EQ(EntityTimer_Count(), 0) << "the gone client's timer went without firing";
    // A full table with one gone client still takes a new one.
    std::vector<std::unique_ptr<Receiver>> clients;
    for (int i = 0; i < kEntityTimerCount; ++i) {
        clients.push_back(std::make_unique<Receiver>());
        ASSERT_NE(EntityTimer_Set(clients.back().get(), 5.0f), nullptr);
    }
    clients[3].reset();
    EntityTimer* taken = EntityTimer_Set(&late, 5.0f);
    ASSERT_NE(taken, nullptr);
    // Ids are 100 plus the slot index, so 103 shows that the slot of the destroyed clients[3] was
    // taken over, with no update in between to clear it.
    EXPECT_EQ(taken->timerId, 103);
}

TEST_F(ScriptTimersTest, AClientThatEndsAnotherInItsTimerEventLeavesTheOthersTimerUnfired) {
    Receiver first;
    auto second = std::make_unique<Receiver>();
    EntityTimer_Set(&first, 0.1f);
    EntityTimer_Set(second.get(), 0.1f);
    // Both timers come due in the same update and the first slot is served first. The update
    // therefore has to check the second client again just before delivering, not once for all
    // slots at the start.
    first.onEvent = [&] { second.reset(); };
    Frames(2);
    EXPECT_EQ(first.received.size(), 1u);
    EXPECT_EQ(EntityTimer_Count(), 0);
}

TEST_F(ScriptTimersTest, AFullEntityTimerTableRefuses) {
    Receiver clients[kEntityTimerCount + 1];
    for (int i = 0; i < kEntityTimerCount; ++i) ASSERT_NE(EntityTimer_Set(&clients[i], 1.0f), nullptr);
    // Every client in the table is still alive, so no slot can be taken over and nobody's timer is
    // thrown out.
    EXPECT_EQ(EntityTimer_Set(&clients[kEntityTimerCount], 1.0f), nullptr);
    EXPECT_EQ(EntityTimer_Count(), kEntityTimerCount);
}

TEST_F(ScriptTimersTest, ALevelTimerShowsItsShareAndSecondsAndExpiresWithEvent10073) {
    const int32_t id = LevelTimer_Start(0xABCD, 10.0f, true);
    ASSERT_EQ(id, 1);
    // A step of zero refreshes the display without moving the timer.
    Frames(1, 0.0f);
    EXPECT_EQ(LinesStarting("hud"), Calls{"hud 1 0 10"}) << "0 % at the start";
    Log().clear();
    Frames(1, 2.6f);
    // 2.6 of 10 seconds is 26 %, and the 7.4 seconds left are shown as 7.
    EXPECT_EQ(LinesStarting("hud"), Calls{"hud 1 26 7"});
    Log().clear();
    Frames(1, 7.4f);
    // 43981 is 0xABCD in decimal: the event carries the timer's id and then the value given at the
    // start.
    EXPECT_EQ(LinesStarting("event"), Calls{"event 10073 1 43981 -1"});
    EXPECT_EQ(LinesStarting("hud"), Calls{"hud 0 0 0"}) << "no slot shown: the display goes off";
    // Flags of 0 mark a slot as free; the slot can still be read through its id.
    EXPECT_EQ(LevelTimer_Get(id)->flags, 0);

    // Outside play the slot goes without its event.
    LevelTimer_Start(1, 0.1f, false);
    // No level is loaded, so the timer's 0.1 seconds run out in the next frame without an event.
    TheWorld().levels = 0;
    Log().clear();
    Frames(1);
    EXPECT_TRUE(LinesStarting("event").empty());
    EXPECT_EQ(LevelTimer_Get(1)->flags, 0);
}

TEST_F(ScriptTimersTest, LevelTimerPercentagesAsATable) {
    const struct {
        // The percentage is the elapsed share, rounded to the nearest: 0.04 left of 10 is 99.6 and
        // gives 100, 2 left of 3 gives 33. A total of zero or less answers 0.
        float total, remaining;
        int32_t percent;
    } rows[] = {{10, 10, 0}, {10, 5, 50}, {10, 0.04f, 100}, {3, 2, 33}, {0, 5, 0}, {-1, 5, 0}};
    for (const auto& r : rows)
        EXPECT_EQ(LevelTimer_Percent(r.total, r.remaining), r.percent) << r.total << " " << r.remaining;
}

TEST_F(ScriptTimersTest, ALevelTimerRunningOutWhilePausedExpiresOnlyAfterTheResume) {
    LevelTimer_Start(7, 0.2f, false);
    TheWorld().paused = true;
    // One second of paused frames is well past the timer's 0.2, yet the slot stays in use. After
    // the resume one frame is still not enough; the second one expires it.
    Frames(10);
    EXPECT_NE(LevelTimer_Get(1)->flags, 0);
    TheWorld().paused = false;
    Frames(1);
    EXPECT_NE(LevelTimer_Get(1)->flags, 0);
    Frames(1);
    EXPECT_EQ(LevelTimer_Get(1)->flags, 0);
    EXPECT_EQ(LinesStarting("event"), Calls{"event 10073 1 7 -1"});
}

TEST_F(ScriptTimersTest, ADelayedHideUnderAHiddenParentOnlySetsTheFlag) {
    goGameObject* parent = Make("GO_Parent");
    goGameObject* child = Make("GO_Child", parent);
    goClient* model = AddClient(child, 12, 0, false);
    Go_SetShown(parent, false);
    ASSERT_NE(DelayedShow_Add(child, 0.15f, false), nullptr);
    // 0.1 is short of the 0.15 delay; the next frame reaches 0.2 and applies the hide.
    Frames(1);
    EXPECT_FALSE(OwnHidden(child));
    Frames(1);
    // The child's own flag is set although the parent already hides it. Without it, showing the
    // parent would bring the child back.
    EXPECT_TRUE(OwnHidden(child));
    EXPECT_EQ(DelayedShow_Count(), 0);
    Go_SetShown(parent, true);
    EXPECT_FALSE(Active(model)) << "showing the parent leaves the child hidden";
}

TEST_F(ScriptTimersTest, TwoDelayedChangesOfOneObjectBothApplyInSlotOrder) {
    goGameObject* o = Make("GO_Lantern");
    goClient* model = AddClient(o, 12, 0, false);
    DelayedShow_Add(o, 0.1f, true);
    DelayedShow_Add(o, 0.1f, false);
    EXPECT_EQ(DelayedShow_Count(), 2);
    Frames(1);
    // Both changes really run, the show and then the hide; they are not merged, and the later slot
    // decides the final state.
    EXPECT_EQ(CallsOf(12), (Calls{"activate", "deactivate"}));
    EXPECT_FALSE(Active(model));
    EXPECT_TRUE(OwnHidden(o));
}

TEST_F(ScriptTimersTest, TheResetFlushesDelayedChangesAndThePurgeDropsThemUnapplied) {
    goGameObject* o = Make("GO_Lantern");
    goClient* model = AddClient(o, 12, 0, false);
    DelayedShow_Add(o, 30.0f, true);
    // A reset applies what is pending instead of dropping it, even with 30 seconds still to go.
    GameModule_Reset(false);
    EXPECT_TRUE(Active(model)) << "flushed at once";
    EXPECT_EQ(DelayedShow_Count(), 0);

    // Entries of the purged package go; entries of other packages stay. (Objects outside a
    // context have no package, so the entries' owners stand in for theirs.)
    int packageA = 0, packageB = 0;
    // The addresses of two local ints serve as package identities; they are only compared.
    DelayedShow_Add(o, 30.0f, false)->owner = reinterpret_cast<wadContext*>(&packageA);
    DelayedShow_Add(o, 30.0f, false)->owner = reinterpret_cast<wadContext*>(&packageB);
    Receiver r;
    EntityTimer_Set(&r, 1.0f)->owner = reinterpret_cast<wadContext*>(&packageA);
    LevelTimer_Start(3, 5.0f, false);
    Log().clear();
    // The address range is empty, so entries can match only by their owner pointer.
    Wad_PurgePendingReferences(WadMemoryRange{0, 0, &packageA});
    EXPECT_EQ(DelayedShow_Count(), 1);
    EXPECT_EQ(DelayedShow_First()->owner, reinterpret_cast<wadContext*>(&packageB));
    EXPECT_EQ(EntityTimer_Count(), 0);
    EXPECT_NE(LevelTimer_Get(1)->flags, 0) << "level timers are not purged";
    EXPECT_TRUE(CallsOf(12).empty()) << "nothing applied";
    // An address inside the range counts as the package's too.
    DelayedShow_First()->owner = reinterpret_cast<wadContext*>(uintptr_t(0x1000));
    // Here the package pointer is null, so only the range can match. The owner is its first
    // address, which makes the lower bound inclusive.
    Wad_PurgePendingReferences(WadMemoryRange{0x1000, 0x2000, nullptr});
    EXPECT_EQ(DelayedShow_Count(), 0);
}

TEST_F(ScriptTimersTest, AFullDelayedTableRefuses) {
    goGameObject* o = Make("GO_Many");
    // A single object may fill the whole table, as its entries are not combined.
    for (int i = 0; i < kDelayedShowCount; ++i) ASSERT_NE(DelayedShow_Add(o, 1.0f, true), nullptr);
    EXPECT_EQ(DelayedShow_Add(o, 1.0f, true), nullptr);
}

} // namespace
