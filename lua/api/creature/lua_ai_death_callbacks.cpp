/*
 * Turns an AI's death into script calls in two stages. Registration stores callback records in
 * g_registry under the AI's id; a death copies them onto the death queue and drops the entry, and
 * a later run of the queue makes the calls. Registry and queue are separate state:
 * AIDeathCallbacks_Clear empties the first alone, AIDeathCallbacks_Create resets both. Requests
 * carry ids, not object pointers, so an object may vanish between death and call.
 */
#include "lua/api/creature/lua_ai_death_callbacks.h"

#include "core/system/debug_output.h"
#include "framework/containers/fixed_dictionary.h"
#include "gameobjects/go_pool.h"
#include "lua/requests/frame_request_queues.h"

namespace {

FixedDictionaryStorage<uint64_t, AIDeathCallbackList, kAIDeathCallbackCapacity + 1> g_registry;

FrameRequestQueue& DeathQueue() {
    static FrameRequestQueue queue;
    return queue;
}

} // namespace

bool AIDeathCallbackList::Append(const LuaCallbackDescriptor& record) {
    if (count < 0 || count >= kAIDeathCallbacksPerAI) return false;
    records[count].CopyFrom(record);
    // The terminator is forced after the copy, so a name that filled its whole buffer still ends
    // inside it.
    records[count++].name[LuaCallbackDescriptor::kNameSize - 1] = '\0';
    return true;
}

AIDeathCallbackList* AIDeathCallbackRegistry_Find(uint64_t id) {
    return g_registry.dictionary.Find(id);
}

bool AIDeathCallbackRegistry_Insert(uint64_t id, const AIDeathCallbackList& list) {
    // An id already present may be overwritten at full count, and id 0 skips the limit.
    FixedDictionary<uint64_t, AIDeathCallbackList>& d = g_registry.dictionary;
    // The container's own full table is a fatal stop: a full registry is refused here first.
    if (id != 0 && !d.Contains(id) && d.Count() >= uint64_t(kAIDeathCallbackCapacity)) {
        tb::DebugPrintf("AIDeathCallbackRegistry: %s\n", kFixedDictionaryFullMessage);
        return false;
    }
    d.Insert(id, list);
    return true;
}

void AIDeathCallbackRegistry_Remove(uint64_t id) {
    g_registry.dictionary.Remove(id);
}

void AIDeathCallbackRegistry_Clear() {
    g_registry.dictionary.Clear();
}

int32_t AIDeathCallbackRegistry_Count() {
    return static_cast<int32_t>(g_registry.dictionary.Count());
}

void AIDeathCallbackRegistry_Purge() {
    // Ids are gathered first and removed afterwards, since Remove shifts entries back and would
    // move unvisited ones under the slot walk. Insert admits a new nonzero id only below 128
    // entries, so 129 places hold all that can be collected.
    uint64_t gone[kAIDeathCallbackCapacity + 1];
    int32_t n = 0;
    FixedDictionary<uint64_t, AIDeathCallbackList>& d = g_registry.dictionary;
    for (uint64_t i = 0; i < d.SlotCount(); ++i)
        if (const uint64_t key = d.KeyAt(i); key != 0 && GameObjectId_ResolveWhole(key) == nullptr)
            gone[n++] = key;
    for (int32_t i = 0; i < n; ++i) d.Remove(gone[i]);
}

int32_t AIDeathCallbacks_CountFor(uint64_t id) {
    const AIDeathCallbackList* list = AIDeathCallbackRegistry_Find(id);
    return list != nullptr ? list->count : 0;
}

bool AIDeathCallbacks_Add(uint64_t id, const LuaCallbackDescriptor& record) {
    if (AIDeathCallbackList* list = AIDeathCallbackRegistry_Find(id)) return list->Append(record);
    AIDeathCallbackList fresh;
    fresh.Append(record);
    return AIDeathCallbackRegistry_Insert(id, fresh);
}

void AIDeathCallbackList_Fire(const AIDeathCallbackList& list, goGameObject* dead) {
    const uint64_t id = dead != nullptr ? GameObjectId_Of(dead) : 0;
    const int32_t count = list.count < kAIDeathCallbacksPerAI ? list.count : kAIDeathCallbacksPerAI;
    for (int32_t i = 0; i < count; ++i) {
        if (!list.records[i].IsSet()) continue;
        ExecuteAIDeathCallbackRequest request;
        // The request owns a copy, so the caller may remove the list before the queue runs, as
        // AIDeathCallbacks_Fire does.
        request.record.CopyFrom(list.records[i]);
        request.dead = id;
        DeathQueue().Post(request);
    }
}

void AIDeathCallbacks_RunQueue() {
    DeathQueue().Run();
}

void ExecuteAIDeathCallbackRequest::Execute(RequestContext*) {
    // The id is resolved when the request runs, so a dead object already gone by then reaches the
    // hook as null.
    LuaCallbackRecord_Run(record, GameObjectId_ResolveWhole(dead));
}

void AIDeathCallbacks_Create() {
    AIDeathCallbackRegistry_Clear();
    // Requests still waiting would otherwise run callbacks for deaths from before the reset.
    DeathQueue().Forget();
}

void AIDeathCallbacks_Clear() {
    AIDeathCallbackRegistry_Clear();
}

void AIDeathCallbacks_Fire(goGameObject* creature) {
    const uint64_t id = creature != nullptr ? GameObjectId_Of(creature) : 0;
    const AIDeathCallbackList* list = id != 0 ? AIDeathCallbackRegistry_Find(id) : nullptr;
    if (list == nullptr) return;
    AIDeathCallbackList_Fire(*list, creature);
    // A creature fires its callbacks once: a second death (or a reused object) finds none.
    AIDeathCallbackRegistry_Remove(id);
}

void AIDeathCallbacks_RunPending() {
    AIDeathCallbacks_RunQueue();
}

void AIDeathCallbacks_Purge() {
    AIDeathCallbackRegistry_Purge();
}
