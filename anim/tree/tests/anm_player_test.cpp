// Players: time at the ends (ping-pong, loop, hold), end flags and events, approaches, pauses
// with timed removal, the state hash, set-clip order, foot phases and rebinding to variants.
#include "anim/tree/tests/tree_fixture.h"

#include "core/text/string_hash.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using anim_test::TreeFixture;
using tools::anim::SetDesc;
using tools::anim::SetEntry;

// Keeps the events in the order they arrive. A log is declared after the fixture and so dies
// before it, while a player that is released still reports its destruction to the callback it
// holds. A test must therefore clear endCallback or release the player before it returns.
struct EventLog : anmPlayerEndCallback {
    void OnPlayerEvent(anmPlayer*, int32_t event) override { events.push_back(event); }
    int Count(int32_t event) const { return int(std::count(events.begin(), events.end(), event)); }
    std::vector<int32_t> events;
};

// Puts all entries into one group, so the n-th clip given here, counted from 0, is f.Entry(0, n)
// in the tests.
SetDesc Clips(std::vector<SetEntry> entries) {
    SetDesc desc;
    desc.groups.push_back({.name = "Clips", .entries = std::move(entries)});
    return desc;
}

TEST(AnmPlayer, TimeAtTheEnds) {
    // A row gives the clip, the player before one UpdateTime and the player expected after it.
    // Ping-pong reflects: 0.95 + 0.15 = 1.10 overshoots 1.0 by 0.10, lands on 0.90 and turns the
    // rate. A loop takes off whole durations: 2.5 becomes 0.5, and previousTime moves by the same
    // -2.0, so the span between the two times keeps its length. With 0x1000 alone the start still
    // reflects: 0.1 - 0.5 = -0.4 becomes 0.4.
    struct Case {
        const char* what;
        uint32_t flags;
        float duration, time, rate, dt;
        float time2, previous2, rate2;
    } cases[] = {
        {"ping-pong past the end", 0, 1.0f, 0.95f, 1.0f, 0.15f, 0.9f, 0.0f, -1.0f},
        {"ping-pong below the start", 0, 1.0f, 0.05f, -1.0f, 0.1f, 0.05f, 0.0f, 1.0f},
        {"loop by two and a half durations", kAnmEntryLoop, 1.0f, 0.0f, 1.0f, 2.5f, 0.5f, -2.0f, 1.0f},
        {"loop backwards", kAnmEntryLoop, 1.0f, 0.25f, -1.0f, 0.5f, 0.75f, 1.0f, -1.0f},
        {"loop on a zero duration", kAnmEntryLoop, 0.0f, 0.0f, 1.0f, 0.3f, 0.0f, 0.0f, 1.0f},
        {"hold at the end", kAnmEntryHold, 1.0f, 0.9f, 1.0f, 0.5f, 1.0f, 0.0f, 1.0f},
        {"hold at the start", kAnmEntryHold, 1.0f, 0.1f, -1.0f, 0.5f, 0.0f, 0.0f, -1.0f},
        {"0x1000 holds only the end", 0x1000, 1.0f, 0.1f, -1.0f, 0.5f, 0.4f, 0.0f, 1.0f},
        {"loop quotient past 32 bits wraps to 0", kAnmEntryLoop, 1e-30f, 0.0f, 1.0f, 1.0f, 0.0f, -1.0f, 1.0f},
        {"ping-pong on a zero duration rests", 0, 0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 0.0f, -1.0f},
    };
    for (const Case& c : cases) {
        // Each row gets its own fixture, because flags and a turned rate left on a player would
        // change the next case.
        TreeFixture f(Clips({{.name = "clip", .flags = c.flags, .duration = c.duration}}));
        anmPlayer* p = f.animator->AddChildNode(f.Entry(0, 0));
        ASSERT_NE(p, nullptr);
        p->time = c.time;
        // Starting from 0 makes previous2 the plain distance by which UpdateTime shifted
        // previousTime: 0 where nothing wraps, minus or plus whole durations where a loop does.
        p->previousTime = 0.0f;
        p->rate = c.rate;
        p->UpdateTime(c.dt);
        EXPECT_NEAR(p->time, c.time2, 1e-5f) << c.what;
        EXPECT_NEAR(p->previousTime, c.previous2, 1e-5f) << c.what;
        // The rate is compared exactly, since UpdateTime may turn its sign but must not change its
        // size.
        EXPECT_EQ(p->rate, c.rate2) << c.what;
    }
}

// The comparisons take the client's whole flag word, so an extra bit fails the test just as a
// missing one does. Entry flags 0x1000 and 0x100 together raise two client bits, while 0x2000
// raises a different one.
TEST(AnmPlayer, HoldEndRaisesClientFlagsOnce) {
    TreeFixture f(Clips({{.name = "once", .flags = 0x1000 | 0x100, .duration = 1.0f},
                         {.name = "any", .flags = 0x2000, .duration = 1.0f}}));
    anmPlayer* p = f.animator->AddChildNode(f.Entry(0, 0));
    EventLog log;
    p->endCallback = &log;
    p->UpdateTime(1.5f);
    EXPECT_EQ(f.client->flags, kAnmClientReachedEnd | kAnmClientReachedEndLate);
    EXPECT_EQ(p->time, 1.0f);
    EXPECT_EQ(log.Count(kPlayerEventPassedEnd), 1);
    // Clearing the client's word and moving back to 0.5 makes the next step cross the end again,
    // as 0.5 + 1.0 = 1.5. The word stays 0, so the once-only rule does not depend on the client's
    // bits still being set.
    f.client->flags = 0;
    p->time = 0.5f;
    p->UpdateTime(1.0f);
    EXPECT_EQ(f.client->flags, 0u) << "raised once only";
    p->endCallback = nullptr;

    anmPlayer* any = f.animator->AddChildNode(f.Entry(0, 1));
    any->UpdateTime(2.0f);
    EXPECT_EQ(f.client->flags, kAnmClientReachedEndAny);
    EXPECT_EQ(any->time, 1.0f);
}

// Shows which values survive a clip change. The start time chosen by StartAt stays with the player
// and is applied to the new clip, while the flags are taken over from the new entry.
TEST(AnmPlayer, SetClipStartsAtMinusTheStartTime) {
    TreeFixture f(Clips({{.name = "a", .flags = kAnmEntryLoop, .rate = 0.5f, .duration = 2.0f},
                         {.name = "b", .duration = 2.0f}}));
    anmPlayer* p = f.animator->AddChildNode(f.Entry(0, 0));
    EXPECT_EQ(p->time, 0.0f);
    EXPECT_EQ(p->rate, 0.5f) << "the entry's rate";
    // The first argument is a fraction of the clip, not seconds: 0.5 of a duration of 2.0 gives
    // time 1.0. The last argument is a search window of 0, which leaves the foot phases out.
    p->StartAt(0.5f, -1.0f, 0.0f, 0);
    EXPECT_EQ(p->time, 1.0f) << "half the duration, no phase search";
    EXPECT_EQ(p->previousTime, 1.0f);
    p->SetClip(f.Entry(0, 1));
    // With a start time of 1.0, previousTime becomes -1.0, so the first sampled span after a clip
    // change runs up to the start time from its negative.
    EXPECT_EQ(p->previousTime, -1.0f);
    EXPECT_EQ(p->time, 1.0f) << "the reset returns to the start time";
    EXPECT_TRUE(p->HasFlags(kAnmPlayerEntryChanged));
    EXPECT_EQ(p->GetFlags() & 0xff, 0u) << "flags from the new entry";
}

// The hash lets Advance tell whether anything changed since the last call. The entry has to be
// part of it, because two clips can leave time, rate and weight identical.
TEST(AnmPlayer, StateHashCoversTheEntryAddress) {
    TreeFixture f(Clips({{.name = "a"}, {.name = "b"}}));
    anmPlayer* p = f.animator->AddChildNode(f.Entry(0, 0));
    const uint32_t h = p->HashScalars();
    // The field is written directly instead of through SetClip, which would also reset times and
    // flags and so change the hash for other reasons.
    p->entry = f.Entry(0, 1);
    EXPECT_NE(p->HashScalars(), h) << "same scalars, another entry";
    p->entry = f.Entry(0, 0);
    EXPECT_EQ(p->HashScalars(), h);
    p->weight = 0.0f;
    // This first call takes in the new weight and the pending entry change, so its result is not
    // checked. The second call then meets an unchanged player and can report false.
    p->Advance(0.0f, 0);
    EXPECT_FALSE(p->Advance(0.0f, 0)) << "weight 0 and nothing changed";
    EXPECT_FALSE(p->HasFlags(kAnmPlayerEntryChanged));
    // Time stands still here, so the weight is the only difference that can make Advance report a
    // change again.
    p->weight = 1.0f;
    EXPECT_TRUE(p->Advance(0.0f, 0));
}

// Covers the three outcomes of SetTargetTime: a jump when the approach is too short, a gradual
// approach that ends in an exact snap, and a target past the clip that is cut to its duration.
TEST(AnmPlayer, ApproachesReachTheirTarget) {
    TreeFixture f(Clips({{.name = "long", .flags = kAnmEntryHold, .duration = 10.0f}}));
    anmPlayer* p = f.animator->AddChildNode(f.Entry(0, 0));
    p->SetTargetTime(3.0f, 0.02f);
    EXPECT_EQ(p->time, 3.0f) << "too short to approach: a jump";
    EXPECT_EQ(p->approach, 0.0f);

    EventLog log;
    p->endCallback = &log;
    p->time = 1.0f;
    p->SetTargetTime(3.0f, 1.0f);
    float target, seconds;
    p->GetApproach(&target, &seconds);
    EXPECT_EQ(target, 3.0f);
    // The seconds come back only to within 1e-4, so callers should not compare them exactly with
    // the value they passed in.
    EXPECT_NEAR(seconds, 1.0f, 1e-4f);
    int frames = 0;
    // Sixty steps of 1/60 use up the one second asked for. Of the distance of 2.0 about 0.0167 is
    // still left, so the requested seconds do not mark the arrival, and no event has been sent
    // yet.
    for (; frames < 60; ++frames) p->UpdateTime(1.0f / 60.0f);
    EXPECT_NEAR(3.0f - p->time, 0.01667f, 0.001f) << "after the approach's seconds a frame is left";
    EXPECT_EQ(log.Count(kPlayerEventTargetReached), 0);
    // The frame count goes on from 60, so the limit of 140 below covers the whole approach. The
    // bound of 600 ends the loop if the target is never reached. Arrival shows as approach
    // returning to 0, together with an exact time, a rate of 0 and one event.
    for (; p->approach != 0.0f && frames < 600; ++frames) p->UpdateTime(1.0f / 60.0f);
    EXPECT_EQ(p->time, 3.0f) << "snapped within 0.0001";
    EXPECT_LT(frames, 140);
    EXPECT_EQ(p->rate, 0.0f);
    EXPECT_EQ(log.Count(kPlayerEventTargetReached), 1);

    p->SetTargetTime(50.0f, -1.0f);
    EXPECT_EQ(p->targetTime, 10.0f) << "aimed at the duration";
    p->endCallback = nullptr;
}

// The removal countdown runs at the player's speed, not in plain seconds: 0.9 at rate 2.0 with
// steps of 0.1 loses 0.2 a frame, and 0.9 / 0.2 = 4.5 means the fifth frame finishes it. Pausing
// sets the rate to 0, yet the countdown must go on at the old 2.0 or a paused player would never
// be removed.
TEST(AnmPlayer, PausedTimedRemovalRunsAtThePrePauseSpeed) {
    TreeFixture f(Clips({{.name = "a", .flags = kAnmEntryLoop, .duration = 5.0f}}));
    anmPlayer* playing = f.animator->AddChildNode(f.Entry(0, 0));
    anmPlayer* paused = f.animator->AddChildNode(f.Entry(0, 0));
    for (anmPlayer* p : {playing, paused}) {
        p->rate = 2.0f;
        p->RemoveAfter(0.9f);
    }
    paused->Pause();
    EXPECT_EQ(paused->rate, 0.0f);
    int frames[2] = {0, 0};
    for (int i = 0; i < 100; ++i) {
        // The comma joins the count and the update under the one condition, so a finished player
        // is neither counted nor advanced again.
        if (!playing->HasFlags(kAnmNodeFinished)) ++frames[0], playing->UpdateTime(0.1f);
        if (!paused->HasFlags(kAnmNodeFinished)) ++frames[1], paused->UpdateTime(0.1f);
    }
    EXPECT_EQ(frames[0], 5);
    EXPECT_EQ(frames[1], 5);
    EXPECT_EQ(paused->time, 0.0f) << "a paused player does not move";
    paused->Resume();
    // Pause has to keep the old rate apart from the zeroed field, since Resume gives back 2.0 and
    // not a default of 1.0.
    EXPECT_EQ(paused->rate, 2.0f);
}

TEST(AnmPlayer, EventsReachTheCallback) {
    TreeFixture f(Clips({{.name = "a", .flags = kAnmEntryLoop, .duration = 1.0f}}));
    EventLog log;
    anmPlayer* p = f.animator->AddChildNode(f.Entry(0, 0));
    // The setter also marks the client as having callbacks, which is checked next. Other tests
    // here assign the field directly and do not look at that mark.
    p->SetEndCallback(&log);
    EXPECT_TRUE(f.client->hasEndCallbacks);
    // From 0 the step reaches 1.5 and wraps to 0.5 past the end. With the rate turned, 0.5 - 1.0 =
    // -0.5 then passes the start, so one clip yields both events.
    p->UpdateTime(1.5f);
    p->rate = -1.0f;
    p->UpdateTime(1.0f);
    // Setting the entry that is already playing still counts as a clip change and sends its event.
    p->SetClip(f.Entry(0, 0));
    // After this the player is not touched again; only the log, which outlives it, is read.
    p->Release();
    EXPECT_EQ(log.events, (std::vector<int32_t>{kPlayerEventPassedEnd, kPlayerEventPassedStart,
                                                kPlayerEventClipSet, kPlayerEventDestroyed}));
}

TEST(AnmPlayer, FootPhaseSearchKeepsTheEarlierOfEqualCosts) {
    // The block: its header, then phases A and B; loading makes the two offsets addresses.
    std::vector<float> phases(26, 0.9f);
    // Frames 3 and 7 of both phases get 0.25 and the other frames 0.9. A search for 0.25 and 0.25
    // thus finds two perfect matches, at 0.3 s and 0.7 s, and the tie must go to the earlier one.
    phases[6 + 3] = phases[6 + 10 + 3] = phases[6 + 7] = phases[6 + 10 + 7] = 0.25f;
    std::vector<uint8_t> block(phases.size() * 4);
    std::memcpy(block.data(), phases.data(), block.size());
    const int32_t frames = 10;
    const float step = 0.1f;
    // Bytes 16 to 23 of the header hold the frame count and the seconds per frame: 10 frames of
    // 0.1 s span the clip's full 1.0 s.
    std::memcpy(block.data() + 16, &frames, 4);
    std::memcpy(block.data() + 20, &step, 4);
    SetEntry entry{.name = "walk",
                   .duration = 1.0f,
                   .descriptors = {{.secondsPerFrame = 0.1f}},
                   .nodeData = {{"footPhaseBlindData", block}}};
    // The phase addresses are known only once the set is built, so they are patched into the built
    // copy of the block and not into the vector above.
    TreeFixture f(Clips({entry}), [](tools::anim::BuiltSet& s) {
        const anmAnimEntry* e = s.Entry(0, 0);
        auto* header = const_cast<uint8_t*>(static_cast<const uint8_t*>(
            anmAnimSet_FindNodeData(s.Set(), e->DirectoryRef(), "footPhaseBlindData")->Block()));
        // Phase A follows the 24-byte header, and phase B follows A's 10 floats, 40 bytes further
        // on.
        const uint64_t a = reinterpret_cast<uint64_t>(header + 24), b = a + 40;
        std::memcpy(header, &a, 8);
        std::memcpy(header + 8, &b, 8);
    });
    anmPlayer* p = f.animator->AddChildNode(f.Entry(0, 0));
    ASSERT_NE(p->footPhaseData, nullptr);
    EXPECT_NEAR(p->FindFootPhaseTime(0.0f, 0.25f, 0.25f, 1), 0.3f, 1e-6f);
    p->StartAt(0.0f, 0.25f, 0.25f, 1);
    EXPECT_NEAR(p->time, 0.3f, 1e-6f);
    EXPECT_EQ(p->FindFootPhaseTime(5.0f, 0.25f, 0.25f, 1), 0.0f) << "a start past the clip examines nothing";
    // The window now takes in both matching frames and reaches far beyond the ten stored ones. It
    // has to stop at the clip's end, and the result is still frame 3.
    EXPECT_EQ(p->FindFootPhaseTime(0.0f, 0.25f, 0.25f, 1000), 0.3f)
        << "a window past the clip stops at its end";
}

TEST(AnmPlayer, TagRecordsLinkToTheirNumberedDataBlocks) {
    // The tag block: +8 the records' address (relocated), +20 the count; three 24-byte records.
    std::vector<uint8_t> tags(24 + 3 * 24);
    const int32_t count = 3;
    std::memcpy(tags.data() + 20, &count, 4);
    const uint32_t kinds[3] = {StringHash32("soundtag"), StringHash32("unknown"), StringHash32("soundtag")};
    for (int i = 0; i < 3; ++i) std::memcpy(tags.data() + 24 + 24 * i, &kinds[i], 4);
    // The one-byte blocks hold 10, 11 and 12, which lets a record show by its value which block it
    // was given. Record 1 has an unknown kind, so its block is named by the bare index "1".
    SetEntry entry{.name = "tagged",
                   .nodeData = {{"AnimTagBlindData", tags}, {"SoundTagData0", {10}}, {"1", {11}}, {"SoundTagData2", {12}}}};
    TreeFixture f(Clips({entry}), [](tools::anim::BuiltSet& s) {
        auto* block = const_cast<uint8_t*>(static_cast<const uint8_t*>(
            anmAnimSet_FindNodeData(s.Set(), s.Entry(0, 0)->DirectoryRef(), "AnimTagBlindData")->Block()));
        const uint64_t records = reinterpret_cast<uint64_t>(block + 24);
        std::memcpy(block + 8, &records, 8);
    });
    anmPlayer* p = f.animator->AddChildNode(f.Entry(0, 0));
    ASSERT_NE(p->tagData, nullptr);
    const uint8_t* records = static_cast<const uint8_t*>(p->tagData) + 24;
    for (int i = 0; i < 3; ++i) {
        const uint8_t* data = nullptr;
        // The address is copied out bytewise from offset 16 of a 24-byte record, which avoids
        // reading a pointer through a byte buffer.
        std::memcpy(&data, records + 24 * i + 16, 8);
        ASSERT_NE(data, nullptr) << i;
        EXPECT_EQ(*data, 10 + i) << "prefix and index; an unknown kind hashes the digits alone";
    }
}

TEST(AnmPlayer, QueriesFoldPlayerTimes) {
    TreeFixture f(Clips({{.name = "a", .duration = 3.0f}, {.name = "b", .duration = 2.0f}}));
    anmPlayer* a = f.animator->AddChildNode(f.Entry(0, 0));
    anmPlayer* b = f.animator->AddChildNode(f.Entry(0, 1));
    // The plain maximum of -1.0 and -2.0 would be -1.0. The query starts from 0, so an animator
    // whose players are all before their start reports 0.
    a->time = -1.0f, b->time = -2.0f;
    EXPECT_EQ(anmNode_MaxPlayerTime(&f.client->root), 0.0f) << "negative times count as 0";
    b->time = 1.5f;
    EXPECT_EQ(anmNode_MaxPlayerTime(&f.client->root), 1.5f);
    EXPECT_EQ(anmNode_MaxPlayerClipLength(&f.client->root), 3.0f);
    // The last argument selects the entry: clip 0 still stands at -1.0 and gives 0, while clip 1
    // gives its 1.5.
    EXPECT_EQ(anmNode_MaxPlayerTimeForEntry(&f.client->root, 0), 0.0f);
    EXPECT_EQ(anmNode_MaxPlayerTimeForEntry(&f.client->root, 1), 1.5f);
    a->weight = 0.25f, b->weight = 0.75f;
    a->time = 2.0f;
    // Weighted sums: 0.5 + 1.125 = 1.625 for the time and 0.75 + 1.5 = 2.25 for the duration. The
    // weights add up to 1, so a weighted mean would give the same numbers.
    EXPECT_NEAR(f.animator->GetBlendedTime(), 0.25f * 2.0f + 0.75f * 1.5f, 1e-6f);
    EXPECT_NEAR(f.animator->GetBlendedDuration(), 0.25f * 3.0f + 0.75f * 2.0f, 1e-6f);
}

// Rebind takes a player off an owner that is going away. It looks for the same clip in another
// loaded variant of the group, and when only the stored record remains it returns false and falls
// back to the set's first animation.
TEST(AnmPlayer, RebindMovesToAnotherOwnersVariant) {
    SetDesc desc;
    desc.groups = {{.name = "Base", .entries = {{.name = "base"}}},
                   {.name = "Streamed",
                    .streamFlags = kAnmGroupStreamable,
                    .entries = {{.name = "s0"}, {.name = "s1"}}}};
    TreeFixture f(desc);
    anmAnimSet* set = f.built.Set();
    // Two loaded variants of group 1: owner 0x10 in front of owner 0x20.
    alignas(8) static uint8_t variants[2][1024];
    const uint8_t* stored = reinterpret_cast<const uint8_t*>(set->Group(1));
    const uint8_t* end = reinterpret_cast<const uint8_t*>(f.built.Entry(1, 1)) + 108;
    // The group and its entries are copied as one run of bytes, so Child(1) finds the same clip in
    // each variant. The run has to fit into 1024 bytes.
    for (auto& v : variants) std::memcpy(v, stored, size_t(end - stored));
    auto* departing = reinterpret_cast<anmAnimGroup*>(variants[0]);
    auto* staying = reinterpret_cast<anmAnimGroup*>(variants[1]);
    departing->owner = 0x10, staying->owner = 0x20;
    departing->streamFlags = staying->streamFlags = kAnmGroupStreamable | kAnmGroupResident;
    staying->next = reinterpret_cast<uint64_t>(stored);
    departing->next = reinterpret_cast<uint64_t>(staying);
    // The slot holds an offset from the set, whereas next holds a plain address. The unsigned
    // subtraction may wrap when the buffer lies below the set, but adding the set's address wraps
    // it back.
    set->groupSlots[1] = reinterpret_cast<uint64_t>(departing) - reinterpret_cast<uint64_t>(set);

    anmPlayer* p = f.animator->AddChildNode(departing->Child(1));
    EXPECT_TRUE(f.context.HasOwner(0x10)) << "a streamed entry registers its owner";
    EXPECT_TRUE(p->FindByOwner(0x10));
    p->time = 0.4f;
    // The player's entry belongs to 0x10, so the departure of 0x20 does not concern it: the call
    // succeeds and changes nothing.
    EXPECT_TRUE(p->Rebind(set, 0x20)) << "another owner's entry stays";
    EXPECT_TRUE(p->Rebind(set, 0x10));
    EXPECT_EQ(p->entry, staying->Child(1));
    EXPECT_EQ(p->time, 0.4f) << "the time continues";
    EXPECT_TRUE(p->HasFlags(kAnmPlayerEntryChanged));

    // Takes the first variant out of the chain. The player now sits on the second, and once 0x20
    // is left out too, no loaded variant remains to move to.
    set->groupSlots[1] = reinterpret_cast<uint64_t>(staying) - reinterpret_cast<uint64_t>(set);
    EXPECT_FALSE(p->Rebind(set, 0x20)) << "only the stored record is left";
    EXPECT_EQ(p->entry, f.Entry(0, 0)) << "falls back to the first animation";
    EXPECT_EQ(p->time, 0.0f);
    // Points the slot back at the set's own record, so the fixture is torn down with the set as it
    // was built.
    set->groupSlots[1] = reinterpret_cast<uint64_t>(stored) - reinterpret_cast<uint64_t>(set);
}

TEST(AnmPlayer, ReferenceRateAndProgress) {
    TreeFixture f(Clips({{.name = "two", .duration = 2.0f}, {.name = "zero", .duration = 0.0f}}));
    anmPlayer* p = f.animator->AddChildNode(f.Entry(0, 0));
    anmPlayer* z = f.animator->AddChildNode(f.Entry(0, 1));
    ASSERT_NE(p, nullptr);
    ASSERT_NE(z, nullptr);
    // Two ways for a reference to yield no player: one is never filled, the other refers to the
    // animator, which is a node but not a player.
    anmPlayerRef ref, zero, none, notPlayer;
    p->GetSafeRef(&ref);
    z->GetSafeRef(&zero);
    f.animator->GetSafeRef(&notPlayer);
    p->rate = -1.5f; // a player running backwards still progresses by its speed

    struct Case {
        float time, step, progress;
    } cases[] = {{1.0f, 0.2f, 0.65f}, {1.0f, 1.0f, 1.0f}, {-3.0f, 0.2f, 0.0f}, {std::nanf(""), 0.2f, 0.0f}};
    for (const Case& c : cases) {
        p->time = c.time;
        EXPECT_FLOAT_EQ(ref.GetAbsRate(c.step), 1.5f * c.step) << c.time;
        EXPECT_FLOAT_EQ(ref.GetProgressAfter(c.step), c.progress) << c.time;
    }
    EXPECT_EQ(zero.GetProgressAfter(0.1f), 1.0f) << "a zero-length clip is done";
    for (const anmPlayerRef* r : {&none, &notPlayer}) {
        EXPECT_EQ(r->GetPlayer(), nullptr);
        EXPECT_EQ(r->GetAbsRate(-0.25f), 0.25f) << "no player: the step's own size";
        EXPECT_EQ(r->GetProgressAfter(0.25f), 1.0f);
    }
}

} // namespace
