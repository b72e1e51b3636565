#include "lua/lua_monitor.h"

#include "core/memory/heap_zone.h"
#include "framework/server/svr_globals.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/lua_context.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

constexpr char kCallbacksKey[] = "_MONITORCALLBACKS";
constexpr int kCallbackArraySlots = 64;

MonitorSlot g_slots[kMonitorSlotCount];
MonitorTrigger g_triggers[kMonitorTriggerCount];
int32_t g_inUse = 0;
int32_t g_triggersInUse = 0;
uint64_t g_serial = 0;
bool g_sortTriggers = false;
bool g_walking = false; // MonitorsUpdate is walking the table: it must not be reordered

uint32_t SlotOf(uint64_t handle) {
    return static_cast<uint32_t>(handle & 0xFF);
}
uint64_t SerialOf(uint64_t handle) {
    return handle >> 8;
}

// The order of the trigger table: slot byte, then serial, then number. Free records (0xFF)
// have slot byte 255, which no monitor has, so they gather at the end.
bool TriggerBefore(const MonitorTrigger& a, const MonitorTrigger& b) {
    if (SlotOf(a.monitor) != SlotOf(b.monitor)) return SlotOf(a.monitor) < SlotOf(b.monitor);
    if (SerialOf(a.monitor) != SerialOf(b.monitor)) return SerialOf(a.monitor) < SerialOf(b.monitor);
    return a.number < b.number;
}

bool HandleBefore(uint64_t a, uint64_t b) {
    if (SlotOf(a) != SlotOf(b)) return SlotOf(a) < SlotOf(b);
    return SerialOf(a) < SerialOf(b);
}

// Sorted by (slot, serial, number), the free records dropped from the end.
void SortTriggers() {
    std::sort(g_triggers, g_triggers + g_triggersInUse, &TriggerBefore);
    while (g_triggersInUse > 0 && g_triggers[g_triggersInUse - 1].monitor == kMonitorFree) --g_triggersInUse;
    g_sortTriggers = false;
}

void FreeTrigger(MonitorTrigger* trigger) {
    *trigger = MonitorTrigger{};
    g_sortTriggers = true;
}

// Pushes registry "_MONITORCALLBACKS", made when missing.
void PushCallbacks(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kCallbacksKey);
    if (lua_istable(L, -1)) return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kCallbacksKey);
}

bool Holds(const MonitorSlot* monitor, uint64_t handle) {
    return monitor->handle == handle && monitor->kind != kMonitorKindFree;
}

// The creator still runs scripts: its client and context active, its context not paused or
// halted, the client attached, the context's scripts started.
bool CreatorLive(const MonitorSlot& monitor) {
    const LuaClientBase* client = monitor.client;
    const LuaContext* context = monitor.context;
    if (client == nullptr || context == nullptr || !client->IsActive() || client->context != context)
        return false;
    if (!context->IsActive() || context->halted != 0 || !context->started) return false;
    return !(context->pausable != 0 && svrHaltPausable != 0);
}

// Calls the trigger's callback; false when the callback ended its own monitor (the walk over the
// monitor's triggers stops there). `ran` is set when a callback may have run.
bool Fire(MonitorSlot* monitor, const MonitorTrigger& trigger, bool* ran) {
    if (monitor->fireLimit > 0 && monitor->fireCount >= monitor->fireLimit) return true;
    ++monitor->fireCount;
    *ran = true;
    const uint64_t handle = monitor->handle;
    lua_State* L = monitor->state;
    if (L == nullptr || monitor->client == nullptr) return true;
    {
        ScopedLuaRequestQueueImmediate scope(monitor->client);
        const int top = lua_gettop(L);
        lua_getfield(L, LUA_REGISTRYINDEX, kCallbacksKey);
        if (lua_istable(L, -1)) {
            lua_rawgeti(L, -1, static_cast<int>(SlotOf(handle)));
            if (lua_istable(L, -1)) {
                lua_rawgeti(L, -1, trigger.callbackIndex);
                // Unprotected, like every hook call: an error goes to the panic handler.
                if (lua_isfunction(L, -1)) lua_call(L, 0, 0);
            }
        }
        lua_settop(L, top);
    }
    return Holds(monitor, handle);
}

struct Walk {
    MonitorTrigger* cursor;
    MonitorTrigger* end; // the sorted part at the start of the update
    // A callback ran since the walk last asked whether a creator is live: kept here, not in a
    // global, so the walk reads it from a register and not after every hook call.
    bool fired;
};

// Where a fire left the walk: the cursor past the monitor's triggers, whether the monitor is
// still there, and whether a callback ran.
struct Fired {
    MonitorTrigger* cursor;
    bool alive;
    bool ran;
};

// Fires the triggers of the monitor that qualify, from `cursor` (a trigger that qualifies) to
// the end of the monitor's triggers. Kept out of the walk, and given the cursor by value: the
// calls it makes would otherwise cost the walk its registers on every monitor.
template <class Qualifies>
__attribute__((noinline)) Fired FireQualifying(MonitorSlot* monitor, MonitorTrigger* cursor,
                                               MonitorTrigger* end, const Qualifies& qualifies) {
    const uint64_t handle = monitor->handle;
    bool alive = true;
    bool ran = false;
    for (; cursor < end && cursor->monitor == handle; ++cursor) {
        if (!alive) continue;
        // Nothing reorders the table during the walk: a copy is made only for a call.
        if (qualifies(*cursor)) {
            const MonitorTrigger trigger = *cursor;
            alive = Fire(monitor, trigger, &ran);
        }
    }
    return {cursor, alive, ran};
}

// Frees the triggers from `cursor` that belong to monitors before `handle` (released since
// the last sort); the cursor past them.
__attribute__((noinline)) MonitorTrigger* FreeStaleTriggers(MonitorTrigger* cursor, MonitorTrigger* end,
                                                            uint64_t handle) {
    for (; cursor < end && HandleBefore(cursor->monitor, handle); ++cursor) FreeTrigger(cursor);
    return cursor;
}

// Calls `qualifies` for each of the monitor's triggers at the cursor and fires those that
// qualify; false when the monitor ended itself. Most frames nothing qualifies: the scan makes
// no call.
template <class Qualifies> bool EvaluateTriggers(MonitorSlot* monitor, Walk* walk, Qualifies qualifies) {
    const uint64_t handle = monitor->handle;
    for (;;) {
        MonitorTrigger* at = walk->cursor;
        for (; at < walk->end && at->monitor == handle; ++at)
            if (qualifies(*at)) {
                // A copy for the call: the scan's own stays in registers, not stored every monitor.
                const Qualifies forCall = qualifies;
                const Fired fired = FireQualifying(monitor, at, walk->end, forCall);
                walk->cursor = fired.cursor;
                walk->fired |= fired.ran;
                return fired.alive;
            }
        // None of the handle's at the cursor: stale triggers may stand in front of its own.
        if (at == walk->cursor) [[unlikely]] {
            MonitorTrigger* const past = FreeStaleTriggers(at, walk->end, handle);
            if (past != at) {
                walk->cursor = past;
                continue;
            }
        }
        walk->cursor = at;
        return true;
    }
}

void SkipTriggers(const MonitorSlot* monitor, Walk* walk) {
    if (walk->cursor < walk->end && walk->cursor->monitor != monitor->handle) [[unlikely]]
        walk->cursor = FreeStaleTriggers(walk->cursor, walk->end, monitor->handle);
    while (walk->cursor < walk->end && walk->cursor->monitor == monitor->handle) ++walk->cursor;
}

void EvaluateLookAt(const LuaNeighbourHooks& hooks, MonitorSlot* monitor, Walk* walk) {
    const float weight = hooks.onScreenWeight != nullptr ? hooks.onScreenWeight(monitor->position) : 0.0f;
    bool looking = weight > monitor->minOnScreen;
    float eye[4];
    if (looking && monitor->obstructable != 0 && hooks.castHitsBefore != nullptr &&
        hooks.cameraPosition != nullptr && hooks.cameraPosition(eye))
        looking = !hooks.castHitsBefore(eye, monitor->position);
    const bool last = monitor->lastLooking != 0;
    if (EvaluateTriggers(monitor, walk, [=](const MonitorTrigger& t) {
            return looking != last && looking == (t.wantLooking != 0);
        }))
        monitor->lastLooking = looking ? 1 : 0;
}

float FloatOf(uint64_t bits) {
    const auto low = static_cast<uint32_t>(bits);
    float f;
    std::memcpy(&f, &low, 4);
    return f;
}

bool SameValue(int32_t type, uint64_t a, uint64_t b) {
    switch (type) {
    case kMonitorVariableFloat:
        return !(FloatOf(a) != FloatOf(b));
    case kMonitorVariableInt:
        return static_cast<int32_t>(a) == static_cast<int32_t>(b);
    default:
        return (a != 0) == (b != 0);
    }
}

void EvaluateEntityVariable(const LuaNeighbourHooks& hooks, MonitorSlot* monitor, Walk* walk) {
    uint64_t now = 0;
    const int32_t type = hooks.entityVariable != nullptr ? hooks.entityVariable(monitor->variableHash, &now)
                                                         : kMonitorVariableNone;
    if (type != monitor->variableType) {
        // The variable went or changed its type: nothing to compare this frame.
        SkipTriggers(monitor, walk);
        return;
    }
    const int32_t t = monitor->variableType;
    const bool changed = !SameValue(t, now, monitor->lastValue);
    if (EvaluateTriggers(monitor, walk, [=](const MonitorTrigger& trigger) {
            return changed && (trigger.anyChange != 0 || SameValue(t, now, trigger.value));
        }))
        monitor->lastValue = now;
}

// floor(seconds x 30 + 0.5): the frame at 30 frames a second, halves rounded up.
int32_t FrameAt(float seconds) {
    const float v = seconds * 30.0f + 0.5f;
    // The usual case, 0 <= v < 2e9 (0x4EEE6B28), as one compare of the bits: non-negative floats
    // order as their bits, and negative ones and NaN have larger patterns. Truncation floors.
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    if (bits < 0x4EEE6B28u) [[likely]]
        return static_cast<int32_t>(v);
    if (!(v > -2.0e9f && v < 2.0e9f)) return v > 0.0f ? INT32_MAX / 2 : -1; // NaN and far out
    auto whole = static_cast<int32_t>(v);
    return static_cast<float>(whole) > v ? whole - 1 : whole;
}

// The frames a step of the clock passed: a forward frame fires in (max(before, -1), now], a
// backward one in [max(now, 0), before), each a range test of one subtraction and one unsigned
// compare. In 64 bits, so neither the wrap nor the ranges overflow at extreme frames.
struct PassedFrames {
    int64_t forwardFrom = 0;
    uint64_t forwardSpan = 0;
    int64_t backwardFrom = 0;
    uint64_t backwardSpan = 0;

    bool Fires(const MonitorTrigger& t) const {
        // Without branches: which trigger fires is data, and most frames none does.
        return (static_cast<uint64_t>(int64_t{t.forwardFrame} - forwardFrom) < forwardSpan) |
               (static_cast<uint64_t>(int64_t{t.backwardFrame} - backwardFrom) < backwardSpan);
    }
};

// Inlined: called, it would hand the ranges back through memory on every monitor.
__attribute__((always_inline)) inline PassedFrames Passed(int32_t lastFrame, int32_t now32,
                                                          int32_t length32) {
    const int64_t now = now32;
    const int64_t length = length32;
    int64_t before = lastFrame;
    if (before - now > length / 2) [[unlikely]]
        before -= length; // wrapped forwards
    else if (now - before > length / 2) [[unlikely]]
        // Wrapped backwards; but with no frame seen yet (-1) the clip went nowhere: a first frame
        // past the middle would read as a backward run over every frame after it.
        before = lastFrame == -1 ? now : before + length;
    PassedFrames passed;
    passed.forwardFrom = std::max<int64_t>(before, -1) + 1;
    passed.forwardSpan = static_cast<uint64_t>(std::max<int64_t>(now - passed.forwardFrom + 1, 0));
    passed.backwardFrom = std::max<int64_t>(now, 0);
    passed.backwardSpan = static_cast<uint64_t>(std::max<int64_t>(before - passed.backwardFrom, 0));
    return passed;
}

// The animation clock of one target as the walk last read it, and the frames passed since the
// last frame the previous monitor had seen. Monitors that follow the same object in a row share
// one read (the clock cannot move during the walk but through a callback, and a callback empties
// the cache); having seen the same frame last, they passed the same frames now.
constexpr int32_t kNoFrame = INT32_MIN; // no monitor's last frame: FrameAt never answers it

struct Clock {
    const goGameObject* target = nullptr; // null: empty
    // The monitor that read it, its last frame and clip frames being the clock's now; null: not
    // playing. Two stores a read instead of four, the object's monitors being mostly alone.
    const MonitorSlot* reader = nullptr;
    int32_t passedSince = kNoFrame; // the last frame `passed` starts from; kNoFrame: none
    PassedFrames passed;
};

using AnimationTimeHook = decltype(LuaNeighbourHooks::animationTime);

void EvaluateAnimFrame(AnimationTimeHook animationTime, MonitorSlot* monitor, Walk* walk, Clock* clock) {
    PassedFrames passed; // no player: nothing passed
    goGameObject* target = monitor->target;
    if (target == clock->target && target != nullptr) {
        // The object of the monitor before: its clock as read then.
        if (const MonitorSlot* reader = clock->reader) [[likely]] {
            const int32_t before = monitor->lastFrame;
            const int32_t now = reader->lastFrame;
            monitor->lastFrame = now;
            if (before != clock->passedSince) [[unlikely]] {
                clock->passed = Passed(before, now, reader->clipFrames);
                clock->passedSince = before;
            }
            passed = clock->passed;
        }
    } else if (target != nullptr) [[likely]] {
        float time = 0.0f;
        float duration = 0.0f;
        const bool playing = animationTime(target, &time, &duration);
        clock->target = target;
        clock->reader = nullptr;
        if (playing) [[likely]] {
            const int32_t now = FrameAt(time);
            const int32_t before = monitor->lastFrame;
            monitor->lastFrame = now;
            // A clip's length seldom changes: its frame count is worked out again only when it does.
            uint32_t lengthBits;
            std::memcpy(&lengthBits, &duration, sizeof(lengthBits));
            if (lengthBits != monitor->clipLengthBits) [[unlikely]] {
                monitor->clipLengthBits = lengthBits;
                monitor->clipFrames = FrameAt(duration);
            }
            passed = Passed(before, now, monitor->clipFrames);
            // The ranges are kept by the first monitor that shares the read.
            clock->reader = monitor;
            clock->passedSince = kNoFrame;
        }
    }
    EvaluateTriggers(monitor, walk, [=](const MonitorTrigger& t) { return passed.Fires(t); });
}

void ResetSlot(MonitorSlot* slot) {
    *slot = MonitorSlot{};
}

} // namespace

MonitorSlot* Monitor_Slots() {
    return g_slots;
}
MonitorTrigger* Monitor_Triggers() {
    return g_triggers;
}
int32_t Monitor_TriggersInUse() {
    return g_triggersInUse;
}
int32_t Monitor_InUse() {
    return g_inUse;
}

void Monitor_ResetAll() {
    for (MonitorSlot& slot : g_slots) ResetSlot(&slot);
    for (MonitorTrigger& trigger : g_triggers) trigger = MonitorTrigger{};
    g_inUse = 0;
    g_triggersInUse = 0;
    g_serial = 0;
    g_sortTriggers = false;
    g_walking = false;
}

MonitorSlot* Monitor_Create(lua_State* L, int32_t kind) {
    for (int32_t i = 0; i < kMonitorSlotCount; ++i) {
        MonitorSlot& slot = g_slots[i];
        if (slot.kind != kMonitorKindFree) continue;
        ResetSlot(&slot);
        slot.handle = static_cast<uint64_t>(i) + ((g_serial + 1) << 8);
        ++g_serial;
        slot.kind = kind;
        slot.running = 1;
        slot.prints = 1;
        slot.state = L;
        slot.client = LuaClientBase::FromState(L);
        slot.context = slot.client != nullptr ? slot.client->context : nullptr;
        ++g_inUse;
        return &slot;
    }
    luaL_error(L, "ran out of monitors!");
    return nullptr;
}

MonitorTrigger* Monitor_AddTrigger(MonitorSlot* monitor, lua_State* L, int callbackIndex) {
    // Records of monitors that went still take room until an update frees them: outside a
    // walk they go now.
    if (g_triggersInUse >= kMonitorTriggerCount && !g_walking) {
        for (int32_t i = 0; i < g_triggersInUse; ++i) {
            const uint64_t owner = g_triggers[i].monitor;
            if (owner != kMonitorFree && g_slots[SlotOf(owner)].handle != owner) FreeTrigger(&g_triggers[i]);
        }
        if (g_sortTriggers) SortTriggers();
    }
    if (g_triggersInUse >= kMonitorTriggerCount) luaL_error(L, "ran out of triggers!");
    // The callback is checked before a record is taken, so a refused one leaves nothing behind.
    if (!lua_isfunction(L, callbackIndex))
        luaL_error(L, "expected a callback function as argument %d?", callbackIndex);
    const int32_t number = ++monitor->triggerCount;
    PushCallbacks(L);
    const int slot = static_cast<int>(SlotOf(monitor->handle));
    lua_rawgeti(L, -1, slot);
    if (number == 1 || !lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, kCallbackArraySlots, 0);
        lua_pushvalue(L, -1);
        lua_rawseti(L, -3, slot);
    }
    lua_pushvalue(L, callbackIndex);
    lua_rawseti(L, -2, number);
    lua_pop(L, 2);
    MonitorTrigger* trigger = &g_triggers[g_triggersInUse++];
    *trigger = MonitorTrigger{};
    trigger->monitor = monitor->handle;
    trigger->number = number;
    trigger->callbackIndex = number;
    g_sortTriggers = true;
    return trigger;
}

void Monitor_Release(MonitorSlot* monitor) {
    if (monitor == nullptr || monitor->kind == kMonitorKindFree) return;
    if (lua_State* L = monitor->state) {
        lua_getfield(L, LUA_REGISTRYINDEX, kCallbacksKey);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            lua_rawseti(L, -2, static_cast<int>(SlotOf(monitor->handle)));
        }
        lua_pop(L, 1);
    }
    --g_inUse;
    ResetSlot(monitor);
}

void Monitor_ReleaseForState(lua_State* L) {
    for (MonitorSlot& slot : g_slots)
        if (slot.kind != kMonitorKindFree && slot.state == L) Monitor_Release(&slot);
}

void Monitor_ReleaseIf(bool (*test)(const void* pointer, void* argument), void* argument) {
    for (MonitorSlot& slot : g_slots) {
        if (slot.kind == kMonitorKindFree) continue;
        if ((slot.state != nullptr && test(slot.state, argument)) ||
            (slot.target != nullptr && test(slot.target, argument)) ||
            (slot.reference2 != nullptr && test(slot.reference2, argument)))
            Monitor_Release(&slot);
    }
}

void LuaMonitor_DropPackage(wadContext* package) {
    if (package == nullptr) return;
    // Made by the package's scripts: their VMs go with it.
    for (MonitorSlot& slot : g_slots)
        if (slot.kind != kMonitorKindFree && slot.client != nullptr &&
            slot.client->GetWadContext() == package)
            Monitor_Release(&slot);
    const HeapZone* heap = package->scope.heap;
    if (heap == nullptr) return;
    Monitor_ReleaseIf(
        [](const void* pointer, void* zone) {
            return HeapZone_Contains(static_cast<const HeapZone*>(zone), pointer);
        },
        const_cast<HeapZone*>(heap));
}

void MonitorsUpdate() {
    if (g_sortTriggers) SortTriggers();
    g_walking = true;
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    // Hooks are set when servers start and stop, never from a callback: the clock's is read once,
    // and a missing one is a clock that never plays, so the walk makes no test for it.
    const AnimationTimeHook animationTime = hooks.animationTime != nullptr
                                                ? hooks.animationTime
                                                : [](goGameObject*, float*, float*) { return false; };
    // Handles less one serial at or past this one are free (serial 0 wraps) or made by a callback
    // of this update (serial past the snapshot): one compare of the handle for both.
    const uint64_t pastSnapshot = g_serial << 8;
    int32_t remaining = g_inUse;
    // Triggers a callback adds during the walk lie past `end`; they wait for the next sort.
    Walk walk{g_triggers, g_triggers + g_triggersInUse, false};
    // Most monitors share a few creators: their liveness is asked again only for another
    // creator, or after a callback ran (it may have changed it).
    const LuaClientBase* checkedClient = nullptr;
    const LuaContext* checkedContext = nullptr;
    bool checkedLive = false;
    Clock clock;
    for (MonitorSlot* monitor = g_slots; monitor != g_slots + kMonitorSlotCount && remaining > 0; ++monitor) {
        if (monitor->handle - (uint64_t{1} << 8) >= pastSnapshot) continue;
        --remaining;
        // Stale triggers in front of the handle's own are freed where its triggers are read.
        if (monitor->client != checkedClient || monitor->context != checkedContext || walk.fired) {
            if (walk.fired) clock = Clock{}; // the callback may have moved an animation
            checkedClient = monitor->client;
            checkedContext = monitor->context;
            checkedLive = CreatorLive(*monitor);
            walk.fired = false;
        }
        if (monitor->running != 0 && checkedLive) {
            // Anim-frame monitors are the common kind: tested before the others.
            if (monitor->kind == kMonitorKindAnimFrame) [[likely]] {
                EvaluateAnimFrame(animationTime, monitor, &walk, &clock);
                continue;
            }
            switch (monitor->kind) {
            case kMonitorKindLookAt:
                EvaluateLookAt(hooks, monitor, &walk);
                break;
            case kMonitorKindEntityVariable:
                EvaluateEntityVariable(hooks, monitor, &walk);
                break;
            default:
                SkipTriggers(monitor, &walk);
                break;
            }
            // Each evaluation leaves the cursor past the handle's triggers, whatever its callbacks
            // did: they release monitors without touching the table and add triggers past its end.
        } else {
            SkipTriggers(monitor, &walk);
            if (monitor->running == 0 && monitor->handleCollected != 0) Monitor_Release(monitor);
        }
    }
    for (; walk.cursor < walk.end; ++walk.cursor)
        if (walk.cursor->monitor != kMonitorFree) FreeTrigger(walk.cursor);
    g_walking = false;
}
