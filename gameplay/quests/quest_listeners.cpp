// The listener registry: scripted objects that hear a quest's hooks. Entries are appended; a
// lookup first sorts them by quest id, descending, so removed entries (id 0) fall to the end and
// are cut off, then halves its way to the quest's run.
#include "gameplay/quests/quest_host.h"

#include "gameobjects/go_pool.h"
#include "gameplay/quests/quest_manager.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/hooks/lua_object_hooks.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <algorithm>

namespace {

constinit QuestHost g_questHost;

} // namespace

QuestHost& Quest_Host() {
    return g_questHost;
}

bool QuestListener_CallHook(uint64_t object, const char* hook, const char* quest, const char* root) {
    const GameObjectIdParts parts = GameObjectId_Unpack(object);
    // A sub-object's handle, or one whose slot emptied, names no listener any more.
    if (!parts.valid || (object >> kGoIdKindShift) != 0) return false;
    goGameObject* found = GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray);
    if (found == nullptr) return false;
    LuaSubObjectClient* subObject = nullptr;
    LuaClientBase* client = LuaFindGameObjectClient(found, &subObject);
    if (client == nullptr || client->state == nullptr) return true;
    lua_State* L = client->state;
    if (!lua_checkstack(L, 4)) return true;
    const int top = lua_gettop(L);
    ScopedLuaRequestQueueImmediate scope(client);
    if (subObject == nullptr && !LuaPushHookWithGameObject(client, found, hook)) return true;
    lua_pushstring(L, quest);
    lua_pushstring(L, root);
    LuaCallHook(client, subObject, hook, 2, top);
    return true;
}

void QuestManager::SortListeners() {
    if (listenersSorted_) return;
    std::stable_sort(listeners_, listeners_ + listenerCount_,
                     [](const QuestListener& a, const QuestListener& b) { return a.questId > b.questId; });
    int32_t live = 0;
    while (live < listenerCount_ && listeners_[live].questId != 0) ++live;
    listenerCount_ = live;
    listenersSorted_ = true;
}

int32_t QuestManager::FindListeners(uint64_t questId, int32_t* count) {
    *count = 0;
    if (questId == 0) return 0;
    SortListeners();
    // Descending order: the first entry not above the id, then the run of equal ids.
    int32_t low = 0, high = listenerCount_;
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        if (listeners_[middle].questId > questId)
            low = middle + 1;
        else
            high = middle;
    }
    int32_t end = low;
    while (end < listenerCount_ && listeners_[end].questId == questId) ++end;
    *count = end - low;
    return low;
}

bool QuestManager::RegisterListener(uint64_t object, uint64_t questId) {
    // Entries cleared since the last sort still count until a sort drops them.
    SortListeners();
    if (listenerCount_ >= kMaxListeners || Find(questId) == nullptr) return false;
    if (HasListener(object, questId)) return true;
    listeners_[listenerCount_++] = {object, questId};
    listenersSorted_ = false;
    return true;
}

void QuestManager::UnregisterListener(uint64_t object, uint64_t questId) {
    int32_t count = 0;
    const int32_t first = FindListeners(questId, &count);
    for (int32_t i = first; i < first + count; ++i)
        if (listeners_[i].object == object) {
            listeners_[i] = {};
            listenersSorted_ = false;
            return;
        }
}

bool QuestManager::HasListener(uint64_t object, uint64_t questId) {
    int32_t count = 0;
    const int32_t first = FindListeners(questId, &count);
    return std::any_of(listeners_ + first, listeners_ + first + count,
                       [&](const QuestListener& entry) { return entry.object == object; });
}

bool QuestManager::NotifyListeners(uint64_t questId, const char* hook) {
    int32_t count = 0;
    const int32_t first = FindListeners(questId, &count);
    if (count == 0) return false;
    const Quest* quest = Find(questId);
    const Quest* root = quest != nullptr && quest->parentId != 0 ? FindRootQuest(questId) : nullptr;
    const char* questName = quest != nullptr ? NameOf(*quest) : "";
    const char* rootName = root != nullptr ? NameOf(*root) : "";
    // Hooks may register, unregister or notify (which sorts): call from a copy, remove after.
    uint64_t objects[kMaxListeners];
    std::transform(listeners_ + first, listeners_ + first + count, objects,
                   [](const QuestListener& entry) { return entry.object; });
    bool gone[kMaxListeners] = {};
    const QuestHost& host = Quest_Host();
    for (int32_t i = 0; i < count; ++i)
        gone[i] = host.callListener != nullptr
                      ? !host.callListener(objects[i], hook, questName, rootName)
                      : !QuestListener_CallHook(objects[i], hook, questName, rootName);
    for (int32_t i = 0; i < count; ++i)
        if (gone[i]) UnregisterListener(objects[i], questId);
    return true;
}
