// Monitors: a script watches one condition (the camera looking at a point, an entity variable,
// a game object's animation frame) and is called back when it changes. 255 monitor slots and 512
// triggers live in two fixed global tables shared by all scripts; MonitorsUpdate evaluates every
// monitor once a frame (the Lua server's post-update) in one walk over the triggers, kept sorted
// by (slot, serial, number).
//
//   local m = game.Monitor.CreateAnimFrameMonitor(self)
//   m:OnFrameForward(12, function() Footstep() end)
//   m:SetTriggerCountLimit(1)
//
// A handle is slot + (serial << 8), so a stale Monitor value is refused once its slot is reused.
// Callbacks live in the creator VM's registry "_MONITORCALLBACKS"[slot][number]. Main thread.
#pragma once

#include <cstdint>

struct lua_State;
class goGameObject;
class LuaClientBase;
class LuaContext;
class wadContext;

constexpr int32_t kMonitorSlotCount = 255;
constexpr int32_t kMonitorTriggerCount = 512;
constexpr uint64_t kMonitorFree = 0xFF;

enum eMonitorKind : int32_t {
    kMonitorKindFree = 0,
    kMonitorKindAnimFrame = 1,
    kMonitorKindEntityZone = 3,
    kMonitorKindEntityVariable = 6,
    kMonitorKindLookAt = 9,
};

/// Entity variable types; 8: no such variable.
enum eMonitorVariableType : int32_t {
    kMonitorVariableFloat = 0,
    kMonitorVariableInt = 1,
    kMonitorVariableBool = 2,
    kMonitorVariableNone = 8,
};

struct MonitorSlot {
    // What the per-frame walk reads comes first: one cache line a slot.
    uint64_t handle = kMonitorFree;
    int32_t kind = kMonitorKindFree;
    uint8_t running = 0;
    uint8_t prints = 1;
    uint8_t markedForSave = 0;
    uint8_t handleCollected = 0;
    int32_t lastFrame = -1;
    int32_t clipFrames = -1;                // the frames of the clip length last read (of NaN at first)
    uint32_t clipLengthBits = ~uint32_t{0}; // that clip length, as float bits
    uint8_t lastLooking = 0;
    uint8_t obstructable = 0;
    LuaClientBase* client = nullptr;
    LuaContext* context = nullptr;
    goGameObject* target = nullptr;
    lua_State* state = nullptr;
    int32_t triggerCount = 0;
    int32_t fireCount = 0;
    int32_t fireLimit = 0; // 0 or less: no limit
    int32_t variableType = kMonitorVariableNone;
    void* reference2 = nullptr;
    uint32_t variableHash = 0;         // the level variables' 32-bit upper-case name hash
    uint64_t lastValue = ~uint64_t{0}; // float bits, int32 or bool by the variable's type
    float position[4] = {};
    float minOnScreen = 0.0f;
};

struct MonitorTrigger {
    uint64_t monitor = kMonitorFree;
    int32_t number = -1;
    int32_t callbackIndex = -1;
    int32_t forwardFrame = -1;
    int32_t backwardFrame = -1;
    uint64_t value = 0;
    uint8_t anyChange = 0;
    uint8_t wantLooking = 0;
};

/// The tables (tests and the benchmark read them).
MonitorSlot* Monitor_Slots();
MonitorTrigger* Monitor_Triggers();
int32_t Monitor_TriggersInUse();
int32_t Monitor_InUse();

/// Every slot and trigger back to its free values, counters 0 (start-up).
void Monitor_ResetAll();
/// The first free slot, set up for the state's client; raises "ran out of monitors!".
MonitorSlot* Monitor_Create(lua_State* L, int32_t kind);
/// A trigger of the monitor with the callback at `callbackIndex`; raises "ran out of triggers!"
/// or "expected a callback function as argument %d?".
MonitorTrigger* Monitor_AddTrigger(MonitorSlot* monitor, lua_State* L, int callbackIndex);
void Monitor_Release(MonitorSlot* monitor);
void Monitor_ReleaseForState(lua_State* L);
/// Releases every monitor whose creator state, target or second reference satisfies `test`.
void Monitor_ReleaseIf(bool (*test)(const void* pointer, void* argument), void* argument);
/// Releases the monitors of a package that goes: made by its scripts or pointing into its heap.
void LuaMonitor_DropPackage(wadContext* package);
/// The per-frame evaluation.
void MonitorsUpdate();

/// Boxing: a "Monitor" box holds the handle; LuaToMonitor answers null for a stale one.
void LuaPushMonitor(lua_State* L, const MonitorSlot* monitor);
MonitorSlot* LuaToMonitor(lua_State* L, int index);
MonitorSlot* LuaCheckMonitor(lua_State* L, int index);
/// Attaches the "Monitor" class's functions, methods and metamethods (once), each row table
/// sorted and counted, in the start-up order of the root namespaces. One class holds every
/// monitor kind's creator and methods (LuaMonitor_RegisterMethods).
void LuaMonitor_RegisterClass();
