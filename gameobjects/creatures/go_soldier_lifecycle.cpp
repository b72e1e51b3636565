// The soldier's life cycle: the creature motion pool, the reset to spawn, the collision reset,
// the tuning records and the teardown steps.
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"

#include <cmath>
#include <limits>

namespace {

// A fixed pool shared by the creatures. A record belongs to whoever changed its used byte from 0
// to 1, until Release stores 0 again.
CreatureMotionRecord g_motionRecords[kCreatureMotionRecords];

// The reset's animation values; NaN marks the ones it keeps.
constexpr float kKeep = std::numeric_limits<float>::quiet_NaN();
// Indices 5, 9, 11, 12 and 13 are the kept ones; the other eleven are overwritten at each reset.
constexpr float kResetAnimValues[kSoldierAnimValues] = {0.5f, 0.0f,  0.5f,  0.0f,  0.5f, kKeep, 0.5f, 0.5f,
                                                        1.0f, kKeep, 0.0f,  kKeep, kKeep, kKeep, 0.0f, 1.0f};

} // namespace

// Takes the first free record, or gives null when all are in use. The acquire pairs with the
// release store in CreatureMotionPool_Release, so the new owner sees the fields as the last one
// left them. Only the used byte is changed here.
CreatureMotionRecord* CreatureMotionPool_Take() {
    for (CreatureMotionRecord& record : g_motionRecords) {
        // Set anew for each record, because a failed exchange writes the value it found into
        // expected.
        uint8_t expected = 0;
        if (record.used.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return &record;
    }
    return nullptr;
}

// The job is released first, while the record is still marked as used and nobody else can take it.
// The caller must drop its own pointer afterwards, as Teardown does, since the record may have a
// new owner at once.
void CreatureMotionPool_Release(CreatureMotionRecord* record) {
    if (record == nullptr) return;
    MotionRecord_ReleaseJob(record);
    record->state = 2;
    record->owner = nullptr;
    record->owned = 0;
    record->initialised = 0;
    // The motion job reads the records: everything above is visible before the slot is free.
    record->used.store(0, std::memory_order_release);
}

// A snapshot: records can be taken or freed by other threads while the loop runs.
int32_t CreatureMotionPool_InUse() {
    int32_t count = 0;
    for (const CreatureMotionRecord& record : g_motionRecords)
        count += record.used.load(std::memory_order_acquire) != 0 ? 1 : 0;
    return count;
}

float goSoldier::GetMotionRate() {
    return motionRecord != nullptr ? motionRecord->rate : 0.0f;
}

float goSoldier::GetUniformScale() {
    return motionRecord != nullptr ? motionRecord->scale : goCreature::GetUniformScale();
}

void goSoldier::GetScaleVector(Vec4* out) {
    if (motionRecord == nullptr) {
        goCreature::GetScaleVector(out);
        return;
    }
    const float m = motionRecord->scale;
    *out = Vec4_Set(m, m, m, 0.0f);
}

// An override wins even when the soldier has no data record. The override slot is the highest bit
// of kind, so kind 4 uses slot 2. The switch compares the whole value instead: a combined kind
// such as 6 also looks in slot 2, but falls through to the default parameters. The result points
// into data owned elsewhere and can be null.
const dc::tTargetingParameters* goSoldier::GetTuningRecord(uint32_t kind) const {
    const uint32_t index = HighestBitIndex(kind);
    if (index < kSoldierTuningKinds && tuningOverrides[index] != nullptr) return tuningOverrides[index];
    const dc::tSoldier* data = SoldierRecord();
    if (data == nullptr) return nullptr;
    switch (kind) {
    case 2:
        return &data->DefaultInteractsTargetingParameters;
    case 4:
        return &data->DefaultBreakablesTargetingParameters;
    case 8:
        return &data->DefaultTetherCranksTargetingParameters;
    default:
        return &data->DefaultTargetingParameters;
    }
}

void goSoldier::StopMotion() {
    goCreature::StopMotion();
    RecomputeCapsule();
}

// Drops the attachment, then brings the collision mode, physics clients and motion record in line
// with the soldier's current placement. The mode survives either through kResetCollisionKeepMode
// or by being 7, 8 or 9: mode 8 with flags 0 stays 8, and the animation root is not reset.
void goSoldier::ResetCollision(uint32_t collisionFlags) {
    attachState = 0;
    attachRecord = nullptr;
    attachTarget = nullptr;
    if (moveSystem != nullptr) {
        // These bits are only ever set here; a call without the flags leaves earlier ones
        // standing.
        if ((collisionFlags & kResetCollisionMoveFlag4) != 0) moveSystem->stateFlags |= 4u;
        if ((collisionFlags & kResetCollisionMoveFlag20000) != 0) moveSystem->stateFlags |= 0x20000u;
    }
    Locomotion_MarkCollisionReset(this);
    const bool keptMode = collisionMode >= 7 && collisionMode <= 9;
    if ((collisionFlags & kResetCollisionKeepMode) == 0 && !keptMode) {
        SetCollisionMode(kCollisionModeReset);
        tAnimSystem_ResetRoot(this);
    }
    goSoldier_ResetPhysicsClients(this, (collisionFlags & kResetCollisionCopyPrevious) != 0);
    // The motion record has its own copy of the transform, which is refreshed from the world
    // matrix here.
    if (motionRecord != nullptr) GetWorldMatrix(&motionRecord->transform);
    soldierFlags |= kSoldierFlagCollisionReset;
    if (brain != nullptr && brain->AsPlayer() != nullptr) goSoldier_PlayerCollisionReset(this);
}

void goSoldier::ResetToSpawn() {
    // 1. Frame values, animation values, pose, effect sets, freeze block, layers, tuning.
    lastUpdateFrame = 0;
    statusFlags = 0; // surfaceFlags
    // Assigned from right to left, and all four timers end at 0.
    movingTime = stillTime = stopTimer = fallTime = 0.0f;
    for (int32_t i = 0; i < kSoldierAnimValues; ++i)
        if (!std::isnan(kResetAnimValues[i])) animValues[i] = kResetAnimValues[i];
    poseBytes[1] = 1;
    poseWord = 0;
    lookVector = lookVector2 = Vec4_Zero();
    poseFlags = 0;
    driver31Value = -1.0f;
    effectSetRequest = effectSetActive = 0;
    effectSetId = -1;
    upVector = Vec4_Set(0.0f, 1.0f, 0.0f, 0.0f);
    {
        // Starts as all null, so a soldier without a spawn record passes no freeze definitions.
        const dc::tCreatureFX_tFreezable* definitions[kFreezeStateCount] = {};
        if (spawnRecord != nullptr) {
            definitions[0] = &spawnRecord->FX.StoneFreezing;
            definitions[1] = &spawnRecord->FX.IceFreezing;
            definitions[2] = &spawnRecord->FX.LifeCycleFreezing;
        }
        int32_t tuningCount = 0;
        const dc::tGlobal_tFreezeSpeeds* tuning = GlobalGameData_FreezeTuning(&tuningCount);
        // The brain must already be attached for the freeze block to be set up as a player's.
        const bool player = brain != nullptr && brain->AsPlayer() != nullptr;
        FreezeStates_Init(&freeze, this, definitions, tuning, tuningCount, player, nullptr);
    }
    throwables = nullptr;
    layerOverride = kSoldierNoLayerOverride;
    defaultLayer = 0;
    // With the overrides gone, GetTuningRecord answers from the soldier's data until new ones are
    // set.
    for (auto& record : tuningOverrides) record = nullptr;
    CreatureMotionParams_InitDefaults(this);

    // 2. The owned systems back to their start.
    msMoveSystem_Reset(this);
    msSyncMove_BreakRunning(this);
    goSoldier_ClearSyncBits(this);
    tAnimSystem_Reset(this);
    BankStack_Clear(this);
    // Inserted after the clear, which would otherwise remove the default bank as well.
    BankStack_Insert(this, 0, kSoldierDefaultBankPriority);
    if (flyingSystem != nullptr) flyingSystem->fields[0] = flyingSystem->fields[1] = flyingSystem->fields[2] = nullptr;
    if (ioSystem != nullptr)
        for (int32_t i = 2; i < 6; ++i) ioSystem->fields[i] = nullptr;
    goSoldier_ResetAttachmentSystem(this);
    targetSlots.Reset();

    // 3. The creature's reset; the contact cleared; placed in the world unless reduced.
    goCreature::ResetToSpawn();
    // Cleared after the base class's reset, so nothing that reset may put in these fields remains.
    attachState = 0;
    attachRecord = nullptr;
    attachTarget = nullptr;
    if ((soldierFlags & kSoldierFlagReducedUpdate) == 0) DetachKeepingPlacement();

    // 4. The default shape, then the data's.
    stance = goSoldierStance{1, 0.6f, 2.2f, -1.0f, 0.01f, 50.0f, -1.0f, 0.6f, 0, nullptr};
    // The literal stance above stays in force when there is no data or no DefaultStance.
    const dc::tSoldier* data = SoldierRecord();
    if (data != nullptr && data->DefaultStance != nullptr) SetSoldierStance(data->DefaultStance);
    // Follows the stance choice because it reads the final height: a height of 1.8 puts both
    // centres at 0.9. The last component is 1 as this is a point, while the scale vector has 0
    // there.
    capsuleCentre[0] = capsuleCentre[1] = Vec4_Set(0.0f, 0.5f * stance.height, 0.0f, 1.0f);

    // 5-8. Saved placement, death record, attributes, effect slots, joints, markers.
    goSoldier_PlaceFromSavedState(this);
    // Clears bit 19 alone and keeps the rest of the word.
    stateWord &= ~(1u << 19);
    goSoldier_ResetDeathRecord(this);
    CreatureAttributes_Reset(this);
    EffectSet_ReleaseAll(this);
    for (LinkedObject& linked : linkedObjects) linked = LinkedObject{};
    goSoldier_EnableDisabledJoints(this);
    markerTimer = 0.0f;
    markerShown = 0;
}

// Takes the soldier apart in a fixed order, and owned pointers are set to null right after their
// release. Accessors that test for null, such as GetMotionRate, then fall back to their defaults
// instead of reading a released record.
void goSoldier::Teardown() {
    // 1. The creature's handle is found before the controller goes (the handle map needs it).
    if (brain != nullptr && brain->creature == this) brain->creature = nullptr;
    // The back pointer is cleared only while it still names this soldier; a controller or
    // inventory already serving another creature keeps its link.
    if (brain != nullptr && brain->inventory != nullptr && brain->inventory->creature == this)
        brain->inventory->creature = nullptr;
    // Must follow the two steps above, which reach the controller and its inventory through brain.
    brain = nullptr;
    // 2-6.
    CreatureMotionPool_Release(motionRecord);
    motionRecord = nullptr;
    targetSlots.Reset();
    goSoldier_ReleaseThrowables(this);
    throwables = nullptr;
    LuaServer_UnregisterObject(gameObject);
    goSoldier_ReleaseControllerData(this);
    // 7. The IO system, then the flying system.
    tIOSystem::Destroy(ioSystem, kGoDestroyFree);
    ioSystem = nullptr;
    tFlyingSystem::Destroy(flyingSystem, kGoDestroyFree);
    flyingSystem = nullptr;
    // 8-10.
    goSoldier_EndSyncMove(this);
    // The synchronised move is ended first, while the move system still exists.
    ms::MoveSystem_Destroy(moveSystem, kGoDestroyFree);
    moveSystem = nullptr;
    goSoldier_EraseHandleMapEntry(this);
    // 11.
    goSoldier_DestroyAttachmentSystem(this);
    attachmentSystem = nullptr;
    tAnimSystem_DestroyFor(this);
    BankStack_Release(this);
    tHandleSystem::Destroy(handleSystem, kGoDestroyFree);
    handleSystem = nullptr;
    // 12-13.
    Vehicle_RemoveRiderEverywhere(this);
    // Only the soldier bit is removed; the object itself is not freed here and keeps its other
    // flags.
    if (gameObject != nullptr) gameObject->flags &= ~kGoFlagSoldier;
    goSoldier_FreeLocomotion(this);
    EffectSet_ReleaseAll(this);
    for (LinkedObject& linked : linkedObjects) linked = LinkedObject{};
    // 14. Left in place in the world; goCreatureCollision's destructor follows.
    DetachKeepingPlacement();
}
