// The event server: timers and their overshoot, the pending queue, button and stick numbers,
// repeats, cool-down and suppression, receiver slots.
#include "gameobjects/server/evt_server.h"

#include "gameobjects/tests/go_test_support.h"

#include <cstring>
#include <vector>

namespace {

using gotest::GameObjectTest;

// Keeps only the numbers, in order of arrival, so a test can compare all events of a frame with
// one list.
struct Recorder : evtReceiver {
    std::vector<int32_t> numbers;
    svrContextBase* OwnerContext() override { return nullptr; }
    void Receive(const bhvrEvent& event) override { numbers.push_back(event.number); }
};

struct Delivered {
    int32_t number;
    uint64_t slot;
    uint32_t overshoot;
};
// One list shared by the tests and filled by the plain function Note. SetUp empties it, so nothing
// carries over from the test before.
std::vector<Delivered>& Seen() {
    static std::vector<Delivered> seen;
    return seen;
}
// Reads the payload as raw bytes: a 64-bit slot at offset 8 and a 32-bit overshoot at offset 16.
// memcpy does this without relying on the alignment of `data`. The object is not noted, so a test
// tells two objects' events apart by slot.
void Note(goGameObject*, const bhvrEvent& event, void*) {
    Delivered d{event.number, 0, 0};
    std::memcpy(&d.slot, event.data + 8, sizeof d.slot);
    std::memcpy(&d.overshoot, event.data + 16, sizeof d.overshoot);
    Seen().push_back(d);
}

// `recorder` is registered before any other receiver. It takes slot 0, which the repeat test
// reads, and uses up one of the kEvtReceiverCount places.
class EvtServerTest : public GameObjectTest {
protected:
    void SetUp() override {
        GameObjectTest::SetUp();
        Seen().clear();
        server = evtServer_Create();
        ASSERT_TRUE(server->SetReceiverRegistered(&recorder, true));
    }
    void TearDown() override {
        evtServer_Destroy();
        GameObjectTest::TearDown();
    }
    /// One button frame with the pad's buttons held.
    std::vector<int32_t> Frame(uint32_t buttons, float dt = 0.1f) {
        recorder.numbers.clear();
        // The pad is built anew, so a button missing from `buttons` counts as let go. Whether that
        // is a release depends on what the server remembers from the frame before.
        evtPadState pad;
        pad.buttons = buttons;
        evtServer_UpdateButtons(server, pad, dt);
        return recorder.numbers;
    }
    // As Frame, for one stick and a fixed 0.1 s. The server remembers a stick's direction between
    // calls, so the order of the calls in a test matters.
    std::vector<int32_t> Stick(int32_t stick, float deflection, float angle) {
        recorder.numbers.clear();
        evtPadState pad;
        pad.stickDeflection[stick] = deflection;
        pad.stickAngle[stick] = angle;
        evtServer_UpdateButtons(server, pad, 0.1f);
        return recorder.numbers;
    }

    evtServer* server = nullptr;
    Recorder recorder;
};

TEST_F(EvtServerTest, TimersFireWithTheirOvershootInMilliseconds) {
    // The overshoot is dt - left in milliseconds: 0.5 - 0.25 gives 250 and 0.25 - 0.125 gives 125.
    // A timer that reaches exactly zero fires with 0. These fractions are exact in binary, so no
    // rounding blurs the results.
    struct Case {
        float left, dt;
        bool fires;
        uint32_t overshoot;
    } cases[] = {
        {0.25f, 0.5f, true, 250}, {0.5f, 0.5f, true, 0}, {1.0f, 0.5f, false, 0}, {0.125f, 0.25f, true, 125}};
    for (const Case& c : cases) {
        goGameObject* object = Make("GO_Timed");
        object->eventCallback = &Note;
        Seen().clear();
        ASSERT_TRUE(evtServer_SetTimer(server, object, c.left));
        // The update only queues the event; the callback runs in the dispatch.
        evtServer_UpdateTimers(server, c.dt);
        evtServer_DispatchPending(server);
        ASSERT_EQ(Seen().size(), c.fires ? 1u : 0u) << c.left << " " << c.dt;
        if (c.fires) {
            EXPECT_EQ(Seen()[0].number, kEvtTimerEvent);
            EXPECT_EQ(Seen()[0].overshoot, c.overshoot);
            EXPECT_EQ(server->timerCount, 0);
        }
        // The case that does not fire (1.0 s left, 0.5 s passed) still holds its timer here.
        // Forgetting the object frees it, so the next case starts with none.
        evtServer_ForgetObjectIn(server, object);
        EXPECT_EQ(server->timerCount, 0);
    }
}

TEST_F(EvtServerTest, AForgottenObjectGetsNothingAndAFullQueueRefuses) {
    goGameObject* kept = Make("GO_Kept");
    goGameObject* gone = Make("GO_Gone");
    kept->eventCallback = gone->eventCallback = &Note;
    // gone takes timer slot 0 and kept takes slot 1, the number that kept's event has to carry
    // below.
    ASSERT_TRUE(evtServer_SetTimer(server, gone, 0.1f));
    ASSERT_TRUE(evtServer_SetTimer(server, kept, 0.1f));
    evtServer_UpdateTimers(server, 0.2f);
    EXPECT_EQ(Seen().size(), 0u);
    // Both timers have fired and their events are queued, so forgetting has to drop gone's waiting
    // event as well.
    evtServer_ForgetObjectIn(server, gone);
    evtServer_DispatchPending(server);
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].slot, 1u) << "the slot of the object's timer";

    bhvrEvent event{};
    event.number = 7;
    // The dispatch emptied the queue, so exactly the capacity fits. The refused event leaves the
    // count as it was.
    for (int32_t i = 0; i < kEvtPendingCapacity; ++i) ASSERT_TRUE(evtServer_QueueEvent(server, kept, event));
    EXPECT_FALSE(evtServer_QueueEvent(server, kept, event));
    EXPECT_EQ(server->pendingCount, kEvtPendingCapacity);
}

TEST_F(EvtServerTest, AThirtyThirdReceiverIsLeftOut) {
    // One more than there is room for, since the fixture's recorder already holds a place: all but
    // the last of these fill the table.
    std::vector<Recorder> more(kEvtReceiverCount);
    for (int32_t i = 0; i < kEvtReceiverCount - 1; ++i)
        ASSERT_TRUE(server->SetReceiverRegistered(&more[size_t(i)], true));
    EXPECT_FALSE(server->SetReceiverRegistered(&more.back(), true));
    EXPECT_EQ(server->receiverCount, kEvtReceiverCount);
    EXPECT_FALSE(evtServer_IsReceiverRegistered(server, &more.back()));
    EXPECT_TRUE(server->SetReceiverRegistered(&more[0], false));
    EXPECT_TRUE(server->SetReceiverRegistered(&more.back(), true));
    EXPECT_EQ(server->receiverCount, kEvtReceiverCount);
}

TEST_F(EvtServerTest, ButtonsSendTheirPressAndReleaseNumbersWithTheirExtras) {
    // Button n sends 200 + 2n when pressed and one more when released, so button 16 gives 232 and
    // 233. Buttons 5 and 6 send a second pair, 236/237 and 234/235, after their own.
    struct Case {
        int32_t button;
        std::vector<int32_t> press, release;
    } cases[] = {
        {0, {200}, {201}}, {5, {210, 236}, {211, 237}}, {6, {212, 234}, {213, 235}}, {16, {232}, {233}}};
    for (const Case& c : cases) {
        EXPECT_EQ(Frame(1u << c.button), c.press) << c.button;
        EXPECT_EQ(Frame(1u << c.button), std::vector<int32_t>{}) << "held";
        EXPECT_EQ(Frame(0), c.release) << c.button;
    }
    // Sending a number directly adds the extra event too, and the button is worked out from the
    // number: (212 - 200) / 2 = 6. Nothing cleared the recorder since the last frame, so only the
    // last entry is checked.
    evtServer_SendButtonEvent(server, 212);
    EXPECT_EQ(recorder.numbers.back(), 234);
    EXPECT_EQ(server->lastButton, 6);
}

TEST_F(EvtServerTest, SticksSendDirectionsAndDiagonalsSendNothing) {
    EXPECT_EQ(Stick(0, 0.3f, 0.0f), std::vector<int32_t>{}) << "within the dead zone";
    EXPECT_EQ(Stick(0, 1.0f, 45.0f), std::vector<int32_t>{}) << "a diagonal";
    // The direction is held from call to call, and a change sends the old one's release before the
    // new press. The pairs are 238/239 at 0 degrees, 240/241 at 90, 242/243 at 180 and 244/245 at
    // -90.
    EXPECT_EQ(Stick(0, 1.0f, 0.0f), std::vector<int32_t>{238});
    EXPECT_EQ(Stick(0, 1.0f, -90.0f), (std::vector<int32_t>{239, 244})) << "old direction left, new pressed";
    EXPECT_EQ(Stick(0, 1.0f, 180.0f), (std::vector<int32_t>{245, 242}));
    EXPECT_EQ(Stick(0, 1.0f, 90.0f), (std::vector<int32_t>{243, 240}));
    EXPECT_EQ(Stick(0, 0.0f, 0.0f), std::vector<int32_t>{241});
    // The second stick's numbers lie 8 higher, 244 + 8 = 252, and -80 degrees still counts as the
    // -90 direction.
    EXPECT_EQ(Stick(1, 1.0f, -80.0f), std::vector<int32_t>{252}) << "the second stick";
}

TEST_F(EvtServerTest, RepeatsFollowTheRateCoolDownAndSuppressionHoldEventsBack) {
    ASSERT_EQ(Frame(1u << 2), std::vector<int32_t>{204});
    // Set while button 2 is already down, and the receiver takes up that button at once.
    evtServer_SetRepeat(server, &recorder, 10.0f);
    EXPECT_EQ(server->receivers[0].button, 2);
    int32_t repeats = 0;
    // At rate 10 the first frame sends nothing, as int(0.1 × 10) - 1 is 0. At 0.2 s the limit is 1
    // and one repeat goes out; at 0.5 s it is 4 and the fourth does.
    for (int i = 0; i < 5; ++i) repeats += int32_t(Frame(1u << 2, 0.1f).size());
    EXPECT_EQ(repeats, 4) << "one more while sent < int(hold × rate) - 1: 0.2 s to 0.5 s";
    Frame(0);
    EXPECT_EQ(server->receivers[0].button, -1) << "released: repeat state reset";

    // 0.15 s covers the first two frames of 0.1 s. The button is held from the first one on, so
    // its press is put off and not lost.
    evtServer_SetCooldown(server, 0.15f);
    EXPECT_EQ(Frame(1u << 1), std::vector<int32_t>{});
    EXPECT_EQ(Frame(1u << 1), std::vector<int32_t>{});
    EXPECT_EQ(Frame(1u << 1), std::vector<int32_t>{202}) << "cool-down over";

    // Button 1 is down at this point. Its release, otherwise 203, stays silent and also ends the
    // suppression, so the next press is sent.
    evtServer_SnapshotSuppression(server, 1u << 1);
    EXPECT_EQ(Frame(0), std::vector<int32_t>{}) << "a suppressed button's release sends nothing";
    EXPECT_EQ(Frame(1u << 1), std::vector<int32_t>{202}) << "pressed again it counts";
}

} // namespace
