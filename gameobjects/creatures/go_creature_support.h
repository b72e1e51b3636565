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

// The variation usage table: which variations of a creature kind are in use, so creatures of
// one kind spread over its variations. Open addressing over {mask, data id}; id 0 is an empty
// entry, all ones a deleted one.
constexpr int32_t kCreatureVariationMax = 16; // the mask's width
/// A power of two above the number of creature kinds a level holds.
constexpr int32_t kCreatureVariationTableCapacity = 256;
constexpr uint64_t kCreatureVariationDeleted = ~uint64_t{0};
/// The injected generator of ChooseVariationIndex (a draw, modulo n by the caller).
using CreatureVariationRandom = uint32_t (*)(void* context);

/// The used-variation mask of the data id; 0 when it has no entry.
uint16_t CreatureVariations_Mask(uint64_t dataId);
/// Sets bit v of the data id's entry, inserting it in the first empty or deleted slot met while
/// probing; false (logged once) when the table is full.
bool CreatureVariations_Use(uint64_t dataId, int32_t v);
/// Clears bit v of the data id's entry (a creature of that variation is gone).
void CreatureVariations_Release(uint64_t dataId, int32_t v);
/// Every entry empty, the count 0.
void CreatureVariations_Reset();
int32_t CreatureVariations_Count();
/// The 0-based variation for a kind of n (1 < n <= 16) variations: a draw; while its bit is in
/// use, up to six more draws, then the lowest clear bit; with every bit in use the first draw.
int32_t ChooseVariationIndex(int32_t n, uint16_t mask, CreatureVariationRandom random, void* context);
