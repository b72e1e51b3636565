/*
 * Carries events to the state machines of behaviour clients, either at once on the calling thread
 * or as one queued job per client. The factory functions take an event and an executor from frame
 * memory and broadcast at once, and the broadcast calls Execute for each client it reaches. For
 * the parallel executor that call mostly just queues work, so the caller still has to Kick it and
 * later Wait. Both ways share one rule: a state's answer replaces the client's current state, and
 * a null answer leaves it alone.
 */
#include "gameobjects/creatures/behaviour/bhvr_executor.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"

#include <new>

namespace {

// The job of one client: it stores the state its handler answers, as nothing else touches the
// client until the executor's Wait (each client runs once a frame).
void HandleInParallel(tb::Scheduler::JobParams*, uint64_t first, uint64_t second) {
    auto* client = reinterpret_cast<bhvrClient*>(first);
    const auto* executor = reinterpret_cast<const bhvrParallelExecutor*>(second);
    // A client without a current state has no machine to step, so its job ends without effect.
    if (client->currentState == nullptr) return;
    bool handled = false;
    if (hfsmState* next = client->currentState->HandleEvent(client->runningClient, executor->event, &handled))
        client->currentState = next;
}

bhvrEvent* FrameEvent(void* memory, int32_t number) {
    auto* event = new (memory) bhvrEvent{};
    event->number = number;
    return event;
}

} // namespace

bool bhvrImmediateExecutor::Execute(bhvrClient* client, const bhvrEvent& event) {
    if (client == nullptr || client->currentState == nullptr) return false;
    // The current state is read and written at the handler's return: a handler that delivers
    // an event to its own client (a broadcast) keeps the move made inside when it answers stay.
    bool handled = false;
    if (hfsmState* next = client->currentState->HandleEvent(client->runningClient, event, &handled))
        client->currentState = next;
    return handled;
}

// The index of "Enemy1" is looked up once per executor and compared in Execute for each client.
bhvrParallelExecutor::bhvrParallelExecutor(const bhvrEvent& frameEvent)
    : event(frameEvent), mainThreadSelector(HFTB_FindCreator("Enemy1")) {
    group.Init(JobGroup_FrameMemory(), 0, 0, 1, false, "Job counter");
    group.batchSize = 1;
}

bool bhvrParallelExecutor::Execute(bhvrClient* client, const bhvrEvent& frameEvent) {
    (void)frameEvent; // the executor's own copy travels with the job
    // A null client counts as handled here, whereas the immediate executor answers false for it.
    if (client == nullptr) return true;
    // If "Enemy1" is not registered the selector is kHftbNone, and without the first test a client
    // that carries that same value would match it. The stored selector is signed, hence the cast:
    // -56 has to compare as 200.
    if (mainThreadSelector != kHftbNone && client->runningClient != nullptr &&
        client->runningClient->Parm() != nullptr &&
        static_cast<uint8_t>(client->runningClient->Parm()->selector) == mainThreadSelector) {
        bhvrImmediateExecutor now;
        return now.Execute(client, event);
    }
    uint64_t entry;
    JobEntry_Make(&entry, &HandleInParallel, 0);
    // The job gets bare pointers to the client and to this executor, so both have to stay alive
    // until Wait returns.
    group.AddJobs(&entry, reinterpret_cast<uint64_t>(client), reinterpret_cast<uint64_t>(this), 1);
    return true;
}

bhvrExecutor* bhvrExecutor_MakeParallel() {
    void* eventMemory = AtomicFrame_Alloc(sizeof(bhvrEvent));
    void* memory = AtomicFrame_Alloc(sizeof(bhvrParallelExecutor));
    // If just one of the two allocations succeeded it is left where it is, as frame memory is not
    // freed piece by piece.
    if (eventMemory == nullptr || memory == nullptr) return nullptr;
    const bhvrEvent* event = FrameEvent(eventMemory, kBhvrEventParallel);
    auto* executor = new (memory) bhvrParallelExecutor(*event);
    // Sends the executor's own copy of the event, the same one its jobs read later.
    bhvrServer_Broadcast(bhvrServer_Get(), executor, executor->event);
    return executor;
}

bhvrExecutor* bhvrExecutor_MakeImmediate() {
    void* eventMemory = AtomicFrame_Alloc(sizeof(bhvrEvent));
    void* memory = AtomicFrame_Alloc(sizeof(bhvrImmediateExecutor));
    if (eventMemory == nullptr || memory == nullptr) return nullptr;
    const bhvrEvent* event = FrameEvent(eventMemory, kBhvrEventParallel);
    auto* executor = new (memory) bhvrImmediateExecutor;
    bhvrServer_Broadcast(bhvrServer_Get(), executor, *event);
    return executor;
}

bhvrExecutor* bhvrExecutor_MakeImmediateInFrame(FrameStackAllocator* frame, int32_t eventNumber) {
    // The event number is the caller's choice here, while the other two factories send
    // kBhvrEventParallel.
    if (frame == nullptr) return nullptr;
    void* eventMemory = FrameStack_Alloc(frame, sizeof(bhvrEvent), 16);
    void* memory = FrameStack_Alloc(frame, sizeof(bhvrImmediateExecutor), 16);
    if (eventMemory == nullptr || memory == nullptr) return nullptr;
    const bhvrEvent* event = FrameEvent(eventMemory, eventNumber);
    auto* executor = new (memory) bhvrImmediateExecutor;
    bhvrServer_Broadcast(bhvrServer_Get(), executor, *event);
    return executor;
}
