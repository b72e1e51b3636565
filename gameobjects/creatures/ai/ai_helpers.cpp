#include "gameobjects/creatures/ai/ai_helpers.h"

#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/ms_move_system.h"

#include <algorithm>

bool goSoldier_MatchesEffectFilter(const goSoldier* creature, int32_t flags, const goSoldier* linked) {
    if ((flags & kEffectFilterOn) == 0) return false;
    const goPlayer* player = goPlayer_Current();
    const goSoldier* hero = player != nullptr ? player->creature : nullptr;
    bool hostile = false;
    if (creature != nullptr && hero != nullptr && creature != hero) {
        hostile = Faction_IsHostile(Creature_Team(creature), Creature_Team(hero));
        if (hostile && (flags & kEffectFilterHostileByLinked) == 0) return true;
    }
    if ((hostile && (flags & kEffectFilterHostileByLinked) != 0) || (flags & kEffectFilterByLinked) != 0) {
        const bool linkedIsPlayer = linked != nullptr && linked == hero;
        return linkedIsPlayer ? (flags & kEffectFilterLinkedIsPlayer) != 0
                              : (flags & kEffectFilterLinkedIsNotPlayer) != 0;
    }
    return false;
}

bool DirectionalRecord_Holds(const DirectionalRecord& record, float angle) {
    if (record.end < record.start) return angle >= record.start || angle <= record.end;
    return record.start <= angle && angle <= record.end;
}

namespace {
const DirectionalRecord* FindRecord(const DirectionalEntry* entry, float angle, bool anyOwner,
                                    const void* owner) {
    if (entry == nullptr) return nullptr;
    const int32_t n = std::clamp(entry->count, 0, kDirectionalRecordsPerEntry);
    for (int32_t i = 0; i < n; ++i) {
        const DirectionalRecord& r = entry->records[i];
        if ((anyOwner || r.owner == owner) && DirectionalRecord_Holds(r, angle)) return &r;
    }
    return nullptr;
}
} // namespace

const DirectionalRecord* DirectionalTable_FindByAngle(const DirectionalEntry* entry, float angle) {
    return FindRecord(entry, angle, true, nullptr);
}

const DirectionalRecord* DirectionalTable_FindByAngleFor(const DirectionalEntry* entry, float angle,
                                                         const void* owner) {
    return FindRecord(entry, angle, false, owner);
}

namespace ms {

void MoveTarget::SetWeightGoal(float goal, float rate) {
    weight += (weightGoal - weight) * (snap != 0 ? 1.0f : rate);
    weightGoal = goal;
    snap = 0;
}

float MoveTarget::GetEntryWeight(int32_t index, goCreatureController* asking) const {
    // Move flag 0x800: only hostile askers are answered; the asker's flag 0x100 takes friends too.
    constexpr uint32_t kMoveFlagHostileOnly = 0x800;
    constexpr uint32_t kAskerTakesFriends = 0x100;
    const goSoldier* self = owner != nullptr ? owner->owner : nullptr;
    const goSoldier* asker = asking != nullptr ? asking->creature : nullptr;
    uint32_t moveFlags = owner != nullptr ? owner->stateFlags : 0;
    for (int32_t i = 0; owner != nullptr && i < owner->activeList.count && i < kMaxRunningMoves; ++i)
        if (owner->activeList.items[i] != nullptr) moveFlags |= owner->activeList.items[i]->moveFlags;
    if ((moveFlags & kMoveFlagHostileOnly) != 0) {
        const bool hostile = Creature_IsHostileTo(self, asker);
        const bool friends = asking != nullptr && (asking->flags & kAskerTakesFriends) != 0 && !hostile;
        if (!hostile && !friends) return 0.0f;
    }
    if (overrideMode == 2 || (overrideMode == 1 && index == overrideIndex)) return overrideValue;
    return 0.5f;
}

} // namespace ms
