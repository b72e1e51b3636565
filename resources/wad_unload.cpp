/*
 * Runs release actions in two phases and takes each off the list as it completes. Unload starts
 * the releases and sets a pending flag if one is unfinished; FinishUnload polls until that flag
 * can be cleared. Both go through RunPhase, which makes the owner's context current and compacts
 * the array, so entries stay contiguous from index 0.
 */
#include "resources/wad_unload.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/threads/thread.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_server_base.h"
#include "resources/external_file_cache.h"

#include <cstdlib>

wcUnloadActionList::wcUnloadActionList(svrContextBase* owner) : actions{}, owner(owner), count(0), flags(0) {}

bool wcUnloadActionList::Contains(const wadUnloadParm* action) const {
    for (uint16_t i = 0; i < count; ++i)
        if (actions[i] == action) return true;
    return false;
}

// A duplicate answers true without a second entry: RunPhase deletes finished actions, and one
// listed twice would be deleted twice. An action whose ShouldDelete answers true must come from
// new.
bool wcUnloadActionList::Add(wadUnloadParm* action) {
    if (action == nullptr) return false;
    if (Contains(action)) return true;
    if (count >= kUnloadActionCapacity) {
        tb::DebugPrintf("wcUnloadActionList: the list already holds %d actions; one more is refused\n",
                        kUnloadActionCapacity);
        return false;
    }
    actions[count++] = action;
    return true;
}

void wcUnloadActionList::Remove(wadUnloadParm* action) {
    uint16_t kept = 0;
    for (uint16_t i = 0; i < count; ++i)
        if (actions[i] != action) actions[kept++] = actions[i];
    for (uint16_t i = kept; i < count; ++i) actions[i] = nullptr;
    count = kept;
}

void wcUnloadActionList::DropActionsIn(HeapZone* heap) {
    if (heap == nullptr) return;
    uint16_t kept = 0;
    for (uint16_t i = 0; i < count; ++i)
        if (!heap->contains(heap, actions[i])) actions[kept++] = actions[i];
    for (uint16_t i = kept; i < count; ++i) actions[i] = nullptr;
    count = kept;
}

// Survivors slide down in place, as kept never passes i. With A, B and C listed in a full unload
// and only B unfinished, B moves to index 0, count becomes 1 and the answer is false. A finished
// action that wants neither deletion nor keeping leaves the list undeleted.
bool wcUnloadActionList::RunPhase(bool full, bool first) {
    svrServerBase* server = owner != nullptr ? owner->Server() : nullptr;
    if (server != nullptr) server->PushContext(owner);
    bool answer = true;
    uint16_t kept = 0;
    for (uint16_t i = 0; i < count; ++i) {
        wadUnloadParm* action = actions[i];
        // An action that reports work left gets one FinishUnload at once, so CharBufferUnloader,
        // which answers false after freeing, still completes in the first pass.
        bool finished =
            first ? (action->Unload(full) || action->FinishUnload(full)) : action->FinishUnload(full);
        if (!finished) {
            actions[kept++] = action;
            answer = false;
            continue;
        }
        if (action->ShouldDelete(full))
            delete action;
        else if (action->ShouldKeep(full))
            actions[kept++] = action;
    }
    for (uint16_t i = kept; i < count; ++i) actions[i] = nullptr;
    count = kept;
    if (server != nullptr) server->PopContext();
    return answer;
}

bool wcUnloadActionList::Unload(bool full) {
    if ((flags & kUnloadListPending) != 0) return count == 0;
    const bool answer = RunPhase(full, true);
    if (!answer) flags |= kUnloadListPending;
    return answer;
}

bool wcUnloadActionList::FinishUnload(bool full) {
    if ((flags & kUnloadListPending) == 0) return true;
    const bool answer = RunPhase(full, false);
    if (answer) flags &= ~kUnloadListPending;
    return answer;
}

// Counts sleeps, not measured time: maxMs 3 gives four polls and three sleeps, and 0 gives a
// single poll.
bool wcUnloadActionList::FinishWaiting(uint32_t maxMs) {
    for (uint32_t waited = 0; !FinishUnload(true); ++waited) {
        if (waited >= maxMs) {
            tb::DebugPrintf("wcUnloadActionList: %u actions still unfinished after %u ms are left as they are\n",
                            count, maxMs);
            return false;
        }
        Thread_SleepMs(1);
    }
    return true;
}

bool ExternalFileCacheEntryUnloader::Unload(bool full) {
    if (!full) return true;
    ExternalFileCache_Remove(nameHash, payload);
    return false;
}

bool ExternalFileCacheEntryUnloader::FinishUnload(bool full) {
    if (full && payload != nullptr) Unload(true);
    return true;
}

bool CharBufferUnloader::Unload(bool full) {
    if (!full) return true;
    if (buffer != nullptr) {
        if (kind == kCharBufferLargeBlocks)
            std::free(buffer);
        else
            Mem_GlobalFree(buffer);
    }
    // The owner may hold another buffer by now, so its pointer is cleared only if it still names
    // this one; the comparison must precede the reset of buffer.
    if (ownerPointer != nullptr && *ownerPointer == buffer) *ownerPointer = nullptr;
    buffer = nullptr;
    ownerPointer = nullptr;
    return false;
}

bool CharBufferUnloader::FinishUnload(bool full) {
    if (full && buffer != nullptr) Unload(true);
    return true;
}
