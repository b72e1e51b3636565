// Saved placements: a transform in 20 bytes (translation, uniform scale x 640, rotation
// quaternion x 127) and the 92-byte saved state that adds the link to a parent game object.
// The save-list items embed both. Pure functions, any thread.
//
//   CompactTransform packed;
//   CompactTransform_Pack(&packed, world);
//   Mat44 back;
//   CompactTransform_Unpack(&back, packed);      // within one 1/127 step of the rotation
#pragma once

#include "core/math/mat44.h"

#include <cstddef>
#include <cstdint>

struct CompactTransform {
    float x;
    float y;
    float z;
    uint16_t scale; // uniform scale x 640
    int8_t qx;      // quaternion x 127, truncated
    int8_t qy;
    int8_t qz;
    int8_t qw;
    uint16_t valid; // 1 once packed from a matrix, 0 in the packed identity
};
static_assert(sizeof(CompactTransform) == 20);
static_assert(offsetof(CompactTransform, scale) == 12 && offsetof(CompactTransform, qx) == 14 &&
              offsetof(CompactTransform, qw) == 17 && offsetof(CompactTransform, valid) == 18);

/// Packs the rows (x axis, y axis, z axis, translation). The scale is the x axis's length; one
/// above 102.4 packs as 65,535 (logged), and an x axis of no length packs the identity rotation.
void CompactTransform_Pack(CompactTransform* out, const Mat44& m);
/// The rotation (normalised, all-zero bytes as the identity) with each axis scaled, and the
/// translation; `valid` is not consulted.
void CompactTransform_Unpack(Mat44* out, const CompactTransform& t);
/// The identity packed, `valid` 0.
void CompactTransform_PackIdentity(CompactTransform* out);

/// Flag word bits of a saved state.
constexpr uint16_t kSavedStateFromSave = 0x1;
constexpr uint16_t kSavedStateReset = 0x800;
/// Link bits: the placement has a parent link; the parent game object's id follows.
constexpr uint16_t kSavedLinkParent = 0x1;
constexpr uint16_t kSavedLinkParentId = 0x2;
/// Bytes of the link field: the transform node's save record, then reserved bytes.
constexpr size_t kSavedLinkBytes = 52;

struct GoSavedState {
    CompactTransform transform; // local placement
    uint8_t link[kSavedLinkBytes];
    uint16_t linkBits;
    uint16_t parentPool;
    uint16_t parentSlot;
    uint8_t parentArray;
    uint8_t reserved0;
    uint16_t flags;
    uint8_t reserved1[10];
};
static_assert(sizeof(GoSavedState) == 92);
static_assert(offsetof(GoSavedState, link) == 20 && offsetof(GoSavedState, linkBits) == 72 &&
              offsetof(GoSavedState, parentPool) == 74 && offsetof(GoSavedState, parentSlot) == 76 &&
              offsetof(GoSavedState, parentArray) == 78 && offsetof(GoSavedState, flags) == 80);

/// All zero, the identity packed with `valid` clear, the flag word 0x800.
void GoSavedState_Reset(GoSavedState* state);

/// What re-creates a creature; an EnemySaveRecord begins with the same layout.
struct CreatureSaveState {
    uint64_t templateHash;
    uint64_t controllerData;
    uint32_t moveWord;
    uint32_t moveFlags;
    uint8_t data0[4];
    uint32_t moveIndex;
    float moveTime;
    GoSavedState placement;
    float controllerValue;
    uint8_t data1[4];
    uint32_t controllerBits;
    int16_t soldierWord;
    int16_t soldierFlag;
    int16_t soldierValue;
    uint8_t data2[6];
};
static_assert(sizeof(CreatureSaveState) == 152);
static_assert(offsetof(CreatureSaveState, controllerData) == 8 &&
              offsetof(CreatureSaveState, moveWord) == 16 && offsetof(CreatureSaveState, moveFlags) == 20 &&
              offsetof(CreatureSaveState, moveIndex) == 28 && offsetof(CreatureSaveState, moveTime) == 32 &&
              offsetof(CreatureSaveState, placement) == 36 &&
              offsetof(CreatureSaveState, controllerValue) == 128 &&
              offsetof(CreatureSaveState, controllerBits) == 136 &&
              offsetof(CreatureSaveState, soldierWord) == 140 &&
              offsetof(CreatureSaveState, soldierFlag) == 142 &&
              offsetof(CreatureSaveState, soldierValue) == 144);
