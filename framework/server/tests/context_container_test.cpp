// The context containers and the component blocks, through a server of each container kind.
#include "framework/server/tests/svr_test_support.h"

#include "core/memory/block_region.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "framework/server/svr_client_block.h"
#include "framework/server/svr_client_iterator.h"

#include <algorithm>

using namespace svrtest;

namespace {

// The client walk test also asks for the id one above this, 7, and expects no server there, so
// nothing in this file may stay registered under that id.
constexpr uint8_t kServerId = 6;

// Declared but not defined: a container added to the type list without its own specialization
// fails to compile instead of running with the wrong expectations.
template <class Container> struct ContainerTraits;
template <> struct ContainerTraits<svrListContainer> {
    static constexpr bool kReachable = true; // active clients can be walked
};
template <> struct ContainerTraits<svrArrayListContainer<2>> { static constexpr bool kReachable = true; };
template <> struct ContainerTraits<svrMultiClientContainer<2>> { static constexpr bool kReachable = true; };
// False switches the typed tests to other expectations: no update events, walks that give inactive
// clients only, and active clients that the shutdown test and the walk test delete by hand.
template <> struct ContainerTraits<svrEmptyContainer> { static constexpr bool kReachable = false; };

// Gives each test a fresh registered server with one context. The test bodies are written once and
// run for every container type, so they branch on ContainerTraits or TypeParam where the
// containers differ.
template <class Container> class ContainerTest : public FrameworkTest {
protected:
    using Server = TestServer<Container>;
    using Context = TestContext<Container>;

    // The server has had no update yet, so it still counts as busy and would run requests at once.
    // Tests that want queueing call Update first.
    void SetUp() override {
        FrameworkTest::SetUp();
        server = std::make_unique<Server>(kServerId);
        server->Register();
        context = static_cast<Context*>(server->MakeContext("ctx"));
    }
    // The server goes before the base fixture is torn down and takes its contexts with it, so
    // `context` dangles from here on.
    void TearDown() override {
        server.reset();
        FrameworkTest::TearDown();
    }
    // Reduces the event log to the labels of updated clients in call order: "update a" gives "a",
    // the prefix being seven characters long. Activations and other events are dropped.
    std::vector<std::string> Updated() {
        std::vector<std::string> updated;
        // Searching backwards from position 0 can match at the start only, so an event that merely
        // contains the word later on is not taken for an update.
        for (const std::string& event : Events())
            if (event.rfind("update ", 0) == 0) updated.push_back(event.substr(7));
        return updated;
    }

    std::unique_ptr<Server> server;
    // Owned by the server; valid until TearDown resets it.
    Context* context = nullptr;
};

using Containers =
    testing::Types<svrListContainer, svrArrayListContainer<2>, svrMultiClientContainer<2>, svrEmptyContainer>;
// Instantiates every TYPED_TEST below once per container in the list, with TypeParam set to that
// container.
TYPED_TEST_SUITE(ContainerTest, Containers);

// Follows three clients from the inactive list into the container and back, checking both counters
// at each stage. The kinds 1, 0, 1 make the order by kind (b, a, c) differ from the order of
// activation (a, b, c), so the update shows which one a container uses.
TYPED_TEST(ContainerTest, ActivateUpdateDeactivate) {
    // The `this->` is needed because the fixture is a dependent base class in a typed test; its
    // members are not found by their plain names.
    auto& server = *this->server;
    auto* context = this->context;
    TestClient* a = server.MakeClient(context, "a", 1);
    TestClient* b = server.MakeClient(context, "b", 0);
    TestClient* c = server.MakeClient(context, "c", 1);
    EXPECT_EQ(context->inactive.count, 3u);
    // Read after the three creations, so that the later comparison sees only what the activations
    // add: one change for each client that leaves the list.
    const uint32_t changes = context->inactive.changeCount;
    {
        svrImmediateScope immediate;
        server.Activate(context);
        for (TestClient* client : {a, b, c}) EXPECT_TRUE(server.Activate(client));
    }
    EXPECT_EQ(context->activeClientCount, 3u);
    EXPECT_EQ(context->inactive.count, 0u);
    EXPECT_EQ(context->inactive.changeCount, changes + 3);
    for (TestClient* client : {a, b, c}) EXPECT_TRUE(client->IsActive());

    Events().clear();
    server.Update(nullptr);
    // Stays empty for svrEmptyContainer, whose active clients get no update. The list keeps
    // activation order; the two containers with kinds give kind 0 first and keep activation order
    // within a kind.
    std::vector<std::string> expected;
    if constexpr (std::is_same_v<TypeParam, svrListContainer>)
        expected = {"a", "b", "c"};
    else if constexpr (ContainerTraits<TypeParam>::kReachable)
        expected = {"b", "a", "c"}; // by kind
    EXPECT_EQ(this->Updated(), expected);

    // The update above left the server idle. Without this scope Deactivate would only queue the
    // request and still return true, and the IsActive check after it would fail.
    svrImmediateScope immediate;
    EXPECT_TRUE(server.Deactivate(a));
    EXPECT_FALSE(a->IsActive());
    EXPECT_EQ(context->activeClientCount, 2u);
    // The inactive list was empty, so the client that comes back to it becomes its head.
    EXPECT_EQ(context->inactive.head, a);
    // Allowed because `a` is inactive by now. It runs at once, so `a` must not be used after this
    // line.
    EXPECT_TRUE(server.Destroy(a));
    EXPECT_EQ(Counts().clientsDestroyed, 1);
    EXPECT_FALSE(server.Destroy(b)) << "an active client is not destroyed";
    // The empty container cannot reach its active clients at the shutdown.
    server.Deactivate(b);
    server.Deactivate(c);
}

// The flag adds the inactive list after the stored clients. With one client on each side the
// expected results are {on, off} or, where active clients cannot be reached, {off}.
TYPED_TEST(ContainerTest, ForEachClientVisitsWhatTheContainerReaches) {
    auto& server = *this->server;
    auto* context = this->context;
    TestClient* on = server.MakeClient(context, "on", 1);
    TestClient* off = server.MakeClient(context, "off", 0);
    {
        svrImmediateScope immediate;
        server.Activate(on);
    }
    std::vector<TestClient*> seen;
    context->ForEachClient([&](svrClientList* c) { seen.push_back(static_cast<TestClient*>(c)); }, true);
    if constexpr (ContainerTraits<TypeParam>::kReachable)
        EXPECT_EQ(seen, (std::vector<TestClient*>{on, off}));
    else
        EXPECT_EQ(seen, (std::vector<TestClient*>{off}));
    seen.clear();
    context->ForEachClient([&](svrClientList* c) { seen.push_back(static_cast<TestClient*>(c)); }, false);
    // Without the inactive list `off` drops out, which leaves `on` alone, or nothing at all for
    // the empty container.
    EXPECT_EQ(seen.size(), ContainerTraits<TypeParam>::kReachable ? 1u : 0u);
    svrImmediateScope immediate;
    server.Deactivate(on);
}

TYPED_TEST(ContainerTest, ActivationQueuesWhileTheServerIsIdle) {
    auto& server = *this->server;
    TestClient* client = server.MakeClient(this->context, "c");
    // The end of the first update makes the server idle. Without it the activation below would run
    // at once and there would be nothing left to flush.
    server.Update(nullptr);
    // True here says only that the request was taken. The client is still inactive, and
    // pendingRequest carries the kind until the flush runs it.
    EXPECT_TRUE(this->context->ActivateClient(client));
    EXPECT_FALSE(client->IsActive());
    EXPECT_EQ(client->pendingRequest, kSvrRequestActivate);
    server.FlushRequests();
    EXPECT_TRUE(client->IsActive());
}

// A refusal in either direction must leave the client where it was: still counted in the inactive
// list the first time, still counted as active the second.
TYPED_TEST(ContainerTest, RefusalsChangeNothing) {
    auto& server = *this->server;
    auto* context = this->context;
    TestClient* client = server.MakeClient(context, "c");
    svrImmediateScope immediate;
    context->refuseActivate = true;
    // Inside the scope the context's refusal comes back as the call's result. A queued request
    // would have returned true and met the refusal only during a flush.
    EXPECT_FALSE(server.Activate(client));
    EXPECT_FALSE(client->IsActive());
    EXPECT_EQ(context->inactive.count, 1u);
    context->refuseActivate = false;
    // An assertion rather than an expectation, because the second half needs a client that is
    // really active.
    ASSERT_TRUE(server.Activate(client));
    context->refuseDeactivate = true;
    EXPECT_FALSE(server.Deactivate(client));
    EXPECT_TRUE(client->IsActive());
    EXPECT_EQ(context->activeClientCount, 1u);
    context->refuseDeactivate = false;
}

TYPED_TEST(ContainerTest, ShutdownDestroysTheClientsItCanReach) {
    auto& server = *this->server;
    auto* context = this->context;
    std::vector<TestClient*> active;
    // The kinds run 0, 1, 0, 1, 0, so a container that sorts by kind has clients to clear under
    // both of its kinds.
    for (int i = 0; i < 5; ++i)
        active.push_back(server.MakeClient(context, "active" + std::to_string(i), i % 2));
    server.MakeClient(context, "inactive");
    {
        svrImmediateScope immediate;
        for (TestClient* client : active) server.Activate(client);
    }
    // Leaves the server idle before the shutdown. The shutdown must nevertheless finish its work
    // inside the call, without queueing it; the queue count at the end checks this.
    server.Update(nullptr);
    context->Shutdown();
    if constexpr (ContainerTraits<TypeParam>::kReachable) {
        EXPECT_EQ(Counts().clientsDestroyed, 6);
        EXPECT_EQ(context->activeClientCount, 0u);
    } else {
        // Active clients of the empty container are only counted: the shutdown leaves them.
        EXPECT_EQ(Counts().clientsDestroyed, 1);
        for (TestClient* client : active) delete client;
    }
    EXPECT_EQ(context->inactive.count, 0u);
    EXPECT_EQ(context->inactive.head, nullptr);
    // A request left behind would point at a client that no longer exists.
    EXPECT_EQ(server.requestQueue.Count(), 0u);
}

// The server's client walk: active contexts then inactive ones, each context's stored clients
// then its inactive list, filtered by package and kind; destroying each client as it is given.
TYPED_TEST(ContainerTest, TheClientWalkFiltersAndSurvivesDestroyingWhatItGave) {
    auto& server = *this->server;
    auto* context = this->context;
    TestClient* a = server.MakeClient(context, "a", 1);
    TestClient* b = server.MakeClient(context, "b", 0);
    TestClient* c = server.MakeClient(context, "c", 1);
    server.MakeClient(context, "d", 0);
    // This context is never activated, so its client "e" appears only in walks that include
    // inactive contexts.
    auto* idle = server.MakeContext("idle");
    server.MakeClient(idle, "e", 1);
    {
        svrImmediateScope immediate;
        server.Activate(context);
        for (TestClient* client : {a, b, c}) server.Activate(client);
    }
    // Two packages: the filter compares the owning package only.
    svrContextBase* const savedOwners[] = {context->ownerPackage, idle->ownerPackage};
    // The walk only needs two different owner addresses, so each context serves as its own
    // package. The real owners are put back at the end, before the fixture destroys the server.
    context->ownerPackage = context;
    idle->ownerPackage = idle;

    // The part of a, b and c that the container can hand out, in its own order. It stays empty for
    // the empty container, and all the expected rows are built from it.
    std::vector<std::string> stored;
    if constexpr (std::is_same_v<TypeParam, svrListContainer>)
        stored = {"a", "b", "c"};
    else if constexpr (ContainerTraits<TypeParam>::kReachable)
        stored = {"b", "a", "c"}; // by kind
    // Each call builds a new iterator, since one is used up once Next has returned null.
    auto walk = [&](const svrContextBase* package, int32_t kind, bool withInactive) {
        std::vector<std::string> seen;
        svrClientIterator it(kServerId, package, kind, withInactive);
        while (svrClientList* client = it.Next()) seen.push_back(static_cast<TestClient*>(client)->label);
        return seen;
    };
    // Takes the list by value, so `stored` and `kindOne` are unchanged when the next row uses
    // them.
    auto plus = [](std::vector<std::string> list, std::initializer_list<const char*> more) {
        list.insert(list.end(), more.begin(), more.end());
        return list;
    };
    // "b" is the one activated client of kind 0, so leaving it out gives the stored clients of
    // kind 1 in their order.
    std::vector<std::string> kindOne;
    for (const std::string& label : stored)
        if (label != "b") kindOne.push_back(label);
    const struct {
        const svrContextBase* package;
        // -1 lets every kind through.
        int32_t kind;
        // Concerns contexts, not clients. With false the walk still gives "d", an inactive client
        // of the active context, but not "e", whose context is inactive. That is why {idle, -1,
        // false} expects nothing.
        bool withInactive;
        std::vector<std::string> expected;
    } cases[] = {
        {nullptr, -1, false, plus(stored, {"d"})},
        {nullptr, -1, true, plus(stored, {"d", "e"})},
        {nullptr, 1, true, plus(kindOne, {"e"})},
        {idle, -1, true, {"e"}},
        {idle, -1, false, {}},
        {context, 0, true, plus(stored.empty() ? stored : std::vector<std::string>{"b"}, {"d"})},
    };
    for (const auto& w : cases)
        EXPECT_EQ(walk(w.package, w.kind, w.withInactive), w.expected) << w.kind << " " << w.withInactive;
    EXPECT_TRUE(svrClientIterator(kServerId + 1, nullptr, -1, true).Next() == nullptr) << "no such server";

    // The teardown's way: each client destroyed as soon as it is given.
    std::vector<std::string> destroyed;
    {
        svrImmediateScope immediate;
        // Destroying the client just given must not disturb the next step, so the iterator cannot
        // depend on that client once it has handed it out.
        svrClientIterator it(kServerId, nullptr, -1, true);
        while (svrClientList* client = it.Next()) {
            destroyed.push_back(static_cast<TestClient*>(client)->label);
            // Destroy refuses active clients, so this comes first. It puts the client into the
            // inactive list, which the walk reaches later; destroying it straight away keeps it
            // from being given a second time.
            if (client->IsActive()) EXPECT_TRUE(server.Deactivate(client));
            EXPECT_TRUE(server.Destroy(client));
        }
    }
    EXPECT_EQ(destroyed, plus(stored, {"d", "e"}));
    // Five for the containers that can be walked, two ("d" and "e") for the empty one.
    EXPECT_EQ(Counts().clientsDestroyed, static_cast<int>(destroyed.size()));
    EXPECT_EQ(walk(nullptr, -1, true), std::vector<std::string>{});
    context->ownerPackage = savedOwners[0];
    idle->ownerPackage = savedOwners[1];
    if constexpr (!ContainerTraits<TypeParam>::kReachable) {
        // Active clients of the empty container are only counted: no walk reaches them.
        for (TestClient* client : {a, b, c}) delete client;
    }
}

using ArrayListServer = TestServer<svrArrayListContainer<2>>;

// The tests build their own servers, so that they can look at an allocator after a server is gone.
class ArrayListTest : public FrameworkTest {};

/// An allocator that counts what it hands out and what comes back.
class CountingAllocator : public tb::AllocatorInterface {
public:
    // The memory comes from the global allocator, so Free has to hand it back with Mem_GlobalFree.
    void* Allocate(uint32_t size, uint32_t alignment, const char*) override {
        ++allocations;
        lastSize = size;
        return Mem_GlobalAlloc(size, alignment);
    }
    void Free(void* pointer) override {
        ++frees;
        Mem_GlobalFree(pointer);
    }
    int allocations = 0;
    int frees = 0;
    uint32_t lastSize = 0;
};

// The hook's lambda captures nothing, so it reaches the test's allocator through this global and
// reports the package through the next one.
CountingAllocator* g_packageAllocator = nullptr;
svrContextBase* g_packageAsked = nullptr;

// A context made while a package is current takes its chunks from that package's allocator.
// Allocations and frees are counted through a fill, a complete emptying, one reuse and the
// server's destruction.
TEST_F(ArrayListTest, ChunksComeFromTheCurrentPackagesAllocator) {
    // Declared outside the inner block so that it outlives the server, which still returns a chunk
    // when it is destroyed.
    CountingAllocator allocator;
    g_packageAllocator = &allocator;
    svrSetPackageAllocatorHook([](svrContextBase* package) -> tb::AllocatorInterface* {
        g_packageAsked = package;
        return g_packageAllocator;
    });
    ListServer wad(kSvrWadServerId);
    wad.Register();
    ListContext* package = wad.MakeContext("package");
    {
        ArrayListServer server(kServerId);
        server.Register();
        // The push has to span MakeContext, which is when the hook gets the package. It is popped
        // before the first activation, so the chunks below come from the allocator found at
        // creation, not from whatever is current later.
        wad.PushContext(package);
        auto* context = static_cast<ArrayListServer::Context*>(server.MakeContext("ctx"));
        wad.PopContext();
        EXPECT_EQ(g_packageAsked, package);

        std::vector<TestClient*> clients;
        // One more than a chunk holds: clients 0 to 60 fill the first chunk and client 61 sits
        // alone in the second.
        for (int i = 0; i < 62; ++i) clients.push_back(server.MakeClient(context, "c" + std::to_string(i)));
        svrImmediateScope immediate;
        for (TestClient* client : clients) server.Activate(client);
        EXPECT_EQ(allocator.allocations, 2) << "61 pointers per chunk";
        EXPECT_EQ(context->active.stacks[0].ChunkCount(), 2u);

        // Deactivation searches from the oldest chunk; the last item takes the gap.
        ASSERT_TRUE(server.Deactivate(clients[0]));
        // Client 0 held the first item of the oldest chunk. Client 61, the last item of the stack,
        // now stands there.
        EXPECT_EQ(context->active.stacks[0].First()->items[0], clients[61]);
        for (int i = 1; i < 62; ++i) server.Deactivate(clients[i]);
        EXPECT_EQ(allocator.frees, 2) << "an emptied stack gives its chunks back";
        // The emptied stack kept no chunk, so this activation needs a third allocation. The client
        // stays active to leave one chunk for the destruction to return.
        server.Activate(clients[5]);
        EXPECT_EQ(allocator.allocations, 3);
    }
    EXPECT_EQ(allocator.frees, 3) << "the context's destruction returns the rest";
    // The hook is global and the allocator is a local, so both links to it are cut before the test
    // returns.
    svrSetPackageAllocatorHook(nullptr);
    g_packageAllocator = nullptr;
}

TEST_F(ArrayListTest, UpdateOrderByKindThenChunk) {
    ArrayListServer server(kServerId);
    server.Register();
    auto* context = static_cast<ArrayListServer::Context*>(server.MakeContext("ctx"));
    struct Row {
        const char* label;
        uint8_t kind;
    } rows[] = {{"k1-a", 1}, {"k0-a", 0}, {"k1-b", 1}, {"k0-b", 0}, {"k0-c", 0}};
    std::vector<TestClient*> clients;
    for (const Row& row : rows) clients.push_back(server.MakeClient(context, row.label, row.kind));
    svrImmediateScope immediate;
    server.Activate(context);
    for (TestClient* client : clients) server.Activate(client);
    server.Deactivate(clients[1]); // k0-a: k0-c takes its place
    Events().clear();
    server.Update(nullptr);
    // Stack 0 held k0-a, k0-b, k0-c. Removing the first moves the last into its place and leaves
    // k0-c, k0-b, so a removal does not preserve activation order. Stack 1 was not touched and
    // comes second.
    EXPECT_EQ(Events(),
              (std::vector<std::string>{"update k0-c", "update k0-b", "update k1-a", "update k1-b"}));

    // The container has two stacks, for kinds 0 and 1, so kind 2 is the first one out of range.
    svrClientParm* outOfRange = server.KeepParm(ClientParm(kServerId, 2, "kind 2"));
    server.PushContext(context);
    auto* stray = AsClient(server.Create(outOfRange, nullptr));
    server.PopContext();
    EXPECT_FALSE(server.Activate(stray)) << "no stack for kind 2";
    // The refused client keeps its place in the inactive list, behind k0-a, which the deactivation
    // put there earlier.
    EXPECT_EQ(context->inactive.tail, stray);
}

// Exercises the component chains with bare svrClient headers. They are neither created by a server
// nor activated; only their type words are set.
class ClientBlockTest : public FrameworkTest {
protected:
    // Sized once and not grown afterwards: the chains store pointers to these elements, and a
    // reallocation would leave them dangling.
    std::vector<svrClient> objects = std::vector<svrClient>(40);
    void SetUp() override {
        FrameworkTest::SetUp();
        // The low part of the type word runs from 1 to 20 and then starts again, so objects 0 and
        // 20 carry the same word and can be told apart by address only.
        for (size_t i = 0; i < objects.size(); ++i)
            objects[i].typeWord = static_cast<uint32_t>(i % 20 + 1) | kSvrObjectBit | kSvrContextBit;
    }
    // Slots count from 1: slot n is bit n - 1 of the mask and element n - 1 of the array. The mask
    // is tested first, so a pointer in an unused slot does not count. Returns 0 when this block
    // lacks the object; later blocks are not searched.
    static int SlotOf(const svrClientBlock* block, const svrClient* object) {
        for (int slot = 1; slot <= kSvrClientBlockSlots; ++slot)
            if ((block->usedMask & (1u << (slot - 1))) != 0 && block->objects[slot - 1] == object)
                return slot;
        return 0;
    }
};

TEST_F(ClientBlockTest, BlocksFillFromSlot13DownAndOnlyTheHeadTakesNewObjects) {
    svrClientBlock* chain = nullptr;
    ASSERT_TRUE(svrAddComponent(&chain, &objects[0]));
    EXPECT_EQ(SlotOf(chain, &objects[0]), 13);
    // Slot 13 is bit 12, which is 0x1000.
    EXPECT_EQ(chain->usedMask, 0x1000u);
    EXPECT_EQ(chain->kinds[12], objects[0].Kind());
    // Objects 1 to 12 take the slots 12 down to 1, which fills the block.
    for (int i = 1; i < 13; ++i) EXPECT_TRUE(svrAddComponent(&chain, &objects[i]));
    EXPECT_EQ(SlotOf(chain, &objects[12]), 1);
    EXPECT_TRUE(chain->Full());
    svrClientBlock* first = chain;
    EXPECT_TRUE(svrAddComponent(&chain, &objects[13]));
    EXPECT_NE(chain, first) << "a new block opens at the head";
    EXPECT_EQ(chain->next, first);
    EXPECT_EQ(SlotOf(chain, &objects[13]), 13);

    // A freed slot above slot 1 does not make the old block take objects again.
    EXPECT_TRUE(svrRemoveComponent(&chain, &objects[0]));
    svrClientBlock* second = chain;
    // Objects 14 to 25 fill the slots 12 down to 1 of the second block, so the head does not
    // change yet.
    for (int i = 14; i < 26; ++i) EXPECT_TRUE(svrAddComponent(&chain, &objects[i]));
    EXPECT_EQ(chain, second);
    // The head is full again. A third block opens, although the first one still has the slot that
    // object 0 left.
    EXPECT_TRUE(svrAddComponent(&chain, &objects[26]));
    EXPECT_NE(chain, second);
    EXPECT_EQ(SlotOf(first, &objects[26]), 0);

    // Iteration: blocks from the head, slots ascending.
    std::vector<svrClient*> order;
    svrForEachComponent(chain, [&](svrClient* o, svrServerBase*, uint32_t) { order.push_back(o); });
    // 27 objects were added and one removed: 1 in the third block, 13 in the second and 12 in the
    // first.
    EXPECT_EQ(order.size(), 26u);
    EXPECT_EQ(order.front(), &objects[26]);
    EXPECT_EQ(order[1], &objects[25]) << "slot 1 of the second block comes first in it";

    // A block is freed when its last object leaves, so `first` and `second` must not be read after
    // this loop.
    for (int i = 1; i < 27; ++i) EXPECT_TRUE(svrRemoveComponent(&chain, &objects[i]));
    EXPECT_EQ(chain, nullptr) << "emptied blocks are freed";
    EXPECT_FALSE(svrRemoveComponent(&chain, &objects[0]));
}

// Links one heap block and one region block into a single chain and frees it with one call; each
// has to return to where it came from.
TEST_F(ClientBlockTest, FreeChainTellsRegionBlocksFromHeapBlocks) {
    BlockRegion region;
    ASSERT_TRUE(BlockRegion_Create(&region, Mem_GetCurrentHeap(), 1024, 4, 1.0f, "ChainRegion"));
    // Allocated before the scope begins, because inside it the same call takes memory from the
    // region.
    void* heapBlock = Mem_GlobalAlloc(64, 16);
    BlockRegionScope scope;
    BlockRegionScope_Begin(&scope, &region, nullptr);
    void* regionBlock = Mem_GlobalAlloc(64, 16); // placed in the scope's block
    BlockRegionScope_End(&scope);
    ASSERT_NE(regionBlock, nullptr);
    EXPECT_EQ(region.blocksInUse, 1u);
    // The first word of a block links to the next one: the heap block leads to the region block,
    // whose null ends the chain.
    void* chain = heapBlock;
    *static_cast<void**>(heapBlock) = regionBlock;
    *static_cast<void**>(regionBlock) = nullptr;
    Mem_FreeChain(&chain);
    EXPECT_EQ(chain, nullptr);
    EXPECT_EQ(region.blocksInUse, 0u) << "the region block went back to its region";
    BlockRegion_Destroy(&region);
}

} // namespace
