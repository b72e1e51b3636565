/*
 * Copies the record array by array with plain element assignments, so an array added to the struct
 * stays behind until it gets its own loop here.
 */
#include "gameplay/movement/traversal/traverse_sync_data.h"

namespace ms {

void TraverseSyncData_Copy(TraverseSyncData* destination, const TraverseSyncData& source) {
    for (int32_t i = 0; i < 2; ++i) destination->words[i] = source.words[i];
    for (int32_t i = 0; i < TraverseSyncData::kPoints; ++i) destination->points[i] = source.points[i];
    for (int32_t i = 0; i < TraverseSyncData::kValues; ++i) destination->values[i] = source.values[i];
    for (int32_t i = 0; i < TraverseSyncData::kFlags; ++i) destination->flags[i] = source.flags[i];
}

} // namespace ms
