// The per-frame update: which contexts it visits, the global pause, the busy mirror and the
// package switch, ticked through Update.
#include "framework/server/tests/svr_test_support.h"

using namespace svrtest;

namespace {

// Goes into the type word of the parms built for this server. Two tests register a kSvrWadServerId
// server beside this one, so the two ids have to differ.
constexpr uint8_t kServerId = 9;

// Owns one registered server per test. The server is created after the base SetUp, which clears
// the server table and would wipe an earlier registration, and is destroyed before the base
// TearDown, because its destructor still destroys contexts and needs the framework state in place.
class ServerUpdateTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        server = std::make_unique<ListServer>(kServerId);
        server->Register();
    }
    void TearDown() override {
        server.reset();
        FrameworkTest::TearDown();
    }
    /// An active context with one active client.
    ListContext* ActiveContext(const std::string& label) {
        ListContext* context = server->MakeContext(label);
        TestClient* client = server->MakeClient(context, label);
        // Without this scope the two activations would wait in the request queue until the next
        // Update, and callers would get a context that is not active yet.
        svrImmediateScope immediate;
        server->Activate(context);
        server->Activate(client);
        return context;
    }
    // Reads the first client on the active list, so it suits contexts from ActiveContext, which
    // activates exactly one client.
    int Updates(ListContext* context) { return AsClient(context->active.head)->updates; }

    std::unique_ptr<ListServer> server;
};

// Each row gets its own context and client and a single Update, so the client's counter ends at 1
// or 0. The fourth row shows that pausable = 0 outranks both the context's own halt and the global
// one.
TEST_F(ServerUpdateTest, WhichContextsTheUpdateVisits) {
    struct Row {
        const char* name;
        uint8_t pausable;
        uint8_t halted;
        uint8_t haltPausable;
        bool withActiveClient;
        bool updated;
    } rows[] = {
        {"plain", 1, 0, 0, true, true},
        {"halted", 1, 1, 0, true, false},
        {"pausable work halted", 1, 0, 1, true, false},
        {"not pausable, halted", 0, 1, 1, true, true},
        {"no active client", 1, 0, 0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ListContext* context = server->MakeContext(row.name);
        TestClient* client = server->MakeClient(context, row.name);
        {
            svrImmediateScope immediate;
            server->Activate(context);
            if (row.withActiveClient) server->Activate(client);
        }
        context->pausable = row.pausable;
        context->halted = row.halted;
        svrHaltPausable = row.haltPausable;
        server->Update(nullptr);
        EXPECT_EQ(client->updates, row.updated ? 1 : 0);
        svrHaltPausable = 0;
        // Makes the deactivate and destroy below run at once instead of being queued for the next
        // row's Update.
        svrImmediateScope immediate;
        server->Deactivate(context);
        server->Destroy(context);
    }
}

// The counters add up over two updates, one after the pause and one after the resume. The ordinary
// context goes 0 then 1, the one that runs while paused goes 1 and stays at 1, and the one that is
// not pausable goes 1 then 2.
TEST_F(ServerUpdateTest, PauseStopsOrdinaryContextsAndResumeStopsPausedOnlyOnes) {
    struct Row {
        const char* name;
        uint8_t pausable;
        uint8_t runsWhilePaused;
        bool runsWhenPaused;
        bool runsWhenResumed;
    } rows[] = {
        {"ordinary", 1, 0, false, true},
        {"runs while paused", 1, 1, true, false},
        {"not pausable", 0, 0, true, true},
    };
    std::vector<ListContext*> contexts;
    for (const Row& row : rows) {
        contexts.push_back(ActiveContext(row.name));
        contexts.back()->pausable = row.pausable;
        contexts.back()->runsWhilePaused = row.runsWhilePaused;
    }
    server->PauseContexts();
    server->Update(nullptr);
    for (size_t i = 0; i < contexts.size(); ++i)
        EXPECT_EQ(Updates(contexts[i]), rows[i].runsWhenPaused ? 1 : 0) << rows[i].name;
    server->ResumeContexts();
    server->Update(nullptr);
    for (size_t i = 0; i < contexts.size(); ++i)
        EXPECT_EQ(Updates(contexts[i]), (rows[i].runsWhenPaused ? 1 : 0) + (rows[i].runsWhenResumed ? 1 : 0))
            << rows[i].name;
}

TEST_F(ServerUpdateTest, InactiveContextsArePausedTooAndStayPausedOnActivation) {
    ListContext* context = server->MakeContext("later");
    TestClient* client = server->MakeClient(context, "later");
    // The context is still inactive here. The pause has to reach it anyway and survive the
    // activation below, which is why the later update leaves the client at 0.
    server->PauseContexts();
    {
        svrImmediateScope immediate;
        server->Activate(context);
        server->Activate(client);
    }
    server->Update(nullptr);
    EXPECT_EQ(client->updates, 0);
}

TEST_F(ServerUpdateTest, TheUpdateFlushesFirstAndMirrorsTheBusyBit) {
    ListContext* context = ActiveContext("ctx");
    TestClient* late = server->MakeClient(context, "late");
    server->Update(nullptr); // ends the constructor's busy time
    EXPECT_FALSE(server->Busy());
    EXPECT_EQ(context->serverBusy, 0);
    // Made outside an immediate scope and outside an update, so the request is only queued and the
    // client stays inactive until the next flush.
    server->Activate(late);
    EXPECT_FALSE(late->IsActive());

    std::vector<std::pair<uint8_t, bool>> seen;
    context->onUpdate = [&](TestClient*) { seen.push_back({context->serverBusy, server->Busy()}); };
    // Drops the events of the set-up, so that the front entry checked below is the first thing
    // this update did.
    Events().clear();
    server->Update(nullptr);
    EXPECT_TRUE(late->IsActive());
    EXPECT_EQ(late->updates, 1) << "activated by the flush before the clients update";
    EXPECT_EQ(Events().front(), "activate late");
    // The loop would pass on an empty list, but late->updates being 1 already shows that the
    // callback ran.
    for (auto [mirror, busy] : seen) {
        EXPECT_EQ(mirror, 1);
        EXPECT_TRUE(busy);
    }
    EXPECT_EQ(context->serverBusy, 0);
    EXPECT_FALSE(server->Busy());
    EXPECT_EQ(server->CountActiveClients(), 2u);
}

TEST_F(ServerUpdateTest, RequestsMadeDuringTheUpdateRunAtOnce) {
    ListContext* context = ActiveContext("ctx");
    TestClient* other = server->MakeClient(context, "other");
    server->Update(nullptr);
    // The label check limits the request to the first client, so "other" does not activate itself
    // again if it is updated too.
    context->onUpdate = [&](TestClient* c) {
        if (c->label == "ctx") server->Activate(other);
    };
    server->Update(nullptr);
    EXPECT_TRUE(other->IsActive());
    EXPECT_EQ(server->requestQueue.Count(), 0u);
}

TEST_F(ServerUpdateTest, PackageSwitchMakesEachContextsPackageCurrent) {
    ListServer wad(kSvrWadServerId);
    wad.Register();
    ListContext* packageA = wad.MakeContext("A");
    ListContext* packageB = wad.MakeContext("B");
    ListContext* outer = wad.MakeContext("outer");
    server->flags |= kSvrFlagSwitchPackage;

    // A context takes the wad server's current context as its owner package when it is created.
    // The pushes therefore give A to first and second, and B to third.
    wad.PushContext(packageA);
    ListContext* first = ActiveContext("first");
    ListContext* second = ActiveContext("second");
    wad.PopContext();
    wad.PushContext(packageB);
    ListContext* third = ActiveContext("third");
    wad.PopContext();
    EXPECT_EQ(first->ownerPackage, packageA);
    EXPECT_EQ(third->ownerPackage, packageB);

    struct Seen {
        svrContextBase* package;
        svrContextBase* current;
    };
    std::vector<Seen> seen;
    for (ListContext* context : {first, second, third})
        context->onUpdate = [&](TestClient*) {
            seen.push_back({wad.GetCurrentContext(), server->GetCurrentContext()});
        };

    // A distinct package is made current so that restoring it can be told apart from leaving the
    // wad stack empty.
    wad.PushContext(outer);
    server->Update(nullptr);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].package, packageA);
    EXPECT_EQ(seen[0].current, first);
    EXPECT_EQ(seen[1].package, packageA);
    EXPECT_EQ(seen[1].current, second);
    EXPECT_EQ(seen[2].package, packageB);
    EXPECT_EQ(seen[2].current, third);
    EXPECT_EQ(wad.GetCurrentContext(), outer) << "the package the update found is current again";
    // Only outer is left on the wad stack and nothing on the server's own, so each push made by
    // the update was matched by a pop.
    EXPECT_EQ(wad.StackDepth(), 1);
    EXPECT_EQ(server->StackDepth(), 0);
    wad.PopContext();

    // Without the flag nothing is switched.
    seen.clear();
    server->flags &= ~kSvrFlagSwitchPackage;
    server->Update(nullptr);
    ASSERT_EQ(seen.size(), 3u);
    for (const Seen& s : seen) {
        // Both stacks are empty after the pop of outer, so the callbacks see no current context on
        // either server.
        EXPECT_EQ(s.package, nullptr);
        EXPECT_EQ(s.current, nullptr);
    }
}

/// Records the package-activation flag whenever one of its contexts is activated.
class RecordingServer : public ListServer {
public:
    using ListServer::ListServer;
    // Reads the flag before calling the base, so the value is the one in force when the activation
    // arrives.
    bool OnContextActivate(svrContextBase* context) override {
        flagsSeen.push_back(svrActivatingPackage);
        return ListServer::OnContextActivate(context);
    }
    std::vector<uint8_t> flagsSeen;
};

TEST_F(ServerUpdateTest, ActivatingAPackageMarksItsComponentActivation) {
    // Frees the id first, since the recording server registers under the same one. TearDown then
    // resets an empty pointer, which does nothing.
    server.reset();
    RecordingServer recording(kServerId);
    recording.Register();
    // Declared after the recording server and so destroyed before it, while the server of the
    // component context still exists.
    ListServer wad(kSvrWadServerId);
    wad.Register();
    TestParm* root = wad.KeepParm(ContextParm(kSvrWadServerId, "package"));
    TestParm* child = wad.KeepParm(ContextParm(kServerId, "component"));
    // The child has to be linked before Create, which walks the list to build the component along
    // with the package.
    AddChild(root, child);
    auto* package = static_cast<ListContext*>(wad.Create(root, nullptr));
    // The test pushed nothing on this server; this removes the component context that creating the
    // package left current.
    recording.PopContext();
    ListContext* own = recording.MakeContext("own");
    svrImmediateScope immediate;
    recording.Activate(own);
    wad.Activate(package);
    // The 0 comes from activating "own" directly, the 1 from the component activated through its
    // package.
    EXPECT_EQ(recording.flagsSeen, (std::vector<uint8_t>{0, 1}));
    EXPECT_EQ(svrActivatingPackage, 0) << "restored afterwards";
    FreeChildren(root);
}

// The first call deletes "active" with its two clients and the empty "inactive", giving 2 contexts
// and 2 clients. "shared" was activated twice, so it drops from two owners to one and survives.
// The second call deletes it and its client, bringing both tallies to 3.
TEST_F(ServerUpdateTest, DestroyAllContextsReleasesWhatNoOtherOwnerHolds) {
    ListContext* active = ActiveContext("active");
    ListContext* shared = ActiveContext("shared");
    {
        svrImmediateScope immediate;
        server->Activate(shared); // a second owner
    }
    server->MakeClient(active, "inactive client");
    server->MakeContext("inactive");
    server->Update(nullptr);
    // Stays open to the end of the test, so both DestroyAllContexts calls take effect before the
    // checks that follow them.
    svrImmediateScope immediate;
    server->DestroyAllContexts();
    EXPECT_EQ(Counts().contextsDeleted, 2);
    EXPECT_EQ(Counts().clientsDestroyed, 2);
    ASSERT_EQ(server->activeContexts.count, 1) << "one owner still holds the shared context";
    EXPECT_EQ(server->activeContexts.entries[0], shared);
    EXPECT_EQ(shared->pendingRequest, kSvrRequestDestroy);
    EXPECT_EQ(shared->activationCount, 1u);

    server->DestroyAllContexts(); // the last owner goes
    EXPECT_EQ(server->activeContexts.count, 0);
    EXPECT_EQ(server->inactiveContexts.count, 0);
    EXPECT_EQ(server->activeContextTotal, 0);
    EXPECT_EQ(Counts().contextsDeleted, 3);
    EXPECT_EQ(Counts().clientsDestroyed, 3);
    EXPECT_EQ(server->requestQueue.Count(), 0u);
}

} // namespace
