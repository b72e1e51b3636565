#include "gameobjects/creatures/soldier/creature_update.h"

#include "core/system/engine_frame.h"
#include "gameobjects/creatures/go_anim_system.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "platform/time/frame_clock.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <emmintrin.h>

namespace {

void (*g_creatureLuaHook)(goGameObject*) = nullptr;
/// The soldier pass's count; an update stamps it, so the pass skips a soldier updated since.
uint32_t g_soldierPass = 1;

bool IsPlayersCreature(const goSoldier* soldier) {
    goCreatureController* controller = soldier->GetController();
    return controller != nullptr && controller->AsPlayer() != nullptr;
}

/// The creature's scaled frame time: its object's time scale chain times its group's step.
float FrameTimeOf(const goSoldier* soldier) {
    return soldier->gameObject != nullptr ? goGameObject_GetDeltaTime(soldier->gameObject)
                                          : FrameClock_TimeGroupStep(0);
}

/// Whether one of the move system's active moves has neither of the two flags.
bool AnyActiveMoveLacks(const ms::MoveSystem* moves, uint32_t flags) {
    if (moves == nullptr) return false;
    for (int32_t i = 0; i < moves->activeList.count; ++i) {
        const ms::ActiveMoveInfo* move = moves->activeList.items[i];
        if (move != nullptr && (move->moveFlags & flags) == 0) return true;
    }
    return false;
}

} // namespace

void CreatureUpdate_InstallLuaHook(void (*hook)(goGameObject* object)) {
    g_creatureLuaHook = hook;
}

void CreatureUpdate_CallLuaHook(goSoldier* soldier) {
    // The hook opens its immediate request-queue scope as an object, so a Lua error that unwinds
    // through it still closes the scope.
    if (g_creatureLuaHook != nullptr && soldier->gameObject != nullptr)
        g_creatureLuaHook(soldier->gameObject);
}

void goSoldier::PushMotionSample(Vec4 vector) {
    CreatureMotionHistory& h = update.history;
    h.head = (h.head + 1) % kCreatureMotionHistory;
    h.count = std::min(h.count + 1, kCreatureMotionHistory);
    // The engine's frame time, not the creature's scaled one: readers measure real history.
    h.samples[h.head] = CreatureMotionSample{vector, FrameStep};
}

Vec4 goSoldier::GetMotionSampleBack(float seconds) const {
    const CreatureMotionHistory& h = update.history;
    if (h.head < 0 || h.count <= 0) return Vec4_Zero();
    float sum = 0.0f;
    int32_t index = h.head;
    for (int32_t n = 0; n < h.count; ++n) {
        index = (h.head - n + kCreatureMotionHistory) % kCreatureMotionHistory;
        sum += h.samples[index].time;
        if (sum >= seconds) return h.samples[index].vector;
    }
    return h.samples[index].vector;
}

void goSoldier::LowerStopTimer(float dt) {
    stopTimer = std::max(stopTimer - dt, 0.0f);
}

void goSoldier::RunLinkedCountdown() {
    CreatureLinkedCountdown& linked = update.linked;
    if (linked.record == nullptr || linked.record->count == 0 || linked.ListEmpty()) return;
    const goSoldier* slot = freeze.secondCreature;
    // Not clamped: whoever owns the list acts on the countdown running out.
    linked.countdown -= slot != nullptr ? slot->GetScaledDeltaTime() : 0.0f;
}

void goSoldier::UpdateFreezeStates() {
    // The states exist once the reset has set them up.
    if (freeze.order[0] != nullptr) FreezeStates_Update(&freeze);
    RunLinkedCountdown();
}

void goSoldier::RefreshActionState() {
    update.actionState = goSoldier_GetActionState(this);
    ms::MoveSystem* moves = currentMoveSystem != nullptr ? currentMoveSystem : moveSystem;
    if (AnyActiveMoveLacks(moves, kMoveFlagIdle | kMoveFlagWalk))
        soldierFlags |= kSoldierFlagMoveBusy;
    else
        soldierFlags &= ~kSoldierFlagMoveBusy;
    if (update.actionState == 0) SetCollisionMode(kCollisionModeReset);
}

void goSoldier::UpdateMotionMode() {
    if ((statusFlags & kSoldierSurfaceGlued) != 0) {
        if (gameObject != nullptr) {
            Mat44 world;
            gameObject->transform.GetWorldMatrix(&world);
            SetWorldTransform(world);
        }
        StopMotion();
        if (animSystem != nullptr)
            animSystem->currentAnimation = (soldierFlags & kSoldierFlagPoseVariant) != 0 ? 21 : 1;
        SetCollisionMode(1);
        animValues[12] = 0.0f;
        animValues[13] = 0.0f;
    } else {
        RefreshActionState();
    }
    UpdateAfterMove();
}

void goSoldier::UpdateCreature(SoldierUpdateResult* result) {
    *result = SoldierUpdateResult{};
    update.pass = g_soldierPass;
    // 1. The collision reset of this frame is remembered for the fall-out check.
    const bool resetThisFrame = (soldierFlags & kSoldierFlagCollisionReset) != 0;
    soldierFlags &= ~kSoldierFlagCollisionReset;
    // 2. Timed availability flags.
    TickAvailabilityDelays();
    // 3. One-frame values: [1] becomes this frame's [0] for exactly one frame.
    frameValues[0] = -1.0f;
    frameValues[2] = -1.0f;
    if (frameValues[1] != -1.0f) {
        frameValues[0] = frameValues[1];
        frameValues[1] = -1.0f;
    }
    // 4. Hit pause.
    if (hitPause.active != 0) UpdateHitPause();
    // 5. Motion history.
    PushMotionSample(moveInput.direction);
    // 6. A read placement applies only before the first update.
    lastUpdateFrame = Engine_FrameNumber();
    soldierFlags &= ~kSoldierFlagPendingPlacement;
    // 7. Moving and standing time.
    const float frameTime = FrameTimeOf(this);
    if (Vec4_GetW(moveInput.direction) >= kCreatureMovingSpeed) {
        stillTime = 0.0f;
        movingTime += frameTime;
    } else {
        stillTime += frameTime;
        movingTime = 0.0f;
    }
    // 8.
    previousCollisionMode = collisionMode;
    // 9. The animation restart asked for by bit 14.
    if ((soldierFlags & kSoldierFlagAnimRestart) != 0) {
        if (animSystem != nullptr) {
            animSystem->currentAnimation = animSystem->requestedAnimation;
            animSystem->previousAnimation = animSystem->requestedAnimation;
            animSystem->startFraction = tAnimSystem_GetTimeRatio(this);
            animSystem->pendingAnimation = -1;
        }
        soldierFlags &= ~kSoldierFlagAnimRestart;
    }
    // 10. The capsule, with its lower centre at the root here.
    const float s = Vec4_GetW(scaleVector) > 0.0f ? Vec4_GetW(scaleVector) : 1.0f;
    capsule.extents = Vec4_Set(2.0f * stance.radius * s, stance.height * s, 2.0f * stance.radius * s, 0.0f);
    capsule.lowerCentre = Vec4_Zero();
    capsule.segmentTop = stance.height * s - kSoldierCapsuleRadius * s;
    capsule.radius = kSoldierCapsuleRadius * s;
    // 11. Effect set: kept running only while somebody asks for it every frame.
    if (effectSetRequest != 0 && effectSetActive == 0) {
        if (goPlayer_Current() != nullptr) {
            EffectSet_Start(this, effectSetId);
            if (gameObject != nullptr && gameObject->skeleton != nullptr)
                anmSkeleton_MarkWorldDirty(gameObject->skeleton);
        }
        effectSetActive = 1;
    } else if (effectSetRequest == 0 && effectSetActive != 0) {
        EffectSet_Stop(this);
        effectSetActive = 0;
    }
    for (goGameObject*& slot : update.effectSlots) {
        if (slot == nullptr || !EffectSet_IsFinished(this, slot)) continue;
        goGameObject_Release(slot);
        slot = nullptr;
    }
    effectSetRequest = 0;
    // 12-13.
    goSoldier_UpdateWorldMarker(this);
    result->updated = true;
    // 14. The reduced path.
    if ((soldierFlags & kSoldierFlagReducedUpdate) != 0) {
        UpdateReduced();
        return;
    }
    // 15. The dead path; the player's creature takes it only with the state's sign bit.
    const bool signBit = (stateWord & kCreatureStateTopBit) != 0;
    if (IsDead() && (brain == nullptr || brain->AsPlayer() == nullptr || signBit)) {
        UpdateAfterMove();
        if (signBit) RunLinkedCountdown();
        if (IsDeathFinished() && variation > 0) {
            CreatureVariations_Release(reinterpret_cast<uintptr_t>(spawnRecord), variation - 1);
            variation = 0;
        }
        goSoldier_UpdateDeath(this);
        return;
    }
    // 16. The live path.
    result->live = true;
    const float dt = frameTime;
    UpdateMotionMode();
    UpdateFreezeStates();
    LowerStopTimer(dt);
    Vec4 now;
    GetWorldPosition(&now);
    const Vec4 before = lastPosition;
    lastPosition = now;
    CheckFallOut(now, before, resetThisFrame);
    goSoldier_UpdateDeath(this);
    if (markerTimer > 0.0f) markerTimer = std::max(markerTimer - FrameClock_TimeGroupStep(0), 0.0f);
    CreatureUpdate_CallLuaHook(this);
}

void goSoldier::UpdateReduced() {
    // 1. Moving unless the first speed-override move is not an idle one.
    bool moving = true;
    const ms::MoveSystem* moves = currentMoveSystem != nullptr ? currentMoveSystem : moveSystem;
    if (moves != nullptr) {
        for (int32_t i = 0; i < moves->activeList.count; ++i) {
            const ms::ActiveMoveInfo* move = moves->activeList.items[i];
            if (move == nullptr || (move->moveFlags & kMoveFlagSpeedOverride) == 0) continue;
            moving = (move->moveFlags & kMoveFlagIdle) != 0;
            break;
        }
    }
    float v[4];
    GetVelocity(v);
    const float square = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const float speed = square < FLT_MIN ? 0.0f : std::sqrt(square);
    tAnimSystem_UpdateLocomotion(this, 0.0f, speed, moving);
    CreatureUpdate_CallLuaHook(this);
    UpdateAfterMove();
}

void goSoldier::CheckFallOut(Vec4 newPosition, Vec4 oldPosition, bool skip) {
    const float dt = FrameTimeOf(this);
    bool killSurface = false, worldSurface = false;
    if (!skip) ClassifyGroundContact(oldPosition, newPosition, &killSurface, &worldSurface);
    const bool crossed = killSurface || worldSurface;
    if ((movementFlags & kCreatureMovementFlies) == 0 && collisionMode == kCollisionModeReset)
        fallTime += dt;
    else
        fallTime = 0.0f;
    if ((!crossed && fallTime < kCreatureFallOutSeconds) || hitPause.active != 0) return;
    const bool playerController = IsPlayersCreature(this);
    goPlayer* player = goPlayer_Current();
    const bool playersObject =
        player != nullptr && player->creature != nullptr && player->creature->gameObject == gameObject;
    if (!playersObject) {
        if (crossed) {
            if (!killSurface && !playerController)
                goSoldier_StartDyingWithDelay(this, kCreatureFallOutDyingDelay, 1);
            else
                goSoldier_Die(this, true, kDeathCauseFellOut);
        } else if (playerController) {
            goSoldier_Die(this, true, kDeathCauseFellOut);
        } else {
            goSoldier_RemoveDead(this, 1);
        }
        return;
    }
    // The player's creature is never removed: an AI holding it lets go.
    if (!crossed && brain != nullptr && brain->AsAI() != nullptr && goAI_CheckAgainstPlayer(this)) {
        fallTime = 0.0f;
        goSoldier_ForceAbortInteraction(this);
        static const uint64_t kSonInteraction = StringHash64NoCase("SonInteraction");
        if (const int32_t flag = FindAvailabilityIndex(kSonInteraction); flag >= 0)
            ClearAvailabilityFlag(flag);
    }
}

void Soldiers_UpdateAll() {
    goSoldier* s = SoldierList_First();
    while (s != nullptr) {
        // The next one first: an update may end its own soldier.
        goSoldier* next = SoldierList_Next(s);
        // The server updates the creatures of active objects; one updated since the last pass
        // (by a controller that drives it) is not updated again.
        const bool active = s->gameObject != nullptr && s->gameObject->IsActive();
        if (active && s->update.pass != g_soldierPass) s->Update();
        s = next;
    }
    ++g_soldierPass;
}

// Contact events

namespace {

struct ContactQueue {
    ContactEvent queued[kContactEventsQueued];
    std::atomic<int32_t> queuedCount{0};
    ContactEvent frame[kContactEventsPerFrame];
    std::atomic<int32_t> frameCount{0};
};
ContactQueue g_contactQueue;

} // namespace

bool ContactEvents_Queue(const ContactEvent& event) {
    const int32_t n = g_contactQueue.queuedCount.load(std::memory_order_acquire);
    if (n >= kContactEventsQueued) return false;
    g_contactQueue.queued[n] = event;
    g_contactQueue.queuedCount.store(n + 1, std::memory_order_release);
    return true;
}

int32_t ContactEvents_Collect() {
    const int32_t n =
        std::min(g_contactQueue.queuedCount.load(std::memory_order_acquire), kContactEventsPerFrame);
    for (int32_t i = 0; i < n; ++i) g_contactQueue.frame[i] = g_contactQueue.queued[i];
    g_contactQueue.frameCount.store(n, std::memory_order_release);
    g_contactQueue.queuedCount.store(0, std::memory_order_release);
    return n;
}

int32_t ContactEvents_Dispatch() {
    const int32_t n = g_contactQueue.frameCount.load(std::memory_order_acquire);
    int32_t handed = 0;
    for (int32_t i = 0; i < n; ++i) {
        const ContactEvent& event = g_contactQueue.frame[i];
        const GameObjectIdParts parts = GameObjectId_Unpack(event.object);
        if (!parts.valid) continue;
        goGameObject* object = GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray);
        if (object == nullptr || object->controller == nullptr ||
            object->controller->kind != kGoControllerCreature)
            continue;
        goSoldier_HandleContactEvent(static_cast<goSoldier*>(object->controller), event);
        ++handed;
    }
    g_contactQueue.frameCount.store(0, std::memory_order_release);
    return handed;
}

void ContactEvents_Reset() {
    g_contactQueue.queuedCount.store(0, std::memory_order_release);
    g_contactQueue.frameCount.store(0, std::memory_order_release);
}

// The combat-decision pass and the job buffers

void CreaturePerception_Neutral(CreaturePerceptionSet* out) {
    for (Vec4& w : out->weights) w = Vec4_Set(1.0f, 1.0f, 1.0f, 1.0f);
    out->values[0] = 32887;
    out->values[1] = 254;
    out->wide = 0;
}

void Soldiers_CombatDecisionPass() {
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        if ((s->stateWord & kCreatureStateNoDecisions) != 0) continue;
        const float dt = FrameTimeOf(s);
        goSoldier_UpdateFightBook(s, dt); // before the creature's fight-knowledge job
        if (s->controllerData == nullptr) continue;
        DecisionObject_Update(s, s->jobRecord, dt);
        if (s->jobRecord == nullptr) continue;
        CreaturePerceptionSet set;
        if (s->brain == nullptr || s->brain->AsAI() == nullptr || !goAI_CopyPerception(s, &set))
            CreaturePerception_Neutral(&set);
        DecisionJob_Submit(s, set, dt);
    }
}

void CreatureJobBuffer_Flip(CreatureJobBuffer* buffer) {
    const int32_t next = (buffer->half + 1) % 2;
    if (buffer->inUse[next] == 0) return;
    // The half's jobs write it until their counter drops: wait before handing it on.
    while (buffer->pendingJobs[next].load(std::memory_order_acquire) != 0) _mm_pause();
    buffer->inUse[(next + 1) % 2] = 1;
    buffer->half = next;
}

void Soldiers_FlipJobBuffers() {
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        if ((s->stateWord & kCreatureStateNoDecisions) != 0 || s->jobRecord == nullptr) continue;
        CreatureJobBuffer_Flip(static_cast<CreatureJobBuffer*>(s->jobRecord));
    }
}
