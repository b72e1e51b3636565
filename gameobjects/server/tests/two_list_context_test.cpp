// Two-list contexts: kind 0 updated before kind 1 whatever the activation order, refusals that
// leave every list as it was, a queued destruction that ends a deactivation, and a shutdown that
// ends even when a client refuses to go. And the collision classes' deleting destructors.
#include "core/memory/global_operators.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/server/two_list_context.h"

#include <new>

namespace {

using namespace svrtest;

using TwoListServer = TestServer<svrMultiClientContainer<2>>;
// Makes sure the tests really run the two-list class: the test server must build its contexts on
// svrTwoListContext when its container has two kinds.
static_assert(std::is_base_of_v<svrTwoListContext, TwoListServer::Context>);

class TwoListContextTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        server = std::make_unique<TwoListServer>(8);
        server->Register();
        context = server->MakeContext("fx");
        // The context is activated at once, so each test starts with an active context that has no
        // clients.
        svrImmediateScope immediate;
        server->Activate(context);
    }
    void TearDown() override {
        // The server must go while the framework is still up. Left to the member's destructor, it
        // would outlive the base TearDown.
        server.reset();
        FrameworkTest::TearDown();
    }
    // Runs one update and returns the names of the clients updated, in order: "update lineB" gives
    // "lineB", and events of other kinds are dropped. The update also leaves the server no longer
    // busy, so later activations need an immediate scope to run at once.
    std::vector<std::string> Updated() {
        Events().clear();
        server->Update(nullptr);
        std::vector<std::string> updated;
        for (const std::string& e : Events())
            if (e.rfind("update ", 0) == 0) updated.push_back(e.substr(7));
        return updated;
    }

    std::unique_ptr<TwoListServer> server;
    TwoListServer::Context* context = nullptr;
};

TEST_F(TwoListContextTest, KindZeroIsUpdatedFirstEachKindInActivationOrder) {
    EXPECT_TRUE(Updated().empty()) << "no active clients: nothing";
    // The creation order differs on purpose from the activation order used below, so the expected
    // lists can only match if activation order decides.
    TestClient* curveA = server->MakeClient(context, "curveA", 0);
    TestClient* lineA = server->MakeClient(context, "lineA", 1);
    TestClient* lineB = server->MakeClient(context, "lineB", 1);
    TestClient* curveB = server->MakeClient(context, "curveB", 0);
    {
        svrImmediateScope immediate;
        for (TestClient* c : {lineB, lineA}) server->Activate(c);
    }
    EXPECT_EQ(Updated(), (std::vector<std::string>{"lineB", "lineA"})) << "list 0 empty: list 1 at once";
    {
        svrImmediateScope immediate;
        for (TestClient* c : {curveB, curveA}) server->Activate(c);
    }
    // The kind 0 clients were activated last and still come first; within each kind the activation
    // order stays.
    EXPECT_EQ(Updated(), (std::vector<std::string>{"curveB", "curveA", "lineB", "lineA"}));
    EXPECT_EQ(context->activeClientCount, 4u);
}

TEST_F(TwoListContextTest, AQueuedActivationWaitsAndARefusalChangesNothing) {
    TestClient* client = server->MakeClient(context, "c", 1);
    server->Update(nullptr); // the server is no longer busy: requests queue
    // True means the request was accepted, not that the client is active: it stays in the inactive
    // list until the queue is worked off.
    EXPECT_TRUE(context->ActivateClient(client));
    EXPECT_EQ(client->PendingRequest(), kSvrRequestActivate);
    EXPECT_EQ(context->inactive.head, client);

    // Lasts to the end of the test, so the activations and the deactivation below run directly.
    svrImmediateScope immediate;
    context->refuseActivate = true;
    // Comparing the change count also catches a client that was unlinked and put back, which the
    // list's contents alone would not show.
    const uint32_t changes = context->inactive.changeCount;
    EXPECT_FALSE(context->ActivateClient(client));
    EXPECT_EQ(context->inactive.changeCount, changes);
    EXPECT_EQ(context->activeClientCount, 0u);
    EXPECT_EQ(client->PendingRequest(), kSvrRequestActivate) << "its request stays";
    context->refuseActivate = false;
    EXPECT_TRUE(context->ActivateClient(client));
    EXPECT_EQ(client->PendingRequest(), kSvrRequestNone) << "activated at once: the request is withdrawn";
    // The client was made with kind 1, and the kind selects the list.
    EXPECT_EQ(context->active.lists[1].head, client);

    server->QueueDestroy(client);
    // Deactivation normally moves a client to the inactive list. With a destruction queued it is
    // removed instead, so the client pointer must not be used after this line.
    EXPECT_TRUE(context->DeactivateClient(client));
    EXPECT_EQ(Counts().clientsDestroyed, 1) << "deactivated with its destruction queued: removed";
    EXPECT_EQ(context->inactive.count, 0u);
}

TEST_F(TwoListContextTest, TheShutdownEndsAndPassesOverAClientThatRefuses) {
    std::vector<TestClient*> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(server->MakeClient(context, "c" + std::to_string(i), i % 2));
    // Not added to the vector, so it is never activated and is the one client the first shutdown
    // can remove.
    server->MakeClient(context, "idle", 0);
    {
        svrImmediateScope immediate;
        for (TestClient* c : clients) server->Activate(c);
    }
    server->Update(nullptr); // from here a deactivation outside an immediate scope would queue
    context->refuseDeactivate = true;
    // With four clients refusing, a loop that ran until the active lists were empty would never
    // end; the shutdown has to step past them.
    context->Shutdown();
    EXPECT_EQ(Counts().clientsDestroyed, 1) << "the inactive client";
    EXPECT_EQ(context->activeClientCount, 4u) << "refusing clients stay active";
    // A deactivation or destruction left in the queue would act on these clients later, after the
    // shutdown had given up on them.
    EXPECT_EQ(server->requestQueue.Count(), 0u) << "no queue names them";
    context->refuseDeactivate = false;
    context->Shutdown();
    // The counter runs on from the first shutdown: 1 idle client plus the 4 that now agree to go.
    EXPECT_EQ(Counts().clientsDestroyed, 5);
    EXPECT_EQ(context->activeClientCount, 0u);
    EXPECT_EQ(context->active.lists[0].head, nullptr);
    EXPECT_EQ(context->active.lists[1].head, nullptr);
}

// The collision classes

class NoClients : public collision::Context {
public:
    using collision::Context::Context;
    svrClientParm* CreateClientParm(const void*, const svrClientType*) override { return nullptr; }
    svrClientList* CreateClient(const svrClientParm*, void*) override { return nullptr; }
    void DestroyClient(svrClientList*) override {}
};

TEST(CollisionClasses, DeletingDestructorsFreeUnlessInPlace) {
    // Must come before the Mem_GlobalAlloc calls below.
    StartMemory();
    TestParm parm = ContextParm(collision::kServerId);
    int64_t destroyed = 0;
    // Counts through a pointer to a local of the test, because the object itself is gone when the
    // count is read. The count also shows that the derived destructor runs although Destroy
    // belongs to the base class.
    class Counted : public NoClients {
    public:
        Counted(const svrMultiClientParm* p, int64_t* n) : NoClients(p), count(n) {}
        ~Counted() override { ++*count; }
        int64_t* count;
    };
    alignas(16) unsigned char place[sizeof(Counted)];
    // Both flags are given and the in-place one wins: the destructor runs but the memory is left
    // alone, as it must be for a buffer on the stack.
    collision::Context::Destroy(new (place) Counted(&parm, &destroyed), kGoDestroyFree | kGoDestroyInPlace);
    EXPECT_EQ(destroyed, 1) << "destroyed, nothing freed";
    // Built on an allocated block because with the free flag alone Destroy also releases the
    // memory; nothing here deletes it afterwards.
    collision::Context::Destroy(new (Mem_GlobalAlloc(sizeof(Counted), 16)) Counted(&parm, &destroyed),
                                kGoDestroyFree);
    EXPECT_EQ(destroyed, 2);
    // A null context is accepted and does nothing.
    collision::Context::Destroy(nullptr, kGoDestroyFree);

    // The overrides only make the class concrete; no context is made on this server.
    class Server : public collision::Server {
    public:
        svrContextBase* NewContext(const svrMultiClientParm*, void*) override { return nullptr; }
        void DeleteContext(svrContextBase*) override {}
    };
    auto* server = new (Mem_GlobalAlloc(sizeof(Server), 16)) Server;
    EXPECT_EQ(server->serverId, collision::kServerId);
    collision::Server::Destroy(server, kGoDestroyFree);
}

} // namespace
