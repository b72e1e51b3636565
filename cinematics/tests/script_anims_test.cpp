// Scripted animation: play commands on a test animation set, end notifications recorded from
// the players' events and delivered by the game module's update, and lifecycle runs.
#include "anim/tree/tests/tree_fixture.h"
#include "cinematics/lifecycle_syncs.h"
#include "cinematics/pad_anims.h"
#include "cinematics/script_anims.h"
#include "cinematics/tests/cine_test_support.h"
#include "core/system/engine_frame.h"
#include "core/text/string_hash.h"
#include "gameobjects/seams.h"

#include <memory>

namespace {

using cinetest::CineTest;
using cinetest::Log;
using tools::anim::SetDesc;
using tools::anim::SetEntry;
using tools::anim::SetGroup;

// Flat 0 "idle" (2 s); 1 "walk_fwd" (1 s), 2 "walk_back" (3 s); group "Dance": 3 "dance_a",
// 4 "dance_b"; a layered group: 5 "wave" (2 s).
SetDesc TestSet() {
    // The flat index counts entries across the groups in the order they are pushed, and the tests
    // use those numbers directly. Inserting or moving an entry shifts every index after it. The
    // walks last 1 s and 3 s so that times and percentages show which clip was used.
    SetDesc d;
    d.animators.push_back({.kind = 1, .valueBytes = 4});
    d.groups.push_back(SetGroup{.name = "Idle", .entries = {SetEntry{.name = "idle", .duration = 2.0f}}});
    d.groups.push_back(SetGroup{.name = "Walks",
                                .entries = {SetEntry{.name = "walk_fwd", .duration = 1.0f},
                                            SetEntry{.name = "walk_back", .duration = 3.0f}}});
    d.groups.push_back(SetGroup{.name = "Dance",
                                .entries = {SetEntry{.name = "dance_a", .duration = 1.5f},
                                            SetEntry{.name = "dance_b", .duration = 1.5f}}});
    d.groups.push_back(SetGroup{
        .name = "Layer", .entries = {SetEntry{.name = "wave", .flags = kAnmLayered, .duration = 2.0f}}});
    return d;
}

// The behaviour hook captures nothing, so it appends to this static list. The list outlives a test
// and has to be cleared in SetUp.
std::vector<std::pair<goClient*, bhvrEvent>>& Received() {
    static std::vector<std::pair<goClient*, bhvrEvent>> received;
    return received;
}

// Runs real play commands on one client from the tree fixture. Playing only records what is to
// happen at the end; the tests raise the players' events by hand, and delivery follows in
// GameModule_Update.
class ScriptAnims : public CineTest {
protected:
    void SetUp() override {
        CineTest::SetUp();
        GameModule_Reset(true);
        AnimEnds_ClearAll();
        LifecycleSync_ClearAll();
        PadAnim_ClearAll();
        Received().clear();
        goSeamHooks hooks{};
        hooks.behaviourReceive = [](goClient* c, const bhvrEvent& e) { Received().push_back({c, e}); };
        goSeams_Install(&hooks);
        tree = std::make_unique<anim_test::TreeFixture>(TestSet());
        // Borrowed from the fixture, so it is valid only until `tree` is reset.
        client = tree->client.get();
    }
    // The order matters: end records, lifecycle runs and pad entries refer to the client, so they
    // are dropped while it still exists. The object link is cut before the tree goes, and the base
    // class, set up first, is torn down last.
    void TearDown() override {
        AnimEnds_ClearAll();
        LifecycleSync_ClearAll();
        PadAnim_ClearAll();
        if (client->gameObject != nullptr) client->gameObject = nullptr;
        tree.reset();
        goSeams_Install(nullptr);
        GameModule_Shutdown();
        CineTest::TearDown();
    }
    // Plays with the level script as listener (the first listener word is 1) and the event "Done".
    // The listener and event come into play only when the flags ask for a notification.
    bool Play(const char* name, uint32_t flags, float rate = 1.0f, float start = 0.0f,
              const char* event = "Done") {
        anmPlayArgs a;
        a.client = client;
        a.flags = flags;
        a.animationName = name;
        a.eventName = event;
        a.rate = rate;
        a.startTime = start;
        a.listener[0] = 1;
        return anmPlayArgs::Play(a);
    }
    /// The one player of the flat index.
    anmPlayer* PlayerOf(uint32_t flat) {
        // Up to four players are fetched but only the first is returned, so callers rely on there
        // being just one. Null means that nothing is playing that index.
        anmPlayer* p[4];
        int32_t n = 0;
        tree->animator->FindPlayersByIndex(flat, p, 4, &n);
        return n > 0 ? p[0] : nullptr;
    }
    // Keeps just the end-mode bits, in which the tests expect 1 for loop, 2 for hold and 4 for
    // ping-pong.
    static uint32_t Mode(const anmPlayer* p) { return p->flags & kAnmPlayerEndModeMask; }

    std::unique_ptr<anim_test::TreeFixture> tree;
    anmClient* client = nullptr;
};

TEST_F(ScriptAnims, NamesMatchByHashWildcardOrGroup) {
    const struct {
        const char* name;
        bool plays;
        int32_t current;
    } rows[] = {
        {"walk_back", true, 2}, {"WALK_F*", true, 1}, {"walk_b*", true, 2},   {"!", true, 0},
        {"", true, 0},          {"Dance", true, 3},   {"nothing", false, -1}, {"dance*x", true, 3},
    };
    for (const auto& r : rows) {
        // Stopping first keeps a row from passing on the animation left by the row before, as
        // several rows expect the same index.
        client->StopAll();
        EXPECT_EQ(Play(r.name, 0), r.plays) << r.name;
        if (r.plays) EXPECT_EQ(client->GetCurrentAnimIndex(), r.current) << r.name;
    }
    anmPlayArgs a;
    // The wildcard length counts the characters before the star, 5 for "walk_", while the hash
    // still covers the whole text. What follows the star does not count, which is why "dance*x"
    // finds dance_a above.
    a.SetName("walk_*");
    EXPECT_EQ(a.animationHash, StringHash64NoCase("walk_*"));
    EXPECT_EQ(a.wildcardLength, 5);
    a.SetName("!first");
    // A leading "!" gives neither a hash nor a wildcard, whatever follows it. In the rows above,
    // "!" plays flat index 0.
    EXPECT_EQ(a.animationHash, 0u);
    EXPECT_EQ(a.wildcardName, nullptr);
}

TEST_F(ScriptAnims, FlagsSetRateModeTimePauseAndNotification) {
    // End modes: hold by default, 0x2 loops, 0x4 ping-pongs (before 0x2); the script's mark.
    for (auto [flags, mode] :
         {std::pair{0u, 2u}, {kAnmPlayLoop, 1u}, {kAnmPlayPingPong | kAnmPlayLoop, 4u}}) {
        ASSERT_TRUE(Play("walk_back", flags, 1.5f, 0.25f));
        anmPlayer* p = PlayerOf(2);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Mode(p), mode);
        EXPECT_NE(p->flags & kAnmPlayerScriptMode, 0u);
        EXPECT_EQ(p->rate, 1.5f);
        EXPECT_EQ(p->time, 0.25f);
    }

    // 0x8 with the animation current: rate and mode change, the time stays.
    anmPlayer* p = PlayerOf(2);
    // 1.0 differs from both the earlier start of 0.25 and the default start of 0, so a play that
    // wrongly set the time would show.
    p->SetTime(1.0f);
    ASSERT_TRUE(Play("walk_back", kAnmPlayKeepCurrent | kAnmPlayLoop, 2.0f));
    EXPECT_EQ(PlayerOf(2), p);
    EXPECT_EQ(p->time, 1.0f);
    EXPECT_EQ(p->rate, 2.0f);
    EXPECT_EQ(Mode(p), 1u);

    // Reverse from 0: the end of the longest clip, backwards.
    ASSERT_TRUE(Play("walk_back", kAnmPlayReverse));
    p = PlayerOf(2);
    // The rate of 1 is negated and the start is measured back from the end: 3 s - 0 = 3 s.
    EXPECT_EQ(p->rate, -1.0f);
    EXPECT_EQ(p->time, 3.0f);

    // Pose: the start time, stopped.
    ASSERT_TRUE(Play("walk_back", kAnmPlayPose, 1.0f, 0.5f));
    p = PlayerOf(2);
    EXPECT_EQ(p->time, 0.5f);
    // The rate of 1 passed in is overridden, as a pose stands still at its start time.
    EXPECT_EQ(p->rate, 0.0f);

    // Pause saves the rate; resume gives it back.
    ASSERT_TRUE(Play("walk_back", kAnmPlayPause, 1.5f));
    p = PlayerOf(2);
    EXPECT_EQ(p->rate, 0.0f);
    EXPECT_NE(p->flags & kAnmPlayerScriptPaused, 0u);
    // Keeping the current animation matters here, since the saved rate belongs to this player. The
    // 1.0 passed in loses to the saved 1.5.
    ASSERT_TRUE(Play("walk_back", kAnmPlayKeepCurrent | kAnmPlayResume, 1.0f));
    EXPECT_EQ(p->rate, 1.5f);
    EXPECT_EQ(p->flags & kAnmPlayerScriptPaused, 0u);

    // Notification: a record for the longest player; "%" asks for none; 0x1000 marks the player.
    EXPECT_EQ(AnimEnd_RecordCount(), 0);
    ASSERT_TRUE(Play("walk_back", kAnmPlayNotify, 1.0f, 0.0f, "%quiet"));
    // The leading "%" in the event name outweighs the notify flag: the player gets no callback and
    // no record is taken.
    EXPECT_EQ(PlayerOf(2)->endCallback, nullptr);
    EXPECT_EQ(AnimEnd_RecordCount(), 0);
    ASSERT_TRUE(Play("walk_back", kAnmPlayNotify | kAnmPlayNoLuaCallbacks));
    p = PlayerOf(2);
    EXPECT_EQ(p->endCallback, &GameModule::AnimEndCallback());
    EXPECT_NE(p->flags & kAnmPlayerNoLuaCallbacks, 0u);
    AnimEndRecord* r = AnimEnd_FirstRecord(client);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->player, p);
    EXPECT_EQ(r->eventHash, StringHash64NoCase("Done"));
    // Nothing has been queued behind this end, and the field then reads -1 rather than 0, which
    // would be a valid set of flags.
    EXPECT_EQ(r->queuedFlags, -1);

    // 0x10 deactivates and 0x20 only activates: neither plays.
    ASSERT_TRUE(Play("idle", kAnmPlayActivateOnly));
    // The call succeeds, yet walk_back stays current, so a true result does not mean that
    // something was started.
    EXPECT_EQ(client->GetCurrentAnimIndex(), 2);
    // The pad flag adds the client's pad entry; a play without it drops it (rate back to 1).
    ASSERT_TRUE(Play("walk_back", kAnmPlayKeepCurrent | kAnmPlayPad));
    EXPECT_EQ(PadAnim_Count(), 1);
    // The pad entry drives the client's rate, which is separate from the player's rate checked
    // above, and holds it at 0 until the stick moves.
    EXPECT_EQ(client->rate, 0.0f);
    ASSERT_TRUE(Play("walk_back", kAnmPlayKeepCurrent));
    EXPECT_EQ(PadAnim_Count(), 0);
    EXPECT_EQ(client->rate, 1.0f);
}

TEST_F(ScriptAnims, EndKindsAreFinalByEndMode) {
    // kind: 0 target reached, 1 passed end, 2 passed start, 3 clip set, 4 replayed, 5 destroyed.
    const struct {
        uint32_t flags;
        int32_t kind;
        bool pending, final;
    } rows[] = {
        {0, 0, true, true},
        {0, 1, true, true},
        {0, 2, true, true},
        {0, 3, false, false},
        {0, 4, false, false},
        {0, 5, true, true},
        {kAnmPlayLoop, 1, true, false},
        {kAnmPlayLoop, 2, true, false},
        {kAnmPlayLoop, 0, true, true},
        {kAnmPlayPingPong, 1, true, false},
        {kAnmPlayPingPong, 5, true, true},
    };
    for (const auto& row : rows) {
        // The pending count is compared with 0 or 1, so the records of the previous row must be
        // gone.
        AnimEnds_ClearAll();
        ASSERT_TRUE(Play("walk_fwd", kAnmPlayNotify | row.flags));
        anmPlayer* p = PlayerOf(1);
        // Half of the 1 s clip, which the record must report as 50 percent.
        p->SetTime(0.5f);
        AnimEnd_OnPlayerEvent(p, row.kind);
        EXPECT_EQ(AnimEnd_PendingCount(), row.pending ? 1 : 0) << row.flags << " " << row.kind;
        AnimEndRecord* r = AnimEnd_FirstRecord(client);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ((r->flags & kAnimEndEnded) != 0, row.final) << row.flags << " " << row.kind;
        // A final end cuts the link on both sides: the record forgets its player and the player
        // loses its callback, so neither refers to the other once the player is gone. After a loop
        // both stay, ready for the next pass.
        EXPECT_EQ(r->player == nullptr, row.final);
        EXPECT_EQ(p->endCallback == nullptr, row.final);
        if (row.pending) EXPECT_EQ(r->percent, 50);
    }
}

TEST_F(ScriptAnims, DeliveryReachesEachListenerKindAndHides) {
    goGameObject* door = Make("GO_Door");
    door->state |= 0x400;
    client->gameObject = door;
    // Static because the dispatch hook below captures nothing and can only write to storage that
    // is not local.
    static uint64_t lua[6];
    CineNeighbourHooks hooks = cinetest::Doubles();
    // The hook answers 0 while the Lua case expects 77, so the state passed on must come from the
    // listener data.
    hooks.interfaceLuaState = [] { return uint64_t(0); };
    hooks.dispatchInterfaceLua = [](uint64_t state, int32_t id, uint64_t a, uint64_t b, uint64_t c,
                                    uint64_t d) {
        const uint64_t seen[6] = {state, uint64_t(id), a, b, c, d};
        std::copy(seen, seen + 6, lua);
    };
    CineNeighbours_Install(&hooks);
    const uint64_t done = StringHash64NoCase("Done");
    const uint64_t walk = StringHash64NoCase("walk_fwd");
    // Runs one full cycle: play, move to the clip's end, raise the event, deliver through the
    // update. At 1.0 s of the 1 s clip the percent is 100. The log is cleared just before
    // delivery, so what it holds afterwards was written by the update.
    auto end = [&](uint64_t l0, uint64_t l1, uint64_t data, uint32_t flags) {
        anmPlayArgs a;
        a.client = client;
        a.flags = kAnmPlayNotify | flags;
        a.animationName = "walk_fwd";
        a.eventName = "Done";
        a.listener[0] = l0;
        a.listener[1] = l1;
        a.listenerData = data;
        ASSERT_TRUE(anmPlayArgs::Play(a));
        anmPlayer* p = PlayerOf(1);
        p->SetTime(1.0f);
        AnimEnd_OnPlayerEvent(p, kPlayerEventPassedEnd);
        Log().clear();
        GameModule_Update();
    };
    // A level script: event 10000 (event, animation, percent) from the object.
    end(1, 0, 0, 0);
    EXPECT_EQ(
        cinetest::CineTest::LinesStarting("event"),
        std::vector<std::string>{"event 10000 " + std::to_string(done) + " " + std::to_string(walk) + " -1"});
    EXPECT_EQ(AnimEnd_RecordCount(), 0) << "a final end frees its record";
    EXPECT_EQ(AnimEnd_FirstRecord(client), nullptr);

    // A behaviour client: event 10000 with (0, event, animation, percent).
    auto* behaviour = AddClient(door, 3);
    // The second listener word carries the behaviour client's address as an integer, and the first
    // stays 0 so that the level script is not chosen.
    end(0, reinterpret_cast<uint64_t>(behaviour), 0, 0);
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0].first, behaviour);
    EXPECT_EQ(Received()[0].second.number, kAnimEndEvent);
    uint64_t words[4];
    // The event's data is copied out as four 64-bit words instead of being read through a cast
    // pointer, which keeps clear of alignment and aliasing rules.
    std::memcpy(words, Received()[0].second.data, sizeof words);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], done);
    EXPECT_EQ(words[2], walk);
    EXPECT_EQ(words[3], 100u);

    // Interface Lua: the state, the object, the hashes, the percent; then hidden with 0x200.
    goClient* model = AddClient(door, 12, 0, true);
    // With both listener words 0, the end goes to the interface's Lua, and 77 tells it which state
    // to call.
    end(0, 0, 77, kAnmPlayNotifyHide);
    EXPECT_EQ(lua[0], 77u);
    EXPECT_EQ(lua[1], uint64_t(kAnimEndEvent));
    EXPECT_EQ(lua[2], reinterpret_cast<uint64_t>(door));
    EXPECT_EQ(lua[3], done);
    EXPECT_EQ(lua[4], walk);
    EXPECT_EQ(lua[5], 100u);
    EXPECT_FALSE(Active(model)) << "0x200 hides the object after delivery";
}

TEST_F(ScriptAnims, ALoopingEndReportsTheObjectsNameHashAndKeepsItsRecord) {
    goGameObject* door = Make("GO_Door");
    client->gameObject = door;
    ASSERT_TRUE(Play("walk_fwd", kAnmPlayNotify | kAnmPlayLoop));
    anmPlayer* p = PlayerOf(1);
    // Two passes, because a pending record must become free to be listed again once it has been
    // delivered. A record left marked as pending would lose the second loop.
    for (int loop = 0; loop < 2; ++loop) {
        AnimEnd_OnPlayerEvent(p, kPlayerEventPassedEnd);
        Log().clear();
        GameModule_Update();
        // The value after the event number is here the hash of the object's name, "GO_Door"
        // without its first two characters, and not the hash of "Done".
        EXPECT_EQ(
            cinetest::CineTest::LinesStarting("event 10000 " + std::to_string(StringHash64NoCase("_Door")))
                .size(),
            1u)
            << loop;
        ASSERT_NE(AnimEnd_FirstRecord(client), nullptr);
        EXPECT_EQ(AnimEnd_FirstRecord(client)->player, p);
    }
    EXPECT_EQ(AnimEnd_RecordCount(), 1);
}

TEST_F(ScriptAnims, AQueuedPlayStartsWhenTheRunningOneEnds) {
    goGameObject* door = Make("GO_Door");
    client->gameObject = door;
    auto* behaviour = AddClient(door, 3);
    anmPlayArgs a;
    a.client = client;
    a.flags = kAnmPlayNotify;
    a.animationName = "walk_fwd";
    a.eventName = "Done";
    a.listener[1] = reinterpret_cast<uint64_t>(behaviour);
    ASSERT_TRUE(anmPlayArgs::Play(a));
    anmPlayer* first = PlayerOf(1);
    // The same arguments are reused with new flags. The notify flag is gone, so the queued play
    // asks for no end event of its own, and the one event received at the end belongs to the first
    // animation.
    a.flags = kAnmPlayQueue | kAnmPlayLoop;
    a.animationName = "walk_back";
    a.rate = 0.5f;
    a.startTime = 1.25f;
    ASSERT_TRUE(anmPlayArgs::Play(a));
    EXPECT_EQ(client->GetCurrentAnimIndex(), 1) << "queued, not played";
    // Raising the event only marks the record. The queued animation starts in the update that
    // follows, when the end is delivered.
    AnimEnd_OnPlayerEvent(first, kPlayerEventPassedEnd);
    GameModule_Update();
    EXPECT_EQ(client->GetCurrentAnimIndex(), 2);
    anmPlayer* next = PlayerOf(2);
    ASSERT_NE(next, nullptr);
    // Rate, start time and loop mode were given when the play was queued, so they must be kept
    // until it starts.
    EXPECT_EQ(next->rate, 0.5f);
    EXPECT_EQ(next->time, 1.25f);
    EXPECT_EQ(Mode(next), 1u);
    EXPECT_EQ(Received().size(), 1u);
    // Without records a queued play goes on at once.
    AnimEnds_ClearAll();
    // The flags still ask for queueing, but with the records cleared there is no end to wait for,
    // and idle becomes current straight away.
    a.animationName = "idle";
    ASSERT_TRUE(anmPlayArgs::Play(a));
    EXPECT_EQ(client->GetCurrentAnimIndex(), 0);
}

TEST_F(ScriptAnims, TheCurrentAnimationReplaysWithTheAskedTimeLeft) {
    EXPECT_FALSE(anmClient_ReplayCurrentNearEnd(client, 1.0f)) << "nothing playing";
    EXPECT_FALSE(anmClient_ReplayCurrentNearEnd(nullptr, 1.0f));
    // The start is the clip's length less the seconds asked for, kept within the clip: 3 - 1 = 2,
    // while 3 - 10 is raised to 0 and 3 + 2 is lowered to 3.
    const struct {
        float seconds;
        float start; // walk_back lasts 3 s
    } rows[] = {{1.0f, 2.0f}, {0.0f, 3.0f}, {3.0f, 0.0f}, {10.0f, 0.0f}, {-2.0f, 3.0f}};
    for (const auto& row : rows) {
        // Rate 2 and time 1.75 differ from every expected result, so values left over from the
        // running play cannot pass for a replay.
        ASSERT_TRUE(Play("walk_back", kAnmPlayLoop, 2.0f, 0.5f));
        PlayerOf(2)->SetTime(1.75f);
        ASSERT_TRUE(anmClient_ReplayCurrentNearEnd(client, row.seconds)) << row.seconds;
        EXPECT_EQ(client->GetCurrentAnimIndex(), 2);
        anmPlayer* p = PlayerOf(2);
        ASSERT_NE(p, nullptr);
        EXPECT_FLOAT_EQ(p->time, row.start) << row.seconds;
        EXPECT_EQ(p->rate, 1.0f) << "a plain play";
    }
}

TEST_F(ScriptAnims, FullPendingListAndPoolRefuse) {
    ASSERT_TRUE(Play("walk_fwd", kAnmPlayNotify | kAnmPlayLoop));
    anmPlayer* p = PlayerOf(1);
    AnimEnd_OnPlayerEvent(p, kPlayerEventPassedEnd);
    AnimEnd_OnPlayerEvent(p, kPlayerEventPassedEnd);
    EXPECT_EQ(AnimEnd_PendingCount(), 1) << "a pending record is listed once";
    AnimEnds_ClearAll();

    // 257 ends in one frame: the 257th is refused (logged) and stays unpending.
    std::vector<std::unique_ptr<anmPlayer>> players;
    // One pass more than the list can hold. All records share one client, so it takes a separate
    // player for each to get a record of its own. The pool of 512 is larger than the 257 used, so
    // only the pending list runs full.
    for (int i = 0; i <= kAnimEndPendingCapacity; ++i) {
        players.push_back(std::make_unique<anmPlayer>(tree->Entry(0, 0), tree->animator));
        ASSERT_NE(AnimEnd_FindNode(client, kAnimEndEnsure, players.back().get()), nullptr);
        AnimEnd_OnPlayerEvent(players.back().get(), kPlayerEventTargetReached);
    }
    EXPECT_EQ(AnimEnd_PendingCount(), kAnimEndPendingCapacity);
    AnimEnds_Deliver();
    EXPECT_EQ(AnimEnd_RecordCount(), 1) << "the delivered records are freed";
    AnimEndRecord* last = AnimEnd_FirstRecord(client);
    ASSERT_NE(last, nullptr) << "the refused one waits for the client's purge";
    EXPECT_EQ(last->flags & (kAnimEndPending | kAnimEndEnded), kAnimEndEnded);
    // The refused record still occupies a slot. It has to go before the pool is drained, or the
    // count below would come out at 511.
    AnimEnds_ClearAll();
    // Records past the pool's 512 are not made.
    std::vector<AnimEndRecord*> taken;
    while (AnimEndRecord* r = AnimEnd_AllocNode()) taken.push_back(r);
    // The drained pool makes even the ensuring lookup answer null, so callers must check its
    // result.
    EXPECT_EQ(AnimEnd_FindNode(client, kAnimEndEnsure, nullptr), nullptr);
    // The records were taken straight from the pool, so they are handed back one by one before the
    // test ends.
    for (AnimEndRecord* r : taken) AnimEnd_FreeNode(r);
    EXPECT_EQ(taken.size(), size_t(kAnimEndRecordCount));
}

TEST_F(ScriptAnims, ALifecycleRunStopsAtTheNextKeyTime) {
    goGameObject* lever = Make("GO_Lever");
    client->gameObject = lever;
    // The first float is the step and the key times follow it, so the count given to the hook is
    // that of the floats, 4, and not of the 3 keys. The array is static because the hook returns a
    // pointer to it.
    static const float keys[] = {1.0f, 1.0f, 2.0f, 3.0f}; // a step of 1 s, keys 1, 2, 3
    CineNeighbourHooks hooks = cinetest::Doubles();
    hooks.lifecycleKeyTimes = [](goGameObject*, int32_t* floats) {
        *floats = 4;
        return keys;
    };
    CineNeighbours_Install(&hooks);
    ASSERT_TRUE(Play("walk_back", kAnmPlayLoop));
    anmPlayer* p = PlayerOf(2);
    // 1.5 s lies between the keys at 1 and 2, so the next key ahead, 2.0, becomes the stop time.
    p->SetTime(1.5f);
    Log().clear();
    ASSERT_TRUE(Play("walk_back", kAnmPlayLifecycle | kAnmPlayLoop));
    // The 60 is the stop time in thirtieths of a second: 2.0 * 30.
    EXPECT_EQ(cinetest::CineTest::LinesStarting("event"), std::vector<std::string>{"event 10092 0 60 -1"});
    ASSERT_EQ(LifecycleSync_Count(), 1);
    EXPECT_EQ(LifecycleSync_First()->stopTime, 2.0f);
    EXPECT_EQ(p->time, 1.5f) << "a lifecycle run keeps the players where they are";
    EXPECT_EQ(p->rate, 1.0f);

    Log().clear();
    GameModule_Update();
    EXPECT_EQ(LifecycleSync_Count(), 1) << "short of the stop";
    // Slightly past the stop, as a frame seldom lands on it exactly. The closing event carries the
    // time reached and not the stop: 2.05 * 30 = 61.5, reported as 62.
    p->SetTime(2.05f);
    GameModule_Update();
    EXPECT_EQ(cinetest::CineTest::LinesStarting("event"), std::vector<std::string>{"event 10084 0 62 -1"});
    EXPECT_EQ(LifecycleSync_Count(), 0);

    // A play without 0x100 drops the client's run.
    ASSERT_TRUE(Play("walk_back", kAnmPlayLifecycle | kAnmPlayLoop));
    EXPECT_EQ(LifecycleSync_Count(), 1);
    ASSERT_TRUE(Play("walk_back", kAnmPlayKeepCurrent));
    EXPECT_EQ(LifecycleSync_Count(), 0);
}

TEST_F(ScriptAnims, LayeredEntriesReuseTheirPlayers) {
    // A base animation runs underneath, so that the layered play has something to be laid over.
    ASSERT_TRUE(Play("walk_back", kAnmPlayLoop));
    ASSERT_TRUE(Play("wave", 0, 1.0f, 0.25f));
    anmPlayer* wave = PlayerOf(5);
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->time, 0.25f);
    wave->SetTime(1.0f);
    ASSERT_TRUE(Play("wave", kAnmPlayKeepCurrent | kAnmPlayLoop, 2.0f));
    EXPECT_EQ(PlayerOf(5), wave) << "the running player is reused";
    // The start time defaults to 0 in the call above, so 1.0 shows that keeping the current
    // animation leaves the time of a layered player alone too.
    EXPECT_EQ(wave->time, 1.0f);
    EXPECT_EQ(wave->rate, 2.0f);
    EXPECT_EQ(Mode(wave), 1u);
    // Reversed: the start counts from the end of the tree's longest clip.
    ASSERT_TRUE(Play("wave", kAnmPlayReverse, 1.0f, 0.5f));
    // Wave lasts 2 s, so 2.0 - 0.5 = 1.5. Counting from walk_back's 3 s underneath would give 2.5.
    // The old pointer is still good here, although this play did not ask to keep the current
    // animation.
    EXPECT_EQ(wave->time, 1.5f);
    EXPECT_EQ(wave->rate, -1.0f);
}

TEST_F(ScriptAnims, ThePurgeDropsThePackagesRecordsUndelivered) {
    ASSERT_TRUE(Play("walk_fwd", kAnmPlayNotify));
    // The end is already pending when the purge comes, so the purge has to clear the pending list
    // as well as the record.
    AnimEnd_OnPlayerEvent(PlayerOf(1), kPlayerEventTargetReached);
    Wad_PurgePendingReferences(WadMemoryRange{0, 0, nullptr});
    EXPECT_EQ(AnimEnd_RecordCount(), 1) << "another package's records stay";
    const uintptr_t at = reinterpret_cast<uintptr_t>(client);
    // A range of one byte that starts at the client's address is enough: records are dropped when
    // their client lies in the memory being released, even with no owner given.
    Wad_PurgePendingReferences(WadMemoryRange{at, at + 1, nullptr});
    EXPECT_EQ(AnimEnd_RecordCount(), 0);
    Log().clear();
    // Nothing may be delivered now, since a delivery would reach for a client whose memory the
    // purge has declared gone.
    GameModule_Update();
    EXPECT_TRUE(cinetest::CineTest::LinesStarting("event").empty());
    EXPECT_EQ(LevelScript_GetAnimTime("nobody", true), 0.0f);
}

TEST_F(ScriptAnims, ALifecycleRunWithoutKeysOrTrackEndsAtTheClipsEnd) {
    goGameObject* winch = Make("GO_Winch");
    client->gameObject = winch;
    ASSERT_TRUE(Play("walk_fwd", kAnmPlayLoop));
    PlayerOf(1)->SetTime(0.5f);
    Log().clear();
    ASSERT_TRUE(Play("walk_fwd", kAnmPlayLifecycle | kAnmPlayLoop));
    // 0.5 + 0.9 passes the 1 s clip: the run goes on to the end, the direction turned.
    EXPECT_EQ(cinetest::CineTest::LinesStarting("event"), std::vector<std::string>{"event 10092 0 30 -1"});
    anmPlayer* p = PlayerOf(1);
    // Finding the stop moves the player forward for a moment, so the time and both rates must be
    // restored before the run begins. Otherwise the animation would visibly jump.
    EXPECT_EQ(p->time, 0.5f) << "looked ahead and put back";
    EXPECT_EQ(p->rate, 1.0f);
    EXPECT_EQ(client->rate, 1.0f);
    Log().clear();
    // With no key to stop at, the run ends at the clip's own end, 1.0 s, which is again 30 in
    // thirtieths of a second.
    p->SetTime(1.0f);
    GameModule_Update();
    EXPECT_EQ(cinetest::CineTest::LinesStarting("event"), std::vector<std::string>{"event 10084 0 30 -1"});
    EXPECT_EQ(LifecycleSync_Count(), 0);
}

TEST_F(ScriptAnims, TickNowStartsAFrameEarlyAndTicksAtOnce) {
    // Every time group gets the same step, so the result does not depend on which group the client
    // ticks in.
    for (float& step : TimeGroupSteps) step = 0.1f;
    Engine_ResetFrameNumber();
    // Seven advances from a reset give the frame number a known value other than 0, so a stamp can
    // be told from a field that was never written.
    for (int i = 0; i < 7; ++i) Engine_AdvanceFrameNumber();
    ASSERT_TRUE(Play("walk_back", kAnmPlayTickNow, 1.0f, 0.5f));
    anmPlayer* p = PlayerOf(2);
    ASSERT_NE(p, nullptr);
    // The start is moved back by one step and the immediate tick adds it again: 0.5 - 0.1 + 0.1 =
    // 0.5. Without the early start the first visible frame would be at 0.6.
    EXPECT_NEAR(p->time, 0.5f, 1e-6f) << "set 0.1 s early, then ticked one frame on";
    EXPECT_EQ(client->animChangeFrame, 0u) << "no object: no change stamp";
    goGameObject* door = Make("GO_Door");
    client->gameObject = door;
    ASSERT_TRUE(Play("walk_fwd", 0));
    EXPECT_EQ(client->animChangeFrame, 7u);
    // The frame number is shared by the process, so it is set back for whatever runs next.
    Engine_ResetFrameNumber();
}

} // namespace
