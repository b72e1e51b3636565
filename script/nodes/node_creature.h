// What the node families read and write of creatures beyond the framework's access: fields
// the creature code does not hold yet come through this table (the engine's answers leave
// them alone: seams of `wyrmfall --seams`), the rest is the creature's own. Main thread.
//
//   if (uint8_t* bits = NodeCreature().blockBlendFlags(creature)) *bits |= 4;
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goSoldier;
class goPlayer;

/// The creature state the creature-state nodes write; a null entry is state the creature does
/// not hold (yet).
struct NodeCreatureState {
    uint8_t* phase;
    uint8_t* heldPhase;        // 255: none
    float* minCombatDistance;  // -1.0: none
    uint16_t* healthThreshold; // signed 16-bit
    uint32_t* circleIcon;      // signed 32-bit id
    uint8_t* circleIconOn;
    uint32_t* tagBits;         // the move system's
    uint32_t tagInversionMask; // of the move system's tuning
};

/// The one-frame facing override of a creature's turning record.
struct FacingOverride {
    float yaw;
    uint8_t flags; // kFacingOverrideSet
    float blend;
    int32_t kind;   // kFacingOverrideImpulse, kFacingOverrideTargetRedirect
    uint32_t frame; // the global frame counter when it was set
};
constexpr uint8_t kFacingOverrideSet = 0x20;
constexpr int32_t kFacingOverrideImpulse = 5;
constexpr int32_t kFacingOverrideTargetRedirect = 7;

/// The desired directions of a creature's move-state record; the alternate flag picks the second.
struct NodeMoveState {
    Vec4 desired[2];
    uint8_t alternate;
};

struct NodeCreatureFields {
    /// The creature's blockBlendFlags byte of a full soldier; null otherwise.
    uint8_t* (*blockBlendFlags)(goSoldier* creature);
    /// The creature's puppeteer flag byte; null when it has none.
    uint8_t* (*puppeteerFlags)(goSoldier* creature);
    /// The creature's synchronised-move partner, or null.
    goSoldier* (*syncPartner)(goSoldier* creature);
    /// The creature data's own team (10: unset).
    uint8_t (*dataTeam)(goSoldier* creature);
    /// The creature's aim flags (kSoldierStatusAutoAimFailed is the auto-aim failed bit).
    uint32_t* (*aimFlags)(goSoldier* creature);
    /// The move system's auto-aim search: true when it finds a target.
    bool (*findAutoAimTarget)(goSoldier* creature);
    /// Whether any of the game options' seven gameplay flags is set.
    bool (*anyGameplayOption)();
    /// The player's controller, or null.
    goPlayer* (*player)();
    /// The flags word of the creature's animation client (kAnimClothOff); null without one.
    uint32_t* (*animClientFlags)(goSoldier* creature);
    /// The left and right stick damping of the creature's input record (-1.0: no override);
    /// null without an input record.
    float* (*stickDamping)(goSoldier* creature);
    /// The creature-state nodes' view of the creature (entries null where it holds no such state).
    NodeCreatureState (*state)(goSoldier* creature);
    /// Clears the creature's velocity and pending motion (goCreature::StopMotion).
    void (*stopMotion)(goSoldier* creature);
    /// The soldier's turning record's facing override; null for a creature that is no soldier.
    FacingOverride* (*facingOverride)(goSoldier* creature);
    /// The creature's move-state record; null without one.
    const NodeMoveState* (*moveState)(goSoldier* creature);
    /// The move system's turn tuning value (0 without one).
    float (*turnTuning)(goSoldier* creature);
    /// The animation system's turn field; null without an animation system.
    int32_t* (*animTurn)(goSoldier* creature);
    /// tAnimSystem::PlayAnimation on the main state (name hash, blend time).
    void (*playAnimation)(goSoldier* creature, uint64_t animName, float blendTime);
    /// anmState_FindAnimation on the main state: the flat index, -1 when the set lacks it.
    int32_t (*findAnimation)(goSoldier* creature, uint64_t animName);
    /// tAnimSystem::PlayAnimationIndex on the main state.
    void (*playAnimationIndex)(goSoldier* creature, int32_t index, float blendTime, bool force);
};

/// The program-wide allow-use-world flag (also read and set from Lua).
void AllowUseWorld_Set(bool allowed);
bool AllowUseWorld_Get();

/// The animation client's cloth-off flag: the creature's cloth is suspended while it is set.
constexpr uint32_t kAnimClothOff = 0x100000;
/// Installs a table (null: the engine's).
void NodeCreature_Install(const NodeCreatureFields* fields);
const NodeCreatureFields& NodeCreature();

/// The team a creature fights for: its controller's override, else with the inherit-team flag
/// of its move system its synchronised partner's team, else its controller's base team, else
/// its data's; 10 without a controller.
uint8_t Creature_GetTeam(goSoldier* creature);
