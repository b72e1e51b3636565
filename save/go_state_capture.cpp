/*
 * Turns a level's changed game objects into saved state items. GOState_CaptureLevel gathers the
 * objects with a noted change, sorts them and passes each to GOState_Capture, where GOState_ViewOf
 * refuses the object or describes it in a view and GOState_CaptureView makes the item. The helpers
 * fill separate parts of a view that was cleared first, so one that returns early leaves neutral
 * values. Views point to part arrays in the slot's capture arena, which must outlive their use.
 */
#include "save/go_state_capture.h"

#include "core/memory/allocator_interface.h"
#include "core/reflection/half_float.h"
#include "core/text/hash_id_tree.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "gameobjects/go_save_marks.h"
#include "resources/wad_context.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constinit GOStateCaptureHooks g_hooks{};

struct Entry {
    uint64_t key;
    uint32_t order; // the level's index order, among objects of one key
    goGameObject* object;
};

constexpr int32_t kTypeAnimation = 2;
constexpr int32_t kTypeBehaviour = 3;
constexpr int32_t kTypeCollision = 4;
constexpr int32_t kTypeParticle = 13;
/// Component bits 0..6 by client type.
constexpr int32_t kComponentTypes[7] = {
    kTypeAnimation, kGoClientTypeModel, kTypeParticle, 6, kTypeBehaviour, 5, 9};
constexpr uint16_t kParticleBits = 1u << 2 | 1u << 8 | 1u << 9;
constexpr uint16_t kCollisionBits = 0x1Fu << 10;

const goTemplateRecord* TemplateOf(const goGameObject* object) {
    return goRecord_TemplateOf(object->parameters);
}

/// The attach index an object of the record gets when it is made: the instance's own joint word.
int32_t DefaultAttachIndex(const goGameObject* object) {
    const goInstanceRecord* instance = goRecord_AsInstance(object->parameters);
    return instance != nullptr ? instance->joint : -1;
}

bool Accepts(const svrContextBase* level, const goTemplateRecord* templateRecord) {
    return templateRecord != nullptr &&
           (g_hooks.packageAccepts == nullptr || g_hooks.packageAccepts(level, templateRecord));
}

template <class Fn> void ForEachOfType(const goGameObject* object, int32_t type, Fn&& fn) {
    for (goClient* c = object->FirstClient(type); c != nullptr; c = c->objectLink) fn(c);
}

// Three sets are built: masked for types that the object's flags leave off by default, present for
// those it has, disabled for those it has but are switched off. An absent type can thus be masked,
// but not disabled.
void ComponentBits(const goGameObject* object, GOStateCaptureView* view) {
    const uint32_t mask = goGameObject_DefaultEnabledMask(object->flags);
    for (int32_t bit = 0; bit < 7; ++bit) {
        const int32_t type = kComponentTypes[bit];
        const uint16_t b = uint16_t(1u << bit);
        if ((mask >> type & 1u) == 0) view->masked |= b;
        if (object->FirstClient(type) == nullptr) continue;
        view->present |= b;
        // An absent component is never switched off.
        if (!goGameObject_IsClientTypeEnabled(object, type, false)) view->disabled |= b;
    }
    if ((mask >> kTypeParticle & 1u) == 0) view->masked |= kParticleBits;
    ForEachOfType(object, kTypeParticle, [&](goClient* c) {
        const int32_t kind = g_hooks.particleKind != nullptr ? g_hooks.particleKind(c) : -1;
        // Clients of one kind share a bit, and a single inactive one sets disabled for it: with
        // two of kind 0, one off, bit 8 is in both present and disabled. Other kinds show only
        // through bit 2.
        const int32_t bit = kind == 0 ? 8 : kind == 0x30000 ? 9 : -1;
        if (bit < 0) return;
        view->present |= uint16_t(1u << bit);
        if (!c->IsActive()) view->disabled |= uint16_t(1u << bit);
    });
    if ((mask >> kTypeCollision & 1u) == 0) view->masked |= kCollisionBits;
    ForEachOfType(object, kTypeCollision, [&](goClient* c) {
        // Indexed by shape kind, and not in order: shape 1 goes to bit 13, shape 2 to bit 11.
        // Shape 4 and kinds outside 0-5 set no bit.
        static constexpr int32_t kBitOfShape[6] = {10, 13, 11, 12, -1, 14};
        const int32_t shape = g_hooks.collisionShapeKind != nullptr ? g_hooks.collisionShapeKind(c) : -1;
        const int32_t bit = shape >= 0 && shape < 6 ? kBitOfShape[shape] : -1;
        if (bit < 0) return;
        view->present |= uint16_t(1u << bit);
        if (!c->IsActive()) view->disabled |= uint16_t(1u << bit);
    });
}

void Parts(const LevelSaveSlot* slot, const goGameObject* object, GOStateCaptureView* view) {
    if (object->subObjects == nullptr || object->subObjectCount <= 0 || slot->captureArena == nullptr) return;
    uint32_t count = 0;
    for (int32_t i = 0; i < object->subObjectCount; ++i)
        if (object->subObjects[i] != nullptr) ++count;
    // What the bit form carries; GOState_CaptureView logs the clamp.
    const uint32_t kept = std::min(count, kGOStateMaxHiddenJoints);
    if (kept == 0) return;
    auto* parts = static_cast<uint64_t*>(slot->captureArena->Allocate(kept * 8u, 16, "GOState parts"));
    if (parts == nullptr) return;
    uint32_t at = 0;
    for (int32_t i = 0; i < object->subObjectCount && at < kept; ++i)
        if (object->subObjects[i] != nullptr)
            parts[at++] = reinterpret_cast<uintptr_t>(object->subObjects[i]);
    view->parts = parts;
    // The full count, which may exceed the kept entries that the array holds: a reader must limit
    // itself to kGOStateMaxHiddenJoints before indexing parts.
    view->partCount = count;
}

// On an early return animMode stays at the kGOStateNoAnimation that GOState_ViewOf stored just
// before the call.
void Animation(const goGameObject* object, GOStateCaptureView* view) {
    if (g_hooks.runsReactiveClass != nullptr && g_hooks.runsReactiveClass(object)) return;
    goClient* animation = object->FirstClient(kTypeAnimation);
    GOStateAnimation state{};
    if (animation == nullptr || g_hooks.animationState == nullptr ||
        !g_hooks.animationState(object, animation, &state))
        return;
    view->animationCaptured = true;
    view->animId = state.animId;
    view->animTime = state.time;
    view->animParamA = state.paramA;
    view->animParamB = state.paramB;
    view->animRate = state.rate;
    view->animScale = state.scale;
    view->animMode = state.mode;
}

// Starts from the object's own template GUID and default joint, which stand for an unchanged link.
// A changed placement with a parent replaces them: a parent in this level with an accepted
// template gives its GUID and the current joint, any other parent a zero GUID and index 0. A
// changed placement without a parent keeps the starting pair, so linkIsTemplates is then true.
void Link(const LevelSaveSlot* slot, goGameObject* object, const goTemplateRecord* own,
          GOStateCaptureView* view) {
    const int32_t defaultIndex = DefaultAttachIndex(object);
    std::memcpy(view->linkGuid, &own->guid, sizeof view->linkGuid);
    int32_t attachIndex = defaultIndex;
    goGameObject* parent = object->Parent();
    if ((object->saveWordA & kGoSavePlacementChanged) != 0 && parent != nullptr) {
        const goTemplateRecord* parentTemplate = TemplateOf(parent);
        if (goGameObject_GetPackageContext(parent) == slot->levelContext &&
            Accepts(slot->levelContext, parentTemplate)) {
            std::memcpy(view->linkGuid, &parentTemplate->guid, sizeof view->linkGuid);
            attachIndex = object->transform.node.joint;
            if (attachIndex >= 0 && attachIndex < parent->subObjectCount && parent->subObjects != nullptr)
                view->bindingJoint = reinterpret_cast<uintptr_t>(parent->subObjects[attachIndex]);
        } else {
            std::memset(view->linkGuid, 0, sizeof view->linkGuid);
            attachIndex = 0;
        }
    }
    // Both halves must match: with default joint 3, joint 3 of a parent with another template is
    // still a changed link.
    view->linkIsTemplates =
        std::memcmp(view->linkGuid, &own->guid, sizeof view->linkGuid) == 0 && attachIndex == defaultIndex;
}

} // namespace

void GOStateCapture_InstallHooks(const GOStateCaptureHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : GOStateCaptureHooks{};
}

// Clears the view before any test, so after false it holds defaults and not an earlier object's
// data. The tests run before the helpers, so a refused object takes no part array from the capture
// arena.
bool GOState_ViewOf(LevelSaveSlot* slot, goGameObject* object, GOStateCaptureView* view) {
    *view = GOStateCaptureView{};
    if (slot == nullptr || object == nullptr || (object->saveWordA & kGoSaveCaptured) == 0) return false;
    const goTemplateRecord* own = TemplateOf(object);
    if (!Accepts(slot->levelContext, own)) return false;
    if (g_hooks.heldByLevelEntity != nullptr && g_hooks.heldByLevelEntity(object)) return false;
    if (object->FirstClient(kTypeBehaviour) != nullptr && (object->saveWordB & kGoSaveChanged) == 0)
        return false;
    view->key = SaveIdentity_OfObject(object);
    ComponentBits(object, view);
    Parts(slot, object, view);
    view->opacity = HalfToFloat(object->factors[0]);
    view->animMode = kGOStateNoAnimation;
    Animation(object, view);
    Link(slot, object, own, view);
    view->placementChanged = (object->saveWordA & kGoSavePlacementChanged) != 0;
    if (view->placementChanged) object->transform.GetWorldMatrix(&view->world);
    view->changeAspects = (object->saveWordB & kGoSaveAspectBits) >> kGoSaveAspectShift;
    view->visibility = uint8_t((object->saveWordB & kGoSaveVisibilityBits) >> kGoSaveVisibilityShift);
    return true;
}

GOState_SaveListItem* GOState_Capture(LevelSaveSlot* slot, goGameObject* object) {
    GOStateCaptureView view;
    return GOState_ViewOf(slot, object, &view) ? GOState_CaptureView(slot, view) : nullptr;
}

GOState_SaveListItem* GOState_CaptureIfChanged(LevelSaveSlot* slot, goGameObject* object) {
    return GoSave_HasChange(object) ? GOState_Capture(slot, object) : nullptr;
}

uint32_t GOState_CaptureLevel(LevelSaveSlot* slot) {
    if (slot == nullptr) return 0;
    // Cleared before the level test, so a slot without a level ends with an empty list and not the
    // last capture's items.
    SaveList_Clear(&slot->goStateList);
    auto* level = static_cast<wadContext*>(slot->levelContext);
    if (level == nullptr) return 0;
    // The level indexes its objects by their last GUID; items go out by identity hash. The
    // order is made in the capture arena when there is one.
    const HashIdTree& tree = level->objectsByPath;
    // Counted first so the order array is allocated once at its exact size; the fill pass below
    // uses the same test and stops at count.
    uint32_t count = 0;
    for (HashIdNode* n = HashIdTree_First(&tree); n != HashIdTree_Nil(); n = HashIdTree_Next(n))
        if (GoSave_HasChange(static_cast<goGameObject*>(n->value))) ++count;
    std::vector<Entry> heap;
    Entry* changed = nullptr;
    if (slot->captureArena != nullptr && count != 0)
        changed =
            static_cast<Entry*>(slot->captureArena->Allocate(count * sizeof(Entry), 16, "GOState order"));
    // No arena, a failed allocation and nothing to sort all end here. The vector is declared
    // outside this block because changed points into it until the function ends.
    if (changed == nullptr) {
        heap.resize(count);
        changed = heap.data();
    }
    uint32_t at = 0;
    for (HashIdNode* n = HashIdTree_First(&tree); n != HashIdTree_Nil() && at < count;
         n = HashIdTree_Next(n)) {
        auto* object = static_cast<goGameObject*>(n->value);
        if (GoSave_HasChange(object)) {
            changed[at] = Entry{SaveIdentity_OfObject(object), at, object};
            ++at;
        }
    }
    // A plain sort with the order as the second key: a stable sort would take heap memory.
    std::sort(changed, changed + at, [](const Entry& x, const Entry& y) {
        // Equal keys fall back to index order: keys 9, 4, 4 at orders 0, 1, 2 go out as orders 1,
        // 2, 0.
        return x.key != y.key ? x.key < y.key : x.order < y.order;
    });
    uint32_t made = 0;
    // Counts items and not candidates: an object GOState_ViewOf refuses, or one for which
    // GOState_CaptureView answers null, adds nothing.
    for (uint32_t i = 0; i < at; ++i)
        if (GOState_Capture(slot, changed[i].object) != nullptr) ++made;
    return made;
}
