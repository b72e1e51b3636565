/*
 * Carries out one-off and held changes to the player, plus two placements: turning relative to the
 * stick and snapping a creature to a hero joint. The state nodes go through PlayerOf, whose
 * pointers are null when there is no player to act on, so each write is guarded by its own
 * pointer. Marking and restoring a weapon share one stored hash, with 0 meaning that nothing is
 * marked.
 */
#include "script/combat_nodes/player_nodes.h"

#include "core/math/mat44.h"
#include "core/math/mat44_build.h"
#include "core/math/vec4.h"
#include "framework/schema/schema_types.h"
#include "script/combat_nodes/combat_creature.h"
#include "script/script_support.h"

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tActionAlignToStickDir, Stick) == 24 &&
              offsetof(dc::tActionAlignToStickDir, Adjustment) == 25 &&
              offsetof(dc::tActionAlignToStickDir, Dampening) == 28);
static_assert(offsetof(dc::tActionPlayerMaxPadVelocityOverride, MaxControllerSpeed) == 24 &&
              sizeof(dc::tActionPlayerMaxPadVelocityOverride) == 32);
static_assert(offsetof(dc::tActionAttachToHero, HeroJoint) == 24 &&
              offsetof(dc::tActionAttachToHero, Joint) == 32 && sizeof(dc::tActionAttachToHero) == 40);
#pragma GCC diagnostic pop

namespace {

CombatPlayer PlayerOf(goSoldier* creature) {
    return creature != nullptr ? CombatCreature().player(creature) : CombatPlayer{};
}

} // namespace

void SCR_PlayerMaxPadVelocityOverride::OnFirstStart(goSoldier* creature) {
    if (float* cap = PlayerOf(creature).maxPadVelocityOverride)
        *cap = ActionRecord_As<dc::tActionPlayerMaxPadVelocityOverride>(Definition()).MaxControllerSpeed;
    // Finishing the node does not lift the cap; the 0 written in OnDeactivate does.
    MarkNodeFinished();
}

void SCR_PlayerMaxPadVelocityOverride::OnDeactivate(goSoldier* creature) {
    if (float* cap = PlayerOf(creature).maxPadVelocityOverride) *cap = 0.0f;
}

void SCR_FleeceIsActive::OnFirstStart(goSoldier* creature) {
    if (uint32_t* flags = PlayerOf(creature).flags) *flags |= kPlayerFleeceActive;
}

void SCR_FleeceIsActive::OnStop(goSoldier* creature) {
    // Clears this one bit and leaves the other player flags as they are.
    if (uint32_t* flags = PlayerOf(creature).flags) *flags &= ~kPlayerFleeceActive;
}

void SCR_MarkCurrentPlayerWeapon::OnFirstStart(goSoldier* creature) {
    if (uint64_t* mark = PlayerOf(creature).markedWeaponMode) *mark = CombatCreature().weaponMode(creature);
}

void SCR_RestoreMarkedPlayerWeapon::OnFirstStart(goSoldier* creature) {
    uint64_t* mark = PlayerOf(creature).markedWeaponMode;
    // The mark is used up once played, so a second restore does nothing until a weapon is marked
    // again.
    if (mark == nullptr || *mark == 0) return;
    CombatCreature().playMoveByHash(creature, *mark, 0, 1);
    *mark = 0;
}

void SCR_AlignToStickDir::OnFirstStart(goSoldier* creature) {
    const auto record = ActionRecord_As<dc::tActionAlignToStickDir>(Definition());
    // Another stick or adjustment has no direction to turn to.
    if (creature == nullptr || record.Stick > 1 || record.Adjustment > kFAlignRightOfStick) return;
    const CombatCreatureFields& fields = CombatCreature();
    Vec4 stick;
    if (!fields.stickDirection(creature, record.Stick, &stick)) return;
    // Height is dropped so the turn stays in the ground plane.
    const Vec4 flat = Vec4_Set(Vec4_GetX(stick), 0.0f, Vec4_GetZ(stick), 0.0f);
    // The limit is on the squared length, so a deflection under 0.1 falls back to the facing
    // instead of normalizing near zero. A stick of (0.05, 0.05) gives 0.005 and uses the facing;
    // (0.3, 0.4) gives 0.25 and becomes (0.6, 0.8).
    const Vec4 e = Vec4_GetX(Vec4_Dot3(flat, flat)) >= 0.01f ? Vec3_Normalize(flat) : fields.facing(creature);
    Vec4 toward = e;
    if (record.Adjustment == kFAlignAwayFromStick) toward = Vec4_Neg(e);
    if (record.Adjustment >= kFAlignLeftOfStick) {
        Mat44 world = Mat44_Identity();
        if (!fields.worldMatrix(creature, &world)) return;
        Mat44 quarter;
        // A quarter turn about the creature's own up axis, normalized in case the matrix carries
        // scale. Right is the negated left, so one rotation serves both.
        Mat44_FromAxisAngle(&quarter, Vec3_Normalize(Mat44_Row(world, 1)), 1.5707964f);
        const Vec4 h = Mat44_Transform(Vec4_Set(Vec4_GetX(e), Vec4_GetY(e), Vec4_GetZ(e), 0.0f), quarter);
        toward = record.Adjustment == kFAlignLeftOfStick ? h : Vec4_Neg(h);
    }
    fields.turnTowards(creature, toward, record.Dampening);
}

void SCR_AttachToHero::OnExecute(goSoldier* creature) {
    const CombatCreatureFields& fields = CombatCreature();
    goSoldier* hero = fields.hero();
    if (creature == nullptr || hero == nullptr || hero == creature) return;
    const auto record = ActionRecord_As<dc::tActionAttachToHero>(Definition());
    Mat44 heroJoint, joint, world;
    // If either joint or the world matrix is unavailable, the creature keeps its transform for
    // this execute.
    if (!fields.jointWorld(hero, record.HeroJoint, &heroJoint) ||
        !fields.jointWorld(creature, record.Joint, &joint) || !fields.worldMatrix(creature, &world))
        return;
    // W x J^-1 x H: the joint lands on the hero joint whatever its offset from the root (the plain
    // H x W x J^-1 only does so for the root itself).
    Mat44 jointInverse, toJoint, placed;
    Mat44_InverseAffine(&jointInverse, joint);
    // Mul takes its output as the middle argument. With translations only, a root at x = 10, its
    // joint at 12 and the hero joint at 50 give 10 - 12 + 50 = 48, which puts the joint at 50.
    Mat44::Mul(world, toJoint, jointInverse);
    Mat44::Mul(toJoint, placed, heroJoint);
    fields.setWorldTransform(creature, placed);
}
