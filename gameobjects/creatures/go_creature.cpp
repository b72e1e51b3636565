// The creature body classes: defaults, the soldier's small overrides, the wildlife list.
#include "gameobjects/creatures/go_creature.h"

#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "framework/script/lua_class_desc.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_inventory.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"
#include "resources/wad_server.h"

#include <cstdio>
#include <cstring>

// The table is a binary search tree stored without pointers: the children of entry i sit at 2i+1
// (smaller keys) and 2i+2 (larger keys). The walk ends with -1 when it runs past count, when it
// meets an entry whose key is all ones, or when there is no table.
int32_t BreadthFirstTable_Find(const goBreadthFirstEntry* entries, uint64_t key, uint32_t count) {
    uint32_t i = 0;
    while (entries != nullptr && i < count) {
        const uint64_t here = entries[i].key;
        if (here == key) return static_cast<int32_t>(i);
        if (here == ~uint64_t{0}) break;
        // A larger key adds one to go right. From entry 1 a smaller key leads to entry 3 and a
        // larger one to entry 4.
        i = 2 * i + 1 + (here < key ? 1 : 0);
    }
    return -1;
}

namespace {
// The function that finds the data view around a record. The record lookups of this file go
// through Creature_DataView, so replacing this pointer changes them all at once.
WadDataView (*g_dataView)(const void*) = &WadDataView_Holding;

// The creature data's marker list where it lies in the data; a list outside is left out, logged.
const dc::tCreatureMarker* MarkerList(const dc::tCreature* data, uint32_t* count) {
    *count = 0;
    if (data == nullptr || data->Markers.Count() == 0) return nullptr;
    const dc::tCreatureMarker* entries = Creature_DataView(data).Elements(data->Markers, count);
    if (entries == nullptr)
        tb::DebugPrintf("goCreature: the marker list of %u entries does not lie in its package; no markers\n",
                        data->Markers.Count());
    return entries;
}
} // namespace

// A null function puts the default back, so g_dataView stays callable without a check in
// Creature_DataView.
void Creature_InstallDataView(WadDataView (*viewOf)(const void*)) {
    g_dataView = viewOf != nullptr ? viewOf : &WadDataView_Holding;
}

WadDataView Creature_DataView(const void* record) {
    return g_dataView(record);
}

// goCreature

goCreature::goCreature(goGameObject* object, const dc::tCreature* data, bool skipMarkers)
    : goBase(object), velocity(Vec4_Zero()), scaleVector(Vec4_Set(1.0f, 1.0f, 1.0f, 1.0f)) {
    // Each meter record points back at the creature that embeds it, so the records are tied to
    // this object's address.
    for (ms::CreatureMeter& meter : meterRecords) meter.owner = this;
    meters = &meterRecords[0];
    RefreshObjectLinks();
    // This reads gameObject, which goBase has already set, and leaves spawnRecord in place. The
    // meter records get no definitions here; that waits for RebuildMeterList, which ResetToSpawn
    // calls.
    SetCreatureData(data, skipMarkers);
    ResetChildBreakables();
    ResolveBodyJoints();
    if (gameObject != nullptr) gameObject->flags |= kGoFlagCreature;
}

// Both links are cleared first, so a creature without an object, parameters or a main sound client
// ends with null instead of a link from an earlier call. The first sound client of the main
// sub-kind wins.
void goCreature::RefreshObjectLinks() {
    objectDataContext = nullptr;
    defaultSoundEmitter = nullptr;
    if (gameObject == nullptr) return;
    if (wadServer* wads = wadServer_Get(); wads != nullptr && gameObject->parameters != nullptr)
        objectDataContext = wads->FindContextOwning(gameObject->parameters);
    for (goClient* c = gameObject->FirstClient(kGoClientTypeSound); c != nullptr; c = c->objectLink) {
        if (c->SubKind() == kGoClientSubKindMain) {
            defaultSoundEmitter = c;
            break;
        }
    }
}

// Marks the child objects as parts of a creature and brings their breakables back to their saved
// state. A child without a breakable still gets the mark.
void goCreature::ResetChildBreakables() {
    if (gameObject == nullptr) return;
    for (goClient* c = gameObject->FirstClient(kGoClientTypeChildObject); c != nullptr; c = c->objectLink) {
        // The cast below is valid only for clients that are game objects themselves.
        if (!c->IsGameObject()) continue;
        auto* child = static_cast<goGameObject*>(c);
        child->state |= kGoStateChildOfCreature;
        goBreakable* breakable = goBreakable_OfObject(child);
        if (breakable == nullptr) continue;
        // The saved broken and hidden bits come back; a disposed piece of the creature is whole
        // again.
        breakable->RestoreStateBits();
        // This comes after RestoreStateBits, so a disposed bit among the restored ones is cleared
        // too, and before Reset, which then sees the final bits.
        breakable->stateFlags &= ~kBreakableDisposed;
        breakable->Reset();
    }
}

// Puts the runtime fields back to their defaults by forgetting links, not by undoing them: the
// marker behind spawnMarker is not removed here and the handles are zeroed without a release. The
// spawn record and the meter ring are left alone. RefreshObjectLinks has to run again before
// objectDataContext and defaultSoundEmitter are usable.
void goCreature::ClearState() {
    controlKind = kCreatureControlDefault;
    stateWord = 0;
    ResetCollisionMode();
    for (float& f : timeScaleFactors) f = 1.0f;
    for (float& f : timeScaleWindows) f = 1.0f;
    motionVector0 = velocity = motionVector2 = Vec4_Zero();
    scaleVector = Vec4_Zero();
    for (float& f : frameValues) f = -1.0f;
    trackedCreature = secondaryCreature = carrierCreature = damageOwner = 0;
    linkedSoldierId = 0;
    hitVolumes = CreatureHitVolumes{};
    brain = nullptr;
    spawnMarker = nullptr;
    objectDataContext = nullptr;
    defaultSoundEmitter = nullptr;
    modelClient = nullptr;
    cameraTargetMask = ~0u;
    aiOverrides = CreatureAIOverrides{};
    materialEffectSwitches[0] = materialEffectSwitches[1] = 0;
}

// Ends an AI's pending action early. It does nothing for a player controller, for a creature
// without a controller, or when no hold time is left.
void goCreature::CommitPendingAIAction() {
    if (brain == nullptr || brain->AsPlayer() != nullptr) return;
    goAI* ai = brain->AsAI();
    // Written as a negated comparison so that a NaN hold time also counts as nothing pending.
    if (ai == nullptr || !(ai->pendingHoldTime > 0.0f)) return;
    // The pending fields are emptied before the commit, so the commit runs with no action waiting.
    ai->pendingAction = nullptr;
    ai->pendingHoldTime = 0.0f;
    goAI_CommitDTreeSlot(ai);
}

// Returns the ID of the creature's combat record, or 0 when any link on the way is absent or does
// not lie in the package data. The combat pointer is itself looked up in the view before its ID is
// read.
uint64_t goCreature::GetCreatureDataTag() const {
    if (spawnRecord == nullptr) return 0;
    const WadDataView view = Creature_DataView(spawnRecord);
    if (view.Record<dc::tCreature>(spawnRecord) == nullptr || spawnRecord->Combat == nullptr) return 0;
    const dc::tCombat* combat = view.Record<dc::tCombat>(spawnRecord->Combat);
    return combat != nullptr ? combat->ID : 0;
}

// Without a move input the vector of the last successful capture stays.
void goCreature::CaptureMoveStateVector() {
    if (const goMoveInput* state = GetMoveInputConst()) moveStateVector = state->direction;
}

// Stores the opposite of the camera's stored direction. When the camera has none, the earlier
// vector is kept.
void goCreature::CaptureCameraBackVector() {
    Vec4 direction;
    if (CameraState_StoredDirection(&direction)) cameraBackVector = Vec4_Neg(direction);
}

void goCreature::SetCreatureData(const dc::tCreature* data, bool skipMarkers) {
    // Set before CreateMarkers, which reads its list from spawnRecord. Markers of an earlier
    // record are not removed here, so a caller that swaps the data has to call RemoveMarkers while
    // the old record is still set.
    spawnRecord = data;
    if (data != nullptr && !skipMarkers) CreateMarkers();
}

// Makes one marker for each entry of the data's list, then the creature's own spawn marker on
// joint 0. The spawn marker is made even when there is no data or the list is empty.
void goCreature::CreateMarkers() {
    if (gameObject == nullptr) return;
    uint32_t count = 0;
    const dc::tCreatureMarker* entries = MarkerList(spawnRecord, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tCreatureMarker& entry = entries[i];
        const int32_t joint = anmSkeleton_FindJointByHash(gameObject->skeleton, entry.JointName);
        // The creature flag goes on every marker made here; a nonzero PointTest adds the
        // point-test flag to it.
        const uint32_t flags = (entry.PointTest != 0 ? kMarkerFlagPointTest : 0u) | kMarkerFlagCreature;
        Marker_Create(gameObject, joint, entry.MarkerID, flags);
    }
    spawnMarker = Marker_Create(gameObject, 0, kCreatureSpawnMarkerId, kMarkerFlagCreature);
}

// Mirrors CreateMarkers by walking the list again and removing by marker ID. It depends on
// spawnRecord still being the record the markers were made from.
void goCreature::RemoveMarkers() {
    if (gameObject == nullptr) return;
    uint32_t count = 0;
    const dc::tCreatureMarker* entries = MarkerList(spawnRecord, &count);
    for (uint32_t i = 0; i < count; ++i) Marker_RemoveFromGameObject(gameObject, entries[i].MarkerID);
    Marker_RemoveFromGameObject(gameObject, kCreatureSpawnMarkerId);
    spawnMarker = nullptr;
}

// Looks the joints up by name hash once and keeps their indices; a negative index means the
// skeleton has no such joint.
void goCreature::ResolveBodyJoints() {
    const anmSkeleton* skeleton = gameObject != nullptr ? gameObject->skeleton : nullptr;
    auto find = [skeleton](uint64_t hash) {
        return static_cast<int16_t>(anmSkeleton_FindJointByHash(skeleton, hash));
    };
    upperArmJoints[0] = find(kCreatureLeftUpperArmJoint);
    upperArmJoints[1] = find(kCreatureRightUpperArmJoint);
    // The arm sampling needs both sides; one alone is kept but not used.
    upperArmValid = upperArmJoints[0] >= 0 && upperArmJoints[1] >= 0 ? 1 : 0;
    cameraJoint = find(kCreatureCameraJoint);
    // A skeleton without a camera joint uses the zero joint instead. If that is absent too,
    // cameraJoint stays negative.
    if (cameraJoint < 0) cameraJoint = find(kCreatureZeroJoint);
}

// The control kind follows the controller's type. A null controller, or one that is neither player
// nor AI, leaves the previous controlKind standing.
void goCreature::SetController(goCreatureController* controller) {
    brain = controller;
    if (controller != nullptr) {
        if (controller->AsPlayer() != nullptr)
            controlKind = kCreatureControlPlayer;
        else if (controller->AsAI() != nullptr)
            controlKind = kCreatureControlAI;
    }
    // Runs after brain is set, because the name shows both the controller's handle and whether it
    // is a player.
    RefreshDebugName();
}

// A creature run by a UI controller is named by that controller's own handle table. Any other is
// named by the creature-tagged handle in its object's list. The result is 0 when neither is found.
void goCreature::GetControllerHandle(TypedHandle* out) const {
    *out = 0;
    if (brain != nullptr && brain->GetKind() == kCreatureControllerUI) {
        *out = goUICreatureController_Handles().FindHandleOf(brain);
        return;
    }
    const uint32_t tag = TypedHandle_CreatureTag();
    if (gameObject != nullptr && tag != 0) TypedHandle_FindInObject(out, gameObject, tag);
}

void goCreature::RefreshDebugName() {
    TypedHandle own = 0;
    GetControllerHandle(&own);
    const bool player = brain != nullptr && brain->AsPlayer() != nullptr;
    const char* name = gameObject != nullptr ? gameObject->GetName() : "";
    // Only the upper half of the handle goes into the name: a handle of 0x0000001200000034 gives
    // 0x12.
    FormatDebugName(debugName, name, static_cast<uint32_t>(own >> 32), player);
}

TypedHandle goCreature::HandleOf(const goCreature* creature) {
    TypedHandle out = 0;
    if (creature != nullptr) creature->GetControllerHandle(&out);
    return out;
}

// Releases the handle that names this creature. The handle found in the object's list must resolve
// back to the same creature; one that names another creature is left alone.
void goCreature::ReleaseCreatureHandle(goCreature* creature) {
    const uint32_t tag = TypedHandle_CreatureTag();
    if (creature == nullptr || tag == 0) return;
    // Creature handles are untracked: the one in the object's list that names this creature.
    TypedHandle found = 0;
    if (creature->gameObject != nullptr) TypedHandle_FindInObject(&found, creature->gameObject, tag);
    goCreature* named = TypedHandle_GetSoldier(found);
    if (found == 0 || named != creature) return;
    TypedHandle_Release(found);
    // The stored copy is cleared only if it is the handle just released, so that the destructor
    // does not release it a second time.
    if (creature->handle == found) creature->handle = 0;
}

goCreature* goCreature::Resolve(TypedHandle handle) {
    // Only creature-tagged handles name a creature (a UI controller's handle does not).
    return handle != 0 ? TypedHandle_GetSoldier(handle) : nullptr;
}

goCreature::~goCreature() {
    // The meter list, the markers, the creature's own handle, its effect monitors, the freeze
    // states and the meter records; goBase unbinds.
    ClearMeterList();
    // Needs gameObject and spawnRecord, which still hold here because goBase's destructor runs
    // after this body.
    RemoveMarkers();
    if (handle != 0) TypedHandle_Release(handle);
    handle = 0;
    ReleaseEffectMonitorLists();
    freeze.activeFreeze = nullptr;
    for (FreezeMeter*& state : freeze.order) state = nullptr;
    freeze.freezeOwner = nullptr;
    freeze.secondCreature = nullptr;
    for (ms::CreatureMeter& meter : meterRecords) meter.definition = nullptr;
}

// Refills the meter records from the creature data. Used records are packed from index 0 with the
// health meter first, and the rest keep a null definition; FindMeter depends on that packing.
// Without a valid spawn record no meter has a definition.
void goCreature::RebuildMeterList() {
    ClearMeterList();
    for (ms::CreatureMeter& meter : meterRecords) meter.definition = nullptr;
    if (spawnRecord == nullptr) return;
    const WadDataView view = Creature_DataView(spawnRecord);
    if (view.Record<dc::tCreature>(spawnRecord) == nullptr) return;
    int32_t used = 0;
    bool full = false;
    // Adds one definition unless its Name is already listed, so the first of two equal names wins.
    // With health H and further meters A, H, B, the records become H, A, B. The duplicate test
    // comes before the full test, so a repeated name on a full list does not trigger the log line.
    auto add = [&](const dc::tMeterBase* definition) {
        for (int32_t i = 0; i < used; ++i)
            if (meterRecords[i].definition->Name == definition->Name) return;
        if (used == kCreatureMeterCount) {
            full = true;
            return;
        }
        ms::CreatureMeter& meter = meterRecords[used];
        meter.definition = definition;
        // Record 0 heads the ring and ClearMeterList has already linked it to itself; each later
        // record is linked in behind the one before it.
        if (used > 0) meter.InsertAfter(&meterRecords[used - 1]);
        ++used;
    };
    // The default (health) definition first, then each further one whose key is not listed yet.
    add(&spawnRecord->HealthMeter);
    uint32_t count = 0;
    const dc::tMeterBase* const* further =
        spawnRecord->Meters.Count() != 0 ? view.Elements(spawnRecord->Meters, &count) : nullptr;
    if (further == nullptr && spawnRecord->Meters.Count() != 0)
        tb::DebugPrintf(
            "goCreature: the meter list of %u entries does not lie in its package; no further meters\n",
            spawnRecord->Meters.Count());
    // Each entry is a pointer of its own, so it is checked against the package data separately
    // from the list that holds it.
    for (uint32_t i = 0; i < count; ++i)
        if (further[i] != nullptr && view.Record<dc::tMeterBase>(further[i]) != nullptr) add(further[i]);
    if (full)
        tb::DebugPrintf("goCreature: %s defines more than %d meters; the first %d are kept\n",
                        gameObject != nullptr ? gameObject->GetName() : "?", kCreatureMeterCount,
                        kCreatureMeterCount);
}

// Resets only the links. The definitions stay, which is why RebuildMeterList and the destructor
// clear them separately.
void goCreature::ClearMeterList() {
    // Every record leaves the ring; the health record heads an empty list again.
    for (ms::CreatureMeter& meter : meterRecords) meter.next = meter.previous = &meter;
    meters = &meterRecords[0];
}

void goCreature::OnRegistered(uint32_t flag) {
    if (brain != nullptr) brain->OnSpawned(flag != 0);
}

void goCreature::GetVelocity(float out[4]) {
    Vec4_Store(velocity, out);
}

// The global table maps a tag's key to a bit mask, and the creature has the tag if it shares at
// least one bit with tagMask. A value of 0x4 against a tagMask of 0x6 gives true. An unknown key
// gives false.
bool goCreature::HasTag(uint64_t key) {
    uint32_t count = 0;
    const goBreadthFirstEntry* table = GlobalGameData_TagTable(&count);
    const int32_t found = BreadthFirstTable_Find(table, key, count);
    return found >= 0 && (table[found].value & tagMask) != 0;
}

// Brings the creature back to its spawn transform and clears motion, combat, fade and effect
// state. Several steps depend on earlier ones: the meters are rebuilt before health is filled, and
// the fade factors are set before they are applied to the object tree.
void goCreature::ResetToSpawn() {
    if (brain != nullptr && brain->AsPlayer() != nullptr) goCreature_FlushPlayerSounds(this);
    if (gameObject != nullptr) {
        gameObject->transform.local = spawnTransform;
        gameObject->transform.node.MarkChanged();
    }
    bodyExtents = Vec4_Set(1.0f, 1.0f, 1.0f, 1.0f);
    rootOffset = Vec4_Zero();
    // With the extents at 1 and the offset at 0 this gives a root height of 1.
    rootHeight = Vec4_GetY(bodyExtents) - Vec4_GetY(rootOffset);
    rootHeightSpare = 0.0f;
    // Only soldiers have PlaceAt, so a plain creature gets just the object transform set above.
    if (auto* soldier = dynamic_cast<goSoldier*>(this)) soldier->PlaceAt(spawnTransform);
    // Row 3 of the matrix is the position. Setting it together with a zero rootDelta keeps the
    // jump to the spawn point from counting as movement.
    lastRootPosition = spawnTransform.r[3];
    velocity = Vec4_Zero();
    rootDelta = Vec4_Zero();
    moveStateVector = Vec4_Zero();
    interactionFlags |= kCreatureInteractionReset;
    stateWord &= ~kCreatureStateTopBit;
    ResetCameraTargets();
    hideCounter = 0;
    moodMask = 0;
    RebuildMeterList();
    // Has to follow RebuildMeterList, which gives the health record its definition.
    goCreature_SetHealthToMaximum(this);
    healthThreshold = 0;
    circleIcon = 0;
    circleIconOn = 0;
    hitPause = CreatureHitPause{};
    SetTimeScale(3, 1.0f, 1.0f);
    for (float& f : fadeFactors) f = 1.0f;
    if (gameObject != nullptr) goGameObject_SetFadeAlphaTree(gameObject, fadeFactors);
    combatFlags2 &= ~1u;
    minCombatDistance = -1.0f;
    ReleaseEffectMonitorLists();
    combatWord = 0;
    ledgeProbeFlag = 0;
    ledgeProbeSpare = 0;
    approachedFlag = 0;
    interactionFlags &= ~kCreatureInteractionByte2Bit2;
}

// The answer for a creature attached to nothing: straight up as the normal and no surface, target
// or carrier. goCreatureCollision falls back to it when its contact is not in an attached state.
void goCreature::GetAttachInfo(goAttachInfo* out) {
    *out = goAttachInfo{{0.0f, 1.0f, 0.0f, 0.0f}, nullptr, nullptr, nullptr};
}

// The matrix is always kept for the next ResetToSpawn; the further work in
// goCreature_SetSpawnTransformBody runs only when store is set.
void goCreature::SetSpawnTransform(const Mat44& matrix, bool store) {
    spawnTransform = matrix;
    if (store) goCreature_SetSpawnTransformBody(this, matrix, store);
}

void goCreature::OnObjectReleased(goGameObject* object) {
    (void)object;
}

// Returns the record with this key, or else the first unused record, so a result that is not null
// does not prove the meter exists: check its definition. Null comes back only when all records are
// taken by other keys.
ms::CreatureMeter* goCreature::FindMeter(uint64_t key) {
    for (ms::CreatureMeter& meter : meterRecords) {
        if (meter.definition == nullptr) return &meter;
        uint64_t definitionKey = 0;
        // The key is read as the first eight bytes of the definition.
        std::memcpy(&definitionKey, meter.definition, sizeof(definitionKey));
        if (definitionKey == key) return &meter;
    }
    return nullptr;
}

// previousCollisionMode takes the old mode on each call, but savedCollisionMode only when the mode
// really changes. Going from mode 1 to 2 and then setting 2 again leaves previous at 2 and saved
// at 1.
void goCreature::SetCollisionMode(int32_t mode) {
    const int32_t old = collisionMode;
    previousCollisionMode = old;
    collisionMode = mode;
    if (mode != old) savedCollisionMode = old;
}

// The script class depends on the current controller, so the answer can change after
// SetController. A creature without a controller counts as the base kind.
const char* goCreature::LuaClassName() const {
    const int32_t kind = brain != nullptr ? brain->GetKind() : kCreatureControllerBase;
    return kind == kCreatureControllerAI ? "AI" : kind == kCreatureControllerPlayer ? "Player" : "Creature";
}

const LuaClassDesc* goCreature::GetLuaClass() {
    return LuaClass_FindByHash(StringHash64(LuaClassName()));
}

void goCreature::StopMotion() {
    stateWord &= ~kCreatureStateMotionPending;
    motionVector0 = velocity = motionVector2 = Vec4_Zero();
}

// The uniform scale is kept in w, beside the per-axis scale in x, y and z.
float goCreature::GetUniformScale() {
    return Vec4_GetW(scaleVector);
}

// Multiplies the axes by the uniform scale and clears w: (1, 2, 1) with w at 0.5 gives (0.5, 1,
// 0.5, 0).
void goCreature::GetScaleVector(Vec4* out) {
    *out = Vec4_SetW(Vec4_Scale(scaleVector, Vec4_GetW(scaleVector)), Vec4_Zero());
}

ws::Controller* goCreature::GetControlSystem() {
    return brain != nullptr ? brain->controlSystem : nullptr;
}

void* goCreature::LookupResource(uint64_t nameHash, int32_t kind) {
    // The object's own package first, then the registered records of that kind in every package.
    void* found =
        objectDataContext != nullptr ? wadContext::LookupByHash(objectDataContext, nameHash) : nullptr;
    return found != nullptr ? found : goCreature_FindSoundRecordByHash(this, nameHash, kind);
}

void goCreature::ResetCollision(uint32_t collisionFlags) {
    (void)collisionFlags;
}

// goCreatureCollision

goCreatureCollision::~goCreatureCollision() {
    // The contact and the carrier are let go; goCreature's teardown follows.
    ClearContact();
    lastGroundContext = nullptr;
    carrier = nullptr;
}

// Records what the creature touches. attachState and attachTarget are not written here, and
// GetAttachInfo reports this contact only while attachState is 1 or 2.
void goCreatureCollision::SetContact(void* surface, wadContext* ground, uint64_t word, const Vec4& normal,
                                     uint32_t flags) {
    attachRecord = surface;
    groundContext = ground;
    // Keeps the last package that was stood on: contact without a package does not overwrite it,
    // and neither does ClearContact.
    if (ground != nullptr) lastGroundContext = ground;
    contactWord = word;
    attachValue[0] = Vec4_GetX(normal);
    attachValue[1] = Vec4_GetY(normal);
    attachValue[2] = Vec4_GetZ(normal);
    attachValue[3] = Vec4_GetW(normal);
    contactFlags = flags;
}

// Leaves the normal pointing straight up, (0, 1, 0), so that a reader without contact still gets a
// usable direction. The carrier and lastGroundContext are kept.
void goCreatureCollision::ClearContact() {
    attachState = 0;
    attachValue[0] = attachValue[2] = attachValue[3] = 0.0f;
    attachValue[1] = 1.0f;
    attachRecord = nullptr;
    attachTarget = nullptr;
    groundContext = nullptr;
    contactWord = 0;
    contactFlags = 0;
}

void goCreatureCollision::OnContextReleased(const wadContext* context) {
    // Without this check a null argument would match an empty groundContext and wipe a contact
    // whose surface belongs to no package.
    if (context == nullptr) return;
    if (groundContext == context) ClearContact();
    if (lastGroundContext == context) lastGroundContext = nullptr;
}

void goCreatureCollision::GetAttachInfo(goAttachInfo* out) {
    if (attachState != 1 && attachState != 2) {
        goCreature::GetAttachInfo(out);
        return;
    }
    *out = goAttachInfo{{attachValue[0], attachValue[1], attachValue[2], attachValue[3]},
                        attachRecord,
                        attachTarget,
                        carrier};
}

// goSoldier

wadContext* goSoldier::GetDataContext() const {
    // The order decides which package serves lookups: a set flag forces the ground's package, even
    // a null one; then comes the parent object's package, then the ground's while attached, and
    // last the creature's own.
    if (groundContextFlag != 0) return groundContext;
    if (gameObject == nullptr) return nullptr;
    if (goGameObject* parent = gameObject->Parent()) return goGameObject_GetPackageContext(parent);
    if (groundContext != nullptr && (attachState == 1 || attachState == 2)) return groundContext;
    // Off the ground (jumping, falling, swimming) the creature's lookups stay in its own package.
    return goGameObject_GetPackageContext(gameObject);
}

goSoldier::goSoldier(goGameObject* object, const dc::tCreature* spawn, bool wantsMotionRecord)
    : goCreatureCollision(object, spawn), stance{1, 0.6f, 2.2f, -1.0f, 0.01f, 50.0f, -1.0f, 0.6f, 0, nullptr},
      moveInput{Vec4_Zero(), Vec4_Zero(), {}, Vec4_Zero(), 0, 0} {
    targetSlots.owner = this;
    bankStack.owner = this;
    ProbeState_Init(&probeState);
    SoldierList_Link(this);
    // The data's linked-client block (its ragdoll values), then the motion record and the
    // movement code's locomotion and traversal records.
    goSoldier_CopyLinkedClientValues(this, spawn);
    if (wantsMotionRecord) motionRecord = CreatureMotionPool_Take();
    goSoldier_CreateLocomotion(this);
}

goSoldier::~goSoldier() {
    // Runs while the soldier's own members still exist; the contact and creature teardown of the
    // base classes follows.
    Teardown();
}

void goSoldier::GetDataId(uintptr_t* out) {
    *out = static_cast<uintptr_t>(GetCreatureDataTag());
}

// Moves and hot effects run first on every call. The controller's listeners and the meters advance
// only when UpdateCreature reports that the creature was really updated.
void goSoldier::Update() {
    msMoveSystem_Update(this);
    HotEffects_Update(this);
    SoldierUpdateResult result;
    UpdateCreature(&result);
    if (!result.updated) return;
    if (brain != nullptr) EventListenerList_UpdateAll(&brain->listeners);
    goCreature_UpdateMeters(this);
}

bool goSoldier::IsSolid() {
    // A soldier stops being solid only when all three hold: the top state bit is set, it is dead
    // or dying, and it lacks the flag that keeps dead bodies solid.
    return !((stateWord & kCreatureStateTopBit) != 0 && IsDeadOrDying() &&
             (soldierFlags & kSoldierFlagStaySolidDead) == 0);
}

void goSoldier::SetSoldierStance(const dc::tSoldierStance* record) {
    if (record == nullptr) return;
    stance = goSoldierStance{record->Class,
                             record->Radius,
                             record->Height,
                             record->MPIconOverrideHeight,
                             record->WallPenetrationThreshold,
                             record->BaseGravity,
                             record->MinCombatDistance,
                             record->PathingCutOutRadius,
                             record->NavFlags,
                             record->HeadTrackJoint};
    // The flying state follows NFFly of the navigation flags (UpdateCapsuleAndFlight); the
    // collision mode and the saved state go with it.
    if ((record->NavFlags & kNavFlagFly) != 0) {
        savedStateFlags |= kSoldierSavedFlying;
        SetCollisionMode(kCollisionModeFlying);
    } else {
        savedStateFlags &= ~kSoldierSavedFlying;
        // Only the flying mode is undone, so a stance that does not fly leaves any other collision
        // mode as it was.
        if (collisionMode == kCollisionModeFlying) SetCollisionMode(kCollisionModeReset);
    }
    // Both stance and navFlags have to be in place before UpdateCapsuleAndFlight, which reads
    // them.
    navFlags = record->NavFlags;
    UpdateCapsuleAndFlight();
}

bool goSoldier::IsInLayerMask(uint32_t mask) {
    const uint32_t layer = layerOverride != kSoldierNoLayerOverride ? layerOverride : defaultLayer;
    // The remainder keeps the shift below the word's width, so layer 33 tests bit 1.
    return ((mask >> (layer % 32)) & 1u) != 0;
}

bool goSoldier::IsLinkedObjectActive(const goGameObject* object) {
    for (const LinkedObject& linked : linkedObjects)
        if (linked.object == object && linked.state == 1) return true;
    return false;
}

namespace {

// Placement modes: 16 places the object and the creature alike, 17 the creature alone. Modes
// with a bit of 0x33 start from the controller transform, modes 0 and those with 0x02 keep the
// object's world matrix.
constexpr uint32_t kPlaceBoth = 16;
constexpr uint32_t kPlaceCreature = 17;
constexpr uint32_t kPlaceFromControllerBits = 0x33;
constexpr uint32_t kPlaceKeepObjectWorld = 0x02;

// The object's node already hangs where the given node would hang it: the same kind, the same
// parent (object and joint, or attachment record and joint) and a node placement within the
// nodes' nearness. A different joint is a different parent.
bool HangsLike(const goTransformNode& mine, const goTransformNode& node) {
    if (mine.kind != node.kind) return false;
    switch (node.kind) {
    case kTransformParentNone:
        return true;
    case kTransformParentWorld:
        return mine.IsNear(node);
    case kTransformParentObject:
    case kTransformParentModelRoot:
        return mine.parent == node.parent && mine.joint == node.joint && mine.IsNear(node);
    case kTransformParentRecord:
        return mine.record == node.record && mine.joint == node.joint && mine.IsNear(node);
    default:
        // An unknown parent kind counts as different, which makes the caller reattach the object.
        return false;
    }
}

} // namespace

// Moves the object under the given node if it does not hang there yet, then places object and
// creature as the mode asks. Returns 1 when the object was reattached, and 0 when it was not or
// there is no object.
int32_t goSoldier::SetTransformFromParts(const goTransformNode& node, uint32_t mode, const Mat44& matrix) {
    if (gameObject == nullptr) return 0;
    // The other modes' world matrices are taken before the object moves to its new parent.
    Mat44 creatureWorld = Mat44_Identity();
    Mat44 objectWorld = Mat44_Identity();
    const bool direct = mode == kPlaceBoth || mode == kPlaceCreature;
    if (!direct) {
        // For example, mode 2 has a bit of 0x33 and so starts from localTransform, and it also
        // keeps the object's world matrix. Mode 4 has neither, so it starts from the creature's
        // world matrix and leaves objectWorld at identity.
        if (mode != 0 && (mode & kPlaceFromControllerBits) != 0)
            creatureWorld = localTransform;
        else
            GetWorldMatrix(&creatureWorld);
        if (mode == 0 || (mode & kPlaceKeepObjectWorld) != 0) {
            Mat44 world;
            gameObject->transform.GetWorldMatrix(&world);
            // Strips scale and skew from the matrix, leaving pure rotation axes for PlaceByMode.
            Mat44_Orthonormalize(&objectWorld, world);
        }
    }
    const bool reparent = !HangsLike(gameObject->transform.node, node);
    if (reparent) gameObject->ReattachTo(node);
    if (mode == kPlaceBoth) {
        gameObject->transform.local = matrix;
        localTransform = matrix;
        // The local matrix was written directly, so the node has to be told that it changed.
        gameObject->transform.node.Touch();
    } else if (mode == kPlaceCreature) {
        localTransform = matrix;
    } else {
        PlaceByMode(mode, matrix, creatureWorld, objectWorld);
    }
    return reparent ? 1 : 0;
}

// Call this after stance, scale or navFlags change. The flying and IO systems both follow the
// navigation flags and are given the object's own package, or null without an object.
void goSoldier::UpdateCapsuleAndFlight() {
    RecomputeCapsule();
    wadContext* package = gameObject != nullptr ? goGameObject_GetPackageContext(gameObject) : nullptr;
    tFlyingSystem_Follow(&flyingSystem, navFlags, package);
    tIOSystem_Follow(&ioSystem, navFlags, package);
}

float goSoldier::RecomputeCapsule() {
    ComputeCapsule(&capsule);
    return Vec4_GetY(capsule.lowerCentre);
}

void goSoldier::ComputeCapsule(goSoldierCapsule* out) const {
    // The capsule's own radius is a fixed fraction of the size; the stance radius sets only the
    // extents.
    const float s = scale;
    // Twice the radius, since extents are full widths. The constructor's stance (radius 0.6,
    // height 2.2) at scale 1 gives extents of 1.2 by 2.2 by 1.2.
    const float across = 2.0f * stance.radius * s;
    out->extents = Vec4_Set(across, stance.height * s, across, 0.0f);
    out->lowerCentre = Vec4_Set(0.0f, kSoldierCapsuleRadius * s, 0.0f, 0.0f);
    // The segment ends one capsule radius below the full height, just as the lower centre lies one
    // radius above the ground, so the rounded ends reach exactly from 0 to the stance height.
    out->segmentTop = stance.height * s - kSoldierCapsuleRadius * s;
    out->radius = kSoldierCapsuleRadius * s;
}

// Picks one of the data's sound variations, guided by a mask of those recorded for the same kind
// of creature. With fewer than two there is nothing to choose: variation is 1, and neither the
// record of used variations nor the sound switch is touched.
void goSoldier::ChooseVariation(CreatureVariationRandom random, void* context) {
    const dc::tSoldier* data = SoldierRecord();
    int32_t n = data != nullptr ? data->AudioVariations : 0;
    if (n < 2) {
        variation = 1;
        return;
    }
    if (n > kCreatureVariationMax) {
        tb::DebugPrintf("goSoldier: %s has %d variations, more than %d; the first %d are used\n",
                        gameObject != nullptr ? gameObject->GetName() : "?", n, kCreatureVariationMax,
                        kCreatureVariationMax);
        n = kCreatureVariationMax;
    }
    // Creatures of one kind share their data record: its address is the kind's id.
    const uint64_t kind = reinterpret_cast<uintptr_t>(spawnRecord);
    const int32_t v = ChooseVariationIndex(n, CreatureVariations_Mask(kind), random, context);
    CreatureVariations_Use(kind, v);
    // The index counts from 0 and the variation from 1: index 2 becomes variation 3 and the switch
    // state CHR_Variation_03.
    variation = v + 1;
    char state[32];
    std::snprintf(state, sizeof(state), "CHR_Variation_%02d", variation);
    goCreature_SetSoundSwitch(this, "CHR_Variation", state);
}

uint32_t HighestBitIndex(uint32_t value) {
    // Zero needs its own answer because the builtin is undefined for it; 32 lies outside the valid
    // bit indices. For 0x50 there are 25 leading zeros, which gives bit 6.
    return value == 0 ? 32u : 31u - static_cast<uint32_t>(__builtin_clz(value));
}

static_assert(sizeof(dc::tSoldierStance) == 48, "the shape record (shapeParams) is 48 bytes");
static_assert(sizeof(dc::tCreatureMarker) == 24, "the creature data's marker entries are 24 bytes");

// Returns the soldier part of the creature data, or null when it is absent or when either record
// does not lie in the package data.
const dc::tSoldier* goSoldier::SoldierRecord() const {
    if (spawnRecord == nullptr || spawnRecord->Soldier == nullptr) return nullptr;
    const WadDataView view = Creature_DataView(spawnRecord);
    return view.Record<dc::tCreature>(spawnRecord) != nullptr
               ? view.Record<dc::tSoldier>(spawnRecord->Soldier)
               : nullptr;
}

// The default stance is reached through SoldierRecord, so a null at any step of that chain gives
// null here.
const dc::tSoldierStance* goSoldier::ShapeRecord() const {
    const dc::tSoldier* data = SoldierRecord();
    if (data == nullptr || data->DefaultStance == nullptr) return nullptr;
    return Creature_DataView(spawnRecord).Record<dc::tSoldierStance>(data->DefaultStance);
}

// goWildlife

namespace {
// The list head: linked to itself when empty.
struct WildlifeHead {
    goWildlife* next;
    goWildlife* previous;
};
// Initialised at compile time, so a wildlife object constructed during static initialisation can
// already link itself. The null links are replaced by links to the head when the first one is
// constructed.
constinit WildlifeHead g_wildlife{nullptr, nullptr};

// The head's address stands in for a node as the end marker of the ring. It is for comparison
// only: the head is no goWildlife, so its links must be read and written through g_wildlife.
goWildlife* Head() {
    return reinterpret_cast<goWildlife*>(&g_wildlife);
}
} // namespace

goWildlife::goWildlife(goGameObject* object) {
    Bind(object, kGoControllerWildlife);
    if (g_wildlife.next == nullptr) g_wildlife.next = g_wildlife.previous = Head();
    next = Head();
    previous = g_wildlife.previous;
    // New entries go to the tail. When the previous tail is the head itself, the list was empty
    // and the link has to be written in g_wildlife.
    if (previous == Head())
        g_wildlife.next = this;
    else
        previous->next = this;
    g_wildlife.previous = this;
}

goWildlife::~goWildlife() {
    Unbind();
    WildlifeList_Remove(this);
}

// Only raises the flags; nothing is destroyed here. The request is dropped, not postponed, while
// the creature is invulnerable or its first show is pending.
void goWildlife::Kill() {
    if ((stateFlags & kWF_Invulnerable) != 0 || (moveFlags & kWF2_FirstShowPending) != 0) return;
    stateFlags |= kWF_Killed | kWF_Despawn;
}

goWildlife* WildlifeList_First() {
    return g_wildlife.next != nullptr && g_wildlife.next != Head() ? g_wildlife.next : nullptr;
}

// Fetch the next entry before removing the current one: removal clears its links, and this then
// returns null, which ends a walk early.
goWildlife* WildlifeList_Next(const goWildlife* wildlife) {
    return wildlife != nullptr && wildlife->next != Head() ? wildlife->next : nullptr;
}

int32_t WildlifeList_Count() {
    int32_t count = 0;
    for (goWildlife* w = WildlifeList_First(); w != nullptr; w = WildlifeList_Next(w)) ++count;
    return count;
}

// Does nothing for an entry that is not linked, so a second removal has no effect.
void WildlifeList_Remove(goWildlife* wildlife) {
    if (wildlife == nullptr || wildlife->next == nullptr || wildlife->previous == nullptr) return;
    // These two pick the right storage for a link, because a neighbour may be the head, which has
    // no goWildlife fields.
    auto nextOf = [](goWildlife* node) -> goWildlife*& {
        return node == Head() ? g_wildlife.next : node->next;
    };
    auto previousOf = [](goWildlife* node) -> goWildlife*& {
        return node == Head() ? g_wildlife.previous : node->previous;
    };
    // When the only entry leaves, both its neighbours are the head, and these two lines link the
    // head to itself again.
    nextOf(wildlife->previous) = wildlife->next;
    previousOf(wildlife->next) = wildlife->previous;
    wildlife->next = nullptr;
    wildlife->previous = nullptr;
}

void goBody_Destroy(goGameObjectController* body, uint32_t flags) {
    if (body == nullptr) return;
    // The memory is freed only when the free flag is set without the in-place flag. Otherwise just
    // the destructor runs and the storage remains with its owner.
    if ((flags & kGoDestroyFree) != 0 && (flags & kGoDestroyInPlace) == 0)
        delete body;
    else
        body->~goGameObjectController();
}

// Queues an event on the creature's object with the sender's ID and, if there is another creature,
// that one's ID and handle; without one both stay 0. False means nothing was queued.
bool goCreature_SendMessage(goCreature* creature, int32_t id, goCreature* other) {
    if (creature == nullptr || creature->gameObject == nullptr) return false;
    goSyncMoveEventData data{creature->creatureId, 0, 0};
    if (other != nullptr) {
        data.partnerId = other->creatureId;
        other->GetControllerHandle(&data.partner);
    }
    bhvrEvent event{};
    event.number = id;
    // The payload is copied into the event as raw bytes, so the local struct may go out of scope
    // before the event is handled.
    std::memcpy(event.data, &data, sizeof data);
    if (bhvrServer_QueueEvent(creature->gameObject, event)) return true;
    tb::DebugPrintf("creature %u: message %d not posted (event queue full or no event server)\n",
                    static_cast<unsigned>(creature->creatureId), id);
    return false;
}
