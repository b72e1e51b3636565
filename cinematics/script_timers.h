// Timers of the game module and delayed show/hide: entity timers (one countdown per behaviour
// client, named by its handle, ending in behaviour event 105 to the client; a gone client's
// timer is dropped unfired), the sixteen level timers of the
// running level (saved with the game, optionally on the HUD, ending in script event 10073) and
// delayed changes of an object's visibility. The game module's update counts them down
// (steps 10, 11 and 13). Main thread.
//
//   EntityTimer_Set(client, 2.5f);              // event 105 (0, id, 0, 0) in 2.5 s of group 3
//   DelayedShow_Add(object, 1.0f, false);       // hidden in a second
#pragma once

#include "cinematics/slot_table.h"
#include "gameobjects/creatures/behaviour/bhvr_handles.h"

#include <cstdint>

class bhvrClient;
class goGameObject;
class wadContext;

constexpr int32_t kEntityTimerCount = 16;
constexpr int32_t kEntityTimerIdBase = 100;
constexpr int32_t kEntityTimerEvent = 105;
constexpr uint16_t kEntityTimerPaused = 0x1;

struct EntityTimer {
    bhvrClientHandle key; // the behaviour client (at most one timer each)
    wadContext* owner;
    float elapsed;
    float duration;
    uint16_t timerId; // slot + 100
    uint16_t flags;
    bool Live() const { return !key.IsNone(); }
};

constexpr int32_t kLevelTimerCount = 16;
constexpr int32_t kLevelTimerExpiredEvent = 10073;
constexpr uint8_t kLevelTimerRunning = 0x1;
constexpr uint8_t kLevelTimerPaused = 0x2;
constexpr uint8_t kLevelTimerShown = 0x4;
/// A saved level timer: remaining, total, flags, name hash.
constexpr uint32_t kLevelTimerSavedBytes = 17;

struct LevelTimer {
    float remaining;
    float total;
    uint8_t flags; // 0 free
    uint64_t nameHash;
};

constexpr int32_t kDelayedShowCount = 64;
constexpr uint32_t kDelayedShowFlag = 0x1;
constexpr uint32_t kDelayedPausesWithGame = 0x2;

struct DelayedShowEntry {
    goGameObject* key;
    wadContext* owner;
    float elapsed;
    float delay;
    uint32_t flags;
};

// Entity timers.

/// Seconds > 0 starts (or restarts, keeping its id) the client's timer; <= 0 (or NaN) removes
/// it and answers the removed entry, whose fields stay readable until the next call. Null when
/// the table is full (logged once) or nothing was removed. Timers of gone clients go first.
EntityTimer* EntityTimer_Set(bhvrClient* client, float seconds);
/// The client's timer, or null.
EntityTimer* EntityTimer_Find(bhvrClient* client);
void EntityTimer_RemoveForEntity(bhvrClient* client);
/// Paused, a timer keeps its elapsed time; resumed, it runs on from there.
void EntityTimer_Pause(bhvrClient* client);
void EntityTimer_Resume(bhvrClient* client);
EntityTimer* EntityTimer_First();
EntityTimer* EntityTimer_Next(EntityTimer* entry);
EntityTimer* EntityTimer_Remove(EntityTimer* entry);
void EntityTimer_ClearAll();
int32_t EntityTimer_Count();
/// Step 11: a gone client's timer is dropped; each other advances by `dt` unless paused; an
/// expired one is freed, then its client receives event 105 (the event server's receiver road)
/// with its package current.
void EntityTimers_Update(float dt);

// Level timers (addressed by slot + 1, 1..16).

LevelTimer* LevelTimers();
/// The first free slot runs for `seconds` under the name hash: its id, 0 when all 16 run
/// (logged once).
int32_t LevelTimer_Start(uint64_t nameHash, float seconds, bool shown);
LevelTimer* LevelTimer_Get(int32_t id);
void GameModule_ClearLevelTimers();
/// Step 13 (while in game and not paused): counts down by `dt`, shows the HUD timer of a shown
/// slot, expires slots (event 10073 under the script event gate), turns the HUD display off
/// when no slot showed.
void LevelTimers_Update(float dt);
/// The HUD's percentage of a running timer: 100 - trunc(100 / total x remaining + 0.5); 0 for a
/// total that is not above 0.
int32_t LevelTimer_Percent(float total, float remaining);

// Delayed show/hide.

/// The first free entry holds the change (two requests for one object run side by side); null
/// when all 64 are taken (logged once).
DelayedShowEntry* DelayedShow_Add(goGameObject* object, float delay, bool show);
DelayedShowEntry* DelayedShow_First();
DelayedShowEntry* DelayedShow_Next(DelayedShowEntry* entry);
DelayedShowEntry* DelayedShow_Remove(DelayedShowEntry* entry);
int32_t DelayedShow_Count();
/// Empties the table, nothing applied (shutdown).
void DelayedShow_ClearAll();
/// Applies every pending entry at once (Go_SetVisible, not immediate) and empties the table;
/// own-hidden flags are left alone.
void DelayedShow_FlushAll();
/// Step 10: entries advance by `dt` (unless they pause with the game and it is paused); a due
/// entry sets the object's own-hidden flag, shows or hides it as its parent allows, and goes.
void DelayedShow_Update(float dt, bool gamePaused);

/// The purge's step 4 for these tables: entries whose owner package lies in the range go,
/// nothing applied.
struct WadMemoryRange;
void ScriptTimers_Purge(const WadMemoryRange& range);
