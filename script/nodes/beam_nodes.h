// The beam script nodes. "SCR_BeamAttack" (filed under the hash of "CR_BeamAttack") claims a
// straight beam for its creature's object at its first start, never tries again when the table
// is full, and frees its slot when it stops. "SCR_BeamAttackChasePlayer" (under
// "CR_BeamAttackChasePlayer") remembers where the player stood at its first start, waits its
// PrepareTime in the object's time, then claims a chase beam aimed there, trying again each frame
// while the table is full; while it runs it keeps the beam on its own definition (a node that took
// it over gives its own), and it frees only the beam it was given. Main thread.
#pragma once

#include "core/math/vec4.h"
#include "script/script_node.h"

#include <cstdint>

class goGameObject;
namespace dc {
struct tActionBeamAttackChasePlayer;
}

class SCR_BeamAttack final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;

    int32_t slot = -1;
    uint32_t generation = 0;
};
static_assert(sizeof(SCR_BeamAttack) <= 64);

bool SCR_BeamAttack_Register(const char* name);

class SCR_BeamAttackChasePlayer final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    /// A new chase node on the creature takes this one over.
    void GetReplaceFlags(int32_t* out) override { *out = 2; }
    /// The first start's state: the preparation time and the player's place.
    void Begin(const dc::tActionBeamAttackChasePlayer* chase);
    /// One execute of `dt` seconds of the object's time.
    void Step(goGameObject* object, const dc::tActionBeamAttackChasePlayer* chase, float dt);

    Vec4 targetPosition = {};
    int32_t slot = -1;
    uint32_t generation = 0;
    float prepareRemaining = 0.0f;
};

bool SCR_BeamAttackChasePlayer_Register(const char* name);
