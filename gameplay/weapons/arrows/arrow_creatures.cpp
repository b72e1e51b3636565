/*
 * Decides how an arrow meets a struck creature from that creature's move system, controller and
 * hit tables. The part mask has to be fetched first, because both the hit response and the defence
 * take it as an argument. The functions keep no state of their own. A null creature gets a neutral
 * answer from each: the default mask, any side with the hit enabled, no sheet, no defence.
 */
#include "gameplay/weapons/arrows/arrow_creatures.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/go_combat_lookup.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/hits/hit_types.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/movement/branches/move_list.h"
#include "gameplay/weapons/arrows/arrow.h"

namespace arrows {

uint32_t ArrowCreature_PartMask(const goSoldier* creature, int32_t partId) {
    const ms::MoveSystem* moves = creature != nullptr ? creature->moveSystem : nullptr;
    // The part id is a byte; the spheres name it as a signed one.
    const int64_t id = int8_t(uint8_t(partId));
    // The byte is sign-extended before the lookup: 0xFF becomes -1 and is passed as
    // 0xFFFFFFFFFFFFFFFF, where a zero extension would ask for sphere 255.
    return moves != nullptr ? moves->GetCollisionSphereFlags(uint64_t(id), false) : kArrowDefaultPartMask;
}

int32_t ArrowCreature_HitResponse(goSoldier* creature, goSoldier* shooter, const dc::tArrow& arrow,
                                  uint32_t partMask, F3 velocity, bool* enabled) {
    *enabled = true;
    if (creature == nullptr) return kArrowResponseAnySide;
    const void* key = nullptr;
    uint64_t attacker = 0;
    Vec4 shooterAt = Vec4_Set(0, 0, 0, 1);
    // An arrow striking its own shooter skips this block like one without a shooter: no direction
    // key, attacker id 0 and the origin as the shooter's position.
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

namespace {

// The settings kind of a passive creature and its flag that makes arrows treat it as a sheet.
constexpr uint8_t kAISettingsPassive = 5;
constexpr uint8_t kPassiveArrowsTreatAsSheet = 0x1;

} // namespace

bool ArrowCreature_IsSheet(const goSoldier* creature) {
    goCreatureController* brain = creature != nullptr ? creature->GetController() : nullptr;
    goReactiveController* reactive = brain != nullptr ? brain->AsReactive() : nullptr;
    const dc::tAIBase* data = reactive != nullptr ? reactive->data : nullptr;
    // A weapon's settings extend the passive ones but are of their own kind: only kind 5 counts.
    if (data == nullptr || data->Type != kAISettingsPassive) return false;
    // The Type check above is what makes this downcast valid.
    return (static_cast<const dc::tPassiveAI*>(data)->PassiveFlags & kPassiveArrowsTreatAsSheet) != 0;
}

uint32_t ArrowCreature_Defend(goSoldier* creature, goSoldier* shooter, const dc::tArrow& arrow,
                              uint32_t partMask, F3 velocity) {
    if (creature == nullptr || (arrow.Collision.Flags & eHitFlags::kFUnblockable) != 0) return 0;
    uint32_t answer = 0;
    uint8_t inReach = 0;
    // Without defence data the running moves' blocks are asked for every part.
    if (ms::MoveList::SelectMove(creature->moveSystem, shooter, creature, arrow.Collision.HitFlags, ~0u, 0,
                                 &inReach))
        answer = kArrowDefenceBlocked | (inReach != 0 ? kArrowDefenceParried : 0u);
    // Asked only when no running move has blocked, so a front block never carries the parried bit.
    if ((answer & kArrowDefenceBlocked) == 0 && (partMask & kArrowPartBlocksFromFront) != 0) {
        Mat44 world;
        creature->GetWorldMatrix(&world);
        const F3 facing{-Vec4_GetX(world.r[2]), -Vec4_GetY(world.r[2]), -Vec4_GetZ(world.r[2])};
        // With a facing of (0, 0, -1), a velocity of (0, 0, 30) gives -30 and is blocked, while
        // (0, 0, -30) comes from behind and is not. The negated test also blocks an arrow flying
        // exactly sideways or with a zero or NaN velocity.
        if (!(Dot(velocity, facing) > 0.0f)) answer |= kArrowDefenceBlocked;
    }
    return answer;
}

} // namespace arrows
