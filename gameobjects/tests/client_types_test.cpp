// Client types switched on and off through their servers, and an object's activation and
// deactivation (the heap ownership rule for child objects).
#include "core/memory/heap_zone.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameobjects/go_records.h"

#include <atomic>
#include <thread>

namespace {

using gotest::GameObjectTest;

// Applies requests to the client state the way a server would and records them.
class RecordingServer : public gotest::NullServer {
public:
    // One log for each server, holding its calls in order. It is never emptied by the server
    // itself, so a test that checks several cases must clear it between them.
    std::vector<std::string> calls;

    // Finishes the request on the spot: the active bit is set and nothing stays pending.
    // Deactivate does the same with the bit cleared.
    bool Activate(svrClient* o) override {
        calls.push_back("activate");
        o->stateFlags |= kSvrStateActive;
        o->pendingRequest = kSvrRequestNone;
        return true;
    }
    bool Deactivate(svrClient* o) override {
        calls.push_back("deactivate");
        o->stateFlags &= uint8_t(~kSvrStateActive);
        o->pendingRequest = kSvrRequestNone;
        return true;
    }
    // Only notes the request and leaves the active bit alone, so a client queued for activation
    // still reads as inactive. That is how the tests tell a queued change from an immediate one.
    void QueueActivate(svrClient* o) override {
        calls.push_back("queue-activate");
        o->pendingRequest = kSvrRequestActivate;
    }
    void QueueDeactivate(svrClient* o) override {
        calls.push_back("queue-deactivate");
        o->pendingRequest = kSvrRequestDeactivate;
    }
    // Returns the request that was pending and leaves none in its place. The active bit is not
    // touched, so an active client whose deactivation is cancelled simply stays active.
    uint8_t CancelRequest(svrClient* o) override {
        calls.push_back("cancel");
        return std::exchange(o->pendingRequest, uint8_t(kSvrRequestNone));
    }
};

struct TypeClient : goAttachmentClient {
    using goAttachmentClient::goAttachmentClient;
};

class ClientTypesTest : public GameObjectTest {
protected:
    // The table is cleared after the base set-up and then filled for types 1, 11 and 12 only. The
    // entries point at members of the fixture, which stay in place for the whole test.
    void SetUp() override {
        GameObjectTest::SetUp();
        svrClearServerTable();
        svrServerTable[1] = &objects;
        svrServerTable[11] = &sounds;
        svrServerTable[12] = &models;
    }
    // The clients go first, while their objects and the server table still exist. The table is
    // cleared last, before the servers it points at are destroyed with the fixture.
    void TearDown() override {
        clients_.clear();
        GameObjectTest::TearDown();
        svrClearServerTable();
    }
    // State and pending request are written over whatever the constructor left, so a test can
    // start from any combination without going through a server. The client stays owned by
    // clients_, and the pointer returned is only a view.
    TypeClient* AddClient(goGameObject* object, uint8_t type, uint8_t subKind, uint8_t state, uint8_t pending) {
        parms_.push_back(std::make_unique<goAttachmentClientParm>());
        parms_.back()->typeWord = type | (uint32_t(subKind) << kSvrKindShift);
        parms_.back()->animChannelFirst = 0xFFFF;
        clients_.push_back(std::make_unique<TypeClient>(parms_.back().get(), object));
        clients_.back()->stateFlags = state;
        clients_.back()->pendingRequest = pending;
        return clients_.back().get();
    }

    RecordingServer objects, sounds, models;
    // Declared before clients_, so that members destroyed in reverse order drop the clients before
    // their parms.
    std::vector<std::unique_ptr<goAttachmentClientParm>> parms_;
    std::vector<std::unique_ptr<TypeClient>> clients_;
};

// Runs each combination of request and client state through a fresh object. A change that is
// already pending is not asked for twice, and a pending opposite request is cancelled instead of
// being answered with a new one.
TEST_F(ClientTypesTest, EnablingAndDisablingFollowEachClientsState) {
    struct Case {
        const char* what;
        bool enable, immediate;
        // In the rows below, pending 0 means no request, 1 activation, 2 deactivation and 3
        // destruction. For example, {active 1, pending 2} is a client that is still active but on
        // its way out.
        uint8_t active, pending;
        const char* call; // "" for none
        uint8_t activeAfter, pendingAfter;
    };
    const Case cases[] = {
        {"enable inactive at once", true, true, 0, 0, "activate", 1, 0},
        {"enable inactive queued", true, false, 0, 0, "queue-activate", 0, 1},
        {"enable already queued", true, false, 0, 1, "", 0, 1},
        {"enable active deactivating", true, false, 1, 2, "cancel", 1, 0},
        {"enable active idle", true, false, 1, 0, "", 1, 0},
        {"disable active at once", false, true, 1, 0, "deactivate", 0, 0},
        {"disable active queued", false, false, 1, 0, "queue-deactivate", 1, 2},
        {"disable already deactivating", false, false, 1, 2, "", 1, 2},
        {"disable being destroyed", false, false, 1, 3, "", 1, 3},
        {"disable inactive activating", false, false, 0, 1, "cancel", 0, 0},
        {"disable inactive idle", false, true, 0, 0, "", 0, 0},
    };
    for (const Case& c : cases) {
        goGameObject* object = Make("GO_Types");
        TypeClient* client = AddClient(object, 11, 2, c.active, c.pending);
        // The server, and with it the log, is shared by all cases, so the calls of the previous
        // one are dropped first.
        sounds.calls.clear();
        if (c.enable)
            goGameObject_EnableClientType(object, 11, c.immediate, false);
        else
            goGameObject_DisableClientType(object, 11, c.immediate, false);
        EXPECT_EQ(sounds.calls, *c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{}) << c.what;
        EXPECT_EQ(client->stateFlags & 1, c.activeAfter) << c.what;
        EXPECT_EQ(client->pendingRequest, c.pendingAfter) << c.what;
        // Bit 11 of the mask follows what was asked for, not what the client has reached. "enable
        // inactive queued" leaves the client inactive with the bit set, and "disable active
        // queued" leaves it active with the bit clear.
        EXPECT_EQ((goGameObject_EnabledMask(object) >> 11) & 1, c.enable ? 1u : 0u) << c.what;
    }
}

TEST_F(ClientTypesTest, RecursionReachesChildrenAndTheMaskAnswersWithoutClients) {
    goGameObject* parent = Make("GO_Parent");
    goGameObject* child = Make("GO_Child", parent);
    TypeClient* childSound = AddClient(child, 11, 2, 0, 0);
    // The parent has no client of type 11 itself. The call still sets the parent's mask bit and,
    // being recursive, goes on to activate the child's client.
    goGameObject_EnableClientType(parent, 11, true, true);
    EXPECT_TRUE(childSound->IsActive());
    EXPECT_TRUE(goGameObject_IsClientTypeEnabled(parent, 11, true)) << "no clients: the mask bit";
    EXPECT_TRUE(goGameObject_IsClientTypeEnabled(child, 11, true));
    // With the recursive argument false, only the parent's bit is cleared. The child's client
    // keeps its state, as the last check of this group shows.
    goGameObject_DisableClientType(parent, 11, true, false);
    EXPECT_FALSE(goGameObject_IsClientTypeEnabled(parent, 11, true));
    EXPECT_TRUE(childSound->IsActive()) << "not recursive";

    // A model-type client that is not a model: only strict looks at it.
    TypeClient* notModel = AddClient(parent, 12, 1, 0, 0);
    // The mask bit for type 12 is set at once while the client only waits in the queue. The plain
    // query answers from the mask and says yes; the strict one looks at this inactive client and
    // says no.
    goGameObject_EnableClientType(parent, 12, false, false); // queued: still inactive
    EXPECT_TRUE(goGameObject_IsClientTypeEnabled(parent, 12, false));
    EXPECT_FALSE(goGameObject_IsClientTypeEnabled(parent, 12, true));
    (void)notModel;
}

TEST_F(ClientTypesTest, DefaultTypesActivateAtOnceAndDeactivateAllClearsEverything) {
    goGameObject* object = Make("GO_Object");
    TypeClient* sound = AddClient(object, 11, 2, 0, 0);
    TypeClient* model = AddClient(object, 12, 2, 0, 0);
    // False as the second argument enables the set derived from the object's flags. True, used at
    // the end of the test, enables every client type whatever the flags say.
    goGameObject_EnableDefaultClientTypes(object, false);
    EXPECT_TRUE(sound->IsActive());
    EXPECT_TRUE(model->IsActive());
    EXPECT_EQ(goGameObject_EnabledMask(object), goGameObject_DefaultEnabledMask(object->flags));

    // Sets up two half-finished changes: the model is active with a deactivation pending, and the
    // sound is inactive with an activation pending. Deactivating everything has to finish the
    // first and cancel the second, or the sound would come on later.
    model->pendingRequest = kSvrRequestDeactivate;
    sound->stateFlags = 0;
    sound->pendingRequest = kSvrRequestActivate;
    goGameObject_DeactivateAll(object);
    EXPECT_FALSE(model->IsActive());
    EXPECT_EQ(sound->pendingRequest, kSvrRequestNone) << "a pending request is cancelled";
    EXPECT_EQ(goGameObject_EnabledMask(object), 0u);
    goGameObject_EnableDefaultClientTypes(object, true);
    EXPECT_EQ(goGameObject_EnabledMask(object), kGoAllClientTypes);
}

TEST_F(ClientTypesTest, DeactivateAllDetachesChildrenWhoseRecordsLiveElsewhere) {
    // The parent's record and one child's record in one heap; the other child's outside it.
    alignas(16) static uint8_t arena[64 * 1024];
    // The heap manages the static arena above, so a record allocated from it can be told from
    // other records by its address alone.
    HeapZone* heap = Mem_CreateHeap(arena, sizeof arena, "GoRecords", nullptr);
    ASSERT_NE(heap, nullptr);
    // Copies a temporary record into memory of the test heap. The copy has to live there because
    // the object keeps using the record after construction, and because the record's heap decides
    // whether a child belongs to its parent.
    auto place = [&](const char* name) {
        auto* r = static_cast<goInstanceRecord*>(Mem_HeapAlloc(heap, sizeof(goInstanceRecord), 16));
        *r = gotest::Record(name).record;
        r->joint = 0;
        return r;
    };
    goInstanceRecord* parentRecord = place("GO_Parent");
    goInstanceRecord* ownRecord = place("GO_Own");
    // These two objects are built by hand, since their records must come from the test heap. They
    // are therefore owned here and not by the fixture.
    auto parent = std::make_unique<goGameObject>(reinterpret_cast<svrClientParm*>(parentRecord), nullptr, nullptr);
    auto own = std::make_unique<goGameObject>(reinterpret_cast<svrClientParm*>(ownRecord), parent.get(), nullptr);
    goGameObject* foreign = Make("GO_Foreign", parent.get());
    // Both as if hung from the parent later rather than made as its children.
    own->childFlags = 0;
    // Construction under a parent marks a child with kGoClientCreatedAsChild. With that cleared on
    // both children, only the heap of each record is left to tell them apart.
    foreign->childFlags = 0;
    // Both children start active, so the single "deactivate" in the server's log below belongs to
    // the child that stays, while the foreign one is detached without such a call.
    own->stateFlags = kSvrStateActive;
    foreign->stateFlags = kSvrStateActive;
    goGameObject_DeactivateAll(parent.get());
    EXPECT_EQ(own->owner, parent.get());
    EXPECT_FALSE(own->IsActive()) << "a child that belongs here is deactivated";
    EXPECT_NE(foreign->owner, parent.get()) << "a child from another heap is detached";
    EXPECT_EQ(objects.calls, std::vector<std::string>{"deactivate"});
    // The order matters: the children go before the parent, and the heap goes last because the
    // records of own and parent lie in it.
    Destroy(foreign);
    own.reset();
    parent.reset();
    Mem_DestroyHeap(heap);
}

} // namespace

namespace {

// Four threads ask for the same object's frame block at the same time, over 20 frames. The test
// demands that all of them get one block for a frame, but it does not limit how often the builder
// runs.
TEST_F(ClientTypesTest, RacingRenderJobsShareTheFirstFrameBlock) {
    goGameObject* object = Make("GO_Rendered");
    // Static, so that the builder can reach them without captures. In the worst case 4 threads
    // build in each of 20 frames, 80 builds for 64 blocks, so the index wraps: build number 79
    // takes block 15.
    static int blocks[64];
    static std::atomic<int> built{0};
    // A static keeps its value when the test is repeated in one process, so the count starts over
    // here.
    built = 0;
    auto build = [](goGameObject*, void*) -> void* { return &blocks[built.fetch_add(1) % 64]; };
    for (uint64_t frame = 1; frame <= 20; ++frame) {
        // Each thread writes only its own slot, and the slots are read after the joins, so no lock
        // is needed.
        void* got[4] = {};
        std::vector<std::thread> jobs;
        for (int t = 0; t < 4; ++t)
            jobs.emplace_back([&, t] { got[t] = goGameObject_GetFrameBlock(object, frame, build, nullptr); });
        for (std::thread& j : jobs) j.join();
        for (int t = 1; t < 4; ++t) EXPECT_EQ(got[t], got[0]) << "frame " << frame;
        // A later call in the same frame gets the shared block again.
        EXPECT_EQ(goGameObject_GetFrameBlock(object, frame, build, nullptr), got[0]);
    }
}

// The index comes from the outermost object that has a nonzero one, while the start times of all
// objects up the chain are added together.
TEST_F(ClientTypesTest, StartAnimationTakesTheOutermostIndexAndCountsEachTimeOnce) {
    // Writes the index and the time straight into the object's record. The time is copied as raw
    // bits because the field is not declared as a float.
    auto setStart = [](goGameObject* o, int16_t index, float time) {
        auto* record = const_cast<goInstanceRecord*>(goRecord_AsInstance(o->parameters));
        record->words[1] = index;
        std::memcpy(&record->word156, &time, sizeof time);
    };
    goGameObject* outer = Make("GO_Outer");
    goGameObject* middle = Make("GO_Middle", outer);
    goGameObject* inner = Make("GO_Inner", middle);
    struct Case {
        int16_t outerIndex, middleIndex, innerIndex;
        float outerTime, middleTime, innerTime;
        int16_t index;
        float time;
    };
    // In the third row the outer index 7 wins over the inner 3, and the times add up to 2.0 + 0.5
    // + 1.0 = 3.5. In the second row the outer object has index 0, so the middle one's 4 is taken.
    const Case cases[] = {
        {0, 0, 3, 0, 0, 1.5f, 3, 1.5f},  // alone: its own time once
        {0, 4, 3, 0, 0.5f, 1.0f, 4, 1.5f},
        {7, 0, 3, 2.0f, 0.5f, 1.0f, 7, 3.5f},
        {0, 0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        setStart(outer, c.outerIndex, c.outerTime);
        setStart(middle, c.middleIndex, c.middleTime);
        setStart(inner, c.innerIndex, c.innerTime);
        const goStartAnimation start = goGameObject_GetStartAnimation(inner);
        EXPECT_EQ(start.index, c.index);
        EXPECT_FLOAT_EQ(start.time, c.time);
    }
}

} // namespace

namespace {

// Children are searched depth first, so a match further down in an earlier child is found before a
// match in a later direct child.
TEST_F(ClientTypesTest, ChildrenAreFoundByNameHashWithinTheDepth) {
    goGameObject* root = Make("GO_Root");
    goGameObject* a = Make("GO_A", root);
    goGameObject* deep = Make("GO_Deep", a);
    goGameObject* b = Make("GO_B", root);
    auto named = [](goGameObject* o, uint64_t h) {
        const_cast<goInstanceRecord*>(goRecord_AsInstance(o->parameters))->nameHash = h;
    };
    // deep and b share hash 2 on purpose: depth 0 can reach only b, while depth 1 enters a first
    // and returns deep.
    named(a, 1), named(deep, 2), named(b, 2);
    EXPECT_EQ(goGameObject_FindClientByNameHash(root, 2, 0), b) << "depth 0: direct children only";
    EXPECT_EQ(goGameObject_FindClientByNameHash(root, 2, 1), deep) << "a's children before b";
    EXPECT_EQ(goGameObject_FindClientByNameHash(root, 3, 5), nullptr);
    // FindChildByName: a child, then that child's children, two levels and no more.
    goGameObject* deeper = Make("GO_Deeper", deep);
    // deeper lies three levels below root but two below a, so the same hash is out of reach from
    // root and found from a.
    named(deeper, 4);
    EXPECT_EQ(root->FindChildByName(1), a);
    EXPECT_EQ(root->FindChildByName(2), deep);
    EXPECT_EQ(root->FindChildByName(4), nullptr) << "a third level is not searched";
    EXPECT_EQ(a->FindChildByName(4), deeper);
}

} // namespace
