/*
 * Tests a creature against three optional lists and packs the verdict into the low byte of its
 * group value. CreatureFilter_Matches gathers the creature's values, partly through host callbacks
 * that may be unset, and CreatureFilter_MatchValues compares them without needing the creature.
 */
#include "gameplay/pickups/creature_filter.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameplay/pickups/pickups_host.h"

namespace {

template <class T> bool Accepts(const T* list, int32_t count, T value) {
    if (list == nullptr || count <= 0) return true;
    for (int32_t i = 0; i < count; ++i)
        if (list[i] == value) return true;
    return false;
}

} // namespace

uint64_t CreatureFilter_MatchValues(const CreatureFilter& filter, const CreatureFilterValues& values) {
    const bool match = Accepts(filter.typeRecords, filter.typeCount, values.typeRecord) &&
                       Accepts(filter.markerIds, filter.markerCount, values.markerId) &&
                       Accepts(filter.groupValues, filter.groupCount, values.groupValue);
    // The group value's own low byte is lost: 0x1234 comes back as 0x1201 on a match and 0x1200
    // otherwise, so test that byte, not the whole result.
    return (values.groupValue & ~uint64_t{0xFF}) | (match ? 1u : 0u);
}

uint64_t CreatureFilter_Matches(goSoldier* creature, const CreatureFilter& filter) {
    CreatureFilterValues values{nullptr, -1, 0};
    if (creature != nullptr) {
        values.typeRecord = creature->spawnRecord;
        const PickupsHost& host = PickupsHost_Get();
        if (host.markerId != nullptr) values.markerId = host.markerId(creature);
        if (host.groupValue != nullptr) values.groupValue = host.groupValue(creature);
    }
    return CreatureFilter_MatchValues(filter, values);
}
