/*
 * Passes calls from creature code on to function pointers held in one shared table. Each
 * forwarding function tests its pointer first and, where it returns something, has a fixed answer
 * for an empty one, so callers need not know what is installed. The soldier lifecycle functions
 * near the end first report a named step through the same table, and some then change the soldier
 * or record themselves. Installing the whole table replaces every pointer, so the group installers
 * have to run after it.
 */
#include "gameobjects/creatures/creature_seams.h"

#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"

namespace {
// Constant initialization comes before any static constructor runs, so a hook installed from one
// is not wiped by this variable's own start-up.
constinit goCreatureSeamHooks g_hooks{};
} // namespace

// The table is copied, so the caller's struct need not outlive the call. Null empties every hook.
// Pointers set earlier by the group installers are overwritten too, with whatever the new table
// holds in their place.
void goCreatureSeams_Install(const goCreatureSeamHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : goCreatureSeamHooks{};
}

// Returns the live table, not a snapshot: a reference kept by the caller shows later installs. To
// change one hook and keep the rest, copy it, edit the copy and install that.
const goCreatureSeamHooks& goCreatureSeams_Installed() {
    return g_hooks;
}

// Both pointers are overwritten, so passing null for one switches that call off. The rest of the
// table keeps its values.
void goCreatureSeams_InstallLuaServer(void (*registerObject)(goGameObject*),
                                      void (*unregisterObject)(goGameObject*)) {
    g_hooks.luaRegister = registerObject;
    g_hooks.luaUnregister = unregisterObject;
}

void goCreatureSeams_InstallVoice(void (*addSpeaker)(TypedHandle), void (*removeSpeaker)(TypedHandle),
                                  void (*trackBanterCreature)(TypedHandle)) {
    g_hooks.addSpeaker = addSpeaker;
    g_hooks.removeSpeaker = removeSpeaker;
    g_hooks.trackBanterCreature = trackBanterCreature;
}

// The four pointers are stored as given and tested one by one where they are used, so a partial
// set is allowed.
void goCreatureSeams_InstallPickups(const goDifficultyEntry* (*difficulty)(),
                                    const char* (*pickupSlotName)(int32_t),
                                    void (*refreshSummary)(Inventory*),
                                    void (*assignPickup)(Inventory*, int32_t, int32_t, void*, int32_t)) {
    g_hooks.difficulty = difficulty;
    g_hooks.pickupSlotName = pickupSlotName;
    g_hooks.refreshSummary = refreshSummary;
    g_hooks.assignPickup = assignPickup;
}

// Covers five of the instance hooks. Stop-use and factors have installers of their own and are
// left as they were.
void goCreatureSeams_InstallPickupInstances(int32_t (*pickup)(const pickup::Base*),
                                            int32_t (*stage)(const pickup::Base*),
                                            bool (*applied)(const pickup::Base*),
                                            bool (*activated)(const pickup::Base*),
                                            void (*removeFromSlot)(pickup::Base*, Inventory*, int32_t)) {
    g_hooks.instancePickup = pickup;
    g_hooks.instanceStage = stage;
    g_hooks.instanceApplied = applied;
    g_hooks.instanceActivated = activated;
    g_hooks.instanceRemoveFromSlot = removeFromSlot;
}
// Answers -1 when the hook or the instance is missing, where the stage below answers 0. The hook
// is not called with a null instance.
int32_t goPickupInstance_Pickup(const pickup::Base* instance) {
    return g_hooks.instancePickup != nullptr && instance != nullptr ? g_hooks.instancePickup(instance) : -1;
}
int32_t goPickupInstance_Stage(const pickup::Base* instance) {
    return g_hooks.instanceStage != nullptr && instance != nullptr ? g_hooks.instanceStage(instance) : 0;
}
bool goPickupInstance_Applied(const pickup::Base* instance) {
    return g_hooks.instanceApplied != nullptr && instance != nullptr && g_hooks.instanceApplied(instance);
}
bool goPickupInstance_Activated(const pickup::Base* instance) {
    return g_hooks.instanceActivated != nullptr && instance != nullptr && g_hooks.instanceActivated(instance);
}
// Only the instance is tested; inventory and slot reach the hook as given.
void goPickupInstance_RemoveFromSlot(pickup::Base* instance, Inventory* inventory, int32_t slot) {
    if (g_hooks.instanceRemoveFromSlot != nullptr && instance != nullptr)
        g_hooks.instanceRemoveFromSlot(instance, inventory, slot);
}
void goCreatureSeams_InstallPickupStopUse(void (*stopUse)(pickup::Base*)) {
    g_hooks.instanceStopUse = stopUse;
}
void goPickupInstance_StopUse(pickup::Base* instance) {
    if (g_hooks.instanceStopUse != nullptr && instance != nullptr) g_hooks.instanceStopUse(instance);
}
void goCreatureSeams_InstallPickupFactors(bool (*factors)(const pickup::Base*, float out[6])) {
    g_hooks.instanceFactors = factors;
}
// The array parameter is really a pointer, so the caller must supply room for six floats. Without
// a hook or an instance nothing is written to it, so test the result before reading the factors.
bool goPickupInstance_Factors(const pickup::Base* instance, float out[6]) {
    return g_hooks.instanceFactors != nullptr && instance != nullptr &&
           g_hooks.instanceFactors(instance, out);
}

// The creature is passed on without a null test, unlike the pickup instances above; the same holds
// for the marker and sound calls that follow.
void goCreature_SetHealthToMaximum(goCreature* creature) {
    if (g_hooks.setHealthToMaximum != nullptr) g_hooks.setHealthToMaximum(creature);
}
void* Marker_Create(goGameObject* object, int32_t joint, uint64_t markerId, uint32_t flags) {
    return g_hooks.markerCreate != nullptr ? g_hooks.markerCreate(object, joint, markerId, flags) : nullptr;
}
void Marker_RemoveFromGameObject(goGameObject* object, uint64_t markerId) {
    if (g_hooks.markerRemove != nullptr) g_hooks.markerRemove(object, markerId);
}
void goCreature_SetSoundSwitch(goCreature* creature, const char* group, const char* state) {
    if (g_hooks.setSoundSwitch != nullptr) g_hooks.setSoundSwitch(creature, group, state);
}
void goCreature_FlushPlayerSounds(goCreature* creature) {
    if (g_hooks.flushPlayerSounds != nullptr) g_hooks.flushPlayerSounds(creature);
}
void goCreature_SetSpawnTransformBody(goCreature* creature, const Mat44& matrix, bool store) {
    if (g_hooks.setSpawnTransform != nullptr) g_hooks.setSpawnTransform(creature, matrix, store);
}
void goSoldier_FillMotionSnapshot(void* record, goSoldier* soldier) {
    if (g_hooks.fillMotionSnapshot != nullptr) g_hooks.fillMotionSnapshot(record, soldier);
}
// Falls back to g_player only when no hook is installed. An installed hook has the last word, even
// when it returns null.
goPlayer* goPlayer_Current() {
    return g_hooks.currentPlayer != nullptr ? g_hooks.currentPlayer() : g_player;
}
void goPlayer_TeardownBody(goPlayer* player) {
    if (g_hooks.playerTeardown != nullptr) g_hooks.playerTeardown(player);
}
void goAI_CommitDTreeSlot(goAI* ai) {
    if (g_hooks.commitDTreeSlot != nullptr) g_hooks.commitDTreeSlot(ai);
}
void* goCreature_FindSoundRecordByHash(goCreature* creature, uint64_t nameHash, int32_t kind) {
    return g_hooks.findSoundRecord != nullptr ? g_hooks.findSoundRecord(creature, nameHash, kind) : nullptr;
}
// Without a hook the result is false and the vector keeps what the caller had in it.
bool CameraState_StoredDirection(Vec4* out) {
    return g_hooks.cameraDirection != nullptr && g_hooks.cameraDirection(out);
}
void goPlayer_ActivatePickupBody(goPlayer* player, int32_t pickup, bool quiet) {
    if (g_hooks.playerActivatePickup != nullptr) g_hooks.playerActivatePickup(player, pickup, quiet);
}
// This and the move requests below return nothing, so a request made with no hook installed is
// dropped and the caller cannot tell.
void msMoveSystem_SetTarget(goSoldier* creature, TypedHandle target) {
    if (g_hooks.setTarget != nullptr) g_hooks.setTarget(creature, target);
}
void msMoveSystem_PlayMoveByHash(goSoldier* creature, uint64_t moveHash) {
    if (g_hooks.playMoveByHash != nullptr) g_hooks.playMoveByHash(creature, moveHash);
}
void msMoveSystem_PlayMove(goSoldier* creature, const void* move, int32_t requestKind, float value) {
    if (g_hooks.playMove != nullptr) g_hooks.playMove(creature, move, requestKind, value);
}
void msMoveSystem_PlayMoveData(goSoldier* creature, const dc::tMove* move, float blend) {
    if (g_hooks.playMoveData != nullptr) g_hooks.playMoveData(creature, move, blend);
}
void msMoveSystem_StopMoveByHash(goSoldier* creature, uint64_t moveHash) {
    if (g_hooks.stopMoveByHash != nullptr) g_hooks.stopMoveByHash(creature, moveHash);
}
void msMoveSystem_StopCurrentMove(goSoldier* creature) {
    if (g_hooks.stopCurrentMove != nullptr) g_hooks.stopCurrentMove(creature);
}
bool msMoveSystem_CarriesNotFreezable(goSoldier* creature) {
    return g_hooks.notFreezable != nullptr ? g_hooks.notFreezable(creature) : false;
}
void msMoveSystem_Update(goSoldier* creature) {
    if (g_hooks.moveSystemUpdate != nullptr) g_hooks.moveSystemUpdate(creature);
}
void CreatureMotionList_SetDesiredFacing(goSoldier* creature, const Vec4& facing) {
    if (g_hooks.desiredFacing != nullptr) g_hooks.desiredFacing(creature, facing);
}
// Without a hook the answer is handle 0 and the entries are not looked at.
TypedHandle goSoldier_BroadcastStimulus(goSoldier* creature, float radius, float angle, uint32_t count,
                                        dc::tTargetTest* const* entries) {
    return g_hooks.broadcastStimulus != nullptr
               ? g_hooks.broadcastStimulus(creature, radius, angle, count, entries)
               : 0;
}
// All three conditions come before the call, so the hook can rely on a creature and an output
// pointer. On a failed test the kind is not written.
bool goSoldier_VehicleControlKind(const goSoldier* creature, uint32_t* kind) {
    return g_hooks.vehicleControlKind != nullptr && creature != nullptr && kind != nullptr &&
           g_hooks.vehicleControlKind(creature, kind);
}
// The hook returns nothing, so true means only that it ran. On false the controller state is
// untouched and still holds what the caller put there.
bool VehicleControl_ReadPadState(ws::Controller* controller) {
    if (g_hooks.readPadState == nullptr) return false;
    g_hooks.readPadState(controller);
    return true;
}
// Null without a hook, so callers need a path that works without a difficulty entry.
const goDifficultyEntry* GlobalGameData_CurrentDifficulty() {
    return g_hooks.difficulty != nullptr ? g_hooks.difficulty() : nullptr;
}
// With no hook the factor keeps the caller's value, so a default set beforehand survives a false
// result.
bool GlobalGameData_OverrideFactor(float* factor) {
    return g_hooks.overrideFactor != nullptr ? g_hooks.overrideFactor(factor) : false;
}
bool GlobalGameData_Invulnerable() {
    return g_hooks.invulnerable != nullptr ? g_hooks.invulnerable() : false;
}
bool GlobalGameData_PlayerImmortal() {
    return g_hooks.playerImmortal != nullptr ? g_hooks.playerImmortal() : false;
}
bool GlobalGameData_StunMaximum() {
    return g_hooks.stunMaximum != nullptr && g_hooks.stunMaximum();
}
// Same contract as the override factor: no hook means false and an unchanged value.
bool GlobalGameData_WeaponOrbFactor(float* factor) {
    return g_hooks.weaponOrbFactor != nullptr && g_hooks.weaponOrbFactor(factor);
}
const char* GlobalGameData_PickupSlotName(int32_t slot) {
    return g_hooks.pickupSlotName != nullptr ? g_hooks.pickupSlotName(slot) : nullptr;
}
void PickupSlots_RefreshSummary(Inventory* inventory) {
    if (g_hooks.refreshSummary != nullptr) g_hooks.refreshSummary(inventory);
}
void goInventory_AssignPickup(Inventory* inventory, int32_t pickup, int32_t stage, void* source,
                              int32_t reason) {
    if (g_hooks.assignPickup != nullptr) g_hooks.assignPickup(inventory, pickup, stage, source, reason);
}
// The count pointer must not be null, because it is set to 0 when no hook is installed. That makes
// a loop over the count skip the null list. With a hook, filling the count is the hook's job.
const PickupDatabaseList* PickupDatabase_Lists(int32_t* count) {
    if (g_hooks.pickupLists != nullptr) return g_hooks.pickupLists(count);
    *count = 0;
    return nullptr;
}
// The three numbers go through in order, without a range test or a creature to tie them to.
void goCreature_SetHealthMeter(int32_t a, int32_t b, int32_t c) {
    if (g_hooks.setTriple312 != nullptr) g_hooks.setTriple312(a, b, c);
}
void goCreature_PostUIEvent(int32_t id) {
    if (g_hooks.postUIEvent != nullptr) g_hooks.postUIEvent(id);
}
// The fallback is -1 rather than 0, so compare with the wanted state instead of testing for
// nonzero: -1 also counts as true.
int32_t goVehicle_BoatState(const goGameObject* object) {
    return g_hooks.boatState != nullptr ? g_hooks.boatState(object) : -1;
}
// Only the object is tested; controls, tuning and driver may reach the hook as null if the caller
// passes them so.
void goVehicle_ControlUpdate(goGameObject* object, const ws::Controller* controls, const void* tuning,
                             goSoldier* driver) {
    if (g_hooks.vehicleControlUpdate != nullptr && object != nullptr)
        g_hooks.vehicleControlUpdate(object, controls, tuning, driver);
}
void goVehicle_StartDismountMove(goSoldier* vehicle, goSoldier* rider) {
    if (g_hooks.dismountMove != nullptr) g_hooks.dismountMove(vehicle, rider);
}
void goCreature_UpdatePointOfInterest(goSoldier* creature) {
    if (g_hooks.pointOfInterest != nullptr) g_hooks.pointOfInterest(creature);
}
// Works like PickupDatabase_Lists: without a hook it writes count 0 and returns null, so the count
// pointer is required.
const goBreadthFirstEntry* GlobalGameData_TagTable(uint32_t* count) {
    if (g_hooks.tagTable != nullptr) return g_hooks.tagTable(count);
    *count = 0;
    return nullptr;
}

bool msMoveSystem_SpeedOverrideWindow(goCreature* creature, CreatureSpeedWindow* out) {
    return g_hooks.speedWindow != nullptr && g_hooks.speedWindow(creature, out);
}
// Returns how many objects there are for the caller to read; without a hook that is 0 and the
// array is not written.
int32_t tAnimSystem_Objects(goCreature* creature, goGameObject** out, int32_t capacity) {
    return g_hooks.animObjects != nullptr ? g_hooks.animObjects(creature, out, capacity) : 0;
}
// Mode 0 is also the answer without a hook, so it does not prove that a camera reported it.
int32_t CameraState_Mode() {
    return g_hooks.cameraMode != nullptr ? g_hooks.cameraMode() : 0;
}
void CameraState_ApplyTeleport(const Mat44& delta) {
    if (g_hooks.cameraTeleport != nullptr) g_hooks.cameraTeleport(delta);
}
void InputSource_MarkPlaced(goCreatureController* controller) {
    if (g_hooks.inputPlaced != nullptr) g_hooks.inputPlaced(controller);
}

namespace {
// Reports a lifecycle step by name to an optional observer. Callers with work of their own report
// first, so the observer sees the soldier before the change, and they carry on whether or not one
// is installed. The value is extra detail for the report and steers nothing here.
void Step(goSoldier* soldier, const char* step, int32_t value = 0) {
    if (g_hooks.soldierStep != nullptr) g_hooks.soldierStep(soldier, step, value);
}
} // namespace

void CreatureMotionParams_InitDefaults(goSoldier* soldier) {
    Step(soldier, "motion params");
    // Built at compile time and shared, so a reset costs only the copies.
    static constexpr dc::tMotionParams kDefaults = MotionParams_MakeDefaults();
    // Every block gets the same defaults, so no tuning from the soldier's earlier use stays behind
    // in one of them.
    for (dc::tMotionParams& block : soldier->motionParams) block = kDefaults;
}
void BankStack_Clear(goSoldier* soldier) {
    Step(soldier, "bank clear");
    soldier->bankStack.Clear();
}
void BankStack_Insert(goSoldier* soldier, int32_t bankIndex, int32_t priority) {
    // Packs both numbers into one for the report: bank 12 with priority 5 becomes 12005. It reads
    // back clearly while priorities stay within 0 to 999. The stack itself gets the two values
    // separately.
    Step(soldier, "bank insert", bankIndex * 1000 + priority);
    // A full stack is logged by the push; the reset goes on without the bank.
    (void)soldier->bankStack.PushDataBank(bankIndex, priority);
}
void goSoldier_ResetAttachmentSystem(goSoldier* soldier) {
    Step(soldier, "reset attachments");
    // A soldier may have no attachment system at this point; then the step is reported and nothing
    // is reset.
    if (attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(soldier)) system->Reset();
}
void goSoldier_ResetDeathRecord(goSoldier* soldier) {
    Step(soldier, "reset death record");
    soldier->ResetDeathRecord();
}
void goSoldier_EnableDisabledJoints(goSoldier* soldier) {
    Step(soldier, "enable joints");
}
const dc::tGlobal_tFreezeSpeeds* GlobalGameData_FreezeTuning(int32_t* count) {
    *count = 0;
    return nullptr;
}
void Locomotion_MarkCollisionReset(goSoldier* soldier) {
    Step(soldier, "locomotion collision reset");
}
void tAnimSystem_ResetRoot(goSoldier* soldier) {
    Step(soldier, "anim root reset");
}
// The flag travels in the report as 1 or 0.
void goSoldier_ResetPhysicsClients(goSoldier* soldier, bool copyPrevious) {
    Step(soldier, "physics clients", copyPrevious ? 1 : 0);
}
void goSoldier_PlayerCollisionReset(goSoldier* soldier) {
    Step(soldier, "player collision reset");
}
// A record has no soldier to name, so the report carries null, and its value says whether there
// was a record. The report is made even for a null record; the clearing is not.
void MotionRecord_ReleaseJob(CreatureMotionRecord* record) {
    if (g_hooks.soldierStep != nullptr) g_hooks.soldierStep(nullptr, "motion job", record != nullptr);
    if (record == nullptr) return;
    // What the motion job left in the record is the last owner's: the next owner's first frames
    // must not read its partner name or job bits.
    record->jobFlags = 0;
    // Clears the two job bits and keeps the other state bits, so this is not a full reset of the
    // record. The complement is computed as an int, hence the cast back to a byte.
    record->stateBits &= uint8_t(~(kMotionRecordJobA | kMotionRecordJobB));
    record->value64 = 0;
    record->value32 = 0;
    record->jobReference = Vec4_Zero();
}
void goSoldier_ReleaseThrowables(goSoldier* soldier) {
    Step(soldier, "throwables");
}
// The object need not be a soldier, so the step is reported with a null one and a value of 1 or 0
// for whether an object was given. Only a real object goes on to the Lua hook.
void LuaServer_UnregisterObject(goGameObject* object) {
    if (g_hooks.soldierStep != nullptr) g_hooks.soldierStep(nullptr, "lua unregister", object != nullptr);
    if (g_hooks.luaUnregister != nullptr && object != nullptr) g_hooks.luaUnregister(object);
}
void goSoldier_ReleaseControllerData(goSoldier* soldier) {
    Step(soldier, "controller data");
}
void goSoldier_EndSyncMove(goSoldier* soldier) {
    Step(soldier, "sync move");
}
void goSoldier_EraseHandleMapEntry(goSoldier* soldier) {
    Step(soldier, "handle map");
}
void goSoldier_DestroyAttachmentSystem(goSoldier* soldier) {
    Step(soldier, "attachment system");
    // Deleting null is harmless, so a soldier without a system passes through. The field is
    // cleared next so that it does not keep pointing at freed memory.
    delete attachment::AttachmentSystem_Of(soldier);
    soldier->attachmentSystem = nullptr;
}
void goSoldier_AttachmentsReleaseObject(goSoldier* soldier, goGameObject*) {
    Step(soldier, "attachment release");
}
// Empties the stack just as BankStack_Clear does; only the reported step name differs, which lets
// an observer tell teardown from a reset.
void BankStack_Release(goSoldier* soldier) {
    Step(soldier, "bank release");
    soldier->bankStack.Clear();
}
// Counterpart of goSoldier_CreateLocomotion. The two hooks are separate and tested separately, so
// install them as a pair: whatever the create hook sets up is left to the free hook to release.
void goSoldier_FreeLocomotion(goSoldier* soldier) {
    Step(soldier, "locomotion free");
    if (g_hooks.freeLocomotion != nullptr) g_hooks.freeLocomotion(soldier);
}
void EffectSet_ReleaseAll(goSoldier* soldier) {
    Step(soldier, "effect slots");
}
// Speakers and banter creatures are named by handle, not by pointer. A handle of 0 is not filtered
// out here, so the hook receives it too.
void goCreature_AddSpeaker(TypedHandle creature) {
    if (g_hooks.addSpeaker != nullptr) g_hooks.addSpeaker(creature);
}
void goCreature_RemoveSpeaker(TypedHandle creature) {
    if (g_hooks.removeSpeaker != nullptr) g_hooks.removeSpeaker(creature);
}
void goCreature_TrackBanterCreature(TypedHandle creature) {
    if (g_hooks.trackBanterCreature != nullptr) g_hooks.trackBanterCreature(creature);
}
// Passes null as the argument, where goSoldier_ResetDeathRecord calls a different method that
// takes none.
void goSoldier_InitDeathRecord(goSoldier* soldier) {
    Step(soldier, "death record");
    soldier->InitDeathRecord(nullptr);
}
// Mirrors LuaServer_UnregisterObject: the step is reported even for a null object, the Lua hook is
// called only for a real one.
void LuaServer_RegisterObject(goGameObject* object) {
    if (g_hooks.soldierStep != nullptr) g_hooks.soldierStep(nullptr, "lua register", object != nullptr);
    if (g_hooks.luaRegister != nullptr && object != nullptr) g_hooks.luaRegister(object);
}
void goSoldier_MarkMotionClients(goSoldier* soldier) {
    Step(soldier, "motion clients");
}
void goSoldier_ApplyAnimVariant(goSoldier* soldier) {
    Step(soldier, "anim variant");
}
// The new system is returned and not stored in the soldier, so the caller owns it and has to keep
// the pointer. As it comes back as void*, it must be cast to its real type before anyone deletes
// it.
void* goSoldier_CreateAttachmentSystem(goSoldier* soldier) {
    Step(soldier, "attachment create");
    // The constructor resets the new system: no active sets, nothing built.
    return new attachment::AttachmentSystem(soldier);
}
const void* goSoldier_DefaultMove(goSoldier* soldier) {
    Step(soldier, "default move");
    return nullptr;
}
// The report says only whether creature data was given: 1 with data, 0 without.
void goSoldier_CopyLinkedClientValues(goSoldier* soldier, const dc::tCreature* data) {
    Step(soldier, "linked client values", data != nullptr);
}
// The step is reported before the hook runs, so an observer sees the soldier before its locomotion
// is made.
void goSoldier_CreateLocomotion(goSoldier* soldier) {
    Step(soldier, "locomotion create");
    if (g_hooks.createLocomotion != nullptr) g_hooks.createLocomotion(soldier);
}
