/*
 * Picks the emitter for a creature's sounds, attaches thrown objects now or later, and edits the
 * remaps and switches stored in the creature. Sound calls search the creature's own object, then
 * what it carries; lookups by name end at the default emitter. Attaching goes through the
 * callbacks in g_attach. When the slot is taken, it is freed and a record goes into g_deferred,
 * which goCreature_ProcessDeferredAttachments works through on later calls. Records hold object
 * ids instead of pointers, so an object that has gone by then is noticed and its record dropped.
 */
#include "gameobjects/creatures/interaction/creature_attach.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/interaction/creature_interaction.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "sound/emitter.h"

namespace {

// A copy of the installed table; installing null empties it. A callback may be null, so each use
// tests it first.
AttachServices g_attach{};

// One waiting attachment. An id is 0 when its object was null or had no valid id. hasThrowable
// records whether a template was supplied, because throwable holds some value either way.
struct DeferredAttachment {
    uint64_t creatureId;
    uint64_t objectId;
    ThrowableAttachRecord record;
    attachment::ThrowableDesc throwable;
    bool hasThrowable;
};
// Waiting records fill [0, g_deferredCount) without gaps; anything past the count is leftover
// data.
DeferredAttachment g_deferred[kDeferredAttachmentCapacity];
int32_t g_deferredCount = 0;

constexpr int32_t kCarriedObjectsMax = 16;

// The cast is not checked at run time, so the client must really be a Wwise emitter.
sound::wwise::WwiseEmitter* Emitter(goClient* client) {
    return static_cast<sound::wwise::WwiseEmitter*>(client);
}

uint64_t AttachIdOf(const goGameObject* object) {
    const uint64_t id = object != nullptr ? GameObjectId_Of(object) : 0;
    return (id & kGoIdValid) != 0 ? id : 0;
}

} // namespace

void AttachServices_Install(const AttachServices* services) {
    g_attach = services != nullptr ? *services : AttachServices{};
}

// The creature's own object wins over carried ones, which are tried in the order the callback
// lists them. Null means not found: the fallback to the default emitter belongs to
// goCreature_FindSoundEmitterByName.
goClient* goCreature_FindSoundEmitterByHash(goCreature* creature, uint64_t hash) {
    if (creature == nullptr) return nullptr;
    if (goClient* own = goGameObject_FindSoundClient(creature->gameObject, hash)) return own;
    if (g_attach.carriedObjects == nullptr) return nullptr;
    goGameObject* carried[kCarriedObjectsMax];
    const int32_t n = g_attach.carriedObjects(creature, carried, kCarriedObjectsMax);
    // The second bound keeps the loop inside the array even if the callback returns more than the
    // capacity: a result of 20 still reads 16 entries.
    for (int32_t i = 0; i < n && i < kCarriedObjectsMax; ++i)
        if (goClient* c = goGameObject_FindSoundClient(carried[i], hash)) return c;
    return nullptr;
}

// The hash ignores case, so "Voice" and "VOICE" find the same emitter. The result is still null
// when the creature has no default emitter, so callers test it.
goClient* goCreature_FindSoundEmitterByName(goCreature* creature, const char* name) {
    if (creature == nullptr) return nullptr;
    if (name == nullptr || name[0] == '\0') return creature->defaultSoundEmitter;
    goClient* found = goCreature_FindSoundEmitterByHash(creature, StringHash64NoCase(name));
    return found != nullptr ? found : creature->defaultSoundEmitter;
}

sound::wwise::EventInstance* goCreature_PostSoundEvent(goCreature* creature, const SoundRequest& request) {
    goClient* emitter = goCreature_FindSoundEmitterByName(creature, request.emitterName);
    return emitter != nullptr ? Emitter(emitter)->PostEventByHash(request.eventHash, 0, 0) : nullptr;
}

sound::wwise::EventInstance* goCreature_PostSoundEventTracked(goCreature* creature,
                                                              const SoundRequest& request) {
    goClient* emitter = goCreature_FindSoundEmitterByName(creature, request.emitterName);
    return emitter != nullptr ? Emitter(emitter)->PostEventByHash(request.eventHash, 1, 0) : nullptr;
}

// The emitter is looked up afresh, so the stop reaches the one the name resolves to now, which
// need not be the one the event was posted on.
void goCreature_StopSoundEvent(goCreature* creature, uint64_t hash, const char* name) {
    if (goClient* emitter = goCreature_FindSoundEmitterByName(creature, name))
        Emitter(emitter)->StopEventByHash(hash);
}

void goCreature_PostDefaultSoundByName(goCreature* creature, const char* name) {
    if (creature != nullptr && creature->defaultSoundEmitter != nullptr && name != nullptr)
        Emitter(creature->defaultSoundEmitter)->PostEventByName(name, 0);
}

void goCreature_StopDefaultSoundByName(goCreature* creature, const char* name) {
    if (creature != nullptr && creature->defaultSoundEmitter != nullptr && name != nullptr && name[0] != '\0')
        Emitter(creature->defaultSoundEmitter)->StopEventByName(name);
}

void goCreature_SetSoundPlaybackRate(goCreature* creature, int32_t mode, float rate) {
    if (creature == nullptr) return;
    goGameObject_SetSoundPlaybackRate(creature->gameObject, mode, rate);
    if (g_attach.carriedObjects == nullptr) return;
    goGameObject* carried[kCarriedObjectsMax];
    const int32_t n = g_attach.carriedObjects(creature, carried, kCarriedObjectsMax);
    for (int32_t i = 0; i < n && i < kCarriedObjectsMax; ++i)
        goGameObject_SetSoundPlaybackRate(carried[i], mode, rate);
}

// Both the immediate and the deferred route end here. The slot is not tested, so callers must know
// it is free. A null throwable leaves the system's present binding as it is.
void goSoldier_AttachThrowable(goCreature* creature, goGameObject* object,
                               const ThrowableAttachRecord& record,
                               const attachment::ThrowableDesc* throwable) {
    if (creature == nullptr || creature->GetAttachmentSystem() == nullptr) return;
    // The binding is the system's own: the object's throwable reads its values once attached.
    if (throwable != nullptr)
        if (attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(creature))
            system->SetThrowableDesc(object, *throwable);
    if (g_attach.attach != nullptr) g_attach.attach(creature, object, record);
}

// Without a holdsThrowable callback the slot counts as free. Once it is found taken, the record
// waits even if freeSlot empties it at once: the earliest attachment is in the next
// goCreature_ProcessDeferredAttachments.
void goCreature_AttachThrowableOrDefer(goCreature* creature, goGameObject* object,
                                       const ThrowableAttachRecord& record,
                                       const attachment::ThrowableDesc* throwable) {
    if (creature == nullptr || creature->GetAttachmentSystem() == nullptr) return;
    if (g_attach.holdsThrowable == nullptr || !g_attach.holdsThrowable(creature, record.objectHash)) {
        goSoldier_AttachThrowable(creature, object, record, throwable);
        return;
    }
    if (g_attach.freeSlot != nullptr) g_attach.freeSlot(creature, record.objectHash, record.setHash);
    goCreature_QueueDeferredAttachment(creature, object, record, throwable);
}

// Record and template are copied, so neither has to outlive the call. With 8 records waiting, a
// ninth returns false and the waiting ones stay.
bool goCreature_QueueDeferredAttachment(goCreature* creature, goGameObject* object,
                                        const ThrowableAttachRecord& record,
                                        const attachment::ThrowableDesc* throwable) {
    if (creature == nullptr) return false;
    if (g_deferredCount >= kDeferredAttachmentCapacity) {
        tb::DebugPrintf("attachment: the deferred list is full (%d): the attachment to %s is refused\n",
                        kDeferredAttachmentCapacity, creature->debugName);
        return false;
    }
    DeferredAttachment& e = g_deferred[g_deferredCount++];
    e = DeferredAttachment{
        AttachIdOf(creature->gameObject), AttachIdOf(object), record, {}, throwable != nullptr};
    if (throwable != nullptr) e.throwable = *throwable;
    return true;
}

// The last record fills the hole, so order is not kept: removing index 1 from A, B, C, D leaves A,
// D, C. A loop that removes must look at the same index again.
void goCreature_RemoveDeferredAttachment(int32_t index) {
    if (index < 0 || index >= g_deferredCount) return;
    g_deferred[index] = g_deferred[--g_deferredCount];
}

// A record is kept while its slot is taken, attached and removed once the slot is free, or dropped
// when the creature, its attachment system or the object is gone. The index advances only past a
// kept record.
void goCreature_ProcessDeferredAttachments() {
    for (int32_t i = 0; i < g_deferredCount;) {
        const DeferredAttachment& e = g_deferred[i];
        goGameObject* creatureObject = Interaction_PresentObject(e.creatureId);
        goGameObject* object = Interaction_PresentObject(e.objectId);
        goCreature* creature =
            creatureObject != nullptr ? dynamic_cast<goCreature*>(creatureObject->controller) : nullptr;
        if (creature != nullptr && object != nullptr && creature->GetAttachmentSystem() != nullptr) {
            if (g_attach.holdsThrowable != nullptr &&
                g_attach.holdsThrowable(creature, e.record.objectHash)) {
                ++i; // the slot is still taken: a later frame
                continue;
            }
            // The reference e points at slot i, which the removal overwrites, so the copy has to
            // come first. Removing before attaching also frees the place should the attach
            // callback queue another record.
            const DeferredAttachment taken = e;
            goCreature_RemoveDeferredAttachment(i); // the moved-in entry is examined next
            goSoldier_AttachThrowable(creature, object, taken.record,
                                      taken.hasThrowable ? &taken.throwable : nullptr);
            continue;
        }
        goCreature_RemoveDeferredAttachment(i);
    }
}

int32_t goCreature_DeferredAttachmentCount() {
    return g_deferredCount;
}
// Resets the count alone; the old records remain readable through
// goCreature_DeferredAttachmentThrowable.
void goCreature_ClearDeferredAttachments() {
    g_deferredCount = 0;
}

void goCreature_ResetDeferredAttachments() {
    g_deferredCount = 0;
    for (DeferredAttachment& e : g_deferred) {
        e = DeferredAttachment{};
        // Has to follow the assignment, which would overwrite the defaults.
        attachment::ThrowableDesc_InitDefaults(&e.throwable);
    }
}

// The pointer leads into the array itself, so a later queue, removal or reset can change what it
// shows.
const attachment::ThrowableDesc* goCreature_DeferredAttachmentThrowable(int32_t index) {
    if (index < 0 || index >= kDeferredAttachmentCapacity) return nullptr;
    return &g_deferred[index].throwable;
}

// A known source gets its target replaced, so this function never adds a second pair for it. At
// kCapacity pairs a new source is not added, but existing ones can still be changed.
void goCreature_SetSurfaceRemap(goCreature* creature, const void* from, const void* to) {
    if (creature == nullptr) return;
    CreatureSurfaceRemaps& r = creature->surfaceRemaps;
    for (int32_t i = 0; i < r.count; ++i)
        if (r.pairs[i].from == from) {
            r.pairs[i].to = to;
            return;
        }
    if (r.count < CreatureSurfaceRemaps::kCapacity) r.pairs[r.count++] = {from, to};
}

// Both ends must match, so a caller cannot remove a mapping that has since been replaced: after A
// to B became A to C, removing A to B does nothing.
void goCreature_RemoveSurfaceRemap(goCreature* creature, const void* from, const void* to) {
    if (creature == nullptr) return;
    CreatureSurfaceRemaps& r = creature->surfaceRemaps;
    for (int32_t i = 0; i < r.count; ++i)
        if (r.pairs[i].from == from && r.pairs[i].to == to) {
            r.pairs[i] = r.pairs[--r.count];
            return;
        }
}

void goCreature_ApplySurfaceRemap(const goCreature* creature, const void** surface) {
    if (creature == nullptr || surface == nullptr) return;
    const CreatureSurfaceRemaps& r = creature->surfaceRemaps;
    for (int32_t i = 0; i < r.count; ++i)
        if (*surface == r.pairs[i].from) *surface = r.pairs[i].to;
}

void goCreature_SetMaterialEffectSwitches(goCreature* creature, const uint16_t ids[2]) {
    if (creature == nullptr || ids == nullptr) return;
    creature->materialEffectSwitches[0] = ids[0];
    creature->materialEffectSwitches[1] = ids[1];
}
// The first id fills the low 16 bits and the second the high ones: 0x0012 and 0x0034 give
// 0x00340012. Widening before the shift matters, because a uint16_t would be promoted to signed
// int and 0x8000 << 16 does not fit there.
uint32_t goCreature_GetMaterialEffectSwitches(const goCreature* creature) {
    if (creature == nullptr) return 0;
    return uint32_t(creature->materialEffectSwitches[0]) |
           (uint32_t(creature->materialEffectSwitches[1]) << 16);
}
void goCreature_ClearMaterialEffectSwitches(goCreature* creature) {
    if (creature == nullptr) return;
    creature->materialEffectSwitches[0] = creature->materialEffectSwitches[1] = 0;
}
