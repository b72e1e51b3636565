// The game-object core's 256 static transform-slot records: each holds 64 transform slots, every
// slot an identity rotation (0, 0, 0, 1) and a cleared position, then trailing fields that start
// cleared; the array's count starts at 0. The program file carries them as they start (constant
// data laid down when the program is built), so no start-up code builds them.
//
// No code on main reads or writes the records yet: the first reader takes them from here
// (TransformSlotRecords()) and gives the trailing fields their meaning. Main thread.
//
//   TransformSlotRecordArray& slots = TransformSlotRecords();
//   TransformSlot& s = slots.records[i].slots[j];
#pragma once

#include <cstdint>

constexpr int32_t kTransformSlotRecordCount = 256;
constexpr int32_t kTransformSlotsPerRecord = 64;

struct TransformSlot {
    float rotation[4]; // a quaternion (x, y, z, w)
    float position[4];
};

struct TransformSlotRecord {
    TransformSlot slots[kTransformSlotsPerRecord];
    uint32_t trailing[4]; // cleared at start; the first reader names them
};

struct TransformSlotRecordArray {
    TransformSlotRecord records[kTransformSlotRecordCount];
    int32_t count;
};

/// Fills the record's 64 slots with identity rotations and cleared positions and clears its
/// trailing fields; the record.
constexpr TransformSlotRecord* TransformSlotRecord_Construct(TransformSlotRecord* record) {
    for (TransformSlot& slot : record->slots) {
        slot.rotation[0] = slot.rotation[1] = slot.rotation[2] = 0.0f;
        slot.rotation[3] = 1.0f;
        for (float& p : slot.position) p = 0.0f;
    }
    for (uint32_t& t : record->trailing) t = 0;
    return record;
}

/// The process's array of 256 records (count 0 at start).
TransformSlotRecordArray& TransformSlotRecords();
