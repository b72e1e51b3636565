// Behaviour clients, records and broadcasts: the answers for nothing of every kind, Shutdown
// once, Reset and Init again, a component record with and without its creator, a record that is
// already a parameter record, activation events, the pause rule and one delivery per client per
// broadcast, nested broadcasts included.
#include "core/memory/global_operators.h"
#include "framework/server/svr_globals.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/creatures/behaviour/bhvr_broadcast.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_events.h"
#include "gameobjects/creatures/behaviour/bhvr_executor.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/server/evt_server.h"
#include "resources/wad_chunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

bhvrEvent Event(int32_t number) {
    bhvrEvent event{};
    event.number = number;
    return event;
}

// A machine of one state that records every event and exit and runs a test's action per event.
struct Recording {
    std::vector<int32_t> events;
    std::vector<int32_t> exits;
    // Runs after the event has been stored, so whatever the action sends out appears in `events`
    // behind the event that caused it.
    std::function<void(const bhvrEvent&)> onEvent;
};
// A global because the states are made deep inside a creator, which gets no link to the fixture.
// SetUp points it at the fixture's recording and TearDown clears it, hence the null checks in the
// state.
Recording* g_recording = nullptr;

class RecordingState : public hfsmState {
public:
    // Claims every event, with or without a recording attached, and never names a next state, so a
    // machine stays in its one state until its client leaves it.
    hfsmState* HandleEvent(bhvrHFSMClient*, const bhvrEvent& event, bool* handled) override {
        if (g_recording != nullptr) {
            g_recording->events.push_back(event.number);
            if (g_recording->onEvent) g_recording->onEvent(event);
        }
        *handled = true;
        return nullptr;
    }
    void Exit(hfsmState*, bhvrHFSMClient*, const bhvrEvent& event) override {
        if (g_recording != nullptr) g_recording->exits.push_back(event.number);
    }
};

class RecordingMachine : public hfsMachine {
public:
    // The state is a member of the machine, so it shares the machine's block and lifetime and
    // needs no allocation of its own.
    hfsmState* Start(bhvrHFSMClient*, const bhvrEvent&) override { return &state; }
    RecordingState state;
};

class RecordingCreator : public HFSMCreatorBase {
public:
    explicit RecordingCreator(const char* name, uint32_t size) : name_(name), size_(size) {}
    // Counts the call before allocating, so `made` tells how often a client asked for a machine.
    // The block comes from the global memory functions because the machine is built with placement
    // new, outside the fixture's ownership.
    hfsMachine* CreateMachine(goGameObject*) override {
        ++made;
        void* block = Mem_GlobalAlloc(sizeof(RecordingMachine), 16);
        return block != nullptr ? new (block) RecordingMachine : nullptr;
    }
    const char* GetName() const override { return name_; }
    uint32_t GetInstanceDataSize() const override { return size_; }
    uint32_t GetMachineNameCount() const override { return 0; }
    void GetMachineName(uint64_t* out, uint32_t) const override { *out = 0; }
    int made = 0;

private:
    const char* name_;
    uint32_t size_;
};

// Builds a behaviour server with hand-made contexts and clients around it. The contexts and
// parameters are owned through unique_ptr, so their addresses hold while the vectors grow; the
// clients are raw blocks that TearDown destroys itself.
class BehaviourClientTest : public testing::Test {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        svrtest::InitNodePool();
        // Must come before the server is made: its constructor enters "DefaultHFSM", and clearing
        // afterwards would lose that entry and give index 0 to the recorder.
        HFTB_Clear();
        server_ = std::make_unique<bhvrServer>();
        svrServerTable[kBhvrServerId] = server_.get();
        recorderIndex_ = HFTB_AddCreator(&recorder_);
        sizedIndex_ = HFTB_AddCreator(&sized_);
        g_recording = &recording_;
    }
    void TearDown() override {
        // The lists link the clients themselves, so they are emptied before the client blocks are
        // freed below.
        for (auto& context : contexts_) {
            while (svrClientList* c = context->active.head) context->active.Unlink(c);
        }
        for (bhvrHFSMClient* client : clients_) {
            // Placement new on a Mem_GlobalAlloc block needs this pair: the destructor by hand,
            // then the block returned to the same allocator.
            client->~bhvrHFSMClient();
            Mem_GlobalFree(client);
        }
        // The members are destroyed in reverse order, contexts_ before server_. With the count at
        // zero the server no longer lists contexts that are gone by the time it is destroyed.
        server_->activeContexts.count = 0;
        svrServerTable[kBhvrServerId] = nullptr;
        g_recording = nullptr;
        HFTB_Clear();
    }
    // Makes a context and enters it in the server's active list, which is what a broadcast walks.
    // All contexts of a test share contextParm_.
    bhvrContext* Context() {
        contextParm_.typeWord = kBhvrServerId | kSvrContextBit;
        contexts_.push_back(std::make_unique<bhvrContext>(&contextParm_, nullptr));
        server_->activeContexts.entries[server_->activeContexts.count++] = contexts_.back().get();
        return contexts_.back().get();
    }
    // Makes a client whose machine is chosen by `selector`, an index into the creator table; -1
    // picks none. The parameter record is kept in parms_ because the client goes on using it after
    // construction.
    bhvrHFSMClient* Client(int8_t selector, bhvrContext* context = nullptr) {
        auto parm = std::make_unique<bhvrClientParm>();
        parm->typeWord = kBhvrServerId;
        parm->selector = selector;
        void* memory = Mem_GlobalAlloc(sizeof(bhvrHFSMClient), 16);
        auto* client = new (memory) bhvrHFSMClient(parm.get(), nullptr);
        parms_.push_back(std::move(parm));
        clients_.push_back(client);
        // Links the client by hand instead of going through CanActivateClient, so no connect
        // events are recorded and a broadcast test sees just the numbers it sent. List, count and
        // active flag are set together to look like a real activation.
        if (context != nullptr) {
            context->active.PushBack(client);
            ++context->activeClientCount;
            client->stateFlags |= kSvrStateActive;
        }
        return client;
    }

    Recording recording_;
    RecordingCreator recorder_{"Recorder", 0};
    // Its name has 20 characters, five more than the table's key, and it asks for 16 bytes of
    // instance data. The lookup test uses the first property and the record test the second.
    RecordingCreator sized_{"SixteenBytesLongName", 16};
    uint8_t recorderIndex_ = kHftbNone;
    uint8_t sizedIndex_ = kHftbNone;
    std::unique_ptr<bhvrServer> server_;
    svrMultiClientParm contextParm_{};
    std::vector<std::unique_ptr<bhvrContext>> contexts_;
    std::vector<std::unique_ptr<bhvrClientParm>> parms_;
    std::vector<bhvrHFSMClient*> clients_;
};

TEST_F(BehaviourClientTest, TheCreatorTableStartsWithTheDefaultMachineAndMatchesFifteenCharacters) {
    EXPECT_EQ(HFTB_FindCreator("DefaultHFSM"), 0) << "entered by the server's constructor";
    EXPECT_TRUE(HFTB_HasDefault());
    EXPECT_EQ(HFTB_FindCreator("Recorder"), recorderIndex_);
    EXPECT_EQ(HFTB_AddCreator(&recorder_), recorderIndex_) << "a creator is entered once";
    EXPECT_EQ(HFTB_FindCreator("SixteenBytesLon"), sizedIndex_) << "15 characters are the key";
    EXPECT_EQ(HFTB_FindCreator("SixteenBytesLongOther"), sizedIndex_);
    EXPECT_EQ(HFTB_FindCreator("Nobody"), kHftbNone);
    EXPECT_EQ(HFTB_FindCreator(nullptr), kHftbNone);
    // As an unsigned byte -1 becomes 255, past the count; the next line tries the count itself,
    // the first index without a creator.
    EXPECT_EQ(HFTB_GetCreator(-1), nullptr);
    EXPECT_EQ(HFTB_GetCreator(static_cast<int32_t>(HFTB_CreatorCount())), nullptr);
    EXPECT_EQ(HFTB_AddCreator(nullptr), kHftbNone);
    EXPECT_EQ(bhvrEvent_Id(Event(0x70000 + bhvrEvents::EVT_ARROW)), bhvrEvents::EVT_ARROW) << "low 16 bits";
}

TEST_F(BehaviourClientTest, AClientWithoutAMachineAnswersNothingAndHandlesNothing) {
    bhvrClientParm uiParm;
    bhvrClientParm_InitForName(&uiParm, "LuaUI", nullptr);
    EXPECT_EQ(uiParm.kind, kBhvrKindLuaUI);
    EXPECT_EQ(uiParm.ownsParm, 1);
    bhvrLuaUIClient ui(&uiParm, nullptr);
    // Three ways to have no machine: a selector of none, a selector just past the last creator,
    // and the UI client, which has no machine of this kind.
    bhvrClient* kinds[] = {Client(-1), Client(static_cast<int8_t>(HFTB_CreatorCount())), &ui};
    for (bhvrClient* client : kinds) {
        int32_t length = 7;
        const char* group = "g";
        const char* name = "n";
        EXPECT_EQ(client->GetVariable(0), nullptr);
        EXPECT_EQ(client->GetParameter(0), nullptr);
        EXPECT_EQ(client->DescribeVariable(0, &length, &group, &name), kBhvrTypeNone);
        EXPECT_EQ(client->DescribeParameter(0, &length, &name), kBhvrTypeNone);
        // Without a machine the answer is 0, unlike the -1 a data-described client gives for a
        // name it lacks.
        EXPECT_EQ(client->FindStateByName("Any"), 0);
        // The 5 is a marker: when ReadNamedValue answers kBhvrTypeNone it must leave the output as
        // it was.
        uint64_t value = 5;
        EXPECT_EQ(client->ReadNamedValue("g", "n", &value, 0), kBhvrTypeNone);
        EXPECT_EQ(value, 5u);
        EXPECT_FALSE(client->Receive(Event(10003)));
        EXPECT_EQ(client->FreesItself(), 1);
    }
    EXPECT_EQ(static_cast<bhvrHFSMClient*>(kinds[0])->machine, nullptr) << "selector -1";
    EXPECT_EQ(static_cast<bhvrHFSMClient*>(kinds[1])->machine, nullptr) << "selector past the count";
    EXPECT_STREQ(kinds[0]->GetCurrentStateName(), "?");
    EXPECT_STREQ(ui.GetMachineName(), "LuaUI");
    EXPECT_STREQ(ui.GetCurrentStateName(), "CurrentState");
    EXPECT_EQ(bhvrLuaUIClient_Get(), &ui);
    {
        // The inner block ends this client before the next check. The live pointer then becomes
        // null although `ui` still exists, so the previous client is not restored.
        bhvrLuaUIClient second(&uiParm, nullptr);
        EXPECT_EQ(bhvrLuaUIClient_Get(), &second) << "the last made is live";
    }
    EXPECT_EQ(bhvrLuaUIClient_Get(), nullptr) << "destroying the live one clears it";
    EXPECT_TRUE(recording_.events.empty());
}

TEST_F(BehaviourClientTest, UIEventsGoToTheSinkWithTheirMachineIndex) {
    // Static because the sink is a lambda without captures, which can reach no local of the test.
    // It is cleared at the start so that a repeated run does not find the earlier entries.
    static std::vector<std::pair<int32_t, int32_t>> seen;
    seen.clear();
    bhvrLuaUIClient_SetSink([](const bhvrEvent& e, int32_t index) { seen.push_back({e.number, index}); });
    bhvrClientParm parm;
    bhvrClientParm_InitForName(&parm, "LuaUI", nullptr);
    bhvrLuaUIClient ui(&parm, nullptr);
    // The sink sees the event, yet Receive still answers false: passing an event on does not count
    // as handling it. An event given to the client itself carries index -1.
    EXPECT_FALSE(ui.Receive(Event(300)));
    EXPECT_FALSE(LuaUIMachineEvtRcvr_Receive(2, Event(301)));
    // A machine's receiver at the event server hands its button events on with its own index.
    auto events = std::make_unique<evtServer>();
    ASSERT_TRUE(events->SetReceiverRegistered(LuaUIMachineEvtRcvr_Get(5), true));
    evtServer_SendButtonEvent(events.get(), 222);
    EXPECT_EQ(LuaUIMachineEvtRcvr_Get(-1), nullptr);
    EXPECT_EQ(LuaUIMachineEvtRcvr_Get(kLuaUIMachineReceiverCount), nullptr);
    // Removing the sink keeps 302 out of `seen`, and also keeps this test's lambda from receiving
    // events of later tests.
    bhvrLuaUIClient_SetSink(nullptr);
    EXPECT_FALSE(ui.Receive(Event(302)));
    EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{300, -1}, {301, 2}, {222, 5}}));
}

TEST_F(BehaviourClientTest, ShutdownSendsTheEndOnceAndResetStartsAgain) {
    bhvrHFSMClient* client = Client(static_cast<int8_t>(recorderIndex_));
    ASSERT_NE(client->machine, nullptr);
    EXPECT_STREQ(client->GetMachineName(), "Recorder");
    client->Shutdown();
    // The second call finds the client already shut down and must send nothing more.
    client->Shutdown();
    EXPECT_EQ(recording_.events, std::vector<int32_t>{kBhvrEventEnd}) << "BEHAVIOR_END once";

    // Reset(false) leaves the current state and drops the machine without making a new one, so the
    // client stays empty until Init is called.
    client->Reset(false);
    EXPECT_EQ(recording_.exits, std::vector<int32_t>{0}) << "an all-zero event";
    EXPECT_EQ(client->machine, nullptr);
    EXPECT_EQ(client->currentState, nullptr);
    EXPECT_EQ(client->behaviourState, 0) << "the shutdown bit is cleared";
    EXPECT_FALSE(client->Receive(Event(10003))) << "no machine: not handled";
    client->Init();
    ASSERT_NE(client->machine, nullptr);
    // One machine from the client's construction and one from Init after the reset.
    EXPECT_EQ(recorder_.made, 2);
    client->Init();
    EXPECT_EQ(recorder_.made, 2) << "Init keeps a machine it has";
    client->Shutdown();
    EXPECT_EQ(recording_.events, (std::vector<int32_t>{kBhvrEventEnd, kBhvrEventEnd})) << "works again";
}

TEST_F(BehaviourClientTest, ActivationAndRemovalDeliverTheirEventsThroughTheReceiver) {
    bhvrContext* context = Context();
    bhvrHFSMClient* client = Client(static_cast<int8_t>(recorderIndex_));
    // The names read like questions, but these calls deliver the events. Six calls give six
    // events: the first activation sends two, the second one, each deactivation one, the first
    // removal the end, and the second removal nothing.
    EXPECT_TRUE(context->CanActivateClient(client));
    EXPECT_TRUE(context->CanDeactivateClient(client));
    EXPECT_TRUE(context->CanActivateClient(client));
    EXPECT_TRUE(context->CanDeactivateClient(client));
    EXPECT_TRUE(context->CanRemoveClient(client));
    EXPECT_TRUE(context->CanRemoveClient(client));
    // The first connect only on the first activation.
    EXPECT_EQ(recording_.events,
              (std::vector<int32_t>{kBhvrEventConnect, kBhvrEventFirstConnect, kBhvrEventDisconnect,
                                    kBhvrEventConnect, kBhvrEventDisconnect, kBhvrEventEnd}));
}

// A component record: type word, name at 12, option byte at 68, instance data from 72.
std::vector<uint8_t> Record(const char* name, uint8_t option, uint32_t dataBytes) {
    std::vector<uint8_t> bytes(kBhvrRecordDataOffset + dataBytes, 0);
    const uint32_t type = kBhvrServerId;
    std::memcpy(bytes.data(), &type, sizeof type);
    // Copies at most one byte less than the field holds; the buffer starts zeroed, so the name
    // always ends with a NUL.
    std::strncpy(reinterpret_cast<char*>(bytes.data() + kBhvrRecordNameOffset), name,
                 kBhvrRecordNameBytes - 1);
    bytes[kBhvrRecordOptionOffset] = option;
    // Numbered from 1, so data copied from a wrong offset, or left at zero, would fail the
    // comparison.
    for (uint32_t i = 0; i < dataBytes; ++i) bytes[kBhvrRecordDataOffset + i] = static_cast<uint8_t>(i + 1);
    return bytes;
}

TEST_F(BehaviourClientTest, ComponentRecordsBecomeParametersOfTheirCreator) {
    bhvrContext* context = Context();
    // The last two rows differ by one byte: the creator wants 16, so 72 + 16 = 88 bytes make a
    // parameter and 87 do not.
    struct Row {
        const char* name;
        uint32_t dataBytes;
        bool made;
        uint8_t selector;
        bool hasData;
    } rows[] = {
        {"Recorder", 0, true, recorderIndex_, false},
        {"NoSuchMachine", 0, true, 0, false},                  // falls back to DefaultHFSM
        {"SixteenBytesLongName", 16, true, sizedIndex_, true}, // data copied from 72
        {"SixteenBytesLongName", 15, false, 0, false},         // too short for its data
    };
    for (const Row& row : rows) {
        std::vector<uint8_t> bytes = Record(row.name, 0x5A, row.dataBytes);
        WadChunkHeader header{};
        header.length = static_cast<uint32_t>(bytes.size());
        svrClientParm* made =
            context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(bytes.data()));
        ASSERT_EQ(made != nullptr, row.made) << row.name << " " << row.dataBytes;
        if (made == nullptr) continue;
        auto* parm = static_cast<bhvrClientParm*>(made);
        EXPECT_EQ(static_cast<uint8_t>(parm->selector), row.selector) << row.name;
        EXPECT_EQ(parm->kind, kBhvrKindHFSM);
        EXPECT_EQ(parm->auxByte, 0x5A);
        EXPECT_EQ(parm->ownsParm, 0);
        EXPECT_EQ(parm->data != nullptr, row.hasData);
        if (row.hasData) EXPECT_EQ(std::memcmp(parm->data, bytes.data() + kBhvrRecordDataOffset, 16), 0);
        // Given back through the context that made it, because the record came from that context's
        // allocator.
        context->ReleaseClientParm(&header, made);
    }
    // Shorter than the fixed part: refused.
    std::vector<uint8_t> shortRecord = Record("Recorder", 0, 0);
    WadChunkHeader header{};
    // The buffer really holds all 72 bytes; the header's length of 71 alone must cause the
    // refusal.
    header.length = kBhvrRecordDataOffset - 1;
    EXPECT_EQ(context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(shortRecord.data())),
              nullptr);
}

TEST_F(BehaviourClientTest, ARecordThatIsAlreadyAParmIsCopiedWholeAndOwnedByItsContext) {
    bhvrContext* context = Context();
    // A bare type word, a record shorter than the parameter structure, and one longer than it.
    for (uint32_t length : {4u, 20u, static_cast<uint32_t>(sizeof(bhvrClientParm)) + 24}) {
        std::vector<uint8_t> bytes(length, 0xEE);
        // Bit 16 beside the server id marks a record that is copied as it stands instead of being
        // looked up by name.
        const uint32_t type = kBhvrServerId | (1u << 16);
        std::memcpy(bytes.data(), &type, sizeof type);
        WadChunkHeader header{};
        header.length = length;
        svrClientParm* made =
            context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(bytes.data()));
        ASSERT_NE(made, nullptr) << length;
        // A short record is compared in full. The long one is compared over 16 bytes only: it is
        // filled with 0xEE, but ownsParm must read 0 in the copy, so the two cannot match
        // throughout.
        const size_t compared = length < sizeof(bhvrClientParm) ? length : 16;
        EXPECT_EQ(std::memcmp(made, bytes.data(), compared), 0) << "a whole copy";
        EXPECT_EQ(static_cast<bhvrClientParm*>(made)->ownsParm, 0);
        context->ReleaseClientParm(&header, made); // its own allocator frees it (ASan checks)
    }
    EXPECT_EQ(recorder_.made, 0) << "no creator consulted";
}

TEST_F(BehaviourClientTest, ABroadcastReachesEveryClientOnceAndSkipsPausedContexts) {
    bhvrContext* first = Context();
    bhvrContext* paused = Context();
    paused->halted = 1;
    bhvrContext* empty = Context();
    (void)empty;
    Client(static_cast<int8_t>(recorderIndex_), first);
    Client(static_cast<int8_t>(recorderIndex_), first);
    Client(static_cast<int8_t>(recorderIndex_), paused);
    bhvrServer_BroadcastImmediate(server_.get(), Event(10010));
    EXPECT_EQ(recording_.events, (std::vector<int32_t>{10010, 10010}));

    recording_.events.clear();
    // The context stays halted, so all three clients get the event this time.
    paused->pausable = 0; // not pause-sensitive: served while halted
    bhvrServer_BroadcastImmediate(server_.get(), Event(10011));
    EXPECT_EQ(recording_.events.size(), 3u);

    recording_.events.clear();
    paused->pausable = 1;
    paused->halted = 0;
    svrHaltPausable = 1;
    bhvrServer_BroadcastImmediate(server_.get(), Event(10012));
    // This flag is global to the process, so it is put back before the check, ahead of anything
    // else that broadcasts.
    svrHaltPausable = 0;
    EXPECT_TRUE(recording_.events.empty()) << "the global pause";
    // With no server the call must simply return.
    bhvrServer_Broadcast(nullptr, nullptr, Event(1));
}

TEST_F(BehaviourClientTest, ABroadcastInsideAHandlerLeavesTheOuterOneWhole) {
    bhvrContext* context = Context();
    for (int i = 0; i < 3; ++i) Client(static_cast<int8_t>(recorderIndex_), context);
    // Lets only the first delivery of 10020 start the inner broadcast. The record then reads
    // 10020, three times 10021, and twice 10020 as the outer walk goes on with the remaining two
    // clients.
    int nested = 0;
    recording_.onEvent = [&](const bhvrEvent& event) {
        if (event.number == 10020 && nested++ == 0)
            bhvrServer_BroadcastImmediate(server_.get(), Event(10021));
    };
    bhvrServer_BroadcastImmediate(server_.get(), Event(10020));
    int outer = 0, inner = 0;
    for (int32_t number : recording_.events) (number == 10020 ? outer : inner) += 1;
    EXPECT_EQ(outer, 3) << "each client once, not again after the inner walk";
    EXPECT_EQ(inner, 3);
    EXPECT_FALSE(bhvrServer_ReachedInBroadcast(clients_[0]));

    // Nesting past its depth is dropped, not run without its marks.
    recording_.events.clear();
    // Each delivery broadcasts the next number from inside the handler. Without a depth limit the
    // chain would run from 10030 to 10040 and record 11 events, so the smaller count shows where
    // nesting stops.
    recording_.onEvent = [&](const bhvrEvent& event) {
        if (event.number < 10040) bhvrServer_BroadcastImmediate(server_.get(), Event(event.number + 1));
    };
    bhvrContext* lone = context;
    while (svrClientList* c = lone->active.head) lone->active.Unlink(c);
    // Client() raises this count by hand, so emptying the list by hand has to lower it too. With
    // one client left, each nesting level records exactly one event.
    lone->activeClientCount = 0;
    Client(static_cast<int8_t>(recorderIndex_), lone);
    bhvrServer_BroadcastImmediate(server_.get(), Event(10030));
    EXPECT_EQ(recording_.events.size(), kBhvrBroadcastDepth);
}

} // namespace
