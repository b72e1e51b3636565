/*
 * Runs three kinds of script countdown from fixed-size tables: one timer per behaviour client,
 * level timers addressed by number, and delayed changes of an object's visibility. The update
 * functions add or subtract the frame time, then send an event or apply the visibility when an
 * entry is due. Entity and level timers free their slot before the event goes out, so the entry
 * must not be read afterwards. ScriptTimers_Purge drops entity timers and delayed entries whose
 * package lies in a given memory range; level timers have no owner and are cleared separately.
 */
#include "cinematics/script_timers.h"

#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/visibility.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/evt_server.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "ui/ui_state_events.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kGoObjectServerId = 1;

constinit SlotTable<EntityTimer, kEntityTimerCount> g_entityTimers{"entity timer"};
constinit SlotTable<DelayedShowEntry, kDelayedShowCount> g_delayed{"delayed show/hide"};
// A slot is free exactly when its flags are 0; LevelTimer_Start sets kLevelTimerRunning in each
// slot it takes.
constinit LevelTimer g_levelTimers[kLevelTimerCount] = {};
// Limits the table-full message to one per run, as clearing the timers does not reset it.
constinit bool g_levelTimersFullLogged = false;

EntityTimer* FindTimer(bhvrClient* client) {
    const bhvrClientHandle handle = bhvrClient_PeekHandle(client);
    // A client without a handle has no timer, because EntityTimer_Set refuses to make an entry
    // without one.
    if (handle.IsNone()) return nullptr;
    for (EntityTimer& t : g_entityTimers.entries)
        if (t.Live() && t.key == handle) return &t;
    return nullptr;
}

/// Timers whose client went: dropped unfired.
void DropGoneClients() {
    // Remove returns the entry to go on with, so the walk must not also call Next on a removed
    // one.
    for (EntityTimer* t = g_entityTimers.First(); t != nullptr;)
        t = bhvrClient_FromHandle(t->key) == nullptr ? g_entityTimers.Remove(t) : g_entityTimers.Next(t);
}

/// Event 105 with words (0, id, 0, 0), the client's package current while it receives.
void DeliverTimerEvent(bhvrClient* client, uint16_t timerId) {
    bhvrEvent event{};
    const uint64_t words[4] = {0, timerId, 0, 0};
    std::memcpy(event.data, words, sizeof words);
    event.number = kEntityTimerEvent;
    wadContext* package = bhvrClient_Package(client);
    // `wads` is set only if there is a package to push, so the later pop always matches a push.
    // Without one the event is still delivered.
    wadServer* wads = package != nullptr ? wadServer_Get() : nullptr;
    if (wads != nullptr) wads->PushContext(package);
    bhvrClient_Receive(client, event);
    if (wads != nullptr) wads->PopContext();
}

void PostDisplayTimer(bool on, int32_t percent, int32_t seconds) {
    const CineNeighbourHooks& n = CineNeighbours();
    if (n.displayTimer == nullptr) {
        UI_PostDisplayTimer(on, percent, seconds);
        return;
    }
    n.displayTimer(on, percent, seconds);
}

/// A float as an int, truncated and saturated (a saved timer may hold anything).
int32_t Truncate(float x) {
    // Only NaN differs from itself. The limits below are the largest float magnitudes under 2^31;
    // converting a float beyond the int range would be undefined.
    if (!(x == x)) return 0;
    if (x >= 2147483520.0f) return INT32_MAX;
    if (x <= -2147483520.0f) return INT32_MIN;
    return static_cast<int32_t>(x);
}

/// The object's game-object context.
const svrContextBase* ObjectContext(const goGameObject* object) {
    auto* server = dynamic_cast<svrMultiContext*>(svrGetServer(kGoObjectServerId));
    // The cast gives null both for a missing server and for one of another type, and the object
    // then has no context.
    return server != nullptr ? server->ContextAtSlot(object->ownerIndex) : nullptr;
}

// Decides whether a due show or hide may reach the object. No parent, or a parent record with a
// visibility override, allows it at once; otherwise the parent and its whole chain must be
// visible.
bool ParentAllowsChange(goGameObject* object) {
    goGameObject* parent = object->Parent();
    if (parent == nullptr) return true;
    const CineNeighbourHooks& n = CineNeighbours();
    const goBreakableOrProp* record = n.breakableOrProp != nullptr ? n.breakableOrProp(parent) : nullptr;
    if (n.breakableOrProp == nullptr) CineSeam(eCineSeam::kBreakables);
    if (record != nullptr && record->visibilityOverride != 0) return true;
    bool parentShown = false;
    Go_IsShown(parent, &parentShown);
    return parentShown && Go_IsParentChainVisible(parent);
}

} // namespace

// Entity timers.

EntityTimer* EntityTimer_Set(bhvrClient* client, float seconds) {
    // Holds a copy of the timer just cancelled, because its slot is already free. The next
    // cancellation overwrites it.
    static EntityTimer removed;
    if (client == nullptr) return nullptr;
    // Timers of vanished clients go first, which may free a slot for this request.
    DropGoneClients();
    EntityTimer* own = FindTimer(client);
    // Zero, negative and NaN durations all cancel the client's timer.
    if (!(seconds > 0.0f)) {
        if (own == nullptr) return nullptr;
        removed = *own;
        g_entityTimers.Remove(own);
        return &removed;
    }
    const bhvrClientHandle handle = bhvrClient_GetHandle(client);
    if (handle.IsNone()) return nullptr; // no handle left (logged there)
    // An existing entry is reused, so a client has at most one timer and setting it again restarts
    // it, also ending a pause.
    EntityTimer* entry = own != nullptr ? own : g_entityTimers.TakeFree();
    if (entry == nullptr) return nullptr;
    entry->key = handle;
    entry->owner = bhvrClient_Package(client);
    entry->elapsed = 0.0f;
    entry->duration = seconds;
    // The id comes from the slot, so a later timer in the same slot carries the same id.
    entry->timerId = static_cast<uint16_t>(g_entityTimers.IndexOf(entry) + kEntityTimerIdBase);
    entry->flags &= static_cast<uint16_t>(~kEntityTimerPaused);
    return entry;
}

EntityTimer* EntityTimer_Find(bhvrClient* client) {
    return client != nullptr ? FindTimer(client) : nullptr;
}

void EntityTimer_RemoveForEntity(bhvrClient* client) {
    if (EntityTimer* t = EntityTimer_Find(client)) g_entityTimers.Remove(t);
}

void EntityTimer_Pause(bhvrClient* client) {
    if (EntityTimer* t = EntityTimer_Find(client)) t->flags |= kEntityTimerPaused;
}

void EntityTimer_Resume(bhvrClient* client) {
    if (EntityTimer* t = EntityTimer_Find(client)) t->flags &= static_cast<uint16_t>(~kEntityTimerPaused);
}

EntityTimer* EntityTimer_First() {
    return g_entityTimers.First();
}
EntityTimer* EntityTimer_Next(EntityTimer* entry) {
    return g_entityTimers.Next(entry);
}
EntityTimer* EntityTimer_Remove(EntityTimer* entry) {
    return g_entityTimers.Remove(entry);
}
void EntityTimer_ClearAll() {
    g_entityTimers.Clear();
}
int32_t EntityTimer_Count() {
    return g_entityTimers.count;
}

void EntityTimers_Update(float dt) {
    DropGoneClients();
    for (EntityTimer* t = g_entityTimers.First(); t != nullptr;) {
        if ((t->flags & kEntityTimerPaused) == 0) t->elapsed += dt;
        if (!(t->elapsed >= t->duration)) {
            t = g_entityTimers.Next(t);
            continue;
        }
        bhvrClient* client = bhvrClient_FromHandle(t->key);
        // The id is copied because the entry is gone by the time the event is sent.
        const uint16_t id = t->timerId;
        t = g_entityTimers.Remove(t);
        // The client may set a new timer, even in the slot just freed, or make another client
        // go: the walk goes on from the following slot, and each client is looked up afresh.
        if (client != nullptr) DeliverTimerEvent(client, id);
    }
}

// Level timers.

LevelTimer* LevelTimers() {
    return g_levelTimers;
}

int32_t LevelTimer_Start(uint64_t nameHash, float seconds, bool shown) {
    for (int32_t slot = 0; slot < kLevelTimerCount; ++slot) {
        LevelTimer& t = g_levelTimers[slot];
        if (t.flags != 0) continue;
        t.remaining = seconds;
        t.total = seconds;
        t.flags = static_cast<uint8_t>(kLevelTimerRunning | (shown ? kLevelTimerShown : 0));
        t.nameHash = nameHash;
        // Ids are the slot plus 1, which leaves 0 to mean that the table was full.
        return slot + 1;
    }
    if (!g_levelTimersFullLogged) {
        g_levelTimersFullLogged = true;
        tb::DebugPrintf("GameModule: the level timer table is full (%d entries); the request is refused\n",
                        kLevelTimerCount);
    }
    return 0;
}

LevelTimer* LevelTimer_Get(int32_t id) {
    // A valid id returns its slot even when the slot is free, so callers need to look at the
    // flags.
    return id >= 1 && id <= kLevelTimerCount ? &g_levelTimers[id - 1] : nullptr;
}

void GameModule_ClearLevelTimers() {
    for (LevelTimer& t : g_levelTimers) t = LevelTimer{};
}

int32_t LevelTimer_Percent(float total, float remaining) {
    if (!(total > 0.0f)) return 0;
    // Gives the elapsed share, rounded. With a total of 20 and 5 remaining, 100 / 20 * 5 + 0.5
    // truncates to 25, and the result is 75.
    return 100 - Truncate(100.0f / total * remaining + 0.5f);
}

void LevelTimers_Update(float dt) {
    bool shown = false;
    for (int32_t slot = 0; slot < kLevelTimerCount; ++slot) {
        LevelTimer& t = g_levelTimers[slot];
        if (t.flags == 0) continue;
        if ((t.flags & kLevelTimerPaused) == 0) t.remaining -= dt;
        if (t.remaining > 0.0f) {
            // A paused timer stays on display with its value frozen. If several are shown, they
            // are posted in slot order.
            if ((t.flags & kLevelTimerShown) != 0) {
                PostDisplayTimer(true, LevelTimer_Percent(t.total, t.remaining),
                                 Truncate(t.remaining + 0.5f));
                shown = true;
            }
            continue;
        }
        const uint64_t hash = t.nameHash;
        // The slot is cleared whether or not the gate lets the event through, so an expiry with
        // the gate closed is lost, not postponed.
        t = LevelTimer{};
        if (ScriptEventGate())
            GameModule_PostEvent(kLevelTimerExpiredEvent, uint64_t(slot + 1), hash, 0, nullptr);
    }
    // With no shown timer left, the display is switched off on every update.
    if (!shown) PostDisplayTimer(false, 0, 0);
}

// Delayed show/hide.

DelayedShowEntry* DelayedShow_Add(goGameObject* object, float delay, bool show) {
    if (object == nullptr) return nullptr;
    // Existing entries for the object are not looked up, so one object can have several changes
    // waiting.
    DelayedShowEntry* e = g_delayed.TakeFree();
    if (e == nullptr) return nullptr;
    e->key = object;
    e->owner = goGameObject_GetPackageContext(object);
    e->elapsed = 0.0f;
    e->delay = delay;
    e->flags = show ? kDelayedShowFlag : 0;
    const svrContextBase* context = ObjectContext(object);
    // Whether the delay stops with the game is decided now, from the object's context, and is not
    // checked again.
    if (context != nullptr && context->pausable != 0) e->flags |= kDelayedPausesWithGame;
    return e;
}

DelayedShowEntry* DelayedShow_First() {
    return g_delayed.First();
}
DelayedShowEntry* DelayedShow_Next(DelayedShowEntry* entry) {
    return g_delayed.Next(entry);
}
DelayedShowEntry* DelayedShow_Remove(DelayedShowEntry* entry) {
    return g_delayed.Remove(entry);
}
int32_t DelayedShow_Count() {
    return g_delayed.count;
}

void DelayedShow_ClearAll() {
    // Pending changes are dropped without being applied, unlike in DelayedShow_FlushAll.
    g_delayed.Clear();
}

void DelayedShow_FlushAll() {
    // Applies each pending change at once, without regard to the time left or to the parent's
    // visibility.
    for (DelayedShowEntry& e : g_delayed.entries)
        if (e.key != nullptr) Go_SetVisible(e.key, (e.flags & kDelayedShowFlag) != 0, false, 0);
    g_delayed.Clear();
}

void DelayedShow_Update(float dt, bool gamePaused) {
    for (DelayedShowEntry* e = g_delayed.First(); e != nullptr;) {
        if ((e->flags & kDelayedPausesWithGame) == 0 || !gamePaused) e->elapsed += dt;
        // A delay of 0 is due at the next update, even while the game is paused.
        if (!(e->elapsed >= e->delay)) {
            e = g_delayed.Next(e);
            continue;
        }
        goGameObject* object = e->key;
        const bool show = (e->flags & kDelayedShowFlag) != 0;
        // The shown flag is set even when the parent blocks the visible change below, but not
        // while the object's package is unloading.
        if (!Cine_PackageUnloading(goGameObject_GetPackageContext(object))) Go_SetShownFlag(object, show);
        if (ParentAllowsChange(object)) Go_SetVisible(object, show, false, 0);
        e = g_delayed.Remove(e);
    }
}

void ScriptTimers_Purge(const WadMemoryRange& range) {
    // The test uses the package pointer stored when the entry was made, so neither the object nor
    // the client is touched here.
    for (DelayedShowEntry* e = g_delayed.First(); e != nullptr;)
        e = range.Contains(e->owner) ? g_delayed.Remove(e) : g_delayed.Next(e);
    for (EntityTimer* t = g_entityTimers.First(); t != nullptr;)
        t = range.Contains(t->owner) ? g_entityTimers.Remove(t) : g_entityTimers.Next(t);
}
