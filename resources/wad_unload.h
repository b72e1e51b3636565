// Unload actions: what a wad brought in that its heap does not own (a shared cache entry, a
// buffer from another allocator, a sound bank) is released through actions kept in the wad's
// list, in two phases: the first starts each release, the second is polled until every action
// reports completion. Main thread (or the loader's fiber).
//
//   list.Add(new CharBufferUnloader(buffer, &owner->buffer, kCharBufferEngineHeap));
//   bool done = list.Unload(true);            // first phase
//   while (!done) done = list.FinishUnload(true);   // once per step
#pragma once

#include <cstdint>

class svrContextBase;
struct HeapZone;

/// The base of every unload action; `full` is false for a partial unload that keeps shared data.
class wadUnloadParm {
public:
    virtual ~wadUnloadParm() = default;
    /// Starts the release; true when nothing remains to be done.
    virtual bool Unload(bool full) = 0;
    /// Continues the release; true when it is complete.
    virtual bool FinishUnload(bool full) = 0;
    /// True when the list destroys the action after completion.
    virtual bool ShouldDelete(bool full) = 0;
    /// True when the action stays listed after completion.
    virtual bool ShouldKeep(bool full) = 0;
};

constexpr int32_t kUnloadActionCapacity = 256;
constexpr uint16_t kUnloadListPending = 0x1;

class wcUnloadActionList : public wadUnloadParm {
public:
    explicit wcUnloadActionList(svrContextBase* owner = nullptr);
    /// Does not run the actions.
    ~wcUnloadActionList() override = default;

    /// Appends the action unless it is listed. False (logged) when the list holds 256 already.
    bool Add(wadUnloadParm* action);
    /// Removes every occurrence, keeping the order of the others.
    void Remove(wadUnloadParm* action);
    /// Removes, without destroying them, the actions that lie in the heap.
    void DropActionsIn(HeapZone* heap);
    bool Contains(const wadUnloadParm* action) const;

    bool Unload(bool full) override;
    bool FinishUnload(bool full) override;
    /// For an owner that goes now: finishing steps 1 ms apart until every action is done or
    /// `maxMs` passed. What is still unfinished then is logged and left alone (never freed
    /// under a reader on another thread).
    bool FinishWaiting(uint32_t maxMs);
    bool ShouldDelete(bool) override { return false; }
    bool ShouldKeep(bool) override { return false; }

    wadUnloadParm* actions[kUnloadActionCapacity];
    svrContextBase* owner;
    uint16_t count;
    uint16_t flags;

private:
    bool RunPhase(bool full, bool first);
};

/// A cached external-file payload replayed into a wad.
class ExternalFileCacheEntryUnloader : public wadUnloadParm {
public:
    ExternalFileCacheEntryUnloader(void* payload, uint64_t nameHash) : payload(payload), nameHash(nameHash) {}
    bool Unload(bool full) override;
    bool FinishUnload(bool full) override;
    bool ShouldDelete(bool full) override { return full; }
    bool ShouldKeep(bool full) override { return !full; }

    void* payload;
    uint64_t nameHash;
};

enum : uint32_t {
    kCharBufferEngineHeap = 0,  // freed with the engine's free
    kCharBufferLargeBlocks = 1, // from the C library's allocator
};

/// A buffer the loader read a whole external file into.
class CharBufferUnloader : public wadUnloadParm {
public:
    CharBufferUnloader(void* buffer, void** ownerPointer, uint32_t kind)
        : buffer(buffer), ownerPointer(ownerPointer), kind(kind) {}
    bool Unload(bool full) override;
    bool FinishUnload(bool full) override;
    bool ShouldDelete(bool full) override { return full; }
    bool ShouldKeep(bool full) override { return !full; }

    void* buffer;
    void** ownerPointer;
    uint32_t kind;
};
