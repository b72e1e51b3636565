#include "gameplay/weapons/arrows/arrow_creatures.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_combat_lookup.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/weapons/arrows/arrow.h"

namespace arrows {

uint32_t ArrowCreature_PartMask(const goSoldier* creature, int32_t partId) {
    const ms::MoveSystem* moves = creature != nullptr ? creature->moveSystem : nullptr;
    // The part id is a byte; the spheres name it as a signed one.
    const int64_t id = int8_t(uint8_t(partId));
    return moves != nullptr ? moves->GetCollisionSphereFlags(uint64_t(id), false) : kArrowDefaultPartMask;
}

int32_t ArrowCreature_HitResponse(goSoldier* creature, goSoldier* shooter, const dc::tArrow& arrow,
                                  uint32_t partMask, F3 velocity, bool* enabled) {
    *enabled = true;
    if (creature == nullptr) return kArrowResponseAnySide;
    const void* key = nullptr;
    uint64_t attacker = 0;
    Vec4 shooterAt = Vec4_Set(0, 0, 0, 1);
    if (shooter != nullptr && shooter != creature) {
        if (const DirectionalReactionEntry* entry = shooter->PickDirectionalReaction(creature, false))
            key = entry->directionKey;
        const ms::MoveSystem* moves = shooter->moveSystem;
        if (const auto* set = moves != nullptr ? static_cast<const dc::tCombat*>(moves->moveSet) : nullptr)
            attacker = set->ID;
        shooter->GetWorldPosition(&shooterAt);
    }
    int32_t side = 0;
    const dc::tHitModifier* response = Creature_ApplicableHitResponse(
        creature, arrow.Collision.Flags, arrow.Collision.HitFlags, arrow.Collision.Context, attacker, key,
        partMask, Vec4_Set(velocity.x, velocity.y, velocity.z, 0), shooterAt, &side);
    *enabled = response == nullptr || response->AllowHit != 0;
    if (side == 1) return kArrowResponseOutside;
    return side == 2 ? kArrowResponseInside : kArrowResponseAnySide;
}

} // namespace arrows
