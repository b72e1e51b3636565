// The quest manager: one Quest per definition of "QUESTS_PERM_DATA", kept in a fixed dictionary
// by id (the case-insensitive 64-bit hash of UniqueName, 0 for none), and a marker dictionary
// from map-marker id to the owning quest. Built once at start-up; the definitions stay in the
// permanent package and are read in place, every array and text checked against that package.
// Queries answer their defaults while nothing is loaded or for ids that name no quest. Walks up
// and down a quest tree are bounded by the quest count, so cyclic data cannot hang them.
// Every state change goes through Quest::ProposeState, whose effects call Lua hooks that may
// propose further states: the machine is re-entrant. Main thread.
//
//   QuestManager& quests = QuestManager::Instance();
//   quests.Load(table, WadData_ViewOf(table), FlagRegistry_Get(kFlagRegistryQuest), heap);
//   quests.ProposeQuestState(StringHash64NoCase("Quest_Main_Step01"), kQS_Complete, 0);
//   quests.UpdateCompletionCheck(); // once a frame
//
// Other names for these: QuestsPermData_Load is Load; QuestSystem, QuestRecord and
// QuestRecordFields are this manager and Quest; QuestDictionary::Find is Find;
// QuestSystem::StartQuest, ProposeState, PrepareStateChange and FindListener are StartQuest,
// ProposeQuestState, PrepareMainQuestChain and the listener lookup; QuestSystem::SetTracked and
// PushTrackingInfo are SetObjectiveTracked and GetTrackingInfo; QuestRecord::ApplyState is
// Quest::EnterState; ShowCompassMarkers is Quest::SetCompassMarkers; PushLoot is
// Quest::GetLootInfo; QuestListenerTable and QuestSystem_TrackingList are the listener registry
// and the tracker list; Quest_GetState and Quest_ProposeState are GetState and
// ProposeQuestState; Quests_ResetState is ResetProgress; Quests_AreMainQuestsComplete is
// AllMainQuestsCompleted.
#pragma once

#include "framework/containers/fixed_dictionary.h"
#include "gameplay/quests/quest_records.h"
#include "resources/wad_data_view.h"

#include <cstdint>

struct FlagRegistry;
struct HeapZone;
struct MemPool;
struct lua_State;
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
    /// Completed already, or: every condition holds, the progress goal is reached (unsigned)
    /// and no non-optional child of a trigger other than the complete one is still open; an
    /// optional quest skips the conditions and the goal.
    bool CanComplete() const override;

    /// The state machine: enters `state` when it may be entered and moves on from it (activate
    /// to active, increment to a completion try, complete to the parent, fail by FailAction).
    /// False for a refused proposal, which changes nothing; true once the state was entered,
    /// whatever the follow-ups answered. Re-proposing the current state answers true (a
    /// complete quest without pending children notifies its parent again).
    bool ProposeState(uint8_t state, int32_t amount, bool force);
    /// Some trigger's child in the dictionary is not optional and not complete, or has pending
    /// children of its own.
    bool HasPendingChildren() const;
    /// A root removes its tree's tracker (with `notify`); a child tells its parent and, with
    /// `notify`, proposes the parent's completion.
    void OnCompleted(bool notify);
    /// A step of progress when the definition counts children, then "Handle_Quest_ChildCompleted"
    /// for the child's listeners.
    void OnChildCompleted(uint64_t childId);
    /// The complete triggers' loot for the player; the completion counter's value, which then
    /// goes up by one.
    int32_t GiveCompletionLoot();
    /// Sets the state and runs its effects in order: notification, current main quest,
    /// telemetry, listeners' "Handle_Quest_<state>", banter, the state's triggers (UI messages,
    /// loot, trophies, children started; a non-optional child clears `notify`), markers and
    /// tracking.
    void EnterState(uint8_t state, bool& notify);
    /// The trigger's loot for the player; nothing without a player.
    void GiveLoot(const dc::tQuestStateTrigger& trigger) const;
    /// Pushes an array of {Min, Max, LamsID}, one per award of every trigger; 1.
    int GetLootInfo(lua_State* L) const;
    /// Shows or hides the compass markers of the definition's Markers in the UI (nothing while
    /// restoring).
    void SetCompassMarkers(bool show) const;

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

/// One objective of a tracker: a quest of the tree and whether the player tracks it.
struct QuestTrackerObjective {
    QuestTrackerObjective* next;
    uint64_t questId;
    bool tracked;
};

/// The quests under way of one started tree, in the order they were added.
struct QuestTracker {
    QuestTracker* next;
    QuestTrackerObjective* objectives;
    uint64_t rootId;

    uint32_t ObjectiveCount() const;
    /// 12 + 9 x the objective count.
    uint32_t WriteSize() const { return 12 + 9 * ObjectiveCount(); }
    /// The save form: root id, objective count, {quest id, tracked} each; WriteSize() bytes.
    uint32_t Write(uint8_t* out) const;
};
// Both live in 32-byte pool blocks.
static_assert(sizeof(QuestTracker) <= 32 && sizeof(QuestTrackerObjective) <= 32);

/// A scripted object registered for a quest's hooks; a removed entry is all zero.
struct QuestListener {
    uint64_t object; // GameObjectId
    uint64_t questId;
};

/// The manager's flags byte.
enum eQuestManagerFlag : uint8_t {
    kQuestRestoring = 0x1,          // a save block is being read: no UI calls
    kQuestCompletionDue = 0x2,      // the completion check runs in the next frame
    kQuestAllCompleted = 0x4,       // every main quest and summary is complete
    kQuestCompletionResolved = 0x8, // the UI has dealt with the end of the story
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
    static constexpr int32_t kMaxListeners = 256;
    /// Nested proposals beyond this come from a tree that loops through its triggers.
    static constexpr int32_t kMaxProposalDepth = 256;

    static QuestManager& Instance();

    /// Builds the dictionaries from the quest table (null: stays empty), the pools from `heap`.
    /// Definitions that do not lie in the view are logged and passed over.
    void Load(const dc::tQuestTable* table, const WadDataView& view, const FlagRegistry* registry,
              HeapZone* heap);
    /// Frees everything Load took; the manager is as at program start again: no dictionaries,
    /// no listeners, no trackers, flags and the completion counter 0 (shutdown and tests).
    void Release();
    bool IsLoaded() const { return quests_ != nullptr; }

    /// In the header: finds run many times a frame, the call would cost as much as a miss.
    Quest* Find(uint64_t id) const { return quests_ != nullptr ? quests_->Find(id) : nullptr; }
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

    // State changes. Each answers false, doing nothing, while nothing is loaded or for an id
    // that names no quest.

    /// Activates the quest; false for a quest that failed forever.
    bool StartQuest(uint64_t id);
    /// The main-quest chain first; kQS_Activate through StartQuest; a proposal that leaves the
    /// quest complete makes the completion check due.
    bool ProposeQuestState(uint64_t id, uint8_t state, int32_t amount);
    /// "kQS_<name>" (63 characters at most) matched exactly against the state names; no match
    /// proposes kQS_Inactive.
    bool ProposeQuestStateByName(uint64_t id, const char* name, int32_t amount);
    bool ProposeQuestCompleted(uint64_t id);
    bool IncrementQuestProgress(uint64_t id, int32_t amount);
    /// For a main quest and a state other than inactive or failed: its root activated silently
    /// (with its tracker) when inactive, the steps between them completed silently, and the
    /// compass markers shown again when a step was completed.
    void PrepareMainQuestChain(uint64_t id, uint8_t state);
    /// Completes, without effects, every active labor whose progress has reached its goal and
    /// the ancestors it leaves without pending children; one soft save is requested when a
    /// labor completed. Run after the player's resources were restored from a save.
    void CompleteReachedLabors();

    /// The completion counter: the index of the latest completion.
    int32_t CompletionCounter() const { return completionCounter_; }
    /// Raises the counter to `index`; a negative index never raises it.
    void RaiseCompletionCounter(int32_t index);

    // Listeners.

    /// False when 256 entries are in use or the quest is unknown; true, unchanged, for a pair
    /// already registered.
    bool RegisterListener(uint64_t object, uint64_t questId);
    void UnregisterListener(uint64_t object, uint64_t questId);
    bool HasListener(uint64_t object, uint64_t questId);
    /// Calls the hook of every object listening to the quest with the quest's and its root's
    /// names ("" for a root); entries whose object is gone are removed afterwards. False when
    /// no object listens. Hooks may register, unregister and propose states meanwhile.
    bool NotifyListeners(uint64_t questId, const char* hook);
    int32_t ListenerCount() const { return listenerCount_; }
    const QuestListener* Listeners() const { return listeners_; }

    // Trackers: each works on the tracker of the quest's root and answers false (or null)
    // without a root or a tracker.

    /// Creates the root's tracker when missing and lists the quest (untracked) when missing.
    bool AddObjective(uint64_t questId);
    QuestTracker* FindTracker(uint64_t questId) const;
    bool IsObjectiveTracked(uint64_t questId) const;
    /// Tracking the root tracks (or untracks) every objective, clearing the UI's markers of
    /// its kind first; untracking hides the quest's compass markers (not while restoring).
    bool SetObjectiveTracked(uint64_t questId, bool tracked);
    bool RemoveObjective(uint64_t questId);
    bool RemoveTracker(uint64_t questId);
    /// The compass markers of every tracked objective of the quest's tracker.
    void ShowTrackedMarkers(uint64_t questId);
    /// The compass markers of every quest whose objective is tracked.
    void ShowAllTrackedMarkers();
    void ClearTrackers();
    /// Pushes {RootQuest, Quests = {{QuestId, IsActive, [Markers]}...}} and answers 1 when the
    /// quest's root has a tracker; else pushes nothing and answers 0.
    int GetTrackingInfo(uint64_t questId, lua_State* L) const;
    const QuestTracker* FirstTracker() const { return trackers_; }

    // The save block, resets and the completion check.

    /// The bytes SaveState writes (0 while nothing is loaded).
    uint32_t SaveStateSize() const;
    /// Writes the quest state block: the resolved flag, every started quest in slot order, the
    /// trackers in list order. Its size, or 0 when nothing is loaded or it does not fit.
    uint32_t SaveState(uint8_t* out, uint32_t capacity) const;
    /// Reads a block of `length` bytes with no UI call; records of unknown quests are skipped,
    /// and so are records with an impossible state or outcome; counts larger than the data or
    /// the dictionary allows stop the read there (logged, false). The trackers are appended to
    /// the present list (the game flow resets before it loads).
    bool RestoreState(const uint8_t* in, uint32_t length);
    /// Completes, silently, the steps above every active or complete main quest.
    void RepairMainQuestChains();
    /// Every quest inactive, no main quest, no trackers; bits 1-3 cleared; listeners and the
    /// completion counter kept. The game flow's reset of the game state.
    void ResetProgress();
    void ResetQuests();
    /// Every main quest but the two of the open world is complete (false while nothing is
    /// loaded).
    bool AllMainQuestsCompleted() const;
    /// Once a frame: when due, recomputes bit 2 from the main quests and the world map's
    /// summaries; while it holds and the UI has not resolved it, calls the UI's
    /// "AllMainQuestAndSummariesCompleted".
    void UpdateCompletionCheck();
    /// Lua "CompletionResolved".
    void CompletionResolved() { flags_ |= kQuestCompletionResolved; }
    uint8_t Flags() const { return flags_; }
    void SetFlags(uint8_t flags) { flags_ = flags; }

    /// True for a quest with the "MainQuest" flag.
    bool IsMainQuest(const Quest& quest) const;

    const QuestDictionary* Quests() const { return quests_; }
    const QuestMarkerDictionary* Markers() const { return markers_; }
    MemPool* TrackerPool() const { return trackerPool_; }
    MemPool* ObjectivePool() const { return objectivePool_; }
    uint64_t ItemCount() const;

private:
    friend class Quest;

    void LinkParents();
    void LogBrokenTree(uint64_t id) const;
    bool HasFlagBit(const Quest& quest, uint64_t flagHash) const;
    /// Completes a quest without effects (the main chain, repairs, labors).
    void CompleteSilently(Quest& quest, int32_t progress, int32_t index);
    /// The steps above `quest` up to its root; true when one was completed.
    bool CompleteChainSilently(const Quest& quest, const Quest& root);
    bool AnswerWithCompletion(Quest& quest, bool answer);

    QuestTracker* FindTrackerByRoot(uint64_t rootId) const;
    QuestTrackerObjective* FindObjective(const QuestTracker& tracker, uint64_t questId) const;
    QuestTrackerObjective* AppendObjective(QuestTracker& tracker, uint64_t questId);
    QuestTracker* AppendTracker(uint64_t rootId);
    bool SetTrackedOn(QuestTracker& tracker, uint64_t questId, bool tracked);
    void HideMarkersOf(uint64_t questId) const;
    void FreeTracker(QuestTracker* tracker);

    void SortListeners();
    /// The first entry of the quest and the count of entries with it.
    int32_t FindListeners(uint64_t questId, int32_t* count);

    bool Restoring() const { return (flags_ & kQuestRestoring) != 0; }

    WadDataView view_{};
    const FlagRegistry* registry_ = nullptr;
    QuestDictionary* quests_ = nullptr;
    QuestMarkerDictionary* markers_ = nullptr;
    MemPool* trackerPool_ = nullptr;
    MemPool* objectivePool_ = nullptr;
    uint64_t currentMainQuest_ = 0;
    mutable bool brokenTreeLogged_ = false;

    QuestListener listeners_[kMaxListeners] = {};
    int32_t listenerCount_ = 0;
    bool listenersSorted_ = true;
    QuestTracker* trackers_ = nullptr;
    uint8_t flags_ = 0;
    int32_t completionCounter_ = 0;
    int32_t proposalDepth_ = 0;
    bool depthLogged_ = false;
};
