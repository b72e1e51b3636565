// Conveniences on a game object's sound emitters, model clients and rigid bodies, the model
// anchor and the look-up of an object by a record's id path. The clients themselves are reached
// through their owners' operations (gameobjects/seams.h until those owners exist). Main thread.
//
//   goGameObject_PostSoundEvent(object, {StringHash64NoCase("Hit"), "Voice"}, true);
//   goGameObject_SetBodiesHeld(object, true);
#pragma once

#include "core/math/vec4.h"
#include "core/text/guid.h"
#include "gameobjects/go_game_object.h"

#include <cstdint>
#include <utility>

class goClient;
class goGameObject;
class wadContext;

constexpr int32_t kGoClientTypeSound = 11;
constexpr int32_t kGoClientTypePhysics = 15;
/// The sub-kind of sound emitters, models and rigid bodies in their client lists.
constexpr int32_t kGoClientSubKindMain = 2;
/// Rigid-body state flag: the body is held.
constexpr uint32_t kGoBodyHeld = 0x4;

/// Calls `fn` with each client of one type and sub-kind (-1: any) of this object only.
template <class Fn>
void goGameObject_ForEachClient(const goGameObject* object, int32_t type, int32_t kind, Fn&& fn) {
    if (object == nullptr) return;
    goClientIterator it = goClientIterator::Over(object, int16_t(type - 1), int16_t(type - 1), kind);
    for (goClient* c = it.Next(); c != nullptr; c = it.Next()) fn(c);
}
/// The same for the main sub-kind.
template <class Fn> void goGameObject_ForEachClient(const goGameObject* object, int32_t type, Fn&& fn) {
    goGameObject_ForEachClient(object, type, kGoClientSubKindMain, std::forward<Fn>(fn));
}

/// Calls `fn` with the object, then its child objects depth first.
template <class Fn> void goGameObject_ForEachInTree(goGameObject* object, Fn&& fn) {
    if (object == nullptr) return;
    fn(object);
    for (goClient* c = object->clientLists[0]; c != nullptr;) {
        goClient* next = c->objectLink;
        goGameObject_ForEachInTree(static_cast<goGameObject*>(c), fn);
        c = next;
    }
}

/// The emitter whose case-insensitive name hash equals `hash`, or null.
goClient* goGameObject_FindSoundClient(const goGameObject* object, uint64_t hash);
/// The same by name; a null name hashes to 0.
goClient* goGameObject_FindSoundClientByName(const goGameObject* object, const char* name);
/// Every emitter runs its deferred events and stops playing.
void goGameObject_StopSounds(goGameObject* object);
/// Every emitter sounds from a fixed position.
void goGameObject_SetSoundPosition(goGameObject* object, const float position[4]);
/// Every emitter takes the playback rate; modes 0 and 1 also set its two rate parameters to 0.5.
void goGameObject_SetSoundPlaybackRate(goGameObject* object, int32_t mode, float rate);

/// An event for one named emitter of an object.
struct goSoundEventRef {
    uint64_t eventHash;
    const char* emitterName;
};
/// The named emitter skips its next post of the event; no emitter, nothing.
void goGameObject_SkipNextSoundEvent(goGameObject* object, const goSoundEventRef& event);
/// Posts the event by hash on the named emitter.
void goGameObject_PostSoundEvent(goGameObject* object, const goSoundEventRef& event, bool flag);

/// The per-model flag byte of every model client (Recursive: of every descendant too).
void goGameObject_SetModelFlag(goGameObject* object);
void goGameObject_ClearModelFlag(goGameObject* object);
void goGameObject_SetModelFlagRecursive(goGameObject* object);
void goGameObject_ClearModelFlagRecursive(goGameObject* object);
/// Bit 16 of the render-instance flags of every model client of the object and its descendants,
/// depth first.
void goGameObject_MarkRenderInstanceTree(goGameObject* object);
/// The second per-model byte of every model client of the object and its descendants.
void goGameObject_SetModelByte(goGameObject* object, uint8_t value);

/// Whether any rigid body has its held bit.
bool goGameObject_IsAnyBodyHeld(const goGameObject* object);
/// Sets or clears the held bit of every rigid body whose bit differs.
void goGameObject_SetBodiesHeld(goGameObject* object, bool held);

/// With a model client and a skeleton: the model's anchor offset placed by the anchor joint's
/// world matrix; otherwise the object's world position. w = 1.
Vec4 goGameObject_GetModelAnchorPosition(goGameObject* object);

/// The object of the level whose id path is `path` followed by the instance record's GUID
/// (byte 184); null when none or the record is not an instance record.
goGameObject* goGameObject_FindObjectByIdPath(wadContext* level, const void* record, const GuidList& path);
