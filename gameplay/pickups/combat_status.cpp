/*
 * Keeps one global combat status for the player, 0 out of combat and 1 in it, and a queue of
 * environment events handed to creatures. CombatStatus_Update enters combat when forced or when a
 * hostile AI is near or can reach the player while some AI has a target, and leaves it when one of
 * two timers runs full. The engaged weight is a separate sum that does not affect the status. The
 * world is seen only through the installed CombatStatusHost, whose members are tested for null
 * before use, so the host has to be installed before updates or dispatches have any effect.
 */
#include "gameplay/pickups/combat_status.h"

#include "core/math/vec4_ops.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameplay/pickups/pickups_host.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstring>

namespace combat_status_detail {

constexpr uint64_t kInAggro = StringHash64NoCase("INAGGRO");
// The engaged weight names its states itself, whatever the loaded combat state is.
constexpr uint64_t kInCombat = StringHash64NoCase("INCOMBAT");

CombatStatusHost g_statusHost{};

// These values hold until a record is loaded. With timeouts of 0 a timer counts as full on its
// first tick, so combat ends on the first update that finds no reason to stay.
struct Values {
    uint64_t combatState = StringHash64NoCase("INCOMBAT");
    float noAITimeout = 0.0f;
    float outOfRangeTimeout = 0.0f;
    float outOfRangeDistance = 0.0f;
};

// The timers run only while the status is 1. lastStep keeps the last non-zero frame step for the
// update made when a suspension ends.
struct State {
    Values values;
    int32_t status = 0;
    bool forced = false;
    bool suspended = false;
    float noAITimer = 0.0f;
    float outOfRangeTimer = 0.0f;
    float lastStep = 0.0f;
};
State g_combat;
int32_t g_engagedWeight = 0;

EnvironmentEventRecord g_events[kEnvironmentEventCapacity];
int32_t g_eventCount = 0;
bool g_eventFullLogged = false;

// The combat state can be renamed by the loaded values, while the aggro state is fixed and counts
// only when the caller asks for it.
bool StatusInCombatState(const CombatAI& ai, bool aggroCounts) {
    return ai.stateHash == g_combat.values.combatState || (aggroCounts && ai.stateHash == kInAggro);
}

// Without a host position all creatures share one point, so distances between them come out as 0.
Vec4 StatusPositionOf(goSoldier* creature) {
    return g_statusHost.position != nullptr ? g_statusHost.position(creature) : Vec4_UnitW();
}

void EventCopyText(char (&out)[64], const char* text) {
    // strncpy adds no terminator when the text fills its limit; the cleared buffer and the limit
    // of 63 characters guarantee one.
    std::memset(out, 0, sizeof out);
    if (text != nullptr) std::strncpy(out, text, sizeof out - 1);
}

// A timer step that cannot run away with a NaN or negative frame step.
float StatusAdvance(float timer, float dt, float cap) {
    if (!(dt > 0.0f)) return timer;
    // Stopping at the cap still satisfies the callers' >= test: 2.9 plus 0.2 under a cap of 3
    // gives exactly 3.
    return std::min(timer + dt, cap);
}

} // namespace combat_status_detail
using namespace combat_status_detail;

void CombatStatusHost_Install(const CombatStatusHost& host) {
    g_statusHost = host;
}
const CombatStatusHost& CombatStatusHost_Get() {
    return g_statusHost;
}

// The defaults are restored first, so neither a null nor a rejected record leaves values of an
// earlier load behind.
void CombatStatus_LoadValues(const dc::tCombatStatusConditionals* record) {
    g_combat.values = Values{};
    if (record == nullptr) return;
    if (Pickups_ViewOf(record).Record<dc::tCombatStatusConditionals>(record) == nullptr) {
        tb::DebugPrintf("CombatStatus: COMBAT_STATUS_GLOBAL_CONDITION_VALUES lies outside its package; the "
                        "defaults stand\n");
        return;
    }
    CombatStatus_LoadValuesTrusted(*record);
}

// Reads the record without the package check, so the caller must know that it is readable. A state
// name of 0 keeps the default state; the timers and the status are not touched.
void CombatStatus_LoadValuesTrusted(const dc::tCombatStatusConditionals& record) {
    g_combat.values = Values{};
    if (record.CombatAggroStateName != 0) g_combat.values.combatState = record.CombatAggroStateName;
    g_combat.values.noAITimeout = record.NoCombatAITimeoutTimer;
    g_combat.values.outOfRangeTimeout = record.CombatAIOutOfRangeTimeoutTimer;
    g_combat.values.outOfRangeDistance = record.CombatAIOutOfRangeDistance;
}

uint64_t CombatStatus_CombatStateHash() {
    return g_combat.values.combatState;
}

// A reason of kCombatDecisionNone changes nothing. Any other reason stores the status and
// announces it, even when it equals the old one.
bool CombatStatus_Set(int32_t status, int32_t reason) {
    if (reason == kCombatDecisionNone) return false;
    g_combat.status = status;
    if (g_statusHost.announce != nullptr) g_statusHost.announce("UpdateCombatStatus");
    return true;
}

bool CombatStatus_IsInCombat() {
    // Suspension only masks the answer: updates go on changing the status underneath, and
    // CombatStatus_Get still shows it.
    return g_combat.status == 1 && !g_combat.suspended;
}

int32_t CombatStatus_Get() {
    return g_combat.status;
}

void CombatStatus_SetForced(bool forced) {
    g_combat.forced = forced;
}

bool CombatStatus_GetSuspended() {
    return g_combat.suspended;
}

void CombatStatus_SetSuspended(bool suspended) {
    const bool cleared = g_combat.suspended && !suspended;
    g_combat.suspended = suspended;
    // Decides again at once with the last real step instead of waiting for the next frame. If no
    // step was ever kept, the update does nothing.
    if (cleared) CombatStatus_Update(g_combat.lastStep);
}

// Suspension, loaded values and the last step survive a reset, and the change of status is not
// announced.
void CombatStatus_Reset() {
    g_combat.forced = false;
    g_combat.status = 0;
    g_combat.noAITimer = 0.0f;
    g_combat.outOfRangeTimer = 0.0f;
}

int32_t CombatStatus_ForcedDecision() {
    return g_combat.forced ? kCombatDecisionEnter : kCombatDecisionNone;
}

// Asks about any AI at all, hostile to the player or not. It needs a target as well as a combat or
// aggro state.
int32_t CombatStatus_AnyAIInCombat() {
    const int32_t count =
        g_statusHost.aiCount != nullptr && g_statusHost.aiAt != nullptr ? g_statusHost.aiCount() : 0;
    for (int32_t i = count - 1; i >= 0; --i) {
        CombatAI ai{};
        if (!g_statusHost.aiAt(i, &ai) || ai.excluded) continue;
        if (StatusInCombatState(ai, true) && ai.hasTarget) return kCombatDecisionAIInCombat;
    }
    return kCombatDecisionNone;
}

// The first decisive answer ends the search. Refused gives false for the whole call, even if a
// later AI could have reached the creature; OffMesh and Unreached only move on to the next AI.
bool CombatStatus_HostileCanReach(goSoldier* creature) {
    const CombatStatusHost& h = g_statusHost;
    if (creature == nullptr || h.aiCount == nullptr || h.aiAt == nullptr || h.hostile == nullptr ||
        h.reach == nullptr)
        return false;
    const int32_t count = h.aiCount();
    for (int32_t i = 0; i < count; ++i) {
        CombatAI ai{};
        if (!h.aiAt(i, &ai) || ai.creature == nullptr || ai.creature == creature || ai.excluded) continue;
        if (!StatusInCombatState(ai, true) || !h.hostile(ai.creature, creature)) continue;
        switch (h.reach(ai.creature, creature)) {
        case CombatReach::Refused:
            return false;
        case CombatReach::Reached:
            return true;
        case CombatReach::OffMesh:
        case CombatReach::Unreached:
            break;
        }
    }
    return false;
}

// Unlike the reach test, this one ignores AIs that are merely in aggro. With a limit of 15 and
// qualifying AIs at 30 and 12, the nearest is 12 and the answer is true.
bool CombatStatus_HostileNear(goSoldier* creature) {
    const CombatStatusHost& h = g_statusHost;
    if (creature == nullptr || h.aiCount == nullptr || h.aiAt == nullptr || h.hostile == nullptr)
        return false;
    const Vec4 at = StatusPositionOf(creature);
    float nearest = 50.0f;
    bool found = false;
    const int32_t count = h.aiCount();
    for (int32_t i = 0; i < count; ++i) {
        CombatAI ai{};
        if (!h.aiAt(i, &ai) || ai.creature == nullptr || ai.creature == creature || ai.excluded) continue;
        if (!StatusInCombatState(ai, false) || !h.hostile(ai.creature, creature)) continue;
        const float d = Vec3_Distance(at, StatusPositionOf(ai.creature));
        if (d < nearest) nearest = d;
        found = true;
    }
    // Without a qualifying AI the starting distance does not count as near.
    return found && nearest <= g_combat.values.outOfRangeDistance;
}

void CombatStatus_UpdateEngagedWeight() {
    const CombatStatusHost& h = g_statusHost;
    goSoldier* player = h.player != nullptr ? h.player() : nullptr;
    // Without a player the last weight stands; it is not set to 0.
    if (player == nullptr) return;
    int64_t sum = 0; // data weights: kept from overflowing
    const int32_t count = h.aiCount != nullptr && h.aiAt != nullptr ? h.aiCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        CombatAI ai{};
        // This sum filters by deadOrDying and its own AI flag, and does not look at `excluded` as
        // the status tests do.
        if (!h.aiAt(i, &ai) || ai.creature == nullptr || ai.creature == player || ai.deadOrDying ||
            (ai.aiFlags & kCombatAIFlagNotEngaged) != 0)
            continue;
        if (ai.stateHash != kInCombat && ai.stateHash != kInAggro) continue;
        if (h.hostile == nullptr || !h.hostile(ai.creature, player)) continue;
        sum += ai.combatWeight;
    }
    g_engagedWeight = static_cast<int32_t>(std::clamp<int64_t>(sum, INT32_MIN, INT32_MAX));
}

int32_t CombatStatus_GetEngagedWeight() {
    return g_engagedWeight;
}

// One tick with an AI in combat empties the timer, so the timeout must pass without a break. With
// a timeout of 3 and steps of 0.5, the sixth tick in a row returns kCombatDecisionNoAI.
int32_t CombatStatus_TickNoCombat(float dt) {
    if (CombatStatus_AnyAIInCombat() == kCombatDecisionAIInCombat) {
        g_combat.noAITimer = 0.0f;
        return kCombatDecisionNone;
    }
    g_combat.noAITimer = StatusAdvance(g_combat.noAITimer, dt, g_combat.values.noAITimeout);
    return g_combat.noAITimer >= g_combat.values.noAITimeout ? kCombatDecisionNoAI : kCombatDecisionNone;
}

int32_t CombatStatus_TickOutOfRange(goSoldier* creature, float dt) {
    // The distance test runs first, so reach is queried only when no hostile is near.
    if (CombatStatus_HostileNear(creature) || CombatStatus_HostileCanReach(creature)) {
        g_combat.outOfRangeTimer = 0.0f;
        return kCombatDecisionNone;
    }
    g_combat.outOfRangeTimer = StatusAdvance(g_combat.outOfRangeTimer, dt, g_combat.values.outOfRangeTimeout);
    return g_combat.outOfRangeTimer >= g_combat.values.outOfRangeTimeout ? kCombatDecisionOutOfRange
                                                                         : kCombatDecisionNone;
}

void CombatStatus_Update(float dt) {
    // A step of 0 is not stored, so a paused frame does not wipe the step that
    // CombatStatus_SetSuspended replays.
    if (dt != 0.0f) g_combat.lastStep = dt;
    goSoldier* player = g_statusHost.player != nullptr ? g_statusHost.player() : nullptr;
    if (dt == 0.0f || player == nullptr) return;
    if (g_combat.status == 0) {
        if (g_combat.forced || ((CombatStatus_HostileCanReach(player) || CombatStatus_HostileNear(player)) &&
                                CombatStatus_AnyAIInCombat() == kCombatDecisionAIInCombat))
            (void)CombatStatus_Set(1, kCombatDecisionEnter);
        return;
    }
    // While forced, neither timer advances and combat cannot end here.
    if (g_combat.status != 1 || g_combat.forced) return;
    const int32_t noAI = CombatStatus_TickNoCombat(dt);
    if (noAI != kCombatDecisionNone) {
        // A timer left full could end the next fight on its first tick without an AI in combat.
        g_combat.noAITimer = 0.0f;
        (void)CombatStatus_Set(0, noAI);
        // At most one reason is reported per update; the range timer does not advance on this
        // path.
        return;
    }
    const int32_t range = CombatStatus_TickOutOfRange(player, dt);
    if (range != kCombatDecisionNone) {
        g_combat.outOfRangeTimer = 0.0f;
        (void)CombatStatus_Set(0, range);
    }
}

// Environment events

EnvironmentEventRecord EnvironmentEvent_Make(uint64_t source, const float position[4], const char* banter,
                                             const char* reactionType, int32_t stage, bool proximity) {
    // The record starts zeroed, so a null position leaves the origin and null texts stay empty.
    EnvironmentEventRecord event{};
    event.source = source;
    if (position != nullptr) std::memcpy(event.position, position, sizeof event.position);
    EventCopyText(event.banter, banter);
    EventCopyText(event.reactionType, reactionType);
    event.maxRadius = 20.0f;
    event.reactionStage = stage;
    event.triggerByProximity = proximity ? 1 : 0;
    return event;
}

// The event is copied, so the caller's record may go away afterwards. A full queue refuses new
// events and logs that once until it is next cleared or dispatched.
bool EnvironmentEvent_Queue(const EnvironmentEventRecord& event) {
    if (g_eventCount >= kEnvironmentEventCapacity) {
        if (!g_eventFullLogged)
            tb::DebugPrintf(
                "EnvironmentEvent: the queue holds %d events this frame; later ones are dropped\n",
                kEnvironmentEventCapacity);
        g_eventFullLogged = true;
        return false;
    }
    EnvironmentEventRecord& stored = g_events[g_eventCount++];
    stored = event;
    // Texts from a script are terminated whatever they held.
    stored.banter[sizeof stored.banter - 1] = '\0';
    stored.reactionType[sizeof stored.reactionType - 1] = '\0';
    return true;
}

void EnvironmentEvent_Clear() {
    g_eventCount = 0;
    g_eventFullLogged = false;
}

int32_t EnvironmentEvent_Count() {
    return g_eventCount;
}

// The hook's answer is passed on, and DeliverToCreature uses it to decide whether to try a second
// object.
bool EnvironmentEvent_Deliver(const EnvironmentEventRecord& event, goSoldier* creature,
                              goGameObject* object) {
    if (object == nullptr || g_statusHost.callEnvironmentHook == nullptr) return false;
    return g_statusHost.callEnvironmentHook(object, creature, event);
}

namespace combat_status_detail {
void DeliverToCreature(goSoldier* creature, void* user) {
    const EnvironmentEventRecord& event = *static_cast<const EnvironmentEventRecord*>(user);
    if (creature == nullptr) return;
    if (event.triggerByProximity != 0) {
        const Vec4 source = Vec4_Set(event.position[0], event.position[1], event.position[2], 1.0f);
        // The radius itself is outside: at 20, a creature exactly 20 away gets nothing. A NaN
        // distance is turned away too.
        if (!(Vec3_Distance(StatusPositionOf(creature), source) < event.maxRadius)) return;
    }
    const CombatStatusHost& h = g_statusHost;
    goGameObject* held = h.heldPointOfInterest != nullptr ? h.heldPointOfInterest(creature) : nullptr;
    // The held point of interest has the first say; the creature's own object is tried only if it
    // declines or there is none.
    if (held != nullptr && EnvironmentEvent_Deliver(event, creature, held)) return;
    (void)EnvironmentEvent_Deliver(event, creature, h.objectOf != nullptr ? h.objectOf(creature) : nullptr);
}
} // namespace combat_status_detail

void EnvironmentEvent_Dispatch() {
    // Hooks may queue more events: those wait for the next frame's dispatch.
    const int32_t count = g_eventCount;
    if (g_statusHost.forEachCreature != nullptr)
        for (int32_t e = 0; e < count; ++e) {
            // The copy keeps the event unchanged while hooks write to the queue.
            EnvironmentEventRecord event = g_events[e];
            g_statusHost.forEachCreature(&DeliverToCreature, &event);
        }
    // With 5 events at the start and 2 queued by hooks, the count is 7: the last 2 move to the
    // front and stay. The 5 keep their places until then, so hooks can add only what capacity
    // remains. Events are dropped even when the host cannot list creatures.
    const int32_t later = g_eventCount - count;
    if (later > 0) std::memmove(g_events, g_events + count, sizeof(EnvironmentEventRecord) * size_t(later));
    g_eventCount = later;
    g_eventFullLogged = false;
}
