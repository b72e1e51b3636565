/*
 * Runs fibers from plain threads and from inside one another, and checks which fiber, thread and
 * allocation scope are current at each switch. A test creates a record, which starts nothing,
 * enters it with Fiber_Run and looks at the results once control comes back through a yield or the
 * end of the callback. The callbacks are captureless lambdas, so they report through a struct
 * passed as the owner pointer. The fixture compares the number of live fibers before and after, so
 * a test must delete what it creates.
 */
#include "core/memory/alloc_scope.h"
#include "core/threads/fiber.h"
#include "core/threads/tests/job_test_support.h"
#include "shim/win32/fiber.h"
#include "shim/win32/thread.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kStack = 128 * 1024;

// Records what the allocation-scope hook is told.
struct HookCall {
    AllocScope* previous;
    AllocScope* scope;
    // One of the kAllocScopeKind values; the resume kind marks a scope that comes back with its
    // fiber rather than one newly pushed.
    int kind;
};
// The hook lambda captures nothing and ignores its user pointer, so it finds the recorder's vector
// here. Null while no recorder is alive.
std::vector<HookCall>* g_hookCalls = nullptr;

// Keeps the hook installed for its lifetime. Only one may exist at a time, since both the hook and
// the pointer are global, and the vector has no lock, so the scopes it watches must change on one
// thread at a time.
class ScopeHookRecorder {
public:
    ScopeHookRecorder() {
        // Set before the hook goes in, and cleared after it comes out, so the hook cannot fire on
        // a null vector.
        g_hookCalls = &calls;
        AllocScope_SetHook(
            [](void*, AllocScope* previous, AllocScope* scope, int kind) {
                g_hookCalls->push_back({previous, scope, kind});
            },
            nullptr);
    }
    ~ScopeHookRecorder() {
        AllocScope_SetHook(nullptr, nullptr);
        g_hookCalls = nullptr;
    }
    std::vector<HookCall> calls;
};

class FiberTest : public testing::Test {
protected:
    void SetUp() override { fibers_ = win32::GetLiveFiberCount(); }
    void TearDown() override {
        // A failed ASSERT leaves the test body early with its scope still pushed; without this the
        // thread would keep a pointer into a dead stack frame.
        AllocScope_SetCurrent(nullptr);
        EXPECT_EQ(win32::GetLiveFiberCount(), fibers_);
    }
    size_t fibers_ = 0;
};

// Filled in by the fiber and read by the test after Fiber_Run has returned.
struct PrimaryProbe {
    sysFiber* record = nullptr;
    bool ran = false;
    sysFiber* current = nullptr;
    void* userValue = nullptr;
    // Starts at an address no scope has, so the null the fiber should see differs from a callback
    // that wrote nothing.
    AllocScope* scopeAtStart = reinterpret_cast<AllocScope*>(1);
    uint8_t running = 0;
};

TEST_F(FiberTest, APrimaryEnteredFromAPlainThreadHandsItBackPlain) {
    EXPECT_EQ(Fiber_GetCurrent(), nullptr);
    EXPECT_EQ(Fiber_GetContext(), nullptr);
    AllocScope threadScope;
    AllocScope_Push(&threadScope, nullptr, kAllocScopeKindThread);

    alignas(64) uint8_t area[64];
    Fiber_ClearUserArea(area);
    sysFiber record;
    PrimaryProbe probe;
    probe.record = &record;
    // Longer than the record's name can hold: of 40 characters the first 31 are kept.
    const std::string longName(40, 'n');
    Fiber_Init(
        &record, area,
        [](void* owner) {
            auto* p = static_cast<PrimaryProbe*>(owner);
            p->ran = true;
            p->current = Fiber_GetCurrent();
            p->userValue = Fiber_GetContextUserValue();
            p->scopeAtStart = AllocScope_Current();
            // Has to be read from inside: by the time Fiber_Run returns, the flag is back to 0.
            p->running = p->record->running;
        },
        &probe, longName.c_str(), kStack);
    ASSERT_NE(record.handle, nullptr);
    EXPECT_EQ(std::string(record.name), longName.substr(0, 31));
    EXPECT_FALSE(probe.ran); // created, not started

    Fiber_Run(&record);
    EXPECT_TRUE(probe.ran);
    EXPECT_EQ(probe.current, &record);
    EXPECT_EQ(probe.userValue, area);
    EXPECT_EQ(probe.scopeAtStart, nullptr); // a fiber starts without a scope
    EXPECT_EQ(probe.running, 1);
    EXPECT_EQ(record.running, 0);
    EXPECT_EQ(record.finished, 1);
    // The run turned the thread into a fiber only for its own length; afterwards the thread is
    // plain again and its own scope is current.
    EXPECT_EQ(Fiber_GetContext(), nullptr);
    EXPECT_FALSE(win32::IsThreadAFiber());
    EXPECT_EQ(AllocScope_Current(), &threadScope);

    {
        jobtest::AssertCapture asserts; // a finished fiber is not run again
        Fiber_Run(&record);
        EXPECT_EQ(asserts.count(), 1);
    }
    Fiber_Delete(&record);
    EXPECT_EQ(record.handle, nullptr);
    Mem_PopAllocScope(&threadScope);
}

// A primary that yields midway, each time run by another thread: it continues after its yield
// with its own scope and yields back to whichever thread ran it.
struct Traveller {
    AllocScope scope;
    // One entry a leg, written by the fiber, to be matched against the ids the running threads
    // noted for themselves.
    std::vector<uint32_t> threads;
    std::vector<sysFiberContext*> contexts;
    // Combined with each later check, so one lost scope stays visible to the end.
    bool scopeKept = true;
};

TEST_F(FiberTest, APrimaryYieldsMidwayAndContinuesOnAnyThreadWithItsScope) {
    sysFiber record;
    Traveller traveller;
    Fiber_Init(
        &record, nullptr,
        [](void* owner) {
            auto* t = static_cast<Traveller*>(owner);
            AllocScope_Push(&t->scope, nullptr, kAllocScopeKindThread);
            // Each pass stops in the yield, and its scope check runs on the next leg. Four passes
            // therefore need five runs: four that end in a yield and one that makes the last
            // check, pops the scope and finishes.
            for (int i = 0; i < 4; ++i) {
                t->threads.push_back(win32::GetCurrentThreadId());
                t->contexts.push_back(Fiber_GetContext());
                Fiber_Yield();
                t->scopeKept = t->scopeKept && AllocScope_Current() == &t->scope;
            }
            Mem_PopAllocScope(&t->scope);
        },
        &traveller, "traveller", kStack);

    std::vector<uint32_t> runners;
    for (int i = 0; i < 4; ++i) {
        std::thread runner([&] {
            AllocScope mine;
            AllocScope_Push(&mine, nullptr, kAllocScopeKindThread);
            Fiber_Run(&record);
            runners.push_back(win32::GetCurrentThreadId());
            EXPECT_EQ(AllocScope_Current(), &mine); // the thread's own scope is back
            EXPECT_EQ(Fiber_GetContext(), nullptr);
            Mem_PopAllocScope(&mine);
        });
        // Joining before the next thread starts keeps the record to one runner at a time and lets
        // both vectors go without a lock.
        runner.join();
    }
    EXPECT_EQ(traveller.threads, runners);
    for (sysFiberContext* context : traveller.contexts) EXPECT_NE(context, nullptr);
    // The fourth run stopped at the fourth yield, so the callback still has its tail to run.
    EXPECT_FALSE(Fiber_IsFinished(&record));
    Fiber_Run(&record); // the last leg, on this thread
    EXPECT_TRUE(traveller.scopeKept);
    EXPECT_TRUE(Fiber_IsFinished(&record));
    Fiber_Delete(&record);
}

// Both callbacks get this one object, so the primary can reach the secondary's record and both
// append to one list of steps.
struct Pair {
    sysFiber primary;
    sysFiber secondary;
    AllocScope primaryScope;
    AllocScope secondaryScope;
    std::vector<std::string> steps;
    bool secondaryScopeKept = false;
    bool primaryScopeBack = false;
};

TEST_F(FiberTest, ASecondaryYieldsToItsPrimaryAndItsResumeIsReported) {
    ScopeHookRecorder hook;
    Pair pair;
    Fiber_Init(
        &pair.secondary, nullptr,
        [](void* owner) {
            auto* p = static_cast<Pair*>(owner);
            AllocScope_Push(&p->secondaryScope, nullptr, kAllocScopeKindFiber);
            p->steps.push_back("secondary 1");
            // Leaves with its scope still pushed. Control goes back to the primary that ran it,
            // not to the thread below, which is why "primary" is the second step.
            Fiber_Yield();
            p->secondaryScopeKept = AllocScope_Current() == &p->secondaryScope;
            p->steps.push_back("secondary 2");
            Mem_PopAllocScope(&p->secondaryScope);
        },
        &pair, "secondary", kStack);
    Fiber_Init(
        &pair.primary, nullptr,
        [](void* owner) {
            auto* p = static_cast<Pair*>(owner);
            AllocScope_Push(&p->primaryScope, nullptr, kAllocScopeKindWorker);
            // The secondary has no scope yet on this first entry, so no resume is reported; the
            // second run below finds one and is.
            Fiber_Run(&p->secondary);
            p->primaryScopeBack = AllocScope_Current() == &p->primaryScope;
            p->steps.push_back("primary");
            Fiber_Run(&p->secondary);
            p->steps.push_back(Fiber_IsFinished(&p->secondary) ? "secondary finished" : "secondary running");
            Mem_PopAllocScope(&p->primaryScope);
        },
        &pair, "primary", kStack);

    Fiber_Run(&pair.primary);
    EXPECT_EQ(pair.steps,
              (std::vector<std::string>{"secondary 1", "primary", "secondary 2", "secondary finished"}));
    EXPECT_TRUE(pair.primaryScopeBack);
    EXPECT_TRUE(pair.secondaryScopeKept);
    // Pops, first entries and returns to the primary add no calls. The check must stop the test on
    // failure, because the third element is read next.
    ASSERT_EQ(hook.calls.size(), 3u); // the two pushes and one resume
    EXPECT_EQ(hook.calls[2].kind, kAllocScopeKindResume);
    EXPECT_EQ(hook.calls[2].previous, &pair.primaryScope);
    EXPECT_EQ(hook.calls[2].scope, &pair.secondaryScope);
    Fiber_Delete(&pair.secondary);
    Fiber_Delete(&pair.primary);
}

TEST_F(FiberTest, AFailedCreationLeavesNoHandleAndIsNeverRun) {
    sysFiber record;
    Fiber_Clear(&record);
    // Makes the creation that follows fail, so the record is left without a handle.
    win32::InjectFiberCreateFailure();
    EXPECT_EQ(Fiber_Create(
                  &record, nullptr, [](void*) {}, nullptr, "failed", kStack),
              nullptr);
    EXPECT_EQ(record.handle, nullptr);
    jobtest::AssertCapture asserts;
    // Running a record without a handle raises one assert and returns, leaving the thread as it
    // was.
    Fiber_Run(&record);
    EXPECT_EQ(asserts.count(), 1);
    Fiber_Delete(&record); // nothing to delete
    EXPECT_EQ(Fiber_GetCurrent(), nullptr);
}

} // namespace
