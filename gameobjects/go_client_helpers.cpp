/*
 * Applies small operations to the sound emitters, models and rigid bodies of a game object by
 * walking the object's client list for that type and calling the client's own function on each
 * match. The walks take sub-kind 2 only and do nothing for a null object, so searches then give
 * null or false. Tree-wide forms wrap the same walk in a depth-first pass over child objects.
 * Named sound operations first resolve the emitter through its name hash. Nothing is cached here:
 * state lives in the clients, and each call walks the lists again.
 */
#include "gameobjects/go_client_helpers.h"

#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_server.h"

namespace {

void SetModelFlagOf(goGameObject* object, uint8_t value) {
    goGameObject_ForEachClient(object, kGoClientTypeModel,
                               [&](goClient* m) { mdlClient_SetFlagByte(m, value); });
}

} // namespace

goClient* goGameObject_FindSoundClient(const goGameObject* object, uint64_t hash) {
    goClient* found = nullptr;
    goGameObject_ForEachClient(object, kGoClientTypeSound, [&](goClient* e) {
        // The walk cannot stop early, so the null test keeps the first match; of two emitters with
        // the same name, the one added earlier wins.
        if (found == nullptr && sndEmitter_NameHash(e) == hash) found = e;
    });
    return found;
}

goClient* goGameObject_FindSoundClientByName(const goGameObject* object, const char* name) {
    return goGameObject_FindSoundClient(object, name != nullptr ? StringHash64NoCase(name) : 0);
}

void goGameObject_StopSounds(goGameObject* object) {
    goGameObject_ForEachClient(object, kGoClientTypeSound, [](goClient* e) { sndEmitter_Stop(e); });
}

void goGameObject_SetSoundPosition(goGameObject* object, const float position[4]) {
    goGameObject_ForEachClient(object, kGoClientTypeSound,
                               [&](goClient* e) { sndEmitter_SetFixedPosition(e, position); });
}

void goGameObject_SetSoundPlaybackRate(goGameObject* object, int32_t mode, float rate) {
    goGameObject_ForEachClient(object, kGoClientTypeSound, [&](goClient* e) {
        sndEmitter_SetPlaybackRate(e, mode, rate);
        // The two parameters do not follow `rate`: mode 1 with a rate of 2.0 still sets both to
        // 0.5. Other modes leave them as they were.
        if (mode == 0 || mode == 1) {
            sndEmitter_SetParameter(e, "Playback_Rate_World", 0.5f);
            sndEmitter_SetParameter(e, "Playback_Rate", 0.5f);
        }
    });
}

void goGameObject_SkipNextSoundEvent(goGameObject* object, const goSoundEventRef& event) {
    if (goClient* e = goGameObject_FindSoundClientByName(object, event.emitterName))
        sndEmitter_SkipNextEvent(e, event.eventHash);
}

void goGameObject_PostSoundEvent(goGameObject* object, const goSoundEventRef& event, bool flag) {
    if (goClient* e = goGameObject_FindSoundClientByName(object, event.emitterName))
        sndEmitter_PostEvent(e, event.eventHash, flag ? 1 : 0);
}

void goGameObject_SetModelFlag(goGameObject* object) {
    SetModelFlagOf(object, 1);
}
void goGameObject_ClearModelFlag(goGameObject* object) {
    SetModelFlagOf(object, 0);
}
void goGameObject_SetModelFlagRecursive(goGameObject* object) {
    goGameObject_ForEachInTree(object, [](goGameObject* o) { SetModelFlagOf(o, 1); });
}
void goGameObject_ClearModelFlagRecursive(goGameObject* object) {
    goGameObject_ForEachInTree(object, [](goGameObject* o) { SetModelFlagOf(o, 0); });
}

void goGameObject_MarkRenderInstanceTree(goGameObject* object) {
    goGameObject_ForEachInTree(object, [](goGameObject* o) {
        goGameObject_ForEachClient(o, kGoClientTypeModel, [](goClient* m) { mdlClient_MarkInstance(m); });
    });
}

void goGameObject_SetModelByte(goGameObject* object, uint8_t value) {
    goGameObject_ForEachInTree(object, [&](goGameObject* o) {
        goGameObject_ForEachClient(o, kGoClientTypeModel,
                                   [&](goClient* m) { mdlClient_SetSecondByte(m, value); });
    });
}

bool goGameObject_IsAnyBodyHeld(const goGameObject* object) {
    bool held = false;
    goGameObject_ForEachClient(object, kGoClientTypePhysics, [&](goClient* b) {
        // Once one held body is found, the remaining ones are no longer queried.
        held = held || (phyBody_StateFlags(b) & kGoBodyHeld) != 0;
    });
    return held;
}

void goGameObject_SetBodiesHeld(goGameObject* object, bool held) {
    goGameObject_ForEachClient(object, kGoClientTypePhysics, [&](goClient* b) {
        // The masked bit is turned into a bool before comparing, so a state of 0x5 counts as held
        // and is skipped when `held` is true. Bodies already in the wanted state get no call.
        if (((phyBody_StateFlags(b) & kGoBodyHeld) != 0) != held) phyBody_SetHeld(b, held);
    });
}

Vec4 goGameObject_GetModelAnchorPosition(goGameObject* object) {
    Mat44 world;
    // Unlike the list walks, this needs a non-null object. The matrix serves the fallback at the
    // end.
    object->transform.GetWorldMatrix(&world);
    goClient* model = nullptr;
    goGameObject_ForEachClient(object, kGoClientTypeModel, [&](goClient* m) {
        // Only the first model in the list supplies the anchor.
        if (model == nullptr) model = m;
    });
    int32_t joint = 0;
    Float3 offset{};
    // The joint and offset count only when mdlClient_GetAnchor returns true; a false result falls
    // through to the object's position, as a missing model or skeleton does.
    if (model != nullptr && object->skeleton != nullptr && mdlClient_GetAnchor(model, &joint, &offset)) {
        Mat44 anchor;
        // Takes the joint's matrix from the skeleton's cache when that is current, otherwise
        // computes this one joint. The two calls order their arguments differently.
        if (anmSkeleton_IsWorldCacheCurrent(object->skeleton))
            anmSkeleton_GetJointWorldMatrix(object->skeleton, joint, &anchor);
        else
            anmSkeleton_ComputeJointWorldMatrix(object->skeleton, &anchor, joint);
        // With w = 1 the matrix's translation applies to the offset; a w of 0 would only rotate
        // and scale it.
        return Mat44_Transform(Vec4_Set(offset.x, offset.y, offset.z, 1.0f), anchor);
    }
    return Mat44_Transform(Vec4_Set(0, 0, 0, 1.0f), world);
}

goGameObject* goGameObject_FindObjectByIdPath(wadContext* level, const void* record, const GuidList& path) {
    const goInstanceRecord* instance = goRecord_AsInstance(static_cast<const svrClientParm*>(record));
    // One slot must be free for the record's id: a path of kGuidListCapacity - 1 entries still
    // fits, a full one gives null.
    if (instance == nullptr || path.count >= kGuidListCapacity) return nullptr;
    // Works on a copy, so the caller's path is unchanged, then hands over to the two-argument
    // overload.
    GuidList full = path;
    full.entries[full.count++] = instance->id;
    return goGameObject_FindObjectByIdPath(level, full);
}
