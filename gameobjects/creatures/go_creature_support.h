// Small routines the creature code, script nodes and pickup features share: angle arithmetic
// with the exact single-precision steps their callers rely on, lists of effect-monitor
// handles, handle resolution for interact zones, the name of the package that holds a client.
// (Breadth-first tables, linked creatures, meter resets and the Z axis sit with the creature
// classes, go_creature.h.) Main thread.
#pragma once

#include "gameobjects/typed_handle.h"

#include <cstdint>

struct svrClient;

// tModFloat types.
constexpr uint8_t kModFloatScale = 0;
constexpr uint8_t kModFloatOffset = 1;

// The constants of WrapAngle, in single precision.
constexpr float kWrapAnglePi = 3.1415927f;
constexpr float kWrapAngleInverseTwoPi = 0.15915494f;
constexpr float kWrapAngleTwoPi = 6.2831855f;

/// The angle brought into [-pi, pi): (x + pi) less floor((x + pi) / 2pi) whole turns, less pi. A
/// quotient outside the 32-bit range counts as the most negative 32-bit integer.
float WrapAngle(float angle);
/// WrapAngle(from + WrapAngle(to - from) * t): the shorter way, t = 0 the start, 1 the target.
float AngleLerp(float from, float to, float t);

constexpr int32_t kEffectMonitorHandleCapacity = 32;
constexpr int32_t kCreatureEffectMonitorLists = 6;

struct EffectMonitorHandleEntry {
    uintptr_t value;
    uintptr_t second;
    TypedHandle monitor;
};

/// Handles of the effect monitors something started; entries past the count are ignored.
struct EffectMonitorHandleList {
    EffectMonitorHandleEntry entries[kEffectMonitorHandleCapacity];
    int32_t count;

    /// Ends every live monitor of the first count entries at once (fade 0), clears each entry's
    /// handle and second value, then the count.
    void ReleaseAll() noexcept;
};

/// The effect-monitor lists a creature keeps.
struct EffectMonitorHandleLists {
    EffectMonitorHandleList lists[kCreatureEffectMonitorLists];
    /// ReleaseAll on every list, the last first.
    void ReleaseAll() noexcept;
};

/// The tag interact zones make their handles with (0 until their first).
uint32_t* InteractZone_HandleType();
/// The effect monitor class's typed-handle tag (0 until its first handle).
uint32_t* EffectMonitor_HandleType();
/// The interact zone of a handle of that tag whose slot still holds exactly it, else null.
void* InteractZoneHandle_Resolve(TypedHandle handle);

/// The name of the package whose context holds the client (its owner slot; 0xFFFF: the package
/// server's current package), "?" when there is none.
const char* GetOwningPackageName(const svrClient* client);
