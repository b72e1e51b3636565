/*
 * Translates between hit volume ids and the shapes of a creature's collision clients, and lands a
 * thrown weapon's hit on the volume an id names. The link is the first byte of a shape's surface
 * record, read as signed. The dispatch finds the struck client and shape by id, builds from the
 * same values a hit record for the listeners and a contact for the hit pipeline, applies the
 * contact, and then passes on the record with the result. The lookups keep no state between calls.
 */
#include "gameobjects/creatures/combat/thrown_hits.h"

#include "core/math/mat44.h"
#include "engine/physics/collision_client.h"
#include "engine/physics/collision_client_data.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/combat_manager.h"
#include "gameobjects/creatures/combat/combat_pair.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/creatures/hits/hit_types.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"

#include <cmath>
#include <cstring>

namespace {

/// Part flags of a volume no sphere of the set names, as the move system answers them.
constexpr uint32_t kDefaultPartFlags = 3;

/// The part flags the victim's move set gives the volume: its first sphere with the id, as they
/// stand (the contact pass also runs them through the running moves' part filter).
uint32_t VolumePartFlags(const goSoldier* victim, int32_t id) {
    const ms::MoveSystem* moves = victim->moveSystem;
    const auto* set = moves != nullptr ? static_cast<const dc::tCombat*>(moves->moveSet) : nullptr;
    // A victim without a move system or a move set still gets flags: the default stands in for
    // both cases.
    if (set == nullptr) return kDefaultPartFlags;
    const uint32_t count = set->CollisionSphereList.Count();
    dc::tCollisionSphere* const* spheres = set->CollisionSphereList.Data();
    // The lowest index wins if an id is repeated, and null entries are stepped over.
    for (uint32_t i = 0; spheres != nullptr && i < count; ++i)
        if (spheres[i] != nullptr && int32_t(spheres[i]->ID) == id) return spheres[i]->PartFlags;
    return kDefaultPartFlags;
}

} // namespace

bool Creature_FindHitVolumeById(const goGameObject* object, int32_t id, CollisionClient** client,
                                uint8_t* shape) {
    // Both outs get their none values before the first return, so a failed search leaves no stale
    // answer in them.
    if (client != nullptr) *client = nullptr;
    if (shape != nullptr) *shape = kHitVolumeNoShape;
    if (object == nullptr) return false;
    for (goClient* c = object->FirstClient(kCollisionServerId); c != nullptr; c = c->objectLink) {
        auto* candidate = static_cast<CollisionClient*>(c);
        const CollisionClientData* data = candidate->Data();
        if (data == nullptr || data->collidable == nullptr || !candidate->InWorld() ||
            !candidate->CollisionEnabled())
            continue;
        // Index 255 means none, so only the shapes below it can answer.
        const uint32_t count = data->GetShapeCount() < kHitVolumeNoShape ? data->GetShapeCount() : 0;
        // A client with 255 shapes or more has a count of 0 here and is passed over whole; one
        // with 254 is searched at indices 0 to 253.
        for (uint32_t k = 0; k < count; ++k) {
            const uint8_t* surface = data->GetShapeSurface(k);
            // The byte is sign-extended before the compare: 0xFE matches id -2, and an id outside
            // -128 to 127 matches nothing.
            if (surface == nullptr || int32_t(int8_t(surface[0])) != id) continue;
            if (client != nullptr) *client = candidate;
            if (shape != nullptr) *shape = uint8_t(k);
            return true;
        }
    }
    return false;
}

int32_t Creature_HitVolumeIdOf(const CollisionClient* client, uint32_t shape) {
    const CollisionClientData* data = client != nullptr ? client->Data() : nullptr;
    if (data == nullptr || data->collidable == nullptr || shape >= data->GetShapeCount())
        return kHitVolumeNoId;
    const uint8_t* surface = data->GetShapeSurface(shape);
    // A shape without a surface record answers like a missing shape. No real id can be mistaken
    // for that answer, as a signed byte goes no lower than -128.
    return surface != nullptr ? int32_t(int8_t(surface[0])) : kHitVolumeNoId;
}

int32_t Creature_NearestHitVolumeId(const goGameObject* object, Vec4 point) {
    if (object == nullptr) return kHitVolumeNoId;
    // This doubles as the mark that a volume was accepted, so the 0 in nearest is not compared
    // before there is one.
    int32_t best = kHitVolumeNoId;
    float nearest = 0.0f;
    for (goClient* c = object->FirstClient(kCollisionServerId); c != nullptr; c = c->objectLink) {
        auto* candidate = static_cast<CollisionClient*>(c);
        const CollisionClientData* data = candidate->Data();
        if (data == nullptr || data->collidable == nullptr || !candidate->InWorld() ||
            !candidate->CollisionEnabled())
            continue;
        const uint32_t count = data->GetShapeCount() < kHitVolumeNoShape ? data->GetShapeCount() : 0;
        for (uint32_t k = 0; k < count; ++k) {
            Vec4 sphere;
            // One bit of the hurt mask is enough to qualify.
            if ((CollisionClient_ShapeSurfaceFlags(candidate, int32_t(k)) & kCombatSurfaceHurt) == 0 ||
                !candidate->GetShapeBoundingSphere(k, &sphere))
                continue;
            const Vec4 d = Vec4_WithW(Vec4_Sub(point, sphere), 0.0f);
            // W is the sphere's radius, so this is the signed distance to its surface: a point 0.5
            // from the centre of a 0.3 sphere gives 0.2, and one 0.1 from the centre gives -0.2.
            const float surface = std::sqrt(Vec4_GetX(Vec4_Dot3(d, d))) - Vec4_GetW(sphere);
            // A distance of -0.2 is passed over, while -0.05 is kept and beats a volume at 0.02.
            // On equal distances the earlier volume stays.
            if (surface < -0.1f || (best != kHitVolumeNoId && surface >= nearest)) continue;
            const int32_t id = Creature_HitVolumeIdOf(candidate, k);
            // The none id must not reach best, or the next volume would count as the first one
            // however far away it lies.
            if (id == kHitVolumeNoId) continue;
            best = id;
            nearest = surface;
        }
    }
    return best;
}

bool ThrowableHit_Dispatch(const ThrowableHitRequest& request) {
    goSoldier* victim = request.victim;
    if (victim == nullptr || victim->gameObject == nullptr || request.weaponData == nullptr) return false;
    CollisionClient* struck = nullptr;
    uint8_t shape = kHitVolumeNoShape;
    // Past this line struck has a collidable and shape is one of its indices with a surface
    // record, which is why the reads below do not check again.
    if (!Creature_FindHitVolumeById(victim->gameObject, request.hitVolumeId, &struck, &shape)) return false;
    const CollisionClientData* data = struck->Data();
    const uint8_t* surface = data->GetShapeSurface(shape);
    const int32_t joint = data->nodeIndex;
    const uint32_t partFlags = VolumePartFlags(victim, request.hitVolumeId);
    goGameObject* attackerObject = request.attacker != nullptr ? request.attacker->gameObject : nullptr;

    // What the listeners read, laid out as the pass lays out its own contacts.
    CombatHit hit;
    // The clearing has to come before the assignments; fields not set below then read as zero.
    std::memset(static_cast<void*>(&hit), 0, sizeof hit);
    hit.contact.transform = Mat44_Identity();
    hit.contact.one = 1;
    hit.contact.definitionIndex = -1;
    hit.contact.victimCreature = victim;
    hit.contact.collision = request.weaponData;
    hit.attacker.collidable = request.body;
    // The attacker is optional. Without one, or without its object, the weapon stands as its own
    // owner.
    hit.attacker.owner = attackerObject != nullptr ? attackerObject : request.weapon;
    hit.attacker.object = request.weapon;
    hit.attacker.creature = request.attacker;
    hit.victim.collidable = struck;
    hit.victim.object = struck->owner;
    hit.victim.owner = victim->gameObject;
    hit.victim.creature = victim;
    hit.victim.surface = surface;
    hit.victim.shapeKind = CollisionClient_ShapeKind(struck);
    hit.victim.volumeFlags = partFlags;
    hit.point = Vec4_WithW(request.position, 1.0f);
    // The normal is not measured on the volume: it is the travel direction turned round, so a
    // flight along (0, 0, 1) gives (0, 0, -1). The velocity below is that same direction and
    // carries no speed.
    hit.normal = Vec4_WithW(Vec4_Neg(request.direction), 0.0f);
    hit.relativeVelocity = Vec4_WithW(request.direction, 0.0f);
    hit.victimShapeKind = uint32_t(hit.victim.shapeKind);
    hit.victimVolumeFlags = partFlags;
    hit.victimCollidable = uint32_t(struck->BodyIndex());
    // This byte comes from the client's per-shape table, not from the surface record used above;
    // without the table it is 0.
    hit.victimSurfaceByte = data->shapeSurface != nullptr ? uint8_t(data->shapeSurface[shape]) : 0;
    hit.valid = 1;

    // The contact holds only a pointer to this local, so it must stay in scope until the hit has
    // been applied.
    const HitDefinition definition = CombatHit_DefinitionOf(*request.weaponData);
    CombatContactInfo attacker;
    attacker.creature = request.attacker;
    attacker.object = attackerObject;
    attacker.weaponObject = request.weapon;
    CombatContactInfo target;
    target.creature = victim;
    target.object = victim->gameObject;
    CombatContact contact;
    contact.definition = &definition;
    // A negative node index becomes joint 0; the cast alone would turn -1 into 4294967295.
    contact.joint = joint >= 0 ? uint32_t(joint) : 0;
    contact.point = hit.point;
    contact.direction = hit.relativeVelocity;
    contact.weaponThrown = 1;
    contact.weaponBody = request.body;
    contact.victimBody = struck;
    contact.surfaceRecord = surface;
    HitResult result{};
    // The hit is applied before it is told, because the listeners are handed the result of this
    // call. The true that follows does not depend on that result.
    CombatContact_ApplyHit(attacker, target, contact, &result);
    CombatHitCallbacks_Notify(request.attacker, hit, result);
    return true;
}
