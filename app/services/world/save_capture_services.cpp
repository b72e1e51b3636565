/*
 * Connects breakables, reactive creatures and materials to the level save data. Install registers
 * the functions here as hooks, and the object, capture, material and creature code calls back
 * through them. State crosses in small plain structs: a breakable exchanges its flags in one sync,
 * a reactive creature's record is loaded, bound to its controller and stored on destruction, and a
 * material's animation is read out or put back.
 */
#include "app/services/world/save_capture_services.h"

#include "core/system/debug_output.h"
#include "engine/physics/collision_client.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/go_compact_transform.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_save_marks.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/object_seams.h"
#include "lua/api/world/saved_state.h"
#include "render/ren/materials/ren_material.h"
#include "render/ren/scene/ren_particle_parms.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "save/go_state_capture.h"
#include "save/level_save_slot.h"

#include <cstring>

void SaveCaptureServices_MarkSaveState(goGameObject* object, int32_t changeKind, int32_t visibility) {
    GoSave_MarkChanged(object, uint32_t(changeKind), visibility);
}

// The record is marked excluded as soon as either save word has its exclusion bit; one word is
// enough.
void SaveCaptureServices_SyncBreakable(goGameObject* object) {
    goBreakable* breakable = object != nullptr ? goBreakable_OfObject(object) : nullptr;
    if (breakable == nullptr) return;
    // A breakable bound to its object is live: no other controller state exists for it.
    BreakableSaveState state{
        SaveIdentity_OfObject(object), kBreakableLiveState, breakable->stateFlags, breakable->savedBits,
        (object->saveWordA & kGoSaveExcludedA) != 0 || (object->saveWordB & kGoSaveExcludedB) != 0};
    // The sync gets the state by pointer and may change it, so the flags and saved bits are copied
    // back to the breakable afterwards. Identity and exclusion are input for this call and are not
    // written back.
    Breakable_SaveListItem::Sync(LevelSaveSlot_OfObject(object), &state);
    breakable->stateFlags = state.stateFlags;
    breakable->savedBits = state.savedBits;
}

namespace {

// An object runs the reactive class when one of its behaviour clients drives the machine of the
// "Reactive" creator.
bool RunsReactiveClass(const goGameObject* object) {
    // The result is compared with kHftbNone before the walk. Without that test, a missing creator
    // would match a client whose selector has the same low byte as kHftbNone.
    const uint8_t reactive = HFTB_FindCreator("Reactive");
    if (object == nullptr || reactive == kHftbNone) return false;
    for (goClient* c = object->FirstClient(kBhvrClientListType); c != nullptr; c = c->objectLink) {
        const auto* client = dynamic_cast<const bhvrHFSMClient*>(c);
        // The selector is cut to its low byte because creator indices are bytes: a selector of
        // 0x105 matches creator 5.
        if (client != nullptr && client->Parm() != nullptr &&
            static_cast<uint8_t>(client->Parm()->selector) == reactive)
            return true;
    }
    return false;
}

// Server id and kind together stand in for a type check, and the static_cast relies on them. Other
// clients, contexts and null give null, so callers can pass any client.
renMaterial* AsMaterial(goClient* client) {
    return client != nullptr && !client->IsContext() && client->ServerId() == kMaterialServerId &&
                   client->Kind() == kRenRecordMaterial
               ? static_cast<renMaterial*>(client)
               : nullptr;
}

// A reactive creature's saved record is its level's reactive item; the controller made for it
// is linked to that item, so a capture fills it.
bool LookupReactive(goGameObject* object, void* record, goReactiveController* reactive) {
    // Loading into a local leaves the caller's record untouched on failure. The record must have
    // room for a whole CreatureSaveState.
    CreatureSaveState state;
    if (!Reactive_Load(object, &state, reactive)) return false;
    std::memcpy(record, &state, sizeof state);
    return true;
}

// A null controller is skipped silently; the message is for a registration that failed.
void BindReactive(goGameObject* object, goReactiveController* reactive) {
    if (reactive != nullptr && !Reactive_Register(object, reactive, true))
        tb::DebugPrintf("SaveCapture: '%s' has no level save slot; its reactive state is not kept\n",
                        object != nullptr ? object->GetName() : "(none)");
}

// A destroyed reactive creature's last record goes into its level's item, which forgets the
// controller: a later capture keeps the record instead of asking the gone controller.
void StoreDestroyedReactive(goGameObject* object, const void* record) {
    // The record arrives as untyped bytes and must hold a full CreatureSaveState, the layout
    // LookupReactive writes.
    CreatureSaveState state;
    std::memcpy(&state, record, sizeof state);
    if (!Reactive_Store(object, state))
        tb::DebugPrintf("SaveCapture: '%s' has no level save item; its destruction is not kept\n",
                        object != nullptr ? object->GetName() : "(none)");
}

} // namespace

// The GUID is four 32-bit words, 16 bytes copied as they stand. The search starts at the current
// package, so the answer depends on which one is current.
goClient* SaveCaptureServices_FindMaterial(const uint32_t guid[4]) {
    Guid id;
    std::memcpy(&id, guid, sizeof id);
    const auto* parm = static_cast<const svrClientParm*>(
        wadContext::FindByGuid(wadCurrentContext(), id, kWadLookupDependencies));
    // A GUID can belong to any kind of record, so the kind is proved before the cast to a material
    // definition.
    if (parm == nullptr || parm->IsContext() || parm->ServerId() != kMaterialServerId ||
        parm->Kind() != kRenRecordMaterial)
        return nullptr;
    // What a level animates is the definition's shared instance, which carries its GUID.
    return static_cast<const renMaterialClientParm*>(parm)->sharedInstance;
}

// The output is written on success only; on false the caller's struct keeps its old contents.
bool SaveCaptureServices_MaterialAnimation(goClient* client, MaterialAnimation* out) {
    renMaterial* material = AsMaterial(client);
    renMaterialAnimState state{};
    if (material == nullptr || !material->GetAnimState(&state)) return false;
    *out = MaterialAnimation{state.animationId, state.active != 0, state.playTime,     state.blend[0],
                             state.blend[1],    state.speed,       state.playbackRate, state.mode};
    return true;
}

// The reverse of SaveCaptureServices_MaterialAnimation. Both structs are filled by position and
// their orders differ: the playing flag is second in the saved one and last in the renderer's, so
// a reordered field must be followed in both functions.
void SaveCaptureServices_ApplyMaterialAnimation(goClient* client, const MaterialAnimation& saved) {
    renMaterial* material = AsMaterial(client);
    if (material == nullptr) return;
    renMaterialAnimState state{saved.animId, saved.time, {saved.paramA, saved.paramB},  saved.rate,
                               saved.scale,  saved.mode, uint8_t(saved.playing ? 1 : 0)};
    (void)material->SetAnimState(state);
}

void SaveCaptureServices_Install() {
    // One entry is changed in a copy of the installed hooks, so those set earlier by other
    // services are kept. Starting from an empty struct would drop them.
    goObjectSeamHooks hooks = goObjectSeams_Installed();
    hooks.saveItemSync = &SaveCaptureServices_SyncBreakable;
    goObjectSeams_Install(&hooks);
    // This table starts empty instead, so a capture hook not set below stays at its default.
    GOStateCaptureHooks capture{};
    capture.collisionShapeKind = &CollisionClient_ShapeKind;
    capture.particleKind = &particle::ptcClient_GetKindField;
    capture.runsReactiveClass = &RunsReactiveClass;
    capture.animationState = &SavedState_CaptureAnimation;
    GOStateCapture_InstallHooks(&capture);
    // Static storage keeps the table valid after this function returns.
    static constexpr MaterialSaveHooks kMaterials{&SaveCaptureServices_FindMaterial,
                                                  &SaveCaptureServices_MaterialAnimation,
                                                  &SaveCaptureServices_ApplyMaterialAnimation};
    MaterialSave_InstallHooks(&kMaterials);
    hfsmMachineSeams_InstallSaveState(&LookupReactive, &BindReactive);
    hfsmMachineSeams_InstallRespawnStore(&StoreDestroyedReactive);
}
