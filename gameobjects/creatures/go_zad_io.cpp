// The interactive-object controller: spawning, the per-module resets and events, the chest,
// crank and pull updates, the save state and the SCR_IOAction node.
#include "gameobjects/creatures/go_zad_io.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/ai/go_passive_ai.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_compact_transform.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_breakable_detail.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "platform/options/options_record.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint8_t kAITypeZadIO = 6;
constexpr int32_t kEffectClientType = 8;
constexpr int32_t kEffectClientKind = 7;
constexpr uint32_t kMiscStateNoModule = 0x80;
/// A chest cycles only while every running move has one of these.
constexpr uint32_t kStormCycleMoveFlags = 0x1 | 0x1000;

// Replaces one flag by another when it is set.
void Promote(uint32_t* word, uint32_t from, uint32_t to) {
    // Without the request bit the word is left alone, so the update methods can call this each
    // frame and the change happens once per request.
    if ((*word & from) == 0) return;
    *word = (*word & ~from) | to;
}

int32_t Mod4(int32_t value) {
    // The % operator keeps the sign of its left side, so the sum brings negatives back into 0 to
    // 3: -1 gives 3 and -2 gives 2.
    return ((value % 4) + 4) % 4;
}

int32_t Percent(float progress) {
    // Rounds to the nearest whole percent and then clamps, so 0.996 already gives 100 and -0.2
    // gives 0.
    return std::clamp(static_cast<int32_t>(progress * 100.0f + 0.5f), 0, 100);
}

} // namespace

void goZadIO_SwitchEffects(goGameObject* object, bool on) {
    if (object == nullptr) return;
    // Clients already in the wanted state are skipped, so a repeated call does not restart a
    // running effect.
    for (goClient* c = object->FirstClient(kEffectClientType); c != nullptr; c = c->objectLink) {
        if (c->SubKind() != kEffectClientKind || c->IsActive() == on) continue;
        if (on)
            breakable_detail::ActivateNow(c);
        else
            breakable_detail::DeactivateNow(c);
    }
    // Child objects are searched to any depth, so effects attached to a lid or another part follow
    // the same switch.
    for (goClient* c = object->FirstClient(kGoClientTypeChildObject); c != nullptr; c = c->objectLink)
        if (c->IsGameObject()) goZadIO_SwitchEffects(static_cast<goGameObject*>(c), on);
}

// Records

goZadIO::goZadIO() {
    reactiveFlags |= kReactiveFlagInteractive;
}

uint8_t goZadIO::Module() const {
    // The type is tested before the downcast. Other data, or none, counts as the base module, and
    // the three typed accessors below rely on this to return null for any module but their own.
    if (data == nullptr || data->Type != kAITypeZadIO) return kIOModuleBase;
    return static_cast<const dc::tZadIO*>(data)->IOModule;
}
const dc::tCSM* goZadIO::ChestData() const {
    return Module() == kIOModuleChest ? static_cast<const dc::tCSM*>(data) : nullptr;
}
const dc::tCrank* goZadIO::CrankData() const {
    return Module() == kIOModuleCrank ? static_cast<const dc::tCrank*>(data) : nullptr;
}
const dc::tTnF* goZadIO::PullData() const {
    return Module() == kIOModulePull ? static_cast<const dc::tTnF*>(data) : nullptr;
}

wadContext* goZadIO::Package() const {
    return creature != nullptr ? goGameObject_GetPackageContext(creature->gameObject) : nullptr;
}

void goZadIO::BlockWorldUse(bool blocked) {
    if (creature != nullptr) goSoldier_SetWorldUseBlocked(creature, blocked);
}

void goZadIO::ResetCreatureMotion() {
    // The creature must exist here, as bankStack is reached without a test. Reset and CrankReset
    // both check it before they call.
    msMoveSystem_Reset(creature);
    msSyncMove_BreakRunning(creature);
    goSoldier_ClearSyncBits(creature);
    tAnimSystem_Reset(creature);
    creature->bankStack.Reset(0);
}

// Life cycle

void goZadIO::Spawn(const goSpawnArgs& args, uint16_t spawnFlags, int32_t bankIndex, uint16_t spawnId) {
    goSoldier* body = args.object != nullptr ? new goSoldier(args.object, spawnRecord) : nullptr;
    if (body != nullptr) {
        Possess(body);
        body->InitForPlay(spawnId);
    }
    goReactiveController_Handles().CreateHandle(args.object, this);
    if (creature != nullptr) {
        creature->sheetCollision = kCreatureSheetCollisionDefault;
        creature->bankStack.Reset(bankIndex);
        if (spawnFlags == 1) creature->stateWord |= kCreatureStatePassiveSpawn;
    }
    ApplyData();
    payloadTimer = 0.0f;
    // Only a chest record has the chest type (reading it from a shorter record would overrun).
    orbPhase = ChestData() != nullptr ? ChestData()->CSMType : 0;
    // Phase 0 means that no look has been applied yet, so the first UpdateChest of a chest that is
    // not deactivated applies any non-zero starting phase.
    appliedPhase = 0;
    switch (Module()) {
    case kIOModuleBase:
        if (creature != nullptr) creature->miscStateFlags |= kMiscStateNoModule;
        break;
    case kIOModuleChest:
        // The effects stay off until UpdateChest releases the orbs and switches them on.
        if (creature != nullptr) goZadIO_SwitchEffects(creature->gameObject, false);
        break;
    case kIOModuleCrank: {
        CrankReset(crankStart);
        // CrankReset ends by initialising the axes at 0, so this second call has to follow it to
        // put them at the starting value, for example one taken from a save.
        CrankInitAxes(true, crankStart);
        const uint16_t start = (reactiveFlags & kReactiveFlagRestored) != 0
                                   ? kCrankAxisJustStarted | kCrankAxisRestoredStart
                                   : kCrankAxisJustStarted;
        // UpdateCrank clears the just-started bit after an axis has had its first update.
        crankAxes[0].flags = crankAxes[1].flags = start;
        break;
    }
    default:
        break;
    }
    // Only a controller still being set up is made active. One in another state, such as dying or
    // frozen, keeps it.
    if (reactiveState != kReactiveActive &&
        (reactiveState == kReactiveConstructed || reactiveState == kReactiveStarting))
        RequestState(kReactiveActive);
}

void goZadIO::Release() {
    CrankAxis& a = crankAxes[0];
    if (a.animationDriver != nullptr) {
        // The blend driver is written through the creature's object, so this has to come before
        // ReleaseCreature. The pointer is dropped even when there is no creature to write to.
        if (creature != nullptr && a.parameters != nullptr)
            anmDrivers_StoreShort(creature->gameObject, a.parameters->BlendDriver, 1);
        a.animationDriver = nullptr;
    }
    ReleaseCreature();
}

bool goZadIO::IsDead() {
    return creature != nullptr && creature->IsDead();
}

bool goZadIO::IsFreezable() {
    return IsCreatureFreezable();
}

void goZadIO::ApplyData() {
    // The stance is set before the creature test, so it changes even for a controller without a
    // body.
    SetStance(data != nullptr ? data->DefaultStance : nullptr);
    if (creature == nullptr) return;
    goCreature::ResetMeters(creature->meters);
    creature->scale = SoldierScale(soldierRecord);
    creature->movementFlags = creature->baseMovementFlags;
    creature->UpdateCapsuleAndFlight();
}

void goZadIO::Reset(float value) {
    switch (Module()) {
    case kIOModuleChest: {
        if (creature == nullptr) return;
        // Clearing the payload flag lets SCR_IOAction_Update accept a new payload request for this
        // chest.
        reactiveFlags &= ~(kIOFlagDeactivated | kIOFlagPayloadReleased);
        BlockWorldUse(false);
        ResetCreatureMotion();
        // A chest of type kChestNone keeps its released flag through a reset, so its orbs cannot
        // be requested a second time.
        if (ChestData()->CSMType != kChestNone) reactiveFlags &= ~kIOFlagOrbsReleased;
        goZadIO_SwitchEffects(creature->gameObject, false);
        Event_PostForGameObject(kIOEventProgress, creature->creatureId, 0, 0, creature->gameObject);
        return;
    }
    case kIOModuleCrank:
        // The value is a percentage and only the crank uses it: 50 becomes a blend of 0.5 for the
        // idle move. The axes themselves go back to 0.
        CrankReset(value * 0.01f);
        return;
    case kIOModulePull: {
        if (creature == nullptr) return;
        const char* flourish = PullData()->ResetPostFlourishSound;
        // The flourish plays only when a deactivated object comes back, so the flag has to be read
        // before it is cleared below.
        if ((reactiveFlags & kIOFlagDeactivated) != 0 && flourish != nullptr)
            SoundEmitter_PostEventByName(goSoldier_GetSoundEmitter(creature), flourish);
        reactiveFlags &= ~(kIOFlagDeactivateRequested | kIOFlagDeactivated | kIOFlagAtRest | kIOFlagLocked |
                           kIOFlagReleased);
        BlockWorldUse(false);
        ResetCreatureMotion();
        return;
    }
    default:
        return;
    }
}

// Events

void goZadIO::HandleEvent(const bhvrEvent& event) {
    if (event.number != kIOEventSyncStarted && event.number != kIOEventSyncEnded &&
        event.number != kIOEventProgress)
        return;
    goSyncMoveEventData sync;
    // The bytes are copied out rather than cast in place, so event.data needs no particular
    // alignment.
    std::memcpy(&sync, event.data, sizeof sync);
    auto* partner = static_cast<goSoldier*>(TypedHandle_Resolve(sync.partner));
    const bool started = event.number == kIOEventSyncStarted;
    const bool ended = event.number == kIOEventSyncEnded;

    if (Module() == kIOModuleCrank) {
        if (started) {
            crankAxes[0].driver = crankAxes[1].driver = partner;
            // The handle is kept beside the pointer so that UpdateCrank can resolve the driver
            // again each frame. It stays 0 when the partner could not be resolved.
            crankAxes[0].driverHandle = crankAxes[1].driverHandle = partner != nullptr ? sync.partner : 0;
        }
        if (ended) {
            // The idle move starts with the crank's present value as its blend.
            PlayCrankIdle(crankAxes[0].value);
            crankAxes[0].driver = crankAxes[1].driver = nullptr;
            crankAxes[0].driverHandle = crankAxes[1].driverHandle = 0;
            msSyncMove_BreakRunning(creature);
            goSoldier_ClearSyncBits(creature);
        }
    } else if (Module() == kIOModulePull) {
        if (started) reactiveFlags &= ~kIOFlagReleased;
        if (ended) {
            reactiveFlags |= kIOFlagReleased;
            tnfRate = 1.0f;
            const float x = PullRatio();
            // Scales the ratio so that the progress does not jump at release. With progress 0.6
            // and ratio 0.3 the rate is 2, and UpdatePull then computes 0.3 * 2 = 0.6 again. A
            // ratio near zero keeps the rate at 1 and avoids the division.
            if (x > 0.001f) tnfRate = tnfProgress / x;
        }
        // Once released, the object works out its own progress in UpdatePull, so progress events
        // are ignored until the next synchronised move starts.
        if (event.number == kIOEventProgress && (reactiveFlags & kIOFlagReleased) == 0) {
            goProgressEventData progress;
            std::memcpy(&progress, event.data, sizeof progress);
            // The event carries a whole percentage: 45 becomes 0.45.
            tnfProgress = static_cast<float>(progress.value) * 0.01f;
        }
    }

    if (!started && !ended) return;
    // The partner is told when there is one. Otherwise the event goes to this controller's own
    // creature.
    goSoldier* target = partner != nullptr ? partner : creature;
    if (target != nullptr)
        Event_PostForGameObject(started ? kIOEventInteractionStarted : kIOEventInteractionEnded, sync.ownId,
                                sync.partnerId, 0, target->gameObject);
    if (partner == nullptr) return;
    // The partner runs on the object's clock while it works it, as a passenger does on its
    // carrier's.
    if (started)
        partner->EnterAsPassenger(creature);
    else
        partner->LeaveAsPassenger();
}

// The frame

void goZadIO::UpdateBehaviour(int32_t mode) {
    const float dt = FrameClock_TimeGroupStep(0);
    // A timer stops at or just below zero, which is why the modules test for expiry with <= 0.
    if (reactiveTimer > 0.0f) reactiveTimer -= dt;
    if (payloadTimer > 0.0f) payloadTimer -= dt;
    if (creature != nullptr) {
        // The present facing is fed back as the desired one, so the creature has nothing to turn
        // towards.
        Vec4 facing;
        creature->GetFacing(&facing);
        creature->GetMoveInput()->desiredFacing = facing;
        CreatureMotionList_SetDesiredFacing(creature, facing);
    }
    bool done = false;
    switch (Module()) {
    case kIOModuleChest:
        done = UpdateChest();
        break;
    case kIOModuleCrank:
        done = UpdateCrank();
        break;
    case kIOModulePull:
        done = UpdatePull();
        break;
    default:
        break;
    }
    // A true result means the module has dealt with the creature itself, so the script update must
    // not run on top of it. The creature is tested again because it may have gone during the
    // module's update.
    if (done || creature == nullptr) return;
    UpdateCreatureScript(mode, &dyingTime, kIOFlagDeathFinished);
}

void goZadIO::UpdateDisabled() {
    if (Module() != kIOModuleCrank) return;
    // Binding comes first because it fills in the emitter used on the next line. Without a
    // creature the earlier emitter stays.
    BindAxisEmitters();
    sndEmitter_ProcessPendingEvents(crankAxes[0].soundEmitter);
}

// The chest

void goZadIO::ApplyChestPhase(uint8_t phase) {
    anmSkeleton* skeleton =
        creature != nullptr && creature->gameObject != nullptr ? creature->gameObject->skeleton : nullptr;
    if (skeleton == nullptr) return;
    struct Look {
        uint64_t hash;
        uint8_t phase;
    };
    // Both joints are shown in phase 2 only. Any other phase hides them, including phase 1, which
    // deactivation uses.
    static constexpr Look kLooks[] = {{StringHash64NoCase("Green"), 2}, {StringHash64NoCase("Green_Lid"), 2}};
    for (const Look& look : kLooks) {
        const int32_t joint = anmSkeleton_FindJointByHash(skeleton, look.hash);
        // A skeleton without the joint is accepted and the look is skipped.
        if (joint < 0) continue;
        const bool show = phase == look.phase;
        // The skeleton is marked dirty only when a hidden joint is about to appear, and the old
        // visibility has to be read before it is overwritten.
        if (show && (anmSkeleton_GetJointVisibility(skeleton, joint) & 1) == 0)
            anmSkeleton_MarkWorldDirty(skeleton);
        anmSkeleton_SetJointOwnVisibility(skeleton, joint, show);
        anmSkeleton_PropagateJointVisibility(skeleton, joint);
    }
}

bool goZadIO::UpdateChest() {
    const dc::tCSM* chest = ChestData();
    // The same timer serves the deactivation delay and the storm cycle. Deactivation is tested
    // first, because a new cycle would refill the timer and put it off.
    if (reactiveTimer <= 0.0f && (reactiveFlags & kIOFlagDeactivateRequested) != 0) {
        Promote(&reactiveFlags, kIOFlagDeactivateRequested, kIOFlagDeactivated);
        ApplyChestPhase(1);
        BlockWorldUse(true);
    }
    if (payloadTimer <= 0.0f) {
        Promote(&reactiveFlags, kIOFlagPayloadRequested, kIOFlagPayloadReleased);
        // An interact request lasts only while the payload timer runs. With no timer running it is
        // cleared in the next update.
        reactiveFlags &= ~kIOFlagInteractRequested;
    }
    if ((reactiveFlags & kIOFlagOrbsRequested) != 0) {
        Promote(&reactiveFlags, kIOFlagOrbsRequested, kIOFlagOrbsReleased);
        const dc::tOrbEmitter* emitter = nullptr;
        if ((reactiveFlags & kIOFlagMaxShardChest) != 0)
            emitter = static_cast<const dc::tOrbEmitter*>(
                Wad_FindAssetByName("ORBE_MaxShardChest", Package(), kAssetTypeOrbEmitter));
        // The special emitter may be missing from the package, and the chest then falls back to
        // its own list.
        if (emitter == nullptr) {
            // A storm chest gives the orbs of the phase it shows: phases 2 to 5 use slots 0 to 3,
            // so phase 4 takes slot 2. Other chests use slot 0.
            const int32_t slot = chest->CSMType == kChestStorm ? Mod4(int32_t(orbPhase) - 2) : 0;
            emitter = chest->OrbEmitterList[slot];
        }
        if (emitter != nullptr && creature != nullptr) {
            Vec4 position;
            creature->GetWorldPosition(&position);
            OrbEmitter_Emit(emitter, creature->gameObject, position, position);
        }
        if (creature != nullptr) goZadIO_SwitchEffects(creature->gameObject, true);
        if (orbPhase != 0) GameStatistics_AddChest();
    }
    // This comes after the payload and orb steps, so requests made before or during deactivation
    // are still carried out. Only the cycling and the look stop.
    if ((reactiveFlags & kIOFlagDeactivated) != 0) return false;
    if (chest->CSMType == kChestStorm && reactiveTimer <= 0.0f &&
        msMoveSystem_AllRunningMovesHave(creature, kStormCycleMoveFlags)) {
        reactiveTimer = chest->StormCycleTime;
        // The next phase whose emitter exists; four advances at most.
        for (int32_t advance = 0; advance < 4; ++advance) {
            // Phases run 2, 3, 4, 5 and back to 2: from 5, Mod4(4) is 0 and the result is 2. When
            // no slot holds an emitter, four advances end on the phase they began with.
            orbPhase = static_cast<uint8_t>(Mod4(int32_t(orbPhase) - 1) + 2);
            if (chest->OrbEmitterList[Mod4(int32_t(orbPhase) - 2)] != nullptr) break;
        }
    }
    // The joints are touched only when the phase has changed. Phase 0 is recorded but has no look
    // to apply.
    if (orbPhase != appliedPhase) {
        appliedPhase = orbPhase;
        if (orbPhase != 0) ApplyChestPhase(orbPhase);
    }
    // False lets UpdateBehaviour run the creature script for a chest in every state.
    return false;
}

// The crank

const dc::tCrankParameters* goZadIO::CrankParameters() {
    const dc::tCrank* crank = CrankData();
    if (crank == nullptr) return nullptr;
    // A selected index, for example one restored from a save, takes priority over the parameters
    // named in the crank's data.
    if (crankParamsIndex >= 0) {
        const auto* chosen = static_cast<const dc::tCrankParameters*>(wadContext::GetAssetOfType(
            Package(), kAssetTypeCrankParameters, static_cast<uint32_t>(crankParamsIndex)));
        if (chosen != nullptr) return chosen;
        crankParamsIndex = -1; // an index the package does not hold: the data's own
    }
    // Remembers the index of the data's own parameters, so that later calls find them by index and
    // SaveState can store it.
    SelectCrankParameters(crank->CrankParameters);
    return crank->CrankParameters;
}

void goZadIO::SelectCrankParameters(const dc::tCrankParameters* parameters) {
    if (parameters == nullptr) {
        crankParamsIndex = -1;
        return;
    }
    const uint32_t index = wadContext::GetAssetIndex(Package(), parameters, kAssetTypeCrankParameters);
    // The index is accepted only if it leads back to the same asset. Otherwise -1 makes
    // CrankParameters use the data's own pointer.
    crankParamsIndex = wadContext::GetAssetOfType(Package(), kAssetTypeCrankParameters, index) == parameters
                           ? static_cast<int32_t>(index)
                           : -1;
}

void goZadIO::CrankInitAxes(bool apply, float startValue) {
    const dc::tCrankParameters* parameters = CrankParameters();
    // With apply false the call only resolves the parameters and leaves both axes as they are.
    if (!apply) return;
    CrankAxis_Init(&crankAxes[0], parameters, startValue);
    crankAxes[0].parameters = parameters;
    // A crank with one dimension leaves the second axis uninitialised, and UpdateCrank does not
    // update it either.
    if (parameters == nullptr || (parameters->CrankFlags & kCrankTwoDimensional) == 0) return;
    crankAxes[1].secondAxis = 1;
    CrankAxis_Init(&crankAxes[1], parameters, startValue);
    crankAxes[1].parameters = parameters;
}

void goZadIO::CrankReset(float blend) {
    if (creature == nullptr) return;
    reactiveFlags &=
        ~(kIOFlagDeactivateRequested | kIOFlagDeactivated | kIOFlagAtRest | kIOFlagLocked | kIOFlagReleased);
    BlockWorldUse(false);
    ResetCreatureMotion();
    creature->stateWord |= kCreatureStatePassiveSpawn;
    // Both axes lose their driver and are bound to the creature, whether or not the crank uses the
    // second one.
    for (CrankAxis& axis : crankAxes) {
        axis.driver = nullptr;
        CrankAxis_Bind(&axis, creature->handle, creature->creatureId);
    }
    PlayCrankIdle(blend);
    CrankInitAxes(true, 0.0f);
}

void goZadIO::PlayCrankIdle(float blend) {
    const dc::tCrankParameters* parameters = CrankParameters();
    if (creature == nullptr || parameters == nullptr || parameters->CrankIdle == nullptr) return;
    // An idle move that is already active is left running instead of being started again from the
    // blend point.
    if (msMoveSystem_GetActiveMove(creature) == parameters->CrankIdle) return;
    msMoveInstanceList_StopAll(creature);
    msMoveSystem_PlayMove(creature, parameters->CrankIdle, kCrankMoveIdle, blend);
}

void goZadIO::PlayCrankHold(goSoldier* driver) {
    msMoveRequest_Execute(driver, kCrankMoveHold);
}
void goZadIO::PlayCrankBackward(goSoldier* driver, int32_t atStop) {
    // The stop variant must be the number right after the plain move, and atStop must be 0 or 1.
    // The forward move follows the same rule.
    msMoveRequest_Execute(driver, kCrankMoveBackward + atStop);
}
void goZadIO::PlayCrankForward(goSoldier* driver, int32_t atStop) {
    msMoveRequest_Execute(driver, kCrankMoveForward + atStop);
}

void goZadIO::BindAxisEmitters() {
    if (creature == nullptr) return;
    // The first axis shares the creature's emitter and takes it afresh on each call. The second
    // gets one of its own, made once and only for a crank with two dimensions.
    crankAxes[0].soundEmitter = goSoldier_GetSoundEmitter(creature);
    const dc::tCrankParameters* parameters = crankAxes[0].parameters;
    if (parameters != nullptr && (parameters->CrankFlags & kCrankTwoDimensional) != 0 &&
        crankAxes[1].soundEmitter == nullptr)
        crankAxes[1].soundEmitter = sndEmitter_CreateOnObject(creature->gameObject);
}

bool goZadIO::UpdateCrank() {
    if ((reactiveFlags & kIOFlagDeactivateRequested) != 0) { // a crank does not wait
        Promote(&reactiveFlags, kIOFlagDeactivateRequested, kIOFlagDeactivated);
        BlockWorldUse(true);
    }
    if ((reactiveFlags & kIOFlagDeactivated) != 0) return false;
    if (creature == nullptr) return true;
    CrankAxis& a = crankAxes[0];
    CrankAxis& b = crankAxes[1];
    // The partner may have gone since the synchronised move began.
    if (a.driverHandle != 0)
        a.driver = b.driver = static_cast<goSoldier*>(TypedHandle_Resolve(a.driverHandle));
    // Axes that already have parameters keep their value. Only a crank without them is initialised
    // here.
    CrankInitAxes(a.parameters == nullptr, 0.0f);
    a.active = b.active = 1;
    BindAxisEmitters();
    if (msMoveSystem_GetActiveMove(creature) == nullptr) PlayCrankIdle(0.0f);
    a.flags |= kCrankAxisDriven;

    const dc::tCrankParameters* parameters = a.parameters;
    const uint16_t crankFlags = parameters != nullptr ? parameters->CrankFlags : 0;
    const bool twoDimensional = (crankFlags & kCrankTwoDimensional) != 0;
    goSoldier* driver = a.driver;
    Vec4 input = Vec4_Zero();
    if (driver != nullptr) {
        if ((crankFlags & kCrankControlSpaceControls) != 0) {
            input = goSoldier_ReadStick(driver, (crankFlags & kCrankControlsUseRightStick) != 0);
            // A negative option value inverts the vertical stick axis. This applies to stick input
            // only, not to the move direction used below.
            if (Options_Live().invertY < 0.0f)
                input = Vec4_Set(Vec4_GetX(input), -Vec4_GetY(input), Vec4_GetZ(input), Vec4_GetW(input));
        } else {
            input = driver->GetMoveInput()->direction;
        }
        const float w = Vec4_GetW(input);
        // W holds the strength of the input. The direction is scaled by it and W itself is
        // squared: (0.6, 0.8, 0) with W 0.5 becomes (0.3, 0.4, 0) with W 0.25.
        input = Vec4_Set(Vec4_GetX(input) * w, Vec4_GetY(input) * w, Vec4_GetZ(input) * w, w * w);
    }
    a.input = b.input = input;
    for (CrankAxis* axis : {&a, &b}) {
        if (axis == &b && !twoDimensional) break;
        // The stop is cleared before each update, so the value read afterwards belongs to this
        // frame.
        axis->stopValue = 0.0f;
        axis->stop = 0;
        CrankAxis_Update(axis);
        axis->flags &= ~kCrankAxisJustStarted;
    }

    if (driver != nullptr) {
        // The first axis alone picks the driver's move, with forward tested before backward. The
        // second axis has no say in it.
        const int32_t atStop = a.stop != 0 ? 1 : 0;
        if (a.direction[0] != 0)
            PlayCrankForward(driver, atStop);
        else if (a.direction[1] != 0)
            PlayCrankBackward(driver, atStop);
        else
            PlayCrankHold(driver);
        const float reference = tAnimSystem_GetBlendReferenceSpeed(driver);
        const float dt = FrameClock_TimeGroupStep(0);
        // The tests on the reference speed and the time step keep both divisors above zero, for
        // example in a frame where time stands still.
        if ((crankFlags & kCrankDriveAnimation) != 0 && (a.direction[0] != 0 || a.direction[1] != 0) &&
            reference > 0.0f && dt > 0.0f) {
            const float moved = Vec4_GetX(Vec4_Length3(a.delta));
            // Matches the driver's animation to the crank's speed. A move of 0.1 in 0.05 seconds
            // is 2 per second, and with an animation length of 3 and a reference speed of 1.5 the
            // rate becomes 4.
            tAnimSystem_SetBlendRate(driver, moved / dt * anmClient_GetAnimationLength(creature->gameObject) /
                                                 reference);
        }
    }
    if (a.locked != 0) {
        reactiveFlags |= kIOFlagDeactivateRequested | kIOFlagLocked;
        // Spent from the next frame on, the crank never halts unheld again: it sounds its lock now.
        CrankAxis_LetGoLocked(&a);
        goSoldier_ClearSyncBits(creature);
    }
    creature->Update();
    // The update can leave the controller without its creature, so the member is tested again
    // before it is used.
    if (creature == nullptr) return true;
    if ((crankFlags & kCrankDriveAnimation) != 0)
        anmClient_SetAnimationTime(creature->gameObject,
                                   anmClient_GetAnimationLength(creature->gameObject) * a.value);
    else
        CrankAxis_SetValue(&a, creature);
    return true;
}

// The pulled object

float goZadIO::PullRatio() {
    // Without a travel distance the animation's time ratio stands for the progress.
    return tnfDistance != 0.0f ? goSoldier_GetPushOffset(creature) / tnfDistance
                               : tAnimSystem_GetTimeRatio(creature);
}

bool goZadIO::UpdatePull() {
    const dc::tTnF* pull = PullData();
    if (reactiveTimer <= 0.0f && (reactiveFlags & kIOFlagDeactivateRequested) != 0) {
        Promote(&reactiveFlags, kIOFlagDeactivateRequested, kIOFlagDeactivated);
        BlockWorldUse(true);
    }
    if (creature == nullptr) return false;
    float p = 0.0f;
    if ((reactiveFlags & kIOFlagReleased) != 0 && (reactiveFlags & kIOFlagLocked) == 0) {
        p = PullRatio() * tnfRate;
        const float rate = tAnimSystem_GetRate(creature);
        // Moves the rate towards PostDetachRate by a share of the gap that grows with the frame
        // time. From 1 towards 3 with a step of 0.1 it becomes 1.2.
        tAnimSystem_SetRate(creature, rate + goGameObject_GetDeltaTime(creature->gameObject) *
                                                 (pull->PostDetachRate - rate));
        // Back at the start, the object is no longer released. The test further down then returns
        // false, and the creature script takes over again in the same frame.
        if (std::fabs(p) <= 0.001f) {
            reactiveFlags &= ~kIOFlagReleased;
            msMoveInstanceList_StopAll(creature);
        }
    }
    const int32_t before = Percent(tnfProgress);
    const int32_t now = Percent(p);
    // Only the two ends are reported, and only when the whole percentage differs from the one
    // before. Values in between post nothing.
    if (((now == 100 && p >= 1.0f) || now == 0) && before != now)
        goSoldier_PostEvent(creature, kIOEventProgress, creature->creatureId, static_cast<uint32_t>(now));
    tnfProgress = p;

    // Rest begins below 0.01 and ends at 0.015. A value between them, such as 0.012, changes
    // nothing, so small jitter does not repeat the reset sound.
    if ((reactiveFlags & kIOFlagAtRest) == 0 && std::fabs(p) < 0.01f) {
        reactiveFlags |= kIOFlagAtRest;
        if (pull->ResetSound != nullptr)
            SoundEmitter_PostEventByName(goSoldier_GetSoundEmitter(creature), pull->ResetSound);
    } else if ((reactiveFlags & kIOFlagAtRest) != 0 && std::fabs(p) >= 0.015f) {
        reactiveFlags &= ~kIOFlagAtRest;
    }
    if ((reactiveFlags & kIOFlagReleased) == 0) return false;
    // A released object updates its creature here and returns true, which keeps UpdateBehaviour
    // from running the script as well.
    creature->Update();
    return true;
}

// State requests and saves

bool goZadIO::OnStateRequest(int32_t state, bool* accept) {
    if (state == kReactiveActive && Module() == kIOModulePull) {
        // The distance is cleared first so that PullRatio takes the animation's time ratio for the
        // starting progress.
        tnfDistance = 0.0f;
        tnfProgress = PullRatio();
        *accept = true;
        return true;
    }
    if (state == kReactiveStarting) {
        *accept = true;
        return true;
    }
    if (state == kReactiveFrozen) {
        *accept = false; // an interactive object is never frozen
        return true;
    }
    // Any other request gets no verdict here and leaves accept untouched. This includes the active
    // state for a chest or crank.
    return false;
}

bool goZadIO::QueryStateExit(bool* answer) {
    // Only the dying state is answered for. It may end once the death flag is set, the one
    // UpdateBehaviour hands to UpdateCreatureScript.
    if (reactiveState != kReactiveDying) return false;
    *answer = (reactiveFlags & kIOFlagDeathFinished) != 0;
    return true;
}

bool goZadIO::QueryStateEntry(int32_t state, bool* allowed) {
    (void)state, (void)allowed;
    return false;
}

void goZadIO::SaveState(void* out) {
    goIOSaveState record{};
    record.reactiveTimer = reactiveTimer;
    record.payloadTimer = payloadTimer;
    uint32_t saved = GetSavedFlags() & ~kIOFlagWorldUseBlocked;
    // The blocked bit is taken from the creature's present state and not from the stored flags,
    // which may differ.
    if (creature != nullptr && goSoldier_IsWorldUseBlocked(creature)) saved |= kIOFlagWorldUseBlocked;
    if (Module() == kIOModuleCrank) saved &= ~kIOFlagDeactivated; // a restored crank is usable again
    record.savedFlags = saved;
    // The top bit says that an index is present, so index 0 differs from none: index 5 is stored
    // as 0x80000005 and -1 as 0.
    record.crankWord = crankParamsIndex >= 0 ? 0x80000000u | (uint32_t(crankParamsIndex) & 0x7FFFFFFFu) : 0;
    std::memcpy(out, &record, sizeof record);
}

void goZadIO::RestoreState(const void* in) {
    goIOSaveState record;
    std::memcpy(&record, in, sizeof record);
    // A NaN would fail both the > 0 and the <= 0 tests, so the timer would neither count down nor
    // expire, and an infinite one would never run out.
    reactiveTimer = std::isfinite(record.reactiveTimer) ? record.reactiveTimer : 0.0f;
    payloadTimer = std::isfinite(record.payloadTimer) ? record.payloadTimer : 0.0f;
    const uint32_t saved = record.savedFlags & kIOSavedFlagMask;
    if ((saved & kIOFlagDeactivated) != 0) {
        // Gives a chest that has a type the same look as deactivation in UpdateChest. A chest of
        // type kChestNone keeps its look.
        if (ChestData() != nullptr && ChestData()->CSMType != kChestNone) ApplyChestPhase(1);
        BlockWorldUse(true);
    }
    if ((saved & kIOFlagWorldUseBlocked) != 0) BlockWorldUse(true);
    // Without the top bit no index was saved, and the present selection stays.
    if ((record.crankWord & 0x80000000u) != 0) {
        const uint32_t index = record.crankWord & 0x7FFFFFFFu;
        // An index the package does not hold keeps the data's own parameters.
        crankParamsIndex = wadContext::GetAssetOfType(Package(), kAssetTypeCrankParameters, index) != nullptr
                               ? static_cast<int32_t>(index)
                               : -1;
    }
}

void goZadIO::SaveExtra(CreatureSaveState* record) {
    goIOSaveState words;
    SaveState(&words);
    // RestoreExtra reads the same slots in the same way, so a change to this layout must be made
    // in both.
    std::memcpy(record->data0, &words.reactiveTimer, sizeof words.reactiveTimer);
    std::memcpy(record->data1, &words.payloadTimer, sizeof words.payloadTimer);
    std::memcpy(record->data2, &words.crankWord, sizeof words.crankWord);
    record->controllerBits = words.savedFlags;
    // Progress is stored as a percentage: 0.35 is saved as 35 and divided down again on restore.
    if (IsZadIOSubKind2()) record->controllerValue = crankAxes[0].value * 100.0f;
}

void goZadIO::RestoreExtra(const CreatureSaveState& record) {
    goIOSaveState words;
    std::memcpy(&words.reactiveTimer, record.data0, sizeof words.reactiveTimer);
    std::memcpy(&words.payloadTimer, record.data1, sizeof words.payloadTimer);
    std::memcpy(&words.crankWord, record.data2, sizeof words.crankWord);
    words.savedFlags = record.controllerBits;
    // This has to run before the axes are initialised below, because it restores the parameter
    // index that CrankInitAxes looks up.
    RestoreState(&words);
    if (Module() != kIOModuleCrank) return;
    // Saved data: a progress that is no number starts the crank at 0; one out of range at its nearer end.
    const float progress = record.controllerValue * 0.01f;
    crankStart = std::isfinite(progress) ? std::clamp(progress, 0.0f, 1.0f) : 0.0f;
    // The value is applied at once and also stays in crankStart, where Spawn reads it.
    CrankInitAxes(true, crankStart);
}

// SCR_IOAction

void SCR_IOAction_Update(goSoldier* creature, const dc::tActionIO* parameters, uint32_t* nodeFlags) {
    // The cast gives null for a creature with another kind of brain, and the node is then left
    // unfinished.
    auto* io = creature != nullptr ? dynamic_cast<goZadIO*>(creature->brain) : nullptr;
    if (io == nullptr || parameters == nullptr) return;
    const bool chest = io->Module() == kIOModuleChest;
    switch (parameters->Action) {
    case kIOActionEnableWorldUse:
        goSoldier_SetWorldUseBlocked(creature, false);
        break;
    case kIOActionDeactivate:
        io->reactiveFlags |= kIOFlagDeactivateRequested;
        // A chest or pulled object waits this long before it counts as deactivated, while a crank
        // ignores the delay. World use is blocked at once in each case.
        io->reactiveTimer = parameters->ArgVal;
        goSoldier_SetWorldUseBlocked(creature, true);
        break;
    case kIOActionReleasePayload:
        // On an object that is not a chest this returns without the finished flag, so the node
        // keeps running. The orb and interact actions do the same.
        if (!chest) return;
        // A payload already released is not requested again until Reset clears the flag, but the
        // node still finishes.
        if ((io->reactiveFlags & kIOFlagPayloadReleased) == 0) {
            io->reactiveFlags |= kIOFlagPayloadRequested;
            io->payloadTimer = parameters->ArgVal;
        }
        break;
    case kIOActionReleaseOrbs:
        if (!chest) return;
        if ((io->reactiveFlags & kIOFlagOrbsReleased) == 0) io->reactiveFlags |= kIOFlagOrbsRequested;
        break;
    case kIOActionInteract:
        if (!chest) return;
        // UpdateChest clears this request once the payload timer is no longer running.
        io->reactiveFlags |= kIOFlagInteractRequested;
        break;
    default:
        return; // IOA_NULL, IOA_SetToOpen and unknown actions: the node keeps running
    }
    *nodeFlags |= kIOActionNodeFinished;
}
