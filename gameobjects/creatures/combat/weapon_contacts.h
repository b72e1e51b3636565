// The weapon contact pass: after a creature's hits of the frame are applied, every carried item
// with sweep segments whose attack volume is live casts each segment along its blade, and what it
// touches becomes a material-effect request (a first touch an impact, a continuing one a scrape).
// Each item keeps its contact bytes, its last contact request and its contact trail from frame to
// frame: a touch that lasted one frame ends with a second impact on the next, and the trail
// follows the contact point, lit from the second contact frame on. Main thread, inside the
// combat pass.
//
//   WeaponContacts_InstallItems(&DescribeItem);             // the weapon classes, at start-up
//   CombatCollisionRecord_UpdateWeaponContacts(record);     // the pass's dispatch, per attacker
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/typed_handle.h"
#include "render/fx/mfx/mfx_arrays.h"
#include "script/effects/effect_play.h"

#include <cstdint>

class goGameObject;
class svrContextBase;
struct CombatCollisionRecord;
namespace attachment {
class tAttachment;
}
namespace dc {
struct tAttachments_tHand;
struct tAttachments_tHand_tWeaponRayCastData;
} // namespace dc

/// The attach-mode kind of an item put away: never swept, its trail dark.
constexpr int32_t kWeaponSlotSheathed = 3;
/// The mode flag of an item held in the hand.
constexpr uint32_t kWeaponInHand = 0x2000;
// The entry's mode byte (its Type): a hand, or a throwable.
constexpr uint8_t kWeaponModeHand = 0;
constexpr uint8_t kWeaponModeThrowable = 1;
// The throwable's flight states that sweep out of the hand.
constexpr uint32_t kWeaponStateFlightOut = 16;
constexpr uint32_t kWeaponStateFlightReturn = 32;
// The segment cast's filter words.
constexpr uint32_t kWeaponContactEntityType = 0x18002;
constexpr uint32_t kWeaponContactCollidesWith = 0x80E;

/// What an item keeps between frames.
struct WeaponContactState {
    uint8_t contact;      // this frame
    uint8_t lastContact;  // the frame before
    uint8_t earlier;      // the frame before that
    uint8_t stored;       // `request` holds a contact
    mfxRequest request;   // the last contact's request
    fxPlayHandle trail{}; // the contact trail (its monitor: 0 until played)
    // The trail effect found in no package and played nowhere: not looked for again until the
    // weapon names another (else every frame of a swing searches every loaded package).
    const void* missedTrail = nullptr;
};

/// An item as the pass reads it.
struct WeaponContactItem {
    goGameObject* object;
    const dc::tAttachments_tHand* entry; // the sweep segments, the mode byte, the trail effect
    int32_t slotKind;                    // the current attach mode's kind, -1 without one
    uint32_t modeFlags;
    uint32_t state; // a throwable's status, 0 otherwise
    WeaponContactState* contacts;
    uint8_t active; // the item may be shown
};
/// Fills the item of an attachment; false when it is not a weapon the pass sweeps.
using WeaponContactItemFn = bool (*)(attachment::tAttachment* attachment, WeaponContactItem* out);
/// The weapon classes describe their items (null: no item is swept).
void WeaponContacts_InstallItems(WeaponContactItemFn describe);
/// The installed description of an attachment; false without one.
bool WeaponContacts_Describe(attachment::tAttachment* attachment, WeaponContactItem* out);

/// How the trail is played, lit and placed (null members: the effect monitor's own).
struct WeaponTrailOps {
    /// Plays the effect at the identity into the handle when nothing plays there; whether an
    /// effect plays now.
    bool (*ensure)(fxPlayHandle* trail, const void* effect);
    void (*setIntensity)(fxPlayHandle* trail, float value);
    /// The effect object's world matrix.
    void (*place)(fxPlayHandle* trail, const Mat44& world);
};
void WeaponContacts_InstallTrailOps(const WeaponTrailOps* ops);
/// The script context the trail's effect monitor (a script node) is made in when neither the
/// pass nor the effect's package has one current: the combat pass runs outside the script
/// update. Null: none (the trail then does not play).
using WeaponTrailScriptContextFn = svrContextBase* (*)();
void WeaponContacts_InstallTrailScriptContext(WeaponTrailScriptContextFn source);
/// The effect monitor's own ops (what null members stand for), for ops that watch and pass on.
WeaponTrailOps WeaponContacts_EffectTrailOps();

/// Whether the item may be swept this frame (its mode byte, slot, hand flag and state).
bool WeaponContact_SweepAllowed(const WeaponContactItem& item);

/// The weapon pass of one creature record: every carried item its owner's attachment system holds,
/// with the pass's frame time.
void CombatCollisionRecord_UpdateWeaponContacts(const CombatCollisionRecord* record);
/// One item of the record's owner: its contact bytes shifted, then, while it may be swept and its
/// attack volume is live, its segments cast in order up to the first that hits (the requests
/// carry the open window's six events); a touch of the last frame only ends with a second impact;
/// the trail follows. Not swept: its trail dark.
void WeaponContacts_UpdateItem(const CombatCollisionRecord* record, const WeaponContactItem& item,
                               float delta);

/// One segment of the item cast from joint + front × z to joint − back × z through world 0 (the
/// joint named by the segment, else the item's own frame), the owner and the item left out.
/// A hit builds and queues the requests (single: a scrape stays a scrape) into `out`; whether
/// something was hit.
bool WeaponContact_Sweep(const CombatCollisionRecord* record, const WeaponContactItem& item,
                         const dc::tAttachments_tHand_tWeaponRayCastData& segment, const int16_t events[6],
                         const void* effectData, Vec4 previousPosition, bool previousContact,
                         mfxRequest* out);

/// The trail at the contact (travel from the previous point, normal up), lit on a contact that
/// continues one; dark without a contact.
void WeaponContact_UpdateTrail(const WeaponContactItem& item, bool previousContact, bool contact,
                               Vec4 previousPosition, const mfxRequest& request);
