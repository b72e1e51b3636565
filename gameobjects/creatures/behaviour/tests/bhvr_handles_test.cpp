// Behaviour clients' handles and pad receivers: a handle finds its client until the client goes,
// never a later client in the same slot; a pad receiver brings the event server's button events
// to its client and leaves the server as the client goes.
#include "gameobjects/creatures/behaviour/bhvr_handles.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/server/evt_server.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Built by a lambda so that one field can be set while the object stays const. It outlives the
// clients that are given its address.
const svrClientParm kParm = [] {
    svrClientParm p;
    p.typeWord = kBhvrServerId;
    return p;
}();

class Client final : public bhvrClient {
public:
    Client() : bhvrClient(&kParm, nullptr) {}
    // Keeps the numbers in order of arrival, so tests can check both which events came and their
    // sequence.
    bool HandleEvent(bhvrExecutor*, const bhvrEvent& event) override {
        events.push_back(event.number);
        return true;
    }
    std::vector<int32_t> events;
};

// Only takes up server slots: it has no owner and ignores what it receives.
class OtherReceiver final : public evtReceiver {
public:
    svrContextBase* OwnerContext() override { return nullptr; }
    void Receive(const bhvrEvent&) override {}
};

TEST(BhvrHandles, AHandleFindsItsClientUntilItGoesAndNeverTheSlotsNextClient) {
    // The count covers the whole process, so the test compares with this reading instead of zero.
    const uint32_t before = bhvrClient_LiveHandles();
    auto first = std::make_unique<Client>();
    // Must come before the first GetHandle, which makes the handle that PeekHandle only looks for.
    EXPECT_TRUE(bhvrClient_PeekHandle(first.get()).IsNone()) << "made only when asked";
    const bhvrClientHandle h = bhvrClient_GetHandle(first.get());
    EXPECT_FALSE(h.IsNone());
    EXPECT_EQ(bhvrClient_GetHandle(first.get()), h);
    EXPECT_EQ(bhvrClient_FromHandle(h), first.get());
    first.reset();
    EXPECT_EQ(bhvrClient_FromHandle(h), nullptr);
    EXPECT_EQ(bhvrClient_LiveHandles(), before);
    Client second;
    const bhvrClientHandle again = bhvrClient_GetHandle(&second);
    EXPECT_EQ(again.index, h.index) << "the freed slot is reused";
    // Same index yet unequal, so a handle carries more than its slot number; that is what keeps
    // the old one from finding the second client.
    EXPECT_NE(again, h);
    EXPECT_EQ(bhvrClient_FromHandle(h), nullptr);
    EXPECT_EQ(bhvrClient_FromHandle(again), &second);
    EXPECT_EQ(bhvrClient_FromHandle(bhvrClientHandle{}), nullptr);
    EXPECT_EQ(bhvrClient_GetHandle(nullptr), bhvrClientHandle{});
}

TEST(BhvrHandles, AFullTableGivesNoHandleUntilAClientGoes) {
    std::vector<std::unique_ptr<Client>> clients;
    while (bhvrClient_LiveHandles() < uint32_t(kBhvrHandleCapacity)) {
        clients.push_back(std::make_unique<Client>());
        // The assertion also ends the loop: a refused handle would leave the live count unchanged
        // and the loop would never finish.
        ASSERT_FALSE(bhvrClient_GetHandle(clients.back().get()).IsNone());
    }
    Client late;
    EXPECT_TRUE(bhvrClient_GetHandle(&late).IsNone());
    // Asks again while the table is still full; the empty handle it gets finds no client.
    EXPECT_EQ(bhvrClient_FromHandle(bhvrClient_GetHandle(&late)), nullptr);
    clients.pop_back();
    EXPECT_EQ(bhvrClient_FromHandle(bhvrClient_GetHandle(&late)), &late);
}

class BhvrPadReceivers : public ::testing::Test {
protected:
    void SetUp() override { server_ = evtServer_Create(); }
    void TearDown() override { evtServer_Destroy(); }
    // Takes the full set of buttons held, not a change, so Press(0x0) releases whatever was down.
    void Press(uint32_t buttons) {
        evtPadState pad;
        pad.buttons = buttons;
        evtServer_UpdateButtons(server_, pad, 0.016f);
    }
    evtServer* server_ = nullptr;
};

TEST_F(BhvrPadReceivers, AClientsReceiverBringsButtonEventsAndLeavesTheServerWithTheClient) {
    auto client = std::make_unique<Client>();
    Client quiet;
    EXPECT_FALSE(bhvrClient_ArePadEventsEnabled(client.get()));
    EXPECT_FALSE(bhvrClient_SetPadEvents(client.get(), false)) << "nothing to unregister";
    ASSERT_TRUE(bhvrClient_SetPadEvents(client.get(), true));
    ASSERT_TRUE(bhvrClient_SetPadEvents(client.get(), true)) << "twice: still one slot";
    EXPECT_EQ(server_->receiverCount, 1);
    EXPECT_TRUE(bhvrClient_ArePadEventsEnabled(client.get()));
    EXPECT_FALSE(bhvrClient_ArePadEventsEnabled(&quiet));
    Press(0x1);
    Press(0x0);
    // Bit 0 gives 200 when pressed and 201 when released; the next test gets 202 for pressing bit
    // 1.
    EXPECT_EQ(client->events, (std::vector<int32_t>{200, 201}));
    EXPECT_TRUE(quiet.events.empty());

    ASSERT_TRUE(bhvrClient_SetPadEvents(client.get(), false));
    EXPECT_EQ(server_->receiverCount, 0);
    Press(0x1);
    EXPECT_EQ(client->events.size(), 2u);
    // Releases the button while no receiver is registered, so the last Press(0x1) is a new press
    // and not a button still held.
    Press(0x0);

    ASSERT_TRUE(bhvrClient_SetPadEvents(client.get(), true));
    // Fetched while the client exists; after the reset it serves only as an address to look up.
    const evtReceiver* receiver = bhvrClient_PadReceiver(client.get());
    ASSERT_NE(receiver, nullptr);
    client.reset();
    EXPECT_FALSE(evtServer_IsReceiverRegistered(server_, receiver)) << "the client took it out as it went";
    EXPECT_EQ(server_->receiverCount, 0);
    Press(0x1); // nothing to reach, nothing read
}

TEST_F(BhvrPadReceivers, AFullServerRefusesAndAGoneClientsReceiverServesAnother) {
    // One fewer than the server holds, which leaves exactly one slot for the first client's
    // receiver.
    OtherReceiver others[kEvtReceiverCount - 1];
    for (OtherReceiver& r : others) ASSERT_TRUE(server_->SetReceiverRegistered(&r, true));
    std::vector<std::unique_ptr<Client>> clients;
    clients.push_back(std::make_unique<Client>());
    ASSERT_TRUE(bhvrClient_SetPadEvents(clients[0].get(), true));
    Client late;
    EXPECT_FALSE(bhvrClient_SetPadEvents(&late, true)) << "all 32 server slots taken";
    EXPECT_FALSE(bhvrClient_ArePadEventsEnabled(&late));
    // Destroying the client frees its server slot, so the same request from late now succeeds.
    clients.clear();
    EXPECT_TRUE(bhvrClient_SetPadEvents(&late, true));
    Press(0x2);
    EXPECT_EQ(late.events, (std::vector<int32_t>{202}));
    // These receivers are locals that end with the test body, before TearDown destroys the server,
    // so they are taken out by hand; late's own receiver leaves when late is destroyed.
    for (OtherReceiver& r : others) server_->SetReceiverRegistered(&r, false);
}

} // namespace
