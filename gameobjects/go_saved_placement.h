// Saved placements against their parents: a transform node's link to its parent game object
// captured into a GoSavedState (the node's 40-byte save record, and the parent's pool id, slot
// and array bit when the parent is pooled), and a saved state turned back into a world matrix or
// a parented node once the parent is found again. Main thread (pool lookups).
//
//   GoSavedState_CaptureFromObject(&state, object);
//   ...                                              // the level is rebuilt
//   Mat44 world;
//   if (!GoSavedState_GetWorldMatrix(&world, state)) // the parent is gone: the saved local
#pragma once

#include "core/math/mat44.h"
#include "gameobjects/go_compact_transform.h"

class goGameObject;
class goSoldier;
struct goTransformNode;

/// The node's save record into the link field and its parent into the link bits: bit 0 when the
/// node hangs on an object (kinds 2 and 3) or a live attachment (kind 4), bit 1 with the parent's
/// pool id, slot and array bit when the record names the parent by handle and the parent is
/// pooled (neither bit for an unpooled parent). True when the node has a link.
bool GoSavedState_CaptureParent(GoSavedState* state, const goTransformNode& node);
/// The same for the object's own transform node (false for null).
bool GoSavedState_CaptureFromObject(GoSavedState* state, const goGameObject* object);
/// The unpacked transform times the parent's world matrix, true, when the saved parent is found
/// and the link takes; else the unpacked transform alone, false.
bool GoSavedState_GetWorldMatrix(Mat44* out, const GoSavedState& state);
/// The node given the saved link to the saved parent; false when the parent is gone or the
/// link does not take (the node is then reset).
bool GoSavedState_AttachNode(goTransformNode* node, const GoSavedState& state);
/// The saved link given to a fresh node and, when it takes, the soldier placed from that node with
/// the unpacked transform (goSoldier::SetTransformFromParts, mode 16): its answer, 1 when the
/// soldier's object was re-parented. 0 when the parent is gone, the link does not take or there
/// is no soldier.
int32_t GoSavedState_ApplyToSoldier(goSoldier* soldier, const GoSavedState& state);

/// What a level entity gives a placement: its game object and its joint word (bit 15: the
/// object's model root). Entity_SavedPlacement (script/entity/entity_spawn.h) fills it.
struct SavedPlacementEntity {
    goGameObject* object;
    uint16_t jointWord;
};
/// With an entity: the node hangs on the entity's object when that object is pooled (kind 2, or
/// 3 with bit 15 of the joint word), else takes the link of the object's own node when the
/// object's parent is pooled, else is left as it is. With none (or an entity without an object):
/// the node is placed in the world at the identity, joint -1.
void goTransformNode_ParentToEntity(goTransformNode* node, const SavedPlacementEntity* entity);
