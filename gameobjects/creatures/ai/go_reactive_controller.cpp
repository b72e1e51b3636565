// The reactive controller base, the UI creature and vehicle controllers, their handle types.
#include "gameobjects/creatures/ai/go_reactive_controller.h"

#include "core/math/mat44.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/ai/go_passive_ai.h"
#include "gameobjects/creatures/behaviour/bhvr_events.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_time.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/go_zad_io.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_compact_transform.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_data_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <strings.h>

// Handle types

TypedHandle goControllerHandleType::CreateHandle(goGameObject* object, void* controller) {
    TypedHandle handle = 0;
    // The tag is passed by address so that the call can fill it in. The lookups in this file treat
    // tag 0 as a type that has no handles yet.
    TypedHandle_Create(&handle, object, controller, &tag, false);
    return handle;
}

void goControllerHandleType::ReleaseHandleOf(const void* controller) {
    TypedHandle_Release(FindHandleOf(controller));
}

TypedHandle goControllerHandleType::FindHandleOf(const void* controller) const {
    TypedHandle handle = 0;
    // With no tag there is nothing to search for, and the result stays 0, meaning no handle.
    if (tag != 0) TypedHandle_FindByObject(&handle, controller, tag);
    return handle;
}

namespace {

// Built at compile time, so the table is complete before any run-time initialiser can ask for it.
consteval ReactiveControllerTable MakeReactiveControllerTable() {
    ReactiveControllerTable table{};
    (void)ReactiveControllerTable_Setup(&table);
    return table;
}
constinit ReactiveControllerTable g_reactiveTable = MakeReactiveControllerTable();

// Tells the creature of every listed controller of the tag that a package goes.
template <class Controller> void NotifyListedCreatures(uint32_t tag, const wadContext* context) {
    if (context == nullptr || tag == 0) return;
    // Each instantiation has its own buffer. A nested call for the same controller type would
    // overwrite the handles still being walked, so OnContextReleased must not lead back here.
    static TypedHandle handles[kTypedHandleTableSize]; // main thread; too large for the stack
    const int32_t count = TypedHandle_CollectOfTag(tag, handles, kTypedHandleTableSize);
    for (int32_t i = 0; i < count; ++i) {
        // Resolved one by one at its turn, since telling an earlier creature may have ended a
        // later controller. The cast holds because each handle type is kept for one family of
        // controllers.
        auto* controller = static_cast<Controller*>(TypedHandle_Resolve(handles[i]));
        if (controller != nullptr && controller->creature != nullptr)
            controller->creature->OnContextReleased(context);
    }
}

} // namespace

ReactiveControllerTable& ReactiveControllerTable_Get() {
    return g_reactiveTable;
}

namespace {
// Separate handle types keep the three families apart: a walk over one tag does not meet
// controllers of another, and the casts after TypedHandle_Resolve depend on that.
constinit goControllerHandleType g_reactiveHandles{};
constinit goControllerHandleType g_vehicleHandles{};
constinit goControllerHandleType g_uiCreatureHandles{};
} // namespace

goControllerHandleType& goReactiveController_Handles() {
    return g_reactiveHandles;
}
goControllerHandleType& goVehicleController_Handles() {
    return g_vehicleHandles;
}
goControllerHandleType& goUICreatureController_Handles() {
    return g_uiCreatureHandles;
}

// goReactiveController

namespace {
void (*g_goneHook)(const goReactiveController*) = nullptr;
} // namespace

// There is one slot. A second call replaces the first hook, and null removes it.
void goReactiveController_SetGoneHook(void (*gone)(const goReactiveController*)) {
    g_goneHook = gone;
}

goReactiveController::~goReactiveController() {
    // The derived part is already destroyed here, so the hook may use the pointer as an identity
    // or read base members, but must not expect the derived class's overrides.
    if (g_goneHook != nullptr) g_goneHook(this);
    // The meter is hidden under the same stance flag that makes UpdateTick show it, so a
    // controller without the flag does not clear a meter another one may be using.
    if (stance != nullptr && (stance->Flags & kStanceFlagShowHealthMeter) != 0)
        goCreature_SetHealthMeter(0, 0, 0);
}

float goReactiveController::GetDamageDealtScale(bool raw) {
    (void)raw;
    return ScaleDataDamage(spawnRecord);
}

void goReactiveController::SetStance(const dc::tAIStanceBase* record) {
    // A null record is ignored, so a stance can be replaced but not cleared through here. Without
    // a creature the stance does not change either.
    if (record == nullptr || record == stance || creature == nullptr) return;
    stance = record;
}

void goReactiveController::FillMotionSnapshot(void* record) {
    goSoldier_FillMotionSnapshot(record, creature);
}

uint32_t goReactiveController::SetFlagsMasked(uint32_t value, uint32_t mask) {
    // Bits inside the mask come from value, the others stay. With flags 0x0F, value 0x30 and mask
    // 0x33 the result is 0x30 | 0x0C = 0x3C.
    reactiveFlags = (value & mask) | (reactiveFlags & ~mask);
    return reactiveFlags;
}

// Bits outside the low mask are dropped without notice. The result is the bits that were set, not
// the new flag word.
uint32_t goReactiveController::SetLowFlags(uint32_t bits) {
    const uint32_t low = bits & kReactiveLowFlags;
    reactiveFlags |= low;
    return low;
}

// The result is the mask that was applied, with a 1 for each bit kept, not the new flag word.
uint32_t goReactiveController::ClearLowFlags(uint32_t bits) {
    const uint32_t kept = ~(bits & kReactiveLowFlags);
    reactiveFlags &= kept;
    return kept;
}

void goReactiveController::ClearHighFlags(uint32_t bits) {
    reactiveFlags &= ~(bits & ~kReactiveLowFlags);
}

// Two virtual hooks decide. QueryStateEntry may veto; then OnStateRequest either takes the
// request, accepting or refusing it, or leaves it to the default handler. No order of states is
// checked here, which is SetReactionState's part.
bool goReactiveController::RequestState(int32_t state) {
    bool allowed = true;
    if (QueryStateEntry(state, &allowed) && !allowed) return false;
    bool accept = true;
    if (OnStateRequest(state, &accept)) {
        if (!accept) return false;
    } else {
        HFSM_Reactive_DefaultStateRequest(this, state);
    }
    // Written last, so the hooks above still see the state being left. A refused request returns
    // earlier and leaves it unchanged.
    reactiveState = state;
    return true;
}

bool goReactiveController::MayEnterState(int32_t state) {
    bool allowed = true;
    // A query that gives no answer counts as permission.
    return !QueryStateEntry(state, &allowed) || allowed;
}

bool goReactiveController::IsStateDone(int32_t state) {
    // A state that is not the current one is not done, whatever its hooks would say.
    if (state != reactiveState) return false;
    bool done = false;
    // A derived class's answer wins. Without one, dying is done once the creature is dead, and no
    // other state ends by itself.
    if (QueryStateExit(&done)) return done;
    return state == kReactiveDying && IsDead();
}

// Checks the order of states before making the request. Asking for the current state succeeds
// without running any hook, and states not listed in the switch are final.
bool goReactiveController::SetReactionState(int32_t state) {
    const int32_t current = reactiveState;
    if (state == current) return true;
    switch (current) {
    case kReactiveConstructed:
    case kReactiveActive:
    case kReactiveStarting:
        break;
    case kReactiveFrozen:
        // A frozen creature may go to starting once its freeze is done, or to dead at any time.
        // With 1.5 left on a passive AI's unfreeze timer, starting is refused while dead goes
        // through.
        if (state == kReactiveStarting ? !IsStateDone(kReactiveFrozen) : state != kReactiveDead) return false;
        break;
    case kReactiveDying:
        if (state != kReactiveDead || !IsStateDone(kReactiveDying)) return false;
        break;
    default:
        return false;
    }
    return RequestState(state);
}

void goReactiveController::RestoreSavedFlags(uint32_t saved) {
    // The saved word replaces the bits in the mask alone; run-time bits outside it keep their
    // present value, whatever the record holds there.
    const uint32_t mask = GetSavedFlagMask();
    reactiveFlags = (reactiveFlags & ~mask) | (saved & mask);
}

bool goReactiveController::WantsDeadEventOnRestore() {
    if ((reactiveFlags & kReactiveFlagSpawnedImmediately) != 0) return false;
    return creature != nullptr && IsDead();
}

TypedHandle goReactiveController::BroadcastStimulus(uint32_t count, dc::tTargetTest* const* entries) {
    constexpr uint8_t kFirstReactiveKind = 5;
    constexpr uint8_t kLastReactiveKind = 7;
    // The kinds from 5 to 7 begin with the reactive base record, so the type check must come
    // before the cast that reads the radius. A refusal returns 0, which callers store as no
    // target.
    if (creature == nullptr || data == nullptr || data->Type < kFirstReactiveKind ||
        data->Type > kLastReactiveKind)
        return 0;
    const float radius = static_cast<const dc::tReactiveAIBase*>(data)->TargetPickerSearchRadius;
    return goSoldier_BroadcastStimulus(creature, radius, kPassiveTargetAngle, count, entries);
}

bool goReactiveController::DefersMoves() const {
    return stance != nullptr && (stance->Flags & kStanceFlagReactiveDelayStartBranch) != 0;
}

void goReactiveController::UpdateTick(int32_t mode) {
    // A pending move uses up the whole tick, and behaviour starts with the next one. If the stance
    // does not defer moves, QueueMove has already played it and just the flag is dropped.
    if ((reactiveFlags & kReactiveFlagPendingMove) != 0) {
        reactiveFlags &= ~kReactiveFlagPendingMove;
        if (DefersMoves()) PlayPendingMove();
        return;
    }
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    const uint32_t countdown = reactiveFlags & kReactiveCountdownMask;
    if (countdown != 0) {
        // A value and its two's complement share just the lowest set bit. For countdown bits 0x6
        // that is 0x2, leaving 0x4; the next tick clears 0x4 and makes the model flag due, and the
        // tick after that sets it.
        reactiveFlags &= ~(countdown & (~countdown + 1)); // the lowest set bit
        modelFlagDue = (reactiveFlags & kReactiveCountdownMask) == 0;
    } else if (modelFlagDue) {
        // The tick after the countdown ran out, so Show's flag comes back two ticks later.
        modelFlagDue = false;
        if (object != nullptr) goGameObject_SetModelFlag(object);
    }
    // A played move is over once the creature runs another; a request not yet taken up by the
    // move system is not over.
    if ((reactiveFlags & kPassiveFlagStartBranchPlaying) != 0 && creature != nullptr &&
        creature->moveSystem != nullptr && !creature->moveSystem->HasQueuedRequests() &&
        msMoveSystem_GetActiveMove(creature) != startBranch) {
        startBranch = nullptr;
        reactiveFlags &= ~kPassiveFlagStartBranchPlaying;
    }
    // Hiding swaps the behaviour for the disabled update. The countdown above and the health meter
    // below run either way.
    if (IsHidden())
        UpdateDisabled();
    else
        UpdateBehaviour(mode);
    // The creature is checked again because the update just run may have released it.
    if (creature != nullptr && stance != nullptr && (stance->Flags & kStanceFlagShowHealthMeter) != 0) {
        const float maximum = creature->GetMaxHealth();
        // Adding 0.5 makes the integer conversion round to nearest: 50 of 80 gives 62.5 + 0.5,
        // shown as 63. The upper clamp of 100.5 becomes 100, and a share that is not finite shows
        // 0 because converting it would be undefined.
        const float share = maximum > 0.0f ? creature->GetHealth() / maximum * 100.0f + 0.5f : 0.0f;
        goCreature_SetHealthMeter(0, 1, std::isfinite(share) ? int32_t(std::clamp(share, 0.0f, 100.5f)) : 0);
    }
}

// Under a deferring stance the move waits in startBranch for the tick that finds the pending-move
// flag. That flag is not set here. Otherwise the virtual PlayPendingMove starts it at once with a
// blend time of -1.
void goReactiveController::QueueMove(const dc::tBranch* move) {
    startBranch = move;
    startBranchBlend = -1.0f;
    if (!DefersMoves()) PlayPendingMove();
}

void goReactiveController::Show() {
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    // An object that is hidden in its own right stays hidden; the model flag and the countdown are
    // handled all the same.
    if (object == nullptr || (object->groupWord & kGoGroupOwnHidden) == 0) SetHidden(false, false);
    if (object != nullptr) goGameObject_ClearModelFlag(object);
    // Starts the countdown that UpdateTick takes down, after which it sets the model flag cleared
    // here.
    reactiveFlags |= kReactiveShowCountdown;
    modelFlagDue = false;
}

void goReactiveController::ShutdownAndDelete() {
    // Release is virtual and must run while the object is whole; called from the base destructor
    // it would no longer reach the derived override. The controller must not be used after this
    // call.
    Release();
    delete this;
}

void goReactiveController::SetHidden(bool hidden, bool remember) {
    // Nothing changes when the state is already right, so hiding an already hidden creature with
    // remember does not add the remember bit.
    if (hidden == IsHidden()) return;
    if (hidden) {
        if (creature != nullptr) creature->Hide();
        reactiveFlags |= kReactiveFlagHidden | (remember ? kReactiveFlagHiddenRemember : 0u);
    } else {
        if (creature != nullptr) creature->Show();
        reactiveFlags &= ~(kReactiveFlagHidden | kReactiveFlagHiddenRemember);
    }
}

void goReactiveController::FillSaveRecord(CreatureSaveState* record) {
    const uint32_t both = kReactiveFlagHidden | kReactiveFlagHiddenRemember;
    const bool rehide = (reactiveFlags & both) == both;
    // A creature hidden with the remember bit is shown while the record is filled and hidden again
    // at the end. Both bits are therefore clear when the saved flags are read.
    if (rehide) SetHidden(false, false);
    // The value -1 means there was no creature, and RestoreFromSave leaves the health alone for a
    // negative value.
    int16_t health = -1;
    if (creature != nullptr) {
        // Health of 87.6 is saved as 88, and 40000 as 32767, the most the 16-bit field holds.
        const float rounded = std::round(creature->GetHealth());
        // Out-of-range or non-finite health saves as the clamp, never as a wrapped value.
        health = std::isfinite(rounded) ? int16_t(std::clamp(rounded, 0.0f, 32767.0f)) : int16_t(0);
    }
    // A controller with no hash leaves the template hash already in the record.
    if (dataHash != 0) record->templateHash = dataHash;
    if (creature != nullptr) {
        SoldierSavedState placement;
        creature->WriteSavedState(&placement);
        record->placement = SoldierSavedState_AsPlacement(placement);
        (void)creature->FillAISaveState(record);
    }
    // Health, id and move fields are written after the creature has filled in its own part, so the
    // values set here are the ones that stay.
    record->soldierValue = health;
    if (creature != nullptr) record->soldierWord = int16_t(creature->creatureId);
    // The record's move is replayed on restore only while it plays: at rest it names none, by
    // hash or by its move state.
    if ((reactiveFlags & kPassiveFlagStartBranchPlaying) == 0) {
        record->controllerData = 0;
        record->moveFlags = 0;
        record->moveIndex = 0;
        record->moveTime = 0.0f;
    }
    record->controllerBits = GetSavedFlags();
    SaveExtra(record);
    if (rehide) SetHidden(true, true);
}

bool goReactiveController::RestoreFromSave(const CreatureSaveState& record) {
    if (creature != nullptr) {
        creature->ReadSavedState(SoldierSavedState_FromPlacement(record.placement));
        // Health goes in before WantsDeadEventOnRestore below asks whether the creature is dead,
        // and so do the saved flags. Moving that question up would answer it from the state before
        // the restore.
        if (record.soldierValue >= 0) creature->SetHealth(float(record.soldierValue), false);
    }
    RestoreSavedFlags(record.controllerBits);
    RestoreExtra(record);
    (void)goReactive_PlaySavedMove(creature, goAISpawnMove_FromRecord(record));
    return WantsDeadEventOnRestore();
}

void goReactiveController::SaveDestroyed(CreatureSaveState* record) {
    // Health is set to 0 first so that the record carries 0 instead of the last value. Without a
    // creature the record gets -1.
    if (creature != nullptr) creature->SetHealth(0.0f, false);
    FillSaveRecord(record);
}

// The creature must not be null on entry. Mode 0 is the plain update and resets the dying time;
// any other mode adds up that time and watches for the end of the death.
void goReactiveController::UpdateCreatureScript(int32_t mode, float* dyingTime, uint32_t deathFinishedFlag) {
    if (mode == 0) {
        creature->Update();
        *dyingTime = 0.0f;
        return;
    }
    // The step is taken before the update, which may release the creature; for the same reason the
    // creature is tested again before it is asked about its death.
    const float step = goGameObject_GetDeltaTime(creature->gameObject);
    creature->Update();
    if (creature != nullptr && creature->IsDeathFinished()) reactiveFlags |= deathFinishedFlag;
    *dyingTime += step;
}

void goReactiveController::ReleaseCreature() {
    if (creature == nullptr) return;
    // Once the handle is gone, walks over the handle table no longer reach this controller. A
    // second call does nothing, since creature is null by then.
    goReactiveController_Handles().ReleaseHandleOf(this);
    FreeSlotTable();
    creature = nullptr;
}

bool goReactiveController::IsCreatureFreezable() {
    // The creature's record can forbid freezing for good, while a move forbids it just as long as
    // it is carried. Without a creature the answer is yes unless the record forbids it.
    if (soldierRecord != nullptr && (soldierRecord->Flags & kSoldierFlagNotFreezeable) != 0) return false;
    return creature == nullptr || !msMoveSystem_CarriesNotFreezable(creature);
}

// All three pointers refer to the caller's data, which must outlive them, and null clears them
// together. Spawn builds the creature from spawnRecord, so this comes first; ApplyData is a
// separate step.
void goReactiveController::SetData(const dc::tCreature* spawn) {
    spawnRecord = spawn;
    soldierRecord = spawn != nullptr ? spawn->Soldier : nullptr;
    data = spawn != nullptr ? spawn->AI : nullptr;
}

bool goReactiveController::IsZadIOSubKind2() const {
    constexpr uint8_t kSettingsInteractive = 6;
    constexpr uint8_t kCrankModule = 2;
    // Both the flag and the data type must say interactive before the data may be read as a
    // tZadIO.
    if ((reactiveFlags & kReactiveFlagInteractive) == 0 || data == nullptr ||
        data->Type != kSettingsInteractive)
        return false;
    return static_cast<const dc::tZadIO*>(data)->IOModule == kCrankModule;
}

void goReactiveController::NotifyAllContextReleased(const wadContext* context) {
    NotifyListedCreatures<goReactiveController>(goReactiveController_Handles().tag, context);
}

// The result tells whether the record came from a save and was applied, not whether the creature
// lives. A record without the from-save flag changes nothing and returns false.
bool goReactiveController_ApplySpawnRecord(goReactiveController* controller, const void* record) {
    if (controller == nullptr || record == nullptr) return false;
    CreatureSaveState state;
    // The record arrives untyped, so it is copied out instead of being read through a cast, which
    // would depend on its alignment.
    std::memcpy(&state, record, sizeof state);
    if ((state.placement.flags & kSavedStateFromSave) == 0) return false;
    if (!controller->RestoreFromSave(state)) return true;
    goGameObject* object = controller->creature != nullptr ? controller->creature->gameObject : nullptr;
    if (object != nullptr) {
        bhvrEvent event{};
        // A creature restored dead is told through the server's queue, so its death is not handled
        // inside the restore itself.
        event.number = bhvrEvents::EVT_INSTANT_DIE;
        (void)bhvrServer_QueueEvent(object, event);
    }
    return true;
}

// goUICreatureController

goUICreatureController* goUICreatureController::FindByName(const char* name) {
    // Compares the names of the owning objects without regard to case and returns the first match
    // in the order the handles were collected. No match, a null name or an unused handle type
    // gives null.
    const uint32_t tag = goUICreatureController_Handles().tag;
    if (name == nullptr || tag == 0) return nullptr;
    static TypedHandle handles[kTypedHandleTableSize]; // main thread; too large for the stack
    const int32_t count = TypedHandle_CollectOfTag(tag, handles, kTypedHandleTableSize);
    for (int32_t i = 0; i < count; ++i) {
        const goGameObject* object = TypedHandle_GetOwner(handles[i]);
        if (object != nullptr && strcasecmp(object->GetName(), name) == 0)
            return static_cast<goUICreatureController*>(TypedHandle_Resolve(handles[i]));
    }
    return nullptr;
}

void goUICreatureController::Destroy(goUICreatureController* controller) {
    if (controller == nullptr) return;
    controller->FreeSlotTable();
    // The handle must go before the delete, or a later lookup would resolve it to freed memory.
    goUICreatureController_Handles().ReleaseHandleOf(controller);
    delete controller;
}

// Builds the object, then its creature, then the controller, and binds them. A failure at any step
// returns null with the earlier pieces given back.
goGameObject* goUICreatureController::CreateCreature(const svrClientParm* creatureData,
                                                     const dc::tCreature* tuning) {
    goGameObject* object = goGameObject_AcquireFromPool(creatureData);
    if (object == nullptr) {
        tb::DebugPrintf("goUICreatureController: no object to be had for the UI creature\n");
        return nullptr;
    }
    (void)GameObjectPool_RegisterInPackagePool(object, nullptr);
    // The first suspended group stays off while the screen shows the creature.
    goGameObject_DisableClientType(object, kUICreatureSuspendedFirst, true, false);

    goSoldier* body = nullptr;
    {
        // Makes the object's package the current one while the soldier is allocated, so it comes
        // from that package's pool. The scope closes before the controller, which comes from the
        // ordinary heap.
        goPackageScope scope(goGameObject_GetPackageContext(object));
        body = new goSoldier(object, tuning);
    }
    auto* controller = body != nullptr ? new (std::nothrow) goUICreatureController : nullptr;
    if (controller == nullptr) {
        // Nothing may stay bound to nothing: the creature and the object go back.
        tb::DebugPrintf("goUICreatureController: no %s for '%s'; the UI creature is not made\n",
                        body == nullptr ? "creature" : "controller", object->GetName());
        // The body goes first because it was built on the object, which must still exist while the
        // body is destroyed.
        if (body != nullptr) goBody_Destroy(body, kGoDestroyFree);
        goGameObject_Release(object);
        return nullptr;
    }
    controller->Possess(body);
    (void)goUICreatureController_Handles().CreateHandle(object, controller);
    body->InitForPlay(0);
    body->InitDeathRecord(&Death_NeverAllowed);
    // Activation comes last, when the creature, the controller and the handle are all in place for
    // whatever the server runs. An object without a server is returned without it.
    if (svrServerBase* server = svrGetServer(object->ServerId())) server->Activate(object);
    return object;
}

void goUICreatureController::ResetAll() {
    const uint32_t tag = goUICreatureController_Handles().tag;
    if (tag == 0) return;
    static TypedHandle handles[kTypedHandleTableSize]; // main thread; too large for the stack
    const int32_t count = TypedHandle_CollectOfTag(tag, handles, kTypedHandleTableSize);
    for (int32_t i = 0; i < count; ++i) {
        auto* controller = static_cast<goUICreatureController*>(TypedHandle_Resolve(handles[i]));
        if (controller == nullptr) continue;
        // Pickups are cleared even for a controller without a creature; moves and attributes can
        // be reset just where there is one.
        PickupSlots_ClearAll(controller->inventory);
        if (goSoldier* body = controller->creature) {
            msMoveSystem_Reset(body);
            CreatureAttributes_Reset(body);
        }
    }
}

void goUICreatureController::SuspendClients(goGameObject* object) {
    if (object == nullptr) return;
    // A type that is already off is skipped. The first group was switched off when the creature
    // was made, so it is often skipped here unless something has turned it on since.
    for (int32_t type : {kUICreatureSuspendedFirst, kUICreatureSuspendedSecond})
        if (goGameObject_IsClientTypeEnabled(object, type, false))
            goGameObject_DisableClientType(object, type, true, false);
}

// goVehicleController

goVehicleController::~goVehicleController() {
    Shutdown();
}

void goVehicleController::SetData(const dc::tCreature* asset) {
    constexpr uint8_t kSettingsVehicle = 8;
    spawnRecord = asset;
    // Cleared before reading, so a missing or cut-off record leaves null instead of pointers from
    // the previous asset.
    data = nullptr;
    settings = nullptr;
    if (asset != nullptr && asset->AI != nullptr) {
        // Data from a package: only a record the view holds whole is read.
        const WadDataView view = Creature_DataView(asset);
        // The short base record is checked first, because its type decides whether the longer
        // vehicle record may be read at all.
        data = view.Record<dc::tAIBase>(asset->AI);
        if (data != nullptr && data->Type == kSettingsVehicle)
            settings = view.Record<dc::tAIVehicle>(asset->AI);
    }
    const uint32_t seats =
        settings != nullptr && settings->SlotList.Data() != nullptr ? settings->SlotList.Count() : 0;
    // A longer slot list is cut to the capacity, so a seat index below the count stays inside the
    // rider array. Without settings there are no seats.
    riders.count = int32_t(std::min<uint32_t>(seats, kVehicleRiderCapacity));
}

goSoldier* goVehicleController::SpawnCreature(goGameObject* spawnObject, uint64_t dataHash, int32_t bankIndex,
                                              int16_t variant, uint8_t team) {
    constexpr uint32_t kObjectStateSpawned = 1u << 1;
    constexpr int32_t kDataPickupPriority = 100;
    // A vehicle has one creature at a time. A second call returns the present one and spawns
    // nothing.
    if (spawnObject == nullptr || creature != nullptr) return creature;
    const goAIHooks& hooks = goAIHooks_Installed();
    spawnObject->state |= kObjectStateSpawned;
    if (hooks.resetPoseVariant != nullptr) hooks.resetPoseVariant(spawnObject);

    const dc::tCreature* type = goAI_FindCreatureData(spawnObject, dataHash);
    if (type == nullptr) {
        tb::DebugPrintf("goVehicleController: no creature data %016llx for '%s'\n",
                        static_cast<unsigned long long>(dataHash), spawnObject->GetName());
        return nullptr;
    }
    SetData(type);
    goSoldier* body = nullptr;
    {
        goPackageScope scope(goGameObject_GetPackageContext(spawnObject));
        body = new goSoldier(spawnObject, type, true);
    }
    if (body == nullptr) {
        tb::DebugPrintf("goVehicleController: no soldier for '%s' (the package's pool is empty)\n",
                        spawnObject->GetName());
        return nullptr;
    }
    Possess(body);
    // The soldier's id is unsigned, so a negative variant becomes 0: -3 gives 0 and 4 gives 4. The
    // pose variant kept further down is the value as it was passed.
    body->InitForPlay(static_cast<uint16_t>(variant > 0 ? variant : 0));
    Mat44 world = Mat44_Identity();
    spawnObject->transform.GetWorldMatrix(&world);
    Mat44 placed;
    // Takes any scale or shear out of the object's matrix, so the creature is placed by rotation
    // and position. Its size is set separately from the soldier record below.
    Mat44_Orthonormalize(&placed, world);
    body->SetSpawnTransform(placed, true);
    body->PlaceAt(placed);
    // Register needs the creature and its object, so it has to follow Possess.
    Register();

    body->scale = SoldierScale(body->SoldierRecord());
    body->UpdateCapsuleAndFlight();
    body->bankStack.Reset(bankIndex);
    if (body->GetAttachmentSystem() != nullptr && hooks.addDataPickups != nullptr)
        hooks.addDataPickups(body, kDataPickupPriority);
    body->controlKind = kCreatureControlAI;
    goGameObject_ClearModelFlag(spawnObject);
    // Team 0 means no team was asked for, and the base team stays as it is.
    if (team != 0) SetBaseTeam(team);
    poseVariant = variant;
    spawnBank = bankIndex;
    // Every seat in the array is emptied, including those beyond the seat count.
    for (goSoldier*& seat : riders.riders) seat = nullptr;
    return body;
}

// Stops the vehicle's own move in any case, and then the rider's if a player controls that rider.
// A null rider or one without a brain is fine.
void goVehicleController::StopRiderMoves(goSoldier* rider) {
    StopCurrentMove();
    if (rider == nullptr || rider->brain == nullptr) return;
    if (goPlayer* player = rider->brain->AsPlayer()) player->StopCurrentMove();
}

void goVehicleController::Register() {
    if (creature == nullptr || creature->gameObject == nullptr) return;
    // A controller that already has a handle keeps it, so calling this again does not list the
    // vehicle twice.
    if (goVehicleController_Handles().FindHandleOf(this) != 0) return;
    (void)goVehicleController_Handles().CreateHandle(creature->gameObject, this);
}

void goVehicleController::Unregister(goVehicleController* controller) {
    if (controller != nullptr) goVehicleController_Handles().ReleaseHandleOf(controller);
}

void goVehicleController::NotifyAllContextReleased(const wadContext* context) {
    NotifyListedCreatures<goVehicleController>(goVehicleController_Handles().tag, context);
}

goSoldier* goVehicleController::GetPassenger(int32_t index) const {
    // The index is held against the seat count from the data and against the array's capacity. An
    // empty seat and an index out of range both give null.
    return index >= 0 && index < riders.count && index < kVehicleRiderCapacity ? riders.riders[index]
                                                                               : nullptr;
}

void goVehicleController::SetPassenger(int32_t index, goSoldier* passenger) {
    // An index out of range is dropped silently. A valid one replaces whoever sat there, and null
    // empties the seat.
    if (index >= 0 && index < riders.count && index < kVehicleRiderCapacity) riders.riders[index] = passenger;
}

bool goVehicleController::IsPassenger(const goSoldier* passenger) const {
    // A null passenger is refused up front, since an empty seat holds null and would otherwise
    // match it.
    for (int32_t seat = 0; passenger != nullptr && seat < GetSeatCount(); ++seat)
        if (GetPassenger(seat) == passenger) return true;
    return false;
}

namespace {
float SmoothToward(float* value, float request, float rate) {
    // The largest change for this frame. At rate 3 and a frame step of 0.1 it is 0.3, so a value
    // of 0.2 with request 1.0 moves to 0.5, while 0.9 stops at 1.0 instead of passing it. The
    // negated comparison below also catches a step that is not a number.
    const float step = FrameClock_TimeGroupStep(0) * rate;
    // Saved or scripted nonsense must not stick: a value that is no number takes the request.
    if (!std::isfinite(*value) || !(step >= 0.0f))
        *value = request;
    else if (*value < request)
        *value = std::min(*value + step, request);
    else
        *value = std::max(*value - step, request);
    return *value;
}
} // namespace

// The two smoothed values move independently and share just the rate. Each call advances by one
// frame's step, so calling twice in a frame moves the value twice as far.
float goVehicleController::SmoothFirst(float request) {
    return SmoothToward(&smoothed[0], request, smoothingRate);
}

float goVehicleController::SmoothSecond(float request) {
    return SmoothToward(&smoothed[1], request, smoothingRate);
}

// The factory

namespace {
constexpr uint8_t kSettingsPassive = 5;
constexpr uint8_t kSettingsInteractive = 6;
constexpr uint8_t kSettingsWeapon = 7;
constexpr uint8_t kIOModuleChestKind = 1;
constexpr uint8_t kIOModuleCrankKind = 2;
constexpr uint8_t kIOModulePullKind = 3;

// Whether the view holds the whole settings record the kind reads: a passive's, or an interactive
// object's with its module's part.
bool SettingsWhole(const WadDataView& view, const dc::tCreature* type, uint8_t kind) {
    // A weapon's settings are read as a passive record too, so both kinds need the same length.
    if (kind != kSettingsInteractive) return view.Record<dc::tPassiveAI>(type->AI) != nullptr;
    // The common part must be whole before IOModule can be read, and that value picks the longer
    // record to check. Modules not listed need no more than the common part.
    const auto* io = view.Record<dc::tZadIO>(type->AI);
    if (io == nullptr) return false;
    switch (io->IOModule) {
    case kIOModuleChestKind:
        return view.Record<dc::tCSM>(type->AI) != nullptr;
    case kIOModuleCrankKind:
        return view.Record<dc::tCrank>(type->AI) != nullptr;
    case kIOModulePullKind:
        return view.Record<dc::tTnF>(type->AI) != nullptr;
    default:
        return true;
    }
}

// Passive and weapon settings both get a goPassiveAI. The package given to new is the one whose
// pool is used, and an empty pool gives null, not an exception.
goReactiveController* NewOfKind(uint8_t kind, wadContext* package) {
    if (kind == kSettingsInteractive) {
        auto* io = new (package) goZadIO;
        if (io == nullptr) tb::DebugPrintf("goReactiveController: no goZadIO left in the package's pool\n");
        return io;
    }
    auto* passive = new (package) goPassiveAI;
    if (passive == nullptr)
        tb::DebugPrintf("goReactiveController: no goPassiveAI left in the package's pool\n");
    return passive;
}
} // namespace

// Everything that can be refused from the data alone is checked before anything is allocated, so
// those failures have nothing to undo.
goReactiveController* goReactiveController_CreateFromData(goGameObject* object, uint64_t dataHash,
                                                          bool spawnedImmediately, uint16_t creatureId) {
    if (object == nullptr) return nullptr;
    const dc::tCreature* type = goAI_FindCreatureData(object, dataHash);
    if (type == nullptr) {
        tb::DebugPrintf("goReactiveController: no creature data %016llx\n",
                        static_cast<unsigned long long>(dataHash));
        return nullptr;
    }
    // The settings are read whole, the kind's own record first: a record the view cannot hold
    // makes no controller.
    const WadDataView view = Creature_DataView(type);
    const auto* settings = type->AI != nullptr ? view.Record<dc::tAIBase>(type->AI) : nullptr;
    // Missing or unreadable settings count as kind 0, which the next test refuses like any other
    // kind that is not reactive.
    const uint8_t kind = settings != nullptr ? settings->Type : 0;
    if (kind != kSettingsPassive && kind != kSettingsWeapon && kind != kSettingsInteractive) {
        tb::DebugPrintf("goReactiveController: creature data %016llx has settings kind %u, no reactive "
                        "controller\n",
                        static_cast<unsigned long long>(dataHash), unsigned(kind));
        return nullptr;
    }
    // A creature may have no soldier record, but one that is named must be whole, because flags
    // and scale are read from it later.
    if (!SettingsWhole(view, type, kind) ||
        (type->Soldier != nullptr && view.Record<dc::tSoldier>(type->Soldier) == nullptr)) {
        tb::DebugPrintf("goReactiveController: creature data %016llx is cut short\n",
                        static_cast<unsigned long long>(dataHash));
        return nullptr;
    }
    wadContext* package = goGameObject_GetPackageContext(object);
    goReactiveController* made = NewOfKind(kind, package);
    if (made == nullptr) return nullptr;
    // Data, hash and flags are set before Spawn, which creates the creature from the record and
    // applies the data straight away.
    made->SetData(type);
    made->dataHash = dataHash;
    made->SetLowFlags(kReactiveFlagsMade | (spawnedImmediately ? kReactiveFlagSpawnedImmediately : 0u));
    {
        // The creature comes from the object's package, like its controller.
        goPackageScope scope(package);
        made->Spawn({object}, 0, 0, creatureId);
    }
    // Spawn returns nothing, so a creature that is still null is the sign that none could be made.
    if (made->creature == nullptr) {
        tb::DebugPrintf("goReactiveController: no creature for '%s' (the package's pool is empty)\n",
                        object->GetName());
        made->Release();
        delete made;
        return nullptr;
    }
    return made;
}
