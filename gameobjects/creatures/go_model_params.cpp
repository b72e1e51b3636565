/*
 * Writes parameter sets and switch flags into a model instance, and queues timed changes in two
 * global tables that this code only fills. The three ModelParamTarget methods share one path:
 * RunOnTarget calls a small callback on the object, then on the held weapons that pass the mode
 * test, and the callback forwards to Apply or Start. Queued entries keep pointers to the caller's
 * set or record instead of copies, so these must outlive their entries.
 */
#include "gameobjects/creatures/go_model_params.h"

#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"

#include <algorithm>
#include <bit>

namespace {

// Both tables are zero before any code runs, so their counts start at 0 and no start-up order
// matters.
constinit ModelParamBlendTable g_blends{};
constinit ModelToggleTable g_toggles{};

goClient* ModelOf(goGameObject* object) {
    return object != nullptr ? object->FirstClient(kGoClientTypeModel) : nullptr;
}

TypedHandle FirstHandleOf(const goGameObject* object) {
    TypedHandle handle = 0;
    TypedHandle_FirstOfObject(&handle, object);
    return handle;
}

// Clearing the lowest set bit each round visits only the set bits: 0b1010 calls fn(1), leaves
// 0b1000, calls fn(3) and ends. An empty mask calls nothing.
template <class Fn> void ForEachMaskBit(uint32_t mask, Fn&& fn) {
    while (mask != 0) {
        fn(std::countr_zero(mask));
        mask &= mask - 1;
    }
}

// The weapon callback is a plain function pointer and cannot capture, so the mode, key and
// operation travel through its user pointer in this struct.
struct WeaponWalk {
    uint8_t mode;
    uint64_t key;
    void (*operation)(goGameObject* object, const void* data);
    const void* data;
};

// The keyed mode dereferences weapon.object, so the caller tests it for null first. An unknown
// mode lets no weapon through.
bool Passes(const goHeldWeapon& weapon, uint8_t mode, uint64_t key) {
    switch (mode) {
    case kModelParamWeaponsHeld:
        return true;
    case kModelParamWeaponsFlagged:
        return (weapon.stateFlags & kWeaponStateModelParams) != 0;
    case kModelParamWeaponsKeyed: {
        // Stays 0 for a weapon without a controller; a non-zero key can then match only through
        // descriptorId.
        uintptr_t dataId = 0;
        if (weapon.object->controller != nullptr) weapon.object->controller->GetDataId(&dataId);
        return dataId == key || weapon.descriptorId == key;
    }
    default:
        return false;
    }
}

void RunOnTarget(const ModelParamTarget& target, void (*operation)(goGameObject*, const void*),
                 const void* data) {
    if (target.object == nullptr) return;
    if (target.applyToObject != 0) operation(target.object, data);
    if (target.weaponMode == kModelParamWeaponsNone) return;
    goGameObjectController* controller = target.object->controller;
    if (controller == nullptr || controller->kind != kGoControllerCreature) return;
    auto* creature = dynamic_cast<goCreature*>(controller);
    if (creature == nullptr) return;
    WeaponWalk walk{target.weaponMode, target.key, operation, data};
    AttachmentSystem_ForEachWeapon(
        creature->GetAttachmentSystem(),
        [](const goHeldWeapon& weapon, void* user) {
            const auto& w = *static_cast<const WeaponWalk*>(user);
            if (weapon.object != nullptr && Passes(weapon, w.mode, w.key)) w.operation(weapon.object, w.data);
        },
        &walk);
}

} // namespace

int32_t ModelParamSet_BlockOffset(uint8_t block) {
    // Block 3 starts at float 96; block 0 and an out-of-range block such as 9 both give 0, so the
    // offset stays inside the table.
    return block >= 1 && block < kModelParamBlocks ? block * kModelParamsPerBlock : 0;
}

void ModelParamSet::Apply(goGameObject* object) const {
    goClient* model = ModelOf(object);
    float* table = model != nullptr ? mdlClient_GetParamTable(model) : nullptr;
    if (table == nullptr) return;
    float* params = table + ModelParamSet_BlockOffset(block);
    const float clamped = std::min(std::max(value, 0.0f), 1.0f);
    ForEachMaskBit(mask, [&](int i) { params[i] = clamped; });
}

void ModelParamBlend::Start(goGameObject* object) const {
    goClient* model = ModelOf(object);
    if (model == nullptr || set == nullptr) return;
    ModelParamBlendTable& blends = g_blends;
    if (blends.count >= kModelParamBlendCapacity) return;
    ModelParamBlendEntry& entry = blends.entries[blends.count++];
    // The empty braces zero all start values, so parameters outside the mask, or a model without a
    // table, leave 0 there.
    entry = ModelParamBlendEntry{FirstHandleOf(object), set, 0.0f, duration, {}};
    const float* table = mdlClient_GetParamTable(model);
    if (table == nullptr) return;
    const float* params = table + ModelParamSet_BlockOffset(set->block);
    // The entry keeps 31 start values: bit 31 has no place to go.
    ForEachMaskBit(set->mask & 0x7FFFFFFFu, [&](int i) { entry.start[i] = params[i]; });
}

void ModelToggle::Apply(goGameObject* object) const {
    goClient* model = ModelOf(object);
    if (model == nullptr || record == nullptr) return;
    uint8_t previous = 0;
    // The old flag is read before it is overwritten, since the toggle entry needs it for
    // restoring.
    if (mdlClient_GetSwitchFlag(model, &previous)) mdlClient_SetSwitchFlag(model, record->clear == 0 ? 1 : 0);
    ModelToggleTable& toggles = g_toggles;
    // The negated comparison also turns away a NaN duration, besides zero and negative ones.
    if (!(duration > 0.0f) || toggles.count >= kModelToggleCapacity) return;
    toggles.entries[toggles.count++] = ModelToggleEntry{FirstHandleOf(object), record, previous};
}

void ModelParamTarget::ApplySet(const ModelParamSet& set) const {
    RunOnTarget(
        *this, [](goGameObject* o, const void* d) { static_cast<const ModelParamSet*>(d)->Apply(o); }, &set);
}

void ModelParamTarget::StartBlend(const ModelParamBlend& blend) const {
    RunOnTarget(
        *this, [](goGameObject* o, const void* d) { static_cast<const ModelParamBlend*>(d)->Start(o); },
        &blend);
}

void ModelParamTarget::ApplyToggle(const ModelToggle& toggle) const {
    RunOnTarget(
        *this, [](goGameObject* o, const void* d) { static_cast<const ModelToggle*>(d)->Apply(o); }, &toggle);
}

ModelParamBlendTable& ModelParamBlendTable_Get() {
    return g_blends;
}

ModelToggleTable& ModelToggleTable_Get() {
    return g_toggles;
}
