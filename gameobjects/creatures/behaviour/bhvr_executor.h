// Behaviour executors: how an event reaches a behaviour client's state machine. The immediate
// executor steps the machine on the calling thread and adopts the state it answers; the
// parallel one adds a job per client that steps the machine on a worker, and the job adopts the
// answer (event 103 reaches a client once a frame and nothing else touches it until Wait). Executors and
// their events live in frame memory and are never freed one by one. Main thread, except the parallel jobs.
//
//   bhvrExecutor* parallel = bhvrExecutor_MakeParallel();   // dispatched: the jobs are queued
//   parallel->Kick();
//   bhvrExecutor* early = bhvrExecutor_MakeImmediateInFrame(FrameStack_Current(), 120);
//   ...
//   parallel->Wait();
#pragma once

#include "core/threads/job_group.h"
#include "gameobjects/seams.h" // bhvrEvent

#include <cstdint>

struct FrameStackAllocator;
class bhvrClient;

class bhvrExecutor {
public:
    /// Hands the event to the client's current state; the answer is whether it was handled
    /// (always true for a queued job).
    virtual bool Execute(bhvrClient* client, const bhvrEvent& event) = 0;
    virtual void Kick() = 0;
    virtual void Wait() = 0;

protected:
    ~bhvrExecutor() = default; // frame memory: never deleted
};

class bhvrImmediateExecutor final : public bhvrExecutor {
public:
    bool Execute(bhvrClient* client, const bhvrEvent& event) override;
    void Kick() override {}
    void Wait() override {}
};

class bhvrParallelExecutor final : public bhvrExecutor {
public:
    /// A copy of the event; a group over the current frame allocator ("Job counter", no
    /// deferred jobs, batch size 1).
    explicit bhvrParallelExecutor(const bhvrEvent& event);
    /// A job for the client; an enemy machine's client ("Enemy1") runs at once on the calling
    /// thread instead (its think calls Lua, posts UI events and counts shared cooldowns).
    bool Execute(bhvrClient* client, const bhvrEvent& event) override;
    void Kick() override { group.Kick(); }
    /// Runs other jobs while it waits.
    void Wait() override { group.Wait(true); }

    bhvrEvent event;
    tb::Scheduler::JobGroup group;
    /// The creator index whose machines stay on the calling thread (255: none).
    uint8_t mainThreadSelector;
};

/// The executors of the frame, made in frame memory and dispatched to every behaviour client at
/// once: a parallel one and an immediate one for event 103 in the current frame allocator, an
/// immediate one for any event on a thread's frame stack. Null (nothing dispatched) when frame
/// memory cannot be had.
bhvrExecutor* bhvrExecutor_MakeParallel();
bhvrExecutor* bhvrExecutor_MakeImmediate();
bhvrExecutor* bhvrExecutor_MakeImmediateInFrame(FrameStackAllocator* frame, int32_t eventNumber);
