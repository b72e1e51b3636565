/*
 * Casts rays along a striking weapon each pass to find what its blade touches, and drives a trail
 * effect and contact events from the result. For each attachment of the record's owner, an
 * installed callback describes the item; its contact history is shifted, its segments are cast,
 * and the first hit is stored as a request. That history decides whether the trail is lit and
 * whether a short touch ends in an impact. The request, the history and the trail handle live in
 * the item's contact state between passes, so an item must be updated once per pass.
 */
#include "gameobjects/creatures/combat/weapon_contacts.h"

#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_query.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/combat/anim_effect_tags.h"
#include "gameobjects/creatures/combat/combat_pair.h"
#include "gameobjects/creatures/combat/combat_window.h"
#include "gameobjects/creatures/combat/contact_effects.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_script_server.h"
#include "gameobjects/object_seams.h"
#include "resources/wad_context.h"
#include "script/effects/effect_monitor.h"
#include "script/effects/effect_play.h"
#include "script/script_registry.h"
#include "script/script_support.h"

#include <cmath>
#include <cstring>

namespace {

// Until this is installed no item can be described, and the pass over a record returns at once.
constinit WeaponContactItemFn g_describe = nullptr;
// Only the pointer is kept, so the table must outlive its use here. A null table, or a null
// member, selects the built-in function for that operation.
constinit const WeaponTrailOps* g_trailOps = nullptr;
constinit WeaponTrailScriptContextFn g_trailScripts = nullptr;

// The script context the monitor is made in: the current one, the effect's package's, or the
// installed one.
svrContextBase* TrailScriptContext(svrServerBase* scripts, const wadContext* holder) {
    // Null is the answer both without a server and when a context is already current; the
    // package's own context is looked for only after that.
    if (scripts == nullptr || scripts->GetCurrentContext() != nullptr) return nullptr;
    if (svrContextBase* own = ScriptNodes_ContextOfPackage(holder)) return own;
    return g_trailScripts != nullptr ? g_trailScripts() : nullptr;
}

EffectMonitor* TrailMonitor(const fxPlayHandle* trail) {
    // A handle of 0 means no monitor. The handle is resolved again at each use, so a trail that
    // has ended is noticed and can be started anew.
    return trail->monitor != 0 ? EffectMonitor::Resolve(trail->monitor) : nullptr;
}

bool EnsureTrail(fxPlayHandle* trail, const void* effect) {
    // A live trail is kept whatever effect is passed, even null, so repeated calls do not stack up
    // effects.
    if (TrailMonitor(trail) != nullptr) return true;
    if (effect == nullptr) return false;
    fxPlayHandle::Play(trail, Mat44_Identity(), static_cast<const PlayFX*>(effect), nullptr, nullptr);
    // Success is judged by whether the handle now resolves, not by the play call itself.
    return TrailMonitor(trail) != nullptr;
}

void SetTrailIntensity(fxPlayHandle* trail, float value) {
    if (EffectMonitor* monitor = TrailMonitor(trail)) monitor->SetIntensity(value);
}

void PlaceTrail(fxPlayHandle* trail, const Mat44& world) {
    EffectMonitor* monitor = TrailMonitor(trail);
    goGameObject* object = monitor != nullptr ? monitor->Object() : nullptr;
    if (object == nullptr) return;
    // The matrix is written before the generation and the node are marked, so whatever reacts to
    // the marks finds the new placement.
    object->transform.local = world;
    TransformGeneration_Advance();
    object->transform.node.MarkChanged();
}

bool Ensure(fxPlayHandle* trail, const void* effect) {
    return g_trailOps != nullptr && g_trailOps->ensure != nullptr ? g_trailOps->ensure(trail, effect)
                                                                  : EnsureTrail(trail, effect);
}
/// Plays the trail with the package that holds its effect current (found as an effect tag's
/// template is: the weapon's package, the current lookup, any loaded package): the combat pass
/// runs with whatever package is current, and the effect's may be another. When the play finds
/// nothing (it looks in resident packages only), the template found is spawned as the trail.
/// An effect that neither plays nor is found is remembered as missed and not searched again.
bool EnsureFor(WeaponContactState* state, const void* effect, const goGameObject* weapon) {
    fxPlayHandle* trail = &state->trail;
    // With no effect, or with a live trail, the package search below is skipped; this is the usual
    // path while a trail runs.
    if (effect == nullptr || TrailMonitor(trail) != nullptr) return Ensure(trail, effect);
    // Only one missed effect is remembered, so an item that changes to another effect is searched
    // for again.
    if (effect == state->missedTrail) return false;
    uint64_t name = 0;
    // The name is read 8 bytes into the effect record; the copy avoids any demand on the alignment
    // of that address.
    std::memcpy(&name, static_cast<const uint8_t*>(effect) + sizeof(uint64_t), sizeof name); // GOName
    wadContext* holder = nullptr;
    const auto* found = static_cast<const svrClientParm*>(FindEffectTemplate(weapon, name, &holder));
    // Both scopes last to the end of the function, so they cover the play attempt and the direct
    // spawn after it.
    ScriptContextScope scope(svrGetServer(kSvrWadServerId), holder);
    svrServerBase* scripts = goScriptServer_Get();
    ScriptContextScope scriptScope(scripts, TrailScriptContext(scripts, holder));
    if (Ensure(trail, effect)) return true;
    EffectMonitor* monitor = nullptr;
    if (found != nullptr) {
        EffectSpawnDesc desc;
        desc.templateRecord = found;
        desc.transform.local = Mat44_Identity();
        monitor = SpawnEffectMonitor(&desc, /*forced=*/true);
    }
    if (monitor == nullptr) {
        // The miss is recorded only when no template was found. A template that was found but
        // failed to spawn is tried again on a later call.
        if (found == nullptr) state->missedTrail = effect;
        return false;
    }
    // The handle is filled in by hand, as no play call did it; TrailMonitor then finds this
    // monitor next time and no second one is spawned.
    trail->record = static_cast<const PlayFX*>(effect);
    trail->monitor = monitor->GetHandle();
    return true;
}

void Intensity(fxPlayHandle* trail, float value) {
    if (g_trailOps != nullptr && g_trailOps->setIntensity != nullptr)
        g_trailOps->setIntensity(trail, value);
    else
        SetTrailIntensity(trail, value);
}
void Place(fxPlayHandle* trail, const Mat44& world) {
    if (g_trailOps != nullptr && g_trailOps->place != nullptr)
        g_trailOps->place(trail, world);
    else
        PlaceTrail(trail, world);
}

float Length3(Vec4 v) {
    return Vec4_GetX(Vec4_Length3(Vec4_WithW(v, 0.0f)));
}

/// One of the record's clients is the item's and has a live attack volume this frame.
bool IsLive(const CombatCollisionRecord* record, const goGameObject* object) {
    // The count is also capped at kCombatMaxClients, so a larger clientCount cannot take the index
    // past that limit.
    for (int32_t i = 0; i < record->clientCount && i < int32_t(kCombatMaxClients); ++i)
        if (record->clients[i] != nullptr && record->clients[i]->object == object &&
            record->attackCounts[i] > 0)
            return true;
    return false;
}

/// The contact's target still names a whole object that is there.
bool TargetResolves(uint64_t id) {
    // An id of 0, stored when the struck client had no owner, fails the first test.
    return (id & kGoIdValid) != 0 && GameObjectId_ResolveWhole(id) != nullptr;
}

} // namespace

void WeaponContacts_InstallItems(WeaponContactItemFn describe) {
    g_describe = describe;
}

bool WeaponContacts_Describe(attachment::tAttachment* attachment, WeaponContactItem* out) {
    // Without a callback or an attachment the answer is false and the item is left as it was.
    return g_describe != nullptr && attachment != nullptr && g_describe(attachment, out);
}

void WeaponContacts_InstallTrailOps(const WeaponTrailOps* ops) {
    g_trailOps = ops;
}

void WeaponContacts_InstallTrailScriptContext(WeaponTrailScriptContextFn source) {
    g_trailScripts = source;
}

WeaponTrailOps WeaponContacts_EffectTrailOps() {
    // The built-in functions are returned as a table by value, so a caller can keep some of them
    // and replace others.
    return {&EnsureTrail, &SetTrailIntensity, &PlaceTrail};
}

bool WeaponContact_SweepAllowed(const WeaponContactItem& item) {
    if (item.entry == nullptr || item.slotKind == kWeaponSlotSheathed) return false;
    switch (item.entry->Type) {
    case kWeaponModeHand:
        return true;
    // For the state test, 16 gives 0 and 32 gives 16, and both pass; 48 gives 32 and fails. State
    // 0 wraps round to a huge unsigned value and fails as well.
    case kWeaponModeThrowable:
        // In the hand, or flying out or back (state less 16 has no bit outside 0x10).
        return (item.modeFlags & kWeaponInHand) != 0 || ((item.state - 16u) & ~0x10u) == 0;
    default:
        return false;
    }
}

bool WeaponContact_Sweep(const CombatCollisionRecord* record, const WeaponContactItem& item,
                         const dc::tAttachments_tHand_tWeaponRayCastData& segment, const int16_t events[6],
                         const void* effectData, Vec4 previousPosition, bool previousContact,
                         mfxRequest* out) {
    goGameObject* weapon = item.object;
    if (weapon == nullptr) return false;
    // A segment that names no joint runs along the item's own frame.
    int32_t joint = -1;
    if (segment.RayCastSourceJointName != 0) {
        joint = weapon->skeleton != nullptr
                    ? anmSkeleton_FindJointByHash(weapon->skeleton, segment.RayCastSourceJointName)
                    : -1;
        // A named joint that cannot be found gives up the segment; falling back to the item's
        // frame would cast the ray in the wrong place.
        if (joint < 0) return false;
    }
    Mat44 world;
    if (joint >= 0)
        goGameObject_GetNodeWorldMatrix(weapon, joint, &world);
    else
        weapon->transform.GetWorldMatrix(&world);
    // Row 3 is the frame's position and row 2 the axis along which both extents are measured.
    const Vec4 at = Vec4_WithW(world.r[3], 1.0f);
    const Vec4 axis = Vec4_WithW(world.r[2], 0.0f);
    // An infinite or NaN extent would spoil the end points, so such a segment counts as a miss.
    if (!std::isfinite(segment.PositiveExtent) || !std::isfinite(segment.NegativeExtent)) return false;
    // The cast runs from the positive end back to the negative one: with extents 1.2 and 0.3 on an
    // axis along Z, it goes from 1.2 to -0.3.
    const Vec4 from = Vec4_Add(at, Vec4_Scale(axis, segment.PositiveExtent));
    const Vec4 to = Vec4_Sub(at, Vec4_Scale(axis, segment.NegativeExtent));

    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = kWeaponContactEntityType;
    filter.CollidesWith = kWeaponContactCollidesWith;
    // Without a record or an owner this is null, and only the weapon itself is named to the
    // filter.
    goGameObject* owner = record != nullptr && record->owner != nullptr ? record->owner->gameObject : nullptr;
    // Neither the owner nor the blade itself, nor what hangs under either, is struck.
    filter.ExcludeGameObject = owner;
    filter.SourceGameObject = weapon;
    filter.excludeDescendants = 1;
    collision::QueryHit hit;
    // On a miss the out request is not touched, so the caller must go by the returned value.
    if (!collision::RayCastBetween(from, to, &filter, &hit)) return false;

    WeaponContact contact;
    contact.position = Vec4_Set(hit.position[0], hit.position[1], hit.position[2], 1.0f);
    contact.normal = Vec4_Set(hit.normal[0], hit.normal[1], hit.normal[2], 0.0f);
    // The surface's id byte names its material, as a hit's does.
    contact.material = hit.attributes != nullptr ? uint64_t(hit.attributes[0]) : 0;
    // This is -1 when the ray ran along the item's own frame.
    contact.joint = int16_t(joint);
    contact.source = GameObjectId_Of(weapon);
    contact.target = hit.client->owner != nullptr ? GameObjectId_Of(hit.client->owner) : 0;
    // The 6 is the length of the events array and must change with it.
    mfxRequest_Build(out, contact, events, 6, effectData, previousPosition, previousContact, /*single=*/true);
    return true;
}

void WeaponContact_UpdateTrail(const WeaponContactItem& item, bool previousContact, bool contact,
                               Vec4 previousPosition, const mfxRequest& request) {
    WeaponContactState* state = item.contacts;
    const void* effect = item.entry != nullptr ? item.entry->CollisionFX : nullptr;
    // When no trail can be had there is nothing to place or light; the contact state is not
    // affected.
    if (state == nullptr || !EnsureFor(state, effect, item.object)) return;
    if (!contact) {
        Intensity(&state->trail, 0.0f);
        return;
    }
    const Vec4 position = Vec4_WithW(request.vectors[0], 1.0f);
    const Vec4 normal = Vec4_WithW(request.vectors[1], 0.0f);
    Vec4 travel = Vec4_WithW(Vec4_Sub(position, previousPosition), 0.0f);
    const float length = Length3(travel);
    // A move from (0, 0, 0) to (0.3, 0, 0.4) has length 0.5 and gives (0.6, 0, 0.8). At 0.01 or
    // less the direction would be noise or a division by zero, so +Z is used.
    travel = length > 0.01f ? Vec4_Scale(travel, 1.0f / length) : Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    Mat44 world;
    Mat_FromPositionForwardUp(&world, position, normal, travel, Vec4_UnitY());
    Place(&state->trail, world);
    // The first frame of a touch only places the trail; it is raised to full from the second frame
    // in a row.
    if (previousContact) Intensity(&state->trail, 1.0f);
}

void CombatCollisionRecord_UpdateWeaponContacts(const CombatCollisionRecord* record) {
    if (record == nullptr || record->owner == nullptr || g_describe == nullptr) return;
    attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(record->owner);
    if (system == nullptr) return;
    // Read once, so that all the items of the record are matched against the same stretch of time.
    const float delta = CombatWindow_PassDelta();
    for (attachment::AttachmentIter it = attachment::AttachmentIter_Begin(system, 0); !it.AtEnd();
         it.Next()) {
        // Zeroed anew for each attachment, so fields the callback leaves alone do not carry over
        // from the one before.
        WeaponContactItem item{};
        if (WeaponContacts_Describe(it.Current(), &item)) WeaponContacts_UpdateItem(record, item, delta);
    }
}

void WeaponContacts_UpdateItem(const CombatCollisionRecord* record, const WeaponContactItem& item,
                               float delta) {
    if (record == nullptr || record->owner == nullptr || item.object == nullptr || item.entry == nullptr ||
        item.contacts == nullptr)
        return;
    const auto& segments = item.entry->WeaponRayCastList;
    // An item without segments leaves before its history is shifted, so its contact state stays as
    // it is.
    if (segments.Count() == 0 || segments.Data() == nullptr) return;
    WeaponContactState* state = item.contacts;
    // The history moves one step: earlier is two passes back, lastContact one, and contact is
    // cleared for this pass. It happens before the returns below, so a pass without a sweep counts
    // as one without a touch.
    state->earlier = state->lastContact;
    state->lastContact = state->contact;
    state->contact = 0;
    // Taken before a new hit overwrites the request. It is the last stored touch, however long ago
    // that was, or zero if there has been none.
    const Vec4 previous = state->stored != 0 ? state->request.vectors[0] : Vec4_Zero();

    if (!WeaponContact_SweepAllowed(item) || !IsLive(record, item.object)) {
        // Put away or not striking: the trail is made if it can be, and kept dark.
        if (EnsureFor(state, item.entry->CollisionFX, item.object)) Intensity(&state->trail, 0.0f);
        return;
    }
    int16_t events[6];
    const void* effectData = nullptr;
    // Without window effects for this stretch no ray is cast, and contact keeps the 0 set above.
    if (!MoveSystem_FindWindowEffects(record->owner->moveSystem, record->attackKindMask, delta, events,
                                      &effectData))
        return;
    mfxRequest request;
    std::memset(static_cast<void*>(&request), 0, sizeof request);
    // Segments are tried in list order and the first hit ends the search, so an item has at most
    // one contact per pass.
    for (uint32_t s = 0; s < segments.Count(); ++s) {
        const bool hit = WeaponContact_Sweep(record, item, segments.Data()[s], events, effectData, previous,
                                             state->lastContact != 0, &request);
        state->contact = hit ? 1 : 0;
        if (hit) {
            // Only a hit replaces the stored request; after a miss it still describes the last
            // touch, which the impact below needs.
            state->request = request;
            state->stored = 1;
            break;
        }
    }
    // A touch that lasted one frame ends with an impact.
    if (state->lastContact != 0 && state->earlier == 0 && state->contact == 0 && state->stored != 0 &&
        TargetResolves(state->request.target)) {
        // For a touch in one pass and none in the next, the flags read earlier 0, lastContact 1,
        // contact 0, and the impact is sent. After two touching passes earlier is 1 and it is not.
        // A copy is marked, so the stored request stays free of the impact flag and the added
        // events.
        mfxRequest impact = state->request;
        (void)ContactEvents_Append(&impact, kMfxEventWeaponContact);
        (void)ContactEvents_Append(&impact, kMfxEventImpact);
        impact.values[0] |= kContactImpact;
        ContactEffects_Queue(impact);
    }
    // The history was updated above, so the trail sees this pass's contact and the one before it.
    // Without a contact the request is not read.
    WeaponContact_UpdateTrail(item, state->lastContact != 0, state->contact != 0, previous, state->request);
}
