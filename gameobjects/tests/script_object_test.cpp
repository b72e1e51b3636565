// Script objects and their server: construction by the flags, the two update phases, activation
// calls, data copies and typed writes, parms from package records, descriptor storage, the
// scratch region (disjoint blocks from concurrent jobs) and arrows.
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/reflection/schema_records.h"
#include "core/text/string_hash.h"
#include "core/threads/tests/job_test_support.h"
#include "framework/pools/named_pool_registry.h"
#include "framework/schema/schema.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/creatures/behaviour/bhvr_executor.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_instance_overrides.h"
#include "gameobjects/go_script.h"
#include "gameobjects/go_script_server.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_activation_sets.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/tests/go_test_support.h"
#include "gameobjects/tests/override_table_builder.h"
#include "gameobjects/typed_record.h"
#include "resources/dc/dc_client.h"
#include "resources/name_registry.h"
#include "resources/tests/resources_test_support.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "testsupport/log_capture.h"
#include "testsupport/thread_frame_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// What the callbacks of a test class saw; the object's instance points at one.
struct Seen {
    std::vector<std::string> calls;
    // Atomic because update jobs may run on several worker threads at once. The calls list has no
    // such protection, so OnUpdateJob counts here and does not call Note.
    std::atomic<int> jobs{0};
    // Holds the answer of the latest update; each OnUpdate overwrites it.
    bool scratchDuringUpdate = false;
};
// The cast is unchecked, so these callbacks suit objects whose instance is a Seen or null. A class
// that keeps something else in its instance needs callbacks of its own.
Seen* SeenOf(goScript* object) {
    return static_cast<Seen*>(object->instance);
}
// An object made with a null instance records nothing, which lets tests that do not look at the
// calls keep OnUpdate as their class's update.
void Note(goScript* object, const char* what) {
    if (Seen* seen = SeenOf(object)) seen->calls.emplace_back(what);
}

// A global because onInitParm receives the parm and nothing else. Make stores the wanted flags
// here just before the object is created, and SetFlags copies them during that call.
uint16_t g_parmFlags = 0;
void SetFlags(goScriptParm* parm) {
    parm->flags = g_parmFlags;
}
void OnCreate(goScript* o) {
    Note(o, "create");
}
void OnUpdate(goScript* o) {
    // The constructing bit tells an update made by the creation call from one made by a frame, so
    // a test can see in the list which of the two happened.
    Note(o, (o->flags & kGoScriptConstructing) != 0 ? "update while made" : "update");
    if (Seen* seen = SeenOf(o)) seen->scratchDuringUpdate = goScript_GetScratchRegion() != nullptr;
}
void OnUpdateJob(goScript* o) {
    if (Seen* seen = SeenOf(o)) seen->jobs.fetch_add(1);
}
void OnActivate(goScript* o, svrClient* client, uintptr_t, uintptr_t) {
    // The client argument tells what was activated: the object itself, or null when its whole
    // context was. The "?" entry is there so that any other pointer spoils the comparison with the
    // expected list.
    Note(o, client == o ? "activate self" : client == nullptr ? "activate context" : "activate ?");
}
void OnDeactivate(goScript* o, svrClient* client, uintptr_t, uintptr_t) {
    Note(o, client == o ? "deactivate self" : client == nullptr ? "deactivate context" : "deactivate ?");
}
void OnDestroy(goScript* o) {
    Note(o, "destroy");
}
void OnDataChanged(goScript* o) {
    Note(o, "data changed");
}

dc::ValueRecord Value(int32_t integer) {
    dc::ValueRecord record{};
    record.value.integer = integer;
    return record;
}

// A typed write for the tests: sets the first 32-bit word to the record's integer.
bool WriteFirstWord(int32_t type, void* data, uint32_t size, const dc::ValueRecord& record) {
    // Type 7 is this writer's own convention; the tests that rely on it set it as the parm's
    // dataType. Data shorter than one word is refused before it is read.
    if (type != 7 || size < 4) return false;
    int32_t current;
    std::memcpy(&current, data, 4);
    // A write that changes nothing answers false. With the first word already 9, a record of 9
    // leaves the data alone, and CreateData then reports no change and tells nobody.
    if (current == record.value.integer) return false;
    std::memcpy(data, &record.value.integer, 4);
    return true;
}

// A script server whose contexts take pools of the test's own instead of a package's.
class TestScriptServer : public goScriptServer {
public:
    // The pools come from whichever heap is current at construction, so the memory system must be
    // running before this server is made. SetUp starts it first.
    TestScriptServer() {
        for (int i = 0; i < kGoScriptPoolCount; ++i) {
            const goScriptPoolShape& shape = kGoScriptPoolShapes[i];
            pools[i] = Mem_CreatePool(Mem_GetCurrentHeap(), shape.blockSize, shape.blocksPerChunk,
                                      int32_t(shape.blocksPerChunk), shape.alignment, 0, 0);
        }
    }
    // The contexts hold blocks of these pools, so they have to be destroyed before the server
    // goes. TearDown does it in that order.
    ~TestScriptServer() override {
        for (MemPool* pool : pools) Mem_DestroyPool(pool);
    }
    // Ignores the second argument and gives the same pools to every context it makes. The context
    // is built by placement in a block of global memory, aligned to 16.
    svrContextBase* NewContext(const svrMultiClientParm* parm, void*) override {
        void* memory = Mem_GlobalAlloc(sizeof(goScriptContext), 16);
        return new (memory) goScriptContext(parm, pools);
    }
    MemPool* pools[kGoScriptPoolCount];
};

// Builds a complete script environment for each test: memory, names, frame region, one server and
// one active context that new objects land in. Tests adjust desc before making an object; since
// the object copies its class, later edits of desc affect only the objects made after them.
class ScriptTest : public testing::Test {
protected:
    void SetUp() override {
        svrtest::StartMemory();
        svrtest::InitNodePool();
        // The server table and the immediate depth are globals shared by the tests of this
        // program. Both are reset here so that nothing left by an earlier test is met by this one.
        svrClearServerTable();
        svrImmediateDepth = 0;
        ASSERT_NE(NameRegistry_CreatePermanent(), nullptr);
        ASSERT_TRUE(FrameRegion_Init(8u << 20));
        server = std::make_unique<TestScriptServer>();
        server->Register();
        // The context bit beside the server id makes this type word ask the server for a context,
        // not for a script object.
        contextParm.typeWord = kGoScriptServerId | kSvrContextBit;
        context = static_cast<goScriptContext*>(server->Create(&contextParm, nullptr));
        ASSERT_NE(context, nullptr);
        {
            // The calls to Activate, Deactivate and Destroy a single client in these tests run
            // inside such a scope, and their results are checked straight afterwards.
            svrImmediateScope immediate;
            ASSERT_TRUE(server->Activate(context));
        }
        // goScript::Create takes no context, so it depends on a current one. This push is what
        // puts the objects of the tests into this context.
        server->PushContext(context);
        desc = goScriptDesc{};
        desc.onCreate = nullptr;
        desc.onUpdate = &OnUpdate;
        // The typed write is a global hook. A test that needs real schema writes replaces it, and
        // TearDown clears it in either case.
        goScript_SetDataApply(&WriteFirstWord);
        g_parmFlags = 0;
    }
    // Goes roughly backwards through SetUp. The contexts leave first, while the server's pools
    // still exist; then the server with its pools, then the descriptors, and the name registry and
    // frame region after everything that used them.
    void TearDown() override {
        {
            svrImmediateScope immediate;
            server->DestroyAllContexts();
        }
        server.reset();
        goScript_SetDataApply(nullptr);
        Registry_DestroyEntries();
        FrameRegion_Release();
        NameRegistry_DestroyPermanent();
        svrClearServerTable();
    }
    // Passes flags through onInitParm, replacing any callback a test put there; a test with its
    // own onInitParm calls goScript::Create directly. The object comes back inactive, and its Seen
    // must live as long as the object does.
    goScript* Make(Seen* seen, uint16_t flags = 0) {
        g_parmFlags = flags;
        desc.onInitParm = &SetFlags;
        return goScript::Create(&desc, seen);
    }
    void Activate(goScript* object) {
        svrImmediateScope immediate;
        ASSERT_TRUE(server->Activate(object));
    }
    // Runs one update with a fresh 1 MiB frame stack as this thread's. An offset other than 0
    // afterwards means that something borrowed from the stack during the update was not returned.
    void Frame() {
        testsupport::ThreadFrameStack stack(1u << 20);
        server->Update(nullptr);
        EXPECT_EQ(stack.stack.offset, 0) << "the scratch region is given back";
    }

    std::unique_ptr<TestScriptServer> server;
    svrMultiClientParm contextParm{};
    goScriptContext* context = nullptr;
    goScriptDesc desc{};
};

TEST_F(ScriptTest, AnObjectMadeInCodeIsInactiveWithUpdatesEnabledOnly) {
    // With no onInitParm nothing can alter the parm, so the checks below see the values creation
    // gives by itself.
    desc.onInitParm = nullptr;
    goScript* object = goScript::Create(&desc, nullptr);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->flags, kGoScriptUpdatesEnabled);
    EXPECT_EQ(object->data, nullptr);
    EXPECT_EQ(object->dataSize, 0u);
    EXPECT_EQ(object->nodeCount, 0u);
    EXPECT_EQ(object->firstNode, -1);
    EXPECT_EQ(object->parameters, nullptr) << "its parm was the call's";
    EXPECT_FALSE(object->IsActive()) << "the caller activates it";
    EXPECT_EQ(context->inactive.head, object);
    EXPECT_EQ(object->ServerId(), kGoScriptServerId);
    EXPECT_EQ(goScript_GetOwnerContext(object), context->ownerPackage);
    // Changing the fixture's class after the object exists must not reach the object. Other tests
    // rely on this when they make several objects from one desc.
    desc.onUpdate = nullptr;
    EXPECT_EQ(object->desc.onUpdate, &OnUpdate) << "the object keeps its own copy of the class";
}

TEST_F(ScriptTest, FlagsDecideTheCreationCallAndTheFrameUpdates) {
    struct Row {
        uint16_t flags;
        bool hasOnCreate;
        std::vector<std::string> atCreation;
        bool updatesEachFrame;
    } rows[] = {
        {0, false, {}, true},
        {kGoScriptUpdateAtCreate, false, {"update while made"}, true},
        {kGoScriptUpdateAtCreate, true, {"create"}, true},
        {kGoScriptNoUpdates, false, {}, false},
        {kGoScriptNoUpdates | kGoScriptUpdateAtCreate, false, {}, false}, // the creation call needs 0x200
        {kGoScriptSkipUpdates, false, {}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.flags);
        // With the creation call asked for, onCreate takes it if the class has one; otherwise
        // onUpdate does, with the constructing bit set. So the second row expects "update while
        // made" and the third expects "create".
        desc.onCreate = row.hasOnCreate ? &OnCreate : nullptr;
        Seen seen;
        goScript* object = Make(&seen, row.flags);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(seen.calls, row.atCreation);
        // Left set, this bit would make each later frame look like creation, and the frame below
        // would record "update while made" in place of "update".
        EXPECT_EQ((object->flags & kGoScriptConstructing), 0);
        // The query looks at the no-updates flag alone. An object with the skip flag therefore
        // still counts as enabled, although its frames pass without an update.
        EXPECT_EQ(goScript_IsUpdateEnabled(object), (row.flags & kGoScriptNoUpdates) == 0);
        Activate(object);
        // Drops the creation entries so that the comparison after Frame covers that frame only.
        seen.calls.clear();
        Frame();
        EXPECT_EQ(seen.calls,
                  row.updatesEachFrame ? std::vector<std::string>{"update"} : std::vector<std::string>{});
        if ((row.flags & kGoScriptSkipUpdates) != 0) {
            // Skipping is a plain bit that can be lifted on a live object. The list was still
            // empty after the first frame, so the single "update" must come from the second one.
            object->flags &= static_cast<uint16_t>(~kGoScriptSkipUpdates);
            Frame();
            EXPECT_EQ(seen.calls, std::vector<std::string>{"update"}) << "updates resume";
        }
        // The object must go before this row ends, because its instance points at the Seen local
        // to the row. It is deactivated first, then destroyed.
        svrImmediateScope immediate;
        server->Deactivate(object);
        server->Destroy(object);
    }
}

TEST_F(ScriptTest, PhaseZeroRunsAsJobsBeforePhaseOneRunsInLine) {
    jobtest::ScopedScheduler scheduler(2);
    ASSERT_TRUE(scheduler.started());
    desc.onUpdateJob = &OnUpdateJob;
    Seen withJob, without;
    goScript* a = Make(&withJob);
    // The first object already has its own copy of the class, so clearing the job here affects
    // only the second object.
    desc.onUpdateJob = nullptr;
    goScript* b = Make(&without);
    Activate(a);
    Activate(b);
    EXPECT_EQ(goScript_GetScratchRegion(), nullptr) << "outside the update";
    Frame();
    EXPECT_EQ(withJob.jobs.load(), 1);
    EXPECT_EQ(without.jobs.load(), 0) << "no job without onUpdateJob";
    EXPECT_EQ(without.calls, std::vector<std::string>{"update"}) << "yet phase 1 runs";
    EXPECT_TRUE(without.scratchDuringUpdate);
    EXPECT_EQ(goScript_GetScratchRegion(), nullptr) << "withdrawn after phase 1";
    // With no region published, an allocation answers null instead of failing, so code outside the
    // update must be ready for null.
    EXPECT_EQ(goScript_ScratchAlloc(16), nullptr);
}

// Jobs are appended a run at a time: full runs, the remainder, and the objects left out of
// them must each get exactly one job a frame.
TEST_F(ScriptTest, PhaseZeroGivesEachEnabledObjectOneJobAFrame) {
    jobtest::ScopedScheduler scheduler(2);
    ASSERT_TRUE(scheduler.started());
    constexpr int kObjects = 70; // two runs of 32 and six more
    Seen seen[kObjects];
    std::vector<goScript*> objects;
    for (int i = 0; i < kObjects; ++i) {
        // Two overlapping patterns leave gaps at different places in the runs: object 3 has no job
        // function, object 1 skips its updates, and object 31 has both. Together they leave out 22
        // of the 70 objects, so 48 expect a job.
        desc.onUpdateJob = i % 7 == 3 ? nullptr : &OnUpdateJob;
        objects.push_back(Make(&seen[i], i % 5 == 1 ? kGoScriptSkipUpdates : 0));
        Activate(objects.back());
    }
    auto expected = [](int i) { return i % 7 != 3 && i % 5 != 1 ? 1 : 0; };
    // The counters are never cleared, so an object that expects a job must read 1 after the first
    // frame and 2 after the second. A job lost or run twice in either frame shows up in the sum.
    for (int frame = 1; frame <= 2; ++frame) {
        Frame();
        for (int i = 0; i < kObjects; ++i) EXPECT_EQ(seen[i].jobs.load(), frame * expected(i)) << i;
    }
}

// Phase 1 walks the list as its updates leave it: an object taken out by an earlier update is
// not updated, one put in is, in list order, this frame and the next.
std::vector<goScript*> g_updated;
// Orders for one change of the active list: the object to take out and the one to put in. Either
// may be null, which skips that half.
struct ListChange {
    svrMultiContext* server;
    goScript* out;
    goScript* in;
} g_change{};
void RecordUpdate(goScript* o) {
    g_updated.push_back(o);
}
void ChangeList(goScript* o) {
    g_updated.push_back(o);
    svrImmediateScope immediate;
    if (g_change.out != nullptr) EXPECT_TRUE(g_change.server->Deactivate(g_change.out));
    if (g_change.in != nullptr) EXPECT_TRUE(g_change.server->Activate(g_change.in));
    // The change is made once. Without this reset the same object's update in the next frame would
    // try to deactivate and activate the same objects again.
    g_change.out = g_change.in = nullptr;
}

TEST_F(ScriptTest, PhaseOneFollowsTheListAsItsUpdatesChangeIt) {
    jobtest::ScopedScheduler scheduler(2);
    ASSERT_TRUE(scheduler.started());
    constexpr int kObjects = 40; // past the objects the walk fetches ahead
    std::vector<goScript*> objects;
    for (int i = 0; i < kObjects; ++i) {
        // Object 3 makes the change while object 10 is still ahead of the walk. The walk must
        // notice that 10 has gone even if it had already looked ahead to it.
        desc.onUpdate = i == 3 ? &ChangeList : &RecordUpdate;
        desc.onUpdateJob = &OnUpdateJob;
        objects.push_back(Make(nullptr));
        Activate(objects.back());
    }
    desc.onUpdate = &RecordUpdate;
    // Made but not activated, so it is in no active list until the update of object 3 puts it
    // there.
    goScript* added = Make(nullptr);
    g_change = {server.get(), objects[10], added};
    g_updated.clear();
    Frame();
    std::vector<goScript*> expected;
    for (int i = 0; i < kObjects; ++i)
        if (i != 10) expected.push_back(objects[i]);
    // Activation adds at the tail, so the new object is updated last, after object 39, and already
    // in the frame that added it.
    expected.push_back(added);
    EXPECT_EQ(g_updated, expected) << "the first frame";
    g_updated.clear();
    Frame();
    EXPECT_EQ(g_updated, expected) << "the next frame";
    // The list is a global and its pointers would outlive the objects, which TearDown destroys
    // with their context.
    g_updated.clear();
}

TEST_F(ScriptTest, ActivationCallsTheClassForTheObjectOrItsWholeContext) {
    desc.onActivate = &OnActivate;
    desc.onDeactivate = &OnDeactivate;
    desc.onDestroy = &OnDestroy;
    Seen seen;
    goScript* object = Make(&seen);
    Activate(object);
    {
        svrImmediateScope immediate;
        ASSERT_TRUE(server->Deactivate(context));
        ASSERT_TRUE(server->Activate(context));
        ASSERT_TRUE(server->Deactivate(object));
        ASSERT_TRUE(server->Destroy(object));
    }
    // Turning the context off and on reaches the object through its callbacks with a null client,
    // and the object stays active within the context. That is why it can be deactivated by itself
    // afterwards without a second "activate self".
    EXPECT_EQ(seen.calls, (std::vector<std::string>{"activate self", "deactivate context", "activate context",
                                                    "deactivate self", "destroy"}));
}

TEST_F(ScriptTest, DataIsCopiedBeforeARecordWritesItAndChangesAreTold) {
    const int32_t defaults[4] = {1, 2, 3, 4};
    goScriptParm parm{};
    desc.onDataChanged = &OnDataChanged;
    // Passing no flags makes the parm take its own copy of the four integers. That copy is what
    // the object shares at first, so it has to outlast the object.
    ASSERT_TRUE(goScriptParm::InitFromDesc(&parm, &desc, "data", 0, defaults, sizeof defaults));
    EXPECT_NE(parm.data, defaults) << "copied into the parm";
    // Matches the type WriteFirstWord accepts; with another type the writes below would be refused
    // and CreateData would report no change.
    parm.dataType = 7;
    Seen seen;
    parm.instance = &seen;
    auto* object = static_cast<goScript*>(context->AddClientToContext(&parm, nullptr));
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->data, parm.data) << "shared until the first write";
    EXPECT_EQ(object->flags & kGoScriptOwnsData, 0);

    // The first write gives the object its own copy, sets the ownership flag and then applies the
    // record. The first integer becomes 9 while the parm's stays 1, so other objects made from the
    // same parm would not see the write.
    EXPECT_TRUE(object->CreateData(Value(9)));
    EXPECT_NE(object->data, parm.data) << "its own copy";
    EXPECT_NE(object->flags & kGoScriptOwnsData, 0);
    EXPECT_EQ(static_cast<int32_t*>(object->data)[0], 9);
    EXPECT_EQ(static_cast<int32_t*>(object->data)[3], 4) << "the rest copied";
    EXPECT_EQ(static_cast<const int32_t*>(parm.data)[0], 1) << "the parm keeps its data";
    EXPECT_FALSE(object->CreateData(Value(9))) << "no change";
    // Two writes were tried but one changed the data, so there is one entry. The check stands
    // before the refill and says nothing about whether a refill notifies.
    EXPECT_EQ(seen.calls, std::vector<std::string>{"data changed"});

    goScriptClient_RefillData(object);
    EXPECT_EQ(static_cast<int32_t*>(object->data)[0], 1) << "a reset refills it from its record";
    svrImmediateScope immediate;
    server->Destroy(object);
    // Released after the object is destroyed, since an object may point straight into its parm's
    // data.
    goScriptParm::ReleaseData(&parm);
}

// An object's own data copy goes back to the pool or heap it came from, and data it adopted to
// whichever owns it.
TEST_F(ScriptTest, ADataCopyGoesBackWhereItCameFrom) {
    const uint64_t words[5] = {1, 2, 3, 4, 5};
    MemPool* pool = context->pools[4];
    for (const bool pooled : {true, false}) {
        SCOPED_TRACE(pooled ? "params pool" : "heap");
        desc.dataPool = pooled ? pool : nullptr;
        goScriptParm parm{};
        // Keeping the caller's data leaves the parm pointing at words, while the ownership flag
        // makes the object take its own copy when it is created. The parm itself owns nothing here
        // and needs no release.
        ASSERT_TRUE(goScriptParm::InitFromDesc(
            &parm, &desc, "data", kGoScriptOwnsData | kGoScriptKeepCallerData, words, sizeof words));
        auto* object = static_cast<goScript*>(context->AddClientToContext(&parm, nullptr));
        ASSERT_NE(object, nullptr);
        ASSERT_NE(object->data, nullptr);
        // The object remembers where its copy came from: the pool's address, or a marker for the
        // heap. The release depends on this, since the two kinds of block are freed in different
        // ways.
        EXPECT_EQ(object->dataFrom, pooled ? static_cast<void*>(pool) : goScript_DataFromHeap());
        void* block = object->data;
        {
            svrImmediateScope immediate;
            server->Destroy(object);
        }
        if (pooled) {
            // The pool hands out the block freed last, so receiving the same address again shows
            // that the copy returned to this pool. The block is then given back to leave the pool
            // as it was.
            void* again = Mem_PoolAlloc(pool);
            EXPECT_EQ(again, block) << "the block is the pool's next";
            Mem_PoolFree(pool, again);
        }
    }
    // Heap data an onInitParm gave, adopted by an object whose class has a pool.
    desc.dataPool = pool;
    // The callback supplies a 40-byte heap block and sets no flag, yet the object ends up owning
    // the data. The class names a pool that the block does not belong to, so the class's pool
    // alone cannot decide how to free it.
    desc.onInitParm = [](goScriptParm* parm) {
        parm->data = Mem_GlobalAlloc(40, 16);
        parm->dataSize = 40;
    };
    goScript* adopting = goScript::Create(&desc, nullptr);
    ASSERT_NE(adopting, nullptr);
    EXPECT_NE(adopting->flags & kGoScriptOwnsData, 0);
    EXPECT_EQ(adopting->dataFrom, nullptr) << "its owner is found at the release";
    EXPECT_FALSE(Mem_PoolOwns(pool, adopting->data));
    svrImmediateScope immediate;
    server->Destroy(adopting); // freed to the heap (a pool free would assert)
}

TEST_F(ScriptTest, ParmsCutTheTagAndCopyOrKeepTheirData) {
    const std::string longTag(70, 'x');
    char bytes[8] = "payload";
    goScriptParm copied{}, kept{};
    // The 70-character tag is longer than a parm can hold and must be cut to the tag length with
    // its terminator in place. The data is copied, since no flag says to keep the caller's.
    ASSERT_TRUE(goScriptParm::InitFromDesc(&copied, &desc, longTag.c_str(), 0, bytes, sizeof bytes));
    EXPECT_EQ(std::strlen(copied.tag), kGoScriptTagLength);
    EXPECT_EQ(copied.capacity, kGoScriptCapacity);
    EXPECT_EQ(copied.typeWord, kGoScriptParmType);
    EXPECT_NE(copied.data, bytes);
    ASSERT_TRUE(
        goScriptParm::InitFromDesc(&kept, &desc, nullptr, kGoScriptKeepCallerData, bytes, sizeof bytes));
    EXPECT_EQ(kept.data, bytes);
    // A null tag is stored as an empty string, so readers of the tag need no null check.
    EXPECT_STREQ(kept.tag, "");
    goScriptParm::ReleaseData(&copied);
    // Both parms go through the same release; the keep flag is what stops it from freeing the
    // second one's data, which is an array on this test's stack.
    goScriptParm::ReleaseData(&kept);
    EXPECT_EQ(kept.data, bytes) << "the caller's data is not freed";

    goScriptParm byDefault{};
    goScriptParm::InitDefault(&byDefault, &OnUpdate);
    EXPECT_STREQ(byDefault.tag, "goScript::Create");
    EXPECT_EQ(byDefault.desc.onUpdate, &OnUpdate);
    EXPECT_EQ(byDefault.desc.onCreate, nullptr);
}

// A package record: the 80-byte head, then the data.
std::vector<uint8_t> ScriptRecord(const char* className, uint16_t flags, const std::vector<uint8_t>& data,
                                  uint32_t kind = 2) {
    // The head starts as zeros, so the class name is followed by zeros up to the end of its field.
    // The name may fill bytes 24 to 67; the capacity begins at 68, and the flags at 78 close the
    // head.
    std::vector<uint8_t> bytes(kGoScriptRecordHead, 0);
    const uint32_t typeWord = kGoScriptServerId | (kind << 16);
    // The stored total counts the head as well as the data: four data bytes give 84. The refusal
    // cases below depend on this figure being compared with the chunk's length.
    const uint32_t total = uint32_t(bytes.size() + data.size());
    const uint32_t id[4] = {0x11, 0x22, 0x33, 0x1000};
    std::memcpy(&bytes[0], &typeWord, 4);
    std::memcpy(&bytes[4], &total, 4);
    std::memcpy(&bytes[8], id, 16);
    std::strncpy(reinterpret_cast<char*>(&bytes[24]), className, 44);
    const uint32_t capacity = 300;
    const uint16_t value16 = 5, firstNode = 2, nodeCount = 3;
    std::memcpy(&bytes[68], &capacity, 4);
    std::memcpy(&bytes[72], &value16, 2);
    std::memcpy(&bytes[74], &firstNode, 2);
    std::memcpy(&bytes[76], &nodeCount, 2);
    std::memcpy(&bytes[78], &flags, 2);
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// The length is given separately from the record so that a test can make the two disagree. The
// name is cut to leave a final zero, which the cleared header already supplies.
WadChunkHeader Chunk(const char* name, uint32_t length) {
    WadChunkHeader header{};
    header.type = kWadChunkClientParm;
    header.length = length;
    std::strncpy(header.name, name, sizeof header.name - 1);
    return header;
}

// A packed typed record: header, one fix-up, a 16-byte payload whose second slot points at 8.
std::vector<uint8_t> Packed(uint32_t fixupAt, uint64_t target) {
    std::vector<uint8_t> bytes(kTypedRecordHeader + 4 + 16, 0);
    // In order: the type, the payload size, the number of fix-ups and the payload's position
    // counted in 4-byte words, which is why the byte offset is divided by 4. The tests read 42
    // back as dataType and 16 as dataSize.
    const uint32_t header[5] = {42, 16, 1, (kTypedRecordHeader + 4) / 4, 16};
    std::memcpy(&bytes[0], header, sizeof header);
    std::memcpy(&bytes[kTypedRecordHeader], &fixupAt, 4);
    // Stores the target only when the whole 8-byte slot lies in the payload. A fix-up at 8 ends at
    // 16 and fits; one at 16 would write beyond the vector, so for that bad record the fix-up
    // entry alone is stored.
    if (fixupAt + 8 <= 16) std::memcpy(&bytes[kTypedRecordHeader + 4 + fixupAt], &target, 8);
    return bytes;
}

// Instance overrides write a script object's typed data through the data components' script
// form: a reference field its class follows as a pointer (the text sign's Camera, a name hash in
// the schema that the sign reads as the camera's name) is refused and stays what unpacking left;
// the other fields of the same table are written.
std::vector<svrClient*> g_overrideTargets;
// Stands in for the search of a package: it ignores what is asked for and offers every listed
// client, stopping as soon as the visitor answers false.
void EveryTarget(wadContext*, bool, uint64_t, goOverrideVisit visit, void* user) {
    for (svrClient* c : g_overrideTargets)
        if (!visit(c, user)) return;
}

TEST_F(ScriptTest, AnOverrideTableCannotWriteAHashWhereTheScriptReadsAPointer) {
    dc::InstallSchema();
    // Replaces the fixture's one-word writer with the schema's, because the rule under test lives
    // in how the schema's fields are applied.
    goScript_SetDataApply(&dc::ClientBase::ApplyScriptTypeData);
    const dc::TypeDesc* textObject = dc::FindType("tTextObject");
    ASSERT_NE(textObject, nullptr);
    // A type is identified by its position in the reflection table. The record's header carries
    // this number, and the parm must read the same one back.
    const int32_t type = static_cast<int32_t>(textObject - Reflection_Tables()->types);
    // The sign as a package packs it: "Wyrmfall" at 48 and "TXS_Sign" at 57, no camera.
    std::vector<uint8_t> payload(72, 0);
    // Until unpacking, the slots at 8 and 16 hold offsets into the payload. Each text takes 9
    // bytes with its terminator, so the first fills 48 to 56 and the second starts at 57.
    const uint64_t textAt = 48, styleAt = 57;
    std::memcpy(&payload[8], &textAt, 8);
    std::memcpy(&payload[16], &styleAt, 8);
    std::memcpy(&payload[48], "Wyrmfall", 9);
    std::memcpy(&payload[57], "TXS_Sign", 9);
    // Lists the slots that unpacking turns into pointers. The camera's slot at 40 is not among
    // them and stays zero, the value the test later expects to find untouched.
    const uint32_t fixups[2] = {8, 16};
    std::vector<uint8_t> record(kTypedRecordHeader + sizeof fixups);
    // The record holds just the header and fix-ups at this moment, so its size in words is where
    // the payload will start. Appending the payload before this line would make that position
    // wrong.
    const uint32_t header[5] = {uint32_t(type), uint32_t(payload.size()), 2, uint32_t(record.size() / 4), 8};
    std::memcpy(record.data(), header, sizeof header);
    std::memcpy(record.data() + kTypedRecordHeader, fixups, sizeof fixups);
    record.insert(record.end(), payload.begin(), payload.end());
    goScriptParm parm{};
    ASSERT_TRUE(
        goScriptParm::InitFromDesc(&parm, &desc, "sign", kGoScriptPackedData, record.data(), record.size()));
    ASSERT_EQ(parm.dataType, type);
    auto* sign = static_cast<goScript*>(context->AddClientToContext(&parm, nullptr));
    ASSERT_NE(sign, nullptr);

    // One table entry per field: Camera (a reference), Size (a float), Text (a text).
    auto entry = [&](const char* field, const void* value, size_t bytes) {
        dc::TextValueRecord r{};
        const uint16_t kind[2] = {sign->ClientType(), sign->SubKind()};
        std::memcpy(&r.record.unused0, kind, sizeof kind);
        r.record.nameHash = StringHash64NoCase(field);
        std::memcpy(r.record.value.text, value, bytes);
        return gotest::OverrideEntrySpec{kGoOverrideParameters, "", gotest::Bytes(r)};
    };
    const float size = 2.5f;
    // The text lengths include the terminator: 7 characters and a zero make 8, and 4 and a zero
    // make 5. All three fields travel in one table, so a refusal of the first must not stop the
    // other two.
    const std::vector<gotest::OverrideEntrySpec> entries = {
        entry("Camera", "MainCam", 8), entry("Size", &size, sizeof size), entry("Text", "Sign", 5)};
    const std::vector<uint8_t> table = gotest::OverrideTableBytes("", {{"", entries}});
    // A relocated copy, separate from the byte vector and owned by the test. The sign's text will
    // point into it, so it is freed only after the sign has been destroyed.
    svrClientParm* relocated = goServer_CopyRelocatedRecord(table.data(), uint32_t(table.size()));
    ASSERT_NE(relocated, nullptr);
    gotest::Record rootRecord("GO_Root");
    rootRecord.record.registered = relocated;
    goSeamHooks hooks = gotest::Doubles();
    goSeams_Install(&hooks);
    {
        goGameObject root(rootRecord.Parm(), nullptr, nullptr);
        // The root and the sign are connected by this list alone; the lookup installed next is how
        // the overrides reach the sign.
        g_overrideTargets = {sign};
        goOverrides_SetLookup(&EveryTarget);
        testsupport::LogCapture log;
        goGameObject_ApplyInstanceOverrides(&root, true);
        goOverrides_SetLookup(nullptr);
        g_overrideTargets.clear();

        const auto* data = static_cast<const uint8_t*>(sign->data);
        // The writes must not reach the parm's unpacked block, which other objects made from this
        // parm would share.
        ASSERT_NE(sign->data, parm.data) << "the object's own copy took the writes";
        // The fields are read at their places in the payload: the text pointer at 8, the size at
        // 24 and the camera at 40. A nonzero word at 40 would be followed as an address by the
        // sign.
        uint64_t cameraWord;
        std::memcpy(&cameraWord, data + 40, 8);
        EXPECT_EQ(cameraWord, 0u) << "no hash where the sign reads the camera's name";
        EXPECT_TRUE(log.Contains("'Camera' is a reference its reader follows as a pointer")) << log.All();
        float written;
        std::memcpy(&written, data + 24, 4);
        EXPECT_EQ(written, 2.5f);
        const char* signText;
        std::memcpy(&signText, data + 8, 8);
        EXPECT_STREQ(signText, "Sign") << "a text field points at the table's text";
    }
    goSeams_Install(nullptr);
    {
        svrImmediateScope immediate;
        server->Destroy(sign);
    }
    goScriptParm::ReleaseData(&parm);
    Mem_GlobalFree(relocated);
}

TEST_F(ScriptTest, PackageRecordsBecomeParmsOrAreRefused) {
    goScriptDesc* known = goScriptDesc_RegisterNamed("SCR_Known");
    ASSERT_NE(known, nullptr);
    known->onUpdateJob = &OnUpdateJob;
    // A name that exists in the registry but belongs to something other than a class. Its address
    // must not be taken for a descriptor, as the loop over the two names checks.
    static int notADescriptor = 0;
    ASSERT_TRUE(NameRegistry_Current()->Add("SCR_Parm", &notADescriptor));

    const std::vector<uint8_t> good = ScriptRecord("SCR_Known", 0, {1, 2, 3, 4});
    WadChunkHeader chunk = Chunk("SCR_KnownInstance", uint32_t(good.size()));
    goScriptParm parm{};
    ASSERT_TRUE(goScriptParm::InitFromRecord(&parm, good.data(), &chunk));
    // The kind sits above the server id at bit 16, and reading the record also adds the data
    // component bit, which the record itself did not carry.
    EXPECT_EQ(parm.typeWord, (kGoScriptServerId | (2u << 16)) | kSvrDataComponentBit);
    EXPECT_EQ(parm.desc.onUpdateJob, &OnUpdateJob);
    EXPECT_STREQ(parm.tag, "SCR_KnownInstance");
    EXPECT_EQ(parm.capacity, 300u);
    EXPECT_EQ(parm.value16, 5);
    EXPECT_EQ(parm.firstNode, 2);
    EXPECT_EQ(parm.nodeCount, 3);
    EXPECT_EQ(parm.dataSize, 4u);
    EXPECT_EQ(static_cast<const uint8_t*>(parm.data)[3], 4);
    // Worked through, 0x1000 is 4096 and 2 x 256 + 5 is 517, so the parm's fourth word is 3579.
    EXPECT_EQ(parm.id[3], 0x1000u - (2u * 256 + 5)) << "the fourth word less kind x 256 + server id";
    goScriptParm::ReleaseData(&parm);

    // Neither a missing name nor a name of the wrong sort makes the record fail: the parm is still
    // built, with the default class. A record with no bytes after its head gives null data.
    for (const char* name : {"SCR_Unknown", "SCR_Parm"}) {
        const std::vector<uint8_t> record = ScriptRecord(name, 0, {});
        chunk = Chunk("x", uint32_t(record.size()));
        ASSERT_TRUE(goScriptParm::InitFromRecord(&parm, record.data(), &chunk));
        EXPECT_EQ(parm.desc.onUpdate, goScriptDesc_Default.onUpdate) << name << ": the default class";
        EXPECT_EQ(parm.data, nullptr);
    }

    // The slot at 8 holds the offset 8, so after unpacking it must hold its own address in the new
    // block. Any other base for the relocation would give a different pointer.
    const std::vector<uint8_t> packed = ScriptRecord("SCR_Known", kGoScriptPackedData, Packed(8, 8));
    chunk = Chunk("packed", uint32_t(packed.size()));
    ASSERT_TRUE(goScriptParm::InitFromRecord(&parm, packed.data(), &chunk));
    EXPECT_EQ(parm.dataType, 42);
    EXPECT_EQ(parm.dataSize, 16u);
    auto* block = static_cast<uint8_t*>(parm.data);
    uint8_t* pointer;
    std::memcpy(&pointer, block + 8, sizeof pointer);
    EXPECT_EQ(pointer, block + 8) << "relocated into the unpacked block";
    goScriptParm::ReleaseData(&parm);

    struct Refusal {
        const char* what;
        std::vector<uint8_t> record;
        uint32_t chunkLength;
    };
    std::vector<uint8_t> shortTotal = good;
    const uint32_t seventy = 70;
    std::memcpy(&shortTotal[4], &seventy, 4);
    // Each row breaks one size or offset rule. For the whole record of 84 bytes the chunk says 83;
    // the altered total says 70, less than the 80-byte head. In the packed rows a slot at 16
    // starts where the 16-byte payload ends, and a target of 16 is one past its last byte. A
    // length of 0 means the record's real size.
    const Refusal refusals[] = {
        {"under 80 bytes", std::vector<uint8_t>(good.begin(), good.begin() + 79), 79},
        {"a size past its chunk", good, uint32_t(good.size()) - 1},
        {"a size under its head", shortTotal, uint32_t(shortTotal.size())},
        {"a fix-up outside the payload", ScriptRecord("SCR_Known", kGoScriptPackedData, Packed(16, 0)), 0},
        {"a fix-up pointing outside", ScriptRecord("SCR_Known", kGoScriptPackedData, Packed(0, 16)), 0},
        {"a packed head longer than its data", ScriptRecord("SCR_Known", kGoScriptPackedData, {1, 2, 3}), 0},
    };
    for (const Refusal& refusal : refusals) {
        chunk =
            Chunk("bad", refusal.chunkLength != 0 ? refusal.chunkLength : uint32_t(refusal.record.size()));
        // A cleared parm for each row, so that null data afterwards shows that the refusal left no
        // block behind for the caller to release.
        goScriptParm refused{};
        EXPECT_FALSE(goScriptParm::InitFromRecord(&refused, refusal.record.data(), &chunk)) << refusal.what;
        EXPECT_EQ(refused.data, nullptr) << refusal.what;
    }
    EXPECT_EQ(context->CreateClientParm(nullptr, reinterpret_cast<const svrClientType*>(good.data())),
              nullptr);
}

TEST_F(ScriptTest, DescriptorsComeFromOnePoolOfTaggedBlocks) {
    goScriptDesc* first = Registry_AllocEntry();
    ASSERT_NE(first, nullptr);
    std::vector<goScriptDesc*> more;
    // Forty more entries with the first still held exceed the first 32, so some of them must come
    // from a later block of the pool.
    for (int i = 0; i < 40; ++i) more.push_back(Registry_AllocEntry());
    for (goScriptDesc* d : more) EXPECT_NE(d, nullptr) << "the pool grows past its first 32";
    for (goScriptDesc* d : more) Registry_FreeEntry(d);
    EXPECT_TRUE(goScriptDesc_Register("SCR_First", first));
    EXPECT_STREQ(first->name, "SCR_First");
    EXPECT_FALSE(goScriptDesc_Register("SCR_First", Registry_AllocEntry())) << "the name is taken";
    EXPECT_EQ(goScriptDesc_Find("scr_first"), first) << "names match without case";
    // A descriptor need not come from the pool; the registry also accepts one the caller owns. It
    // is static so that it outlives the registry's use of its address.
    static goScriptDesc listed{};
    EXPECT_TRUE(goScriptDesc_Register("SCR_Static", &listed));
    EXPECT_EQ(goScriptDesc_Find("SCR_Static"), &listed);
    EXPECT_EQ(goScriptDesc_Find(nullptr), nullptr);
}

// The scratch region under concurrent jobs: every block 16-aligned, inside the region and
// disjoint from every other, at 1, 2, 4 and 8 workers.
struct ScratchBlock {
    uintptr_t start;
    uint64_t size;
};
// Guards the shared list below, which jobs on several threads append to.
std::mutex g_scratchLock;
std::vector<ScratchBlock> g_scratchBlocks;
void TakeScratch(goScript* object) {
    // Derives a size from 1 to 200 from the object's address, so that the requests differ between
    // objects and are often not multiples of 16. A request of 200, for example, pushes the next
    // block 208 bytes on.
    const uint64_t size = 1 + (reinterpret_cast<uintptr_t>(object) >> 4) % 200;
    // The blocks are gathered locally and the lock is taken once, after the allocations. Taking it
    // earlier would line the jobs up and hide the contention this test is for.
    ScratchBlock taken[4];
    for (ScratchBlock& block : taken) {
        void* p = goScript_ScratchAlloc(size);
        // A failed request is recorded too, with a start of 0. Sorting brings it to the front,
        // where the test stops on it.
        block = {reinterpret_cast<uintptr_t>(p), size};
        if (p != nullptr) std::memset(p, 0xA5, size);
    }
    std::lock_guard<std::mutex> hold(g_scratchLock);
    for (const ScratchBlock& block : taken) g_scratchBlocks.push_back(block);
}

class ScriptScratchTest : public ScriptTest, public testing::WithParamInterface<int> {};

TEST_P(ScriptScratchTest, ConcurrentJobsTakeDisjointAlignedBlocks) {
    jobtest::ScopedScheduler scheduler(GetParam());
    ASSERT_TRUE(scheduler.started());
    // Leaves phase 1 with nothing to call, so the blocks recorded all come from the jobs.
    desc.onUpdate = nullptr;
    desc.onUpdateJob = &TakeScratch;
    std::vector<goScript*> objects;
    for (int i = 0; i < 96; ++i) {
        objects.push_back(Make(nullptr));
        Activate(objects.back());
    }
    g_scratchBlocks.clear();
    testsupport::ThreadFrameStack stack(1u << 20);
    // Update is called directly here instead of through Frame, because the test needs the base of
    // the stack: the region is expected to start there.
    const uintptr_t regionStart = stack.stack.base;
    server->Update(nullptr);
    ASSERT_EQ(g_scratchBlocks.size(), objects.size() * 4);
    // Once the blocks are sorted by start, comparing each with its predecessor is enough to show
    // that no two of the 384 overlap.
    std::sort(g_scratchBlocks.begin(), g_scratchBlocks.end(),
              [](const ScratchBlock& a, const ScratchBlock& b) { return a.start < b.start; });
    for (size_t i = 0; i < g_scratchBlocks.size(); ++i) {
        const ScratchBlock& block = g_scratchBlocks[i];
        ASSERT_NE(block.start, 0u);
        EXPECT_EQ(block.start % 16, 0u);
        EXPECT_GE(block.start, regionStart);
        EXPECT_LE(block.start + block.size, regionStart + kGoScriptScratchBytes);
        if (i > 0) EXPECT_GE(block.start, g_scratchBlocks[i - 1].start + g_scratchBlocks[i - 1].size);
    }
}

INSTANTIATE_TEST_SUITE_P(Workers, ScriptScratchTest, testing::ValuesIn(jobtest::kWorkerCounts));

TEST_F(ScriptTest, AnExhaustedScratchRegionAnswersNull) {
    // Aligned to 16 so that the first answer can be expected at exactly the start of the array.
    alignas(16) uint8_t bytes[64];
    goScriptScratch region;
    region.cursor.store(reinterpret_cast<uint64_t>(bytes));
    region.end = reinterpret_cast<uint64_t>(bytes) + sizeof bytes;
    goScript_SetScratchRegion(&region);
    // The first request ends at 40, so the next starts at 48 and ends at 57. Rounded up, the one
    // after would start at 64, the end of the region, and its 8 bytes do not fit.
    EXPECT_EQ(goScript_ScratchAlloc(40), bytes);
    EXPECT_EQ(goScript_ScratchAlloc(9), bytes + 48) << "16-aligned";
    EXPECT_EQ(goScript_ScratchAlloc(8), nullptr) << "past the end";
    // This size is 2^64 - 64. Added to a cursor it wraps to a small address, which would pass a
    // simple comparison with the end of the region.
    EXPECT_EQ(goScript_ScratchAlloc(uint64_t(-64)), nullptr) << "no wrap-around";
    // The region is a local of this test and has to be withdrawn before it goes out of scope.
    goScript_SetScratchRegion(nullptr);
}

// Arrows

class TestArrow : public Arrow {
public:
    explicit TestArrow(int* destroyed) : destroyed_(destroyed) {}
    ~TestArrow() override { ++*destroyed_; }
    goGameObject* GetGameObject() override { return nullptr; }
    void Stop() override {}
    void GetGravity(float out[4]) const override { out[0] = out[1] = out[2] = out[3] = 0; }
    const float* GetVelocity() const override { return velocity_; }

private:
    int* destroyed_;
    float velocity_[4] = {};
};

TEST_F(ScriptTest, AnArrowIsAnActiveScriptObjectWithAFreshCastRecordEachFrame) {
    jobtest::ScopedScheduler scheduler(1);
    ASSERT_TRUE(scheduler.started());
    // Static because the hook is a plain function without captures; cleared because a static would
    // keep its entries if the test ran again.
    static std::vector<ArrowCastRecord> s_seen;
    s_seen.clear();
    goSeamHooks hooks{};
    hooks.arrowUpdate = [](Arrow* arrow, goScript*) {
        // Copied by value, so the checks after the frame do not depend on how long the arrow's
        // pointer stays good. A null record adds nothing, so a size of 1 also shows that the
        // record was there.
        if (arrow->castRecord != nullptr) s_seen.push_back(*arrow->castRecord);
    };
    goSeams_Install(&hooks);
    int destroyed = 0;
    auto* arrow = new TestArrow(&destroyed);
    goScript* object = Arrow_CreateScriptObject(arrow);
    ASSERT_NE(object, nullptr);
    // Unlike goScript::Create, which leaves activation to its caller, this call returns an object
    // that is already active.
    EXPECT_TRUE(object->IsActive());
    EXPECT_STREQ(object->desc.name, "odbArrow");
    Frame();
    ASSERT_EQ(s_seen.size(), 1u);
    EXPECT_EQ(s_seen[0].fraction, 1.0f);
    EXPECT_EQ(s_seen[0].hit, -1);
    EXPECT_EQ(s_seen[0].mark, 255);
    for (uint8_t b : s_seen[0].fields) EXPECT_EQ(b, 0);
    {
        svrImmediateScope immediate;
        server->Deactivate(object);
        server->Destroy(object);
    }
    EXPECT_EQ(destroyed, 1) << "the instance goes with its object";
    EXPECT_EQ(Arrow_Alloc(), nullptr) << "no arrow pool registered";

    // An arrow in a package's arrow pool: its object's finish gives the block back.
    ASSERT_TRUE(NamedPool_Register(&Arrow_s_kind, "odbArrow", 16, sizeof(TestArrow)));
    // The steps depend on each other: the kind is registered and the registry built, then the
    // heap's count is added, and only then are the pools created from the counts.
    NamedPoolRegistry_Build();
    alignas(16) static uint8_t s_memory[1 << 16];
    HeapZone* heap = Mem_CreateHeap(s_memory, sizeof s_memory, "Arrows", nullptr);
    Arrow_s_kind->AddCount(heap, 1);
    ASSERT_TRUE(NamedPoolRegistry_CreatePools(heap));
    void* block = ClassPool_AllocInHeap(Arrow_s_kind, heap);
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(Arrow_IsPooled(block));
    EXPECT_FALSE(Arrow_IsPooled(&destroyed));
    // The first arrow came from plain new, this one is built in a pool block. Destroying the
    // object must run the destructor in both cases but return this block to its pool.
    object = Arrow_CreateScriptObject(new (block) TestArrow(&destroyed));
    ASSERT_NE(object, nullptr);
    {
        svrImmediateScope immediate;
        server->Deactivate(object);
        server->Destroy(object);
    }
    EXPECT_EQ(destroyed, 2);
    // One block was counted for this heap, and asking again yields the same address, so the
    // finished arrow's block really went back.
    EXPECT_EQ(ClassPool_AllocInHeap(Arrow_s_kind, heap), block) << "the block is back in the pool";
    // The pools live in the heap's memory, so they are destroyed before the heap.
    NamedPoolRegistry_DestroyPools(heap);
    NamedPoolRegistry_Release();
    Mem_DestroyHeap(heap);
    goSeams_Install(nullptr);
}

} // namespace

namespace {

// The pools of a package's script contexts: made once per package, in its heap, and shared.
class ScriptPackageTest : public restest::PackageTest {};

TEST_F(ScriptPackageTest, AllScriptContextsOfAPackageShareItsFivePools) {
    goScriptServer scripts;
    scripts.Register();
    for (const char* base : {"ScriptA", "ScriptB"})
        Write(base, Wad(base, 1u << 20, 4, [](tools::WadWriter&) {}));
    wadContext* a = LoadSync("ScriptA");
    wadContext* b = LoadSync("ScriptB");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    svrMultiClientParm parm{};
    parm.typeWord = kGoScriptServerId | kSvrContextBit;
    // The package is current only while the context is created, since that is when the server
    // looks for the pools. It is popped again so that no package stays current between calls.
    auto make = [&](wadContext* package) {
        wads->PushContext(package);
        auto* context = static_cast<goScriptContext*>(scripts.Create(&parm, nullptr));
        wads->PopContext();
        return context;
    };
    EXPECT_EQ(scripts.Create(&parm, nullptr), nullptr) << "no current package";
    goScriptContext* first = make(a);
    goScriptContext* second = make(a);
    goScriptContext* other = make(b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(other, nullptr);
    // One place more than expected: if a second context had added pools of its own to the package,
    // the count returned would exceed five.
    MemPool* recorded[kGoScriptPoolCount + 1] = {};
    EXPECT_EQ(a->TrackedPools(kGoScriptTrackedKind, recorded, kGoScriptPoolCount + 1), kGoScriptPoolCount);
    for (int i = 0; i < kGoScriptPoolCount; ++i) {
        EXPECT_EQ(first->pools[i], recorded[i]) << i;
        EXPECT_EQ(second->pools[i], recorded[i]) << i;
        EXPECT_NE(other->pools[i], recorded[i]) << i;
        const goScriptPoolShape& shape = kGoScriptPoolShapes[i];
        // Rounds the block size up to a multiple of the alignment: (40 + 15) / 16 is 3 in whole
        // numbers, and 3 x 16 is 48.
        EXPECT_EQ(recorded[i]->blockSize,
                  (shape.blockSize + shape.alignment - 1) / shape.alignment * shape.alignment)
            << i << ": 40 bytes become 48 at alignment 16";
        EXPECT_EQ(recorded[i]->alignment, kGoScriptPoolShapes[i].alignment) << i;
    }
    svrImmediateScope immediate;
    // The contexts use pools that lie in the packages' heaps, so they are destroyed here, while
    // the packages are still loaded.
    scripts.DestroyAllContexts();
}

} // namespace

namespace {

// The frame borrows the main thread's frame stack for the script scratch and the immediate
// executors and gives it all back: a flush later in the frame still finds room there for its
// lists and takes no heap block. The stack holds the scratch or the lists, not both.
TEST_F(ScriptTest, AFlushAfterTheFramesScratchAndExecutorsTakesNoHeapBlock) {
    Seen seen;
    Activate(Make(&seen));
    // Room for the scratch region plus 48 KiB. If the update kept its scratch, the later steps
    // would have only that remainder to work with.
    testsupport::ThreadFrameStack stack(uint32_t(kGoScriptScratchBytes) + (48u << 10));
    server->Update(nullptr);
    const FrameStackBookmark mark = FrameStackBookmark_Take(&stack.stack);
    // Repeats what a frame does after the scripts: an executor borrows from the stack, and
    // restoring the bookmark returns the space, so the flush starts from offset 0.
    ASSERT_NE(bhvrExecutor_MakeImmediateInFrame(&stack.stack, kBhvrEventFrameEarly), nullptr);
    FrameStackBookmark_Restore(&mark);
    ASSERT_EQ(stack.stack.offset, 0);

    // A heap that keeps whatever it hands out, so any block the flush takes stays counted.
    constexpr uint32_t kBytes = 1u << 20;
    void* memory = std::aligned_alloc(4096, kBytes);
    HeapZone* counting = Mem_CreateHeap(memory, kBytes, "FlushCount", nullptr);
    ASSERT_NE(counting, nullptr);
    // With frees ignored the used figure can only grow. A block taken and freed again within the
    // flush would otherwise leave the figure as it was and go unnoticed.
    counting->flags |= kZF_IgnoreFrees;
    const uint64_t used = Mem_GetHeapUsed(counting, 0);
    gotest::KeepingAllocator blocks;
    blocks.blocks.reserve(64); // the test's own bookkeeping stays off the counted heap
    {
        // Makes the counting heap current for the flush, so that allocations from the current heap
        // are charged to it.
        ScopedHeap scoped(counting);
        goActivationSets_Init(&blocks);
        goActivationSets_BeginFrame();
        // Gives the flush real work: the context holds an active object. An empty set could pass
        // without needing any list.
        goActivationSets_AddShown(context);
        goActivationSets_Flush();
    }
    EXPECT_EQ(Mem_GetHeapUsed(counting, 0), used);
    EXPECT_EQ(stack.stack.offset, 0);
    // The sets were given an allocator local to this test, so it is withdrawn before it goes out
    // of scope.
    goActivationSets_Init(nullptr);
    // The heap manages memory the test allocated itself, so the heap is destroyed first and its
    // memory freed after.
    Mem_DestroyHeap(counting);
    std::free(memory);
}

} // namespace
