// The quest state machine: proposals, completion and its notification up the tree, the main-quest
// chain and the labors that complete themselves.
#include "gameplay/quests/quest_manager.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/flags/flag_registry.h"
#include "gameplay/quests/quest_host.h"
#include "platform/save/save_data.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

// Moves quests from state to state and carries the consequences through their tree. A proposal
// made through the manager first readies a main quest's chain, then goes to Quest::ProposeState,
// where it is checked, entered and followed by nested proposals: an increment asks for completion,
// and a completion asks the parent to complete. The nesting depth, the completion counter and the
// trackers are shared through the manager's single instance. Main-quest chains and labors also
// take a silent path that writes the completed state directly, so whatever else should follow is
// up to the callers of that path.
constexpr uint64_t kMainQuestFlag = StringHash64NoCase("MainQuest");
// One of these flags is enough for CompleteReachedLabors to look at a quest.
constexpr uint64_t kLaborFlags[] = {StringHash64NoCase("Labor"), StringHash64NoCase("Labor_Kill"),
                                    StringHash64NoCase("Labor_Skill"), StringHash64NoCase("Labor_Craft"),
                                    StringHash64NoCase("Labor_World")};
// Holds the kQS_ prefix, up to 59 characters of name and the terminator; snprintf cuts the rest.
constexpr size_t kStateNameBuffer = 64;

/// Counts a proposal's nesting; past the limit the proposal is refused (a looping tree).
class ProposalScope {
public:
    // The destructor gives the level back on every way out of ProposeState, early refusals
    // included, so the depth returns to 0 once the outermost proposal ends.
    explicit ProposalScope(int32_t& depth) : depth_(depth) { ++depth_; }
    ~ProposalScope() { --depth_; }
    ProposalScope(const ProposalScope&) = delete;
    ProposalScope& operator=(const ProposalScope&) = delete;

private:
    int32_t& depth_;
};

/// progress + amount, at least 0 (a negative step never reads as reached through the unsigned
/// goal compare) and at most INT32_MAX.
void AddProgress(int32_t& progress, int32_t amount) {
    std::atomic_ref<int32_t> value(progress);
    int32_t old = value.load(std::memory_order_relaxed);
    int32_t sum;
    // A failed exchange reloads old, so the sum is formed afresh and an amount another thread
    // added in between is kept.
    do {
        // The sum is formed in 64 bits because signed 32-bit overflow is undefined. From 3, a step
        // of -5 stores 0; from INT32_MAX - 1, a step of 10 stores INT32_MAX.
        sum = int32_t(std::clamp<int64_t>(int64_t(old) + amount, 0, INT32_MAX));
    } while (!value.compare_exchange_weak(old, sum, std::memory_order_relaxed));
}

} // namespace

// The registry turns the flag's hash into a bit position in the quest's mask. Without a registry,
// or with a negative position, the quest counts as not carrying the flag.
bool QuestManager::HasFlagBit(const Quest& quest, uint64_t flagHash) const {
    if (quest.flagRegistry == nullptr) return false;
    const int32_t position = quest.flagRegistry->Find(flagHash);
    return position >= 0 && (quest.flagMask >> (position % 64) & 1) != 0;
}

bool QuestManager::IsMainQuest(const Quest& quest) const {
    return HasFlagBit(quest, kMainQuestFlag);
}

// Only ever raises the counter, so an index taken over from an earlier completion cannot turn it
// back. Negative indexes are ignored.
void QuestManager::RaiseCompletionCounter(int32_t index) {
    if (index >= 0 && completionCounter_ < index) completionCounter_ = index;
}

// Works in three stages: the first switch may refuse or prepare, EnterState makes the change, and
// the second switch draws the consequences, often by calling this method again. F skips the guards
// on activation and completion and lets an increment activate the quest first. False means the
// proposal was refused; a nested proposal that is refused does not change the answer of the outer
// one.
bool Quest::ProposeState(uint8_t S, int32_t A, bool F) {
    QuestManager& manager = QuestManager::Instance();
    if (manager.proposalDepth_ >= QuestManager::kMaxProposalDepth) {
        if (!manager.depthLogged_)
            tb::DebugPrintf("QuestManager: proposals for %s nest deeper than %d; its tree loops through its "
                            "triggers, refused\n",
                            manager.NameOf(*this), QuestManager::kMaxProposalDepth);
        manager.depthLogged_ = true;
        return false;
    }
    ProposalScope scope(manager.proposalDepth_);

    // Proposing the state the quest is already in succeeds without entering it again. A completed
    // quest with nothing pending below still runs OnCompleted, so its parent is asked once more.
    if (S == state) {
        if (S == kQS_Complete && !HasPendingChildren()) OnCompleted(true);
        return true;
    }
    switch (S) {
    case kQS_Activate: {
        if (!F && (state == kQS_Active || state == kQS_Complete)) return false;
        progress = 0;
        const bool parentTracked = parentId != 0 && manager.IsObjectiveTracked(parentId);
        manager.AddObjective(id);
        // The objective has to be listed before its flag can be set. If the quest is the root of
        // its tracker, SetTrackedOn applies the flag to the whole list, not just to this entry.
        manager.SetObjectiveTracked(id, parentTracked);
        break;
    }
    case kQS_Increment:
        // A forced increment on a completed quest starts it over: with progress 5 and A = 2,
        // activation resets the progress to 0 and the quest ends up with 2.
        if (F && state != kQS_Active) ProposeState(kQS_Activate, 0, F);
        // Checked after the forced activation, so an amount of 0 is refused here although the
        // activation stands.
        if (state != kQS_Active || A == 0) return false;
        AddProgress(progress, A);
        break;
    case kQS_Complete:
        if (!F && !CanComplete()) return false;
        break;
    default:
        break;
    }

    bool notify = true;
    EnterState(S, notify);

    switch (S) {
    case kQS_Activate:
        ProposeState(kQS_Active, 0, false);
        break;
    case kQS_Active:
        outcome = kQO_Started;
        break;
    case kQS_Increment:
        // An increment is a passing state: the quest goes back to active before completion is
        // proposed. That proposal is made after each increment, and its refusal just leaves the
        // quest active.
        state = kQS_Active;
        ProposeState(kQS_Complete, 0, false);
        break;
    case kQS_Complete:
        // The index is taken before the parent hears of it, so a child is numbered ahead of the
        // parent it completes: with the counter at 4, the child gets 5 and the parent 6.
        completionIndex = ++manager.completionCounter_;
        outcome = kQO_Completed;
        // Must come before OnCompleted, which may free the tracker of a root quest: markers are
        // hidden when a tracked objective is removed, not when its tracker is freed.
        manager.RemoveObjective(id);
        OnCompleted(notify);
        break;
    case kQS_Fail: {
        const uint8_t action = definition != nullptr ? definition->FailAction : uint8_t(kQF_NoAction);
        if (action == kQF_Restart) {
            ProposeState(kQS_Activate, 0, false);
        } else if (action == kQF_FailForever) {
            // StartQuest refuses a quest with this outcome from now on.
            outcome = kQO_FailedForever;
        } else {
            // A timed restart is the scripts' business: they hear the fail hook.
            outcome = kQO_Failed;
            ProposeState(kQS_Inactive, 0, false);
        }
        break;
    }
    case kQS_Inactive:
        outcome = kQO_None;
        break;
    default:
        break;
    }
    return true;
}

namespace {

// Depth first over the trigger children, bounded by the quest count in depth and in visits: a
// tree that loops through completed quests counts as pending, so nothing completes on its account.
bool PendingBelow(const QuestManager& manager, const Quest& quest, uint64_t depthLeft, uint64_t& budget,
                  bool& broken) {
    uint32_t triggers = 0;
    for (uint32_t t = 0; const dc::tQuestStateTrigger* trigger = manager.TriggerAt(quest, t, &triggers);
         ++t) {
        uint32_t count = 0;
        const uint64_t* ids = manager.ChildIds(trigger, &count);
        for (uint32_t c = 0; c < count; ++c) {
            const Quest* child = manager.Find(ids[c]);
            // Children that are not found or are optional cannot hold up the quest.
            if (child == nullptr || manager.IsOptional(child->id)) continue;
            if (child->state != kQS_Complete) return true;
            // The depth is bounded for each path, while the budget is shared by the whole walk and
            // stops branches that meet again and again. With two completed quests that name each
            // other and an item count of 2, the walk goes two levels down and gives up at the
            // third child.
            if (depthLeft == 0 || budget == 0) {
                broken = true;
                return true;
            }
            --budget;
            // A completed child is still searched, since quests further down may be unfinished.
            if (PendingBelow(manager, *child, depthLeft - 1, budget, broken)) return true;
        }
    }
    return false;
}

} // namespace

bool Quest::HasPendingChildren() const {
    const QuestManager& manager = QuestManager::Instance();
    const uint64_t limit = manager.ItemCount();
    uint64_t budget = 64 * limit;
    bool broken = false;
    const bool pending = PendingBelow(manager, *this, limit, budget, broken);
    if (broken) manager.LogBrokenTree(id);
    return pending;
}

// A root ends the climb by dropping its tracker; other quests report to their parent. With notify
// false the parent still counts the child but is not asked to complete.
void Quest::OnCompleted(bool notify) {
    QuestManager& manager = QuestManager::Instance();
    if (parentId == 0) {
        if (notify) manager.RemoveTracker(id);
        return;
    }
    Quest* parent = manager.Find(parentId);
    // A parent chain that loops would notify around it for ever.
    if (parent == nullptr || manager.FindRootQuest(id) == nullptr) return;
    // Comes before the proposal below, so the parent's progress already includes this child when
    // its completion is judged. Going through the manager also prepares the parent's chain and
    // marks a completion as due.
    parent->OnChildCompleted(id);
    if (notify) manager.ProposeQuestState(parentId, kQS_Complete, 0);
}

// The increment is unforced, so a parent that is not active gains no progress. The listeners told
// are those of the child, not of this quest.
void Quest::OnChildCompleted(uint64_t childId) {
    if (definition != nullptr && definition->ProgressOnChildCompletion != 0)
        ProposeState(kQS_Increment, 1, false);
    QuestManager::Instance().NotifyListeners(childId, "Handle_Quest_ChildCompleted");
}

int32_t Quest::GiveCompletionLoot() {
    QuestManager& manager = QuestManager::Instance();
    uint32_t triggers = 0;
    for (uint32_t t = 0; const dc::tQuestStateTrigger* trigger = manager.TriggerAt(*this, t, &triggers); ++t)
        if (trigger->TriggerState == kQS_Complete) GiveLoot(*trigger);
    return manager.completionCounter_++;
}

bool QuestManager::StartQuest(uint64_t id) {
    Quest* quest = Find(id);
    if (quest == nullptr || quest->outcome == kQO_FailedForever) return false;
    return quest->ProposeState(kQS_Activate, 0, false);
}

// Judges by the state the quest ended in, so an increment that reaches completion raises the flag
// just as a direct proposal does.
bool QuestManager::AnswerWithCompletion(Quest& quest, bool answer) {
    if (answer && quest.state == kQS_Complete) flags_ |= kQuestCompletionDue;
    return answer;
}

bool QuestManager::ProposeQuestState(uint64_t id, uint8_t state, int32_t amount) {
    Quest* quest = Find(id);
    if (quest == nullptr) return false;
    // Runs before the proposal is judged, so the chain stays prepared even if the proposal is then
    // refused.
    PrepareMainQuestChain(id, state);
    // Activation goes through StartQuest for its check on quests that failed for ever; the amount
    // plays no part.
    if (state == kQS_Activate) return StartQuest(id);
    return AnswerWithCompletion(*quest, quest->ProposeState(state, amount, false));
}

bool QuestManager::ProposeQuestCompleted(uint64_t id) {
    Quest* quest = Find(id);
    if (quest == nullptr) return false;
    PrepareMainQuestChain(id, kQS_Complete);
    return AnswerWithCompletion(*quest, quest->ProposeState(kQS_Complete, 0, false));
}

bool QuestManager::IncrementQuestProgress(uint64_t id, int32_t amount) {
    return ProposeQuestState(id, kQS_Increment, amount);
}

// Puts kQS_ before the name and compares with case, so "Complete" is looked up as "kQS_Complete".
// A null or unmatched name proposes kQS_Inactive.
bool QuestManager::ProposeQuestStateByName(uint64_t id, const char* name, int32_t amount) {
    char text[kStateNameBuffer];
    std::snprintf(text, sizeof text, "kQS_%s", name != nullptr ? name : "");
    uint8_t state = kQS_Inactive;
    for (int32_t s = 0; s < kQstStateCount; ++s)
        if (std::strcmp(text, kQstStateNames[s]) == 0) state = uint8_t(s);
    return ProposeQuestState(id, state, amount);
}

// Runs no EnterState or OnCompleted, so no parent is told and no loot is given here.
void QuestManager::CompleteSilently(Quest& quest, int32_t progress, int32_t index) {
    quest.outcome = kQO_Completed;
    quest.state = kQS_Complete;
    quest.progress = progress;
    quest.completionIndex = index;
    RemoveObjective(quest.id);
}

// Completes the unfinished quests strictly between the quest and its root, walking upwards. Each
// takes the index of the nearest completed step below it, or 0 if there is none: above a parent
// completed with index 7, an active grandparent is completed with 7 as well. The step limit ends a
// chain that loops. True means at least one quest was changed.
bool QuestManager::CompleteChainSilently(const Quest& quest, const Quest& root) {
    bool completed = false;
    int32_t index = 0;
    uint64_t steps = ItemCount();
    for (Quest* step = Find(quest.parentId); step != nullptr && step != &root && steps-- > 0;
         step = Find(step->parentId)) {
        if (step->state == kQS_Complete) {
            index = step->completionIndex;
            continue;
        }
        CompleteSilently(*step, step->definition != nullptr ? step->definition->ProgressGoal : 0, index);
        RaiseCompletionCounter(index);
        completed = true;
    }
    return completed;
}

void QuestManager::PrepareMainQuestChain(uint64_t id, uint8_t state) {
    if (state == kQS_Inactive || state == kQS_Fail) return;
    const Quest* quest = Find(id);
    if (quest == nullptr || !IsMainQuest(*quest)) return;
    Quest* root = FindRootQuest(id);
    if (root == nullptr) return;
    // The root is woken by writing its fields, without a proposal, and its objective starts
    // untracked.
    if (root->state == kQS_Inactive) {
        root->outcome = kQO_Started;
        root->progress = 0;
        root->state = kQS_Active;
        root->completionIndex = -1;
        AddObjective(root->id);
    }
    if (CompleteChainSilently(*quest, *root) && Quest_Host().reshowCompassMarkers != nullptr)
        Quest_Host().reshowCompassMarkers();
}

void QuestManager::CompleteReachedLabors() {
    if (quests_ == nullptr) return;
    bool laborCompleted = false;
    for (auto it : *quests_) {
        Quest& quest = *it.ValueOf();
        const bool labor = std::any_of(std::begin(kLaborFlags), std::end(kLaborFlags),
                                       [&](uint64_t flag) { return HasFlagBit(quest, flag); });
        if (!labor || quest.state != kQS_Active || quest.definition == nullptr) continue;
        const int32_t goal = quest.definition->ProgressGoal;
        // A goal of 0 means the labor does not complete by itself.
        if (goal == 0 || uint32_t(quest.progress) < uint32_t(goal)) continue;
        // The loot is given while the quest is still active, since arguments are evaluated before
        // the call. Progress is cut to the goal: 12 of 10 is stored as 10.
        CompleteSilently(quest, goal, quest.GiveCompletionLoot());
        laborCompleted = true;

        if (FindRootQuest(quest.id) == nullptr) continue;
        uint64_t steps = ItemCount();
        // The silent path tells no parent, so the ancestors are settled here from the bottom up;
        // each check then sees the completions made below it. An ancestor that cannot complete
        // does not stop the climb.
        for (Quest* ancestor = Find(quest.parentId); ancestor != nullptr && steps-- > 0;
             ancestor = Find(ancestor->parentId)) {
            if (ancestor->state == kQS_Active && !ancestor->HasPendingChildren()) {
                const int32_t progress =
                    ancestor->definition != nullptr ? ancestor->definition->ProgressGoal : 0;
                CompleteSilently(*ancestor, progress, ancestor->GiveCompletionLoot());
                if (ancestor->parentId == 0) RemoveTracker(ancestor->id);
            }
            if (ancestor->parentId == 0) break;
        }
    }
    // One request covers the whole pass, however many labors were completed.
    if (laborCompleted) SaveData_RequestSoftSave();
}
