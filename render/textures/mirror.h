// Portals and mirrors: the parameter records the mirror renderer reads, and the "SCR_Mirror"
// script node that makes a mirror for a game object and registers it with the portal list.
// Main thread.
//
//   renMirrorNode_Register();                       // into the current name registry
//   renMirrorNode node{record, length, flags, objectState};
//   MirrorNodeStart(&node); ... MirrorNodeStop(&node);
#pragma once

#include <cstdint>

/// A portal: a plane on an owner model that a reflection is rendered through.
struct tPortal {
    float worldPlane[4];    // normal and distance in world space, refreshed by the mirror renderer
    float viewDirection[4]; // from the camera to the plane, refreshed with it
    float localPlane[4];    // normal and distance in the owner's space
    void* owner;
    uint8_t optionBytes[3];
    uint64_t attachmentJoint; // the joint the portal follows, or 0
    int32_t colourSize[2];    // width, height; -1 unset
    int32_t depthSize[2];     // width, height; -1 unset
    float nearDistance;
    float farDistance;
    uint32_t nodeValues[4];

    tPortal(void* portalOwner, uint8_t option0, uint8_t option1, const float* plane, uint64_t joint);
    virtual ~tPortal() = default;
    /// The camera matrix (rows x, y, z, position) seen through the portal.
    virtual void GetReflectedView(float out[16], const float camera[16]) const = 0;
    /// The kind views select by; a plain portal matches none.
    virtual int32_t Kind() const { return -1; }
};

constexpr int32_t kMirrorMaxWidth = 1920;
constexpr int32_t kMirrorMaxHeight = 1080;
/// Bytes of a "SCR_Mirror" node's parameter block.
constexpr uint32_t kMirrorRecordBytes = 80;

struct tMirror : tPortal {
    int32_t kind; // the mirror kind views select by

    /// The portal's defaults, then every parameter of the node's block; target sizes capped at
    /// 1,920 x 1,080. A block shorter than kMirrorRecordBytes leaves the defaults.
    tMirror(void* mirrorOwner, const uint8_t* record, uint64_t length);
    /// The camera reflected in the world plane: position mirrored, each axis the normalised
    /// reflected direction, w 0 for the axes and 1 for the position.
    void GetReflectedView(float out[16], const float camera[16]) const override;
    int32_t Kind() const override { return kind; }
};

/// What the mirror node's operations read of a script node.
struct renMirrorNode {
    const uint8_t* record;
    uint64_t recordLength;
    uint32_t flags;      // bit 0 enabled; 0x400 not activated at start
    uint8_t objectState; // the game object's state: 2 and 3 take no mirror registration
    tMirror* mirror;
    void (*cleanup)(renMirrorNode* node);
    bool registered = false; // in the portal list
};

constexpr uint32_t kMirrorNodeEnabled = 0x1;
constexpr uint32_t kMirrorNodeNoActivate = 0x400;

/// A registered node type: its name and operations.
struct ScriptNodeOps {
    const char* name;
    void (*start)(renMirrorNode* node);
    void (*update)(renMirrorNode* node);
    void (*stop)(renMirrorNode* node);
};

void MirrorNodeStart(renMirrorNode* node);
void MirrorNodeUpdate(renMirrorNode* node);
void MirrorNodeStop(renMirrorNode* node);
/// Adds the "SCR_Mirror" type to the current name registry; false when there is none or the
/// name is taken.
bool renMirrorNode_Register();
