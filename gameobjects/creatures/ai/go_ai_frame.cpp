// The AI controller's frame: the list of AI controllers, think scheduling on a budget, the two
// frame steps of the Enemy machine, the think and the distance fade.
#include "core/memory/frame_allocator.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_camera_targets.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/go_server.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Zero-initialised, so every hook is null until one is installed. Code here tests a hook before
// calling it and falls back to a neutral result.
goAIHooks g_aiHooks{};
uint32_t g_aiTag = 0;

// Also the size of g_thinkers: a candidate adds at most one handle there, so that array cannot
// overflow.
constexpr int32_t kMaxCandidates = 10;
constexpr int32_t kMaxBudget = 3;
constexpr float kMinRealTimeBetweenThinks = 0.1f;
constexpr float kFollowUpBlend = -1.0f; // the move's own blend

// This frame's thinkers by handle: a destroyed controller drops out by itself.
TypedHandle g_thinkers[kMaxCandidates];
int32_t g_thinkerCount = 0;
uint32_t g_scheduledFrame = 0;
// Needed beside g_scheduledFrame, which starts at 0: without it a first call on frame 0 would look
// already scheduled.
bool g_scheduled = false;

// Scheduling and IsThinkingThisFrame must read the same counter, because a thinker list counts
// only for the frame it was built on.
uint32_t AIFrame() {
    return g_aiHooks.frameNumber != nullptr ? g_aiHooks.frameNumber() : FrameRegion_FrameNumber();
}
// Without a hook the step is 0, so cooldowns, game-time clocks and follow-up delays stand still.
float AIGameStep(goAI* ai) {
    return g_aiHooks.gameStep != nullptr ? g_aiHooks.gameStep(ai) : 0.0f;
}
goAI* AICompanion() {
    return g_aiHooks.companion != nullptr ? g_aiHooks.companion() : nullptr;
}
void AIPostObjectEvent(goGameObject* object, int32_t event) {
    if (g_aiHooks.postObjectEvent != nullptr)
        g_aiHooks.postObjectEvent(object, event);
    else if (object != nullptr)
        goGameObject_SendEvent(object, event);
}
int32_t AIMotionState(goSoldier* creature) {
    return g_aiHooks.motionState != nullptr ? g_aiHooks.motionState(creature) : 0;
}
// An unset switch reads as off.
bool AISwitch(bool (*fn)()) {
    return fn != nullptr && fn();
}

} // namespace

// The table is copied, so the caller's need not outlive the call, but later changes to it have no
// effect until it is installed again. Null puts every hook back to null.
void goAIHooks_Install(const goAIHooks* hooks) {
    g_aiHooks = hooks != nullptr ? *hooks : goAIHooks{};
}
const goAIHooks& goAIHooks_Installed() {
    return g_aiHooks;
}

// The live controllers in registration order: the passes walk this array rather than the
// typed-handle list, which the handle (the controller's identity) still joins.
goAI* g_aiList[kTypedHandleTableSize];
int32_t g_aiCount = 0;

// Does nothing when a handle is already held, so a controller is listed once. If no handle is
// given out, it stays out of the list too.
void goAI::Register() {
    if (handle != 0) return;
    TypedHandle_CreateTracked(&handle, nullptr, this, &g_aiTag);
    if (handle != 0 && g_aiCount < kTypedHandleTableSize) g_aiList[g_aiCount++] = this;
}

// Harmless for a controller that was never registered: the search finds nothing and the handle is
// 0.
void goAI::Unregister() {
    for (int32_t i = 0; i < g_aiCount; ++i)
        if (g_aiList[i] == this) {
            // Closes the gap and keeps registration order, which the scheduler uses to break ties.
            // Removing index 2 of 5 moves 5 - 2 - 1 = 2 pointers down.
            std::memmove(&g_aiList[i], &g_aiList[i + 1], sizeof(goAI*) * size_t(g_aiCount - i - 1));
            --g_aiCount;
            break;
        }
    if (handle != 0) TypedHandle_Release(handle);
    handle = 0;
    // Out of the list no going zone could reach it.
    leashZone = nullptr;
}

// Copies at most capacity pointers from the front of the list and returns how many were written. A
// zero or negative capacity writes nothing.
int32_t goAI::CollectAll(goAI** out, int32_t capacity) {
    const int32_t n = std::min(capacity, g_aiCount);
    if (n <= 0) return 0;
    std::memcpy(out, g_aiList, sizeof(goAI*) * size_t(n));
    return n;
}

// A zone is refused for a controller outside the list, because ForgetLeashZone walks only the list
// and could not clear the pointer later. Null is accepted from any controller.
bool goAI::SetLeashZone(const wypObstacleClient* zone) {
    if (zone != nullptr && std::find(g_aiList, g_aiList + g_aiCount, this) == g_aiList + g_aiCount)
        return false;
    leashZone = zone;
    return true;
}

// leashZone is a bare pointer, so this has to run before the zone is destroyed.
void goAI::ForgetLeashZone(const wypObstacleClient* zone) {
    if (zone == nullptr) return;
    for (int32_t i = 0; i < g_aiCount; ++i)
        if (g_aiList[i]->leashZone == zone) g_aiList[i]->leashZone = nullptr;
}

// The first call in a frame advances the clocks and picks the thinkers; further calls in that
// frame return at once, so the clocks are not advanced twice. It has to run before anything asks
// IsThinkingThisFrame.
void goAI::ScheduleThinkers() {
    const uint32_t frame = AIFrame();
    if (g_scheduled && frame == g_scheduledFrame) return;
    g_scheduled = true;
    g_scheduledFrame = frame;
    g_thinkerCount = 0;

    goAI* const* all = g_aiList;
    const int32_t n = g_aiCount;
    // One ordinary thinker for every six controllers, rounded up and capped at three: 1 to 6
    // controllers give 1, 7 to 12 give 2, 13 or more give 3.
    int32_t budget = std::min((n + 5) / 6, kMaxBudget);
    goAI* const companion = AICompanion();
    const bool paused = AISwitch(g_aiHooks.globalPause);
    const float real = g_aiHooks.realStep != nullptr ? g_aiHooks.realStep() : 0.0f;

    // Every controller's clocks run; the companion keeps a place among the candidates wherever
    // it stands in the list.
    goAI* others[kMaxCandidates];
    int32_t otherCount = 0;
    goAI* companionCandidate = nullptr;
    constexpr int32_t kPrefetchAhead = 8; // the step call keeps the misses from overlapping
    for (int32_t i = 0; i < n; ++i) {
        if (i + kPrefetchAhead < n) __builtin_prefetch(&all[i + kPrefetchAhead]->gameTimeSinceThink, 1);
        goAI* ai = all[i];
        // A pause stops only the game-time clock. The real-time clock, which decides who may be a
        // candidate, keeps running.
        ai->gameTimeSinceThink += paused ? 0.0f : AIGameStep(ai);
        ai->realTimeSinceThink += real;
        // Tested after the clocks, so a controller with thinking disabled still gathers waiting
        // time and can qualify as soon as it is enabled.
        if ((ai->aiFlags & kAIFlagThinkingDisabled) != 0) continue;
        // The companion needs neither urgency nor the 0.1 second wait. The others are taken in
        // list order until ten qualify; those that have just thought drop out for 0.1 seconds,
        // which makes room for controllers further down the list.
        if (ai == companion)
            companionCandidate = ai;
        else if (otherCount < kMaxCandidates &&
                 (ai->urgent != 0 || ai->realTimeSinceThink >= kMinRealTimeBetweenThinks))
            others[otherCount++] = ai;
    }
    goAI* candidates[kMaxCandidates];
    int32_t count = 0;
    if (companionCandidate != nullptr) candidates[count++] = companionCandidate;
    // The companion's place counts towards the ten, so with it present at most nine of the others
    // go on.
    for (int32_t i = 0; i < otherCount && count < kMaxCandidates; ++i) candidates[count++] = others[i];
    // The companion first, then urgent ones, then the one that waited longest.
    auto rank = [companion](const goAI* ai) { return ai == companion ? 0 : ai->urgent != 0 ? 1 : 2; };
    // Within a rank the smaller lastThinkFrame wins, which is the longer wait.
    auto before = [&](const goAI* a, const goAI* b) {
        if (rank(a) != rank(b)) return rank(a) < rank(b);
        return a->lastThinkFrame < b->lastThinkFrame;
    };
    // An insertion sort. Equal entries are not swapped, because before() is false both ways for
    // them, so they keep list order.
    for (int32_t i = 1; i < count; ++i) // at most 10, kept stable
        for (int32_t k = i; k > 0 && before(candidates[k], candidates[k - 1]); --k)
            std::swap(candidates[k], candidates[k - 1]);
    for (int32_t i = 0; i < count; ++i) {
        goAI* ai = candidates[i];
        // Read before urgent is cleared below, which would change the rank. The companion and
        // urgent controllers spend no budget: with 20 controllers, a companion, two urgent and
        // five waiting candidates give 1 + 2 + 3 = 6 thinkers.
        const bool free = rank(ai) < 2;
        if (!free) {
            if (budget <= 0) continue;
            --budget;
        }
        ai->lastThinkFrame = frame;
        ai->urgent = 0;
        ai->gameTimeSinceThink = 0.0f;
        ai->realTimeSinceThink = 0.0f;
        g_thinkers[g_thinkerCount++] = ai->handle;
    }
}

// A list left from an earlier frame is ignored, and so is a controller without a handle. Comparing
// handles rather than pointers keeps a new controller at a reused address from inheriting a turn.
bool goAI::IsThinkingThisFrame() const {
    if (!g_scheduled || g_scheduledFrame != AIFrame() || handle == 0) return false;
    for (int32_t i = 0; i < g_thinkerCount; ++i)
        if (g_thinkers[i] == handle) return true;
    return false;
}

int32_t goAI::LiveCount() {
    return g_aiCount;
}

// The count from the latest scheduling pass, whichever frame that was.
int32_t goAI::ScheduledThinkerCount() {
    return g_scheduled ? g_thinkerCount : 0;
}

int32_t goAI::CulledCount() {
    int32_t culledCount = 0;
    for (int32_t i = 0; i < g_aiCount; ++i) culledCount += g_aiList[i]->culled != 0 ? 1 : 0;
    return culledCount;
}

// Writes to the buffer that bufferA selects and returns false, storing nothing, once it holds
// kAIResultListA entries. Update flips and empties the buffer before each think, so the limit
// applies per think.
bool goAI::AppendResultA(const uint64_t words[4]) {
    int32_t& n = resultA.counts[bufferA];
    if (n >= kAIResultListA) return false;
    std::memcpy(resultA.buffers[bufferA][n++].words, words, sizeof(uint64_t) * 4);
    return true;
}

bool goAI::AppendResultB(const uint64_t words[4]) {
    int32_t& n = resultB.counts[bufferB];
    if (n >= kAIResultListB) return false;
    std::memcpy(resultB.buffers[bufferB][n++].words, words, sizeof(uint64_t) * 4);
    return true;
}

// Any health above a negligible fraction shows at least 1: 1 of 300 is 0.33, plus 0.999999 is
// 1.33, floored to 1. Exact values stay put: 50 of 100 gives 50.999999, floored to 50, and zero
// health gives 0. A maximum that is not positive gives 0.
float goAI_BossBarPercent(float health, float maximum) {
    if (!(maximum > 0.0f)) return 0.0f;
    // Rounded up, and clamped before any conversion reads it.
    // In double: a whole percentage plus 0.999999 must not round up to the next one in float.
    const double percent = double(health) / double(maximum) * 100.0 + 0.999999;
    return static_cast<float>(std::floor(std::clamp(percent, 0.0, 100.0)));
}

// The first of the two frame steps: timers and the health meter run each time, then the think if
// this controller was scheduled. PostUpdate acts on the outcome later in the frame.
void goAI::Update() {
    const float step = AIGameStep(this);
    if (g_aiHooks.countCooldowns != nullptr) g_aiHooks.countCooldowns(this, step);
    if ((flags & kControllerFlagHealthMeter) != 0 && creature != nullptr &&
        AISwitch(g_aiHooks.gameplayRunning)) {
        // The data's index is passed on plus one, so index 0, or no data at all, drives meter 1.
        const int32_t meter = data != nullptr ? int32_t{data->HealthMeterIdx} : 0;
        goPlayer* player = goPlayer_Current();
        const bool playerAlive =
            player != nullptr && player->creature != nullptr && player->creature->GetHealth() > 0.0f;
        const float percent = goAI_BossBarPercent(creature->GetHealth(), creature->GetMaxHealth());
        goCreature_SetHealthMeter(meter + 1, playerAlive ? 1 : 0, static_cast<int32_t>(percent));
    }
    // A pending action holds timeSinceAction at zero and freezes holdTime; both run again once it
    // is gone.
    if (pendingAction != nullptr) {
        timeSinceAction = 0.0f;
    } else {
        timeSinceAction += step;
        // Counts down just past zero and then stops: 0.01 with a step of 0.03 ends at -0.02 and
        // stays there, so a negative value means the hold is over.
        if (holdTime >= 0.0f) holdTime -= step;
    }
    // In these three states the culled mark does not stop the think. In any other state a culled
    // controller leaves here, after its timers have run.
    const bool live =
        state == kAIStateSpawned || state == kAIStateUnspawned || state == kAIStateIgnoreCulling;
    if (!live && culled != 0) {
        aiFlags &= ~kAIFlagFrame;
        return;
    }
    if ((aiFlags & kAIFlagThinkingDisabled) == 0 && IsThinkingThisFrame()) {
        // Flipped before the think, so the previous think's results stay readable in the other
        // buffer while the new lists start empty.
        bufferA ^= 1;
        bufferB ^= 1;
        resultA.counts[bufferA] = 0;
        resultB.counts[bufferB] = 0;
        // Before the think, so that its decisions see the navigation point for the current
        // position.
        RecordNavPosition();
        Think();
    }
    aiFlags &= ~kAIFlagFrame;
}

// Until the spawn is marked completed nobody thinks except the companion, whose first think sets
// the mark itself.
void goAI::Think() {
    if ((spawnBits & kAISpawnCompleted) == 0) {
        if (this != AICompanion()) return;
        spawnBits |= kAISpawnCompleted;
    }
    // The script thinks while gameplay runs and the AI is not idle, or whenever the controller
    // carries the always-update flag. With no hooks installed gameplay reads as not running, so
    // the native branch is taken.
    const bool scripted = (!AISwitch(g_aiHooks.aiIdle) && AISwitch(g_aiHooks.gameplayRunning)) ||
                          (aiFlags & kAIFlagAlwaysUpdate) != 0;
    if (scripted) {
        if ((aiFlags & kAIFlagThinkingDisabled) == 0 && g_aiHooks.scriptThink != nullptr)
            g_aiHooks.scriptThink(this);
    } else {
        // Cleared before the native think, so that buttons the hook sets are kept.
        if (creature != nullptr)
            if (goMoveInput* input = creature->GetMoveInput()) input->buttons &= ~kMoveButtonsCleared;
        if (g_aiHooks.nativeThink != nullptr) g_aiHooks.nativeThink(this);
    }
    aiFlags &= ~kAIFlagThought;
}

void goAI::ResetDecisionState() {
    std::memset(decisionScratch, 0, sizeof decisionScratch);
}

namespace {
// The caller chooses the answer for a missing hook, so that an unset hook does not trigger the
// step it guards.
bool AIHook(bool (*fn)(goSoldier*), goSoldier* creature, bool neutral) {
    return fn != nullptr ? fn(creature) : neutral;
}
} // namespace

// The second frame step. It either stops early for a creature that is not available, goes straight
// to the fade for a culled one, or runs follow-ups and this frame's requests before the fade.
void goAI::PostUpdate() {
    const goAIHooks& h = g_aiHooks;
    // 1. Not shown (its death or its availability): the requests run, the clients go once, and
    // nothing else happens.
    if (creature != nullptr && h.availableFor != nullptr && !h.availableFor(creature, 2)) {
        if (h.runRequests != nullptr) h.runRequests(this);
        // The flag makes disableForDeath run once, while the requests, death markers and model
        // flags are repeated on every frame spent in this state.
        if ((aiFlags & kAIFlagClientsDisabledForDeath) == 0) {
            aiFlags |= kAIFlagClientsDisabledForDeath;
            if (h.disableForDeath != nullptr) h.disableForDeath(creature);
        }
        if (h.walkDeathMarkers != nullptr) h.walkDeathMarkers(creature);
        if (h.setModelFlags != nullptr) h.setModelFlags(creature, false);
        return;
    }
    // 2. Nothing holds the action: no follow-up, and the action completed.
    if (creature != nullptr && !AIHook(h.actionHeld, creature, true)) {
        // Reached only when the hook says nothing holds the action; with no hook it counts as held
        // and the follow-up survives.
        followUpAction = nullptr;
        followUpDelay = 0.0f;
        if (h.completeAction != nullptr) h.completeAction(this);
    }
    // 3. Off screen with nothing that must be seen through: every move stops.
    if (creature != nullptr && !AIHook(h.lockingMove, creature, false) &&
        AIHook(h.primaryAllowsOffscreen, creature, true) && h.sphereVisible != nullptr) {
        Vec4 at;
        creature->GetWorldPosition(&at);
        const float height = Vec4_GetY(creature->capsule.extents);
        const float radius = GetCapsuleHalfWidth();
        // A sphere around the middle of the capsule, with the radius in w. A creature at y 2 with
        // a height of 3 gets its centre at y 3.5.
        const Vec4 sphere = Vec4_Set(Vec4_GetX(at), Vec4_GetY(at) + 0.5f * height, Vec4_GetZ(at), radius);
        const bool ignores = h.targetIgnoresVisibility != nullptr && h.targetIgnoresVisibility(this);
        if (!h.sphereVisible(sphere) && !ignores && h.stopAllMoves != nullptr) h.stopAllMoves(creature);
    }
    const bool live =
        state == kAIStateSpawned || state == kAIStateUnspawned || state == kAIStateIgnoreCulling;
    // Wider than the test in Update: disabled thinking counts as culled here, even in a live
    // state.
    const bool culledNow = (!live && culled != 0) || (aiFlags & kAIFlagThinkingDisabled) != 0;
    if (culledNow) {
        // 4. Culled: not drawn as the AI's, straight to the fade.
        renderBits &= uint8_t(~kAIRenderVisible);
        UpdateDistanceFade();
        return;
    }
    // 5. The follow-up action waits out its delay, then its move plays; without one, a finished
    // action is completed.
    if (followUpAction != nullptr) {
        followUpDelay -= AIGameStep(this);
        // Strictly below zero, so with a step of 0.02 a delay of 0.05 plays on the third frame,
        // and a delay of 0 plays on the first frame whose step is positive.
        if (followUpDelay < 0.0f) {
            const void* action = followUpAction;
            // Cleared before the hook runs, so a follow-up that the hook queues is not wiped
            // afterwards.
            followUpAction = nullptr;
            followUpDelay = 0.0f;
            if (h.playFollowUp != nullptr) h.playFollowUp(this, action, kFollowUpBlend);
        }
    } else if (h.actionFinished != nullptr && h.actionFinished(this)) {
        if (h.completeAction != nullptr) h.completeAction(this);
    }
    // 6. This frame's think: the scratch is cleared before the think's requests run, so what they
    // set survives; then the move target goes back to the wanted target.
    if (IsThinkingThisFrame()) {
        ResetDecisionState();
        if (h.runRequests != nullptr) h.runRequests(this);
        // The requests may have changed the move target. Comparing first avoids setting a target
        // that is already in place.
        if (creature != nullptr && creature->moveSystem != nullptr &&
            creature->moveSystem->target.handle != wantedTarget)
            goCreatureController::SetTarget(wantedTarget);
        if (h.updateCreature != nullptr && creature != nullptr) h.updateCreature(creature);
        // After updateCreature, which can therefore still read the buttons.
        if (creature != nullptr)
            if (goMoveInput* input = creature->GetMoveInput()) input->buttons &= ~kMoveButtonsCleared;
        // Set only on a think frame, so a controller that comes back from culling stays without
        // this bit until its next think.
        renderBits |= kAIRenderVisible;
    }
    // 7.
    UpdateDistanceFade();
}

namespace {
void AISetCulled(goSoldier* creature, bool on) {
    if (g_aiHooks.setCulled != nullptr) g_aiHooks.setCulled(creature, on);
}
} // namespace

// Sets alpha from the distance to the player's creature and switches culling on or off at the cull
// radius. The hook and the event fire only on a change of the culled mark, while alpha is sent
// each time the distance is evaluated.
void goAI::UpdateDistanceFade() {
    // Culling on request needs no player, data or distance, and it sets the mark without calling
    // the hook or posting the event.
    if (state == kAIStateCulledOnRequest) {
        culled = 1;
        return;
    }
    goPlayer* player = goPlayer_Current();
    if (creature == nullptr || player == nullptr || player->creature == nullptr || data == nullptr) return;
    // Exempt from culling: the state that SetIgnoreCulling gives.
    if (state == kAIStateIgnoreCulling) return;
    if (g_aiHooks.hasRenderInstance != nullptr && !g_aiHooks.hasRenderInstance(creature)) return;
    const float cullDistance = data->CullRadius;
    if (!(cullDistance > 0.0f)) return; // no cull distance: never culled, alpha left alone
    Vec4 self, hero;
    creature->GetWorldPosition(&self);
    player->creature->GetWorldPosition(&hero);
    // Squared first: the distance itself is needed only inside the cull distance.
    const float squared = Vec4_GetX(Vec4_Dot3(Vec4_Sub(self, hero), Vec4_Sub(self, hero)));
    const float fade = data->FadeDist;
    if (squared < cullDistance * cullDistance) {
        const float d = std::sqrt(squared);
        // Fades over the last stretch before the cull radius. With a radius of 50 and a fade of
        // 10, distance 45 gives 0.5, and 40 or nearer gives 1.
        alpha = fade > 0.0f ? std::clamp((cullDistance - d) / fade, 0.0f, 1.0f) : 0.0f;
        // With the never-reshow flag a culled creature stays culled however near the player comes,
        // although its alpha is still updated.
        if (culled != 0 && (aiFlags & kAIFlagNeverReshow) == 0) {
            culled = 0;
            AISetCulled(creature, false);
        }
    } else {
        alpha = 0.0f;
        // A creature in motion state 4 is only faded.
        if (culled == 0 && AIMotionState(creature) != 4) {
            culled = 1;
            AISetCulled(creature, true);
            // An unspawned creature is culled without telling its object.
            if (state != kAIStateUnspawned) AIPostObjectEvent(creature->gameObject, kAIEventCulled);
        }
    }
    if (g_aiHooks.setAlpha != nullptr) g_aiHooks.setAlpha(creature, alpha);
}

// Applies only from the neutral state and undoes only its own state, so a spawned, unspawned or
// culled-on-request controller is left as it is.
void goAI::SetIgnoreCulling(bool on) {
    if (on) {
        if (state == kAIStateNone) state = kAIStateIgnoreCulling;
        return;
    }
    if (state != kAIStateIgnoreCulling) return;
    state = kAIStateNone;
    // The fade returns early in the exempt state, so a mark set before the exemption is still
    // standing. The object is told of it now.
    if (culled != 0 && creature != nullptr) AIPostObjectEvent(creature->gameObject, kAIEventCulled);
}

// Navigation

void goAI::ResetNavigation() {
    ResetDecisionState();
    attackSlotOwner = 0;
    navRingIndex = 0;
    for (float& cost : filter.areaCost) cost = 1.0f;
    filter.includeFlags = 0xffff;
    filter.extra = 0;
    filter.claimedObject = nullptr;
    const int32_t kind =
        g_aiHooks.markerKind != nullptr && creature != nullptr ? g_aiHooks.markerKind(creature) : -1;
    if (kind == 3) {
        filter.excludeFlags = 0x0200;
        filter.identityMask = 0xff7f;
    } else if (kind == 5) {
        filter.excludeFlags = 0x0100;
        filter.identityMask = 0xff7f;
    } else {
        filter.excludeFlags = 0x0080;
        // The high byte is this controller's own identity and the low byte becomes 0x7e: handle
        // slot 5 gives 0x0600, and then 0x067e.
        filter.identityMask = static_cast<uint16_t>((GetNavIdentityMask() & ~0x80u) | 0x7eu);
    }
}

// Puts a number from 1 to 254 in the high byte, never 0 or 255. Slot 0 gives 0x0100, slot 253
// gives 0xfe00, and slot 254 wraps to 0x0100, so slots 254 apart share an identity. No handle
// counts as slot 0.
uint16_t goAI::GetNavIdentityMask() const {
    const uint32_t slot = handle != 0 ? TypedHandle_Slot(handle) : 0;
    return static_cast<uint16_t>(((slot % 254u) + 1u) * 256u);
}

// The index flips between two entries and ends on the one just written, so navRing[navRingIndex]
// is the newest and the other is the one before.
void goAI::PushNavPosition(const goAINavPoint& point) {
    navRingIndex ^= 1;
    navRing[navRingIndex] = point;
}

namespace {
constexpr float kNavExtent = 10.0f;
bool NearestNavPoint(const goAINavFilter& filter, Vec4 centre, goAINavPoint* out) {
    return g_aiHooks.nearestNavPoint != nullptr &&
           g_aiHooks.nearestNavPoint(filter, centre, Vec4_Set(kNavExtent, kNavExtent, kNavExtent, 0.0f), out);
}
constexpr int32_t kMotionFlying = 6;
constexpr uint8_t kAIKindFlyer = 1;
} // namespace

namespace {
// The hover height along the creature's up axis while it flies; zero otherwise.
Vec4 HoverOffset(const goAI& ai) {
    if (ai.creature == nullptr || ai.data == nullptr || ai.data->Type != kAIKindFlyer ||
        AIMotionState(ai.creature) != kMotionFlying)
        return Vec4_Zero();
    const Vec4 up = Vec4_Normalize3(ai.creature->WorldRow(1), Vec4_UnitY());
    // The w of the axis is forced to zero, so adding or subtracting the offset leaves a point's w
    // unchanged.
    return Vec4_Scale(Vec4_Set(Vec4_GetX(up), Vec4_GetY(up), Vec4_GetZ(up), 0.0f), ai.hoverHeight);
}
} // namespace

Vec4 goAI::AddHoverOffset(const Vec4& point) const {
    return Vec4_Add(point, HoverOffset(*this));
}

Vec4 goAI::GetGroundedPosition() const {
    if (creature == nullptr) return Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    Vec4 position;
    creature->GetWorldPosition(&position);
    return Vec4_Sub(position, HoverOffset(*this));
}

Mat44 goAI::GetCreatureMatrix() const {
    if (creature == nullptr) return Mat44_Identity();
    Mat44 world;
    creature->GetWorldMatrix(&world);
    return world;
}

// The w component carries the capsule's half width as the search radius, not the usual 1.
Vec4 goAI::GetNavQueryPoint() const {
    const Vec4 grounded = GetGroundedPosition();
    return Vec4_Set(Vec4_GetX(grounded), Vec4_GetY(grounded), Vec4_GetZ(grounded), GetCapsuleHalfWidth());
}

// When no point is found nothing is pushed, so the last good one remains the newest.
void goAI::RecordNavPosition() {
    goAINavPoint point{};
    if (NearestNavPoint(filter, GetNavQueryPoint(), &point)) PushNavPosition(point);
}

void goAI::SnapSpawnToNav() {
    goAINavPoint point{};
    if (NearestNavPoint(filter, GetNavQueryPoint(), &point)) spawnNavPoint = point;
}

// Measures the height above the navigation surface: y 12 over a point at y 9 gives 3. The newest
// recorded point is used when it has a polygon; otherwise a fresh search runs with a filter of its
// own. If that also finds nothing, the old height stays.
void goAI::UpdateNavOffset() {
    if (creature == nullptr) return;
    Vec4 position;
    creature->GetWorldPosition(&position);
    const goAINavPoint& newest = navRing[navRingIndex];
    if (newest.polygon != 0) {
        hoverHeight = Vec4_GetY(position) - Vec4_GetY(newest.position);
        return;
    }
    goAINavFilter open{};
    for (float& cost : open.areaCost) cost = 1.0f;
    open.includeFlags = 0x8077;
    open.identityMask = 0xfe;
    goAINavPoint point{};
    // For a flying creature the query point is lowered by the old hoverHeight, so the search must
    // finish before the new height is stored.
    if (NearestNavPoint(open, GetNavQueryPoint(), &point))
        hoverHeight = Vec4_GetY(position) - Vec4_GetY(point.position);
}

// Half of the wider horizontal side: 0.8 by 1.2 gives 0.6. Without a creature it is 1, so searches
// still get a usable radius.
float goAI::GetCapsuleHalfWidth() const {
    if (creature == nullptr) return 1.0f;
    const Vec4 size = creature->capsule.extents;
    return 0.5f * std::max(Vec4_GetX(size), Vec4_GetZ(size));
}

// Line of fire

namespace {
constexpr uint16_t kProfileAlwaysLineOfFire = 0x200;
Vec4 AimPointOf(goSoldier* target, goSoldier* aimer) {
    AimRequest request;
    request.target = target;
    request.aimer = aimer;
    Mat44 aim = Mat44_Identity();
    Creature_GetAimPoint(&aim, &request);
    return aim.r[3];
}
} // namespace

// Disabled thinking wins over everything, then the stance flag grants the line without a test.
// With no hook to test it, the line counts as blocked.
bool goAI::HasLineOfFire(goSoldier* target) {
    if (target == nullptr || creature == nullptr || (aiFlags & kAIFlagThinkingDisabled) != 0) return false;
    const dc::tAIStanceBase* profile = GetStance();
    if (profile != nullptr && (profile->Flags & kProfileAlwaysLineOfFire) != 0) return true;
    if (g_aiHooks.lineOfFireClear == nullptr) return false;
    return g_aiHooks.lineOfFireClear(creature, AimPointOf(creature, creature), AimPointOf(target, creature));
}

void goAI::UpdateLinesOfFire() {
    for (int32_t i = 0; i < g_aiCount; ++i) {
        goAI* ai = g_aiList[i];
        // A disabled controller keeps whatever flag it had.
        if ((ai->aiFlags & kAIFlagThinkingDisabled) != 0) continue;
        const ms::MoveSystem* system = ai->creature != nullptr ? ai->creature->moveSystem : nullptr;
        goSoldier* target = system != nullptr && system->target.handle != 0
                                ? TypedHandle_GetSoldier(system->target.handle)
                                : nullptr;
        // A missing target gives false, so the flag is cleared when the target goes away.
        if (ai->HasLineOfFire(target))
            ai->aiFlags |= kAIFlagLineOfFire;
        else
            ai->aiFlags &= ~kAIFlagLineOfFire;
    }
}

void goAI::PostTargetEvent() {
    const ms::MoveSystem* system = creature != nullptr ? creature->moveSystem : nullptr;
    if (system == nullptr || system->target.handle == 0 || creature->gameObject == nullptr) return;
    const goSoldier* target = TypedHandle_GetSoldier(system->target.handle);
    // Nothing is posted for a target that no longer resolves or is dead.
    if (target == nullptr || target->IsDead()) return;
    // The 64-bit handle travels as its two 32-bit halves, low first.
    const uint64_t target64 = system->target.handle;
    // A handle of 0x0000000500000007 is sent as 7 and then 5.
    Event_PostForGameObject(kAIEventTarget, uint32_t(target64), uint32_t(target64 >> 32), 0,
                            creature->gameObject);
}

// Finishes and despawns every listed AI whose object belongs to the given package context;
// creatures without an object are passed over.
void goAI::DespawnAllForLevel(const wadContext* level) {
    // Copied first: a despawn may take an AI out of the list.
    static goAI* all[kTypedHandleTableSize];
    const int32_t n = CollectAll(all, kTypedHandleTableSize);
    for (int32_t i = 0; i < n; ++i) {
        // Skipped when an earlier despawn took it with its object.
        if (std::find(g_aiList, g_aiList + g_aiCount, all[i]) == g_aiList + g_aiCount) continue;
        goSoldier* body = all[i]->creature;
        goGameObject* object = body != nullptr ? body->gameObject : nullptr;
        if (object == nullptr || goGameObject_GetPackageContext(object) != level) continue;
        CreatureDeath* record = nullptr;
        // The death is finished before the object is despawned, while the body still exists. A
        // creature that cannot die now is despawned without it.
        if (body->CanDieNow(&record)) body->FinishDeath(record);
        Go_DespawnLevelEntity(object);
    }
}

// Placement

namespace {
constexpr float kWarpCastReach = 1.0f; // above and below the navigation point
} // namespace

// Moves the creature to the ground at the navigation point nearest the player. If either the
// search or the cast fails, it stays where it was.
void goAI::WarpNearPlayer() {
    goPlayer* player = goPlayer_Current();
    if (creature == nullptr || player == nullptr || player->creature == nullptr) return;
    Vec4 hero;
    player->creature->GetWorldPosition(&hero);
    goAINavPoint point{};
    if (!NearestNavPoint(filter,
                         Vec4_Set(Vec4_GetX(hero), Vec4_GetY(hero), Vec4_GetZ(hero), GetCapsuleHalfWidth()),
                         &point))
        return;
    const Vec4 at = point.position;
    // The cast spans two units around the point: a point at y 5 is tested from y 6 down to y 4.
    const Vec4 from = Vec4_Set(Vec4_GetX(at), Vec4_GetY(at) + kWarpCastReach, Vec4_GetZ(at), 1.0f);
    const Vec4 to = Vec4_Set(Vec4_GetX(at), Vec4_GetY(at) - kWarpCastReach, Vec4_GetZ(at), 1.0f);
    Vec4 hit;
    if (g_aiHooks.castDown == nullptr || !g_aiHooks.castDown(creature, from, to, &hit)) return;
    Mat44 placed = Mat44_Identity();
    creature->GetWorldMatrix(&placed);
    // Only the position row is replaced, so the creature keeps its facing and scale.
    placed.r[3] = Vec4_Set(Vec4_GetX(hit), Vec4_GetY(hit), Vec4_GetZ(hit), 1.0f);
    creature->PlaceAt(placed);
    ResetMotionState();
}

void goAI::ResetMotionState() {
    if (creature != nullptr && g_aiHooks.resetMotion != nullptr) g_aiHooks.resetMotion(creature);
}

// Copies the creature's local transform to its object. The copy comes before the generation step
// and the change mark, so that whoever reacts to them reads the new transform.
void goAI::SyncObjectTransform() {
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    if (object == nullptr) return;
    object->transform.local = creature->localTransform;
    TransformGeneration_Advance();
    object->transform.node.MarkChanged();
}
