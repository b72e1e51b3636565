/*
 * Poses joints, hosts head-tracking state, drives breathing and swaps stances. The helper nodes
 * read their parameters from their definition record and reach the creature through the
 * BodyCreature table, giving up quietly when the part they need is absent. Head tracking works
 * differently: its create callback allocates and constructs a state block, then installs the
 * update and destroy callbacks in the node's own record, with the actual work done by an
 * installable service table. A stance shift saves the current stance before applying its own, so
 * that deactivation can put it back.
 */
#include "script/nodes/body/joint_nodes.h"

#include "core/math/quat.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "gameobjects/go_game_object.h"
#include "script/script_registry.h"

#include <cmath>
#include <cstring>

namespace {

void NoConstruct(void*, const void*) {}
void NoUpdate(void*, goScript*) {}
void NoDestruct(void*) {}
constexpr HeadTrackingServices kEngineHeadTracking = {&NoConstruct, &NoUpdate, &NoDestruct};
// Starts as the do-nothing table, so the head-tracking callbacks can call through it without null
// checks before anything is installed.
constinit HeadTrackingServices g_headTracking = kEngineHeadTracking;

bool StanceReadable(const uint8_t* record) {
    // Vouches for the class byte alone; a stance whose contents are copied needs its own size
    // check.
    return ActionRecord_Readable(record, 1);
}

// The stance record applied by its own class.
void ApplyStance(goSoldier* creature, const uint8_t* record, bool needController) {
    // The record's first byte selects the setter. On a restore that is the saved record's class,
    // which need not be the class of the stance that was shifted to.
    const BodyCreatureFields& body = BodyCreature();
    switch (record[0]) {
    case kStanceSoldier:
        if (ActionRecord_Readable(record, kSoldierStanceRecordSize)) body.setSoldierStance(creature, record);
        break;
    case kStanceAIBase:
    case kStanceAI:
        // needController is true only when a stance is restored: a creature that has lost its
        // controller by then does not get its old profile back.
        if (!needController || body.hasController(creature)) body.setBehaviourProfile(creature, record);
        break;
    case kStanceCombat:
        body.setCombatStance(creature, record);
        body.gatherActiveMoves(creature);
        break;
    default:
        break; // SC_NULL and values outside the enumeration change nothing
    }
}

} // namespace

Mat44 JointRotation_FromEuler(float x, float y, float z) {
    Mat44 xy, out;
    // Mul takes its output in the middle: xy = Rx · Ry, then out = xy · Rz. Rotations do not
    // commute, so swapping the factors changes the pose as soon as two angles are non-zero.
    Mat44::Mul(Mat44_RotationX(x), xy, Mat44_RotationY(y));
    Mat44::Mul(xy, out, Mat44_RotationZ(z));
    out.r[3] = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    return out;
}

void SCR_SetJointRotation::OnExecute(goSoldier* creature) {
    const BodyCreatureFields& body = BodyCreature();
    const auto record = ActionRecord_As<ActionSetJointRotation>(Definition());
    const int32_t joint = body.jointIndex(creature, record.Joint);
    if (joint < 0) return;
    // The matrix is replaced whole, translation row included, so nothing of the joint's animated
    // local pose survives the write.
    Mat44* local = body.jointLocal(creature, joint);
    if (local == nullptr) return;
    *local =
        JointRotation_FromEuler(record.X * kBodyDegrees, record.Y * kBodyDegrees, record.Z * kBodyDegrees);
    // World matrices are derived from the local ones; without this mark, readers could keep
    // getting the joint's old world pose.
    body.markWorldDirty(creature);
}

// ---------------------------------------------------------------------------------------------

void HeadTracking_Install(const HeadTrackingServices* services) {
    // The table is copied, so the caller's need not outlive the call. All three pointers must be
    // set, as they are called unchecked. States already built go to the new table for their
    // updates and destruction.
    g_headTracking = services != nullptr ? *services : kEngineHeadTracking;
}

const HeadTrackingServices& HeadTracking() {
    return g_headTracking;
}

bool SCR_HeadTracking_Register(const char* name) {
    return ScriptNodeType_RegisterWithoutPool(name, &SCR_HeadTracking_Create, nullptr, nullptr);
}

void SCR_HeadTracking_Create(goScript* node) {
    // A node that already has its state keeps it; only the callbacks below are set again.
    if (node->instance == nullptr) {
        // Pool blocks smaller than the state are refused rather than replaced by a heap block,
        // because destroy decides where to free by the pool pointer alone.
        MemPool* pool = node->desc.instancePool;
        void* block = pool != nullptr && pool->blockSize >= kHeadTrackingStateSize ? Mem_PoolAlloc(pool)
                      : pool == nullptr ? Mem_Alloc(kHeadTrackingStateSize, 16)
                                        : nullptr;
        if (block == nullptr) return; // no state: no update either
        std::memset(block, 0, kHeadTrackingStateSize);
        g_headTracking.construct(block, node->data);
        // Set only after construct has run, so a non-null instance means a constructed state to
        // the update and destroy callbacks.
        node->instance = block;
    }
    node->desc.onDestroy = &SCR_HeadTracking_Destroy;
    // A node without an owner counts as running; owner states 2 and 3 hold the update back.
    const bool running = node->owner == nullptr || (node->owner->state != 2 && node->owner->state != 3);
    if ((node->flags & kScriptNodeActive) != 0 && running) {
        node->desc.onUpdate = &SCR_HeadTracking_Execute;
        // Runs the first update at once instead of waiting for the next call of onUpdate. A node
        // already flagged finished gets the callback but no immediate update.
        if ((node->flags & kScriptNodeFinished) == 0) SCR_HeadTracking_Execute(node);
    }
}

void SCR_HeadTracking_Execute(goScript* node) {
    if (node->instance != nullptr) g_headTracking.update(node->instance, node);
}

void SCR_HeadTracking_Destroy(goScript* node) {
    void* state = node->instance;
    if (state == nullptr) return;
    g_headTracking.destruct(state);
    if (MemPool* pool = node->desc.instancePool)
        Mem_PoolFree(pool, state);
    else
        Mem_Free(state);
    // Makes a second destroy a no-op and lets a later create build a fresh state.
    node->instance = nullptr;
}

// ---------------------------------------------------------------------------------------------

void SCR_Breathing::OnFirstStart(goSoldier* creature) {
    BreathingChannels* channels = BodyCreature().breathing(creature);
    if (channels == nullptr) return;
    const auto record = ActionRecord_As<ActionBreathing>(Definition());
    const float values[3] = {record.Amplitude, record.Frequency, record.BreathingTweenTime};
    BreathingChannel* targets[3] = {&channels->amplitude, &channels->frequency, &channels->tweenTime};
    // Each channel carries its value in x alone. Zero elapsed time and restart 1 begin the tween
    // anew, whatever was in progress.
    for (int i = 0; i < 3; ++i) *targets[i] = {Vec4_Set(values[i], 0.0f, 0.0f, 0.0f), 0.0f, 1};
}

void SCR_Breathing::OnStop(goSoldier* creature) {
    BreathingChannels* channels = BodyCreature().breathing(creature);
    if (channels == nullptr) return;
    const auto record = ActionRecord_As<ActionBreathing>(Definition());
    // Stopping tweens to fixed resting values, amplitude 0 and frequency 1, not to those found at
    // the start; the tween time is sent again from the record.
    channels->amplitude = {Vec4_Zero(), 0.0f, 1};
    channels->frequency = {Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f), 0.0f, 1};
    channels->tweenTime = {Vec4_Set(record.BreathingTweenTime, 0.0f, 0.0f, 0.0f), 0.0f, 1};
}

// ---------------------------------------------------------------------------------------------

static_assert(sizeof(SCR_StanceShift) <= kScriptHelperLargest,
              "the soldier stance copy fits the helper pool");

const uint8_t* SCR_StanceShift::StanceRecord() const {
    const auto record = ActionRecord_As<ActionStanceShift>(Definition());
    return StanceReadable(record.Stance) ? record.Stance : nullptr;
}

void SCR_StanceShift::OnFirstStart(goSoldier* creature) {
    const BodyCreatureFields& body = BodyCreature();
    const uint8_t* stance = StanceRecord();
    if (stance == nullptr) return;
    switch (stance[0]) {
    case kStanceSoldier:
        if (const uint8_t* live = body.soldierStance(creature)) {
            std::memcpy(savedSoldierStance, live, kSoldierStanceRecordSize);
            savedSoldier = true;
            // Points into this helper, so the helper must stay at its address until the restore.
            // Without live storage it stays null and nothing is restored.
            previousStance = savedSoldierStance;
        }
        break;
    case kStanceAIBase:
    case kStanceAI:
        previousStance = body.behaviourProfile(creature);
        break;
    case kStanceCombat:
        previousStance = body.combatStance(creature);
        break;
    default:
        return;
    }
    // Must follow the save above, since applying overwrites what the save reads.
    ApplyStance(creature, stance, false);
}

void SCR_StanceShift::OnDeactivate(goSoldier* creature) {
    // The stance is put back only when the record has the kFUser1 flag and a previous one was
    // found; otherwise the shifted stance outlasts the node.
    if ((ActionScript_Head(Definition()).Flags & kFUser1) == 0 || previousStance == nullptr) return;
    // The copy is this helper's own; other records are read through the package view.
    if (previousStance != savedSoldierStance && !StanceReadable(previousStance)) return;
    ApplyStance(creature, previousStance, true);
}

bool SCR_StanceShift::CanReplace(ms::script::HelperBase* other) {
    // The type check has to come before the cast below, which is unchecked.
    if (other == nullptr || other->TypeHash() != TypeHash()) return false;
    if (other->Definition() == Definition()) return true;
    const auto* shift = static_cast<SCR_StanceShift*>(other);
    const uint8_t* mine = StanceRecord();
    // Two different definitions still match when they point to the same stance record. An
    // unreadable stance matches nothing here, so two nulls do not count as equal.
    return mine != nullptr && mine == shift->StanceRecord();
}
