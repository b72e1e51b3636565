// The instances of a static mesh set: node and instance transforms, their GPU slots (one
// secondary slot per instance, or primary slots per node), and the instances attached to a
// joint of an animated object with this frame's and the previous frame's matrices.
//
//   renStaticMeshInstances inst;
//   inst.Setup(&data);                        // main thread, once per set
//   inst.ResolveAttachments(package);         // main thread
//   inst.BeginFrame(frame, visibleBits);      // draw job, once a frame per set
//   const renStaticAttachedInstance* t = inst.GetAttachedInstanceTransform(i, frame);
#pragma once

#include "render/streaming/ren_static_mesh_data.h"

#include <cstdint>

class goGameObject;
class wadContext;
struct Mat44;
struct Vec4;

constexpr uint16_t kRenStaticNoSlot = 0xFFFF; // no slot asked for (0xFFFE: asked, table full)
constexpr int32_t kRenStaticNotAttached = -1;

/// An attachment's joint this frame, as its object's pose gives it.
struct renStaticJointPose {
    float matrix[16]; // rows x, y, z, translation
    bool visible;
    float opacity;
    float param;
};
/// Reads the joint's pose of the object; false when the object has no pose this frame.
using renStaticJointSource = bool (*)(goGameObject* object, int32_t joint, renStaticJointPose* out);
/// Installs the pose reader (null: the object's skeleton and attach chain).
void renStaticMeshInstances_SetJointSource(renStaticJointSource source);

struct alignas(16) renStaticMeshAttachmentCache {
    float current[16];
    float previous[16];
    int32_t joint = -1; // -1: unresolved
    float largestAxis = 0.0f;
    float opacity = 1.0f;
    float param = 0.0f;
    uint32_t frame = 0;
    uint8_t visible = 0;
    uint8_t updated = 0; // updated at least once
};

/// What a view culls with: its planes, and its view matrix for the screen-size test.
struct renStaticCullView {
    const Vec4* planes;
    int32_t planeCount;
    const Mat44* view;
    bool screenSizeTest;
};

/// An attached instance's transforms this frame.
struct renStaticAttachedInstance {
    float world[16];
    float previous[16];
    float sphere[4];
};

class renStaticMeshInstances {
public:
    renStaticMeshInstances() = default;
    ~renStaticMeshInstances();
    renStaticMeshInstances(const renStaticMeshInstances&) = delete;
    renStaticMeshInstances& operator=(const renStaticMeshInstances&) = delete;

    /// The arrays, the attachments, the node transforms (the data's, with the axes of parts
    /// scaled by their instance) and the slots. Main thread. False when the arrays cannot be had.
    bool Setup(const renStaticMeshData* data);
    /// The node's transform (12 floats) as set up, before any attachment.
    void NodeTransform(uint32_t node, float out[12]) const;
    /// Looks each unresolved attachment's object up in the package's object tree. Main thread.
    void ResolveAttachments(wadContext* package);
    /// Attachments go to a given object (tests, and owners that know it).
    void SetAttachmentObject(uint32_t attachment, goGameObject* object);

    /// The frame's start: caches of visible attached instances cleared (all at once when 75 %
    /// or more of the instances are attached), their attachments refreshed once.
    void BeginFrame(uint32_t frame, const uint64_t* visibleBits);
    /// Refreshes the attachment once a frame; its cache.
    const renStaticMeshAttachmentCache* UpdateAttachment(uint32_t attachment, uint32_t frame);
    /// Null when the instance is not attached. Computed at most once a frame.
    const renStaticAttachedInstance* GetAttachedInstanceTransform(uint32_t instance, uint32_t frame);
    /// The part's node transform (12 floats): attached, this frame's; else the data's.
    void GetNodeTransform(uint32_t part, uint32_t frame, float out[12]);

    bool IsAttached(uint32_t instance) const { return attachmentIndex_[instance] != kRenStaticNotAttached; }
    bool IsAttachmentVisible(uint32_t instance) const;
    /// 1.0 (opacity) and 0.0 (param) when the part's instance is not attached.
    float GetAttachmentOpacity(uint32_t part) const;
    float GetAttachmentParam(uint32_t part) const;

    /// Whether the part's node is drawn in the view. With a non-zero `mask`, a node without a
    /// primary slot gets one; a node with one whose GPU mask g is a result (not all ones) and
    /// whose sphere fails the screen-size test answers (mask & g) != 0 with `outMask` = g. Else
    /// `outMask` is all ones and the node's box is tested against the planes.
    bool PrepareNodeDraw(uint32_t part, uint32_t frame, const renStaticCullView& view, uint32_t mask,
                         uint32_t* outMask);
    /// The same for an instance through its secondary slot and sphere; an attached instance
    /// whose attachment is hidden is not drawn (`outMask` 0).
    bool PrepareInstanceDraw(uint32_t instance, uint32_t frame, const renStaticCullView& view, uint32_t mask,
                             uint32_t* outMask);

    /// The node's primary slot, made on demand for a drawn node (with its transform).
    uint16_t EnsureNodeSlot(uint32_t part, uint32_t frame);
    /// Frees the primary slots of the parts' nodes (a node once for consecutive parts); with
    /// `onlySlottedInstances`, parts whose instance has no secondary slot keep theirs.
    void FreeNodeSlots(uint32_t firstPart, uint32_t endPart, bool onlySlottedInstances);
    /// Every primary and secondary slot back to the table.
    void ReleaseSlots();

    uint16_t SecondarySlot(uint32_t instance) const { return secondarySlot_[instance]; }
    uint16_t PrimarySlot(uint32_t node) const { return primarySlot_[node]; }
    uint32_t AttachmentCount() const { return attachmentCount_; }
    uint32_t AttachedInstanceCount() const { return attachedInstances_; }
    /// Pose reads and wholesale clears since Setup (what the caching saves).
    uint32_t PoseReads() const { return poseReads_; }
    uint32_t WholesaleClears() const { return wholesaleClears_; }

private:
    struct Attachment {
        uint64_t id;
        goGameObject* object;
        renStaticMeshAttachmentCache cache;
    };
    void Free();
    void StoreNodeSlot(uint32_t node, const float transform[12], const float delta[4]);
    uint32_t AttachmentOf(uint32_t instance) const {
        return static_cast<uint32_t>(attachmentIndex_[instance]) & 0xFFFF;
    }

    const renStaticMeshData* data_ = nullptr;
    float* nodeTransforms_ = nullptr; // 12 per node: the set's own, so the package data stays as checked
    void* block_ = nullptr;
    int16_t* attachedNode_ = nullptr;    // per part: its node's place in the attached-node block, or -1
    int32_t* attachmentIndex_ = nullptr; // per instance: (position << 16) | attachment, or -1
    Attachment* attachments_ = nullptr;
    renStaticAttachedInstance* attachedBlock_ = nullptr; // per attached instance
    float* attachedNodeBlock_ = nullptr;                 // 12 floats per spanned node
    uint32_t* instanceStamp_ = nullptr;                  // per attached instance: frame + 1 when cached
    uint32_t* nodeStamp_ = nullptr;                      // per spanned node
    uint16_t* secondarySlot_ = nullptr;
    uint16_t* primarySlot_ = nullptr;
    uint32_t attachmentCount_ = 0;
    uint32_t attachedInstances_ = 0;
    uint32_t spannedNodes_ = 0;
    uint32_t poseReads_ = 0;
    uint32_t wholesaleClears_ = 0;
};

/// Slot rule for one node transform: a secondary slot when the smallest axis is not 0 and the
/// largest is at most ten times the smallest.
bool renStaticUsesSecondarySlot(const float transform[12]);
