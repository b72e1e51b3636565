// Whole client types of a game object switched on and off, and the object's activation and
// deactivation. The enabled mask lives in the state word (bit 10 + n for client type n); the
// clients' own servers do the work (Activate, QueueActivate, CancelRequest ...). Main thread;
// callers serialise the walks.
//
//   goGameObject_DisableClientType(object, kGoClientTypeSound, false, true); // queued, children too
//   if (!goGameObject_IsClientTypeEnabled(object, kGoClientTypeSound, true)) ...
#pragma once

#include <cstdint>

class goGameObject;

/// The child-object client list of a game object.
constexpr int32_t kGoClientTypeChildObject = 1;
constexpr int32_t kGoClientTypeModel = 12;
constexpr uint32_t kGoAllClientTypes = 0x1FFFFFu;

/// Inactive clients are activated (queued unless immediate; an activation already queued is
/// left alone), a pending deactivation is cancelled; the type's bit is set. Recursive: then each
/// child object, depth first.
void goGameObject_EnableClientType(goGameObject* object, int32_t type, bool immediate, bool recursive);
/// The mirror image: active clients are deactivated (not re-queued while a deactivation or a
/// destruction is pending), a pending activation is cancelled; the type's bit is cleared.
void goGameObject_DisableClientType(goGameObject* object, int32_t type, bool immediate, bool recursive);
/// With clients of the type: all of them active. Without: the type's mask bit. Type 12 without
/// strict and without model clients answers from the mask too.
bool goGameObject_IsClientTypeEnabled(const goGameObject* object, int32_t type, bool strict);
/// The 21-bit mask of enabled client types.
uint32_t goGameObject_EnabledMask(const goGameObject* object);
/// Activates at once every inactive client whose type is in the mask (all types, or the flags'
/// default mask); the enabled mask becomes that mask.
void goGameObject_EnableDefaultClientTypes(goGameObject* object, bool all = false);
/// Switches every client off and clears the mask. A child object that was not made as a child
/// and whose record does not belong with the object's (another heap, or a negative joint word)
/// is detached instead.
void goGameObject_DeactivateAll(goGameObject* object);
/// Whether a child object came with the object: made as its child, or its record lies in the
/// heap of the object's record with a joint word that is not negative.
bool goGameObject_IsMadeWithParent(const goGameObject* object, const goGameObject* child);

/// The render block of the object for the current frame: the one stored this frame, else one
/// built by `build` under the object's frame-block lock (so at most one a frame; a null result
/// is stored too and asked again next time). Any thread; `build` takes no lock ranked before it.
using goFrameBlockBuilder = void* (*)(goGameObject* object, void* user);
void* goGameObject_GetFrameBlock(goGameObject* object, uint64_t frame, goFrameBlockBuilder build, void* user);

/// The start animation of an object: its own record's index and time, then each owner's upward;
/// the outermost non-zero index wins and the times add up, the object's own counted once.
struct goStartAnimation {
    int16_t index;
    float time;
};
goStartAnimation goGameObject_GetStartAnimation(const goGameObject* object);

/// The first child object (list order) whose record's name hash matches; with depth > 0 each
/// child's own children are searched, depth - 1, before the next child. Null when none.
goGameObject* goGameObject_FindClientByNameHash(goGameObject* object, uint64_t hash, int32_t depth);
/// Sets flag 0x800 on the object and every object below it.
void goGameObject_MarkTree(goGameObject* object);
