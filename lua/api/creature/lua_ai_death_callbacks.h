// The AI death callbacks: the hooks scripts asked to hear when an AI dies, five at most per AI,
// kept under the AI's GameObjectId in one registry of 128 (plus the zero key). The AI subsystem
// registers them, fires an AI's list as it dies (one request per record, in order, on the death
// queue) and removes its entry; the frame update runs the queue, purges AIs that went and the
// game-state reset clears all. Game thread.
//
//   AIDeathCallbackList* list = AIDeathCallbackRegistry_Find(id);
//   if (list != nullptr) { AIDeathCallbackList_Fire(*list, dead); AIDeathCallbackRegistry_Remove(id); }
//   AIDeathCallbacks_RunQueue();   // the frame update
#pragma once

#include "lua/api/lua_level.h"
#include "lua/hooks/lua_callback.h"

#include <cstdint>

class goGameObject;

constexpr int32_t kAIDeathCallbacksPerAI = 5;
constexpr int32_t kAIDeathCallbackCapacity = 128;

struct AIDeathCallbackList {
    LuaCallbackDescriptor records[kAIDeathCallbacksPerAI];
    int32_t count = 0;

    /// Appends a record; false (nothing written) when the five are taken.
    bool Append(const LuaCallbackDescriptor& record);
};

/// The list under the id (id 0: the zero key's, when present), or null.
AIDeathCallbackList* AIDeathCallbackRegistry_Find(uint64_t id);
/// Stores a copy under the id, overwriting; a full registry logs and stores nothing (false).
bool AIDeathCallbackRegistry_Insert(uint64_t id, const AIDeathCallbackList& list);
/// Removes the id's entry (backward shift within its cluster); an absent id changes nothing.
void AIDeathCallbackRegistry_Remove(uint64_t id);
void AIDeathCallbackRegistry_Clear();
int32_t AIDeathCallbackRegistry_Count();
/// Removes the entries of AIs whose object is gone (the frame's purge).
void AIDeathCallbackRegistry_Purge();

/// The records held for the AI (0 for none), and one appended (a new entry when it has none;
/// false when its five are taken or the registry is full): what SetAIDeathCallback stores.
int32_t AIDeathCallbacks_CountFor(uint64_t id);
bool AIDeathCallbacks_Add(uint64_t id, const LuaCallbackDescriptor& record);

/// One request per record of kind not none, in list order, on the death queue.
void AIDeathCallbackList_Fire(const AIDeathCallbackList& list, goGameObject* dead);
/// Runs the queued requests in order and forgets them.
void AIDeathCallbacks_RunQueue();

// The table's operations under the AI's names.
/// The registry emptied and the pending queue forgotten (start-up, level streaming).
void AIDeathCallbacks_Create();
/// Every entry and the zero key's gone.
void AIDeathCallbacks_Clear();
/// A death: the creature's records queued in order and its entry removed; nothing without one.
void AIDeathCallbacks_Fire(goGameObject* creature);
/// The queued requests run in order; the queue forgotten.
void AIDeathCallbacks_RunPending();
/// The entries of creatures removed without dying go.
void AIDeathCallbacks_Purge();

/// A record run as hook(target, dead AI or nil) when it executes.
struct alignas(8) ExecuteAIDeathCallbackRequest : RequestWithType<ExecuteAIDeathCallbackRequest> {
    LuaCallbackDescriptor record;
    uint64_t dead = 0;

    void Execute(RequestContext* context) override;
};
