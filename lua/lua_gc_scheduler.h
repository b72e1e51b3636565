// The garbage-collection scheduler of the Lua server: once a frame every running script VM gets
// one collection step, and the steps of all VMs run at once off the main thread, as jobs of the
// job scheduler (the default) or on the scheduler's own thread, between a kick and a wait.
// Every VM keeps its collector stopped; a step collects by the client's mode (timed, a step of
// so many KB, or a full collection), and requests raised by finalizers wait in the client's own
// queue until the main thread runs them after the wait.
//
//   gc->Add(&LuaGCWorkThunk, client);  // per running client, main thread
//   gc->Kick();                         // the steps start
//   ...                                 // no Lua call into a listed VM until:
//   gc->Wait();
//   client->RunGCRequests();            // main thread
#pragma once

#include "core/threads/semaphore.h"
#include "core/threads/thread.h"

#include <atomic>
#include <cstdint>

struct lua_State;
class LuaClientBase;
namespace tb::Scheduler {
struct JobCounter;
}

/// What one collection step did: bytes in use before and after, and whether a cycle ended.
struct LuaGCStats {
    int32_t before;
    int32_t after;
    bool cycleFinished;
};

/// One step of `kilobytes` KB.
LuaGCStats LuaGCStepKB(lua_State* L, int32_t kilobytes);
/// Basic steps until `microseconds` have passed (checked before each step) or a cycle ends.
LuaGCStats LuaGCTimed(lua_State* L, int32_t microseconds);
/// A full collection.
LuaGCStats LuaGCFull(lua_State* L);

/// The work item of one client: its GCStep.
void LuaGCWorkThunk(int32_t zero, void* client, void* unused);

class LuaGCScheduler {
public:
    static constexpr int32_t kMaxItems = 64;
    using Function = void (*)(int32_t zero, void* argument1, void* argument2);
    struct Item {
        Function function;
        void* argument1;
        void* argument2;
    };

    /// Empty, in job mode, with its thread waiting; what could not be made is released again
    /// (the thread mode then runs the items at the wait).
    LuaGCScheduler();
    ~LuaGCScheduler();
    LuaGCScheduler(const LuaGCScheduler&) = delete;
    LuaGCScheduler& operator=(const LuaGCScheduler&) = delete;

    /// Appends {function, argument, 0}; false when the list is full (the caller logs).
    bool Add(Function function, void* argument);
    /// Starts the listed items; nothing when the list is empty.
    void Kick();
    /// Waits for the kicked items and empties the list; nothing when nothing was kicked.
    void Wait();
    /// Ends the thread and closes the handles; once.
    void Shutdown();

    int32_t Count() const { return count_; }
    bool Kicked() const { return kicked_ != 0; }
    /// 1: jobs (the default); 0: the scheduler's thread. Changed only while nothing is kicked.
    void SetUseJobs(bool on) { useJobs_ = on ? 1 : 0; }
    bool UsesJobs() const { return useJobs_ != 0; }

private:
    static void ThreadMain(void* self);
    void RunItems();

    Item items_[kMaxItems] = {};
    int32_t count_ = 0;
    uint8_t kicked_ = 0;
    uint8_t useJobs_ = 1;
    bool threadStarted_ = false;
    bool ranInline_ = false;
    sysThread thread_{};
    sysSemaphore ready_{};
    sysSemaphore done_{};
    std::atomic<int32_t> quit_{0};
    tb::Scheduler::JobCounter* jobs_ = nullptr;
};
