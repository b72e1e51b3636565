// Small creature-state nodes: SCR_SetWeaponMode plays the weapon mode's move once, SCR_ForceAirState
// holds the movement record's force-air bit while it runs, the stats-buff pair adds a buff (taken
// back at the node's end unless it persists) or removes one, and SCR_SetInteract holds the
// creature's interaction open while it runs and may mark its end finished; SCR_InteractLuaHook
// raises a named hook on the creature and the object of its interaction. Main thread.
#pragma once

#include "script/script_node.h"

#include <cstddef>
#include <cstdint>

/// Hook names longer than this are cut.
constexpr int32_t kInteractHookNameLength = 63;
/// The movement state record's flag that forces the air state.
constexpr uint8_t kMovementForceAirState = 0x4;

struct tActionSetWeaponMode {
    ActionScript head;
    uint64_t WeaponMode; // name hash
    uint8_t Immediate;
    uint8_t reserved[7];
};

struct tActionStatsBuffAdd {
    ActionScript head;
    uint64_t Attribute; // the buff key
    uint64_t StatsType; // the source key
    float AddBuff;
    uint8_t ApplyTo; // 1 to 6
    uint8_t reserved0[3];
    float Range;
    uint8_t LifeTime; // persists after the node
    uint8_t reserved1[3];
    float Duration;
    uint32_t reserved2;
};

struct tActionStatsBuffRemove {
    ActionScript head;
    uint64_t Attribute;
    uint64_t StatsType; // 0: any source
};
struct tActionInteractLuaHook {
    ActionScript head;
    uint64_t TemplateSymbol;
    const char* HookName;
    uint8_t HookName_IsNull; // 1: no hook
    uint8_t reserved[7];
};

struct tActionSetInteract {
    ActionScript head;
    uint64_t TemplateSymbol;
    uint8_t Exit;        // the end counts as finished
    uint8_t Exit_IsNull; // 1: Exit is not read
    uint8_t reserved[6];
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(tActionSetWeaponMode, Immediate) == 32 && sizeof(tActionSetWeaponMode) == 40);
static_assert(offsetof(tActionStatsBuffAdd, AddBuff) == 40 && offsetof(tActionStatsBuffAdd, ApplyTo) == 44 &&
              offsetof(tActionStatsBuffAdd, Range) == 48 && offsetof(tActionStatsBuffAdd, LifeTime) == 52 &&
              offsetof(tActionStatsBuffAdd, Duration) == 56 && sizeof(tActionStatsBuffAdd) == 64);
static_assert(offsetof(tActionInteractLuaHook, HookName) == 32 &&
              offsetof(tActionInteractLuaHook, HookName_IsNull) == 40 && sizeof(tActionInteractLuaHook) == 48);
static_assert(offsetof(tActionSetInteract, Exit) == 32 && offsetof(tActionSetInteract, Exit_IsNull) == 33 &&
              sizeof(tActionSetInteract) == 40);
static_assert(offsetof(tActionStatsBuffRemove, StatsType) == 32 && sizeof(tActionStatsBuffRemove) == 40);
#pragma GCC diagnostic pop

class SCR_SetWeaponMode : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_ForceAirState : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};

class SCR_StatsBuffAdd : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnDeactivate(goSoldier* creature) override;
};

class SCR_StatsBuffRemove : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};

class SCR_SetInteract : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
};

class SCR_InteractLuaHook : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
};
