// "SCR_Modulate" moves the creature's size value toward a target at a fixed speed through a
// detached "SCR_ModulateDelegate", which runs until the value arrives; a later SCR_Modulate on
// the creature retargets the running delegate (message 54) instead of making a second one.
// Main thread.
#pragma once

#include "script/msg_listener.h"
#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

struct ActionModulate {
    uint8_t header[24];
    uint8_t ModulateTarget; // 0: the creature's size value; nothing else is acted on
    uint8_t reserved[3];
    float TargetValue;
    float ModulateVelocity; // units a second
    uint8_t reserved1[4];
};
static_assert(sizeof(ActionModulate) == 40 && offsetof(ActionModulate, ModulateVelocity) == 32);

namespace msg {
struct ModulateScript {
    int32_t type = kModulateScript;
    const ActionScript* block = nullptr;
};
} // namespace msg

/// One step of a value toward a target at `velocity` a second over dt: the target once the step
/// reaches or passes it. `arrived` tells whether the distance before the step was below 0.01.
float Modulate_Step(float value, float target, float velocity, float dt, bool* arrived);

class SCR_Modulate final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_ModulateDelegate final : public ms::script::DetachedHelper,
                                   public msg::EmbeddedListener<msg::ModulateScript> {
public:
    SCR_ModulateDelegate() : msg::EmbeddedListener<msg::ModulateScript>(msg::kModulateScript) {}
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    bool OnMessage(const msg::ModulateScript& message) override;

    const ActionScript* block = nullptr;
    bool ended = false;
};
static_assert(sizeof(SCR_ModulateDelegate) <= 256, "the medium helper pool");
