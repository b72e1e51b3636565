// Trackers: one per started quest tree, listing the quests under way with the player's tracked
// flag, in blocks of the manager's two pools. Tracked objectives get compass markers; while a
// save is restored nothing reaches the user interface.
#include "gameplay/quests/quest_manager.h"

#include "core/memory/mem_pool.h"
#include "core/system/byte_order.h"
#include "core/system/debug_output.h"
#include "gameplay/quests/quest_host.h"
#include "lua/lua_api.h"
#include "lua/lua_engine_module.h"

#include <new>

// Keeps a linked list of trackers, one for each quest tree, and in each a list of objectives with
// a tracked flag. A quest's id is first resolved to its root, whose id finds the tracker, so any
// quest of a tree leads to the same one. Nodes are built in pool blocks and must be unlinked
// before they go back to their pool. Setting the flag only hides markers; showing them is a
// separate step to be called afterwards. The lists can also be written as bytes or handed to Lua
// as a table.
uint32_t QuestTracker::ObjectiveCount() const {
    uint32_t count = 0;
    for (const QuestTrackerObjective* o = objectives; o != nullptr; o = o->next) ++count;
    return count;
}

// Writes the root id in 8 bytes, the count in 4 and then 9 bytes per objective, numbers in
// little-endian order. Two objectives take 12 + 18 = 30 bytes, and the buffer must have room for
// them, as no size is checked here. Returns the bytes written.
uint32_t QuestTracker::Write(uint8_t* out) const {
    uint8_t* at = out;
    StoreLe64(at, rootId);
    StoreLe32(at + 8, ObjectiveCount());
    at += 12;
    for (const QuestTrackerObjective* o = objectives; o != nullptr; o = o->next) {
        StoreLe64(at, o->questId);
        at[8] = o->tracked ? 1 : 0;
        at += 9;
    }
    return uint32_t(at - out);
}

QuestTracker* QuestManager::FindTrackerByRoot(uint64_t rootId) const {
    for (QuestTracker* t = trackers_; t != nullptr; t = t->next)
        if (t->rootId == rootId) return t;
    return nullptr;
}

QuestTrackerObjective* QuestManager::FindObjective(const QuestTracker& tracker, uint64_t questId) const {
    for (QuestTrackerObjective* o = tracker.objectives; o != nullptr; o = o->next)
        if (o->questId == questId) return o;
    return nullptr;
}

namespace {

/// A block of the pool holding `item`, linked at the end of the list at `head`; null (logged)
/// when the pool can give no block.
template <class T> T* AppendTo(T** head, MemPool* pool, const char* poolName, uint64_t id, const T& item) {
    // A missing pool is treated like an exhausted one.
    void* block = pool != nullptr ? Mem_PoolAlloc(pool) : nullptr;
    if (block == nullptr) {
        tb::DebugPrintf("QuestManager: the \"%s\" is out of blocks; %016llx is not tracked\n", poolName,
                        static_cast<unsigned long long>(id));
        return nullptr;
    }
    // The item's next pointer must be null, since the copy becomes the end of the list. Appending
    // at the end keeps the objectives in the order they were added, which Write and
    // GetTrackingInfo pass on.
    T* made = new (block) T(item);
    while (*head != nullptr) head = &(*head)->next;
    *head = made;
    return made;
}

} // namespace

QuestTrackerObjective* QuestManager::AppendObjective(QuestTracker& tracker, uint64_t questId) {
    return AppendTo(&tracker.objectives, objectivePool_, "Tracker Objective MemPool", questId,
                    QuestTrackerObjective{nullptr, questId, false});
}

QuestTracker* QuestManager::AppendTracker(uint64_t rootId) {
    return AppendTo(&trackers_, trackerPool_, "Quest Tracker MemPool", rootId,
                    QuestTracker{nullptr, nullptr, rootId});
}

// Returns the objectives and then the tracker to their pools. It neither unlinks the tracker from
// trackers_ nor hides markers, so callers see to both where needed.
void QuestManager::FreeTracker(QuestTracker* tracker) {
    for (QuestTrackerObjective* o = tracker->objectives; o != nullptr;) {
        // Read before the block is freed, as the node may not be touched afterwards.
        QuestTrackerObjective* next = o->next;
        Mem_PoolFree(objectivePool_, o);
        o = next;
    }
    Mem_PoolFree(trackerPool_, tracker);
}

// The first quest added from a tree creates its tracker, and adding a quest twice leaves one
// entry. True means that the tree has a tracker; the objective's own allocation is not part of the
// answer.
bool QuestManager::AddObjective(uint64_t questId) {
    const Quest* root = FindRootQuest(questId);
    if (root == nullptr) return false;
    if (QuestTracker* tracker = FindTrackerByRoot(root->id)) {
        if (FindObjective(*tracker, questId) == nullptr) AppendObjective(*tracker, questId);
        return true;
    }
    QuestTracker* tracker = AppendTracker(root->id);
    if (tracker == nullptr) return false;
    AppendObjective(*tracker, questId);
    return true;
}

QuestTracker* QuestManager::FindTracker(uint64_t questId) const {
    const Quest* root = FindRootQuest(questId);
    return root != nullptr ? FindTrackerByRoot(root->id) : nullptr;
}

// False also when the quest has no root, no tracker or no entry in it.
bool QuestManager::IsObjectiveTracked(uint64_t questId) const {
    const QuestTracker* tracker = FindTracker(questId);
    const QuestTrackerObjective* objective = tracker != nullptr ? FindObjective(*tracker, questId) : nullptr;
    return objective != nullptr && objective->tracked;
}

void QuestManager::HideMarkersOf(uint64_t questId) const {
    if (Restoring()) return;
    if (const Quest* quest = Find(questId)) quest->SetCompassMarkers(false);
}

// The root's id stands for the whole tree: with three objectives listed, all three take the flag,
// whether or not the root is among them. Another id changes just its own entry and fails if it is
// not listed.
bool QuestManager::SetTrackedOn(QuestTracker& tracker, uint64_t questId, bool tracked) {
    if (questId == tracker.rootId) {
        const Quest* root = Find(questId);
        const QuestHost& host = Quest_Host();
        // The compass drops the markers of the root's kind before the tree's are shown again.
        if (tracked && !Restoring() && root != nullptr && host.callWithFlag != nullptr)
            host.callWithFlag("ClearCompassMarkersForQuest", IsMainQuest(*root));
        for (QuestTrackerObjective* o = tracker.objectives; o != nullptr; o = o->next) {
            o->tracked = tracked;
            if (!tracked) HideMarkersOf(o->questId);
        }
        return true;
    }
    QuestTrackerObjective* objective = FindObjective(tracker, questId);
    if (objective == nullptr) return false;
    objective->tracked = tracked;
    if (!tracked) HideMarkersOf(questId);
    return true;
}

bool QuestManager::SetObjectiveTracked(uint64_t questId, bool tracked) {
    QuestTracker* tracker = FindTracker(questId);
    return tracker != nullptr && SetTrackedOn(*tracker, questId, tracked);
}

bool QuestManager::RemoveObjective(uint64_t questId) {
    QuestTracker* tracker = FindTracker(questId);
    if (tracker == nullptr) return false;
    // Walking by the link that points to each node lets the first entry be removed in the same way
    // as a later one.
    for (QuestTrackerObjective** link = &tracker->objectives; *link != nullptr; link = &(*link)->next) {
        QuestTrackerObjective* objective = *link;
        if (objective->questId != questId) continue;
        // Only a tracked objective has its markers hidden. The tracker stays even if this was its
        // last entry; RemoveTracker takes it away.
        if (objective->tracked) {
            objective->tracked = false;
            HideMarkersOf(questId);
        }
        *link = objective->next;
        Mem_PoolFree(objectivePool_, objective);
        return true;
    }
    return false;
}

// Accepts the id of any quest in the tree and drops the tracker of the whole tree. The tracker is
// taken out of the list first, so that trackers_ never leads to a freed block.
bool QuestManager::RemoveTracker(uint64_t questId) {
    QuestTracker* tracker = FindTracker(questId);
    if (tracker == nullptr) return false;
    for (QuestTracker** link = &trackers_; *link != nullptr; link = &(*link)->next)
        if (*link == tracker) {
            *link = tracker->next;
            break;
        }
    FreeTracker(tracker);
    return true;
}

// Shows the markers of the tracked objectives in the quest's tree, skipping entries whose quest is
// not found.
void QuestManager::ShowTrackedMarkers(uint64_t questId) {
    if (Find(questId) == nullptr || Restoring()) return;
    const QuestTracker* tracker = FindTracker(questId);
    if (tracker == nullptr) return;
    for (const QuestTrackerObjective* o = tracker->objectives; o != nullptr; o = o->next)
        if (const Quest* quest = o->tracked ? Find(o->questId) : nullptr) quest->SetCompassMarkers(true);
}

void QuestManager::ShowAllTrackedMarkers() {
    if (quests_ == nullptr) return;
    for (auto it : *quests_)
        if (IsObjectiveTracked(it.ValueOf()->id)) it.ValueOf()->SetCompassMarkers(true);
}

// Moves the head on after each tracker is freed, which leaves trackers_ null. The next pointer is
// saved first because freeing gives up the block that holds it.
void QuestManager::ClearTrackers() {
    while (trackers_ != nullptr) {
        QuestTracker* next = trackers_->next;
        FreeTracker(trackers_);
        trackers_ = next;
    }
}

// Returns the number of Lua results: 0 with nothing pushed if the quest has no tracker, else 1 for
// a table with RootQuest and the array Quests.
int QuestManager::GetTrackingInfo(uint64_t questId, lua_State* L) const {
    const QuestTracker* tracker = FindTracker(questId);
    if (tracker == nullptr) return 0;
    const Quest* root = Find(tracker->rootId);
    lua_createtable(L, 0, 2);
    lua_pushstring(L, root != nullptr ? NameOf(*root) : "");
    lua_setfield(L, -2, "RootQuest");
    lua_newtable(L);
    int index = 1;
    for (const QuestTrackerObjective* o = tracker->objectives; o != nullptr; o = o->next) {
        // An objective a save named but the data no longer defines has nothing to show.
        const Quest* quest = Find(o->questId);
        if (quest == nullptr) continue;
        lua_createtable(L, 0, 3);
        lua_pushstring(L, NameOf(*quest));
        lua_setfield(L, -2, "QuestId");
        lua_pushboolean(L, o->tracked);
        lua_setfield(L, -2, "IsActive");
        const uint64_t* markers = nullptr;
        uint32_t count = 0;
        // A quest without markers gets no Markers field, so scripts read nil there.
        if (GetMarkers(o->questId, &markers, &count)) {
            lua_createtable(L, int(count), 0);
            for (uint32_t m = 0; m < count; ++m) {
                // Markers are 64-bit values, and a double holds integers exactly only up to 53
                // bits, hence not a plain number push.
                LuaPushLargeInteger(L, markers[m]);
                lua_rawseti(L, -2, int(m + 1));
            }
            lua_setfield(L, -2, "Markers");
        }
        // The index moves on only for quests that were found, so skipped entries leave no holes in
        // the array.
        lua_rawseti(L, -2, index++);
    }
    lua_setfield(L, -2, "Quests");
    return 1;
}
