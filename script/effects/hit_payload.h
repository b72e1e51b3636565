// The hit payload (one delivery of an attack's `Payload`: hit transform, source and target
// creatures, an optional override object and the record), the default hit record that hit
// reactions fill, and the fixed-capacity lists of hit records and object pointers that the beam
// module and breakables keep.
//
//   HitRecord record;
//   HitRecord_InitDefaults(&record);             // zero, the switch on, the payload default
//   HitRecordList40 hits;                        // count 0
//   if (!hits.Full()) hits.Append(record);
//
// Main thread.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>
#include <cstring>

class goSoldier;
class goGameObject;

namespace dc {
struct tPayload;
}

/// One delivery of an attack's payload.
struct HitPayload {
    Mat44 hitTransform;           // rows x, y, z, translation
    goSoldier* source;            // the attacking creature
    goSoldier* target;            // the creature hit
    goGameObject* overrideObject; // its package is spawned from instead, or null
    const dc::tPayload* payload;  // null: nothing to deliver
    uint8_t concussionEnabled;    // on by default

    /// Identity transform, no creatures, no override object, no payload, the switch on.
    HitPayload();
};

/// The record hit reactions fill. Its fields beyond the switch and the payload belong to the
/// hit reactions.
struct HitRecord {
    uint8_t enabled = 1; // the record's one switch: on by default
    HitPayload payload;
};

/// Everything zero, the switch on and the payload's default.
void HitRecord_InitDefaults(HitRecord* record);

/// A fixed array with a count. Append does not check: callers test Full() first.
template <class T, int32_t Capacity> struct FixedList {
    T items[Capacity];
    int32_t count = 0;

    static constexpr int32_t kCapacity = Capacity;
    void Clear() { count = 0; }
    void Append(const T& item) { items[count++] = item; }
    bool Full() const { return count >= Capacity; }
    bool Empty() const { return count <= 0; }
    T& operator[](int32_t index) { return items[index]; }
    const T& operator[](int32_t index) const { return items[index]; }
    void CopyIn(int32_t index, const T& item) { items[index] = item; }
};

using HitRecordList40 = FixedList<HitRecord, 40>;
using HitRecordList80 = FixedList<HitRecord, 80>;

/// A fixed list of object pointers with index-of.
template <int32_t Capacity> struct ObjectPtrList : FixedList<void*, Capacity> {
    ObjectPtrList() {
        for (void*& item : this->items) item = nullptr;
    }
    /// The first index holding the pointer, or -1.
    int32_t IndexOf(const void* object) const {
        for (int32_t i = 0; i < this->count; ++i)
            if (this->items[i] == object) return i;
        return -1;
    }
};
