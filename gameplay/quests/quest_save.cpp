// The quest state block of the save, the reset of quest progress and the end-of-story check.
//
// Block (little-endian, packed): u32 N, u8 resolved, N x {u64 id, u64 parent, i32 progress,
// i32 completion index, u8 state | outcome << 3}, u32 T, T x {u64 root, u32 M, M x {u64 id,
// u8 tracked}}.
#include "gameplay/quests/quest_manager.h"

#include "core/system/byte_order.h"
#include "core/system/byte_stream.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/quests/quest_host.h"
#include "gameplay/quests/world_map.h"

#include <cstring>

namespace {

// Turns the run-time quest state into a byte block and back, resets it, and decides when the whole
// story counts as complete. Saving measures the block first and then writes it, so the size and
// write passes must agree on which quests count. Restoring writes straight into the loaded quests
// and trackers under the restoring flag, then repairs the main quest chains and makes the
// completion check due unless the end is already resolved. The next frame's check consumes that
// due flag. Quests absent from a block keep their present state, which is why progress is reset
// before a load.
constexpr uint32_t kQuestRecordBytes = 25;
constexpr uint32_t kTrackerHeadBytes = 12;
constexpr uint32_t kObjectiveBytes = 9;
// The open world's two quests never block the end of the story.
constexpr uint64_t kExploreParent = StringHash64NoCase("Quest_ExploreTheWorld_Parent");
constexpr uint64_t kExploreObjective = StringHash64NoCase("Quest_ExploreTheWorld_Objective01");

/// Reads a value of the block; false, consuming nothing, past its end.
template <class T> bool ReadValue(tb::MemoryInBuffer& in, T* value) {
    return in.ReadExact(value, sizeof(T));
}

// Both the size and the write pass use this filter; if they differed, the capacity check would no
// longer cover what is written. Id 0 means no quest, so it could not be found again on restore.
bool Saved(const Quest& quest) {
    return quest.id != 0 && quest.state != kQS_Inactive;
}

} // namespace

uint32_t QuestManager::SaveStateSize() const {
    if (quests_ == nullptr) return 0;
    // Nine fixed bytes: quest count 4, resolved flag 1, tracker count 4. Two started quests and
    // one tracker with two objectives give 9 + 2 x 25 + (12 + 2 x 9) = 89.
    uint32_t bytes = 9;
    for (auto it : *quests_)
        if (Saved(*it.ValueOf())) bytes += kQuestRecordBytes;
    for (const QuestTracker* t = trackers_; t != nullptr; t = t->next) bytes += t->WriteSize();
    return bytes;
}

uint32_t QuestManager::SaveState(uint8_t* out, uint32_t capacity) const {
    const uint32_t size = SaveStateSize();
    if (size == 0) return 0;
    // Checked before the first write, so a buffer that is too small stays untouched.
    if (size > capacity) {
        tb::DebugPrintf("QuestManager: the quest block of %u bytes does not fit in %u\n", size, capacity);
        return 0;
    }
    // Bytes 0 to 3 are left open for the quest count, which is known only after the loop.
    out[4] = (flags_ & kQuestCompletionResolved) != 0 ? 1 : 0;
    uint8_t* at = out + 5;
    uint32_t records = 0;
    for (auto it : *quests_) {
        const Quest& quest = *it.ValueOf();
        if (!Saved(quest)) continue;
        StoreLe64(at, quest.id);
        StoreLe64(at + 8, quest.parentId);
        StoreLe32(at + 16, uint32_t(quest.progress));
        StoreLe32(at + 20, uint32_t(quest.completionIndex));
        // State takes the low three bits and outcome the rest: complete (4) with completed (2)
        // gives 4 | 2 << 3 = 20.
        at[24] = uint8_t((quest.state & 0x7) | (uint32_t(quest.outcome) << 3));
        at += kQuestRecordBytes;
        ++records;
    }
    StoreLe32(out, records);
    uint32_t trackers = 0;
    for (const QuestTracker* t = trackers_; t != nullptr; t = t->next) ++trackers;
    StoreLe32(at, trackers);
    at += 4;
    for (const QuestTracker* t = trackers_; t != nullptr; t = t->next) at += t->Write(at);
    return uint32_t(at - out);
}

// A block without a header changes nothing. After that, damage only ends the reading early: what
// was already applied stays, and the closing steps still run, so the manager is left consistent
// even when the answer is false.
bool QuestManager::RestoreState(const uint8_t* in, uint32_t length) {
    if (quests_ == nullptr) return false;
    tb::MemoryInBuffer reader(in, length);
    uint32_t records = 0;
    uint8_t resolved = 0;
    if (!ReadValue(reader, &records) || !ReadValue(reader, &resolved)) {
        tb::DebugPrintf("QuestManager: a quest block of %u bytes has no header; nothing restored\n", length);
        return false;
    }
    flags_ |= kQuestRestoring;
    flags_ = (resolved & 1) != 0 ? uint8_t(flags_ | kQuestCompletionResolved)
                                 : uint8_t(flags_ & ~kQuestCompletionResolved);
    bool whole = true;
    // A count too large for the data does not skip the loop: records are applied until a read
    // falls short, and the tracker part is then not read.
    if (records > uint32_t(reader.GetRemaining()) / kQuestRecordBytes) {
        tb::DebugPrintf("QuestManager: the quest block names %u quests but holds %u bytes of them\n", records,
                        uint32_t(reader.GetRemaining()));
        whole = false;
    }
    for (uint32_t r = 0; r < records; ++r) {
        uint64_t id = 0, parent = 0;
        int32_t progress = 0, index = 0;
        uint8_t packed = 0;
        if (!(ReadValue(reader, &id) && ReadValue(reader, &parent) && ReadValue(reader, &progress) &&
              ReadValue(reader, &index) && ReadValue(reader, &packed)))
            break;
        const uint8_t state = packed & 0x7;
        const int32_t outcome = packed >> 3;
        Quest* quest = Find(id);
        if (quest == nullptr) continue;
        // Three bits can hold 6 and 7, which are no states, and the outcome bits reach 31 while
        // the last outcome is 4.
        if (state >= kQstStateCount || outcome > kQO_FailedForever) {
            tb::DebugPrintf("QuestManager: the saved state %u / outcome %d of %s is not one; skipped\n",
                            state, outcome, NameOf(*quest));
            continue;
        }
        quest->parentId = parent;
        quest->state = state;
        quest->outcome = outcome;
        quest->progress = progress;
        quest->completionIndex = index;
        // Keeps the counter from ending below the highest index among the restored completions.
        if (outcome == kQO_Completed) RaiseCompletionCounter(index);
        // With several active main steps, the last one in the block wins; roots are passed over
        // because their parent is 0.
        if (state == kQS_Active && parent != 0 && IsMainQuest(*quest)) currentMainQuest_ = id;
    }

    uint32_t trackers = 0;
    if (whole && !ReadValue(reader, &trackers)) {
        tb::DebugPrintf("QuestManager: the quest block ends before its tracker count\n");
        whole = false;
    }
    // Counted after the records, since those may have changed parent ids. Each tracker belongs to
    // a root, so more trackers than roots cannot be right.
    uint32_t roots = 0;
    for (auto it : *quests_)
        if (it.ValueOf()->parentId == 0) ++roots;
    if (trackers > roots) {
        tb::DebugPrintf("QuestManager: the quest block names %u trackers for %u root quests; cut\n", trackers,
                        roots);
        trackers = roots;
        whole = false;
    }
    const uint64_t questCount = ItemCount();
    for (uint32_t t = 0; t < trackers; ++t) {
        uint64_t rootId = 0;
        uint32_t objectives = 0;
        // The objective count is checked before a tracker is created: with 30 bytes left, at most
        // 30 / 9 = 3 objectives are accepted.
        if (!ReadValue(reader, &rootId) || !ReadValue(reader, &objectives) ||
            objectives > uint32_t(reader.GetRemaining()) / kObjectiveBytes || objectives > questCount) {
            tb::DebugPrintf(
                "QuestManager: tracker %u of the quest block is cut short or too long; the rest is "
                "dropped\n",
                t);
            whole = false;
            break;
        }
        QuestTracker* tracker = AppendTracker(rootId);
        for (uint32_t o = 0; o < objectives; ++o) {
            uint64_t questId = 0;
            uint8_t tracked = 0;
            (void)ReadValue(reader, &questId);
            (void)ReadValue(reader, &tracked);
            // The bytes are read even without a tracker, so that the next tracker starts at the
            // right place.
            if (tracker == nullptr) continue;
            // A quest listed twice reuses its objective, and the later tracked value wins.
            if (FindObjective(*tracker, questId) == nullptr && AppendObjective(*tracker, questId) == nullptr)
                continue;
            SetTrackedOn(*tracker, questId, tracked != 0);
        }
    }

    // Needs the restored parent ids and states, and runs before the restoring flag is cleared so
    // that it stays silent.
    RepairMainQuestChains();
    flags_ &= uint8_t(~kQuestRestoring);
    flags_ = (flags_ & kQuestCompletionResolved) == 0 ? uint8_t(flags_ | kQuestCompletionDue)
                                                      : uint8_t(flags_ & ~kQuestCompletionDue);
    return whole;
}

void QuestManager::RepairMainQuestChains() {
    if (quests_ == nullptr) return;
    for (auto it : *quests_) {
        const Quest& quest = *it.ValueOf();
        if (!IsMainQuest(quest) || (quest.state != kQS_Active && quest.state != kQS_Complete)) continue;
        // A tree whose root cannot be found is left as it is.
        if (const Quest* root = FindRootQuest(quest.id)) CompleteChainSilently(quest, *root);
    }
}

// Parent links and definitions are kept, so the quest trees stay usable.
void QuestManager::ResetQuests() {
    if (quests_ == nullptr) return;
    for (auto it : *quests_) {
        Quest& quest = *it.ValueOf();
        quest.state = kQS_Inactive;
        quest.outcome = kQO_None;
        quest.progress = 0;
        quest.completionIndex = -1;
    }
}

void QuestManager::ResetProgress() {
    flags_ &= uint8_t(~(kQuestCompletionDue | kQuestAllCompleted | kQuestCompletionResolved));
    ResetQuests();
    currentMainQuest_ = 0;
    ClearTrackers();
}

bool QuestManager::AllMainQuestsCompleted() const {
    if (quests_ == nullptr) return false;
    for (auto it : *quests_) {
        const Quest& quest = *it.ValueOf();
        if (quest.id == kExploreParent || quest.id == kExploreObjective) continue;
        if (IsMainQuest(quest) && quest.state != kQS_Complete) return false;
    }
    return true;
}

// The result is recomputed only when due, but the UI call repeats each frame until the end is
// resolved.
void QuestManager::UpdateCompletionCheck() {
    if ((flags_ & kQuestCompletionDue) != 0 && (flags_ & kQuestCompletionResolved) == 0) {
        const bool complete =
            AllMainQuestsCompleted() && WorldMapData::Instance().AllQuestSummariesComplete(*this);
        flags_ = complete ? uint8_t(flags_ | kQuestAllCompleted) : uint8_t(flags_ & ~kQuestAllCompleted);
    }
    flags_ &= uint8_t(~kQuestCompletionDue);
    const QuestHost& host = Quest_Host();
    if ((flags_ & kQuestAllCompleted) != 0 && (flags_ & kQuestCompletionResolved) == 0 &&
        host.callGlobal != nullptr)
        host.callGlobal("AllMainQuestAndSummariesCompleted");
}
