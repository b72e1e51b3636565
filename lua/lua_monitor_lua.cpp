// The "Monitor" class: the three creating functions, the 17 methods and the metamethods.
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_monitor.h"
#include "lua/lua_neighbours.h"

#include <cstring>

namespace {

// Indexed by the type number the entityVariable hook returns, so the order is fixed. Entries 3 to
// 7 serve only the error text, and index 8 matches kMonitorVariableNone.
constexpr const char* kVariableTypeNames[] = {"float",    "int",       "bool",        "string", "float_addr",
                                              "int_addr", "bool_addr", "string_addr", "unknown"};

// Argument 1 is tried as a vector first, then as a game object. The code below the error call
// relies on that call not returning, since `object` would still be null.
int CreateLookAtMonitor(lua_State* L) {
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (!LuaToVector(L, 1, position)) {
        const LuaNeighbourHooks& hooks = LuaNeighbours();
        goGameObject* object = LuaToGameObject(L, 1);
        if (object == nullptr) {
            static const LuaClassDesc* const kAccepted[] = {&g_LuaClassVector, &g_LuaClassGameObject};
            LuaRaiseExpectedOneOfError(L, 1, kAccepted);
        }
        // Where the object stands now: the monitor keeps watching that point.
        if (hooks.objectPosition == nullptr || !hooks.objectPosition(object, position))
            position[0] = position[1] = position[2] = 0.0f;
        position[3] = 1.0f;
    }
    // The slot is taken only after the argument has been accepted, so a bad argument raises
    // without using up one of the 255 slots.
    MonitorSlot* monitor = Monitor_Create(L, kMonitorKindLookAt);
    std::memcpy(monitor->position, position, sizeof position);
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    const float weight = hooks.onScreenWeight != nullptr ? hooks.onScreenWeight(monitor->position) : 0.0f;
    // Seeds the state from the camera's present view, so IsLookingAt has an answer before the
    // first MonitorsUpdate. Without the hook the weight is 0 and the monitor starts as not
    // looking.
    monitor->lastLooking = weight > 0.0f ? 1 : 0;
    LuaPushMonitor(L, monitor);
    return 1;
}

// The variable must already exist when this runs: its type is fixed here and later decides how
// OnValue reads its argument. Both failures raise before a slot is taken.
int CreateEntityVariableMonitor(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    // The level variables are keyed by the 32-bit hash; the 64-bit one is not its widening.
    const uint32_t hash = StringHash32NoCase(name);
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    uint64_t value = 0;
    int32_t type =
        hooks.entityVariable != nullptr ? hooks.entityVariable(hash, &value) : kMonitorVariableNone;
    // Folds any number outside 0 to 8 into "none", so -1 or 9 gives the "to exist" error and the
    // name table below is never indexed out of bounds.
    if (type < 0 || type > kMonitorVariableNone) type = kMonitorVariableNone;
    if (type == kMonitorVariableNone)
        return luaL_error(
            L, "entity variable monitor requires variable %s to exist, cannot resolve it lazily", name);
    // Only 3 to 7 get here; type 3, for example, reports "is type string(3)".
    if (type > kMonitorVariableBool)
        return luaL_error(
            L,
            "entity variable monitor only supports ints, bools, and floats at this time, variable %s "
            "is type %s(%d)",
            name, kVariableTypeNames[type], type);
    MonitorSlot* monitor = Monitor_Create(L, kMonitorKindEntityVariable);
    monitor->variableHash = hash;
    monitor->variableType = type;
    // The value at creation is the baseline that later changes are measured against.
    monitor->lastValue = value;
    LuaPushMonitor(L, monitor);
    return 1;
}

int CreateAnimFrameMonitor(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    if (object == nullptr) LuaRaiseUnboxError(L, 1, &g_LuaClassGameObject);
    MonitorSlot* monitor = Monitor_Create(L, kMonitorKindAnimFrame);
    // A bare pointer that does not keep the object alive. Monitor_ReleaseIf can test it, so
    // monitors can be released when their target goes.
    monitor->target = object;
    LuaPushMonitor(L, monitor);
    return 1;
}

// All kinds share one Lua class, so a script can call any method on any monitor; this check is
// what keeps a method off the wrong kind. Passing kMonitorKindFree skips the kind test and accepts
// any live monitor.
MonitorSlot* SelfOfKind(lua_State* L, int32_t kind, const char* message) {
    MonitorSlot* monitor = LuaCheckMonitor(L, 1);
    if (kind != kMonitorKindFree && monitor->kind != kind) luaL_error(L, "%s", message);
    return monitor;
}

constexpr char kNotLookAt[] = "expected a look at monitor?";
constexpr char kNotVariable[] = "expected an entity variable monitor?";
constexpr char kNotAnimFrame[] = "expected an anim frame monitor?";

int OnLook(lua_State* L, uint8_t want) {
    MonitorSlot* monitor = SelfOfKind(L, kMonitorKindLookAt, kNotLookAt);
    // The result is used without a null test because Monitor_AddTrigger raises when it cannot
    // deliver a trigger.
    Monitor_AddTrigger(monitor, L, 2)->wantLooking = want;
    return 0;
}
int OnLookAt(lua_State* L) {
    return OnLook(L, 1);
}
int OnLookAway(lua_State* L) {
    return OnLook(L, 0);
}

int IsLookingAt(lua_State* L) {
    // Answers from the stored state and does not look at the camera itself.
    lua_pushboolean(L, SelfOfKind(L, kMonitorKindLookAt, kNotLookAt)->lastLooking != 0);
    return 1;
}

int SetMinPercentFromScreenEdge(lua_State* L) {
    MonitorSlot* monitor = SelfOfKind(L, kMonitorKindLookAt, kNotLookAt);
    // Percent to fraction: 5 is stored as 0.05.
    monitor->minOnScreen = static_cast<float>(luaL_checknumber(L, 2)) * 0.01f;
    return 0;
}

int SetObstructable(lua_State* L) {
    // Lua truth applies: only nil, false or a missing argument turns it off, and the number 0
    // turns it on.
    SelfOfKind(L, kMonitorKindLookAt, kNotLookAt)->obstructable = lua_toboolean(L, 2) ? 1 : 0;
    return 0;
}

int SetDebugEnabled(lua_State* L) {
    SelfOfKind(L, kMonitorKindLookAt, kNotLookAt);
    return 0;
}

int OnVariableChange(lua_State* L) {
    MonitorSlot* monitor = SelfOfKind(L, kMonitorKindEntityVariable, kNotVariable);
    Monitor_AddTrigger(monitor, L, 2)->anyChange = 1;
    return 0;
}

// The wanted value is packed into 64 bits in the same form as the slot's lastValue, chosen by the
// variable's type.
int OnValue(lua_State* L) {
    MonitorSlot* monitor = SelfOfKind(L, kMonitorKindEntityVariable, kNotVariable);
    uint64_t value = 0;
    switch (monitor->variableType) {
    case kMonitorVariableInt: {
        // Truncated toward zero; a number no int holds (or NaN) could never be reached.
        const lua_Number n = luaL_checknumber(L, 2);
        // The bounds are open because truncation comes after: 2147483647.9 passes and becomes
        // 2147483647. The test must precede the cast, which is undefined in C++ for a number
        // outside int range.
        luaL_argcheck(L, n > -2147483649.0 && n < 2147483648.0, 2, "number has no int value");
        // Going through uint32_t stops sign extension: -1 becomes 0x00000000FFFFFFFF, with the
        // upper half clear.
        value = static_cast<uint32_t>(static_cast<int32_t>(n));
        break;
    }
    case kMonitorVariableFloat: {
        // Narrowed to float before its bits are taken, so 1.0 gives 0x3F800000.
        const auto f = static_cast<float>(luaL_checknumber(L, 2));
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        value = bits;
        break;
    }
    default:
        // Only bool variables get here, as creation admits just float, int and bool.
        value = lua_toboolean(L, 2) ? 1 : 0;
        break;
    }
    // Taken after the value is checked, so a bad argument 2 uses up no trigger.
    MonitorTrigger* trigger = Monitor_AddTrigger(monitor, L, 3);
    trigger->value = value;
    trigger->anyChange = 0;
    return 0;
}

// A direction that is not wanted holds -1: OnFrameForward(12, f) stores 12 forward and -1
// backward, while OnFrame stores 12 in both.
int OnFrames(lua_State* L, bool forward, bool backward) {
    MonitorSlot* monitor = SelfOfKind(L, kMonitorKindAnimFrame, kNotAnimFrame);
    const auto frame = static_cast<int32_t>(luaL_checkinteger(L, 2));
    MonitorTrigger* trigger = Monitor_AddTrigger(monitor, L, 3);
    trigger->forwardFrame = forward ? frame : -1;
    trigger->backwardFrame = backward ? frame : -1;
    return 0;
}
int OnFrame(lua_State* L) {
    return OnFrames(L, true, true);
}
int OnFrameForward(lua_State* L) {
    return OnFrames(L, true, false);
}
int OnFrameBackward(lua_State* L) {
    return OnFrames(L, false, true);
}

int MarkForSave(lua_State* L) {
    SelfOfKind(L, kMonitorKindEntityZone, "only entity zone monitors currently support MarkForSave")
        ->markedForSave = 1;
    return 0;
}

int SetTriggerCountLimit(lua_State* L) {
    // The limit belongs to the slot, so the monitor's triggers share it. The fires counted so far
    // are left as they are.
    LuaCheckMonitor(L, 1)->fireLimit = static_cast<int32_t>(luaL_checkinteger(L, 2));
    return 0;
}

int SetPrintsEnabled(lua_State* L) {
    LuaCheckMonitor(L, 1)->prints = lua_toboolean(L, 2) ? 1 : 0;
    return 0;
}

int Start(lua_State* L) {
    LuaCheckMonitor(L, 1)->running = 1;
    return 0;
}

int Stop(lua_State* L) {
    // Slot and triggers stay in place, so Start can resume the monitor as long as its box is still
    // held.
    LuaCheckMonitor(L, 1)->running = 0;
    return 0;
}

int Terminate(lua_State* L) {
    // Once the slot is freed, the box no longer resolves, and a further method call on it raises.
    Monitor_Release(LuaCheckMonitor(L, 1));
    return 0;
}

// The handle a box holds, 0 for anything that is not a Monitor box.
uint64_t BoxHandle(lua_State* L, int index) {
    // Zero can mean "no box" only while no live monitor has handle 0, which would be slot 0 with
    // serial 0.
    uint64_t handle = 0;
    return LuaToWordBox(L, index, &g_LuaClassMonitor, &handle) ? handle : 0;
}

// The box went: a stopped monitor is released at the next update, a running one keeps running.
int OnCollected(lua_State* L) {
    const uint64_t handle = BoxHandle(L, 1);
    if (handle == 0) return 0;
    // Uses the lookup that returns null instead of raising, because a stale box is normal during
    // collection. The handle match keeps an old box from marking the slot's next monitor.
    MonitorSlot* slot = LuaToMonitor(L, 1);
    if (slot != nullptr && slot->handle == handle) slot->handleCollected = 1;
    return 0;
}

int MonitorEqual(lua_State* L) {
    const uint64_t a = BoxHandle(L, 1);
    // Compares the handles alone, so two boxes of one released monitor still compare equal. The
    // zero test keeps two values that are not Monitor boxes from matching.
    lua_pushboolean(L, a != 0 && a == BoxHandle(L, 2));
    return 1;
}

int MonitorIsNil(lua_State* L) {
    lua_pushboolean(L, LuaToMonitor(L, 1) == nullptr);
    return 1;
}

// The C++ function name is also the name scripts call and the source of its hash, so renaming a
// function changes the script interface.
#define WYRM_ROW(name)                                                                                       \
    { StringHash64(#name), #name, &name }
// Not const, since attaching sorts the rows in place. The zero row marks the end and must stay
// last.
constinit LuaClassFunctionEntry g_functions[] = {
    WYRM_ROW(CreateAnimFrameMonitor),
    WYRM_ROW(CreateEntityVariableMonitor),
    WYRM_ROW(CreateLookAtMonitor),
    {0, nullptr, nullptr},
};
constinit LuaClassFunctionEntry g_methods[] = {
    WYRM_ROW(SetPrintsEnabled),
    WYRM_ROW(SetTriggerCountLimit),
    WYRM_ROW(MarkForSave),
    WYRM_ROW(Start),
    WYRM_ROW(Stop),
    WYRM_ROW(Terminate),
    WYRM_ROW(OnFrame),
    WYRM_ROW(OnFrameForward),
    WYRM_ROW(OnFrameBackward),
    WYRM_ROW(OnValue),
    WYRM_ROW(OnVariableChange),
    WYRM_ROW(OnLookAt),
    WYRM_ROW(OnLookAway),
    WYRM_ROW(SetMinPercentFromScreenEdge),
    WYRM_ROW(SetObstructable),
    WYRM_ROW(IsLookingAt),
    WYRM_ROW(SetDebugEnabled),
    {0, nullptr, nullptr},
};
#undef WYRM_ROW
// "__isnil" is kept in the records though this Lua never asks for it.
constexpr LuaClassMetamethodEntry kMonitorMetamethods[] = {
    {"__gc", &OnCollected},
    {"__eq", &MonitorEqual},
    {"__isnil", &MonitorIsNil},
    {nullptr, nullptr},
};

bool g_registered = false;

} // namespace

void LuaPushMonitor(lua_State* L, const MonitorSlot* monitor) {
    LuaPushWordBox(L, &g_LuaClassMonitor, monitor->handle);
}

MonitorSlot* LuaToMonitor(lua_State* L, int index) {
    const uint64_t handle = BoxHandle(L, index);
    // The low byte is the slot, the rest the serial: 0x0305 is slot 5, serial 3. When slot 5 is
    // reused as 0x0405, the old handle no longer matches and gives null. The free value 0xFF means
    // slot 255, which the bound rejects before the table is touched.
    const uint64_t slot = handle & 0xFF;
    if (handle == 0 || slot >= static_cast<uint64_t>(kMonitorSlotCount)) return nullptr;
    MonitorSlot* monitor = &Monitor_Slots()[slot];
    return monitor->handle == handle && monitor->kind != kMonitorKindFree ? monitor : nullptr;
}

// Callers use the result without a null test, which relies on LuaRaiseUnboxError not returning.
MonitorSlot* LuaCheckMonitor(lua_State* L, int index) {
    MonitorSlot* monitor = LuaToMonitor(L, index);
    if (monitor == nullptr) LuaRaiseUnboxError(L, index, &g_LuaClassMonitor);
    return monitor;
}

void LuaMonitor_RegisterClass() {
    // Keeps a repeated call from attaching and sorting the same tables again.
    if (g_registered) return;
    g_registered = true;
    LuaClass_AttachRows(&g_LuaClassMonitor, kLuaRowsFunctions, g_functions);
    LuaClass_AttachRows(&g_LuaClassMonitor, kLuaRowsMethods, g_methods);
    g_LuaClassMonitor.m_metamethods = kMonitorMetamethods;
}
