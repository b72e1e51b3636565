// The timer and pad natives in a behaviour host: the calling client's one timer (start, restart,
// stop, pause keeping the time, a client that goes first, a full table) ending in event 105 with
// its id, and the client's pad receiver (on, off, the repeat that only an idle slot takes).
#include "cinematics/game_module.h"
#include "cinematics/script_timers.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/behaviour/bhvr_handles.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/server/evt_server.h"
#include "script/natives/level_natives.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

namespace {

// The lambda runs once to fill the constant. It sits at namespace scope because the address goes
// to the base constructor of each Client built here, so it has to outlive those clients.
const svrClientParm kParm = [] {
    svrClientParm p;
    p.typeWord = kBhvrServerId;
    return p;
}();

/// A behaviour client noting its events' numbers and second words.
class Client final : public bhvrClient {
public:
    Client() : bhvrClient(&kParm, nullptr) {}
    // The payload is read as two 64-bit words through memcpy, which needs no aligned or typed
    // source, but the event must carry at least 16 readable bytes. Only the second word is kept,
    // the one the timer tests compare with the id.
    bool HandleEvent(bhvrExecutor*, const bhvrEvent& event) override {
        uint64_t words[2];
        std::memcpy(words, event.data, sizeof words);
        events.push_back({event.number, words[1]});
        return true;
    }
    std::vector<std::pair<int32_t, uint64_t>> events;
};

/// The native called by a behaviour's script: the client is the run's machine.
uint64_t CallAs(bhvrClient* client, const char* name, std::initializer_list<float> arguments = {}) {
    bhvrExprContext run(nullptr, nullptr);
    run.machine = client;
    // Arguments go on the stack as raw float bits beside a type tag, because a stack entry holds a
    // 32-bit word and not a float.
    for (float v : arguments) run.stack[run.top++] = {std::bit_cast<uint32_t>(v), kSliFloat};
    // The argument count is pushed last, as an int, and is read before top moves. With one
    // argument 0.5, entry 0 holds the bits of 0.5, entry 1 holds 1, and top ends at 2.
    run.stack[run.top] = {static_cast<uint32_t>(run.top), kSliInt};
    ++run.top;
    uint64_t value = 0;
    (void)GameModule_Instance().CallFunction(&run, StringHash32NoCase(name), &value);
    // The native has to take its arguments and the count off the stack. Anything left over would
    // shift what a script pushes next, so this is checked on every call made through the helper.
    EXPECT_EQ(run.top, 0) << name;
    return value;
}

class BehaviourHostNatives : public ::testing::Test {
protected:
    // The timer table is shared by the whole process, so it is emptied here and again in TearDown.
    // Otherwise a timer from one test would change the ids the next one gets.
    void SetUp() override {
        LevelNatives_Install();
        EntityTimer_ClearAll();
        server_ = evtServer_Create();
    }
    void TearDown() override {
        EntityTimer_ClearAll();
        evtServer_Destroy();
    }
    evtServer* server_ = nullptr;
};

enum class Op { kStart, kStop, kPause, kUnPause, kAdvance, kGone };
struct Step {
    Op op;
    float value = 0.0f;
    // The -1 in this field and the next means "do not check", so a step like {kAdvance, 0.3f} only
    // moves time along.
    int32_t result = -1; // kStart: the id it answers
    int32_t fired = -1;  // events 105 heard so far
};

TEST_F(BehaviourHostNatives, TheClientsTimerRunsStopsPausesRestartsAndFiresItsIdOnce) {
    using O = Op;
    const struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"runs out once",
         {{O::kStart, 0.5f, 100},
          {O::kAdvance, 0.4f, -1, 0},
          {O::kAdvance, 0.2f, -1, 1},
          {O::kAdvance, 1.0f, -1, 1}}},
        {"stopped", {{O::kStart, 0.5f, 100}, {O::kAdvance, 0.3f}, {O::kStop}, {O::kAdvance, 1.0f, -1, 0}}},
        {"paused keeps its time",
         {{O::kStart, 0.5f, 100},
          {O::kAdvance, 0.3f},
          {O::kPause},
          {O::kAdvance, 5.0f, -1, 0},
          {O::kUnPause},
          {O::kAdvance, 0.15f, -1, 0},
          {O::kAdvance, 0.1f, -1, 1}}},
        {"restarted, same id",
         {{O::kStart, 0.5f, 100},
          {O::kAdvance, 0.4f},
          {O::kStart, 0.5f, 100},
          {O::kAdvance, 0.4f, -1, 0},
          {O::kAdvance, 0.2f, -1, 1}}},
        {"no seconds frees it",
         {{O::kStart, 0.0f, 0}, {O::kStart, 0.5f, 100}, {O::kStart, -1.0f, 100}, {O::kAdvance, 1.0f, -1, 0}}},
        {"the client went first", {{O::kStart, 0.5f, 100}, {O::kGone}, {O::kAdvance, 1.0f, -1, 0}}},
    };
    for (const Case& c : cases) {
        // An empty table makes the first start of each case take the first record again, which is
        // why the cases can expect id 100.
        EntityTimer_ClearAll();
        auto client = std::make_unique<Client>();
        // Kept outside the client, so that what it heard can still be counted after kGone has
        // destroyed it.
        std::vector<std::pair<int32_t, uint64_t>> heard;
        for (const Step& s : c.steps) {
            switch (s.op) {
            case O::kStart: {
                const auto id = static_cast<int32_t>(CallAs(client.get(), "StartTimer", {s.value}));
                // A start with 0.0 seconds answers 0 and takes no record. A start with -1.0 on a
                // running timer still answers its id 100, yet frees it, so the later 1.0 s step
                // fires nothing.
                if (s.result >= 0) EXPECT_EQ(id, s.result) << c.what;
                break;
            }
            case O::kStop:
                CallAs(client.get(), "StopTimer", {0.0f});
                break;
            case O::kPause:
                CallAs(client.get(), "PauseTimer", {0.0f});
                break;
            case O::kUnPause:
                CallAs(client.get(), "UnPauseTimer", {0.0f});
                break;
            case O::kAdvance:
                // In the paused case 0.3 and 0.15 make 0.45 s, still short of 0.5, and the next
                // 0.1 passes it. The 5.0 s spent in the pause must add nothing, or the event would
                // come early.
                EntityTimers_Update(s.value);
                break;
            case O::kGone:
                client.reset();
                break;
            }
            // Copied after each step while the client lives. Once it is gone the last copy stays,
            // so the count after kGone covers what was heard before.
            if (client != nullptr) heard = client->events;
            if (s.fired >= 0) EXPECT_EQ(static_cast<int32_t>(heard.size()), s.fired) << c.what;
        }
        for (const auto& [number, id] : heard) {
            EXPECT_EQ(number, 105) << c.what;
            EXPECT_EQ(id, 100u) << c.what;
        }
        EXPECT_EQ(EntityTimer_Count(), 0) << c.what << ": nothing left pending";
        // The native answers a float as raw bits in the low word, hence the cast back. Without a
        // client there is no timer to look up and the answer is 0.0.
        EXPECT_EQ(std::bit_cast<float>(static_cast<uint32_t>(CallAs(nullptr, "QueryTimer", {1.0f}))), 0.0f);
    }
}

TEST_F(BehaviourHostNatives, SixteenClientsHoldTimersTheSeventeenthGetsNoneAndEachHearsItsOwnId) {
    std::vector<std::unique_ptr<Client>> clients;
    // The bound is inclusive on purpose: one client more than the table has records, so the last
    // one meets a full table.
    for (int32_t i = 0; i <= kEntityTimerCount; ++i) clients.push_back(std::make_unique<Client>());
    for (int32_t i = 0; i < kEntityTimerCount; ++i)
        EXPECT_EQ(CallAs(clients[i].get(), "StartTimer", {0.1f + 0.01f * float(i)}), uint64_t(100 + i));
    EXPECT_EQ(CallAs(clients[kEntityTimerCount].get(), "StartTimer", {0.1f}), 0u) << "refused";
    EXPECT_EQ(CallAs(nullptr, "StartTimer", {0.1f}), 0u) << "no client: nothing";
    // Destroying a client must give its record back at once, with no update in between. The sixth
    // record becomes free, and the waiting client then gets its id, 100 + 5 = 105.
    clients[5].reset();
    EXPECT_EQ(CallAs(clients[kEntityTimerCount].get(), "StartTimer", {0.1f}), 105u)
        << "the gone one's record";
    // One step longer than the run times asked for, so the pending timers all end in the same
    // update.
    EntityTimers_Update(1.0f);
    for (int32_t i = 0; i <= kEntityTimerCount; ++i) {
        if (clients[i] == nullptr) continue;
        const uint64_t id = i == kEntityTimerCount ? 105 : uint64_t(100 + i);
        // The first 105 is the event number and the second value is the timer id. For the last
        // client both happen to be 105. Comparing the whole vector also shows that nobody heard a
        // second event or another client's id.
        EXPECT_EQ(clients[i]->events, (std::vector<std::pair<int32_t, uint64_t>>{{105, id}})) << i;
    }
}

TEST_F(BehaviourHostNatives, PadEventsRegisterTheClientAndARepeatOnlyTakesAnIdleSlot) {
    Client client;
    EXPECT_EQ(CallAs(&client, "ArePadEventsEnabled"), 0u);
    CallAs(&client, "PadRepeat", {4.0f}); // no receiver: nothing
    CallAs(&client, "PadEvents", {1.0f});
    EXPECT_EQ(CallAs(&client, "ArePadEventsEnabled"), 1u);
    EXPECT_EQ(CallAs(nullptr, "ArePadEventsEnabled"), 0u) << "another host has none";

    evtPadState pad;
    pad.buttons = 0x1;
    // The press goes through the server's own update, so the event at the client proves that
    // PadEvents really registered a receiver.
    evtServer_UpdateButtons(server_, pad, 0.016f);
    ASSERT_EQ(client.events.size(), 1u);
    EXPECT_EQ(client.events[0].first, 200);

    CallAs(&client, "PadRepeat", {4.0f});
    const evtReceiver* receiver = bhvrClient_PadReceiver(&client);
    const evtServer::ReceiverSlot* slot = nullptr;
    // The slot is found by receiver identity and not by index, so the test does not depend on
    // where the server puts a new receiver.
    for (const evtServer::ReceiverSlot& s : server_->receivers)
        if (s.receiver == receiver) slot = &s;
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->rate, 4.0f);
    EXPECT_EQ(slot->button, 0);
    // A second request does not replace the first: the slot already repeats at 4, so 9 is dropped.
    // A script that asks again in each run therefore keeps its rate.
    CallAs(&client, "PadRepeat", {9.0f});
    EXPECT_EQ(slot->rate, 4.0f) << "a running repeat is kept";

    CallAs(&client, "PadEvents", {0.0f});
    EXPECT_EQ(CallAs(&client, "ArePadEventsEnabled"), 0u);
    // Turning the events off has to remove the receiver from the server and not just mute it. A
    // receiver left behind would point at a client that ends with this test.
    EXPECT_EQ(server_->receiverCount, 0);
}

} // namespace
