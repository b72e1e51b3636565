/*
 * Drives the whole life of posted events: posting, stopping, skipping, detaching, kit callbacks
 * and the work done in each update. Tests call the emitter, then read the kit's per-object log,
 * the emitter's instance list and the global detached table. An instance stays in the list after a
 * stop until the kit reports its end, so tests that wait for the end must mix frames, while the
 * others feed callbacks by hand. Callbacks carry the emitter's handle rather than its address, and
 * marker labels they store are acted on in the next Update. The detached table, black screen flag
 * and pause states are global and outlive an emitter.
 */
#include "sound/tests/emitter_fixture.h"

#include "gameobjects/typed_handle.h"
#include "sound/script_requests.h"

#include <atomic>
#include <thread>

namespace sound::wwise::testing {
namespace {

TEST_F(EmitterTest, ObjectsAreRegisteredAndPostsCarryTheCallbackFlags) {
    // The main object takes 2^64 - 2. The next two values would be all-ones and 0, which are
    // skipped, so the split objects get 1 and 2.
    SetNextSoundObjectId(~uint64_t{0} - 1); // the counter steps over all-ones and 0
    WwiseEmitter* e = Make([](tSoundEmitter& r) {
        r.SplitPositions = 2;
        r.Obstructable = 1;
    });
    EXPECT_EQ(e->objectId, ~uint64_t{0} - 1);
    EXPECT_EQ(e->splitIds[0], 1u);
    EXPECT_EQ(e->splitIds[1], 2u);
    // The phase is the object id modulo 20, here 14.
    EXPECT_EQ(e->phase, (~uint64_t{0} - 1) % 20);
    for (GameObjectId id : {e->objectId, e->splitIds[0], e->splitIds[1]}) {
        EXPECT_TRUE(test::Object(id).registered);
        EXPECT_EQ(test::Object(id).listenerMask, 3u);
    }

    // Obstructable with split objects: posted on the main and the first split object; the
    // second instance is returned and the sound starts fully obstructed.
    EventInstance* second = e->PostEventByHash(hit_->nameHash, 1, 0);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ListLength(e), 2u);
    // New instances are appended at the tail, so the last one posted is sentinel.prev.
    EXPECT_EQ(e->sentinel.prev, second);
    EXPECT_EQ(e->obstruction, 1.0f);
    const test::ObjectLog main = test::Object(e->objectId);
    const test::ObjectLog split = test::Object(e->splitIds[0]);
    ASSERT_EQ(main.posts.size(), 1u);
    ASSERT_EQ(split.posts.size(), 1u);
    EXPECT_TRUE(test::Object(e->splitIds[1]).posts.empty());
    EXPECT_EQ(main.posts[0].flags, 0x1u | 0x4u | 0x8u | 0x100000u) << "by hash: with duration";
    EXPECT_EQ(second->playingId, split.posts[0].playing);

    // Posting by name leaves out the 0x8 flag that the post by hash carried. Each of the two calls
    // made two instances but registered one subtitle.
    e->PostEventByName("Hit", 0);
    EXPECT_EQ(test::Object(e->objectId).posts.back().flags, 0x1u | 0x4u | 0x100000u);
    EXPECT_EQ(World().subtitles, (std::vector<std::string>{"Hit", "Hit"}));

    // The ids are copied out because the emitter that holds them is destroyed on the next line.
    const GameObjectId ids[3] = {e->objectId, e->splitIds[0], e->splitIds[1]};
    emitters_.clear();
    for (GameObjectId id : ids) EXPECT_FALSE(test::Object(id).registered);
    // No frame was mixed, so all four instances, two from each call, are still playing. The table
    // holds copies, which is why the pool can be empty at the same time.
    EXPECT_EQ(DetachedEvents_Count(), 4u) << "still playing: kept until their end";
    EXPECT_EQ(pool_.Live(), 0u);
}

// How one unhandled instance answers a stop, by its flags and the stop's form.
TEST_F(EmitterTest, StopRules) {
    // A kit stop fades over 100 ms, and no frame is mixed here, so a stopped instance is still
    // listed and just marked handled. An instance that may finish is marked with no kit stop, and
    // one that is not stoppable moves to the detached table and plays on. The stop by hash posts
    // the counterpart and leaves the mark at 0, while StopAllEvents posts it and sets the mark.
    struct Case {
        const char* what;
        uint8_t stoppable, letFinish;
        int form; // 0 StopEvent(play record), 1 StopEventByHash with a stop counterpart, 2 StopEvent(id 0), 3
                  // StopAllEvents
        size_t kitStops, counterpartPosts;
        uint32_t listed, detached;
        uint8_t handled;
    } cases[] = {
        {"stoppable", 1, 0, 0, 1, 0, 1, 0, 1},
        {"let finish", 1, 1, 0, 0, 0, 1, 0, 1},
        {"not stoppable: detached", 0, 0, 0, 0, 0, 0, 1, 0},
        {"counterpart posted, instance left", 1, 0, 1, 0, 1, 1, 0, 0},
        {"event id 0 stops every instance", 1, 0, 2, 1, 0, 1, 0, 1},
        {"stop all uses the counterpart", 1, 0, 3, 0, 1, 1, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table is global and the earlier rows' emitters live until TearDown, so each row
        // needs it emptied for its own count.
        DetachedEvents_Clear();
        WwiseEmitter* e = Make();
        ASSERT_NE(e->PostEvent(loop_, false, c.stoppable, c.letFinish), nullptr);
        // A copy of the play record with kit event 0, which StopEvent takes as a match for every
        // instance.
        SoundEventClient any = *loop_;
        any.kitEvent = 0;
        switch (c.form) {
        case 0:
            e->StopEvent(loop_);
            break;
        case 1:
            e->StopEventByHash(loop_->nameHash);
            break;
        case 2:
            e->StopEvent(&any);
            break;
        default:
            e->StopAllEvents();
            break;
        }
        const test::ObjectLog log = test::Object(e->objectId);
        EXPECT_EQ(log.stops.size(), c.kitStops);
        if (c.kitStops > 0) {
            EXPECT_EQ(log.stops[0].ms, 100);
            EXPECT_EQ(log.stops[0].curve, kCurveLinear);
        }
        size_t counterparts = 0;
        // Play and stop records share a name hash, so the kit event id tells the counterpart's
        // post from the post of the loop itself.
        for (const test::Post& p : log.posts) counterparts += p.event == loopStop_->kitEvent ? 1 : 0;
        EXPECT_EQ(counterparts, c.counterpartPosts);
        EXPECT_EQ(ListLength(e), c.listed);
        EXPECT_EQ(DetachedEvents_Count(), c.detached);
        // On an empty list next is the sentinel itself, whose mark means nothing.
        if (c.listed > 0) EXPECT_EQ(e->sentinel.next->handled, c.handled);
    }
}

TEST_F(EmitterTest, StopByNameMarksTheFirstInstanceAndRefusedPostsLeaveAtTheirStop) {
    WwiseEmitter* e = Make();
    e->PostEvent(loop_, false, 1, 0);
    // Unlike the stop by hash, the stop by name marks the first instance as well as posting the
    // counterpart, so the stopping query answers 1.
    e->StopEventByName("Loop");
    EXPECT_EQ(e->sentinel.next->handled, 1) << "the counterpart was posted and the instance marked";
    EXPECT_EQ(e->IsEventStoppingByName("Loop"), 1);

    // A refused post is recorded, ignored by the queries and freed by a stop.
    test::RefusePosts(true);
    // Refusal is switched on for this one post. The instance is still listed, but with playing id
    // 0, and the queries answer as if it were absent: false, -1 and 0.
    EventInstance* refused = e->PostEvent(hit_, true, 1, 0);
    test::RefusePosts(false);
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->playingId, 0u);
    EXPECT_FALSE(e->IsEventPlaying(hit_));
    EXPECT_EQ(e->GetEventTime(hit_), -1.0f);
    EXPECT_EQ(e->IsEventStopping(hit_), 0);
    // Two are listed here: the loop, marked but not yet ended, and the refused post. The stop
    // frees the second at once, since no end callback can come for playing id 0.
    const uint32_t before = ListLength(e);
    e->StopEvent(hit_);
    EXPECT_EQ(ListLength(e), before - 1);
    EXPECT_TRUE(test::Object(e->objectId).stops.empty()) << "no stop for playing id 0";
}

TEST_F(EmitterTest, SkipList) {
    WwiseEmitter* e = Make();
    // An announced post that arrives is consumed; the slot is free again.
    e->SkipNextPost(hit_->nameHash);
    // One update may pass before the announced post arrives; the wait runs out at the second.
    e->Update();
    EXPECT_EQ(e->PostEventByHash(hit_->nameHash, 1, 0), nullptr);
    EXPECT_TRUE(test::Object(e->objectId).posts.empty());
    EXPECT_NE(e->PostEventByHash(hit_->nameHash, 1, 0), nullptr);

    // One that never arrives stops that event at the second update.
    e->SkipNextPost(hit_->nameHash);
    e->SkipNextPost(hit_->nameHash); // already waiting: nothing changes
    // A hash that is already waiting does not take a second slot.
    EXPECT_EQ(e->skip[1].count, 0);
    e->Update();
    EXPECT_TRUE(test::Object(e->objectId).stops.empty());
    e->Update();
    // The single stop hits the instance posted above, after the skip had been consumed. The slot's
    // hash goes back to 0, which frees it.
    EXPECT_EQ(test::Object(e->objectId).stops.size(), 1u);
    EXPECT_EQ(e->skip[0].hash, 0u);

    // Eight slots: a ninth hash is ignored.
    for (uint64_t h = 1; h <= 9; ++h) e->SkipNextPost(h);
    EXPECT_EQ(e->skip[7].hash, 8u);
    for (const auto& slot : e->skip) EXPECT_NE(slot.hash, 9u);
    // A stop by hash also ends the wait for that hash, even with no record registered for it. Hash
    // 3 sits in slot 2.
    e->StopEventByHash(3);
    EXPECT_EQ(e->skip[2].count, 0);
}

TEST_F(EmitterTest, DetachedTableHoldsAtMost501AndTheCallbackLooksThereFirst) {
    EventInstance copy{};
    copy.playingId = 7;
    // The bound is inclusive: a limit of 500 lets 501 copies in. The same copy goes in each time,
    // so the table does not merge duplicates.
    for (uint32_t i = 0; i <= kDetachedEventLimit; ++i) ASSERT_TRUE(DetachedEvents_Add(copy)) << i;
    EXPECT_FALSE(DetachedEvents_Add(copy)) << "502nd";
    EXPECT_EQ(DetachedEvents_Count(), 501u);

    // A full table: a detached instance is stopped at once and not kept.
    WwiseEmitter* e = Make();
    EventInstance* instance = e->PostEvent(hit_, false, 0, 0);
    // Read before detaching, because DetachAllEvents takes the instance off the emitter's list and
    // the pointer must not be used afterwards.
    const PlayingId playing = instance->playingId;
    e->DetachAllEvents();
    ASSERT_EQ(test::Object(e->objectId).stops.size(), 1u);
    EXPECT_EQ(test::Object(e->objectId).stops[0].playing, playing);
    EXPECT_EQ(DetachedEvents_Count(), 501u);

    DetachedEvents_Clear();
    instance = e->PostEvent(hit_, false, 0, 0);
    e->PostEvent(hit_, false, 1, 0);
    EventCallbackInfo end{};
    // The cookie is the handle as an integer, not the emitter's address, so a callback can find
    // out whether the emitter still exists.
    end.cookie = reinterpret_cast<void*>(static_cast<uintptr_t>(e->handle));
    end.eventId = hit_->kitEvent;
    end.playingId = instance->playingId;
    e->DetachAllEvents(); // both leave the list; two copies in the table
    ASSERT_EQ(DetachedEvents_Count(), 2u);
    // Gives the emitter an instance of its own with the same event but another playing id. The
    // callback must remove the matching detached copy and leave this one alone.
    e->PostEvent(hit_, false, 1, 0);
    WwiseEmitter::KitCallback(kEndOfEvent, &end);
    EXPECT_EQ(DetachedEvents_Count(), 1u) << "the detached copy was the one that ended";
    EXPECT_EQ(ListLength(e), 1u) << "the emitter's own instances are not looked at then";
}

TEST_F(EmitterTest, CallbacksResolveTheHandleAndFillInstances) {
    WwiseEmitter* e = Make();
    EventInstance* instance = e->PostEvent(voice_, true, 1, 0);
    DurationCallbackInfo duration{};
    duration.cookie = reinterpret_cast<void*>(static_cast<uintptr_t>(e->handle));
    duration.eventId = voice_->kitEvent;
    duration.playingId = instance->playingId;
    duration.duration = 1000.0f;
    WwiseEmitter::KitCallback(kDuration, &duration);
    EXPECT_EQ(e->GetEventTime(voice_), 1000.0f);

    // A label longer than 63 characters is cut.
    const std::string longLabel(80, 'x');
    MarkerCallbackInfo marker{};
    // Assigns just the shared base part, so the marker gets the same cookie, event id and playing
    // id as the duration callback.
    static_cast<EventCallbackInfo&>(marker) = duration;
    marker.label = longLabel.c_str();
    WwiseEmitter::KitCallback(kMarker, &marker);
    char label[64];
    // The buffer of 64 takes 63 characters and the terminator. Taking the label also clears it, so
    // it is delivered once.
    ASSERT_TRUE(e->TakeMarkerLabel(label));
    EXPECT_EQ(std::string(label), std::string(63, 'x'));
    EXPECT_FALSE(e->HasMarkerLabel());

    // A handle of another class (same slot) and a released one resolve to nothing.
    static uint32_t otherClass = 0;
    uint64_t other = 0;
    int dummy = 0;
    TypedHandle_CreateTracked(&other, nullptr, &dummy, &otherClass);
    // Combines the top five bits of the emitter's handle with the remaining 59 bits of the foreign
    // one. Matching those five bits alone must not be enough to resolve to an emitter.
    const uint64_t forged = (other & ~(uint64_t{0x1F} << 59)) | (e->handle & (uint64_t{0x1F} << 59));
    EXPECT_EQ(WwiseEmitter::FromHandle(other), nullptr);
    EXPECT_EQ(WwiseEmitter::FromHandle(forged), nullptr);
    TypedHandle_Release(other);
    EXPECT_EQ(WwiseEmitter::FromHandle(e->handle), e);

    // The kit's own end of event takes the instance out.
    e->StopEvent(voice_);
    // The instance leaves the list when the end callback arrives, which needs mixed frames to play
    // out the fade. The cap of 10 keeps a missing callback from hanging the test.
    for (int i = 0; i < 10 && ListLength(e) > 0; ++i) Mix();
    EXPECT_EQ(ListLength(e), 0u);
}

TEST_F(EmitterTest, TrackedEventSeeksOrWaitsForTheTargetTime) {
    // Both rows are half a second from the label "2.5". For target 2.0 the label is ahead, so the
    // event seeks to 500 ms and resumes in the same update. For target 3.0 the label is early, so
    // the event is paused for 0.5 s and resumed without a seek.
    struct Case {
        float target;
        int32_t seekMs;       // -1: no seek
        uint32_t pausesFirst; // pauses sent at the label
    } cases[] = {{2.0f, 500, 0}, {3.0f, -1, 1}};
    World().dt = 0.25f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        WwiseEmitter* e = Make();
        e->PostTrackedEvent(voice_->nameHash);
        ASSERT_NE(e->trackedInstance, nullptr);
        const test::ObjectLog posted = test::Object(e->objectId);
        // Posting a tracked event at once seeks it to 0 with snapping to a marker; this is the
        // first seek in the log, and the one for the target time would be the second.
        ASSERT_EQ(posted.seeks.size(), 1u);
        EXPECT_EQ(posted.seeks[0].ms, 0);
        EXPECT_TRUE(posted.seeks[0].snapToMarker);
        e->SetTrackedEventTime(c.target);

        MarkerCallbackInfo marker{};
        marker.cookie = reinterpret_cast<void*>(static_cast<uintptr_t>(e->handle));
        marker.eventId = voice_->kitEvent;
        marker.playingId = e->trackedInstance->playingId;
        marker.label = "2.5";
        WwiseEmitter::KitCallback(kMarker, &marker);
        // The callback just stores the label; this update compares it with the target and sends
        // the seek or the pause.
        e->Update();
        test::ObjectLog log = test::Object(e->objectId);
        size_t pauses = 0, resumes = 0;
        for (const test::Action& a : log.actions) {
            pauses += a.action == kActionPause ? 1 : 0;
            resumes += a.action == kActionResume ? 1 : 0;
        }
        EXPECT_EQ(pauses, c.pausesFirst);
        if (c.seekMs >= 0) {
            ASSERT_EQ(log.seeks.size(), 2u);
            EXPECT_EQ(log.seeks[1].ms, c.seekMs);
            EXPECT_FALSE(log.seeks[1].snapToMarker);
            EXPECT_EQ(resumes, 1u);
            continue;
        }
        EXPECT_EQ(resumes, 0u);
        // The update that paused did not use up any of the wait. With steps of 0.25 s the 0.5 s
        // takes two more, and the label is kept until the resume clears it.
        e->Update(); // 0.25 s left
        EXPECT_TRUE(e->HasMarkerLabel());
        e->Update(); // waited 0.5 s
        log = test::Object(e->objectId);
        EXPECT_EQ(log.actions.back().action, kActionResume);
        EXPECT_FALSE(e->HasMarkerLabel());
    }

    // The paused game holds the tracked event.
    WwiseEmitter* e = Make();
    e->PostTrackedEvent(voice_->nameHash);
    // Writes the label straight into the emitter in place of a marker callback. While the pause
    // holds, Update must leave it unused and send no action.
    std::strcpy(e->markerLabel, "1.0");
    SetPauseStates(0, 5);
    e->Update();
    EXPECT_TRUE(test::Object(e->objectId).actions.empty());
    SetPauseStates(5, 0);
    // With this flag the event is handled although a pause state is still set. Label 1.0 against
    // target 0.5 calls for a seek, the second after the one made when posting.
    e->keepPlayingThroughPause = true;
    e->SetTrackedEventTime(0.5f);
    e->Update();
    EXPECT_EQ(test::Object(e->objectId).seeks.size(), 2u);
}

TEST_F(EmitterTest, PendingLoopingAndStartEvents) {
    // An unknown name waits as the pending event and goes out once registered.
    WwiseEmitter* e = Make();
    EXPECT_EQ(e->PostEventByName("Later", 0), nullptr);
    e->Update();
    EXPECT_TRUE(test::Object(e->objectId).posts.empty());
    // The bank has no event called "Later", so the record points at the kit event "Hit".
    Register("Later", 1, "Hit");
    e->Update();
    EXPECT_EQ(test::Object(e->objectId).posts.size(), 1u);
    e->Update();
    EXPECT_EQ(test::Object(e->objectId).posts.size(), 1u) << "posted once";

    // A looping event is posted again in every update in which it is not playing.
    e->LoopEventByName("Loop");
    e->Update();
    // The loop is still playing, so this update adds no post: one for "Later" and one for "Loop"
    // make two.
    e->Update();
    EXPECT_EQ(test::Object(e->objectId).posts.size(), 2u);
    // Stopping the instance does not cancel the looping request. Once the end callback has removed
    // the instance, the next update posts it again, as the third post; StopLoopingEventByName is
    // what clears the request.
    e->StopEvent(loop_);
    for (int i = 0; i < 100 && e->IsEventPlaying(loop_); ++i) Mix();
    e->Update();
    EXPECT_EQ(test::Object(e->objectId).posts.size(), 3u);
    e->StopLoopingEventByName("Loop");
    EXPECT_FALSE(e->loopPending);

    // Start events on the rising play request; a breakable emitter only once it is armed, once.
    WwiseEmitter* b = Make([](tSoundEmitter& r) {
        static const char* kHit = "Hit";
        r.Play = 1;
        r.Sound[1] = kHit;
        r.IsBreakableEmitter = 1;
    });
    b->Update();
    EXPECT_TRUE(test::Object(b->objectId).posts.empty());
    b->Arm();
    b->Update();
    // Play is still 1, so there is no new rising edge and nothing is posted twice.
    b->Update();
    EXPECT_EQ(test::Object(b->objectId).posts.size(), 1u);
    // Forgetting that it was playing makes Play look like a rising edge again, but the first post
    // used up the arming, so the count stays at 1.
    b->StopAllEvents(); // was-playing cleared, but disarmed again
    b->Update();
    EXPECT_EQ(test::Object(b->objectId).posts.size(), 1u);

    WwiseEmitter* p = Make([](tSoundEmitter& r) {
        static const char* kHit = "Hit";
        r.Play = 1;
        r.Sound[1] = kHit;
    });
    p->Update();
    // The same steps on an emitter that is not breakable give a second post, since no arming
    // stands in the way.
    p->StopAllEvents(); // a culled emitter posts its start events again when back
    p->Update();
    EXPECT_EQ(test::Object(p->objectId).posts.size(), 2u);
}

TEST_F(EmitterTest, BlackScreenStateAndPlaybackRate) {
    // Set before Make, because the constructor already reads the flag: an emitter made after the
    // end starts with blackScreenSent true.
    SetBlackScreenEnded(false);
    WwiseEmitter* e = Make();
    e->Update();
    e->Update();
    const auto black = std::make_pair(GetIDFromString("Black_Screen"), GetIDFromString("Black_Screen"));
    const auto off =
        std::make_pair(GetIDFromString("Black_Screen"), GetIDFromString("Black_Screen_Off_03_Seconds"));
    EXPECT_EQ(test::States(), (std::vector<std::pair<uint32_t, uint32_t>>{black}));
    EXPECT_FALSE(e->blackScreenSent);
    EXPECT_EQ(test::Object(e->objectId).positionCalls, 0u) << "no position while the screen is black";
    SetBlackScreenEnded(true);
    // The first update after the end switches the state, remembers that in blackScreenSent and
    // sends the first position.
    e->Update();
    EXPECT_TRUE(e->blackScreenSent);
    EXPECT_EQ(test::States(), (std::vector<std::pair<uint32_t, uint32_t>>{off}));
    EXPECT_EQ(test::Object(e->objectId).positionCalls, 1u);
    EXPECT_TRUE(Make()->blackScreenSent) << "made after the black screen ended";

    // Rate modes 0 and 1 set both parameters to 0.5 now and after two updates.
    e->SetPlaybackRateMode(1, 2.0f);
    // Counts one of the two rate parameters, so each sending adds 1. The mode call sends at once,
    // the first update nothing, the second update the repeat.
    auto rateCalls = [&] {
        size_t n = 0;
        for (const test::Parameter& p : test::Object(e->objectId).parameters)
            n += p.id == GetIDFromString("Playback_Rate") ? 1 : 0;
        return n;
    };
    EXPECT_EQ(rateCalls(), 1u);
    e->Update();
    EXPECT_EQ(rateCalls(), 1u);
    e->Update();
    EXPECT_EQ(rateCalls(), 2u);
    // Mode 2 sends nothing, either now or two updates later, so the count stays at 2.
    e->SetPlaybackRateMode(2, 2.0f);
    e->Update();
    e->Update();
    EXPECT_EQ(rateCalls(), 2u);
}

TEST_F(EmitterTest, ObjectSettingsGoToTheKitOrAreDropped) {
    WwiseEmitter* e = Make([](tSoundEmitter& r) { r.UseHealthRTPC = 1; });
    const uint32_t cave = GetIDFromString("Cave");
    const AuxSendValue sends[5] = {{cave, 0.5f}, {cave, 0.5f}, {cave, 0.5f}, {cave, 0.5f}, {cave, 0.5f}};
    // Four sends is the most accepted. A list of five is dropped whole rather than cut to four.
    e->SetAuxSends(sends, 5);
    EXPECT_TRUE(test::Object(e->objectId).auxSends.empty());
    e->SetAuxSends(sends, 4);
    EXPECT_EQ(test::Object(e->objectId).auxSends.size(), 4u);
    e->SetObstructionOcclusion(0.25f, 0.5f);
    EXPECT_EQ(test::Object(e->objectId).obstruction, 0.25f);
    EXPECT_EQ(test::Object(e->objectId).occlusion, 0.5f);
    // The second argument is what reaches the kit, unscaled: 40 stays 40.
    e->OnHealthChanged(-1.0f, 40.0f);
    const test::ObjectLog log = test::Object(e->objectId);
    ASSERT_FALSE(log.parameters.empty());
    EXPECT_EQ(log.parameters.back().id, GetIDFromString("Health"));
    EXPECT_EQ(log.parameters.back().value, 40.0f);

    // With this option the two values go out as parameters in percent, obstruction first: 0.25
    // becomes 25 and 0.5 becomes 50.
    WwiseEmitter* rtpc = Make([](tSoundEmitter& r) { r.SendObstructionOcclusionAsRTPC = 1; });
    rtpc->SetObstructionOcclusion(0.25f, 0.5f);
    const test::ObjectLog asParameters = test::Object(rtpc->objectId);
    ASSERT_EQ(asParameters.parameters.size(), 2u);
    EXPECT_EQ(asParameters.parameters[0].value, 25.0f);
    EXPECT_EQ(asParameters.parameters[1].value, 50.0f);
}

// Callbacks from the kit's own thread while the game thread posts, stops and destroys.
TEST_F(EmitterTest, CallbacksFromTheKitThread) {
    // The fixture's kit runs callbacks on the caller, so it is drained and shut down, then started
    // again with its own render thread before any emitter is made.
    test::Drain();
    UnregisterAllGameObj();
    Term();
    InitSettings init;
    PlatformInitSettings platform;
    platform.renderThread = true;
    ASSERT_EQ(Init(init, platform), kSuccess);
    WwiseEmitter* e = Make();
    for (int round = 0; round < 50; ++round) {
        e->PostEvent(hit_, true, 1, 0);
        e->PostEvent(hit_, false, 0, 0);
        RenderAudio();
        // The two intervals differ so that stops and detaches mostly fall in separate rounds; they
        // meet at rounds 0 and 35.
        if (round % 5 == 0) e->StopAllEvents();
        if (round % 7 == 0) e->DetachAllEvents();
        (void)e->IsEventPlaying(hit_);
    }
    emitters_.clear(); // the handle goes while callbacks may still come
    // Frames keep running after the emitter is gone, so late callbacks arrive with a handle that
    // no longer resolves. They must neither touch the emitter nor leave an instance in the pool.
    for (int i = 0; i < 60; ++i) RenderAudio();
    test::Drain();
    EXPECT_EQ(pool_.Live(), 0u);
}

TEST_F(EmitterTest, SoldierHandles) {
    static uint32_t soldierClass = 0, otherClass = 0;
    int soldier = 0;
    uint64_t handle = 0, other = 0;
    // Both tags start at 0 and are passed by address, so soldierClass is read for SetHandleTag
    // after the handle exists. Both handles point at the same object, which leaves the tag as the
    // reason for the second one to resolve to null.
    TypedHandle_CreateTracked(&handle, nullptr, &soldier, &soldierClass);
    TypedHandle_CreateTracked(&other, nullptr, &soldier, &otherClass);
    goSoldier_SetHandleTag(soldierClass);
    EXPECT_EQ(static_cast<void*>(goSoldier_FromHandle(handle)), &soldier);
    EXPECT_EQ(goSoldier_FromHandle(other), nullptr) << "another class's tag";
    TypedHandle_Release(handle);
    EXPECT_EQ(goSoldier_FromHandle(handle), nullptr) << "stale";
    TypedHandle_Release(other);
    // The registered tag is global, so it is put back to 0 for later tests.
    goSoldier_SetHandleTag(0);
}

} // namespace
} // namespace sound::wwise::testing
