/*
 * Builds material-effect requests for weapon contacts and for feet planted or lifted, and hands
 * each one to the installed queue function or, without one, to mfx_QueueRequest. Both paths start
 * from a cleared request, fill in place and ids, append event numbers to a list that ends at its
 * first 0, and queue the result. The weapon path is given its events by the caller, who can get
 * them from the window search over the running moves. Footfalls also depend on the installed limb
 * reader and on the ignore list, which has to be filled before they are emitted and is emptied
 * only by an explicit clear.
 */
#include "gameobjects/creatures/combat/contact_effects.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/combat/combat_window.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_pool.h"
#include "render/fx/mfx/mfx_requests.h"

#include <cmath>
#include <cstring>
#include <iterator>

namespace {

// Constant initialisation makes this null before any dynamic initialiser runs, so a request queued
// during start-up takes the default path.
constinit ContactEffectQueueFn g_queue = nullptr;
constinit FootfallLimbsFn g_limbs = nullptr;

// Only the first g_ignoredCount entries count. The pointers are compared and never dereferenced
// here, and a clear leaves the old ones in place beyond the count.
const goSoldier* g_ignored[kIgnoreIkEffectsCapacity];
int32_t g_ignoredCount = 0;

void ClearRequest(mfxRequest* request, uint16_t kind) {
    // Zeroing empties the event list and leaves the travel vector and flags at 0, so a request on
    // the stack carries nothing left over. It has to come before the three writes below.
    std::memset(static_cast<void*>(request), 0, sizeof *request);
    request->values[1] = kind;
    request->values[2] = request->values[3] = 0xFFFF;
}

// Searches from the back, so that the event appended last goes and an equal number supplied
// earlier by the attack window stays. Later events move down one slot, because a gap of 0 would
// end the list for readers.
void RemoveContactEvent(mfxRequest* request, int16_t event) {
    const int32_t n = ContactEvents_Count(*request);
    for (int32_t i = n - 1; i >= 0; --i)
        if (request->switches[i] == event) {
            for (int32_t k = i; k + 1 < n; ++k) request->switches[k] = request->switches[k + 1];
            request->switches[n - 1] = 0;
            return;
        }
}

float ContactDistance(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Length3(Vec4_WithW(Vec4_Sub(a, b), 0.0f)));
}

} // namespace

bool ContactEvents_Append(mfxRequest* request, int16_t event) {
    const int32_t n = ContactEvents_Count(*request);
    // The last slot stays 0: readers stop at it.
    if (n + 1 >= int32_t(std::size(request->switches))) return false;
    // In a cleared request the slot behind this one is already 0, so the list stays terminated
    // without a second write.
    request->switches[n] = event;
    return true;
}

int32_t ContactEvents_Count(const mfxRequest& request) {
    int32_t n = 0;
    while (n < int32_t(std::size(request.switches)) && request.switches[n] != 0) ++n;
    return n;
}

void ContactEffects_InstallQueue(ContactEffectQueueFn queue) {
    g_queue = queue;
}

void ContactEffects_Queue(const mfxRequest& request) {
    if (g_queue != nullptr)
        g_queue(request);
    else
        mfx_QueueRequest(request);
}

// One request object is edited and queued up to twice, so the queue function sees it as it stands
// at each call, and the caller gets back the state queued last.
void mfxRequest_Build(mfxRequest* out, const WeaponContact& contact, const int16_t* events, int32_t count,
                      const void* effectData, Vec4 previousPosition, bool previousContact, bool single) {
    (void)effectData; // the request has no room for it: the events carry what the window asks
    ClearRequest(out, kContactKindWeapon);
    out->vectors[0] = Vec4_WithW(contact.position, 1.0f);
    out->vectors[1] = Vec4_WithW(contact.normal, 0.0f);
    out->source = contact.source;
    out->target = contact.target;
    out->material = contact.material;
    out->joint = contact.joint;
    // Zero entries are skipped, because a 0 stored in the list would hide the events after it. A
    // null array is accepted and leaves just the events added below.
    for (int32_t i = 0; events != nullptr && i < count; ++i)
        if (events[i] != 0) (void)ContactEvents_Append(out, events[i]);
    (void)ContactEvents_Append(out, kMfxEventWeaponContact);
    if (previousContact) {
        // The threshold keeps the division away from zero. A move of 0.5 along x is scaled by 2
        // into (1, 0, 0); a move of 0.01 or less leaves the vector zero and the flag clear.
        if (ContactDistance(contact.position, previousPosition) > 0.01f) {
            const Vec4 travel = Vec4_WithW(Vec4_Sub(contact.position, previousPosition), 0.0f);
            out->vectors[2] = Vec4_Scale(travel, 1.0f / ContactDistance(contact.position, previousPosition));
            out->values[0] |= kContactTravelValid;
        }
        (void)ContactEvents_Append(out, kMfxEventScrape);
        ContactEffects_Queue(*out);
        if (single) return;
        RemoveContactEvent(out, kMfxEventScrape);
    }
    (void)ContactEvents_Append(out, kMfxEventImpact);
    // The flag is added to those already set, so an impact queued after a scrape that moved goes
    // out with 0x9 and the same travel direction.
    out->values[0] |= kContactImpact;
    ContactEffects_Queue(*out);
}

bool MoveSystem_FindWindowEffects(const ms::MoveSystem* moves, uint32_t kinds, float delta, int16_t events[6],
                                  const void** effectData) {
    if (moves == nullptr) return false;
    const dc::tCollision* first = nullptr;
    const dc::tCollision* found = nullptr;
    // The test on found ends the outer loop, since the break below leaves only the inner one. The
    // first match in list order wins, not the best one.
    for (int32_t m = 0; m < moves->activeList.count && m < ms::kMaxRunningMoves && found == nullptr; ++m) {
        const ms::ActiveMoveInfo* info = moves->activeList.items[m];
        if (info == nullptr || info->move == nullptr) continue;
        const CombatMoveClock clock = CombatMoveClock_Of(*info, delta);
        const uint32_t count = info->move->CollisionList.Count();
        dc::tCollision* const* windows = info->move->CollisionList.Data();
        for (uint32_t w = 0; windows != nullptr && w < count; ++w) {
            const dc::tCollision* window = windows[w];
            if (window == nullptr) continue;
            if (first == nullptr) first = window;
            // The frame's span and the window overlap, ends included. A window from 0.30 to 0.35
            // matches a frame going from 0.28 to 0.31, but not one going from 0.36 to 0.40.
            if ((window->PartFlags & kinds) != 0 && clock.t1 >= window->On.Get() &&
                clock.t0 <= window->Off.Get()) {
                found = window;
                break;
            }
        }
    }
    // No always-on attack records exist yet: the first window stands in.
    const dc::tCollision* window = found != nullptr ? found : first;
    if (window == nullptr) return false;
    for (int i = 0; i < 6; ++i) events[i] = window->MFXSwitches.SwitchList[i];
    // This is the window itself, not a copy, so the pointer is good only while the move's data
    // lives.
    if (effectData != nullptr) *effectData = window;
    return true;
}

void ContactEffects_InstallLimbs(FootfallLimbsFn limbs) {
    g_limbs = limbs;
}

void FootfallEffects_Emit(goSoldier* creature) {
    if (creature == nullptr || g_limbs == nullptr || IgnoreIkEffects_Contains(creature)) return;
    FootfallLimb limbs[kFootfallLimbs];
    const int32_t n = g_limbs(creature, limbs, kFootfallLimbs);
    // The second bound holds the walk to the local array even if the limb reader returns a larger
    // count.
    for (int32_t i = 0; i < n && i < kFootfallLimbs; ++i) {
        const FootfallLimb& limb = limbs[i];
        if ((limb.flags & kLimbActive) == 0 || limb.material == 0) continue;
        // A limb must show exactly one of the two states: 0x81 is a plant and 0x84 a lift, while
        // 0x80 and 0x85 queue nothing.
        const bool planted = (limb.flags & kLimbPlanted) != 0 && (limb.flags & kLimbLifted) == 0;
        const bool lifted = (limb.flags & kLimbLifted) != 0 && (limb.flags & kLimbPlanted) == 0;
        if (!planted && !lifted) continue;
        mfxRequest request;
        ClearRequest(&request, kContactKindFootfall);
        request.vectors[0] = Vec4_WithW(limb.contactPosition, 1.0f);
        request.vectors[1] = Vec4_WithW(limb.contactNormal, 0.0f);
        const Vec4 step = Vec4_WithW(Vec4_Sub(limb.contactPosition, limb.previousPosition), 0.0f);
        const float squared = Vec4_GetX(Vec4_Dot3(step, step));
        // A foot that did not move keeps a zero direction instead of dividing by zero.
        if (squared > 1e-30f) request.vectors[2] = Vec4_Scale(step, 1.0f / std::sqrt(squared));
        request.material = limb.material;
        request.target = limb.target;
        // Replaces the 0xFFFF set by the clear. A material number of -1 converts to 0xFFFF and so
        // reads as none again.
        request.values[2] = uint16_t(limb.materials[0]);
        request.values[3] = uint16_t(limb.materials[1]);
        request.source = creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
        request.joint = int16_t(i);
        (void)ContactEvents_Append(&request, i == 0 ? kMfxEventLimb0 : kMfxEventLimb1);
        (void)ContactEvents_Append(&request, kMfxEventFootfall);
        (void)ContactEvents_Append(&request, planted ? kMfxEventImpact : kMfxEventFootLifted);
        ContactEffects_Queue(request);
    }
}

// Duplicates are not looked for, so adding a creature twice uses two slots. When the list is full
// the creature is refused and its footfalls are still emitted.
bool IgnoreIkEffects_Add(const goSoldier* creature) {
    if (creature == nullptr || g_ignoredCount >= kIgnoreIkEffectsCapacity) return false;
    g_ignored[g_ignoredCount++] = creature;
    return true;
}

bool IgnoreIkEffects_Contains(const goSoldier* creature) {
    for (int32_t i = 0; i < g_ignoredCount; ++i)
        if (g_ignored[i] == creature) return true;
    return false;
}

void IgnoreIkEffects_Clear() {
    g_ignoredCount = 0;
}
