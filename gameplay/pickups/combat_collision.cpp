#include "gameplay/pickups/combat_collision.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/ms_move_system.h"
#include "gameplay/pickups/pickups_host.h"

#include <algorithm>
#include <cmath>

int32_t Collision_ActivePartition(const dc::tCollision* collision, float previous, float current,
                                  uint32_t activePartMask) {
    if (collision == nullptr) return 0;
    const float on = collision->On.Get();
    const float off = collision->Off.Get();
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

TypedHandle ControllerHandle(const goSoldier* creature) {
    TypedHandle handle = 0;
    if (creature != nullptr) creature->GetControllerHandle(&handle);
    return handle;
}

} // namespace

bool Collision_ExcludesTarget(const dc::tCollision* collision, TypedHandle aim, goSoldier* target) {
    if (collision == nullptr || target == nullptr) return false;
    const uint32_t flags = collision->Flags;
    const bool player = IsPlayerControlled(target);
    if ((flags & kFOnlyHitTarget) != 0 && ControllerHandle(target) != aim) return true;
    if ((flags & kFOnlyHitAI) != 0 && player) return true;
    if ((flags & kFOnlyHitPlayer) != 0 && !player) return true;
    if ((flags & kFIgnorePassive) != 0 && !player && !IsAIControlled(target)) return true;
    const PickupsHost& host = PickupsHost_Get();
    if ((flags & kFIgnoreInvulnerable) == 0 && host.soldierInvulnerable != nullptr &&
        host.soldierInvulnerable(target))
        return true;
    return (collision->HitFlags & kHitThrow) != 0 && host.thrownHitActive != nullptr &&
           host.thrownHitActive(target);
}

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
