/*
 * Turns a transform node's parent link into bytes and flag bits, and back again. Capture stores
 * the node's record and, for a pooled parent, where to look it up. The three functions that read a
 * state back go through Attach, which finds the parent, patches the record and loads it into a
 * node. Where just a matrix or a soldier's placement is wanted, that node is a temporary one,
 * initialised and destroyed within the call.
 */
#include "gameobjects/go_saved_placement.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"

#include <cstring>

static_assert(sizeof(goTransformNodeSaveRecord) <= kSavedLinkBytes);
// The link word lies at byte 48 of the saved state.
static_assert(20 + offsetof(goTransformNodeSaveRecord, linkWord) == 48);

namespace {

goTransformNodeSaveRecord RecordOf(const GoSavedState& state) {
    goTransformNodeSaveRecord record;
    // Copied out as bytes, since the link field is storage and not a record object.
    std::memcpy(&record, state.link, sizeof record);
    return record;
}

/// The saved parent, when the state names one by id; null when it is gone or none is named.
goGameObject* SavedParent(const GoSavedState& state, bool* named) {
    *named = (state.linkBits & kSavedLinkParentId) != 0;
    return *named ? GameObjectPool_Lookup(state.parentPool, state.parentSlot, state.parentArray != 0)
                  : nullptr;
}

bool IsPooled(const goGameObject* object) {
    return object != nullptr && (object->state & kGoStateRegistered) != 0;
}

bool Attach(goTransformNode* node, const GoSavedState& state) {
    // Bit 0 alone is enough to go on: without bit 1 no parent is named, and the record is loaded
    // with a null parent. A parent that is named but cannot be found ends the attempt here.
    if ((state.linkBits & kSavedLinkParent) == 0) return false;
    bool named = false;
    goGameObject* parent = SavedParent(state, &named);
    if (named && parent == nullptr) return false;
    goTransformNodeSaveRecord record = RecordOf(state);
    // The pool may have moved the parent to another slot's id bits since the record was made.
    if (parent != nullptr) {
        record.parentPoolId = parent->poolId;
        record.parentSlot = uint16_t(parent->slotIndex);
    }
    node->LoadSaveRecord(parent, record);
    // LoadSaveRecord's outcome is read from the node itself; the reset keeps a failed link from
    // staying behind in it.
    if (node->HasActiveParent()) return true;
    node->Reset();
    return false;
}

} // namespace

bool GoSavedState_CaptureParent(GoSavedState* state, const goTransformNode& node) {
    goTransformNodeSaveRecord record{};
    goGameObject* parent = node.StoreSaveRecord(&record);
    // Cleared first so that bytes past the record are zero and not left from an earlier capture.
    std::memset(state->link, 0, sizeof state->link);
    std::memcpy(state->link, &record, sizeof record);
    state->linkBits = 0;
    const bool linked = node.kind != kTransformParentNone;
    if (!linked) return false;
    const bool onObject = (node.kind == kTransformParentObject || node.kind == kTransformParentModelRoot) &&
                          node.parent != nullptr;
    const bool onRecord =
        node.kind == kTransformParentRecord && node.record != nullptr && (node.record->recordFlags & 1u) != 0;
    if (onObject || onRecord) state->linkBits |= kSavedLinkParent;
    // Runs after bit 0 was settled: for an object link with a pooled parent linkBits goes from 1
    // to 3, while an unpooled parent takes bit 0 back. The function still answers true in that
    // case, though Attach will later turn the state down.
    if ((record.linkWord & kNodeSaveParentByHandle) != 0 && parent != nullptr) {
        if (IsPooled(parent)) {
            state->linkBits |= kSavedLinkParentId;
            state->parentPool = uint16_t(parent->poolId);
            state->parentSlot = uint16_t(parent->slotIndex);
            state->parentArray = (parent->state & kGoStateSpawnArray) != 0 ? 1 : 0;
        } else {
            // An unpooled parent cannot be found again.
            state->linkBits = 0;
        }
    }
    return true;
}

bool GoSavedState_CaptureFromObject(GoSavedState* state, const goGameObject* object) {
    return object != nullptr && GoSavedState_CaptureParent(state, object->transform.node);
}

bool GoSavedState_GetWorldMatrix(Mat44* out, const GoSavedState& state) {
    Mat44 local;
    CompactTransform_Unpack(&local, state.transform);
    goTransformNode node;
    // The temporary node needs Init before Attach, and Destroy after it on the failing path too.
    node.Init();
    const bool attached = Attach(&node, state);
    if (attached) {
        Mat44 parentWorld;
        node.GetParentWorldMatrix(&parentWorld, true);
        Mat44::Mul(local, *out, parentWorld);
    } else {
        *out = local;
    }
    node.Destroy();
    return attached;
}

bool GoSavedState_AttachNode(goTransformNode* node, const GoSavedState& state) {
    return node != nullptr && Attach(node, state);
}

int32_t GoSavedState_ApplyToSoldier(goSoldier* soldier, const GoSavedState& state) {
    if (soldier == nullptr) return 0;
    goTransformNode node;
    node.Init();
    int32_t result = 0;
    if (Attach(&node, state)) {
        Mat44 local;
        CompactTransform_Unpack(&local, state.transform);
        result = soldier->SetTransformFromParts(node, 16, local);
    }
    node.Destroy();
    return result;
}

void goTransformNode_ParentToEntity(goTransformNode* node, const SavedPlacementEntity* entity) {
    if (node == nullptr) return;
    goGameObject* object = entity != nullptr ? entity->object : nullptr;
    if (object == nullptr) {
        node->DetachToWorld(Mat44_Identity());
        return;
    }
    if (IsPooled(object)) {
        node->AttachToObject(object, entity->jointWord);
    } else if (IsPooled(object->Parent())) {
        node->CopyFrom(object->transform.node);
    }
}
