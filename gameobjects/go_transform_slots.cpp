/*
 * Builds the one array of transform-slot records in a consteval function and hands it out by
 * reference, so every caller shares the same mutable array.
 */
#include "gameobjects/go_transform_slots.h"

namespace {

consteval TransformSlotRecordArray MakeTransformSlotRecords() {
    TransformSlotRecordArray array{};
    for (TransformSlotRecord& record : array.records) (void)TransformSlotRecord_Construct(&record);
    array.count = 0;
    return array;
}

constinit TransformSlotRecordArray g_transformSlotRecords = MakeTransformSlotRecords();

} // namespace

TransformSlotRecordArray& TransformSlotRecords() {
    return g_transformSlotRecords;
}
