// The soldier's life cycle: the creature motion pool, the reset to spawn, the collision reset,
// the tuning records and the teardown steps.
#include "core/math/ranmar.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_loot_flags.h"
#include "gameobjects/creatures/go_anim_system.h"
#include "gameobjects/creatures/go_character_fx.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_motion_queries.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "resources/wad_data_view.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Brings a soldier into play, returns it to its starting state and takes it apart. InitForPlay
// creates the owned systems that don't exist yet, places the soldier from its object's transform
// and then runs ResetToSpawn, which resets those systems and rebuilds the stance. Teardown undoes
// this in a fixed order, cutting the links to the controller first and leaving the list of live
// soldiers last. Motion records come from this fixed array, claimed through an atomic flag; the
// soldier list is a plain doubly linked one without locking. The remaining functions keep
// collision, tuning records, handle joints and links to other objects consistent in between.
CreatureMotionRecord g_motionRecords[kCreatureMotionRecords];

// The live soldiers, oldest first.
goSoldier* g_firstSoldier = nullptr;
// Both ends are null when the list is empty and both set otherwise; Link and Unlink keep them in
// step.
goSoldier* g_lastSoldier = nullptr;

// The creature handle switch: bit 0 and the object it names.
uint8_t g_handleSwitch = 0;
// Compared by address and not dereferenced here.
const goGameObject* g_handleSwitchObject = nullptr;

// The reset's animation values; NaN marks the ones it keeps.
constexpr float kKeep = std::numeric_limits<float>::quiet_NaN();
// Entries 5, 9, 11, 12 and 13 are the kept ones. NaN needs std::isnan to be recognised, since it
// compares unequal even to itself.
constexpr float kResetAnimValues[kSoldierAnimValues] = {0.5f, 0.0f,  0.5f, 0.0f,  0.5f,  kKeep, 0.5f, 0.5f,
                                                        1.0f, kKeep, 0.0f, kKeep, kKeep, kKeep, 0.0f, 1.0f};

} // namespace

CreatureMotionRecord* CreatureMotionPool_Records() {
    return g_motionRecords;
}

CreatureMotionRecord* CreatureMotionPool_Take() {
    for (CreatureMotionRecord& record : g_motionRecords) {
        // Set anew for each slot, because a failed exchange overwrites it with the value found.
        uint8_t expected = 0;
        // The exchange lets one taker win a slot even when several threads try. Acquire pairs with
        // the release store in CreatureMotionPool_Release, so the new owner sees the fields the
        // last one cleared.
        if (record.used.compare_exchange_strong(expected, 1, std::memory_order_acquire)) return &record;
    }
    // All slots are taken. The pool doesn't grow, so callers must cope with null, as the
    // motionRecord checks in this code do.
    return nullptr;
}

void CreatureMotionPool_Release(CreatureMotionRecord* record) {
    // Null is accepted, so Teardown can release without asking whether the soldier had a record.
    if (record == nullptr) return;
    MotionRecord_ReleaseJob(record);
    record->state = 2;
    record->owner = nullptr;
    record->owned = 0;
    // Makes InitForPlay attach the record afresh for its next owner.
    record->initialised = 0;
    // The motion job reads the records: everything above is visible before the slot is free.
    record->used.store(0, std::memory_order_release);
}

int32_t CreatureMotionPool_InUse() {
    int32_t count = 0;
    // A snapshot: slots may be taken or released by other threads while the count runs.
    for (const CreatureMotionRecord& record : g_motionRecords)
        count += record.used.load(std::memory_order_acquire) != 0 ? 1 : 0;
    return count;
}

void SoldierList_Link(goSoldier* soldier) {
    // Appending at the tail keeps the list oldest first. The soldier must not be linked already,
    // since its old links are overwritten.
    soldier->previousSoldier = g_lastSoldier;
    soldier->nextSoldier = nullptr;
    if (g_lastSoldier != nullptr)
        g_lastSoldier->nextSoldier = soldier;
    else
        g_firstSoldier = soldier;
    g_lastSoldier = soldier;
}

void SoldierList_Unlink(goSoldier* soldier) {
    // No predecessor while not being the head means the soldier is in no list, so unlinking twice
    // has no effect.
    if (soldier->previousSoldier == nullptr && g_firstSoldier != soldier) return; // not linked
    (soldier->previousSoldier != nullptr ? soldier->previousSoldier->nextSoldier : g_firstSoldier) =
        soldier->nextSoldier;
    (soldier->nextSoldier != nullptr ? soldier->nextSoldier->previousSoldier : g_lastSoldier) =
        soldier->previousSoldier;
    // Clearing both links is what lets the test at the top recognise an unlinked soldier.
    soldier->nextSoldier = soldier->previousSoldier = nullptr;
}

// Unlinks without destroying the soldiers. Each step removes the head, so the loop ends with both
// ends null.
void goCreature::ResetGlobalCreatureList() {
    while (g_firstSoldier != nullptr) SoldierList_Unlink(g_firstSoldier);
}

goSoldier* SoldierList_First() {
    return g_firstSoldier;
}

goSoldier* SoldierList_Next(const goSoldier* soldier) {
    return soldier != nullptr ? soldier->nextSoldier : nullptr;
}

void SoldierList_ForEach(void (*fn)(goSoldier* soldier, void* user), void* user) {
    for (goSoldier* s = g_firstSoldier; s != nullptr;) {
        // fn must not destroy the soldier after the one it is given: that pointer has already been
        // read.
        goSoldier* next = s->nextSoldier; // fn may destroy s
        fn(s, user);
        s = next;
    }
}

void CreatureHandleSwitch_Set(uint8_t bits, const goGameObject* object) {
    g_handleSwitch = bits;
    g_handleSwitchObject = object;
}

bool CreatureHandleSwitch_WantsUntracked(const goGameObject* object) {
    // Null never matches, even when the switch is on and names no object.
    return (g_handleSwitch & 1) != 0 && object != nullptr && object == g_handleSwitchObject;
}

void ProbeState_Init(SoldierProbeState* state) {
    *state = SoldierProbeState{};
    // Starting values that last until the first post-move upkeep, where ResetProbeValues writes
    // 10000 and 15 instead.
    state->farDistance = -1.0f;
    state->limit = 1.0f;
}

float goSoldier::GetMotionRate() {
    return motionRecord != nullptr ? motionRecord->rate : 0.0f;
}

float goSoldier::GetUniformScale() {
    // Without a motion record the scale comes from goCreature, whereas GetMotionRate reports 0.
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

const dc::tTargetingParameters* goSoldier::GetTuningRecord(uint32_t kind) const {
    // A kind is a bit value and its highest bit picks the override slot: kind 4 uses slot 2. An
    // override wins even when the soldier has no data record.
    const uint32_t index = HighestBitIndex(kind);
    if (index < kSoldierTuningKinds && tuningOverrides[index] != nullptr) return tuningOverrides[index];
    const dc::tSoldier* data = SoldierRecord();
    if (data == nullptr) return nullptr;
    // Whole values are matched, so a combination such as 6 gets the general parameters.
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

void goSoldier::ResetCollision(uint32_t collisionFlags) {
    ClearContact();
    if (moveSystem != nullptr) {
        if ((collisionFlags & kResetCollisionMoveFlag4) != 0) moveSystem->stateFlags |= 4u;
        if ((collisionFlags & kResetCollisionMoveFlag20000) != 0) moveSystem->stateFlags |= 0x20000u;
    }
    Locomotion_MarkCollisionReset(this);
    // Modes 7 to 9 survive the reset even when the caller didn't ask to keep the mode; the
    // animation root is then left alone too.
    const bool keptMode = collisionMode >= 7 && collisionMode <= 9;
    if ((collisionFlags & kResetCollisionKeepMode) == 0 && !keptMode) {
        SetCollisionMode(kCollisionModeReset);
        tAnimSystem_ResetRoot(this);
    }
    goSoldier_ResetPhysicsClients(this, (collisionFlags & kResetCollisionCopyPrevious) != 0);
    if (motionRecord != nullptr) {
        // The record takes the current world matrix first, because the pose reset that follows is
        // built from it.
        GetWorldMatrix(&motionRecord->transform);
        CreatureMotion_ResetRecordPose(motionRecord, motionRecord->transform);
    }
    soldierFlags |= kSoldierFlagCollisionReset;
    if (brain != nullptr && brain->AsPlayer() != nullptr) goSoldier_PlayerCollisionReset(this);
}

void goSoldier::ResetToSpawn() {
    // 1. Frame values, animation values, pose, effect sets, freeze block, layers, tuning.
    lastUpdateFrame = 0;
    // A marker value instead of a frame number, so the soldier doesn't appear to have moved
    // already.
    motionFrame = kSoldierNeverMoved;
    statusFlags = 0;
    movingTime = stillTime = stopTimer = fallTime = 0.0f;
    // Entries marked NaN in the table keep what the soldier had before the reset.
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
        // Starts out all null, so a soldier without a spawn record still initialises its freeze
        // states, just without definitions. The order is fixed: stone, ice, life cycle.
        const dc::tCreatureFX_tFreezable* definitions[kFreezeStateCount] = {};
        if (spawnRecord != nullptr) {
            definitions[0] = &spawnRecord->FX.StoneFreezing;
            definitions[1] = &spawnRecord->FX.IceFreezing;
            definitions[2] = &spawnRecord->FX.LifeCycleFreezing;
        }
        int32_t tuningCount = 0;
        const dc::tGlobal_tFreezeSpeeds* tuning = GlobalGameData_FreezeTuning(&tuningCount);
        const bool player = brain != nullptr && brain->AsPlayer() != nullptr;
        FreezeStates_Init(&freeze, this, definitions, tuning, tuningCount, player, nullptr);
    }
    throwables = nullptr;
    layerOverride = kSoldierNoLayerOverride;
    defaultLayer = 0;
    // From here GetTuningRecord falls back to the soldier's data.
    for (auto& record : tuningOverrides) record = nullptr;
    CreatureMotionParams_InitDefaults(this);

    // 2. The owned systems back to their start.
    msMoveSystem_Reset(this);
    msSyncMove_BreakRunning(this);
    goSoldier_ClearSyncBits(this);
    tAnimSystem_Reset(this);
    // Parts a cut revealed stay until the creature is reset.
    CharacterFx_ResetSeveredParts(this);
    BankStack_Clear(this);
    // Inserted after the clear, so the stack starts again from the default bank.
    BankStack_Insert(this, 0, kSoldierDefaultBankPriority);
    if (flyingSystem != nullptr)
        flyingSystem->fields[0] = flyingSystem->fields[1] = flyingSystem->fields[2] = nullptr;
    // Fields 0 and 1 are left as they are; the loop clears 2 to 5.
    if (ioSystem != nullptr)
        for (int32_t i = 2; i < 6; ++i) ioSystem->fields[i] = nullptr;
    goSoldier_ResetAttachmentSystem(this);
    targetSlots.Reset();
    ProbeState_Init(&probeState);
    targeting = {};

    // 3. The creature's reset; the contact cleared; placed in the world unless reduced.
    goCreature::ResetToSpawn();
    ClearContact();
    // A soldier on the reduced update keeps its attachment to its parent.
    if ((soldierFlags & kSoldierFlagReducedUpdate) == 0) DetachKeepingPlacement();

    // 4. The default shape, then the data's.
    stance = goSoldierStance{1, 0.6f, 2.2f, -1.0f, 0.01f, 50.0f, -1.0f, 0.6f, 0, nullptr};
    if (const dc::tSoldierStance* shape = ShapeRecord()) SetSoldierStance(shape);
    // Must follow the stance, whose height it uses: the default 2.2 puts both centres at y = 1.1.
    capsuleCentre[0] = capsuleCentre[1] = Vec4_Set(0.0f, 0.5f * stance.height, 0.0f, 1.0f);

    // 5-8. Saved placement, death record, attributes, effect slots, joints, markers.
    PlaceFromSavedState(savedState);
    stateWord &= ~(1u << 19);
    // statusFlags was zeroed in the first step, so the bit that prevents death has to be derived
    // again from the data. Doing this any earlier than that step would lose it.
    if (const dc::tSoldier* data = SoldierRecord();
        data != nullptr && (data->Flags & kSoldierDataFlagNoDying) != 0)
        statusFlags |= kSoldierStatusDeathPrevented;
    goSoldier_ResetDeathRecord(this);
    CreatureAttributes_Reset(this);
    EffectSet_ReleaseAll(this);
    for (LinkedObject& linked : linkedObjects) linked = LinkedObject{};
    goSoldier_EnableDisabledJoints(this);
    markerTimer = 0.0f;
    markerShown = 0;
}

void goSoldier::Teardown() {
    // 1. The creature's handle is found before the controller goes: its voice record goes.
    TypedHandle own = 0;
    GetControllerHandle(&own);
    // A soldier without a controller counts as the base kind, so its speaker is removed.
    const int32_t kind = brain != nullptr ? brain->GetKind() : kCreatureControllerBase;
    // UI and vehicle creatures are passed over because LoadBanterFacts adds no speaker for them.
    if (kind != kCreatureControllerUI && kind != kCreatureControllerVehicle) goCreature_RemoveSpeaker(own);
    CreatureDeath_Remove(own);
    CreatureLootFlags_Remove(own);
    // The controller, and likewise its inventory below, may already point to another creature, so
    // the back pointer is cleared only while it still names this one.
    if (brain != nullptr && brain->creature == this) brain->creature = nullptr;
    if (brain != nullptr && brain->inventory != nullptr && brain->inventory->creature == this)
        brain->inventory->creature = nullptr;
    // Steps below see no controller; whatever needs its kind or handle has to come before this
    // line.
    brain = nullptr;
    // 2-6.
    CreatureMotionPool_Release(motionRecord);
    // Once released, the slot can be taken by another soldier, so the old pointer must not
    // survive.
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
    // A borrowed pointer, often the soldier's own system, so it is cleared instead of destroyed.
    // It goes before the system itself, so it never points at freed memory.
    currentMoveSystem = nullptr;
    ms::MoveSystem_Destroy(moveSystem, kGoDestroyFree);
    moveSystem = nullptr;
    goSoldier_EraseHandleMapEntry(this);
    // 11.
    goSoldier_DestroyAttachmentSystem(this);
    attachmentSystem = nullptr;
    tAnimSystem::Destroy(animSystem, kGoDestroyFree);
    animSystem = nullptr;
    BankStack_Release(this);
    tHandleSystem::Destroy(handleSystem, kGoDestroyFree);
    handleSystem = nullptr;
    // 12-13.
    Vehicle_RemoveRiderEverywhere(this);
    if (gameObject != nullptr) gameObject->flags &= ~kGoFlagSoldier;
    goSoldier_FreeLocomotion(this);
    EffectSet_ReleaseAll(this);
    // The hot effects go at once, whatever their state (a fade in progress too).
    HotEffects_ReleaseAll(hotEffects);
    for (LinkedObject& linked : linkedObjects) linked = LinkedObject{};
    // 14. Left in place in the world; goCreatureCollision's destructor follows.
    DetachKeepingPlacement();
    SoldierList_Unlink(this);
}

// Drops the soldier's references to an object that is going away, so that none is left dangling.
// Null is ignored; otherwise it would match the empty fields.
void goSoldier::OnObjectReleased(goGameObject* object) {
    if (object == nullptr) return;
    if (attachTarget == object) {
        attachState = 0;
        attachRecord = nullptr;
        attachTarget = nullptr;
    }
    if (carrier == object) carrier = nullptr;
    // The creature keeps its world placement when what it hangs from goes.
    if (gameObject != nullptr && gameObject->Parent() == object) DetachKeepingPlacement();
    goSoldier_AttachmentsReleaseObject(this, object);
    // The search doesn't stop at the first match, as the same object may fill several slots.
    for (LinkedObject& linked : linkedObjects)
        if (linked.object == object) linked = LinkedObject{};
}

// Looks for joints named handle1 to handle8 and returns how many entries of `out` were filled;
// entries past the count are left untouched.
uint16_t HandleJoints_Find(const anmSkeleton* skeleton, int16_t out[8]) {
    uint16_t count = 0;
    for (int32_t i = 0; i < 8; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "handle%1d", count + 1);
        const int32_t joint = anmSkeleton_FindJointByHash(skeleton, StringHash64NoCase(name));
        // A gap ends the search: with handle1, handle2 and handle4 the result is 2. A missing
        // handle1 is stored as -1 and the search goes on, so with handle2 present the count is 2
        // and out[0] is -1.
        if (joint < 0 && i > 0) break;
        out[count++] = static_cast<int16_t>(joint);
    }
    // With neither handle1 nor handle2 there is just that lone -1, which counts as no handles.
    if (count == 1 && out[0] == -1) count = 0;
    return count;
}

namespace {
// The default draw for ChooseVariation when the creation record brings no random function. It
// ignores its context argument and advances the generator shared by the whole program.
uint32_t ProgramWideDraw(void*) {
    return static_cast<uint32_t>(Ranmar_RandomIndex(Ranmar_Global(), 0x7FFFFFFF));
}
} // namespace

void goSoldier::LoadBanterFacts(uint64_t id) {
    modelClient = gameObject != nullptr ? gameObject->FirstClient(kGoClientTypeModel) : nullptr;
    scriptId = id;
    const int32_t kind = brain != nullptr ? brain->GetKind() : kCreatureControllerBase;
    // Made once: a soldier that already has a handle keeps it when this runs again. UI creatures
    // get none here.
    if (kind != kCreatureControllerUI && handle == 0)
        TypedHandle_CreateCreature(&handle, gameObject, this,
                                   CreatureHandleSwitch_WantsUntracked(gameObject));
    RefreshDebugName();
    // Teardown tests the same two kinds, so additions and removals of speakers stay paired.
    if (kind == kCreatureControllerUI || kind == kCreatureControllerVehicle) return;
    TypedHandle own = 0;
    // Must follow the creation of the handle above.
    GetControllerHandle(&own);
    // Both tables are bounded: a creature beyond either is left out with a logged line.
    goCreature_AddSpeaker(own);
    if (own != 0) goCreature_TrackBanterCreature(own);
}

void goSoldier::InitForPlay(uint16_t id, const goSoldierCreation& creation) {
    creatureId = id;
    const bool uiCreature = brain != nullptr && brain->GetKind() == kCreatureControllerUI;
    wadContext* package = gameObject != nullptr ? goGameObject_GetPackageContext(gameObject) : nullptr;

    // 1-3. Banter facts and the death record; the soldier marks; the controller data.
    LoadBanterFacts(creation.scriptId);
    goSoldier_InitDeathRecord(this);
    if (gameObject != nullptr) gameObject->flags |= kGoFlagSoldier;
    moveStateFlags &= ~kSoldierMoveStateInitClear;
    moveInput = goMoveInput{Vec4_Zero(), Vec4_Zero(), {}, Vec4_Zero(), 0, 0};
    // Also decides the EnableAttachmentSystem call below, which reads this bit and so takes the
    // enabling branch.
    savedStateFlags |= kSoldierSavedAttachments;
    effectSetRequest = 0;
    effectSetId = -1;
    controllerData = creation.controllerData;
    jobRecord = creation.jobRecord;

    // 4-5. The variation; the handle joints when the data has a handle record and a skeleton.
    ChooseVariation(creation.random != nullptr ? creation.random : &ProgramWideDraw, creation.randomContext);
    // Both the data record and its handle record are optional; `handles` stays null unless both
    // are there.
    const dc::tSoldier* data = SoldierRecord();
    const dc::tHandle* handles = data != nullptr && data->Handle != nullptr
                                     ? Creature_DataView(spawnRecord).Record<dc::tHandle>(data->Handle)
                                     : nullptr;
    const anmSkeleton* skeleton = gameObject != nullptr ? gameObject->skeleton : nullptr;
    // An existing system is reused on a repeated call, while its joints and handle record are
    // filled in again each time.
    if (handleSystem == nullptr)
        handleSystem = tHandleSystem_Create(handles != nullptr, skeleton != nullptr, package);
    if (handleSystem != nullptr) {
        handleSystem->count = HandleJoints_Find(skeleton, handleSystem->joints);
        handleSystem->handles = handles;
    }

    // 6-8. The tAnimSystem, attachments, the default shape, the move system.
    if (animSystem == nullptr) animSystem = new (package) tAnimSystem(this);
    EnableAttachmentSystem((savedStateFlags & kSoldierSavedAttachments) != 0);
    stance = goSoldierStance{1, 0.6f, 2.2f, -1.0f, 0.01f, 50.0f, -1.0f, 0.6f, 0, nullptr};
    if (moveSystem == nullptr) moveSystem = new (package) ms::MoveSystemMutable(this);
    targetSlots.Reset();
    // Set after Reset, so the reset can't disturb it.
    targetSlots.owner = this;
    currentMoveSystem = moveSystem;

    // 9-11. Lua; the spawn transform from the object's world; the motion record.
    if (!uiCreature) LuaServer_RegisterObject(gameObject);
    // Unlike the systems above, these two are dropped and their pointers nulled, so the
    // ResetToSpawn below finds neither and skips their fields.
    tFlyingSystem::Destroy(flyingSystem, kGoDestroyFree);
    tIOSystem::Destroy(ioSystem, kGoDestroyFree);
    flyingSystem = nullptr;
    ioSystem = nullptr;
    // Identity stands when there is no game object, which puts the spawn at the origin.
    Mat44 world = Mat44_Identity();
    if (gameObject != nullptr) gameObject->transform.GetWorldMatrix(&world);
    SetSpawnTransform(world, true);
    // Starts at the spawn point, so the first movement isn't measured from an old position.
    lastPosition = world.r[3];
    if (motionRecord != nullptr) {
        // Attached once for each time the record is taken from the pool, since the release clears
        // `initialised`. The transform below is refreshed on every call.
        if (motionRecord->initialised == 0) {
            motionRecord->owner = this;
            motionRecord->owned = 1;
            CreatureMotion_AttachRecord(motionRecord, this);
            motionRecord->initialised = 1;
        }
        motionRecord->transform = world;
    }

    // 12-13.
    ResetToSpawn();
    // Follows ResetToSpawn because that call may replace the stance with the data's.
    UpdateCapsuleAndFlight();
    SetCameraTargetMask(cameraTargetMask);
    goSoldier_ApplyAnimVariant(this);
}

void goSoldier::EnableAttachmentSystem(bool enable) {
    if (enable) {
        savedStateFlags |= kSoldierSavedAttachments;
        const dc::tSoldier* data = SoldierRecord();
        // A system is created only when none exists and the data lists attachments; otherwise just
        // the saved flag changes.
        if (attachmentSystem == nullptr && data != nullptr && data->AttachmentList.Count() != 0)
            attachmentSystem = goSoldier_CreateAttachmentSystem(this);
        return;
    }
    savedStateFlags &= ~kSoldierSavedAttachments;
    goSoldier_DestroyAttachmentSystem(this);
    attachmentSystem = nullptr;
    // With the attachments gone the soldier goes back to its default move, unless that is already
    // the active one or there is none.
    const void* move = goSoldier_DefaultMove(this);
    if (move != nullptr && msMoveSystem_GetActiveMove(this) != move)
        msMoveSystem_PlayMove(this, move, 0, -1.0f);
}

void goSoldier::SetScaleAndMovement(float sizeFactor, uint32_t movement) {
    // Both fields are stored before the update, which takes no arguments and so has to find them
    // on the soldier.
    scale = sizeFactor;
    navFlags = movement;
    UpdateCapsuleAndFlight();
}
