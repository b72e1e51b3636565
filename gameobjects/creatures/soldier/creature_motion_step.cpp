/*
 * Holds the single pool of creature motion records with its tuning, and drives it once per step
 * through a table of hooks. The hooks do the solving: without them CreatureMotion_Step only keeps
 * its step values and counter. Each hook may be null and is tested before its call.
 */
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "platform/time/frame_clock.h"

namespace {

CreatureMotionSolveHooks g_solveHooks{};

CreatureMotionTuning DefaultTuning() {
    CreatureMotionTuning t{};
    t.switches[0] = 0;
    t.switches[1] = 0;
    t.switches[2] = 1;
    t.switches[3] = 1;
    t.word = -1;
    t.factor = 0.85f;
    t.a = Vec4_Set(0.5f, 0.75f, 0.0f, 30.0f);
    t.b = Vec4_Set(0.4f, 3.0f, 1.0f, 1.0f);
    t.angleA = 45.0f;
    t.weightA = 0.5f;
    t.weightB = 0.5f;
    t.angleB = 45.0f;
    t.c = Vec4_Set(300.0f, 100.0f, 300.0f, 0.5f);
    t.blend = 0.7f;
    t.offset = Vec4_Set(0.0f, -0.765f, 0.0f, 0.0f);
    const uint8_t late[5] = {1, 1, 1, 0, 1};
    for (int i = 0; i < 5; ++i) t.lateSwitches[i] = late[i];
    return t;
}

CreatureMotionPool& Pool() {
    // Built on the first call, so the pool does not depend on the start-up order of other globals.
    static CreatureMotionPool pool{CreatureMotionPool_Records(), 1.0f, DefaultTuning()};
    return pool;
}

} // namespace

CreatureMotionPool* CreatureMotionPool_Get() {
    return &Pool();
}

CreatureMotionRecord* CreatureMotionPool_TakeSlot(CreatureMotionPool* pool) {
    (void)pool; // one pool: the records of go_soldier_lifecycle.cpp
    return CreatureMotionPool_Take();
}

int32_t CreatureMotionPool_ReleaseSlot(CreatureMotionPool* pool, CreatureMotionRecord* record) {
    for (int32_t i = 0; i < kCreatureMotionRecords; ++i) {
        if (&pool->records[i] != record) continue;
        CreatureMotionPool_Release(record);
        return i;
    }
    // An index one past the last record means that the record is not in this pool and nothing was
    // released.
    return kCreatureMotionRecords;
}

void CreatureMotionPool_ForgetContext(CreatureMotionPool* pool, const wadContext* context) {
    for (int32_t i = 0; i < kCreatureMotionRecords; ++i) {
        CreatureMotionRecord& r = pool->records[i];
        if (r.used.load(std::memory_order_acquire) == 0 || r.owned == 0 || r.owner == nullptr) continue;
        // Called for each record in use with an owner, whatever context that owner belongs to. The
        // owner is read again right after, so the hook must not clear it.
        if (g_solveHooks.forgetGround != nullptr) g_solveHooks.forgetGround(&r, context);
        if (r.owner->objectDataContext != context) continue;
        // Only the tie to the owner is cut; the record is not given back to the pool here.
        r.owner = nullptr;
        r.owned = 0;
    }
}

void CreatureMotion_ResetTuning() {
    Pool().tuning = DefaultTuning();
    Pool().steps = 0;
}

void CreatureMotion_Step(CreatureMotionPool* pool) {
    if (pool->disabled != 0) return;
    float dt = FrameClock_TimeGroupStep(0);
    bool advancing = true;
    if (dt != 0.0f) {
        pool->lastStep = dt;
    } else {
        // A zero step repeats the last non-zero one, marked as not advancing: after 1/60 and then
        // 0, the hook gets 1/60 with false.
        dt = pool->lastStep;
        advancing = false;
    }
    pool->lastAdvancing = advancing;
    ++pool->steps;
    if (g_solveHooks.frame != nullptr) g_solveHooks.frame(pool, dt, advancing);
}

void CreatureMotionSolve_Install(const CreatureMotionSolveHooks* hooks) {
    // The table is copied, so the caller's may go away; null removes all hooks.
    g_solveHooks = hooks != nullptr ? *hooks : CreatureMotionSolveHooks{};
}

const CreatureMotionSolveHooks& CreatureMotionSolve_Installed() {
    return g_solveHooks;
}

void CreatureMotion_AttachRecord(CreatureMotionRecord* record, goSoldier* creature) {
    if (g_solveHooks.attach != nullptr) {
        g_solveHooks.attach(record, creature);
    } else {
        goSoldier_MarkMotionClients(creature);
    }
}

void CreatureMotion_ResetRecordPose(CreatureMotionRecord* record, const Mat44& world) {
    // A record that is not initialised yet is left alone.
    if (g_solveHooks.resetToPose != nullptr && record != nullptr && record->initialised != 0)
        g_solveHooks.resetToPose(record, world);
}
