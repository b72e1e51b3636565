// SCR_Tether: ties a creature to its move target for the window. It keeps the target in the
// move system's tether slot, lends the creature the target's tether bank, switches the
// target's move flags and reactive controller into their tethered form, and as the listener of
// the creature's strafe-velocity message (type 21) bends outward strafing once the rope is
// taut, asking for the tether moves 54, 55 and 56. A dead or missing target asks for move 55
// every frame. Main thread.
#pragma once

#include "script/msg_listener.h"
#include "script/nodes/body/body_creature.h"
#include "script/script_node.h"

#include <cstdint>

namespace msg {
/// The creature's strafe velocity, offered to its listeners for adjustment.
struct StrafeVelocityModifier {
    int32_t type = kStrafeVelocityModifier;
    Vec4 velocity;
    Vec4 adjusted;
};
} // namespace msg

/// The tether's definition: the script head alone.
struct ActionTether {
    ActionScript head;
};

/// The tether's pull of a strafe velocity: with the rope of length L taut at horizontal
/// distance o, outward motion along the unit direction t to the target loses min((o - L)·10/L, 1)
/// of the speed. Unchanged when L <= 0, o < L or the motion is not outward.
F3 Tether_AdjustVelocity(F3 velocity, F3 towardTarget, float distance, float length);

class SCR_Tether : public ms::script::Helper, public msg::EmbeddedListener<msg::StrafeVelocityModifier> {
public:
    SCR_Tether() : msg::EmbeddedListener<msg::StrafeVelocityModifier>(msg::kStrafeVelocityModifier) {}
    // (25.122: tTether {StrafeRange, NavBank, Tags} is the target's TetherData.)
    void OnStart(goSoldier* creature) override;
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }
    bool OnMessage(const msg::StrafeVelocityModifier& message) override;

    bool bankPushed = false;

private:
    goSoldier* Target(goSoldier* creature) const;
    /// The reactive controller of the target when it is in tether mode; null otherwise.
    static ReactiveTether* TetherMode(goSoldier* target);
};
