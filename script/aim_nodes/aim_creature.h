// What the aim and driver nodes read and write of a creature: its animation system's aim block,
// its animation client's named drivers, its aim target and frames, its time step, its message
// listeners and the player's camera reference. The engine's answers read the creature where it
// holds the state; what it does not hold yet answers "none" (seams of `wyrmfall --seams`).
// Tests put their own table in. Main thread.
//
//   if (tAnimAimBlock* aim = AimCreature().aimBlock(creature)) aim->aimValue[1] = 0.0f;
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "gameobjects/creatures/go_anim_system.h"

#include <cstdint>

class goSoldier;
struct anmNamedDriverTable;
namespace msg {
struct ListenerList;
}

struct AimCreatureAccess {
    /// The aim block of the creature's animation system; null without one.
    tAnimAimBlock* (*aimBlock)(goSoldier* creature);
    /// The named drivers of the creature's animation client; null without a client.
    anmNamedDriverTable* (*drivers)(goSoldier* creature);
    /// The point the creature aims at (w = 1) from its move target, or with `tether` its tether
    /// pair; false when there is none.
    bool (*aimTarget)(goSoldier* creature, bool tether, Vec4* out);
    /// The creature's own aim point frame, or the world matrix of the joint when its skeleton
    /// holds the hash (0: none).
    Mat44 (*aimFrame)(goSoldier* creature, uint64_t jointHash);
    /// The creature's world matrix.
    Mat44 (*worldMatrix)(goSoldier* creature);
    /// The creature's scaled frame time in seconds.
    float (*timeStep)(goSoldier* creature);
    /// The creature's message listeners; null when it has none.
    msg::ListenerList* (*listeners)(goSoldier* creature);
    /// The first reference matrix of the player's control system; false for a creature without
    /// a player controller and control system.
    bool (*cameraReference)(goSoldier* creature, Mat44* out);
    /// The global frame counter.
    uint32_t (*frameNumber)();
    /// The x and y of a stick of the player's pad (an axis that is not active reads 0; a stick
    /// the pad does not have reads no deflection); false without a control system.
    bool (*stick)(goSoldier* creature, int32_t index, float* x, float* y);
    /// The game's vertical-invert option.
    bool (*verticalInvert)();
    /// The played fraction of the animation the creature's animation system refers to (1 when
    /// there is none).
    float (*animTimeRatio)(goSoldier* creature);
    /// The current matrix of the main camera blender; false without one.
    bool (*cameraMatrix)(Mat44* out);
    /// The creature's facing direction and the first vector of its move state; false when it
    /// has no move state.
    Vec4 (*facing)(goSoldier* creature);
    bool (*moveVector)(goSoldier* creature, Vec4* out);
    /// The creature's size value, and its store (the collision capsule follows it).
    float (*size)(goSoldier* creature);
    void (*setSize)(goSoldier* creature, float value);
};

/// Installs a table (null: the engine's).
void AimCreature_Install(const AimCreatureAccess* access);

namespace aim_engine {
extern AimCreatureAccess g_access;
}

// Read by every aim node's every Execute: inline, no call to reach the table.
inline const AimCreatureAccess& AimCreature() {
    return aim_engine::g_access;
}
