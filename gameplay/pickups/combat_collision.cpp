/*
 * Works out which parts of a running move's collisions are live, whom they may strike and which
 * strikes were already made. A search goes from MoveHits_FindNextCollision through Collision_Test,
 * which checks the time window before the target, and then past the list of recorded strikes. The
 * search records nothing itself: until the caller hands the result to MoveHits_Record, the same
 * arguments find the same strike again. Facts about creatures come from PickupsHost, and a null
 * member there switches its check off.
 */
#include "gameplay/pickups/combat_collision.h"

#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/pickups/pickups_host.h"

#include <algorithm>
#include <cmath>

// The gates come first, then the part follows from current alone. With On 0.2, Off 0.6 and 4
// partitions, a current of 0.35 gives floor(0.15 x 4 / 0.4) + 1 = 2. A step from 0.55 to 0.7 still
// overlaps the window; its quotient leads to 6, which is capped to 4.
int32_t Collision_ActivePartition(const dc::tCollision* collision, float previous, float current,
                                  uint32_t activePartMask) {
    if (collision == nullptr) return 0;
    const float on = collision->On.Get();
    const float off = collision->Off.Get();
    // The negated form also turns away a NaN time, which fails both comparisons.
    if (!(current >= on && previous <= off)) return 0;
    if ((collision->PartFlags & kPartRider) != 0) return 0;
    if ((collision->PartFlags & ~activePartMask) != 0) return 0;
    const int32_t partitions = collision->Partitions;
    if (partitions <= 0) return 0;
    // No width: nothing to divide by, and the whole window is its first part.
    if (!(off > on)) return 1;
    // Capped before the conversion: a narrow window can put the quotient past any integer.
    const float part = std::floor((current - on) * static_cast<float>(partitions) / (off - on)) + 1.0f;
    return static_cast<int32_t>(std::min(part, static_cast<float>(partitions)));
}

namespace {

bool IsPlayerControlled(goSoldier* creature) {
    goCreatureController* controller = creature != nullptr ? creature->GetController() : nullptr;
    return controller != nullptr && controller->AsPlayer() != nullptr;
}

bool IsAIControlled(goSoldier* creature) {
    goCreatureController* controller = creature != nullptr ? creature->GetController() : nullptr;
    return controller != nullptr && controller->AsAI() != nullptr;
}

// Stays 0 for a null creature, which is how a missing aim reaches Collision_ExcludesTarget.
TypedHandle ControllerHandle(const goSoldier* creature) {
    TypedHandle handle = 0;
    if (creature != nullptr) creature->GetControllerHandle(&handle);
    return handle;
}

} // namespace

// The aim must be a controller handle, since it is compared with the handle of the target's
// controller. With an aim of 0, kFOnlyHitTarget excludes every target whose controller handle is
// not 0.
bool Collision_ExcludesTarget(const dc::tCollision* collision, TypedHandle aim, goSoldier* target) {
    if (collision == nullptr || target == nullptr) return false;
    const uint32_t flags = collision->Flags;
    const bool player = IsPlayerControlled(target);
    if ((flags & kFOnlyHitTarget) != 0 && ControllerHandle(target) != aim) return true;
    if ((flags & kFOnlyHitAI) != 0 && player) return true;
    if ((flags & kFOnlyHitPlayer) != 0 && !player) return true;
    // Passive covers a creature without a controller as well as one whose controller is neither
    // player nor AI.
    if ((flags & kFIgnorePassive) != 0 && !player && !IsAIControlled(target)) return true;
    const PickupsHost& host = PickupsHost_Get();
    // The flag skips the question, so a collision that carries it can strike an invulnerable
    // target.
    if ((flags & kFIgnoreInvulnerable) == 0 && host.soldierInvulnerable != nullptr &&
        host.soldierInvulnerable(target))
        return true;
    return (collision->HitFlags & kHitThrow) != 0 && host.thrownHitActive != nullptr &&
           host.thrownHitActive(target);
}

// *partition is written only on success; a caller must not read it after false.
bool Collision_Test(const dc::tCollision* collision, const ms::MoveSystem* system, goSoldier* target,
                    uint32_t activePartMask, float previous, float current, int32_t* partition) {
    const int32_t part = Collision_ActivePartition(collision, previous, current, activePartMask);
    if (part == 0) return false;
    goSoldier* attacker = system != nullptr ? system->owner : nullptr;
    const PickupsHost& host = PickupsHost_Get();
    goSoldier* aimed =
        attacker != nullptr && host.moveTarget != nullptr ? host.moveTarget(attacker) : nullptr;
    if (Collision_ExcludesTarget(collision, ControllerHandle(aimed), target)) return false;
    if ((collision->HitFlags & kHitThrow) != 0 && IsPlayerControlled(attacker) &&
        host.playerStateFlags != nullptr && (host.playerStateFlags(attacker) & kPlayerStateNoThrowHits) != 0)
        return false;
    if (partition != nullptr) *partition = part;
    return true;
}

namespace move_hits_detail {

bool g_poolEmptyLogged = false;

// The move's collisions, read inside its package.
const dc::tCollision* const* CollisionsOf(const MoveHits& hits, uint32_t* count) {
    *count = 0;
    // The count is already 0 here, so callers that test it or loop over it never reach the null
    // move.
    if (hits.move == nullptr || hits.move->move == nullptr) return nullptr;
    return Pickups_ViewOf(hits.move->move).Elements(hits.move->move->CollisionList, count);
}

// Collisions are matched by address. The partition is part of the key, so a strike in part 1 does
// not block the same collision in part 2.
bool Recorded(const MoveHits& hits, TypedHandle target, const dc::tCollision* collision, int32_t partition) {
    for (const MoveHitRecord* r = hits.first; r != nullptr; r = r->next)
        if (r->target == target && r->collision == collision && r->partition == partition) return true;
    return false;
}

} // namespace move_hits_detail

float MoveHits_Progress(const MoveHits& hits) {
    if (hits.move == nullptr) return 0.0f;
    if (!(hits.move->duration != 0.0f)) return 1.0f;
    const float p = hits.move->time / hits.move->duration;
    // A NaN quotient fails the first comparison and gives 0.
    return p > 0.0f ? (p < 1.0f ? p : 1.0f) : 0.0f;
}

const dc::tCollision* MoveHits_FindNextCollision(const MoveHits& hits, TypedHandle target, uint32_t partMask,
                                                 float fraction, int32_t* partition) {
    uint32_t count = 0;
    const dc::tCollision* const* collisions = move_hits_detail::CollisionsOf(hits, &count);
    if (count == 0) return nullptr;
    const float p = MoveHits_Progress(hits);
    const float q = hits.move->previousProgress;
    // Fraction 0 is the previous progress and 1 the present one: from 0.2 to 0.6, a fraction of
    // 0.5 tests the moment 0.4. Stepping the fraction lets a long frame visit partitions that a
    // single test at its end would pass over.
    const float t = (p - q) * fraction + q;
    // Handle 0 gives a null victim, for which the target rules are skipped and the search goes by
    // time, parts and throw state.
    goSoldier* victim = target != 0 ? TypedHandle_GetSoldier(target) : nullptr;
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tCollision* collision = collisions[i];
        if (collision == nullptr || Pickups_ViewOf(collision).Record<dc::tCollision>(collision) == nullptr)
            continue;
        int32_t part = 0;
        if (!Collision_Test(collision, hits.move->system, victim, partMask, q, t, &part)) continue;
        if (move_hits_detail::Recorded(hits, target, collision, part)) continue;
        if (partition != nullptr) *partition = part;
        return collision;
    }
    return nullptr;
}

bool MoveHits_Record(MoveHits* hits, TypedHandle target, const dc::tCollision* collision, int32_t partition) {
    void* block = hits->pool != nullptr ? Mem_PoolAlloc(hits->pool) : nullptr;
    if (block == nullptr) {
        if (!move_hits_detail::g_poolEmptyLogged)
            tb::DebugPrintf("MoveHits: no hit record could be had; the strike is not remembered\n");
        move_hits_detail::g_poolEmptyLogged = true;
        return false;
    }
    auto* record = static_cast<MoveHitRecord*>(block);
    *record = {target, collision, partition, nullptr};
    // Walks to the last link, so records keep the order in which the strikes were made.
    MoveHitRecord** tail = &hits->first;
    while (*tail != nullptr) tail = &(*tail)->next;
    *tail = record;
    ++hits->count;
    return true;
}

void MoveHits_Clear(MoveHits* hits) {
    for (MoveHitRecord* r = hits->first; r != nullptr;) {
        // The link is read before the block goes back, since the record may not be touched
        // afterwards. All blocks must have come from the pool now in hits->pool.
        MoveHitRecord* next = r->next;
        Mem_PoolFree(hits->pool, r);
        r = next;
    }
    hits->first = nullptr;
    hits->count = 0;
}

// The first live collision in list order decides, not the strongest one. *damage is left alone on
// false.
bool MoveHits_ActiveDamage(const MoveHits& hits, uint32_t partMask, float* damage) {
    uint32_t count = 0;
    const dc::tCollision* const* collisions = move_hits_detail::CollisionsOf(hits, &count);
    const float p = MoveHits_Progress(hits);
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tCollision* collision = collisions[i];
        if (collision == nullptr || Pickups_ViewOf(collision).Record<dc::tCollision>(collision) == nullptr)
            continue;
        if (Collision_ActivePartition(collision, hits.move->previousProgress, p, partMask) == 0) continue;
        // Stays 1 without an owner or controller. Damage 40 with a scale of 1.5 gives 60, or 40
        // under kFIgnoreDmgMult.
        float k = 1.0f;
        if ((collision->Flags & kFIgnoreDmgMult) == 0) {
            goSoldier* owner = hits.move->system != nullptr ? hits.move->system->owner : nullptr;
            goCreatureController* controller = owner != nullptr ? owner->GetController() : nullptr;
            if (controller != nullptr) k = controller->GetDamageDealtScale(false);
        }
        *damage = collision->Damage.Get() * k;
        return true;
    }
    return false;
}
