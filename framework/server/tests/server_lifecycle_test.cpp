// Servers, contexts and the client life cycle through the public server API.
#include "framework/server/tests/svr_test_support.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"

using namespace svrtest;

namespace {

// The destruction order test adds 10 to both ids and gets 13 and 15, so its servers do not clash
// with the fixture's server 3.
constexpr uint8_t kServerA = 3;
constexpr uint8_t kServerB = 5;

// Holds one registered list server that has not been updated yet, so requests run at once until a
// test calls MakeIdle.
class ServerLifecycleTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        server = std::make_unique<ListServer>(kServerA);
        server->Register();
    }
    // Destroys the server, with the contexts and kept parms it still holds, while the base fixture
    // is still up.
    void TearDown() override {
        server.reset();
        FrameworkTest::TearDown();
    }
    /// A server that has ended its first update: requests queue from now on.
    void MakeIdle() { server->Update(nullptr); }

    std::unique_ptr<ListServer> server;
};

// A lookup has to answer null for an id without a server as well as for ids far out of range, such
// as 1000.
TEST_F(ServerLifecycleTest, ServerTableHoldsRegisteredServersOnly) {
    EXPECT_EQ(svrGetServer(kServerA), server.get());
    for (uint32_t id : {0u, 1u, 24u, 25u, 1000u}) EXPECT_EQ(svrGetServer(id), nullptr) << id;
    {
        AssertCapture asserts;
        // Register refuses id 24 with one assert, which the capture counts, and the table stays as
        // it was.
        ListServer outside(24);
        outside.Register();
        EXPECT_EQ(asserts.count(), 1);
        EXPECT_EQ(svrGetServer(24), nullptr);
    }
    {
        // The inner block ends this server's life, so the last check sees the table after its
        // destructor has run.
        ListServer other(kServerB);
        other.Register();
        EXPECT_EQ(svrGetServer(kServerB), &other);
    }
    EXPECT_EQ(svrGetServer(kServerB), nullptr) << "a destroyed server leaves the table";
}

TEST_F(ServerLifecycleTest, RequestsRunAtOnceOnlyInsideImmediateScopesOrWhileBusy) {
    // The four states in which a request can arrive: before the first update, after it, after it
    // but inside an immediate scope, and with the busy state cleared before any context exists.
    enum Phase { kNewServer, kAfterUpdate, kAfterUpdateInScope, kClearedAtCreation };
    struct Row {
        Phase phase;
        bool activeAtOnce;
    } rows[] = {
        {kNewServer, true}, {kAfterUpdate, false}, {kAfterUpdateInScope, true}, {kClearedAtCreation, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.phase);
        ListServer s(kServerB);
        s.Register();
        // Shows that it is the busy state that counts, not the update: without any update the
        // request is queued all the same.
        if (row.phase == kClearedAtCreation) s.ClearBusy();
        ListContext* context = s.MakeContext("ctx");
        ASSERT_NE(context, nullptr);
        TestClient* client = s.MakeClient(context, "c");
        if (row.phase == kAfterUpdate || row.phase == kAfterUpdateInScope) s.Update(nullptr);
        {
            // Held by pointer so that just one row opens it. It closes with the block, before the
            // flush.
            std::unique_ptr<svrImmediateScope> scope;
            if (row.phase == kAfterUpdateInScope) scope = std::make_unique<svrImmediateScope>();
            // True in every row, whether the request ran or was only queued; the checks after the
            // block tell the two apart.
            EXPECT_TRUE(s.Activate(client));
        }
        EXPECT_EQ(client->IsActive(), row.activeAtOnce);
        EXPECT_EQ(client->pendingRequest, row.activeAtOnce ? kSvrRequestNone : kSvrRequestActivate);
        // For rows already active the queue is empty and the flush must change nothing. The count
        // of 1 below also rules out a second activation.
        s.FlushRequests();
        EXPECT_TRUE(client->IsActive()) << "the flush runs what was queued";
        EXPECT_EQ(client->pendingRequest, kSvrRequestNone);
        EXPECT_EQ(context->activeClientCount, 1u);
    }
}

// The second request overwrites the pending kind and finds the client already queued, so the count
// stays at 1. The flush then meets a deactivation of a client that was never active, and just
// clears it.
TEST_F(ServerLifecycleTest, ALaterRequestReplacesAnEarlierOneWithoutASecondEntry) {
    ListContext* context = server->MakeContext("ctx");
    TestClient* client = server->MakeClient(context, "c");
    MakeIdle();
    server->Activate(client);
    server->Deactivate(client);
    EXPECT_EQ(server->requestQueue.Count(), 1u);
    EXPECT_EQ(client->pendingRequest, kSvrRequestDeactivate);
    server->FlushRequests();
    EXPECT_FALSE(client->IsActive());
    EXPECT_EQ(client->pendingRequest, kSvrRequestNone);
    EXPECT_EQ(server->requestQueue.Count(), 0u);
}

TEST_F(ServerLifecycleTest, FlushRunsRequestsLastInFirstOut) {
    ListContext* context = server->MakeContext("ctx");
    TestClient* a = server->MakeClient(context, "a");
    TestClient* b = server->MakeClient(context, "b");
    TestClient* c = server->MakeClient(context, "c");
    MakeIdle();
    for (TestClient* client : {a, b, c}) server->Activate(client);
    // Drops the events of the setup, so that the log holds only what the flush does.
    Events().clear();
    server->FlushRequests();
    EXPECT_EQ(Events(), (std::vector<std::string>{"activate c", "activate b", "activate a"}));
}

// A refused request goes back for the next flush, not the running one. So each flush asks each
// client exactly once and ends, instead of asking for ever.
TEST_F(ServerLifecycleTest, RefusedActivationWaitsForEachFlushUntilAcceptedOrCancelled) {
    ListContext* context = server->MakeContext("ctx");
    TestClient* accepted = server->MakeClient(context, "accepted");
    TestClient* cancelled = server->MakeClient(context, "cancelled");
    MakeIdle();
    context->refuseActivate = true;
    server->Activate(accepted);
    server->Activate(cancelled);
    for (int flush = 0; flush < 3; ++flush) {
        Events().clear();
        server->FlushRequests();
        // The context logs the question even when it refuses, so two events mean that both clients
        // were asked once.
        EXPECT_EQ(Events().size(), 2u) << "both asked again at flush " << flush;
        EXPECT_FALSE(accepted->IsActive());
        EXPECT_EQ(accepted->pendingRequest, kSvrRequestActivate);
        EXPECT_EQ(server->requestQueue.Count(), 2u);
    }
    // Takes this client out for good, so the flush below asks only the other one although the
    // refusal has been lifted.
    EXPECT_EQ(server->CancelRequest(cancelled), kSvrRequestActivate);
    context->refuseActivate = false;
    Events().clear();
    server->FlushRequests();
    EXPECT_EQ(Events(), (std::vector<std::string>{"activate accepted"}));
    EXPECT_TRUE(accepted->IsActive());
    EXPECT_FALSE(cancelled->IsActive());
    EXPECT_EQ(server->requestQueue.Count(), 0u);
}

TEST_F(ServerLifecycleTest, CancellingDuringAFlush) {
    ListContext* context = server->MakeContext("ctx");
    TestClient* first = server->MakeClient(context, "first");
    TestClient* second = server->MakeClient(context, "second");
    MakeIdle();
    server->Activate(first);
    server->Activate(second); // flushed first: last in, first out
    // 0 is the kind returned when nothing is pending, so the checks below also fail if the hook
    // never ran.
    uint8_t ownKind = 0;
    uint8_t otherKind = 0;
    // Runs in the middle of the flush, while `second` executes and `first` still waits. Cancel
    // finds `second` in executing_ and merely reports its kind. For `first` it goes through
    // CancelQueued, and the flush passes over the place it held.
    context->onCanActivate = [&](TestClient* client) {
        if (client == second) {
            ownKind = server->CancelRequest(second);  // the entry being executed
            otherKind = server->CancelRequest(first); // waiting in the stack being flushed
        }
        return true;
    };
    Events().clear();
    server->FlushRequests();
    EXPECT_EQ(ownKind, kSvrRequestActivate);
    EXPECT_EQ(otherKind, kSvrRequestActivate);
    EXPECT_TRUE(second->IsActive()) << "cancelling the executing entry changes nothing";
    EXPECT_FALSE(first->IsActive()) << "the cancelled entry is skipped";
    EXPECT_EQ(first->pendingRequest, kSvrRequestNone);
    EXPECT_EQ(Events(), (std::vector<std::string>{"activate second"}));
}

TEST_F(ServerLifecycleTest, ARequestQueuedWhileItsOwnRequestRunsIsNotLost) {
    ListContext* context = server->MakeContext("ctx");
    TestClient* client = server->MakeClient(context, "c");
    MakeIdle();
    server->Activate(client);
    // Queues the opposite request for the same client before its activation has finished. The end
    // of that activation must not wipe out the newer request.
    context->onCanActivate = [&](TestClient* c) {
        server->QueueDeactivate(c); // a module changes its mind during the activation
        return true;
    };
    server->FlushRequests();
    // The running activation is completed first; the deactivation then waits for the next flush.
    EXPECT_TRUE(client->IsActive());
    EXPECT_EQ(client->pendingRequest, kSvrRequestDeactivate);
    context->onCanActivate = nullptr;
    server->FlushRequests();
    EXPECT_FALSE(client->IsActive());
    EXPECT_EQ(client->pendingRequest, kSvrRequestNone);
}

// The entry has to leave the queue and the pending kind has to be cleared, or the next flush would
// run the request a second time.
TEST_F(ServerLifecycleTest, ExecuteRequestNowTakesTheEntryOut) {
    ListContext* context = server->MakeContext("ctx");
    TestClient* client = server->MakeClient(context, "c");
    MakeIdle();
    server->Activate(client);
    {
        // The server is idle and the queue does not make it busy by itself, so the scope is what
        // lets the request run at once.
        svrImmediateScope immediate;
        EXPECT_TRUE(server->requestQueue.ExecuteRequestNow(server.get(), client));
    }
    EXPECT_TRUE(client->IsActive());
    EXPECT_EQ(client->pendingRequest, kSvrRequestNone);
    EXPECT_EQ(server->requestQueue.Count(), 0u);
}

TEST_F(ServerLifecycleTest, QueueShortcutsMovesResetsAndDisabling) {
    ListContext* context = server->MakeContext("ctx");
    TestClient* a = server->MakeClient(context, "a");
    TestClient* b = server->MakeClient(context, "b");
    MakeIdle();
    // The free functions take the object alone; the server comes from the id in the object's
    // header.
    svrQueueActivate(a);
    svrQueueDestroy(b);
    EXPECT_EQ(a->pendingRequest, kSvrRequestActivate);
    EXPECT_EQ(b->pendingRequest, kSvrRequestDestroy);
    // Takes back the destroy, so that `b` survives the flush. The deactivation queued next gives
    // it an entry again, hence the count of 2.
    EXPECT_EQ(svrCancelRequest(b), kSvrRequestDestroy);
    svrQueueDeactivate(b);
    EXPECT_EQ(server->requestQueue.Count(), 2u);

    // Pending entries survive a reset of the stack that holds them, in their order.
    server->requestQueue.ResetQueue();
    EXPECT_EQ(server->requestQueue.Count(), 2u);
    Events().clear();
    server->FlushRequests();
    EXPECT_EQ(Events(), (std::vector<std::string>{"activate a"})) << "b was inactive: nothing to ask";
    EXPECT_EQ(b->pendingRequest, kSvrRequestNone);

    // An entry moves to another queue.
    svrRequestQueue other;
    server->QueueDeactivate(a);
    // The entry changes queues while the pending kind stays in the object, so the other queue
    // still knows what to run.
    svrRequestQueue::MoveRequests(&server->requestQueue, &other, a);
    EXPECT_EQ(server->requestQueue.Count(), 0u);
    EXPECT_TRUE(other.Contains(a));
    {
        svrImmediateScope immediate; // a bare queue's flush does not make the server busy
        other.Flush(server.get());
    }
    EXPECT_FALSE(a->IsActive());
    EXPECT_EQ(a->pendingRequest, kSvrRequestNone);

    // A disabled queue keeps its requests.
    server->QueueActivate(a);
    server->requestQueue.DisableQueue();
    server->FlushRequests();
    EXPECT_FALSE(a->IsActive());
    EXPECT_EQ(a->pendingRequest, kSvrRequestActivate);
    // Cancelling works on a disabled queue too, and leaves nothing pending for the teardown.
    EXPECT_EQ(server->CancelRequest(a), kSvrRequestActivate);
}

// Entries must not depend on frame memory, however many frames pass before the flush.
TEST_F(ServerLifecycleTest, RequestsWaitAcrossFramesWhoseMemoryIsReused) {
    ASSERT_TRUE(FrameRegion_Init(1 << 20));
    ListContext* context = server->MakeContext("ctx");
    std::vector<TestClient*> clients;
    // With 100 items per chunk these requests need three chunks (100, 100 and 50), so the test
    // covers the links between chunks as well as the items.
    for (int i = 0; i < 250; ++i) clients.push_back(server->MakeClient(context, "c"));
    MakeIdle();
    for (TestClient* client : clients) server->Activate(client);
    const uint32_t queuedAt = server->requestQueue.FrameNumber();
    // Three frames pass without a flush; each scribbles over the frame memory it gets.
    for (int frame = 0; frame < 3; ++frame) {
        FrameRegion_Swap();
        AtomicFrameAllocator* allocator = FrameRegion_Current();
        // The fill covers the frame's range except for 64 bytes, so an entry stored there would
        // almost surely be overwritten with 0xCD.
        const uint64_t bytes = allocator->range.limit - allocator->range.base;
        std::memset(allocator->Allocate(static_cast<uint32_t>(bytes - 64), 8, "scribble"), 0xCD, bytes - 64);
    }
    server->FlushRequests();
    for (TestClient* client : clients) EXPECT_TRUE(client->IsActive());
    // The flush put a fresh stack in place, and that stack carries the number of a later frame.
    EXPECT_NE(server->requestQueue.FrameNumber(), queuedAt);
    FrameRegion_Release();
}

TEST_F(ServerLifecycleTest, SlotsStartAtOneAndAReleasedSlotIsHandedOutNext) {
    ListContext* first = server->MakeContext("first");
    ListContext* second = server->MakeContext("second");
    EXPECT_EQ(first->slotIndex, 1);
    EXPECT_EQ(second->slotIndex, 2);
    // Slots begin at 1, so 0 cannot name a context: this one lies in no other.
    EXPECT_EQ(first->ownerIndex, 0);
    EXPECT_EQ(server->ContextAtSlot(2), second);
    // Allowed because the context is inactive. `first` dangles afterwards, and its slot is empty
    // until the next creation.
    EXPECT_TRUE(server->Destroy(first));
    EXPECT_EQ(server->ContextAtSlot(1), nullptr);
    // Takes slot 1 again rather than the unused slot 3.
    ListContext* third = server->MakeContext("third");
    EXPECT_EQ(third->slotIndex, 1);
    EXPECT_EQ(Counts().contextsDeleted, 1);
}

TEST_F(ServerLifecycleTest, The800thContextIsRefusedLoudly) {
    std::vector<ListContext*> made;
    // Slot 0 is never handed out, so the 799 contexts take slots 1 to 799.
    for (int i = 0; i < 799; ++i) made.push_back(server->MakeContext("c"));
    EXPECT_EQ(made.back()->slotIndex, 799);
    EXPECT_EQ(server->inactiveContexts.count, 799);
    AssertCapture asserts;
    EXPECT_EQ(server->MakeContext("one too many"), nullptr);
    EXPECT_EQ(asserts.count(), 1);
    EXPECT_EQ(server->inactiveContexts.count, 799) << "the refused context is not kept";
    // The refused context had already been built and was deleted again, which is why one deletion
    // is counted although no test code destroyed anything yet.
    EXPECT_EQ(Counts().contextsDeleted, 1);
    server->refuseNewContext = true;
    // Frees a slot first, so that the null below can only come from the module's refusal and not
    // from a full table.
    EXPECT_TRUE(server->Destroy(made[0]));
    EXPECT_EQ(server->MakeContext("refused by the module"), nullptr);
}

TEST_F(ServerLifecycleTest, ContextStack) {
    ListContext* context = server->MakeContext("ctx");
    EXPECT_EQ(server->GetCurrentContext(), nullptr);
    EXPECT_EQ(server->PopContext(), nullptr);
    server->PushContext(context);
    server->PushContext(context);
    EXPECT_EQ(server->PopContext(), context);
    EXPECT_EQ(server->GetCurrentContext(), context) << "pushing twice needs two pops";
    EXPECT_EQ(server->PopContext(), context);
    EXPECT_EQ(server->GetCurrentContext(), nullptr);

    AssertCapture asserts;
    // The stack takes 32 contexts; the 33rd push is refused with a single assert.
    for (int i = 0; i < 33; ++i) server->PushContext(context);
    EXPECT_EQ(asserts.count(), 1);
    EXPECT_EQ(server->StackDepth(), 32);
    // A refused push still has to be matched by its own pop, which gives null and leaves the 32
    // real entries alone. Code that pairs each push with a pop therefore stays balanced after an
    // overflow.
    EXPECT_EQ(server->PopContext(), nullptr) << "the refused push is popped first";
    for (int i = 0; i < 32; ++i) EXPECT_EQ(server->PopContext(), context);
    EXPECT_EQ(server->StackDepth(), 0);
}

// A client goes into the context on top of its server's stack. With an empty stack there is
// nowhere to put it, and Create returns null.
TEST_F(ServerLifecycleTest, AClientNeedsACurrentContext) {
    TestParm parm = ClientParm(kServerA, 0, "orphan");
    EXPECT_EQ(server->Create(&parm, nullptr), nullptr);
}

TEST_F(ServerLifecycleTest, AContextActivatedByTwoOwnersStaysActiveUntilBothDeactivate) {
    ListContext* context = server->MakeContext("shared");
    svrImmediateScope immediate;
    EXPECT_TRUE(server->Activate(context));
    // False means that the state did not change, not that the request was lost: the count went up
    // to 2, and a matching Deactivate is now owed.
    EXPECT_FALSE(server->Activate(context)) << "already active: only counted";
    EXPECT_EQ(context->activationCount, 2u);
    // Counts active contexts, not activations.
    EXPECT_EQ(server->activeContextTotal, 1);
    // Drops the count from 2 to 1 and reports false, since one owner still holds the context. Only
    // the call that reaches 0 deactivates it and returns true.
    EXPECT_FALSE(server->Deactivate(context));
    EXPECT_TRUE(context->IsActive());
    EXPECT_TRUE(server->Deactivate(context));
    EXPECT_FALSE(context->IsActive());
    EXPECT_EQ(server->activeContexts.count, 0);
    EXPECT_EQ(server->inactiveContexts.count, 1);
    EXPECT_EQ(server->activeContextTotal, 0);
}

TEST_F(ServerLifecycleTest, ADestroyRequestOnAnActiveClientDeactivatesThenDestroys) {
    ListContext* context = server->MakeContext("ctx");
    TestClient* queued = server->MakeClient(context, "queued");
    TestClient* direct = server->MakeClient(context, "direct");
    // Both activations come before MakeIdle, so they run at once; after it they would only have
    // been queued.
    server->Activate(queued);
    server->Activate(direct);
    MakeIdle();
    server->QueueDestroy(queued);
    Events().clear();
    server->FlushRequests();
    // An active client cannot be destroyed directly, so the flush deactivates it first, all within
    // the one request.
    EXPECT_EQ(Events(), (std::vector<std::string>{"deactivate queued", "destroy queued"}));
    EXPECT_EQ(context->activeClientCount, 1u);

    // Deactivating a client whose destroy is pending removes and destroys it in the same call.
    server->QueueDestroy(direct);
    Events().clear();
    {
        svrImmediateScope immediate;
        // The client is gone when this returns, so `direct` must not be used again. Its queue
        // entry goes too, or the next flush would reach a deleted object.
        EXPECT_TRUE(server->Deactivate(direct));
    }
    EXPECT_EQ(Events(), (std::vector<std::string>{"deactivate direct", "destroy direct"}));
    EXPECT_EQ(context->activeClientCount, 0u);
    EXPECT_EQ(context->inactive.count, 0u);
    EXPECT_EQ(server->requestQueue.Count(), 0u);
}

TEST_F(ServerLifecycleTest, InitContextCreatesChildrenAndLeavesComponentContextsPushed) {
    ListServer other(kServerB);
    other.Register();
    ListServer wad(kSvrWadServerId);
    wad.Register();
    ListContext* package = wad.MakeContext("package");
    // The context on top of this server's stack becomes the owner package of whatever is created
    // while it stays there.
    wad.PushContext(package);

    TestParm* root = server->KeepParm(ContextParm(kServerA, "root"));
    TestParm* ownClient = server->KeepParm(ClientParm(kServerA, 0, "own client"));
    TestParm* component = server->KeepParm(ContextParm(kServerB, "component"));
    TestParm* componentClient = server->KeepParm(ClientParm(kServerB, 0, "component client"));
    TestParm* sameServerComponent = server->KeepParm(ContextParm(kServerA, "same server"));
    // The order matters: the component comes before the component client, because creating it
    // leaves it current on its server and the client goes into whatever is current there.
    for (TestParm* child : {ownClient, component, componentClient, sameServerComponent})
        AddChild(root, child);

    auto* context = static_cast<ListContext*>(server->Create(root, nullptr));
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->ownerPackage, package);
    EXPECT_EQ(server->GetCurrentContext(), nullptr) << "InitContext pops its own push";

    // The component is found by the id of its own server.
    auto* componentContext = static_cast<ListContext*>(context->FindClient(kServerB));
    ASSERT_NE(componentContext, nullptr);
    EXPECT_EQ(componentContext->label, "component");
    EXPECT_EQ(other.GetCurrentContext(), componentContext) << "left pushed on its own server";
    ASSERT_EQ(componentContext->activeClientCount, 1u) << "the later child of that server went into it";
    EXPECT_EQ(AsClient(componentContext->active.head)->label, "component client");
    ASSERT_EQ(context->activeClientCount, 1u) << "client children are activated (the servers are busy)";
    EXPECT_EQ(AsClient(context->active.head)->label, "own client");
    // The two are the root context and the component on the same server; the third context belongs
    // to the other server.
    EXPECT_EQ(server->inactiveContexts.count, 2) << "the same-server component is a context of this server";

    // Undoes what the creation left pushed. Pops and pushes have to pair up, so the stack of the
    // other server is empty again after the last pop below.
    context->PopComponentContexts();
    EXPECT_EQ(other.GetCurrentContext(), nullptr);
    context->PushComponentContexts();
    EXPECT_EQ(other.GetCurrentContext(), componentContext);
    EXPECT_EQ(server->GetCurrentContext(), nullptr)
        << "a component of the context's own server is not pushed";
    context->PopComponentContexts();

    // Activation reaches the components; the server's release destroys them.
    {
        svrImmediateScope immediate;
        EXPECT_TRUE(server->Activate(context));
        EXPECT_TRUE(componentContext->IsActive());
        EXPECT_TRUE(server->Deactivate(context));
        EXPECT_FALSE(componentContext->IsActive());
    }
    // Three contexts go with this one call: the root, the component on the other server and the
    // one on the same server. The two clients inside them go as well.
    EXPECT_TRUE(server->Destroy(context));
    EXPECT_EQ(other.inactiveContexts.count, 0);
    EXPECT_EQ(server->inactiveContexts.count, 0);
    EXPECT_EQ(Counts().contextsDeleted, 3);
    EXPECT_EQ(Counts().clientsDestroyed, 2);
    wad.PopContext();
    FreeChildren(root);
}

// A context and its component live on different servers, and each side refers to the other.
// Whichever server goes first must undo the link, so that the second does not touch freed memory.
TEST_F(ServerLifecycleTest, ServersGoInEitherOrderWhileComponentsLinkThem) {
    for (bool ownerFirst : {true, false}) {
        SCOPED_TRACE(ownerFirst);
        auto owner = std::make_unique<ListServer>(kServerA + 10);
        auto components = std::make_unique<ListServer>(kServerB + 10);
        owner->Register();
        components->Register();
        TestParm* root = owner->KeepParm(ContextParm(kServerA + 10, "owner"));
        // Kept by the owner server, not by the component's own, so the parm is still there when
        // the component's server is destroyed first.
        TestParm* child = owner->KeepParm(ContextParm(kServerB + 10, "component"));
        AddChild(root, child);
        auto* context = static_cast<ListContext*>(owner->Create(root, nullptr));
        // The creation left the component pushed on its server; this takes it off again.
        components->PopContext();
        {
            svrImmediateScope immediate;
            owner->Activate(context);
        }
        // Activating the owner reached across to the other server, so the component is active when
        // the servers start to go.
        EXPECT_EQ(components->activeContexts.count, 1);
        FreeChildren(root); // the owner server keeps the parm and frees it with itself
        if (ownerFirst) {
            owner.reset();
            // The owner's context took its component along, so nothing of it may remain on the
            // surviving server.
            EXPECT_EQ(components->activeContexts.count + components->inactiveContexts.count, 0);
            components.reset();
        } else {
            components.reset(); // the component takes itself out of its owner's blocks
            // `context` is still alive here. With its one component gone, its block was freed and
            // the chain is empty.
            EXPECT_EQ(context->componentBlocks, nullptr);
            owner.reset();
        }
    }
}

TEST_F(ServerLifecycleTest, MoveClientToCurrentKeepsTheClientActive) {
    ListContext* from = server->MakeContext("from");
    ListContext* to = server->MakeContext("to");
    TestClient* client = server->MakeClient(from, "c");
    server->Activate(client);
    MakeIdle(); // the move must not merely queue
    // The destination is whatever context is on top of the stack at the time of the move.
    server->PushContext(to);
    server->MoveClientToCurrent(client);
    server->PopContext();
    EXPECT_TRUE(client->IsActive());
    // Ownership is recorded as the slot of the context, so the move has to rewrite it along with
    // the lists and both counts.
    EXPECT_EQ(client->ownerIndex, to->slotIndex);
    EXPECT_EQ(from->activeClientCount, 0u);
    EXPECT_EQ(to->activeClientCount, 1u);
    EXPECT_EQ(to->active.head, client);
    EXPECT_EQ(from->active.head, nullptr);
}

// A client named while it is still being attached (a nested context's record naming the object
// that owns it) is in no list yet: a move then would leave it linked in both contexts.
TEST_F(ServerLifecycleTest, MoveClientToCurrentRefusesAClientStillBeingAttached) {
    ListContext* from = server->MakeContext("from");
    ListContext* to = server->MakeContext("to");
    TestClient* earlier = server->MakeClient(from, "earlier");
    // Called from within MakeClient, before the new client is linked into the inactive list.
    from->onAttach = [&](TestClient* client) {
        svrImmediateScope immediate;
        server->PushContext(to);
        server->MoveClientToCurrent(client);
        server->PopContext();
    };
    TestClient* client = server->MakeClient(from, "c");
    // The hook would otherwise fire for every later client of this context.
    from->onAttach = nullptr;
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->ownerIndex, from->slotIndex);
    // A move at that point would have unlinked a client that was in no list, which could damage
    // the neighbours; the earlier client shows that this did not happen.
    EXPECT_TRUE(from->inactive.Contains(earlier)) << "the list it was to leave is whole";
    EXPECT_TRUE(from->inactive.Contains(client));
    EXPECT_EQ(from->inactive.count, 2u);
    EXPECT_TRUE(to->inactive.Empty());
    EXPECT_EQ(to->inactive.count, 0u);
    // Once linked it moves as any other.
    {
        svrImmediateScope immediate;
        server->PushContext(to);
        server->MoveClientToCurrent(client);
        server->PopContext();
    }
    EXPECT_EQ(client->ownerIndex, to->slotIndex);
    EXPECT_EQ(to->inactive.head, client);
    EXPECT_EQ(from->inactive.head, earlier);
    EXPECT_EQ(from->inactive.count, 1u);
}

// Follows a parm through its three sources: the heap when no pool is set, the pushed pool, and the
// current context in the case of client records.
TEST_F(ServerLifecycleTest, CreateClientParm) {
    ListContext* context = server->MakeContext("ctx");
    svrClientType contextRecord{kServerA | kSvrContextBit | (7u << 8)};
    svrClientType clientRecord{kServerA | (2u << kSvrKindShift)};

    svrClientParm* fromHeap = server->CreateClientParm(nullptr, &contextRecord);
    ASSERT_NE(fromHeap, nullptr);
    // The data component bit is added to the type word; everything else in the record's word is
    // carried over.
    EXPECT_EQ(fromHeap->typeWord, contextRecord.typeWord | kSvrContextBit | kSvrDataComponentBit);
    EXPECT_EQ(static_cast<svrMultiClientParm*>(fromHeap)->children, nullptr);
    // With no pool pushed the parm came from the heap, so the test frees it itself.
    Mem_GlobalFree(fromHeap);

    MemPool* pool = Mem_CreatePool(Mem_GetCurrentHeap(), sizeof(svrMultiClientParm), 4, 4, 8, 0, 0);
    ASSERT_NE(pool, nullptr);
    svrParmPoolSet set{pool, nullptr};
    ASSERT_TRUE(svrPushParmPool(&set));
    svrClientParm* fromPool = server->CreateClientParm(nullptr, &contextRecord);
    EXPECT_TRUE(Mem_PoolOwns(pool, fromPool));
    // The pool is taken off the stack before it is destroyed, so that no later parm is drawn from
    // it. `fromPool` goes with the pool and is not freed on its own.
    svrPopParmPool();
    Mem_DestroyPool(pool);

    // The current context is what makes a client's parm, so without one the result is null. A
    // context record, as above, needs none.
    EXPECT_EQ(server->CreateClientParm(nullptr, &clientRecord), nullptr) << "no current context";
    server->PushContext(context);
    auto* clientParm = static_cast<TestParm*>(server->CreateClientParm(nullptr, &clientRecord));
    ASSERT_NE(clientParm, nullptr);
    EXPECT_EQ(clientParm->label, "made by ctx");
    // Released while the context that made it is still current.
    server->ReleaseClientParm(nullptr, clientParm);
    server->PopContext();
}

} // namespace
