/*
 * Builds the quest trees from a package's definition table and answers questions about them by
 * quest id, the hash of the quest's name. Load fills a dictionary of quests and one from marker to
 * quest, then links children to parents and creates the tracker pools; linking needs all quests in
 * place, and the root count needs the links. Lookups tolerate unknown ids and answer with a
 * default. TriggerAt and ChildIds lead down a tree and parentId leads up. As the data may contain
 * loops, the climb to a root and the ordered listing are bounded by the number of quests.
 */
#include "gameplay/quests/quest_manager.h"

#include "core/memory/allocator_interface.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/flags/flag_registry.h"

#include <new>

// Indexed by the state's value, so the order must follow the enum. Readers cut the four-character
// prefix by length, so each name has to keep it.
const char* const kQstStateNames[kQstStateCount] = {"kQS_Inactive",  "kQS_Activate", "kQS_Active",
                                                    "kQS_Increment", "kQS_Complete", "kQS_Fail"};

namespace {

constexpr uint32_t kTrackerBlockBytes = 32;
// Trackers come and go with play; the pools must be able to grow past their first blocks.
constexpr int32_t kTrackerPoolGrowth = 16;
constexpr uint32_t kPrefixLength = 4; // "kQS_"

constinit QuestManager g_questManager;

/// A dictionary header with its lastIndex + 1 slots and then its tags behind it, one 16-aligned
/// block; every slot value constructed. Null when the heap has no room.
template <class Dictionary> Dictionary* MakeDictionary(HeapZone* heap, uint64_t lastIndex, const char* what) {
    using Slot = typename Dictionary::Slot;
    // Rounds up to a multiple of 16 so that the slots start aligned: a header of 40 bytes would
    // take 48.
    const uint64_t header = (sizeof(Dictionary) + 15) & ~uint64_t(15);
    const uint64_t slotBytes = (lastIndex + 1) * sizeof(Slot);
    const uint64_t bytes = header + slotBytes + Dictionary::TagBytes(lastIndex);
    // The allocator takes a 32-bit size, so a larger sum is refused here instead of being cut by
    // the cast.
    void* block = heap != nullptr && bytes <= UINT32_MAX ? Mem_HeapAlloc(heap, uint32_t(bytes), 16) : nullptr;
    if (block == nullptr) {
        tb::DebugPrintf("QuestManager: no room for the %s dictionary (%llu slots)\n", what,
                        static_cast<unsigned long long>(lastIndex + 1));
        return nullptr;
    }
    auto* slots = reinterpret_cast<Slot*>(static_cast<uint8_t*>(block) + header);
    for (uint64_t i = 0; i <= lastIndex; ++i) new (&slots[i]) Slot{};
    // Misses walk ~6 slots at a load of 0.7; the tags keep that walk inside one or two lines.
    auto* tags = static_cast<uint8_t*>(block) + header + slotBytes;
    // The header is built at the very start of the block, so freeing the dictionary's pointer
    // frees slots and tags with it, as Release does.
    return new (block) Dictionary(slots, lastIndex, tags);
}

// Covers both an unknown quest and a quest without a definition with the same fallback.
template <class T> T QuestField(const Quest* quest, T dc::tQuestInfo::*field, T fallback) {
    return quest != nullptr && quest->definition != nullptr ? quest->definition->*field : fallback;
}

/// A bump list in caller memory, room for `capacity` entries.
template <class T> T* TakeList(tb::AllocatorInterface& frame, uint64_t capacity) {
    // Zero capacity gives null as well, so callers treat null as an empty list, not just as a lack
    // of room.
    if (capacity == 0 || capacity * sizeof(T) > UINT32_MAX) return nullptr;
    return static_cast<T*>(frame.Allocate(uint32_t(capacity * sizeof(T)), alignof(T), "QuestManager list"));
}

} // namespace

uint64_t Quest_DictionaryLastIndex(uint64_t items) {
    // Dividing by about 0.7 keeps the table at most roughly 70% full. Ten items give a last index
    // of 14, so 15 slots; zero items still give one slot.
    return static_cast<uint64_t>(static_cast<float>(items) * 1.4285715f);
}

QuestManager& QuestManager::Instance() {
    return g_questManager;
}

// An outcome of completed settles it at once. Otherwise conditions, progress and children must all
// allow completion; an optional quest skips the first two but still waits for its required
// children.
bool Quest::CanComplete() const {
    if (outcome == kQO_Completed) return true;
    const dc::tQuestInfo* info = definition;
    const bool optional = info != nullptr && info->IsOptional != 0;
    if (!optional)
        for (const QuestConditionNode* node = conditions; node != nullptr; node = node->next)
            if (!node->CanComplete()) return false;
    if (info == nullptr) return true;
    // The comparison is unsigned, so a negative progress reads as a huge number and counts as past
    // the goal. With a goal of 5, a progress of 3 blocks and 5 passes.
    if (info->ProgressGoal != 0 && uint32_t(progress) < uint32_t(info->ProgressGoal) && !optional)
        return false;
    const QuestManager& manager = QuestManager::Instance();
    uint32_t triggers = 0;
    for (uint32_t t = 0; const dc::tQuestStateTrigger* trigger = manager.TriggerAt(*this, t, &triggers);
         ++t) {
        // Children of a completion trigger are started by entering that state, so waiting for them
        // here would keep the quest from ever completing.
        if (trigger->TriggerState == kQS_Complete) continue;
        uint32_t children = 0;
        const uint64_t* ids = manager.ChildIds(trigger, &children);
        for (uint32_t c = 0; c < children; ++c) {
            const Quest* child = manager.Find(ids[c]);
            // A required child that has not been started blocks too, as its outcome is not
            // completed. Unknown children do not block.
            if (child != nullptr && !manager.IsOptional(child->id) && child->outcome != kQO_Completed)
                return false;
        }
    }
    return true;
}

void QuestManager::Load(const dc::tQuestTable* table, const WadDataView& view, const FlagRegistry* registry,
                        HeapZone* heap) {
    // Comes before the null check, so loading a null table simply unloads what was there.
    Release();
    if (table == nullptr) return;
    view_ = view;
    registry_ = registry;
    uint32_t n = 0;
    const dc::tQuestInfo* const* list = view.Elements(table->QuestList, &n);
    if (list == nullptr && table->QuestList.Count() != 0)
        tb::DebugPrintf("QuestManager: the list of %u quests lies outside its package\n",
                        table->QuestList.Count());
    quests_ = MakeDictionary<QuestDictionary>(heap, Quest_DictionaryLastIndex(n), "quest");
    if (quests_ == nullptr) return;

    uint64_t totalMarkers = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const dc::tQuestInfo* info = view.Record<dc::tQuestInfo>(list[i]);
        const char* name =
            info != nullptr && info->UniqueName != nullptr ? view.Text(info->UniqueName) : nullptr;
        // A definition without a name is kept, under id 0; one whose name pointer cannot be read
        // is passed over.
        if (info == nullptr || (info->UniqueName != nullptr && name == nullptr)) {
            tb::DebugPrintf("QuestManager: quest definition %u lies outside its package; passed over\n", i);
            continue;
        }
        const uint64_t id = name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
        uint32_t markerCount = 0;
        view.Elements(info->Markers, &markerCount);
        // Counts a marker each time it is listed, even by a definition that is replaced later, so
        // the sum is an upper bound for the marker dictionary.
        totalMarkers += markerCount;
        if (const Quest* earlier = quests_->Find(id); earlier != nullptr)
            tb::DebugPrintf(
                "QuestManager: quest definition %u has the name \"%s\" of an earlier one; the earlier "
                "definition is dropped\n",
                i, name != nullptr ? name : "");
        // The reset wipes what an earlier definition of the same name left behind. The flag loop
        // below only adds bits, so old ones would otherwise remain.
        Quest* quest = quests_->Emplace(id);
        *quest = Quest{};
        quest->definition = info;
        quest->id = id;
        quest->flagRegistry = registry;
        uint32_t flagCount = 0;
        const uint64_t* flags = view.Elements(info->Flags, &flagCount);
        // Round 0 takes the single Flag field and the later rounds take the list, hence the <=:
        // two listed flags make three rounds.
        for (uint32_t f = 0; f <= flagCount; ++f) {
            const uint64_t hash = f == 0 ? info->Flag : flags[f - 1];
            const int32_t position = registry != nullptr ? registry->Find(hash) : -1;
            // Folds the registry position into 64 bits, so position 67 sets bit 3. HasFlag must
            // fold the same way.
            if (position >= 0) quest->flagMask |= uint64_t(1) << (position % 64);
        }
    }

    // Needs its own pass over the definitions, because the size comes from the total of the first.
    // The minimum of 1 gives at least two slots.
    markers_ = MakeDictionary<QuestMarkerDictionary>(
        heap, std::max<uint64_t>(1, Quest_DictionaryLastIndex(totalMarkers)), "marker");
    if (markers_ != nullptr)
        for (uint32_t i = 0; i < n; ++i) {
            const dc::tQuestInfo* info = view.Record<dc::tQuestInfo>(list[i]);
            if (info == nullptr) continue;
            const char* name = info->UniqueName != nullptr ? view.Text(info->UniqueName) : nullptr;
            if (info->UniqueName != nullptr && name == nullptr) continue;
            // Must derive the id exactly as the first pass does, or a marker would lead to no
            // quest.
            const uint64_t id = name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
            uint32_t count = 0;
            const uint64_t* ids = view.Elements(info->Markers, &count);
            for (uint32_t m = 0; m < count; ++m) markers_->Insert(ids[m], id);
        }

    // Until this has run, each parentId is 0 and the count below would take all quests for roots.
    LinkParents();

    uint32_t roots = 0;
    for (auto it : *quests_)
        if (it.ValueOf()->parentId == 0) ++roots;
    if (heap != nullptr) {
        trackerPool_ = Mem_CreatePool(heap, kTrackerBlockBytes, roots, kTrackerPoolGrowth, 8, 0, 0);
        objectivePool_ = Mem_CreatePool(heap, kTrackerBlockBytes, n, kTrackerPoolGrowth, 8, 0, 0);
    }
    // A missing pool is only logged; the quests and markers loaded so far stay in place.
    if (trackerPool_ == nullptr || objectivePool_ == nullptr)
        tb::DebugPrintf("QuestManager: no room for the \"Quest Tracker MemPool\" (%u) or \"Tracker Objective "
                        "MemPool\" (%u)\n",
                        roots, n);
}

// Writes the parent's id into each child that a trigger lists. If several quests list the same
// child, the one visited last wins. Child id 0 is skipped, so the nameless quest never gets a
// parent.
void QuestManager::LinkParents() {
    for (auto it : *quests_) {
        const Quest& quest = *it.ValueOf();
        uint32_t triggers = 0;
        for (uint32_t t = 0; const dc::tQuestStateTrigger* trigger = TriggerAt(quest, t, &triggers); ++t) {
            uint32_t count = 0;
            const uint64_t* ids = ChildIds(trigger, &count);
            for (uint32_t c = 0; c < count; ++c)
                if (Quest* child = ids[c] != 0 ? quests_->Find(ids[c]) : nullptr) child->parentId = quest.id;
        }
    }
}

void QuestManager::Release() {
    // Each pointer is checked, so this also works on an empty manager, as on the first Load. The
    // final assignment resets all remaining members, the listener registry among them.
    if (trackerPool_ != nullptr) Mem_DestroyPool(trackerPool_);
    if (objectivePool_ != nullptr) Mem_DestroyPool(objectivePool_);
    if (markers_ != nullptr) Mem_Free(markers_);
    if (quests_ != nullptr) Mem_Free(quests_);
    *this = QuestManager{};
}

uint64_t QuestManager::ItemCount() const {
    // The dictionary keeps the entry with key 0 apart from its count, so it is added here.
    return quests_ != nullptr ? quests_->Count() + quests_->hasZeroKey : 0;
}

void QuestManager::LogBrokenTree(uint64_t id) const {
    // Logs one broken tree and then stays quiet until Release resets the flag, so that repeated
    // lookups do not flood the output.
    if (brokenTreeLogged_) return;
    brokenTreeLogged_ = true;
    tb::DebugPrintf("QuestManager: the quest tree of %016llx names an unknown quest or loops; no root\n",
                    static_cast<unsigned long long>(id));
}

Quest* QuestManager::FindRootQuest(uint64_t id) const {
    if (quests_ == nullptr || id == 0) return nullptr;
    Quest* quest = quests_->Find(id);
    // A valid chain has fewer links than there are quests. With three quests, a loop is followed
    // for three climbs and given up on the fourth.
    for (uint64_t steps = ItemCount(); quest != nullptr && quest->parentId != 0; --steps) {
        if (steps == 0) {
            LogBrokenTree(id);
            return nullptr;
        }
        Quest* parent = quests_->Find(quest->parentId);
        // An unknown parent makes the quest null, which ends the loop and returns no root rather
        // than the last quest reached.
        if (parent == nullptr) LogBrokenTree(id);
        quest = parent;
    }
    return quest;
}

int32_t QuestManager::GetTitleLams(uint64_t id) const {
    return QuestField(Find(id), &dc::tQuestInfo::TitleLams, 0);
}
int32_t QuestManager::GetDescriptionLams(uint64_t id) const {
    return QuestField(Find(id), &dc::tQuestInfo::DescriptionLams, 0);
}
int32_t QuestManager::GetRewardLams(uint64_t id) const {
    return QuestField(Find(id), &dc::tQuestInfo::RewardLams, 0);
}

// On false the two outputs are left untouched, so callers must check the result before reading
// them.
bool QuestManager::GetProgressAndGoal(uint64_t id, int32_t* progress, int32_t* goal) const {
    const Quest* quest = Find(id);
    if (quest == nullptr || quest->definition == nullptr) return false;
    *progress = quest->progress;
    *goal = quest->definition->ProgressGoal;
    return true;
}

uint8_t QuestManager::GetState(uint64_t id) const {
    const Quest* quest = Find(id);
    return quest != nullptr ? quest->state : uint8_t(kQS_Inactive);
}

const char* QuestManager::GetStateName(uint64_t id) const {
    const uint8_t state = GetState(id);
    // Returns a pointer into the table's own text, past the prefix: "kQS_Active" reads "Active".
    return state < kQstStateCount ? kQstStateNames[state] + kPrefixLength : "";
}

int32_t QuestManager::GetOutcome(uint64_t id) const {
    const Quest* quest = Find(id);
    return quest != nullptr ? quest->outcome : int32_t(kQO_None);
}

bool QuestManager::IsOptional(uint64_t id) const {
    // The fallback of 1 makes an unknown quest optional, so a child id that names nothing cannot
    // hold up its parent in CanComplete.
    return QuestField<uint8_t>(Find(id), &dc::tQuestInfo::IsOptional, 1) != 0;
}

bool QuestManager::GetMarkers(uint64_t id, const uint64_t** markers, uint32_t* count) const {
    *markers = nullptr;
    *count = 0;
    const Quest* quest = Find(id);
    // The outputs are already null and 0 here, so callers may ignore the result and just loop over
    // the count, as EnterState does.
    if (quest == nullptr || quest->definition == nullptr) return false;
    *markers = view_.Elements(quest->definition->Markers, count);
    return *markers != nullptr;
}

bool QuestManager::HasFlag(uint64_t id, uint64_t flagHash) const {
    const Quest* quest = Find(id);
    if (quest == nullptr || quest->flagRegistry == nullptr) return false;
    const int32_t position = quest->flagRegistry->Find(flagHash);
    // Uses the quest's own registry, the one its mask was built with, and reads the folded bit.
    return position >= 0 && (quest->flagMask >> (position % 64) & 1) != 0;
}

bool QuestManager::IsActiveRootQuest(uint64_t id) const {
    const Quest* quest = Find(id);
    // Only roots qualify, and a completed one still counts as active, so it stays in the lists
    // built from this.
    return quest != nullptr && quest->definition != nullptr && quest->parentId == 0 &&
           (quest->state == kQS_Active || quest->state == kQS_Complete);
}

// Never returns null: a missing definition or unreadable name gives an empty string, so callers
// can hash or format it directly.
const char* QuestManager::NameOf(const Quest& quest) const {
    const char* name = quest.definition != nullptr ? view_.Text(quest.definition->UniqueName) : nullptr;
    return name != nullptr ? name : "";
}

const char* QuestManager::FindQuestForMarker(uint64_t markerId) const {
    // Two steps, marker to quest id and id to quest. Unlike NameOf, this returns null when either
    // step finds nothing.
    const uint64_t* owner = markers_ != nullptr ? markers_->Find(markerId) : nullptr;
    const Quest* quest = owner != nullptr ? Find(*owner) : nullptr;
    return quest != nullptr ? NameOf(*quest) : nullptr;
}

const char* QuestManager::CurrentMainQuestName() const {
    const Quest* quest = currentMainQuest_ != 0 ? Find(currentMainQuest_) : nullptr;
    return quest != nullptr ? NameOf(*quest) : "";
}

// Null means the end of the triggers and nothing else, which is what the callers' loops rely on.
// An unreadable trigger therefore comes back as a shared empty record, so the ones after it are
// still visited.
const dc::tQuestStateTrigger* QuestManager::TriggerAt(const Quest& quest, uint32_t index,
                                                      uint32_t* count) const {
    *count = 0;
    if (quest.definition == nullptr) return nullptr;
    const dc::tQuestStateTrigger* const* triggers = view_.Elements(quest.definition->Triggers, count);
    // A trigger outside the package counts as one without children.
    static constexpr dc::tQuestStateTrigger kEmpty = {};
    if (index >= *count) return nullptr;
    const dc::tQuestStateTrigger* trigger = view_.Record<dc::tQuestStateTrigger>(triggers[index]);
    return trigger != nullptr ? trigger : &kEmpty;
}

const uint64_t* QuestManager::ChildIds(const dc::tQuestStateTrigger* trigger, uint32_t* count) const {
    *count = 0;
    return trigger != nullptr ? view_.Elements(trigger->ChildList, count) : nullptr;
}

QuestNameList QuestManager::ListActiveRootQuests(tb::AllocatorInterface& frame) const {
    QuestNameList list{TakeList<const char*>(frame, ItemCount()), 0};
    // Also covers a manager without quests: the item count is then 0, the list null, and the
    // dictionary below is not touched.
    if (list.names == nullptr) return list;
    for (auto it : *quests_)
        if (IsActiveRootQuest(it.ValueOf()->id)) list.names[list.count++] = NameOf(*it.ValueOf());
    return list;
}

// Counts first and fills second, since the list is allocated once at full size. Unknown children
// are counted but not listed, so the final count may be lower than the room taken.
QuestNameList QuestManager::ListChildren(uint64_t id, tb::AllocatorInterface& frame) const {
    const Quest* quest = Find(id);
    if (quest == nullptr) return {nullptr, 0};
    uint64_t total = 0;
    uint32_t triggers = 0;
    for (uint32_t t = 0; const dc::tQuestStateTrigger* trigger = TriggerAt(*quest, t, &triggers); ++t) {
        uint32_t count = 0;
        ChildIds(trigger, &count);
        total += count;
    }
    QuestNameList list{TakeList<const char*>(frame, total), 0};
    if (list.names == nullptr) return {nullptr, 0};
    for (uint32_t t = 0; const dc::tQuestStateTrigger* trigger = TriggerAt(*quest, t, &triggers); ++t) {
        uint32_t count = 0;
        const uint64_t* ids = ChildIds(trigger, &count);
        for (uint32_t c = 0; c < count; ++c)
            if (const Quest* child = Find(ids[c])) list.names[list.count++] = NameOf(*child);
    }
    return list;
}

// Walks each active root depth first, a parent before its children and children in trigger order.
// If A lists B and C, and B lists D, the result is A at depth 0, B at 1, D at 2 and C at 1.
QuestOrderList QuestManager::ListQuestsInOrder(tb::AllocatorInterface& frame) const {
    const uint64_t capacity = ItemCount();
    QuestOrderList list{TakeList<QuestOrderEntry>(frame, capacity), 0};
    // The walk's stack: one frame per depth, never deeper than the list is long.
    struct Visit {
        const Quest* quest;
        uint32_t trigger;
        uint32_t child;
    };
    // Each stack frame is pushed together with a list entry, so the checks on the list's capacity
    // protect the stack too.
    Visit* stack = TakeList<Visit>(frame, capacity);
    if (list.entries == nullptr || stack == nullptr) return {nullptr, 0};
    for (auto it : *quests_) {
        if (!IsActiveRootQuest(it.ValueOf()->id)) continue;
        // Running out of room means some quest was reached more than once, through a loop or
        // through several parents. What was gathered so far is still returned.
        if (list.count == capacity) {
            LogBrokenTree(it.ValueOf()->id);
            break;
        }
        uint32_t depth = 0;
        list.entries[list.count++] = {NameOf(*it.ValueOf()), 0};
        stack[depth++] = {it.ValueOf(), 0, 0};
        while (depth > 0) {
            Visit& top = stack[depth - 1];
            uint32_t triggers = 0;
            const dc::tQuestStateTrigger* trigger = TriggerAt(*top.quest, top.trigger, &triggers);
            if (trigger == nullptr) {
                --depth;
                continue;
            }
            uint32_t count = 0;
            const uint64_t* ids = ChildIds(trigger, &count);
            // This trigger's children are done, so the walk moves to the next trigger and starts
            // at its first child.
            if (top.child >= count) {
                ++top.trigger;
                top.child = 0;
                continue;
            }
            // The position advances before the walk descends or skips an unknown child; otherwise
            // it would return to the same child without end.
            const Quest* child = Find(ids[top.child++]);
            if (child == nullptr) continue;
            if (list.count == capacity) {
                LogBrokenTree(top.quest->id);
                return list; // a cycle: the list is as long as it may be
            }
            list.entries[list.count++] = {NameOf(*child), int32_t(depth)};
            stack[depth++] = {child, 0, 0};
        }
    }
    return list;
}
