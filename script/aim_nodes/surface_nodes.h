// "SCR_ShowTalkIcons" shows the player's talk icons while it runs, and the surface requirement
// test the combat-move executor applies before a move: two 16-bit masks (required, excluded)
// over the creature's procedural surface-contact state. Main thread.
#pragma once

#include "script/script_node.h"

#include <cstdint>

/// The surface-contact state the procedural-animation client keeps.
struct ProceduralContactState {
    uint8_t flags = 0; // 0x2 contact enabled
    uint8_t stateFlags = 0; // 0x1 updated, 0x4 with 0x1 settled, 0x80 a further condition
    uint8_t stateFlags2 = 0;
    uint8_t pathFlags = 0;
    uint8_t contactPresent = 0;
    uint8_t settleMode = 0;
    uint8_t hasSecondDirection = 0;
    uint8_t hasNormal = 0;
    float contactNormal[4] = {0, 1, 0, 0};
    float facing[4] = {0, 0, -1, 0};
    float secondDirection[4] = {0, 0, 0, 0};
    float settleTimer = 0.0f;
    float settleBlend = 1.0f;
    int32_t currentLimb = -1;

    /// The contact kind of the normal: 1 up, 2 down, else 1, 3, 4 or 2 by the signed angle
    /// between its horizontal direction and the facing.
    int32_t ClassifyNormal() const;
};

/// A move entry's surface requirement.
struct SurfaceRequirement {
    uint16_t required;
    uint16_t excluded;
};

/// What the test reads of the creature besides its contact state: whether the motion override
/// decides "down" (flag 0x10) and its motion-controller state byte, and whether the current
/// limb's joint z axis points down.
struct SurfaceCreature {
    const ProceduralContactState* contact; // null: no procedural-animation client
    bool motionOverride;
    uint8_t motionState;
    bool limbPointsDown;
};

/// True when the requirement passes (a null one always does).
bool goSoldier_MoveRequirementsMet(const SurfaceCreature& creature, const SurfaceRequirement* requirement);

struct TalkIconAccess {
    /// The player's showTalkIcons byte when the creature's brain is the player; else null.
    uint8_t* (*showTalkIcons)(goSoldier* creature);
};
void TalkIcons_Install(const TalkIconAccess* access);
const TalkIconAccess& TalkIcons();

class SCR_ShowTalkIcons final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};
