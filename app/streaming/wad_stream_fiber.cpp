// The loading fiber: created on the first resume of a task step, switched to from the frame and
// back when its time slice is used; each switch swaps the thread's heap stack and unwinds (and
// later rebuilds) what the fiber made current on the package and game-object servers.
#include "app/streaming/detail/wad_stream_state.h"

#include "app/seams.h"
#include "core/system/debug_output.h"
#include "core/system/timer.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/server/go_server.h"
#include "resources/external_file_loader.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <cstring>

namespace {

constexpr uint8_t kGoServerId = 1;
// As large as the context stack itself, so the unwinding in WadStream_FiberYield has room for
// whatever it pops.
constexpr int32_t kMaxKeptGoContexts = svrMultiContext::kStackDepth;

svrMultiContext* GoServer() {
    return static_cast<svrMultiContext*>(svrGetServer(kGoServerId));
}

int32_t GoDepth() {
    svrMultiContext* go = GoServer();
    return go != nullptr ? go->StackDepth() : 0;
}

// The flag is set as the last act on the fiber. The fiber is deleted later by WadStream_RunOnFiber
// from the caller's side, since a fiber cannot free the stack it is running on.
void FiberEntry(void* owner) {
    auto* fiber = static_cast<WadLoadFiber*>(owner);
    fiber->body(fiber->argument);
    fiber->bodyFinished = true;
}

} // namespace

float WadStream_GetFiberBudget() {
    return ExternalFileLoader_GetTimeBudget();
}

bool WadStream_IsFiberActive() {
    return F().exists;
}

// Call it again with the same work until it returns true. Body and argument are read when the
// fiber is made and ignored on later calls. The end is noticed one call late: if the body finishes
// during the third call, that call still returns false, and the fourth deletes the fiber and
// returns true.
bool WadStream_RunOnFiber(WadFiberBody body, void* argument, const char* fiberName) {
    WadLoadFiber& f = F();
    if (!f.exists) {
        f.bodyFinished = false;
        f.resumes = f.checks = f.checksSinceSwitch = 0;
        f.totalSeconds = 0.0f;
        f.argument = argument;
        f.body = body;
        const uint32_t stack =
            WadStream_State().fiberStackBytes != 0 ? WadStream_State().fiberStackBytes : kWadFiberStackBytes;
        Fiber_Init(&f.fiber, argument, &FiberEntry, &f, fiberName, stack);
        if (f.fiber.handle == nullptr) {
            // Without a fiber the work runs here, in one piece.
            tb::DebugPrintf("WadStream: the fiber \"%s\" could not be made; its work runs on the frame\n",
                            fiberName);
            // The exists flag is still false here, so a WadStream_FiberYield inside the body
            // returns true at once and does not try to switch.
            body(argument);
            return true;
        }
        f.exists = true;
        // The base line for unwinding: game-object contexts above this depth were pushed by the
        // fiber, those below belong to the frame.
        f.goDepthAtCreate = GoDepth();
        Mem_SaveHeapStack(&f.heaps);
    }
    if (f.bodyFinished) {
        f.bodyFinished = false;
        Fiber_Delete(&f.fiber);
        f.exists = false;
        f.argument = nullptr;
        f.body = nullptr;
        return true;
    }
    ++f.resumes;
    f.resumeTicks = Timer_GetTicks();
    // The caller's heap stack is saved before the fiber's is put in place, and the reverse is done
    // after the switch back. Skipping either half would let one side allocate from the other's
    // heaps.
    Mem_SaveHeapStack(&f.callerHeaps);
    Mem_RestoreHeapStack(&f.heaps);
    f.inside = true;
    Fiber_Run(&f.fiber);
    f.inside = false;
    Mem_SaveHeapStack(&f.heaps);
    Mem_RestoreHeapStack(&f.callerHeaps);
    return false;
}

// Called from inside a body. False means the level being initialised is no longer wanted and the
// body should stop; true means carry on, whether or not a switch took place. The wanted test comes
// before the force test, so even a forced yield returns false without switching.
bool WadStream_FiberYield(bool force) {
    WadLoadFiber& f = F();
    if (!f.inside || !f.exists || f.bodyFinished) return true;
    ++f.checks;
    ++f.checksSinceSwitch;
    const WadLevelRecord* init = WadStream_State().initLevel;
    if (init != nullptr && (init->flags & kWadLevelWanted) == 0) return false;
    const float elapsed = Timer_ElapsedSeconds(Timer_GetTicks(), f.resumeTicks);
    if (!force && elapsed < WadStream_GetFiberBudget()) return true;
    f.totalSeconds += elapsed;
    f.checksSinceSwitch = 0;

    // What the fiber made current goes away for the frame's turn: the game-object contexts it
    // pushed, the package, and the package's heap.
    wadServer* wads = WadStream_Server();
    wadContext* current = wads != nullptr ? wads->CurrentWad() : nullptr;
    svrContextBase* keptGo[kMaxKeptGoContexts];
    int32_t keptGoCount = 0;
    HeapZone* keptHeap = nullptr;
    const bool unwind = current != nullptr && current->wadId > 0;
    // With a depth of 2 at creation and a package that has its own context, the limit is 3; at
    // depth 5 two contexts are popped and kept. The order is contexts, package, heap.
    if (unwind) {
        // The package's own game-object context leaves with the package.
        const int32_t limit = f.goDepthAtCreate + (current->GetGoContext() != nullptr ? 1 : 0);
        if (svrMultiContext* go = GoServer())
            while (go->StackDepth() > limit && keptGoCount < kMaxKeptGoContexts)
                keptGo[keptGoCount++] = go->PopContext();
        wads->PopContext();
        keptHeap = Mem_PopHeap();
    }
    // The depth is kept in a local on the fiber's stack, so the frame runs with 0 and the fiber
    // finds its own value again after the switch.
    const int32_t initDepth = goServer_InitDepth();
    goServer_SetInitDepth(0);
    Fiber_Yield();
    goServer_SetInitDepth(initDepth);
    // The package comes back first, then the kept contexts. They were stored topmost first, so
    // pushing from the last index down to 0 restores their old order.
    if (unwind) {
        wads->PushContext(current);
        if (svrMultiContext* go = GoServer())
            for (int32_t i = keptGoCount - 1; i >= 0; --i) go->PushContext(keptGo[i]);
        Mem_PushHeap(keptHeap);
    }
    return true;
}

// The scope may point at the frame stack inside the same record, so the record must not move or go
// out of use before WadStream_LeaveFiberScope. Without scratch memory the scope gets no frame
// stack.
void WadStream_EnterFiberScope(WadFiberScope* record) {
    AllocScope_Push(&record->scope, AllocScope_Current(), kAllocScopeKindThread);
    void* scratch = WadStream_State().fiberScratch;
    FrameStack_Init(&record->stack, scratch, scratch != nullptr ? kWadFiberScratchBytes : 0);
    record->scope.frameStack = scratch != nullptr ? &record->stack : nullptr;
}

void WadStream_LeaveFiberScope(WadFiberScope* record) {
    Mem_PopAllocScope(&record->scope);
}

void WadStream_UnloadBody(void*) {
    WadFiberScope scope;
    WadStream_EnterFiberScope(&scope);
    while (!WadStream_StepUnloads()) {
    }
    WadStream_LeaveFiberScope(&scope);
}

// The argument is the package context, not its record. The package is made current for the
// construction, then its context and heap are popped separately before the scope ends.
void WadStream_ConstructBody(void* argument) {
    auto* level = static_cast<wadContext*>(argument);
    WadFiberScope scope;
    WadStream_EnterFiberScope(&scope);
    WadStream_PushPackage(level);
    wadContext::CreateClientsFromGuid(level, nullptr, nullptr);
    if (wadServer* wads = WadStream_Server()) wads->PopContext();
    Mem_PopHeap();
    WadStream_LeaveFiberScope(&scope);
}
