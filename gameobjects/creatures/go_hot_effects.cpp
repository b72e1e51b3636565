// A creature's hot effects: spawned while its hot spot stays hot, faded on the first cold frame,
// released once their fade has finished.
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/go_soldier_status.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_data_view.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"

#include <cstring>

namespace {

// Any hook may be null, so each use here tests its pointer first and falls back to a default.
constinit SoldierStatusHooks g_statusHooks{};
// The client type of effect clients.
constexpr int32_t kEffectClientType = 8;

void SetIntensity(goGameObject* object, float intensity) {
    if (object == nullptr || g_statusHooks.setEffectIntensity == nullptr) return;
    // An object can carry several effect clients; the intensity goes to each one of the matching
    // sub-kind and the others are passed over.
    for (goClient* c = object->FirstClient(kEffectClientType); c != nullptr; c = c->objectLink)
        if (c->SubKind() == kEffectSubKindIntensity) g_statusHooks.setEffectIntensity(c, intensity);
}

// The soldier tuning's hot effects where they lie in its package.
const dc::tHotFx* EnterHotFx(const goSoldier* creature, uint32_t* count) {
    *count = 0;
    // The count is already 0 before the early return, so a creature without tuning or entries
    // makes the loops in HotEffects_Update run zero times.
    const dc::tSoldier* tuning = creature->SoldierRecord();
    if (tuning == nullptr || tuning->EnterHotFx.Count() == 0) return nullptr;
    return Creature_DataView(tuning).Elements(tuning->EnterHotFx, count);
}

const dc::tPartFXMap* DescriptorOf(const dc::tHotFx& entry) {
    const dc::tPartFXMap* d = entry.Fx;
    return d != nullptr ? Creature_DataView(d).Record<dc::tPartFXMap>(d) : nullptr;
}

} // namespace

void SoldierStatusHooks_Install(const SoldierStatusHooks* hooks) {
    // The hooks are copied, so the caller's struct need not outlive the call; null puts back the
    // empty set.
    g_statusHooks = hooks != nullptr ? *hooks : SoldierStatusHooks{};
}

const SoldierStatusHooks& SoldierStatusHooks_Installed() {
    return g_statusHooks;
}

float HotEffects_HalfToFloat(uint16_t half) {
    return HalfToFloatFast(half);
}

int32_t HotEffects_FirstFree(const HotEffectSlot* slots) {
    // Fading slots count as taken, so an effect that is still fading can leave no room for a new
    // one.
    for (int32_t i = 0; i < kHotEffectSlots; ++i)
        if (slots[i].state == kHotSlotFree) return i;
    return -1;
}

goGameObject* HotEffects_SpawnObject(goGameObject* creatureObject, const char* templateName,
                                     const float scale[3], uint64_t jointHash) {
    const auto* record = static_cast<const svrClientParm*>(wadLookupByName(templateName));
    if (record == nullptr || creatureObject == nullptr) return nullptr;
    goGameObject* object = goSpawnPool_Spawn(record);
    if (object == nullptr) return nullptr;
    // Without the hook, or when the joint is not found, the effect is attached to joint 0 instead
    // of being dropped.
    const int32_t found =
        g_statusHooks.findJoint != nullptr ? g_statusHooks.findJoint(creatureObject, jointHash) : -1;
    const int32_t joint = found >= 0 ? found : 0;
    goGameObject_SetModelFlag(object);
    // The spawned object leaves its current parent before it is attached to the creature's joint.
    object->DetachFromParent();
    object->transform.node.AttachToObject(creatureObject, static_cast<uint16_t>(joint));
    goGameObject_AddClient(creatureObject, object);
    goGameObject_RefreshInheritedState(object);
    Mat44 local = Mat44_Identity();
    local.r[0] = Vec4_Set(scale[0], 0.0f, 0.0f, 0.0f);
    local.r[1] = Vec4_Set(0.0f, scale[1], 0.0f, 0.0f);
    local.r[2] = Vec4_Set(0.0f, 0.0f, scale[2], 0.0f);
    // The local matrix holds only the scale, with no offset, so the effect sits at the joint's
    // origin. It is written directly, so the generation is advanced and the node marked changed
    // afterwards.
    object->transform.local = local;
    TransformGeneration_Advance();
    object->transform.node.MarkChanged();
    SetIntensity(object, 1.0f);
    return object;
}

int32_t HotEffects_Spawn(HotEffectSlot* slots, goGameObject* creatureObject, wadContext* package,
                         const dc::tPartFXMap* descriptor) {
    if (descriptor == nullptr) return -1;
    const char* name = Creature_DataView(descriptor).Text(descriptor->FX);
    // Everything that can fail without spawning is tested before the package context is pushed, so
    // these returns have no context to pop.
    if (name == nullptr || name[0] == '\0') return -1;
    const int32_t slot = HotEffects_FirstFree(slots);
    if (slot < 0) return -1;
    wadServer* wads = package != nullptr ? wadServer_Get() : nullptr;
    // The context is pushed so that the template name is looked up with this package in force. The
    // pop must stay ahead of the object test below, or a failed spawn would leave the context on
    // the stack.
    if (wads != nullptr) wads->PushContext(package);
    const float scale[3] = {HotEffects_HalfToFloat(descriptor->Scale.X.bits),
                            HotEffects_HalfToFloat(descriptor->Scale.Y.bits),
                            HotEffects_HalfToFloat(descriptor->Scale.Z.bits)};
    goGameObject* object = HotEffects_SpawnObject(creatureObject, name, scale, descriptor->Joint);
    if (wads != nullptr) wads->PopContext();
    if (object == nullptr) return -1;
    // The slot is filled only after the spawn has succeeded, so a failure leaves it free.
    slots[slot] = HotEffectSlot{descriptor, object, kHotSlotShown};
    return slot;
}

void HotEffects_FadeOutSlot(HotEffectSlot* slots, int32_t i) {
    // Only a shown slot can start to fade, so repeated fade requests do nothing and the callers
    // below can pass any slot.
    if (i < 0 || i >= kHotEffectSlots || slots[i].state != kHotSlotShown) return;
    goGameObject_ClearModelFlag(slots[i].object);
    SetIntensity(slots[i].object, 0.0f);
    slots[i].state = kHotSlotFading;
}

void HotEffects_FadeOutDescriptor(HotEffectSlot* slots, const dc::tPartFXMap* descriptor) {
    // Matches by pointer, and one descriptor may fill several slots, which then all fade. Spawn
    // refuses a null descriptor, so null finds no slot that Spawn filled.
    for (int32_t i = 0; i < kHotEffectSlots; ++i)
        if (slots[i].descriptor == descriptor) HotEffects_FadeOutSlot(slots, i);
}

void HotEffects_FadeOutObject(HotEffectSlot* slots, const goGameObject* object) {
    for (int32_t i = 0; i < kHotEffectSlots; ++i)
        if (slots[i].object == object) HotEffects_FadeOutSlot(slots, i);
}

void HotEffects_FadeOutAll(HotEffectSlot* slots) {
    for (int32_t i = 0; i < kHotEffectSlots; ++i) HotEffects_FadeOutSlot(slots, i);
}

bool HotEffects_IsFadeDone(const HotEffectSlot* slots, int32_t i) {
    if (i < 0 || i >= kHotEffectSlots || slots[i].state != kHotSlotFading) return false;
    const goGameObject* object = slots[i].object;
    // With no object or no hook there is nothing to wait for, so the fade counts as done at once.
    if (object == nullptr || g_statusHooks.effectActive == nullptr) return true;
    // One fade client that is still active holds the slot back; an object without such clients is
    // done immediately.
    for (goClient* c = object->FirstClient(kEffectClientType); c != nullptr; c = c->objectLink)
        if (c->SubKind() == kEffectSubKindFade && g_statusHooks.effectActive(c)) return false;
    return true;
}

bool HotEffects_IsFading(const HotEffectSlot* slots, const goGameObject* object) {
    for (int32_t i = 0; i < kHotEffectSlots; ++i)
        if (slots[i].state == kHotSlotFading && slots[i].object == object) return true;
    return false;
}

bool HotEffects_AllIdle(const HotEffectSlot* slots) {
    // A slot whose fade is done but which has not been released yet also counts as idle. One free
    // slot and one finished slot give true; a single shown slot gives false.
    for (int32_t i = 0; i < kHotEffectSlots; ++i)
        if (slots[i].state != kHotSlotFree && !HotEffects_IsFadeDone(slots, i)) return false;
    return true;
}

void HotEffects_ReleaseSlot(HotEffectSlot* slots, int32_t i) {
    if (i < 0 || i >= kHotEffectSlots || slots[i].state == kHotSlotFree) return;
    // The object is released before the slot is reset, since the slot holds the pointer to it. A
    // shown effect goes too, without a fade.
    if (slots[i].object != nullptr) goGameObject_Release(slots[i].object);
    slots[i] = HotEffectSlot{};
}

void HotEffects_ReleaseFinished(HotEffectSlot* slots) {
    for (int32_t i = 0; i < kHotEffectSlots; ++i)
        if (HotEffects_IsFadeDone(slots, i)) HotEffects_ReleaseSlot(slots, i);
}

void HotEffects_ReleaseTemplate(HotEffectSlot* slots, const char* templateName) {
    if (templateName == nullptr) return;
    for (int32_t i = 0; i < kHotEffectSlots; ++i) {
        // Compares template names, not descriptors, so different descriptors naming the same
        // template are all released, whether shown or fading.
        const dc::tPartFXMap* d = slots[i].descriptor;
        const char* name = d != nullptr ? Creature_DataView(d).Text(d->FX) : nullptr;
        if (slots[i].state != kHotSlotFree && name != nullptr && std::strcmp(name, templateName) == 0)
            HotEffects_ReleaseSlot(slots, i);
    }
}

void HotEffects_ReleaseAll(HotEffectSlot* slots) {
    for (int32_t i = 0; i < kHotEffectSlots; ++i) HotEffects_ReleaseSlot(slots, i);
}

// Runs one frame of the hot state: spawn on the first hot frame, start the fade on the first cold
// one, then release what has finished. hotRequest is the frame's input and hotShown remembers the
// previous state, so a steady hot or cold spell does nothing new.
void HotEffects_Update(goSoldier* creature) {
    if (creature == nullptr) return;
    HotEffectSlot* slots = creature->hotEffects;
    uint32_t count = 0;
    const dc::tHotFx* entries = EnterHotFx(creature, &count);
    if (creature->hotRequest != 0 && creature->hotShown == 0) {
        if (goPlayer* player = goPlayer_Current(); player != nullptr) {
            const goSoldier* hero = player->creature;
            // The package comes from the player's creature, not from the creature that is hot;
            // without one, the spawn goes ahead with no context pushed.
            wadContext* package = hero != nullptr ? hero->objectDataContext : nullptr;
            // Several entries can share the hot handle, and each of them spawns its own effect.
            for (uint32_t i = 0; i < count; ++i)
                if (entries[i].Handle == creature->hotHandle)
                    HotEffects_Spawn(slots, creature->gameObject, package, DescriptorOf(entries[i]));
            if (g_statusHooks.markSkeletonDirty != nullptr) g_statusHooks.markSkeletonDirty(creature);
        }
        // Set even when nothing was spawned, so the spawn is tried once per hot spell and not
        // every frame.
        creature->hotShown = 1;
    }
    if (creature->hotRequest == 0 && creature->hotShown != 0) {
        // Fades the effects of every entry, not only those of the current handle, so a handle
        // changed during the hot spell leaves none behind.
        for (uint32_t i = 0; i < count; ++i) HotEffects_FadeOutDescriptor(slots, DescriptorOf(entries[i]));
        creature->hotShown = 0;
    }
    // Runs after the fade has been started, so an effect with no active fade client is released in
    // this same call.
    HotEffects_ReleaseFinished(slots);
    // The request lasts one frame: it must be set again before the next update, or that update
    // counts as cold.
    creature->hotRequest = 0;
}
