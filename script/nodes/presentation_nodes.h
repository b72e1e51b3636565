// Nodes that change how a creature is presented or steered while a move runs: SCR_ClothControl
// (the animation client's cloth-off flag, once, marked finished; the setting stays),
// SCR_IgnoreCulling (the controller keeps its AI running while culled, first start to stop) and
// SCR_OverrideStickDamping (the input record's stick damping; exactly -1.0 or NaN: no change;
// both back to -1.0 at stop). Main thread.
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct ActionClothControl {
    ActionScript head;
    uint8_t Enabled;
};
struct ActionIgnoreCulling {
    ActionScript head;
};
struct ActionOverrideStickDamping {
    ActionScript head;
    float LeftStickDamping;
    float RightStickDamping;
};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(ActionClothControl, Enabled) == 24 && sizeof(ActionClothControl) == 32);
static_assert(offsetof(ActionOverrideStickDamping, LeftStickDamping) == 24 &&
              offsetof(ActionOverrideStickDamping, RightStickDamping) == 28 &&
              sizeof(ActionOverrideStickDamping) == 32);
#pragma GCC diagnostic pop

class SCR_ClothControl : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_IgnoreCulling : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};

class SCR_OverrideStickDamping : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};
