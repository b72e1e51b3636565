/*
 * Keeps a fixed pool of beams and carries each one through a frame: place its ray, query the
 * collision world, then send out damage, payloads, material requests, effects and sound.
 * BeamAttacks_FramePass drives BeamAttack_Update, which sets start and end first because the
 * sweep, the contact ray and the effects all read them. The sweep collects creatures, the single
 * ray finds the contact, and ApplyHits, ApplyContact and ApplyEffects consume both in that order.
 * Slots, generations and the installed callback table are plain globals with no locking here.
 * Callers hold a slot index, with a generation where the slot may have been reused.
 */
#include "gameplay/combat_moves/beam_attack.h"

#include "anim/anm_skeleton.h"
#include "core/math/mat44.h"
#include "core/memory/frame_stack.h"
#include "core/reflection/half_float.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/collision_client.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"
#include "render/fx/mfx/mfx_requests.h"

#include <algorithm>
#include <cmath>

namespace {

// Three parallel arrays indexed by slot. The in-use flag and the generation live outside
// BeamAttack because Claim and Reset overwrite the whole struct, and the generation has to survive
// that to expose old handles.
BeamAttack g_slots[kBeamSlots];
bool g_inUse[kBeamSlots] = {};
uint32_t g_generations[kBeamSlots] = {};

constexpr float kDegrees = 3.14159265f / 180.0f;
// While this is null, ApplyContact queues its requests with mfx_QueueRequest instead.
BeamMaterialSink g_materialSink = nullptr;
/// Each slot's own request key, so two beams' sustained effects stay apart.
constexpr uint16_t kBeamMaterialKey = 0xBE00;

float HalfOf(dc::Half h) {
    return HalfToFloat(h.bits);
}

// Reads the joint from the skeleton's world cache when that is current and computes just this
// joint otherwise, so the result does not depend on whether the cache has been refreshed yet.
Mat44 JointWorld(goGameObject* object, uint64_t jointName) {
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    const anmSkeleton* skeleton = object->skeleton;
    const int32_t joint = skeleton != nullptr ? skeleton->FindJointByHash(jointName) : -1;
    // A joint the skeleton lacks is the object's root transform.
    if (joint < 0) return world;
    if (anmSkeleton_IsWorldCacheCurrent(skeleton))
        anmSkeleton_GetJointWorldMatrix(skeleton, joint, &world);
    else
        anmSkeleton_ComputeJointWorldMatrix(skeleton, &world, joint);
    return world;
}

/// The skeleton's reference joint (its first); the root transform without a skeleton.
Mat44 ReferenceFrame(goGameObject* object) {
    Mat44 world;
    object->transform.GetWorldMatrix(&world);
    const anmSkeleton* skeleton = object->skeleton;
    if (skeleton == nullptr || skeleton->jointCount == 0) return world;
    if (anmSkeleton_IsWorldCacheCurrent(skeleton))
        anmSkeleton_GetJointWorldMatrix(skeleton, 0, &world);
    else
        anmSkeleton_ComputeJointWorldMatrix(skeleton, &world, 0);
    return world;
}

// Takes the lowest free slot and clears what the last beam left in it. A full pool or a null beam
// gives -1 before anything is marked, so a failed claim leaves no slot taken. The beam pointer is
// stored, not copied, so the data has to outlive the slot.
int32_t Claim(goGameObject* source, const dc::tBeam* beam) {
    const int32_t slot = BeamAttack_FindFree();
    if (slot < 0 || beam == nullptr) return -1;
    g_inUse[slot] = true;
    BeamAttack& b = g_slots[slot];
    b = BeamAttack{};
    b.source = source != nullptr ? GameObjectId_Of(source) : 0;
    b.beam = beam;
    b.radius = beam->Radius;
    return slot;
}

// Starts at the object itself and climbs until a goSoldier turns up, so a hit on an attached child
// object counts for the creature carrying it. 0 means no creature, which callers use to tell
// creatures from other bodies.
uint64_t CreatureUp(goGameObject* object) {
    // Bounded: a parent chain is never this deep, and a cycle must not hang the frame.
    for (int32_t depth = 0; object != nullptr && depth < 64; ++depth, object = object->Parent())
        if (goSoldier_OfObject(object) != nullptr) return GameObjectId_Of(object);
    return 0;
}

collision::QueryFilter BeamFilter(goGameObject* source, uint32_t entityType);

// Casts the thin centre line of the beam, without its radius, and turns the nearest result into a
// BeamContact. On a miss the contact keeps its defaults. For a beam that goes through creatures
// the mask changes, so the ray can carry on to what lies behind them.
BeamContact CastContact(goGameObject* source, const BeamAttack& b) {
    BeamContact contact;
    const collision::QueryFilter filter = BeamFilter(
        source, b.beam->ShouldGoThroughCreatures ? kBeamContactMaskThroughCreatures : kBeamContactMask);
    float from[4], to[4];
    Vec4_Store(b.start, from);
    Vec4_Store(b.end, to);
    collision::QueryHit hit;
    hit.Clear();
    uint32_t count = 0;
    {
        // The cast's candidate chunks come from this thread's frame memory.
        tb::ScopedStandardBookmarkAllocator mark;
        count = collision::RayCast(from, to, &filter, &hit);
    }
    if (count == 0) return contact;
    contact.hit = true;
    // A hit may have no client or owner; it still counts as a contact, with object and creature
    // both 0.
    goGameObject* owner = hit.client != nullptr ? hit.client->owner : nullptr;
    contact.object = owner != nullptr ? GameObjectId_Of(owner) : 0;
    contact.creature = CreatureUp(owner);
    contact.position = Vec4_Set(hit.position[0], hit.position[1], hit.position[2], 1.0f);
    contact.normal = Vec4_Set(hit.normal[0], hit.normal[1], hit.normal[2], 0.0f);
    contact.part = static_cast<int8_t>(hit.shapeIndex);
    return contact;
}

// Borrowed from the installer and read on every use, so the table must stay alive until another,
// or null, is installed. Its entries are tested one by one, since a host may supply only some of
// them.
const BeamWorld* g_world = nullptr;

// A beam of zero length falls back to +z, so the callers always get a usable direction.
Vec4 Direction(const BeamAttack& b) {
    return Vec4_Normalize3(Vec4_Sub(b.end, b.start), Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f));
}

// Excludes the source and its descendants, because the beam starts on one of the source's own
// joints and would otherwise hit its emitter first.
collision::QueryFilter BeamFilter(goGameObject* source, uint32_t entityType) {
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = entityType;
    filter.CollidesWith = ~0u;
    filter.ExcludeGameObject = source;
    filter.excludeDescendants = 1;
    filter.SourceGameObject = source;
    return filter;
}

// Results of one sweep, reached by the query callback through the filter's userData. It lives on
// Update's stack, so it is valid only for that call.
struct SweepLists {
    const BeamAttack* beam;
    Vec4 direction;
    BeamCreatureHit creatures[kBeamSweepCapacity];
    int32_t creatureCount = 0;
    int32_t otherCount = 0; // other bodies only count toward their limit: the contact ray meets them itself
};

// Called for each candidate of the swept cast. It files the hit under its creature and returns 1
// on every path, so a full list or a refused creature does not end the sweep. One creature can
// appear several times, once per shape struck; Confirm or ApplyHits picks a single entry later.
int SweepCandidate(const collision::QueryFilter* filter, collision::QueryHit* hit, int,
                   const collision::QueryFilter*) {
    auto* lists = static_cast<SweepLists*>(filter->userData);
    goGameObject* owner = hit->client != nullptr ? hit->client->owner : nullptr;
    const uint64_t creature = CreatureUp(owner);
    if (creature == 0) {
        if (lists->otherCount < kBeamSweepCapacity) ++lists->otherCount;
        return 1;
    }
    if (lists->creatureCount >= kBeamSweepCapacity) return 1;
    // Tested before the entry is stored, so refused creatures use up none of the capacity.
    if (!BeamAttack_AcceptsCreature(*lists->beam, creature, lists->direction)) return 1;
    BeamCreatureHit& c = lists->creatures[lists->creatureCount++];
    c.creature = creature;
    c.position = Vec4_Set(hit->position[0], hit->position[1], hit->position[2], 1.0f);
    c.normal = Vec4_Set(hit->normal[0], hit->normal[1], hit->normal[2], 0.0f);
    c.part = static_cast<int8_t>(hit->shapeIndex);
    c.regionMask = kBeamDefaultRegionMask; // creatures carry no damage-region table yet
    // Dropped: the sweep keeps no best hit, it only collects.
    return 1;
}

// Sweeps the beam with its radius, so creatures beside the centre line are found too. The cast's
// own result is ignored; the output is what SweepCandidate leaves in lists.
void Sweep(goGameObject* source, const BeamAttack& b, SweepLists* lists) {
    collision::QueryFilter filter = BeamFilter(source, kBeamContactMask);
    filter.hitCallback = &SweepCandidate;
    filter.userData = lists;
    float from[4], to[4];
    Vec4_Store(b.start, from);
    Vec4_Store(b.end, to);
    const float radius[4] = {b.radius, b.radius, b.radius, b.radius};
    collision::QueryHit hit;
    hit.Clear();
    tb::ScopedStandardBookmarkAllocator mark;
    (void)collision::CastFilteredSimple(from, to, radius, &filter, &hit);
}

/// A beam that goes through creatures touches each distinct one the world does not hide from it.
int32_t Confirm(goGameObject* source, const BeamAttack& b, const SweepLists& lists, BeamCreatureHit* out) {
    // Doubles as the write index. It cannot pass the number of swept entries, so an out array of
    // kBeamSweepCapacity is large enough.
    int32_t count = 0;
    const Vec4 axis = Vec4_Sub(b.end, b.start);
    const float lengthSq = Vec4_GetX(Vec4_Dot3(axis, axis));
    for (int32_t i = 0; i < lists.creatureCount; ++i) {
        const BeamCreatureHit& c = lists.creatures[i];
        // Only entries already accepted count as seen. If a creature's first hit is blocked, a
        // later hit on another of its shapes can still confirm it.
        bool seen = false;
        for (int32_t j = 0; j < count && !seen; ++j) seen = out[j].creature == c.creature;
        if (seen) continue;
        // Projects the hit onto the beam axis and clamps to the segment, so the visibility ray
        // leaves from the closest point of the beam and not from its start. For a beam from 0 to
        // 10 along x and a hit at (4, 1, 0), t is 40 / 100 = 0.4 and the ray runs from (4, 0, 0)
        // to the hit. A beam without length uses its start.
        float t =
            lengthSq > 0.0f ? Vec4_GetX(Vec4_Dot3(Vec4_Sub(c.position, b.start), axis)) / lengthSq : 0.0f;
        t = std::clamp(t, 0.0f, 1.0f);
        const Vec4 nearest = Vec4_Add(b.start, Vec4_Scale(axis, t));
        collision::QueryFilter filter = BeamFilter(source, kBeamContactMaskThroughCreatures);
        float from[4], to[4];
        Vec4_Store(nearest, from);
        Vec4_Store(c.position, to);
        from[3] = to[3] = 1.0f;
        collision::QueryHit hit;
        hit.Clear();
        uint32_t blocked = 0;
        {
            tb::ScopedStandardBookmarkAllocator mark;
            blocked = collision::RayCast(from, to, &filter, &hit);
        }
        if (blocked == 0) out[count++] = c;
    }
    return count;
}

// Packs one hit for the host's damage callback; without a callback the hit has no effect. Damage
// and stun are stored as half floats and are widened here.
void Damage(const BeamAttack& b, const BeamCreatureHit& c, Vec4 direction) {
    if (g_world == nullptr || g_world->damage == nullptr) return;
    BeamDamage d;
    d.target = c.creature;
    d.source = b.source;
    d.damage = HalfOf(b.beam->Collision.Damage);
    d.stun = HalfOf(b.beam->Collision.Stun);
    d.hitFlags = b.beam->Collision.HitFlags;
    d.regionMask = c.regionMask;
    d.position = c.position;
    d.normal = c.normal;
    d.direction = direction;
    d.switches = b.beam->Collision.MFXSwitches.SwitchList;
    d.part = c.part;
    g_world->damage(d);
}

} // namespace

void BeamAttack_InstallWorld(const BeamWorld* world) {
    g_world = world;
}

bool BeamAttack_PlayerPosition(Vec4* out) {
    return g_world != nullptr && g_world->playerPosition != nullptr && g_world->playerPosition(out);
}

// Refuses invulnerable creatures first, then lets the host decide. With no host rule the creature
// is accepted. An id that resolves to no goSoldier is not refused here but passed on to that rule.
bool BeamAttack_AcceptsCreature(const BeamAttack& b, uint64_t creature, Vec4 direction) {
    if (b.beam == nullptr) return false;
    goSoldier* victim = goSoldier_OfObject(GameObjectId_Resolve(creature));
    if (victim != nullptr && goSoldier_IsInvulnerable(victim)) return false;
    if (g_world == nullptr || g_world->accepts == nullptr) return true;
    return g_world->accepts(creature, *b.beam, b.source, kBeamDefaultRegionMask, direction);
}

// Builds a frame whose y is the surface normal and whose z is the beam's direction flattened onto
// the surface. With normal (0, 1, 0) and a beam travelling (0, -1, 1), x becomes (1, 0, 0) and z
// becomes (0, 0, 1).
Mat44 BeamAttack_PayloadTransform(Vec4 start, Vec4 position, Vec4 normal) {
    const Vec4 y = Vec4_Normalize3(normal, Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f));
    Vec4 along = Vec4_Sub(position, start);
    Vec4 x = Vec4_Cross3(y, along);
    // Along the normal there is no plane to build from: any axis across it will do.
    if (!(Vec4_GetX(Vec4_Length3(x)) > 1e-6f)) {
        // The 0.9 limit keeps the substitute axis from being nearly parallel to y, which would
        // make the cross product vanish again.
        along = std::fabs(Vec4_GetX(y)) < 0.9f ? Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f)
                                               : Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
        x = Vec4_Cross3(y, along);
    }
    x = Vec4_Normalize3(x);
    const Vec4 z = Vec4_Normalize3(Vec4_Cross3(x, y));
    Mat44 m = Mat44_Identity();
    m.r[0] = x;
    m.r[1] = y;
    m.r[2] = z;
    m.r[3] = Vec4_Set(Vec4_GetX(position), Vec4_GetY(position), Vec4_GetZ(position), 1.0f);
    return m;
}

// Limits a direction by two angles in the reference frame. Yaw turns from row 0 towards negative
// row 2; pitch is measured from row 1, so 0 is straight along that axis and 90 is level. With an
// identity reference, direction (0, 0, -1) has yaw 90 and pitch 90; a horizontal range of -45 to
// 45 cuts the yaw to 45 and gives about (0.707, 0, -0.707).
Vec4 BeamAttack_ClampDirection(Vec4 direction, const Mat44& reference,
                               const dc::tActionBeamAttackChasePlayer& c) {
    // Normalised so that scale in the joint matrix does not distort the dot products the angles
    // come from.
    Vec4 rows[3];
    for (int i = 0; i < 3; ++i)
        rows[i] = Vec4_Normalize3(
            reference.r[i], Vec4_Set(i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f, 0.0f));
    const float x = Vec4_GetX(Vec4_Dot3(direction, rows[0]));
    const float y = Vec4_GetX(Vec4_Dot3(direction, rows[1]));
    const float z = Vec4_GetX(Vec4_Dot3(direction, rows[2]));
    auto clampDegrees = [](float v, float lo, float hi) {
        // Reversed limits must not trip std::clamp's precondition.
        return std::clamp(v, std::min(lo, hi), std::max(lo, hi));
    };
    const float yaw =
        clampDegrees(std::atan2(-z, x) / kDegrees, c.HorizontalAngleMin, c.HorizontalAngleMax) * kDegrees;
    // Rounding can push the dot product just past 1, where acos returns NaN, hence the inner
    // clamp.
    const float pitch = clampDegrees(std::acos(std::clamp(y, -1.0f, 1.0f)) / kDegrees, c.VerticalAngleMin,
                                     c.VerticalAngleMax) *
                        kDegrees;
    const Vec4 local =
        Vec4_Set(std::cos(yaw) * std::sin(pitch), std::cos(pitch), -std::sin(yaw) * std::sin(pitch), 0.0f);
    const Vec4 world =
        Vec4_Add(Vec4_Add(Vec4_Scale(rows[0], Vec4_GetX(local)), Vec4_Scale(rows[1], Vec4_GetY(local))),
                 Vec4_Scale(rows[2], Vec4_GetZ(local)));
    return Vec4_Normalize3(world, direction);
}

// Deals damage, updates a chasing beam's aim and fires the payload, in that order. The creature
// list means different things by beam: confirmed hits when it goes through creatures, raw sweep
// entries otherwise.
void BeamAttack_ApplyHits(int32_t slot, float dt, const BeamContact& contact,
                          const BeamCreatureHit* creatures, int32_t count) {
    BeamAttack* found = BeamAttack_Get(slot);
    if (found == nullptr || found->beam == nullptr) return;
    BeamAttack& b = *found;
    const dc::tBeam& beam = *b.beam;
    const Vec4 direction = Direction(b);
    if (beam.ShouldGoThroughCreatures) {
        for (int32_t i = 0; i < count; ++i) Damage(b, creatures[i], direction);
    } else if (contact.hit && contact.creature != 0) {
        // A beam that stops at creatures harms only the one its centre ray met, and only if the
        // sweep accepted it. The data of the ray replaces that of the sweep, and the break keeps a
        // creature listed twice from being hurt twice.
        for (int32_t i = 0; i < count; ++i) {
            if (creatures[i].creature != contact.creature) continue;
            BeamCreatureHit at = creatures[i];
            at.position = contact.position;
            at.normal = contact.normal;
            at.part = contact.part;
            Damage(b, at, direction);
            break;
        }
    }
    if (b.kind == kBeamKindChase) {
        // The next update derives its direction from start to this point, so the aim follows on
        // from where the beam really ended.
        b.aimPoint = contact.hit ? contact.position : b.end;
        const uint64_t player =
            g_world != nullptr && g_world->playerObject != nullptr ? g_world->playerObject() : 0;
        if (contact.hit && player != 0 && b.chase != nullptr &&
            (contact.object == player || contact.creature == player))
            b.pauseTimer = b.chase->HitPlayerPauseTime;
    }
    if (beam.PayloadForCreatureContact == nullptr && beam.PayloadForSheetContact == nullptr) return;
    // The timer runs down whether or not there is contact. With a cool-down of 0.5 and frames of
    // 0.2, it goes 0.3, 0.1, then below zero, so the third frame after a payload may fire again.
    b.payloadCoolDown -= dt;
    if (b.payloadCoolDown > 0.0f) return;
    // Held at zero through misses, so a beam that has waited long enough fires on its first
    // contact.
    b.payloadCoolDown = 0.0f;
    if (!contact.hit) return;
    // A contact whose kind has no payload returns before the cool-down is set again, and so does
    // not delay the other kind.
    const dc::tPayload* payload =
        contact.creature != 0 ? beam.PayloadForCreatureContact : beam.PayloadForSheetContact;
    if (payload == nullptr) return;
    if (g_world != nullptr && g_world->payload != nullptr)
        g_world->payload(payload, b.source, contact.creature,
                         BeamAttack_PayloadTransform(b.start, contact.position, contact.normal));
    b.payloadCoolDown = beam.PayloadCoolDown;
}

void BeamAttack_ApplyContact(int32_t slot, const BeamContact& contact) {
    BeamAttack* found = BeamAttack_Get(slot);
    if (found == nullptr) return;
    BeamAttack& b = *found;
    alignas(16) mfxRequest requests[2];
    // Has to run before the fields below change: it compares this contact with the previous
    // frame's inContact and previousContact.
    const int32_t n = BeamAttack_MaterialRequests(b, slot, contact, requests);
    for (int32_t i = 0; i < n; ++i) {
        if (g_materialSink != nullptr)
            g_materialSink(requests[i]);
        else
            mfx_QueueRequest(requests[i]);
    }
    if (contact.hit) {
        b.previousContact = contact.position;
        b.hasPreviousContact = true;
    } else {
        b.hasPreviousContact = false;
    }
    b.inContact = contact.hit;
    b.contact = contact;
}

void BeamAttack_SetMaterialSink(BeamMaterialSink sink) {
    g_materialSink = sink;
}

// Fills requests for a contact with something other than a creature and returns how many: 0 for
// none, 1 while contact continues, 2 on the first frame, when a one-shot copy joins the sustained
// request. It changes nothing in the beam; ApplyContact advances the state.
int32_t BeamAttack_MaterialRequests(const BeamAttack& b, int32_t slot, const BeamContact& contact,
                                    mfxRequest out[2]) {
    if (!contact.hit || contact.creature != 0 || b.beam == nullptr) return 0;
    mfxRequest& r = out[0];
    r = mfxRequest{};
    r.vectors[0] = contact.position;
    r.vectors[1] = contact.normal;
    // The contact's motion since the last frame; none on its first frame.
    if (b.inContact && b.hasPreviousContact) {
        const Vec4 moved = Vec4_Sub(contact.position, b.previousContact);
        if (Vec4_GetX(Vec4_Length3(moved)) > 1e-5f) r.vectors[2] = Vec4_Normalize3(moved);
    }
    r.vectors[3] = b.start;
    r.source = b.source;
    r.target = contact.object;
    r.material = contact.surface;
    r.weaponMask = b.beam->Collision.HitFlags;
    r.joint = contact.part;
    r.key = static_cast<uint16_t>(kBeamMaterialKey + slot);
    // The list ends at its first zero entry.
    for (int16_t id : b.beam->Collision.MFXSwitches.SwitchList) {
        if (id == 0) break;
        mfx_AppendSwitch(&r, id);
    }
    mfx_AppendSwitch(&r, kMfxSustained);
    if (b.inContact) return 1;
    // Copied after the switches are complete, so the one-shot differs from the sustained request
    // in that one switch only.
    out[1] = r;
    for (int16_t& id : out[1].switches)
        if (id == kMfxSustained) id = kMfxOneShot;
    return 2;
}

// Works on the raw slot without asking whether it is in use, because BeamAttack_Free clears the
// flag first. The sound is released before the effect words are stopped, since that callback
// receives the beam's effect handle.
void BeamAttack_Reset(int32_t slot) {
    if (slot < 0 || slot >= kBeamSlots) return;
    BeamAttack& b = g_slots[slot];
    // A placed emitter would otherwise keep sounding from the beam's last point.
    if (b.soundPlaced && b.beam != nullptr && g_world != nullptr && g_world->releaseSound != nullptr)
        g_world->releaseSound(b.source, b.beamEffect, *b.beam);
    // The effects die with the beam (an empty word is only cleared).
    fxPlayHandle_StopWord(&b.beamEffect);
    fxPlayHandle_StopWord(&b.startEffect);
    fxPlayHandle_StopWord(&b.impactEffect);
    b = BeamAttack{};
}

// Gives the farthest point the beam visibly reaches: the contact, or for a beam through creatures
// a confirmed creature beyond it. With a contact at 8 and creatures at 5 and 11, the result is 11.
// With neither, a straight beam reports its full Length and others the distance from start to end.
float BeamAttack_VisibleLength(const BeamAttack& b, const BeamContact& contact,
                               const BeamCreatureHit* confirmed, int32_t count) {
    // Negative marks nothing found, as 0 is a valid distance.
    float visible = -1.0f;
    if (contact.hit) visible = Vec4_GetX(Vec4_Length3(Vec4_Sub(contact.position, b.start)));
    if (b.beam != nullptr && b.beam->ShouldGoThroughCreatures && confirmed != nullptr)
        for (int32_t i = 0; i < count; ++i)
            visible = std::max(visible, Vec4_GetX(Vec4_Length3(Vec4_Sub(confirmed[i].position, b.start))));
    if (visible >= 0.0f) return visible;
    if (b.kind == kBeamKindStraight && b.beam != nullptr) return b.beam->Length;
    return Vec4_GetX(Vec4_Length3(Vec4_Sub(b.end, b.start)));
}

// Builds a frame with z along forward. Near vertical, from 0.95 in y, the up vector switches to x,
// since crossing z with an almost parallel axis gives no dependable x.
Mat44 BeamAttack_EffectFrame(Vec4 at, Vec4 forward) {
    const Vec4 z = Vec4_Normalize3(forward, Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f));
    const Vec4 up = std::fabs(Vec4_GetY(z)) >= 0.95f ? Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f)
                                                     : Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    const Vec4 x = Vec4_Normalize3(Vec4_Cross3(up, z));
    Mat44 m = Mat44_Identity();
    m.r[0] = x;
    m.r[1] = Vec4_Cross3(z, x);
    m.r[2] = z;
    m.r[3] = Vec4_Set(Vec4_GetX(at), Vec4_GetY(at), Vec4_GetZ(at), 1.0f);
    return m;
}

// Closest point of the segment to the listener. From (0, 0, 0) to (10, 0, 0) with the listener at
// (4, 3, 0), t is 40 / 100 and the point is (4, 0, 0); a listener behind the start gives the
// start.
Vec4 BeamAttack_NearestPoint(Vec4 start, Vec4 end, Vec4 listener) {
    const Vec4 along = Vec4_Sub(end, start);
    const float lengthSquared = Vec4_GetX(Vec4_Dot3(along, along));
    if (!(lengthSquared > 0.0f)) return start;
    const float t =
        std::clamp(Vec4_GetX(Vec4_Dot3(Vec4_Sub(listener, start), along)) / lengthSquared, 0.0f, 1.0f);
    return Vec4_Add(start, Vec4_Scale(along, t));
}

void BeamAttack_ApplyEffects(int32_t slot, const BeamContact& contact, const BeamCreatureHit* confirmed,
                             int32_t count) {
    BeamAttack* found = BeamAttack_Get(slot);
    if (found == nullptr || found->beam == nullptr) return;
    BeamAttack& b = *found;
    const dc::tBeam& beam = *b.beam;
    goGameObject* source = GameObjectId_Resolve(b.source);
    if (source == nullptr) return;
    // Set on the first pass even when no effect is configured, so the effects are started once per
    // beam.
    if (!b.effectsStarted) {
        b.effectsStarted = true;
        wadContext* package = goGameObject_GetPackageContext(source);
        if (beam.BeamFX != nullptr)
            (void)fxPlayHandle_PlayOnGameObject(&b.beamEffect, source, beam.BeamFX, package);
        if (beam.StartBeamFX != nullptr)
            (void)fxPlayHandle_PlayOnGameObject(&b.startEffect, source, beam.StartBeamFX, package);
    }
    b.visibleLength = BeamAttack_VisibleLength(b, contact, confirmed, count);
    // The frame's z points back along the beam, against its direction of travel.
    const Mat44 frame = BeamAttack_EffectFrame(b.start, Vec4_Scale(Direction(b), -1.0f));
    if (g_world != nullptr && g_world->placeEffect != nullptr) {
        if (b.beamEffect != 0) g_world->placeEffect(b.beamEffect, beam.BeamFX, frame);
        if (b.startEffect != 0) g_world->placeEffect(b.startEffect, beam.StartBeamFX, frame);
    }
    // The small minimum keeps the effect from being given a zero length when the contact is at the
    // start.
    if (b.beamEffect != 0 && g_world != nullptr && g_world->setEffectLength != nullptr)
        g_world->setEffectLength(b.beamEffect, std::max(b.visibleLength, 0.001f));

    if (!b.impactSpawned && beam.FXOnCollisionName != 0) {
        // Marked before the attempt, so a spawn that yields nothing is not tried again each frame.
        b.impactSpawned = true;
        if (g_world != nullptr && g_world->spawnEffect != nullptr)
            b.impactEffect = g_world->spawnEffect(beam.FXOnCollisionName, b.source);
    }
    if (b.impactEffect != 0 && g_world != nullptr) {
        if (contact.hit && g_world->placeEffect != nullptr)
            g_world->placeEffect(b.impactEffect, nullptr,
                                 BeamAttack_EffectFrame(contact.position, contact.normal));
        // On a miss the impact effect is faded to 0 and left where it was, ready for the next
        // contact without a new spawn.
        if (g_world->setEffectIntensity != nullptr)
            g_world->setEffectIntensity(b.impactEffect, contact.hit ? 1.0f : 0.0f);
    }

    Vec4 listener;
    b.hasSoundPoint =
        g_world != nullptr && g_world->listenerPosition != nullptr && g_world->listenerPosition(&listener);
    if (b.hasSoundPoint) {
        b.soundPoint = BeamAttack_NearestPoint(b.start, b.end, listener);
        if (g_world->placeSound != nullptr) {
            g_world->placeSound(b.source, b.beamEffect, beam, b.soundPoint);
            // Remembered so that BeamAttack_Reset releases the emitter only if one was placed.
            b.soundPlaced = true;
        }
    }
}

int32_t BeamAttack_FindFree() {
    for (int32_t i = 0; i < kBeamSlots; ++i)
        if (!g_inUse[i]) return i;
    return -1;
}

int32_t BeamAttack_CreateStraight(goGameObject* source, const dc::tActionBeamAttack* attack) {
    if (attack == nullptr) return -1;
    const int32_t slot = Claim(source, attack->Beam);
    if (slot < 0) return -1;
    g_slots[slot].kind = kBeamKindStraight;
    g_slots[slot].straight = attack;
    return slot;
}

int32_t BeamAttack_CreateChase(goGameObject* source, const dc::tActionBeamAttackChasePlayer* chase,
                               Vec4 aimPoint) {
    if (chase == nullptr) return -1;
    const int32_t slot = Claim(source, chase->Beam);
    if (slot < 0) return -1;
    g_slots[slot].kind = kBeamKindChase;
    g_slots[slot].chase = chase;
    g_slots[slot].aimPoint = aimPoint;
    return slot;
}

// The gate for every index from outside: out of range or unused gives null. The pointer refers to
// the pool itself and shows another beam once the slot is reused.
BeamAttack* BeamAttack_Get(int32_t index) {
    if (index < 0 || index >= kBeamSlots || !g_inUse[index]) return nullptr;
    return &g_slots[index];
}

// Freeing an unused slot does nothing, so the generation rises once per beam freed.
void BeamAttack_Free(int32_t index) {
    if (BeamAttack_Get(index) == nullptr) return;
    g_inUse[index] = false;
    ++g_generations[index];
    BeamAttack_Reset(index);
}

uint32_t BeamAttack_Generation(int32_t index) {
    return index >= 0 && index < kBeamSlots ? g_generations[index] : 0;
}

// Frees only the beam the caller created. If slot 2 was taken at generation 5 and has since been
// freed, it is now at 6, and a call with 5 leaves the new occupant alone.
void BeamAttack_FreeHandle(int32_t index, uint32_t generation) {
    if (BeamAttack_Get(index) == nullptr || g_generations[index] != generation) return;
    BeamAttack_Free(index);
}

void BeamAttack_FreeAll() {
    for (int32_t i = 0; i < kBeamSlots; ++i) BeamAttack_Free(i);
}

// Rotates one unit vector towards another by at most maxDegrees. From (1, 0, 0) to (0, 1, 0) with
// a limit of 30, side is (0, 1, 0) and the result is about (0.866, 0.5, 0). Within the limit it
// returns the target exactly, so the aim does not overshoot.
Vec4 BeamAttack_TurnToward(Vec4 from, Vec4 to, float maxDegrees) {
    const float cosine = std::clamp(Vec4_GetX(Vec4_Dot3(from, to)), -1.0f, 1.0f);
    const float angle = std::acos(cosine) / kDegrees;
    if (!(angle > 0.001f)) return from;
    if (angle <= maxDegrees) return to;
    // About the common perpendicular: from rotated by the step within their plane.
    Vec4 axis = Vec4_Cross3(from, to);
    const float axisLength = Vec4_GetX(Vec4_Length3(axis));
    if (!(axisLength > 1e-6f)) return from; // opposite: no plane to turn in
    const Vec4 side = Vec4_Normalize3(Vec4_Cross3(Vec4_Scale(axis, 1.0f / axisLength), from));
    const float step = std::max(maxDegrees, 0.0f) * kDegrees;
    return Vec4_Normalize3(Vec4_Add(Vec4_Scale(from, std::cos(step)), Vec4_Scale(side, std::sin(step))));
}

// Places the beam from the source's current pose, then queries and applies the results. Call it
// once per frame per slot, as it advances the emit, pause and payload timers.
void BeamAttack_Update(int32_t slot, float dt) {
    BeamAttack* b = BeamAttack_Get(slot);
    if (b == nullptr || b->beam == nullptr) return;
    goGameObject* source = GameObjectId_Resolve(b->source);
    if (source == nullptr) return;
    if (b->kind == kBeamKindStraight && b->straight != nullptr) {
        const dc::tActionBeamAttack& a = *b->straight;
        const Mat44 joint = JointWorld(source, a.SourceJointName);
        const Vec4 offset = Vec4_Set(HalfOf(a.SourceJointOffset.X), HalfOf(a.SourceJointOffset.Y),
                                     HalfOf(a.SourceJointOffset.Z), 1.0f);
        // A w of 0 keeps the joint's translation out of the direction, while the offset's w of 1
        // includes it.
        const Vec4 along = Vec4_Set(HalfOf(a.SourceJointDirection.X), HalfOf(a.SourceJointDirection.Y),
                                    HalfOf(a.SourceJointDirection.Z), 0.0f);
        b->start = Mat44_Transform(offset, joint);
        const Vec4 direction =
            Vec4_Normalize3(Mat44_Transform(along, joint), Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f));
        float length = b->beam->Length;
        // The beam grows to its full length over time. At a speed of 40 and a Length of 20 it is
        // 10 long after 0.25 s and complete after 0.5 s. A speed of 0 gives the full length at
        // once.
        if (a.EmitSpeed > 0.0f) {
            b->emitTime += dt;
            length = std::min(b->emitTime * a.EmitSpeed, b->beam->Length);
        }
        b->end = Vec4_Add(b->start, Vec4_Scale(direction, length));
    } else if (b->kind == kBeamKindChase && b->chase != nullptr) {
        // While paused after striking the player the beam is frozen: no cast, damage or effect
        // update takes place. The frame that brings the timer to 0 still returns here.
        if (b->pauseTimer > 0.0f) {
            b->pauseTimer = std::max(b->pauseTimer - dt, 0.0f);
            return;
        }
        const dc::tActionBeamAttackChasePlayer& c = *b->chase;
        const Mat44 joint = JointWorld(source, c.SourceJointName);
        const Vec4 offset = Vec4_Set(HalfOf(c.SourceJointOffset.X), HalfOf(c.SourceJointOffset.Y),
                                     HalfOf(c.SourceJointOffset.Z), 1.0f);
        b->start = Mat44_Transform(offset, joint);
        const Mat44 reference = ReferenceFrame(source);
        Vec4 current = Vec4_Normalize3(Vec4_Sub(b->aimPoint, b->start), Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f));
        // Only the caller's initial aim needs this clamp; later aims come from turning towards an
        // already clamped target.
        if (b->firstUpdate) current = BeamAttack_ClampDirection(current, reference, c);
        b->firstUpdate = false;
        Vec4 player;
        Vec4 direction = current;
        // Without a player the beam keeps its aim.
        if (g_world != nullptr && g_world->playerPosition != nullptr && g_world->playerPosition(&player)) {
            const Vec4 desired =
                BeamAttack_ClampDirection(Vec4_Normalize3(Vec4_Sub(player, b->start), current), reference, c);
            // RotationSpeed is in degrees per second: 90 over a frame of 0.1 s allows a turn of 9
            // degrees.
            direction = BeamAttack_TurnToward(current, desired, c.RotationSpeed * dt);
        }
        b->end = Vec4_Add(b->start, Vec4_Scale(direction, b->beam->Length));
        b->aimPoint = b->end;
    } else {
        return;
    }
    // The lists are filled on the final start and end, and the direction is stored first because
    // the sweep's acceptance test reads it.
    SweepLists lists;
    lists.beam = b;
    lists.direction = Direction(*b);
    Sweep(source, *b, &lists);
    const BeamContact contact = CastContact(source, *b);
    if (b->beam->ShouldGoThroughCreatures) {
        BeamCreatureHit confirmed[kBeamSweepCapacity];
        // Sweep hits are only candidates for this kind of beam: the sweep has width and ignores
        // what stands between, so each must be confirmed before it is hurt.
        const int32_t n = Confirm(source, *b, lists, confirmed);
        BeamAttack_ApplyHits(slot, dt, contact, confirmed, n);
        BeamAttack_ApplyContact(slot, contact);
        BeamAttack_ApplyEffects(slot, contact, confirmed, n);
    } else {
        BeamAttack_ApplyHits(slot, dt, contact, lists.creatures, lists.creatureCount);
        BeamAttack_ApplyContact(slot, contact);
        // No creature list is passed, since this beam's visible length depends on its contact
        // alone.
        BeamAttack_ApplyEffects(slot, contact, nullptr, 0);
    }
}

// Updates the beams in slot order and frees those whose source no longer resolves. Each beam runs
// on its source's own delta time, so it keeps pace with that object. A paused frame touches
// nothing, not even beams whose source has gone.
void BeamAttacks_FramePass(bool paused) {
    if (paused) return;
    for (int32_t i = 0; i < kBeamSlots; ++i) {
        BeamAttack* b = BeamAttack_Get(i);
        if (b == nullptr) continue;
        goGameObject* source = GameObjectId_Resolve(b->source);
        if (source == nullptr) {
            BeamAttack_Free(i);
            continue;
        }
        BeamAttack_Update(i, goGameObject_GetDeltaTime(source));
    }
}
