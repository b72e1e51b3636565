// The 40-byte save record of a transform node.
#include "core/math/quat.h"
#include "gameobjects/go_client.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/seams.h"

namespace {

// The attachment client type, counted from 1; clientLists is indexed from 0, so its list is
// clientLists[3].
constexpr int32_t kAttachmentClientType = 4;
// In the link word the kind takes bits 8 to 11, above the attachment position in the low byte:
// kind 2 at position 5 gives 0x205 before the flag bits are added.
constexpr uint32_t kSaveKindShift = 8;
constexpr uint32_t kSaveKindMask = 0xF;

// The position of a client among the object's clients of type 4; their number when absent.
uint32_t AttachmentPosition(const goGameObject* object, const AttachmentRecord* wanted) {
    uint32_t position = 0;
    for (const goClient* c = object->clientLists[kAttachmentClientType - 1]; c != nullptr;
         c = c->objectLink) {
        if (c == wanted) return position;
        ++position;
    }
    return position;
}

// Reverses AttachmentPosition by walking the same list, so a stored position finds the same client
// only if the list has the same order on loading. A position equal to the list's length runs off
// the end and gives null.
AttachmentRecord* NthAttachment(const goGameObject* object, uint32_t n) {
    goClient* c = object->clientLists[kAttachmentClientType - 1];
    for (; c != nullptr && n > 0; --n) c = c->objectLink;
    return static_cast<AttachmentRecord*>(c);
}

} // namespace

goGameObject* goTransformNode::StoreSaveRecord(goTransformNodeSaveRecord* out) const {
    // The record has room for a rotation and a translation only, so any scale in local is not
    // stored.
    const Quat rotation = Quat_FromMatrix(local);
    out->translation[0] = Vec4_GetX(local.r[3]);
    out->translation[1] = Vec4_GetY(local.r[3]);
    out->translation[2] = Vec4_GetZ(local.r[3]);
    out->rotationW = Vec4_GetW(rotation.v);
    out->rotationXYZ[0] = Vec4_GetX(rotation.v);
    out->rotationXYZ[1] = Vec4_GetY(rotation.v);
    out->rotationXYZ[2] = Vec4_GetZ(rotation.v);

    uint32_t word = (static_cast<uint32_t>(kind) & kSaveKindMask) << kSaveKindShift;
    if ((flags & kTransformNodeOrthonormalize) != 0) word |= kNodeSaveOrthonormalize;
    if (parent != nullptr) word |= kNodeSaveHasParent;
    if ((flags & kTransformNodeLinked) != 0) word |= kNodeSaveLinked;
    // The range test relies on the parent kinds being consecutive values. A record parent also has
    // to be live, since otherwise there is no attachment whose position could be stored.
    const bool kindStored = kind >= kTransformParentWorld && kind <= kTransformParentRecord &&
                            (kind != kTransformParentRecord || (record != nullptr && record->IsLive()));
    if (parent != nullptr && kindStored && joint != -1) {
        word |= kNodeSaveParentByHandle;
        // Kinds other than the record kind look for null, which no client in the list equals, so
        // the byte is then the number of attachments. Loading reads this byte only for the record
        // kind.
        word |= AttachmentPosition(parent, kind == kTransformParentRecord ? record : nullptr) & 0xFF;
    }
    if (parent != nullptr && (parent->state & kGoStateSpawnArray) != 0) word |= kNodeSaveParentSelector;
    out->linkWord = word;
    out->zero = 0;
    out->joint = joint;
    out->parentPoolId = parent != nullptr ? parent->poolId : -1;
    out->parentSlot = parent != nullptr ? static_cast<uint16_t>(parent->slotIndex) : 0;
    return parent;
}

void goTransformNode::LoadSaveRecord(goGameObject* object, const goTransformNodeSaveRecord& in) {
    Reset();
    const uint32_t word = in.linkWord;
    // Without the by-handle bit the node links to the object given by the caller, and the pool id
    // and slot in the record are not read.
    goGameObject* linkParent = object;
    if ((word & kNodeSaveParentByHandle) != 0)
        linkParent = GameObjectPool_Lookup(static_cast<uint16_t>(in.parentPoolId), in.parentSlot,
                                           (word & kNodeSaveParentSelector) != 0);

    Mat44 rebuilt =
        Mat44_FromQuat(Quat_Set(in.rotationXYZ[0], in.rotationXYZ[1], in.rotationXYZ[2], in.rotationW));
    rebuilt.r[3] = Vec4_Set(in.translation[0], in.translation[1], in.translation[2], 1.0f);
    local = rebuilt;
    if ((word & kNodeSaveOrthonormalize) != 0)
        flags |= kTransformNodeOrthonormalize;
    else
        flags &= static_cast<uint16_t>(~kTransformNodeOrthonormalize);
    joint = in.joint;

    // Each attach changes the kind from 0, so the rebuilt matrix survives only for kind 0.
    switch ((word >> kSaveKindShift) & kSaveKindMask) {
    case kTransformParentWorld:
        // The kind and joint are written after this second Reset, so they hold whatever it clears.
        Reset();
        kind = kTransformParentWorld;
        joint = in.joint;
        break;
    case kTransformParentObject:
    case kTransformParentModelRoot:
        AttachToObject(linkParent, static_cast<uint16_t>(in.joint));
        break;
    case kTransformParentRecord:
        // The pool lookup may find no parent, and the parent may have no attachment at the stored
        // position. In both cases nothing is attached and the node keeps the rebuilt matrix.
        if (linkParent != nullptr) {
            if (AttachmentRecord* attachment = NthAttachment(linkParent, word & 0xFF))
                AttachToRecord(attachment, in.joint);
        }
        break;
    default:
        break;
    }
    Touch();
}
