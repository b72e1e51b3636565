// The quest manager: one Quest per definition of "QUESTS_PERM_DATA", kept in a fixed dictionary
// by id (the case-insensitive 64-bit hash of UniqueName, 0 for none), and a marker dictionary
// from map-marker id to the owning quest. Built once at start-up; the definitions stay in the
// permanent package and are read in place, every array and text checked against that package.
// Queries answer their defaults while nothing is loaded or for ids that name no quest. Walks up
// and down a quest tree are bounded by the quest count, so cyclic data cannot hang them.
// Main thread.
//
//   QuestManager& quests = QuestManager::Instance();
//   quests.Load(table, WadData_ViewOf(table), FlagRegistry_Get(kFlagRegistryQuest), heap);
//   if (const Quest* root = quests.FindRootQuest(StringHash64NoCase("Quest_Main_A"))) ...
//
// Other names for these: QuestsPermData_Load is Load; QuestSystem, QuestRecord and
// QuestRecordFields are this manager and Quest; QuestDictionary::Find is Find.
#pragma once

#include "framework/containers/fixed_dictionary.h"
#include "gameplay/quests/quest_records.h"
#include "resources/wad_data_view.h"

#include <cstdint>

struct FlagRegistry;
struct HeapZone;
struct MemPool;
namespace tb {
class AllocatorInterface;
}

/// A condition on a quest's completion, linked into a list.
class QuestConditionNode {
public:
    /// True when the condition is fulfilled for good.
    virtual bool IsComplete() const = 0;
    /// True when the condition may now complete.
    virtual bool CanComplete() const = 0;

    QuestConditionNode* next = nullptr;

protected:
    ~QuestConditionNode() = default;
};

/// The run-time record of one quest definition.
class Quest final : public QuestConditionNode {
public:
    bool IsComplete() const override { return outcome == kQO_Completed; }
    bool CanComplete() const override;

    const dc::tQuestInfo* definition = nullptr;
    QuestConditionNode* conditions = nullptr;
    uint64_t id = 0;
    uint64_t parentId = 0;
    uint64_t flagMask = 0;
    const FlagRegistry* flagRegistry = nullptr;
    uint8_t state = kQS_Inactive;
    int32_t outcome = kQO_None;
    int32_t progress = 0;
    int32_t completionIndex = -1;
};

using QuestDictionary = FixedDictionary<uint64_t, Quest>;
using QuestMarkerDictionary = FixedDictionary<uint64_t, uint64_t>;

/// The dictionary `lastIndex` for n items at a load factor of 0.7: trunc(n x 1.4285715) in
/// single precision (3 -> 4, 10 -> 14; 0 -> 0, one slot).
uint64_t Quest_DictionaryLastIndex(uint64_t items);

struct QuestNameList {
    const char** names;
    uint32_t count;
};
struct QuestOrderEntry {
    const char* name;
    int32_t depth;
};
struct QuestOrderList {
    QuestOrderEntry* entries;
    uint32_t count;
};

class QuestManager {
public:
    static QuestManager& Instance();

    /// Builds the dictionaries from the quest table (null: stays empty), the pools from `heap`.
    /// Definitions that do not lie in the view are logged and passed over.
    void Load(const dc::tQuestTable* table, const WadDataView& view, const FlagRegistry* registry,
              HeapZone* heap);
    /// Frees everything Load took; the manager is empty again (shutdown and tests).
    void Release();
    bool IsLoaded() const { return quests_ != nullptr; }

    Quest* Find(uint64_t id) const;
    /// The root of the tree holding the quest; null for id 0, an unknown id, or a walk that
    /// meets an unknown parent or a cycle (logged once).
    Quest* FindRootQuest(uint64_t id) const;

    int32_t GetTitleLams(uint64_t id) const;
    int32_t GetDescriptionLams(uint64_t id) const;
    int32_t GetRewardLams(uint64_t id) const;
    bool GetProgressAndGoal(uint64_t id, int32_t* progress, int32_t* goal) const;
    uint8_t GetState(uint64_t id) const;
    /// The state's name without "kQS_" ("Active").
    const char* GetStateName(uint64_t id) const;
    int32_t GetOutcome(uint64_t id) const;
    /// True for ids that name no quest.
    bool IsOptional(uint64_t id) const;
    bool GetMarkers(uint64_t id, const uint64_t** markers, uint32_t* count) const;
    bool HasFlag(uint64_t id, uint64_t flagHash) const;
    bool IsActiveRootQuest(uint64_t id) const;
    /// The UniqueName of the quest owning the marker, or null.
    const char* FindQuestForMarker(uint64_t markerId) const;

    /// Lists in `frame` memory, in dictionary slot order (the zero-key quest first).
    QuestNameList ListActiveRootQuests(tb::AllocatorInterface& frame) const;
    /// Active root quests, each followed by its children depth first, whatever their state;
    /// repeats kept, at most as many entries as there are quests.
    QuestOrderList ListQuestsInOrder(tb::AllocatorInterface& frame) const;
    QuestNameList ListChildren(uint64_t id, tb::AllocatorInterface& frame) const;

    uint64_t GetCurrentMainQuest() const { return currentMainQuest_; }
    void SetCurrentMainQuest(uint64_t id) { currentMainQuest_ = id; }
    /// The current main quest's UniqueName; "" for id 0 or an unknown id.
    const char* CurrentMainQuestName() const;

    /// UniqueName of a loaded quest ("" when it has none).
    const char* NameOf(const Quest& quest) const;
    /// The quest's triggers that lie in the package, one at a time (null past the end).
    const dc::tQuestStateTrigger* TriggerAt(const Quest& quest, uint32_t index, uint32_t* count) const;
    /// The child ids of a trigger, checked (null and 0 when outside the package).
    const uint64_t* ChildIds(const dc::tQuestStateTrigger* trigger, uint32_t* count) const;

    const QuestDictionary* Quests() const { return quests_; }
    const QuestMarkerDictionary* Markers() const { return markers_; }
    MemPool* TrackerPool() const { return trackerPool_; }
    MemPool* ObjectivePool() const { return objectivePool_; }
    uint64_t ItemCount() const;

private:
    void LinkParents();
    void LogBrokenTree(uint64_t id) const;

    WadDataView view_{};
    const FlagRegistry* registry_ = nullptr;
    QuestDictionary* quests_ = nullptr;
    QuestMarkerDictionary* markers_ = nullptr;
    MemPool* trackerPool_ = nullptr;
    MemPool* objectivePool_ = nullptr;
    uint64_t currentMainQuest_ = 0;
    mutable bool brokenTreeLogged_ = false;
};
