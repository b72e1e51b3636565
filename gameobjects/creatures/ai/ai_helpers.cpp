/*
 * Answers questions about creatures and their AIs and changes their state in bulk. Filters and
 * lookups test a creature, an angle or an asker against flags and records. The meter functions
 * work on a ring of records inside the creature, in which a lone head without a definition stands
 * for the empty list, and they share one bounded walk and a lookup by definition name. The sweeps
 * go over a snapshot of AI handles and resolve each again, because their own actions can remove
 * controllers.
 */
#include "gameobjects/creatures/ai/ai_helpers.h"

#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_camera_targets.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/typed_handle.h"

#include <algorithm>
#include <cstring>
#include <vector>

// A hostile creature passes at once unless kEffectFilterHostileByLinked asks for a look at the
// linked soldier too. With that flag, or kEffectFilterByLinked for a creature of either kind, the
// linked soldier alone decides. A creature that is not hostile, without kEffectFilterByLinked,
// fails. With no player there is no hero, so nothing counts as hostile.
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
        // The null test matters when there is no hero: a missing linked soldier would otherwise
        // equal the missing hero and count as the player.
        const bool linkedIsPlayer = linked != nullptr && linked == hero;
        return linkedIsPlayer ? (flags & kEffectFilterLinkedIsPlayer) != 0
                              : (flags & kEffectFilterLinkedIsNotPlayer) != 0;
    }
    return false;
}

bool DirectionalRecord_Holds(const DirectionalRecord& record, float angle) {
    return DirectionalRange_Holds(record.start, record.end, angle);
}

namespace {
// The first matching record wins, so the order of overlapping ranges matters. The result points
// into the entry and lives as long as it does. A null owner with `anyOwner` off matches just the
// records that have no owner.
const DirectionalRecord* FindRecord(const DirectionalEntry* entry, float angle, bool anyOwner,
                                    const void* owner) {
    if (entry == nullptr) return nullptr;
    // Keeps the loop inside the fixed array when the stored count is negative or too large.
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

// Moves the weight towards the goal of the call before, then stores the new one, so a goal takes
// effect one call late. With weight 0, old goal 1 and rate 0.25, a call with goal 0 gives weight
// 0.25. A set snap jumps the whole way to the old goal, once.
void MoveTarget::SetWeightGoal(float goal, float rate) {
    weight += (weightGoal - weight) * (snap != 0 ? 1.0f : rate);
    weightGoal = goal;
    snap = 0;
}

// Runs through the refusals first, each answering 0, then the override, then the recorded weight.
// The order keeps an override from answering an asker that the flags turn away.
float MoveTarget::GetEntryWeight(int32_t index, goCreatureController* asking) const {
    // Move flag 0x800: only hostile askers are answered; the asker's flag 0x100 takes friends too.
    constexpr uint32_t kMoveFlagHostileOnly = 0x800;
    constexpr uint32_t kAskerTakesFriends = 0x100;
    const goSoldier* self = owner != nullptr ? owner->owner : nullptr;
    const goSoldier* asker = asking != nullptr ? asking->creature : nullptr;
    // A restriction counts if the move state or one of the running moves sets it, so the flags of
    // all are merged before the tests.
    uint32_t moveFlags = owner != nullptr ? owner->stateFlags : 0;
    for (int32_t i = 0; owner != nullptr && i < owner->activeList.count && i < kMaxRunningMoves; ++i)
        if (owner->activeList.items[i] != nullptr) moveFlags |= owner->activeList.items[i]->moveFlags;
    if ((moveFlags & kMoveFlagHostileOnly) != 0) {
        const bool hostile = Creature_IsHostileTo(self, asker);
        const bool friends = asking != nullptr && (asking->flags & kAskerTakesFriends) != 0 && !hostile;
        if (!hostile && !friends) return 0.0f;
    }
    // Move flag 0x2000: a target linked to a soldier answers only that soldier. Without a link
    // the flag restricts nothing (the move state carries 0x2000 for other reasons too).
    constexpr uint32_t kMoveFlagLinkedOnly = 0x2000;
    if ((moveFlags & kMoveFlagLinkedOnly) != 0 && self != nullptr && self->linkedSoldierId != 0) {
        const goSoldier* linked = GameObjectId_GetSoldier(self->linkedSoldierId);
        // A link to a soldier that is gone refuses everyone; without the null test it would match
        // a missing asker.
        if (linked == nullptr || linked != asker) return 0.0f;
    }
    // Hit volumes that do not opt out (0x4000000) answer only askers that may strike them.
    constexpr uint32_t kVolumesOpen = 0x4000000;
    constexpr uint32_t kVolumesNotHostile = 0x400000;
    constexpr uint32_t kVolumesNotFriendly = 0x800000;
    constexpr uint32_t kAskerStrikesVolumes = 0x200;
    constexpr uint32_t kStateVolumesClosed = 0x2000000;
    if (self != nullptr && self->hitVolumes.count != 0 && (self->hitVolumes.flags & kVolumesOpen) == 0) {
        const uint32_t volumeFlags = self->hitVolumes.flags;
        // A missing asker is refused here, which is why `asking` can be used below without another
        // test.
        if (asking == nullptr || (asking->flags & kAskerStrikesVolumes) == 0 ||
            (self->stateWord & kStateVolumesClosed) != 0)
            return 0.0f;
        const bool hostile = Creature_IsHostileTo(self, asker);
        if (((volumeFlags & kVolumesNotHostile) != 0 && hostile) ||
            ((volumeFlags & kVolumesNotFriendly) != 0 && !hostile))
            return 0.0f;
        if (self->hitVolumes.requirement != nullptr &&
            !asking->CanPerformAction(self->hitVolumes.requirement))
            return 0.0f;
    }
    // Mode 2 overrides all entries, mode 1 just the one at `overrideIndex`.
    if (overrideMode == 2 || (overrideMode == 1 && index == overrideIndex)) return overrideValue;
    const AimPointSet* record = index != -1 ? MoveTarget_GetEntryRecord(this, 0) : nullptr;
    // An index outside the weights falls back to the first: index 7 with three weights reads
    // weight 0. Index -1 has no record and ends at 0.5.
    if (record != nullptr && record->weights != nullptr && record->weightCount != 0)
        return record->weights[index >= 0 && uint32_t(index) < record->weightCount ? uint32_t(index) : 0u];
    return 0.5f;
}

} // namespace ms

// Maps 0 to -1 and 255 to 1. The middle falls between two bytes, 127 giving about -0.004 and 128
// about 0.004, so no byte stands for exactly 0.
float Color_ByteToSigned(uint8_t byte) {
    return float(byte) * (1.0f / 255.0f) * 2.0f - 1.0f;
}

namespace {

// A null definition becomes key 0, which ByKey refuses, so callers can pass null and get the same
// answer as for a missing meter.
uint64_t KeyOf(const dc::tMeterBase* definition) {
    return definition != nullptr ? definition->Name : 0;
}

// Each meter of the ring from the first, until `visit` answers true; that meter, or null. The
// walk reads the next link before the visit and stops after a full turn (at most the records).
template <class Visit> ms::CreatureMeter* Walk(goCreature* creature, Visit visit) {
    if (creature == nullptr || creature->meters == nullptr) return nullptr;
    ms::CreatureMeter* const first = creature->meters;
    ms::CreatureMeter* meter = first;
    for (int32_t i = 0; i < kCreatureMeterCount && meter != nullptr; ++i) {
        ms::CreatureMeter* next = meter->next;
        if (visit(meter)) return meter;
        // The second test ends the walk at a record linked to itself that is not the first; it
        // would be visited again and again until the count ran out.
        if (next == first || next == meter) break;
        meter = next;
    }
    return nullptr;
}

ms::CreatureMeter* ByKey(goCreature* creature, uint64_t key) {
    if (key == 0) return nullptr;
    return Walk(creature, [key](ms::CreatureMeter* m) {
        // The definition is tested because the head of an empty list has none.
        return m->definition != nullptr && m->definition->Name == key;
    });
}

void Unlink(goCreature* creature, ms::CreatureMeter* meter) {
    ms::CreatureMeter* next = meter->next;
    meter->previous->next = next;
    next->previous = meter->previous;
    // When the head goes, the next meter takes over. A lone head stays in place, and clearing it
    // below turns it into the empty list.
    if (creature->meters == meter) creature->meters = next != meter ? next : meter;
    *meter = ms::CreatureMeter{};
    // Clearing the record wiped its links, so it is made a ring of its own again; the walk and
    // later insertions rely on links that are not null.
    meter->next = meter->previous = meter;
}

} // namespace

ms::CreatureMeter* CreatureMeterList_Find(goCreature* creature, const dc::tMeterBase* definition,
                                          bool* found) {
    ms::CreatureMeter* meter = ByKey(creature, KeyOf(definition));
    if (found != nullptr) *found = meter != nullptr;
    return meter;
}

ms::CreatureMeter* CreatureMeterList_FindByKey(goCreature* creature, uint64_t key) {
    return ByKey(creature, key);
}

// No condition is met by anyone, but a condition on a meter the creature lacks is not. Both bounds
// are inclusive. With no evaluate hook installed both are 0, and just a value of exactly 0 passes.
bool goSoldier_CheckMeterCondition(goSoldier* creature, const MeterCondition* condition) {
    if (condition == nullptr) return true;
    const ms::CreatureMeter* meter = ByKey(creature, condition->meterId);
    if (meter == nullptr) return false;
    // Evaluated as the meters' own bounds are: 0 without the attribute scaling.
    const ms::MeterHooks& hooks = ms::MeterHooks_Installed();
    auto bound = [&](const dc::tModFloat& x) {
        return hooks.evaluate != nullptr ? hooks.evaluate(&x, creature, nullptr) : 0.0f;
    };
    return bound(condition->minimum) <= meter->value && meter->value <= bound(condition->maximum);
}

// A missing meter and one that stands at 0 give the same answer; use CreatureMeterList_Find to
// tell them apart.
float CreatureMeterList_GetValue(goCreature* creature, const dc::tMeterBase* definition) {
    const ms::CreatureMeter* meter = ByKey(creature, KeyOf(definition));
    return meter != nullptr ? meter->value : 0.0f;
}

bool CreatureMeterList_AddValue(goCreature* creature, uint64_t key, float delta) {
    ms::CreatureMeter* meter = ByKey(creature, key);
    if (meter == nullptr) return false;
    meter->SetValue(meter->value + delta, false);
    return true;
}

bool CreatureMeterList_Signal(goCreature* creature, const dc::tMeterBase* definition, int32_t signal) {
    // Other signals are refused before the lookup, so false means either a signal outside 4 to 7
    // or a missing meter.
    if (signal < 4 || signal > 7) return false;
    ms::CreatureMeter* meter = ByKey(creature, KeyOf(definition));
    if (meter == nullptr) return false;
    meter->OnMeterEvent(signal);
    return true;
}

bool CreatureMeterList_Remove(goCreature* creature, uint64_t key) {
    ms::CreatureMeter* meter = ByKey(creature, key);
    if (meter == nullptr) return false;
    Unlink(creature, meter);
    return true;
}

// Leaves each record as a ring of its own and the head at record 0 without a definition, the form
// that CreatureMeterList_Add takes as empty.
void CreatureMeterList_Clear(goCreature* creature) {
    if (creature == nullptr) return;
    for (ms::CreatureMeter& meter : creature->meterRecords) {
        meter = ms::CreatureMeter{};
        meter.next = meter.previous = &meter;
    }
    creature->meters = &creature->meterRecords[0];
}

// Adding a meter that is already there starts it anew: the old one is removed first and its value
// is lost. A new meter goes to the end of the ring.
ms::CreatureMeter* CreatureMeterList_Add(goCreature* creature, const dc::tMeterBase* definition) {
    const uint64_t key = KeyOf(definition);
    if (creature == nullptr || key == 0) return nullptr;
    (void)CreatureMeterList_Remove(creature, key);
    ms::CreatureMeter* meter = creature->FindMeter(key);
    if (meter == nullptr) return nullptr;
    // Read after the removal, which may have moved the head to another record.
    ms::CreatureMeter* first = creature->meters;
    // An empty list is its first record without a definition: the new meter heads it.
    if (first == nullptr || (first->definition == nullptr && first->next == first)) {
        meter->next = meter->previous = meter;
        creature->meters = meter;
    } else if (meter != first) {
        // In a ring the record before the head is the last one, so inserting after it appends.
        meter->InsertAfter(first->previous);
    }
    meter->Init(creature, definition);
    return meter;
}

// Meters already present keep their value, since CreatureMeterList_Add would restart them. A
// definition listed twice is added once, as the second finds the first. The result counts the new
// meters.
int32_t CreatureMeterList_AddMissing(goCreature* creature, const dc::tMeterBase* const* definitions,
                                     int32_t count) {
    if (definitions == nullptr) return 0;
    int32_t added = 0;
    for (int32_t i = 0; i < count; ++i)
        if (definitions[i] != nullptr && ByKey(creature, KeyOf(definitions[i])) == nullptr &&
            CreatureMeterList_Add(creature, definitions[i]) != nullptr)
            ++added;
    return added;
}

void CreatureMeterList_Update(goCreature* creature) {
    (void)Walk(creature, [](ms::CreatureMeter* meter) {
        if (meter->definition == nullptr) return false;
        // With a minimum of 10 and a maximum of 5 a value of 7 goes to 10 and then to 5.
        // std::clamp is undefined for bounds in that order.
        const float low = meter->GetMin();
        const float high = meter->GetMax();
        // The maximum wins over a minimum above it.
        const float clamped = std::min(std::max(meter->value, low), high);
        // SetValue runs just when the bounds have really moved the value, not on each update.
        if (clamped != meter->value) meter->SetValue(clamped, true);
        meter->Update();
        // False means go on; true would end the walk at this meter.
        return false;
    });
}

namespace {
// The handles of the AIs registered now: a finished death or an ended interaction may run
// scripts that remove controllers, so each is resolved again before it is used.
std::vector<TypedHandle> AIHandles() {
    std::vector<goAI*> ais(size_t(std::max(goAI::LiveCount(), 0)));
    // Cuts the list to what was really collected, so that no null entry is left for the loop
    // below.
    ais.resize(size_t(goAI::CollectAll(ais.data(), int32_t(ais.size()))));
    std::vector<TypedHandle> handles;
    handles.reserve(ais.size());
    for (const goAI* ai : ais) handles.push_back(ai->GetHandle());
    return handles;
}
goAI* LiveAI(TypedHandle handle) {
    return handle != 0 ? static_cast<goAI*>(TypedHandle_Resolve(handle)) : nullptr;
}
uint32_t TeamBits(uint8_t team) {
    // Shifting a 32-bit value by 32 or more is undefined. Such a team gets no bit and so matches
    // no mask.
    return team < 32 ? 1u << team : 0u;
}
} // namespace

// A team must be in the mask and not be the spared one; `onlyTeamFive` narrows this further and
// does not add a team that the mask leaves out. The result counts the deaths finished.
int32_t AISweep_KillByTeamMask(const goSoldier* excluded, uint32_t teamMask, bool onlyTeamFive) {
    int32_t finished = 0;
    for (TypedHandle handle : AIHandles()) {
        goAI* ai = LiveAI(handle);
        goSoldier* creature = ai != nullptr ? ai->creature : nullptr;
        if (creature == nullptr || creature == excluded) continue;
        const uint8_t team = ai->GetTeam();
        if (team == kAISweepSparedTeam || (TeamBits(team) & teamMask) == 0) continue;
        if (onlyTeamFive && team != kAISweepOnlyTeam) continue;
        CreatureDeath* record = nullptr;
        // The record filled in by CanDieNow is what FinishDeath needs, so a yes without a record
        // is passed over.
        if (!creature->CanDieNow(&record) || record == nullptr) continue;
        creature->FinishDeath(record);
        ++finished;
    }
    return finished;
}

int32_t AISweep_WarpToPlayer() {
    int32_t taken = 0;
    for (TypedHandle handle : AIHandles()) {
        goAI* ai = LiveAI(handle);
        if (ai == nullptr || ai->creature == nullptr || TeamBits(ai->GetTeam()) != kAISweepWarpTeamBits)
            continue;
        // The interaction's abort: marked aborted and ended, only while its object is present.
        goSoldier_ForceAbortInteraction(ai->creature);
        // Ending the interaction may have removed this AI or its creature, so the pointer from
        // before the call must not be used again.
        if ((ai = LiveAI(handle)) == nullptr || ai->creature == nullptr) continue;
        ai->WarpNearPlayer();
        ++taken;
    }
    return taken;
}

// An empty list is a node linked to itself, which lets ListNode_FindFlagged stop at once.
void ListNode_Init(goListNode* node, void* data) {
    if (node == nullptr) return;
    node->next = node;
    node->previous = node;
    node->data = data;
    node->flags = 0;
}

// Starts after `list` and stops on coming back to it, so the head's own flag is never looked at. A
// null link also ends the search.
goListNode* ListNode_FindFlagged(goListNode* list) {
    if (list == nullptr) return nullptr;
    for (goListNode* n = list->next; n != nullptr && n != list; n = n->next)
        if ((n->flags & kListNodeFlagged) != 0) return n;
    return nullptr;
}
