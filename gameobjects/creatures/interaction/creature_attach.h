// A creature's sound emitters (by name, by hash through the objects it carries), the thrown
// objects attached to it at once or on a later frame once their slot is free, and its surface
// remaps and material-effect switches.
//
//   goCreature_PostSoundEvent(creature, {hash, "Voice"});  // unknown names: the default emitter
//   goCreature_AttachThrowableOrDefer(creature, axe, record);
//   goCreature_ProcessDeferredAttachments();                // once a frame, after the interactions
//
// Main thread.
#pragma once

#include <cstdint>

class goClient;
class goCreature;
class goGameObject;

namespace sound::wwise {
struct EventInstance;
}
namespace attachment {
struct ThrowableDesc;
}

struct SoundRequest {
    uint64_t eventHash;
    const char* emitterName; // null or empty: the default emitter
};

/// The record an attachment is made from: its first word, the set's and the thrown object's name
/// hashes and the placement data, copied whole.
struct ThrowableAttachRecord {
    uint64_t word0;
    uint64_t setHash;
    uint64_t objectHash;
    float placement[16];
};

/// What attaching asks of the attachment system (the weapon code's) until it answers itself.
struct AttachServices {
    /// The system holds a thrown object with this name hash.
    bool (*holdsThrowable)(goCreature* creature, uint64_t objectHash);
    /// Frees the slot: a thrown object in hand detached into physics, else the set popped.
    void (*freeSlot)(goCreature* creature, uint64_t objectHash, uint64_t setHash);
    /// The object attached with the record's placement and its set pushed with priority 0.
    void (*attach)(goCreature* creature, goGameObject* object, const ThrowableAttachRecord& record);
    /// The objects of the creature's thrown objects whose carry byte is 1 or 2.
    int32_t (*carriedObjects)(goCreature* creature, goGameObject** out, int32_t capacity);
};
void AttachServices_Install(const AttachServices* services);

// Sound emitters.
goClient* goCreature_FindSoundEmitterByName(goCreature* creature, const char* name);
goClient* goCreature_FindSoundEmitterByHash(goCreature* creature, uint64_t hash);
sound::wwise::EventInstance* goCreature_PostSoundEvent(goCreature* creature, const SoundRequest& request);
sound::wwise::EventInstance* goCreature_PostSoundEventTracked(goCreature* creature,
                                                              const SoundRequest& request);
void goCreature_StopSoundEvent(goCreature* creature, uint64_t hash, const char* name);
void goCreature_PostDefaultSoundByName(goCreature* creature, const char* name);
void goCreature_StopDefaultSoundByName(goCreature* creature, const char* name);
/// The playback rate of the object's sound clients and of the carried objects' ("Playback_Rate_World").
void goCreature_SetSoundPlaybackRate(goCreature* creature, int32_t mode, float rate);

// Thrown-object attachment. A template (`throwable`, may be null) becomes the creature's
// throwable binding, the object and the throw values its throwables read, when the attachment
// is made: a deferred one carries it until then.
void goSoldier_AttachThrowable(goCreature* creature, goGameObject* object,
                               const ThrowableAttachRecord& record,
                               const attachment::ThrowableDesc* throwable = nullptr);
/// At once when the slot is free; else the slot is freed and the attachment waits in the list.
void goCreature_AttachThrowableOrDefer(goCreature* creature, goGameObject* object,
                                       const ThrowableAttachRecord& record,
                                       const attachment::ThrowableDesc* throwable = nullptr);
/// The deferred list's fixed size: a full list refuses the entry (logged).
constexpr int32_t kDeferredAttachmentCapacity = 8;
bool goCreature_QueueDeferredAttachment(goCreature* creature, goGameObject* object,
                                        const ThrowableAttachRecord& record,
                                        const attachment::ThrowableDesc* throwable = nullptr);
void goCreature_RemoveDeferredAttachment(int32_t index);
void goCreature_ProcessDeferredAttachments();
int32_t goCreature_DeferredAttachmentCount();
void goCreature_ClearDeferredAttachments();
/// The list at program start: empty, every record's ids cleared and its throwable at the defaults.
void goCreature_ResetDeferredAttachments();
/// The throwable of record `index` (0 .. capacity - 1, queued or not); null outside the list.
const attachment::ThrowableDesc* goCreature_DeferredAttachmentThrowable(int32_t index);

// Surface remaps and material-effect switches.
void goCreature_SetSurfaceRemap(goCreature* creature, const void* from, const void* to);
void goCreature_RemoveSurfaceRemap(goCreature* creature, const void* from, const void* to);
void goCreature_ApplySurfaceRemap(const goCreature* creature, const void** surface);
void goCreature_SetMaterialEffectSwitches(goCreature* creature, const uint16_t ids[2]);
uint32_t goCreature_GetMaterialEffectSwitches(const goCreature* creature);
void goCreature_ClearMaterialEffectSwitches(goCreature* creature);
