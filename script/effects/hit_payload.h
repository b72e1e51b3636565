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
#include "gameobjects/typed_handle.h"
#include "gameplay/pickups/concussion.h"

#include <cstdint>
#include <cstring>

class goSoldier;
class goGameObject;
class Inventory;
class wadContext;

namespace dc {
struct tPayload;
struct tPickupReference;
struct tStickyBomb;
} // namespace dc

/// What the payload asks of creatures, concussions and sticky bombs until those answer it
/// themselves (`wyrmfall --seams`). Null members: the engine's answer where main has one (a
/// creature's object, its controller's inventory, an object's package), else nothing.
struct HitPayloadServices {
    goGameObject* (*objectOf)(goSoldier* creature);
    Inventory* (*inventory)(goSoldier* creature);
    wadContext* (*packageOf)(goGameObject* object);
    /// Creature_GetAimPoint for the creature itself: false when it has no aim point of the index.
    bool (*aimPoint)(goSoldier* creature, int32_t index, Mat44* out);
    /// The concussion's spawn; null: ConcussionScript_Spawn.
    void (*spawnConcussion)(const ConcussionSpawnParams& spawn);
    /// The sticky bomb's attach; null: StickyBomb::AttachToCreature.
    void (*attachStickyBomb)(const dc::tStickyBomb* bomb, goSoldier* source, goSoldier* target,
                             int32_t joint);
};
void HitPayload_Install(const HitPayloadServices* services);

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
    HitPayload(goSoldier* source, goSoldier* target, const dc::tPayload* payload, const Mat44& transform,
               goGameObject* overrideObject);

    /// The concussion, the camera shake and the feedback (each once), then with a target the
    /// sticky bomb and the pickup. Nothing without a payload.
    void Apply();
    /// The concussion alone, while the switch is on.
    void FireConcussion();
};

/// Gives the reference's pickup to the target: not when blocked (unless the reference allows
/// it); the stage capped at the highest, or the next one past the held stage; nothing past the
/// highest stage, nothing for a negative id or stage.
void PickupReference_Apply(const dc::tPickupReference* reference, goSoldier* target, goSoldier* source,
                           bool blocked);
/// The stage a reference gives: min(StageId, highest), or with kFNextStage the held stage + 1
/// (-1 held: not held); -1 for nothing (past the highest, a negative StageId).
int32_t PickupReference_ChooseStage(uint8_t flags, int32_t stageId, int32_t stageCount, int32_t heldStage);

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
