// The creature match filter of the radius-clearing script node, the AI's condition predicates
// and the pickups: up to three lists (creature type records, level-script marker ids, group
// values); each list that is not empty must hold the creature's value of its kind. Game thread.
#pragma once

#include <cstdint>

class goSoldier;

struct CreatureFilter {
    const void* const* typeRecords;
    int32_t typeCount;
    const int64_t* markerIds;
    int32_t markerCount;
    const uint64_t* groupValues;
    int32_t groupCount;
};

/// A creature's values: its type record, the id of its game object's marker (-1 without one)
/// and its group value.
struct CreatureFilterValues {
    const void* typeRecord;
    int64_t markerId;
    uint64_t groupValue;
};

/// The group value with its low byte 1 (match) or 0; lists in order, an empty list accepts.
uint64_t CreatureFilter_MatchValues(const CreatureFilter& filter, const CreatureFilterValues& values);
/// The same with the creature's values: its spawn record (its creature tuning) as its type
/// record, its marker id and group value from the host (-1 and 0 without them).
uint64_t CreatureFilter_Matches(goSoldier* creature, const CreatureFilter& filter);
