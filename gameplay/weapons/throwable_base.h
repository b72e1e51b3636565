// The throwable base: the part of a weapon that can leave the hand (the thrown and the chained
// weapon derive from it). It keeps the running throw mode, the targets the weapon passed through
// and the pending hit on a creature, held relative to one of the creature's joints (-1: the
// creature object's own transform) so that it follows the creature. Main thread.
//
//   weapon->SetPendingCreatureHit(enemyObject, joint, local);
//   Vec4 point;
//   if (weapon->GetPendingHitPoint(&point) == attachment::ePendingHitPoint::kFound) Aim(point);
#pragma once

#include "gameobjects/creatures/combat/thrown_hits.h"
#include "gameplay/weapons/creature_hit_point.h"
#include "gameplay/weapons/hand.h"

#include <cstdint>

class goCreature;
class goSoldier;
namespace dc {
struct tAttachments_tThrowableBase;
}

namespace attachment {

/// A target the weapon passed through: its object, the throw mode's data whose name is reported
/// ("??" when null) and the candidate's hit fraction (the threshold compares fractions).
struct PassThrough {
    uint64_t target; // GameObjectId
    const void* throwModeData;
    float fraction;
};
constexpr int32_t kPassThroughCapacity = 16;

/// The pending hit: its frame relative to the joint, the creature object, the struck hit volume
/// and what the contact that made it carried.
struct PendingCreatureHit {
    Mat44 local;
    uint64_t object; // GameObjectId, 0 for none
    uint64_t words[2];
    float value;
    int32_t part;  // the struck hit volume's id, kHitVolumeNoId when none was recorded
    int16_t joint; // -1: the object itself
    uint8_t pending;
};

enum class ePendingHitPoint : uint8_t { kFound, kNoObject, kCreatureDead };

/// What TakeCreatureHit reads of a contact on a creature.
struct CreatureContact {
    Vec4 point;
    Vec4 direction; // of the weapon's travel
    uint64_t words[2];
    float value;
    uint8_t skip;
};
/// The creature's hit point near a contact point: FindCreatureHitPoint, installed by the game
/// (tests install their own). False: none.
using CreatureHitPointFinder = bool (*)(goGameObject* weapon, goCreature* creature, Vec4 point,
                                        CreatureHitPoint* out);
void ThrowableBase_InstallHitPointFinder(CreatureHitPointFinder finder);

class tThrowableBase : public tHand {
public:
    tThrowableBase(AttachmentSystem* system, const dc::tAttachments* set,
                   const dc::tAttachments_tThrowableBase* entry, goGameObject* object, eKind kind);

    virtual bool QueryBusy() const { return false; }
    virtual bool IsThrowStarting() const { return false; }
    virtual void OnContact(const void* contact, const void* info) {
        (void)contact;
        (void)info;
    }

    /// Pending from now: the object's GameObjectId (0 without one), the joint, the frame and the
    /// struck hit volume's id.
    void SetPendingCreatureHit(const goGameObject* creature, int32_t joint, const Mat44& local,
                               int32_t part = kHitVolumeNoId);
    /// No pending hit: id 0, joint -1, no part, the copied words 0, the identity; answers -1.
    int32_t ClearPendingCreatureHit();
    /// The object while a hit is pending and its id names a whole object; else null.
    goGameObject* GetPendingHitObject() const;
    /// The id names an object that is a creature or hangs from a soldier.
    bool IsPendingHitOnCreature() const;
    /// The world point of the pending hit; a dead or dying creature clears it.
    ePendingHitPoint GetPendingHitPoint(Vec4* out);
    /// The pending hit made again from a new contact on the creature; whether one is pending.
    bool TakeCreatureHit(goCreature* creature, const CreatureContact& contact);
    /// The installed finder's hit point on the creature near the point; false without a finder.
    bool FindHitPoint(goCreature* creature, Vec4 point, CreatureHitPoint* out) const;
    /// MaxThrowRange scaled by the owner's attributes.
    float GetMaxThrowRange() const;
    /// Records a target passed through (once per target); false (dropped) when 16 are held.
    bool AddPassThrough(const PassThrough& entry);

    const dc::tAttachments_tThrowableBase* Data() const;

    const void* throwMode = nullptr;
    const void* throwModeData = nullptr;
    float passThroughThreshold = -1.0f;
    uint32_t flightWord = 0xFFFF;
    uint8_t flightByte = 0;
    const void* hitFilterTag = nullptr;
    PassThrough passThroughs[kPassThroughCapacity];
    int32_t passThroughCount = 0;
    uint8_t recordPassThroughs = 0; // the weapon ray cast lists the targets it passes
    PendingCreatureHit pendingHit;
};

/// The world matrix of a joint of the object (the skeleton brought up to date first), or of the
/// object itself for joint -1 or an object without a skeleton.
void goGameObject_GetJointWorldMatrix(goGameObject* object, int32_t joint, Mat44* out);

} // namespace attachment
