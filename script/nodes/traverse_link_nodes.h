// The traverse link and path nodes: they glue a traversal move to the creature's link state and
// path controller. Link enter marks the link as entered and runs its callback once per use,
// link exit clears the state when the move ends, path synch resynchronises the path near the
// end of a move (at its Update), path idle drives the hanging pose's phase by hand, path
// additive raises idle-additive requests on a cool-down, approach starts the approach to a
// path, and set/restore weapon swap the weapon mode around a traversal. Main thread.
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct tActionTraversePathIdle {
    ActionScript head;
    float Target;    // phase 0..1 to settle at
    float Speed;     // phase units per second
    float Damping;   // seconds of the ease window
    float Frequency; // Hz of the wobble
    float Amplitude; // hundredths of a phase
    uint8_t reserved[4];
};
struct tActionTraversePathAdditive {
    ActionScript head;
    float CoolDownTimeMin;
    float CoolDownTimeMax;
};
struct tActionTraversalApproach {
    ActionScript head;
    float EnterDistance;
    float ShortRangeApproachDistance;
    float TweenTimeToEnter;
    uint8_t reserved0[4];
    uint64_t WeaponMode;
    float TimeOutTime;
    uint8_t reserved1[4];
    const uint64_t* WeaponModeList; // a list: pointer and count
    uint32_t WeaponModeCount;
    uint8_t reserved2[4];
};
struct tActionTraversalSetWeapon {
    ActionScript head;
    uint64_t WeaponMode;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tActionTraversePathIdle, Amplitude) == 40 && sizeof(tActionTraversePathIdle) == 48);
static_assert(offsetof(tActionTraversePathAdditive, CoolDownTimeMax) == 28 &&
              sizeof(tActionTraversePathAdditive) == 32);
static_assert(offsetof(tActionTraversalApproach, WeaponMode) == 40 &&
              offsetof(tActionTraversalApproach, WeaponModeList) == 56 &&
              sizeof(tActionTraversalApproach) == 72);
static_assert(offsetof(tActionTraversalSetWeapon, WeaponMode) == 24 &&
              sizeof(tActionTraversalSetWeapon) == 32);
#pragma GCC diagnostic pop

class SCR_TraverseLinkEnter : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_TraverseLinkExit : public ms::script::Helper {
public:
    void OnStop(goSoldier* creature) override;
};

class SCR_TraversePathSynch : public ms::script::Helper {
public:
    /// The node's Update: the path resynchronised once the active move is at 0.94 or later.
    void OnDeactivate(goSoldier* creature) override;
};

class SCR_TraversePathIdle : public ms::script::Helper {
public:
    void OnStart(goSoldier* creature) override;
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }

    float phase;
    float settledTime;
    float easeWindow;
    uint8_t rising;
};

class SCR_TraversePathAdditive : public ms::script::Helper {
public:
    void OnStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    /// The node's Update: the request cleared.
    void OnDeactivate(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = kReplaceSameType; }

    void Draw(goSoldier* creature);
    float minimum;
    float maximum;
    float coolDown;
};

class SCR_TraversalApproach : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_TraversalSetWeapon : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_TraversalRestoreWeapon : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
