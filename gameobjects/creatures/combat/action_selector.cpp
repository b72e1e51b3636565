/*
 * Picks which of a controller's action records should run and applies them on demand. Update first
 * fills an empty selection with defaults if it finds no active slot, then lets this frame's button
 * presses replace it, and last, when the dirty byte is set, switches off rival slots in the
 * owner's table and calls setAction for each chosen record. The selection is kept as pointers
 * between updates until it is applied, so the owner's records must outlive it.
 */
#include "gameobjects/creatures/combat/action_selector.h"

namespace {

// Moves bit 11 up to the sign bit and back, dropping the bits above it: 0x1005 gives 5 and 0xFFF
// gives -1.
int32_t Id12(uint32_t value) {
    return int32_t(value << 20) >> 20;
}
uint32_t GroupValue(const ActionTableSlot& slot) {
    return (slot.flags >> 12) & 0x7F;
}

} // namespace

void ActionSelector_Init(ActionSelector* selector, ActionSelectorOwner* owner) {
    *selector = ActionSelector{};
    selector->owner = owner;
}

bool ActionRecord_IsLive(const ActionRecord* record) {
    return record != nullptr && (record->flags & kActionRecordEnabled) != 0 &&
           record->button < kActionButtonUnbound;
}

int32_t ActionTable_Find(const ActionTableSlot* table, uint16_t id) {
    if (table == nullptr) return -1;
    for (int32_t i = kActionTableSlots - 1; i >= 0; --i)
        if (Id12(table[i].id) == Id12(id)) return i;
    return -1;
}

void ActionSelector::Update() {
    if (owner == nullptr || owner->records == nullptr || owner->table == nullptr) return;
    const int32_t n = owner->recordCount > 0 ? owner->recordCount : 0;
    const ActionRecord* candidates[kActionSelectorCapacity];
    int32_t candidateCount = 0;
    bool someActive = false;
    // Candidates are the first live record of each group that also has a table slot.
    for (int32_t i = 0; i < n; ++i) {
        const ActionRecord* r = owner->records[i];
        if (!ActionRecord_IsLive(r)) continue;
        const int32_t slot = ActionTable_Find(owner->table, r->id);
        if (slot < 0) continue;
        bool groupTaken = false;
        for (int32_t k = 0; k < candidateCount; ++k)
            groupTaken = groupTaken || candidates[k]->group == r->group;
        if (groupTaken) continue;
        if ((owner->table[slot].flags & kActionSlotActive) != 0) someActive = true;
        if (candidateCount < kActionSelectorCapacity) candidates[candidateCount++] = r;
    }
    if (!someActive && count == 0) {
        for (int32_t k = 0; k < candidateCount; ++k) selected[k] = candidates[k];
        count = candidateCount;
    }
    bool first = true;
    for (int32_t i = 0; i < n; ++i) {
        const ActionRecord* r = owner->records[i];
        // The live test must come first: it bounds the shift count to 0..31.
        if (!ActionRecord_IsLive(r) || ((owner->justPressed >> r->button) & 1) == 0) continue;
        if (first) {
            // The first press found drops the older selection; further presses this frame add to
            // it.
            count = 0;
            first = false;
        }
        if (count < kActionSelectorCapacity) selected[count++] = r;
    }
    if (dirty == 0) return;
    dirty = 0;
    for (int32_t s = 0; s < count; ++s) {
        const ActionRecord* chosen = selected[s];
        const int32_t chosenSlot = ActionTable_Find(owner->table, chosen->id);
        for (int32_t i = 0; i < n; ++i) {
            const ActionRecord* other = owner->records[i];
            if (other == nullptr || other == chosen || (other->flags & kActionRecordEnabled) == 0 ||
                other->group != chosen->group || Id12(other->id) == Id12(chosen->id))
                continue;
            // A rival loses its active bit only if both slots share a group value: flags 0x83000
            // (value 3) become 0x3000.
            const int32_t slot = ActionTable_Find(owner->table, other->id);
            if (slot >= 0 && chosenSlot >= 0 &&
                GroupValue(owner->table[slot]) == GroupValue(owner->table[chosenSlot]))
                owner->table[slot].flags &= ~kActionSlotActive;
        }
        if (owner->setAction != nullptr) owner->setAction(owner->controller, chosen->id, s > 0);
    }
    count = 0;
}
