// State machines and behaviour executors: the default machine, adoption of the answered state
// by the immediate executor and not by the parallel one, executors made in frame memory and
// dispatched, the behaviour client's start and marks, and the creature transform helpers.
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/memory/global_operators.h"
#include "core/threads/tests/job_test_support.h"
#include "framework/server/svr_globals.h"
#include "framework/server/tests/svr_test_support.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_executor.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/creatures/go_creature_transform.h"
#include "gameobjects/tests/go_test_support.h"
#include "testsupport/thread_frame_stack.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace {

// A state that answers a fixed successor (null: no change) and counts what it saw.
class CountingState : public hfsmState {
public:
    // Marks each event as handled even when `next` is null, so "handled" and "changes state" stay
    // separate: with a null `next` the executor still reports true and the client stays where it
    // is.
    hfsmState* HandleEvent(bhvrHFSMClient*, const bhvrEvent& event, bool* handled) override {
        // The counters are atomic because the parallel executor may run this handler in a job on
        // another thread while the test's thread holds the state.
        seen.fetch_add(1);
        lastNumber.store(event.number);
        *handled = true;
        return next;
    }
    void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override {
        exits.push_back({stopAt, client, event.number});
    }
    struct ExitCall {
        hfsmState* stopAt;
        bhvrHFSMClient* client;
        int32_t number;
    };
    // Borrowed, not owned: the successor has to outlive the dispatch that adopts it.
    hfsmState* next = nullptr;
    std::atomic<int> seen{0};
    std::atomic<int> lastNumber{0};
    std::vector<ExitCall> exits;
};

bhvrEvent Event(int32_t number) {
    bhvrEvent event{};
    event.number = number;
    return event;
}

class BehaviourTest : public testing::Test {
protected:
    // The order matters: memory and the node pool come before anything that allocates, and the
    // registry is cleared before the default machine's selector is looked up, so the selector is
    // an index into the registry as the test will use it.
    void SetUp() override {
        svrtest::StartMemory();
        svrtest::InitNodePool();
        HFTB_Clear();
        server_ = std::make_unique<bhvrServer>();
        svrServerTable[kBhvrServerId] = server_.get();
        // The context's type word carries the server id plus the context bit, while the client
        // parameter below carries the id alone.
        contextParm_.typeWord = kBhvrServerId | kSvrContextBit;
        context_ = std::make_unique<bhvrContext>(&contextParm_, nullptr);
        // The server's list takes a raw pointer; `context_` keeps the ownership. With the count at
        // 1, a broadcast reaches this one context and the clients linked into it.
        server_->activeContexts.entries[0] = context_.get();
        server_->activeContexts.count = 1;
        parm_.typeWord = kBhvrServerId;
        parm_.selector = static_cast<int8_t>(HFTB_FindCreator("DefaultHFSM"));
        // 4 << 20 is 4,194,304 bytes, the region the frame-made executors are allocated from. A
        // failed assertion here skips the test body, but TearDown still runs.
        ASSERT_TRUE(FrameRegion_Init(4u << 20));
    }
    // Clients go first, while the context whose list they are linked into is still alive. The
    // server table entry is cleared last but one, before `server_` itself is destroyed with the
    // fixture, so the global table is not left pointing at it.
    void TearDown() override {
        FrameRegion_Release();
        for (auto& client : clients_) {
            if (client->IsActive()) context_->active.Unlink(client.get());
            client->currentState = nullptr; // the test's states are gone already
            client.reset();
        }
        server_->activeContexts.count = 0;
        svrServerTable[kBhvrServerId] = nullptr;
        HFTB_Clear();
    }
    // A code-written client of the default machine put at `state` (null: the machine's root),
    // active in the server's one context.
    bhvrHFSMClient* Client(hfsmState* state) {
        // The parameter is passed by address and shared by each client made here, so a test that
        // needs another selector works on its own copy.
        clients_.push_back(std::make_unique<bhvrHFSMClient>(&parm_, nullptr));
        bhvrHFSMClient* client = clients_.back().get();
        // Construction has already put the client at its machine's root, so a null `state` simply
        // leaves it there.
        if (state != nullptr) client->currentState = state;
        // Activation by hand takes three steps that belong together: the link in the context's
        // list, the context's count and the client's own active flag. TearDown unlinks only
        // clients that report themselves active.
        context_->active.PushBack(client);
        ++context_->activeClientCount;
        client->stateFlags |= kSvrStateActive;
        return client;
    }

    std::unique_ptr<bhvrServer> server_;
    svrMultiClientParm contextParm_{};
    std::unique_ptr<bhvrContext> context_;
    bhvrClientParm parm_{};
    // Declared after the context and the parameter, so it is destroyed before them. Its order is
    // the order of the Client() calls, which lets tests pair `clients_[i]` with their i-th state.
    std::vector<std::unique_ptr<bhvrHFSMClient>> clients_;
};

TEST_F(BehaviourTest, TheDefaultMachineHasOneStateThatHandlesNothing) {
    HFSM_Default::HFSMCreator* creator = HFSM_Default_GetCreator();
    ASSERT_EQ(creator, HFSM_Default_GetCreator()) << "one creator";
    EXPECT_STREQ(creator->GetName(), "DefaultHFSM");
    EXPECT_EQ(creator->GetInstanceDataSize(), 0u);
    EXPECT_EQ(creator->GetMachineNameCount(), 0u);
    for (uint32_t index : {0u, 1u, 1000u}) {
        // Starts at 1 so that the zero below shows the call wrote it. With a machine name count of
        // 0, even index 0 is out of range, and the answer is a zero name rather than an untouched
        // output.
        uint64_t name = 1;
        creator->GetMachineName(&name, index);
        EXPECT_EQ(name, 0u) << index;
    }

    bhvrClient* client = Client(nullptr);
    auto* machine = static_cast<HFSM_Default::hfsmDefault*>(client->machine);
    EXPECT_EQ(client->currentState, &machine->root) << "the machine is the root of its tree";
    // Starts true so that the false below can only come from the state clearing it.
    bool handled = true;
    EXPECT_EQ(client->currentState->HandleEvent(nullptr, Event(104), &handled), nullptr);
    EXPECT_FALSE(handled);
    bhvrImmediateExecutor executor;
    // Execute passes on the handled flag, so an event nobody takes answers false and leaves the
    // current state alone.
    EXPECT_FALSE(executor.Execute(client, Event(120)));
    EXPECT_EQ(client->currentState, &machine->root);
}

// A machine whose state notes its exit where the test can read it after the machine is gone.
struct ExitNote {
    int exits = 0;
    // The defaults are values no expected call passes: a null `stopAt` or a zero `number` in the
    // note therefore proves that Exit ran with them.
    hfsmState* stopAt = reinterpret_cast<hfsmState*>(1);
    bhvrHFSMClient* client = reinterpret_cast<bhvrHFSMClient*>(1);
    int32_t number = -1;
};
// Kept outside the machine because the state that writes it is a member of the machine and is gone
// once the machine is released.
ExitNote g_exitNote;

class NotingMachine : public hfsMachine {
public:
    class State : public hfsmState {
    public:
        void Exit(hfsmState* stopAt, bhvrHFSMClient* client, const bhvrEvent& event) override {
            g_exitNote = ExitNote{g_exitNote.exits + 1, stopAt, client, event.number};
        }
    };
    hfsmState* Start(bhvrHFSMClient*, const bhvrEvent&) override { return &state; }
    State state;
};

class NotingCreator : public HFSM_Default::HFSMCreator {
public:
    hfsMachine* CreateMachine(goGameObject*) override {
        // The machine is built by placement new in a 16-aligned block of the global heap. A failed
        // allocation answers null instead of constructing into nothing.
        void* block = Mem_GlobalAlloc(sizeof(NotingMachine), 16);
        return block != nullptr ? new (block) NotingMachine : nullptr;
    }
};

TEST_F(BehaviourTest, LeavingAMachineExitsEveryStateWithAZeroEvent) {
    NotingCreator creator;
    bhvrClient* client = Client(nullptr);
    // Replaces the default machine the client was constructed with, so NotingMachine's own state
    // becomes the one to leave.
    ASSERT_TRUE(client->StartMachine(&creator));
    // Resets the note after the start, so the exit counted below belongs to ReleaseMachine alone.
    g_exitNote = ExitNote{};
    client->ReleaseMachine();
    EXPECT_EQ(g_exitNote.exits, 1);
    EXPECT_EQ(g_exitNote.stopAt, nullptr) << "up to the root";
    EXPECT_EQ(g_exitNote.client, client) << "the running client";
    EXPECT_EQ(g_exitNote.number, 0);
    EXPECT_EQ(client->machine, nullptr);
    EXPECT_EQ(client->currentState, nullptr);
    // A started machine is left again when its client goes.
    ASSERT_TRUE(client->StartMachine(&creator));
    // The note is not reset after the first release, so destroying the client with its machine
    // still running brings the count from 1 to 2.
    clients_.clear();
    EXPECT_EQ(g_exitNote.exits, 2);
}

TEST_F(BehaviourTest, TheImmediateExecutorAdoptsTheAnsweredState) {
    CountingState stays, moves, target;
    moves.next = &target;
    stays.next = nullptr;
    CountingState self;
    // A state that answers itself ends up where a null answer would leave it: the client is still
    // at `self`.
    self.next = &self;
    struct Row {
        CountingState* state;
        hfsmState* expected;
    } rows[] = {{&stays, &stays}, {&moves, &target}, {&self, &self}};
    bhvrImmediateExecutor executor;
    for (const Row& row : rows) {
        bhvrClient* client = Client(row.state);
        EXPECT_TRUE(executor.Execute(client, Event(120)));
        EXPECT_EQ(client->currentState, row.expected);
        EXPECT_EQ(row.state->lastNumber.load(), 120);
    }
}

// The parameter is the number of scheduler workers; the same expectations must hold for each count
// in the list.
class ParallelExecutorTest : public BehaviourTest, public testing::WithParamInterface<int> {};

TEST_P(ParallelExecutorTest, EachJobAdoptsTheStateItsHandlerAnswers) {
    jobtest::ScopedScheduler scheduler(GetParam());
    ASSERT_TRUE(scheduler.started());
    CountingState target;
    std::vector<std::unique_ptr<CountingState>> states;
    // With a batch size of 1, the 64 clients are spread over separate jobs. Each has its own
    // state, so a count of exactly 1 shows that no client was skipped or served twice.
    for (int i = 0; i < 64; ++i) {
        states.push_back(std::make_unique<CountingState>());
        states.back()->next = &target;
        Client(states.back().get());
    }
    bhvrExecutor* executor = bhvrExecutor_MakeParallel();
    ASSERT_NE(executor, nullptr);
    auto* parallel = static_cast<bhvrParallelExecutor*>(executor);
    EXPECT_STREQ(parallel->group.counter.name, "Job counter");
    EXPECT_EQ(parallel->group.batchSize, 1u);
    EXPECT_EQ(parallel->event.number, kBhvrEventParallel);
    // Nothing about the states may be read between Kick and the return of Wait; only then have the
    // jobs finished their adoption.
    executor->Kick();
    executor->Wait();
    for (size_t i = 0; i < states.size(); ++i) {
        EXPECT_EQ(states[i]->seen.load(), 1) << i;
        EXPECT_EQ(states[i]->lastNumber.load(), kBhvrEventParallel);
        EXPECT_EQ(clients_[i]->currentState, &target) << "adopted by the job";
    }
    EXPECT_TRUE(JobGroup_IsDone(&parallel->group));
}

INSTANTIATE_TEST_SUITE_P(Workers, ParallelExecutorTest, testing::ValuesIn(jobtest::kWorkerCounts));

// Enemy machines think on the main thread: the parallel executor runs their event at once.
TEST_F(BehaviourTest, AnEnemyMachineTakesTheParallelEventOnTheCallingThread) {
    class EnemyCreator final : public HFSM_Default::HFSMCreator {
    public:
        // The name is the only thing that differs from the default creator, so it is what makes
        // the executor treat this client's machine as an enemy's.
        const char* GetName() const override { return "Enemy1"; }
    } enemies;
    class ThreadState final : public hfsmState {
    public:
        hfsmState* HandleEvent(bhvrHFSMClient*, const bhvrEvent&, bool* handled) override {
            thread = std::this_thread::get_id();
            *handled = true;
            return nullptr;
        }
        // A default-constructed id stands for no thread, so any other value shows that the handler
        // ran.
        std::thread::id thread;
    } enemyState, otherState;
    jobtest::ScopedScheduler scheduler(2);
    ASSERT_TRUE(scheduler.started());
    // Client() uses the shared parameter, so this client gets a copy with the selector of the
    // newly added creator, and the activation steps are repeated by hand.
    bhvrClientParm enemyParm = parm_;
    enemyParm.selector = static_cast<int8_t>(HFTB_AddCreator(&enemies));
    clients_.push_back(std::make_unique<bhvrHFSMClient>(&enemyParm, nullptr));
    bhvrHFSMClient* enemy = clients_.back().get();
    enemy->currentState = &enemyState;
    context_->active.PushBack(enemy);
    ++context_->activeClientCount;
    enemy->stateFlags |= kSvrStateActive;
    Client(&otherState);

    bhvrExecutor* executor = bhvrExecutor_MakeParallel();
    ASSERT_NE(executor, nullptr);
    // Checked before Kick, so the event can only have been handled inside
    // bhvrExecutor_MakeParallel.
    EXPECT_EQ(enemyState.thread, std::this_thread::get_id()) << "handled during the dispatch, here";
    executor->Kick();
    executor->Wait();
    EXPECT_NE(otherState.thread, std::thread::id()) << "the other client's job ran";
}

TEST_F(BehaviourTest, ImmediateExecutorsLiveInFrameMemoryAndDispatchAtOnce) {
    CountingState state, next;
    state.next = &next;
    Client(&state);
    testsupport::ThreadFrameStack stack(4096);
    const int32_t before = stack.stack.offset;
    bhvrExecutor* early = bhvrExecutor_MakeImmediateInFrame(&stack.stack, kBhvrEventFrameEarly);
    ASSERT_NE(early, nullptr);
    // Already adopted before Kick: for an immediate executor the work is done by the time it is
    // returned.
    EXPECT_EQ(clients_[0]->currentState, &next) << "handled during the dispatch";
    EXPECT_GT(stack.stack.offset, before);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(early) % 16, 0u);
    early->Kick();
    early->Wait();
    // Rewinding the offset releases the executor's bytes without a destructor call, so `early`
    // must not be used from here on.
    stack.stack.offset = before; // the frame gives its bytes back

    AtomicFrameAllocator* frame = FrameRegion_Current();
    const uint64_t cursor = frame->range.cursor.load();
    // The client now sits at `next`, so this second broadcast reaches `next` and not `state`. Its
    // own successor is null, which keeps the client there.
    ASSERT_NE(bhvrExecutor_MakeImmediate(), nullptr);
    EXPECT_GT(frame->range.cursor.load(), cursor) << "from the current frame allocator";
    EXPECT_EQ(next.lastNumber.load(), kBhvrEventParallel) << "broadcast at once";
    EXPECT_EQ(bhvrExecutor_MakeImmediateInFrame(nullptr, kBhvrEventFrame), nullptr);
}

TEST_F(BehaviourTest, AtomicFrameAllocTakesAlignedBlocksAndAnswersNullWhenExhausted) {
    // Must exist before the oversized request, so that the report of the overflow is captured and
    // counted.
    jobtest::AssertCapture asserts;
    void* a = AtomicFrame_Alloc(3);
    void* b = AtomicFrame_Alloc(1);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    // A 3-byte request takes a full 16 bytes: the cursor is rounded up, so the second block starts
    // 16 after the first.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(a), 16u);
    // 2^40 bytes is far beyond the 4 MiB region, so the request fails with null instead of handing
    // out a block past the end.
    EXPECT_EQ(AtomicFrame_Alloc(uint64_t{1} << 40), nullptr);
    EXPECT_GE(asserts.count(), 1) << "the overflow is reported";
    FrameRegion_Release();
    EXPECT_EQ(AtomicFrame_Alloc(16), nullptr) << "no frame allocator";
    EXPECT_EQ(bhvrExecutor_MakeParallel(), nullptr);
    // Puts a region back in place for TearDown, which releases one after each test.
    ASSERT_TRUE(FrameRegion_Init(1u << 20));
}

TEST_F(BehaviourTest, AStartSendsEvent101OnceAndMarksAreCleared) {
    CountingState state;
    bhvrClient* client = Client(&state);
    EXPECT_TRUE(bhvrClient_Start(client));
    EXPECT_EQ(state.lastNumber.load(), kBhvrEventStarted);
    EXPECT_FALSE(bhvrClient_Start(client)) << "started once";
    // The refused second start sends no event either, so the count stays at 1.
    EXPECT_EQ(state.seen.load(), 1);
    EXPECT_EQ(client->behaviourState, kBhvrClientStarted);

    // The mark shares `behaviourState` with the started bit, so clearing it must touch only its
    // own bit.
    bhvrClient_SetMark(client);
    EXPECT_TRUE(bhvrClient_IsMarked(client));
    bhvrClient_ClearMark(client);
    EXPECT_FALSE(bhvrClient_IsMarked(client));
    EXPECT_EQ(client->behaviourState, kBhvrClientStarted) << "the started bit stays";
    bhvrServer_ClearMarks(nullptr);
    bhvrServer empty;
    bhvrServer_ClearMarks(&empty); // no contexts: nothing
}

TEST_F(BehaviourTest, StateMachineClientsComeFromTheirPackageClassPool) {
    // Without the class registered there is no pool: nothing is handed out.
    EXPECT_EQ(bhvrHFSMClient_Alloc(nullptr), nullptr);
    bhvrHFSMClient_Free(nullptr, nullptr);
}

// Creature helpers

class CreatureTransformTest : public gotest::GameObjectTest {};

TEST_F(CreatureTransformTest, AWorldMatrixIsTheBodyTransformUnderTheObjectsParent) {
    goGameObject* carrier = Make("GO_Carrier");
    goGameObject* creature = Make("GO_Creature");
    Hang(creature, carrier);
    // The local matrix is written directly, so the generation is advanced and the node marked as
    // changed before any world matrix is asked for.
    carrier->transform.local = gotest::Translation(10, 0, 0);
    TransformGeneration_Advance();
    carrier->transform.node.MarkChanged();
    {
        // The body binds itself as the creature's controller when constructed and unbinds when
        // destroyed; the inner scope ends its life before the last check.
        goBase body(creature);
        EXPECT_EQ(creature->controller, &body);
        EXPECT_EQ(body.kind, kGoControllerCreature);
        body.localTransform = gotest::Placement(float(M_PI / 2), 0, 0, 5);
        Mat44 world;
        body.GetWorldMatrix(&world);
        Mat44 expected;
        // The output is the middle argument: the body's local transform comes first and the
        // parent's last. The body at z = 5 under a carrier at x = 10 lands at (10, 0, 5).
        Mat44::Mul(body.localTransform, expected, carrier->transform.local);
        gotest::ExpectNear(world, expected);
        Vec4 facing, position;
        body.GetFacing(&facing);
        body.GetWorldPosition(&position);
        EXPECT_NEAR(Vec4_GetX(position), 10.0f, 1e-5f);
        EXPECT_NEAR(Vec4_GetZ(position), 5.0f, 1e-5f);
        // The facing is the negated third row of the world matrix, so the body looks along its own
        // negative z.
        EXPECT_NEAR(Vec4_GetX(facing), -Vec4_GetX(world.r[2]), 1e-6f);
        EXPECT_NEAR(Vec4_GetZ(facing), -Vec4_GetZ(world.r[2]), 1e-6f);
    }
    EXPECT_EQ(creature->controller, nullptr) << "the body unbinds";
}

// The result is flat: y and w are exactly 0, and the whole length goes into x and z. In the first
// row the heading lies a quarter turn from +z towards +x; the angle of pi/2 takes it back to +z,
// so (2, 0, 0) becomes (0, 0, 2). In the second, the length is sqrt(25 + 9) = 5.830952.
TEST(CreatureTransform, DirectionsTurnAboutTheVerticalAndArcCosinesClamp) {
    struct Row {
        Vec4 direction;
        float angle;
        float x, z;
    } rows[] = {
        {Vec4_Set(2, 0, 0, 0), float(M_PI / 2), 0, 2},
        {Vec4_Set(0, 5, 3, 0), 0, 0, 5.830952f}, // the length counts y; the heading comes from x, z
        {Vec4_Zero(), 1.0f, 0, 0},
        {Vec4_Set(1e-20f, 0, 0, 0), 1.0f, 0, 0}, // below 2^-126 squared: length 0
    };
    for (const Row& row : rows) {
        Vec4 out;
        ms::RotateDirectionXZ(&out, row.direction, row.angle);
        EXPECT_NEAR(Vec4_GetX(out), row.x, 1e-5f);
        EXPECT_EQ(Vec4_GetY(out), 0.0f);
        EXPECT_NEAR(Vec4_GetZ(out), row.z, 1e-5f);
        EXPECT_EQ(Vec4_GetW(out), 0.0f);
    }
    // Arguments outside [-1, 1] are clamped first, where a plain arc cosine would give NaN: 1.5
    // counts as 1 and gives 0, -2 counts as -1 and gives pi.
    EXPECT_EQ(Math_SafeAcos(1.5f), 0.0f);
    EXPECT_FLOAT_EQ(Math_SafeAcos(-2.0f), float(M_PI));
    EXPECT_FLOAT_EQ(Math_SafeAcos(0.5f), std::acos(0.5f));
}

TEST(CreatureTransform, TheClothListHolds48AndTraverseRecordsStartAtIdentity) {
    // One more than the list holds, so the last instance is the one to be refused.
    std::vector<ClothInstance> cloth(kClothListCapacity + 1);
    // The list is shared by the whole program and keeps plain pointers, so it is emptied before
    // use and again before the local instances go away.
    ClothList_Clear();
    for (int i = 0; i < kClothListCapacity; ++i) EXPECT_TRUE(ClothList_Add(&cloth[size_t(i)]));
    EXPECT_TRUE(ClothList_IsFull());
    EXPECT_FALSE(ClothList_Add(&cloth.back())) << "a full list refuses";
    EXPECT_EQ(ClothList_Count(), kClothListCapacity);
    EXPECT_EQ(ClothList_Get(47), &cloth[47]);
    EXPECT_EQ(ClothList_Get(48), nullptr);
    Cloth_SetDefaultTimeStep(ClothList_Get(3));
    EXPECT_FLOAT_EQ(cloth[3].timeStep, 0.03333f);
    ClothList_Clear();
    EXPECT_EQ(ClothList_Count(), 0);

    // Dirties two records and the count first, so that the checks below show TraversePool_Init
    // overwriting old contents and not just finding fresh memory.
    TraversePool_Records()[200].entries[1].offset[2] = 4.0f;
    TraversePool_Records()[5].trailing[1] = 9;
    TraversePool_Count() = 12;
    TraversePool_Init();
    EXPECT_EQ(TraversePool_Count(), 0);
    for (int i = 0; i < kTraverseRecordCount; ++i) {
        const TraverseRecord& record = TraversePool_Records()[i];
        for (const auto& entry : record.entries) {
            // The identity rotation is (0, 0, 0, 1), with the scalar part last, so records cleared
            // to plain zeros would fail here.
            EXPECT_EQ(entry.rotation[3], 1.0f);
            EXPECT_EQ(entry.rotation[0] + entry.rotation[1] + entry.rotation[2], 0.0f);
            for (float f : entry.offset) EXPECT_EQ(f, 0.0f);
        }
        for (uint32_t w : record.trailing) EXPECT_EQ(w, 0u);
    }
}

} // namespace
